// Everything the scanning kernel uses, for each engine's file to include before
// its target region begins: the functions declared here keep the baseline
// instruction set, whichever engine inlines them.
#pragma once

#include "reader/byte_class.hpp"
#include "reader/control_words.hpp"
#include "reader/scan_state.hpp"
#include "stream/text_input.hpp"
#include "writer/line_buffer.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace prozify::detail {

// The masks of one window of `std::numeric_limits<M>::digits` bytes: bit i
// stands for byte i.
template <class M> struct window_masks {
    M separator; // space, tab, newline
    M newline;
    // `%`, backslash and the control bytes up to CR other than NUL, tab and
    // newline: every byte that is neither plain text, a separator nor dropped,
    // and a few word bytes that the kernel then takes one by one.
    M other;
    M dropped; // `$`, braces and NUL, which are never in `other`
};

using byte_masks = window_masks<std::uint32_t>;

// The lowest `count` bits of an M set, all of them from its width on; `count`
// is at most 63 for 32 bits and at most 64 for 64 bits.
template <class M> constexpr M low_bits(unsigned count)
{
    if constexpr (sizeof(M) < sizeof(std::uint64_t)) {
        return static_cast<M>((std::uint64_t{1} << count) - 1u);
    } else {
        return count >= 64 ? ~M{0} : (M{1} << count) - 1u;
    }
}

// `bits` with its `count` lowest set bits cleared, one at a time: the engines
// without a bit-deposit instruction share it.
template <class M> inline M without_lowest_bits(M bits, unsigned count)
{
    for (; count != 0 && bits != 0; --count) {
        bits &= bits - 1;
    }
    return bits;
}

} // namespace prozify::detail
