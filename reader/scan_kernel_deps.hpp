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

// Bit i stands for byte i of 32.
struct byte_masks {
    std::uint32_t separator; // space, tab, newline
    std::uint32_t newline;
    // `%`, backslash and the control bytes up to CR other than NUL, tab and
    // newline: every byte that is neither plain text, a separator nor dropped,
    // and a few word bytes that the kernel then takes one by one.
    std::uint32_t other;
    std::uint32_t dropped; // `$`, braces and NUL, which are never in `other`
};

// `bits` with its `count` lowest set bits cleared, one at a time: the engines
// without a bit-deposit instruction share it.
inline std::uint32_t without_lowest_bits(std::uint32_t bits, unsigned count)
{
    for (; count != 0 && bits != 0; --count) {
        bits &= bits - 1;
    }
    return bits;
}

} // namespace prozify::detail
