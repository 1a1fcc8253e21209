// The bytes the x86 classifiers compare with, each filled out to a whole
// vector of `width` bytes in memory. An engine reaches the table through a
// pointer the compiler cannot see through, so that each compare takes its
// vector as a memory operand instead of building it in a register anew on
// every step.
#pragma once

#include <array>
#include <cstddef>

namespace prozify::detail {

// The last four shift the letters and the digits to the bottom of the signed
// range and bound them there: 'a' + 128, 'a' + 128 + 25, '0' + 128 and
// '0' + 128 + 9, each taken modulo 256.
inline constexpr std::array<unsigned char, 15> splat_bytes = {
    ' ', '\t', '\n', '$', '{', '}', '\\', 0x0D, 0xFE, '.', '~', 0xE1, 0x99, 0xB0, 0x89};

template <std::size_t width> struct splat_table {
    alignas(width) std::array<std::array<unsigned char, width>, splat_bytes.size()> rows;
};

template <std::size_t width> constexpr splat_table<width> make_splat_table()
{
    splat_table<width> table{};
    for (std::size_t i = 0; i < splat_bytes.size(); ++i) {
        table.rows[i].fill(splat_bytes[i]);
    }
    return table;
}

// The row of `c`; only ever evaluated at compile time, where a byte missing
// from the table stops the build.
constexpr std::size_t splat_row(unsigned char c)
{
    for (std::size_t i = 0; i < splat_bytes.size(); ++i) {
        if (splat_bytes[i] == c) {
            return i;
        }
    }
    throw "a byte that the table lacks";
}

} // namespace prozify::detail
