// The AVX2 engine's vectors (see reader/scan_kernel.hpp for what a vector set
// provides): windows of 64 bytes, made of two 32-byte vectors. For the engines
// whose target region includes AVX2, BMI, BMI2, LZCNT and POPCNT: an engine's
// file includes this after its target region begins, and everything here has
// internal linkage.
#pragma once

#include "reader/scan_kernel_deps.hpp"
#include "reader/splat_table.hpp"

#include <immintrin.h>
#include <initializer_list>

namespace prozify::detail {

namespace {

alignas(32) constexpr splat_table<32> splats = make_splat_table<32>();

template <unsigned char c> struct splat {
    static __m256i get()
    {
        static constexpr std::size_t row = splat_row(c);
        const splat_table<32>* table = &splats;
        asm("" : "+r"(table));
        return _mm256_load_si256(
            reinterpret_cast<const __m256i*>(table->rows[row].data()));
    }
};

// One 32-byte vector: the half of a window, and the due-line writer's vectors.
struct avx2_vectors {
    using mask = std::uint32_t;
    static constexpr unsigned window = 32;
    static constexpr bool window_newline_search = true;

    static __m256i load(const unsigned char* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    template <unsigned char c> static __m256i is(__m256i bytes)
    {
        return _mm256_cmpeq_epi8(bytes, splat<c>::get());
    }

    static std::uint32_t bits_of(__m256i byte_mask)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(byte_mask));
    }

    // Bit i: byte i is one of the bytes that `table` holds at the places of
    // their low four bits. A lookup by a byte with the top bit set gives zero,
    // which no such byte equals, so only the ASCII bytes of the table match.
    static std::uint32_t is_one_of(__m256i bytes, __m256i table)
    {
        return bits_of(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes));
    }

    // A table for is_one_of(): each byte at its low four bits, 0x80 (which
    // matches nothing) elsewhere. Only ever evaluated at compile time, where
    // two bytes that share their low four bits stop the build.
    static constexpr std::array<unsigned char, 32>
    nibble_table(std::initializer_list<unsigned char> members)
    {
        std::array<unsigned char, 32> table{};
        table.fill(0x80);
        for (unsigned char c : members) {
            if (c >= 0x80 || table[c & 0x0F] != 0x80) {
                throw "bytes that one table cannot tell apart";
            }
            table[c & 0x0F] = c;
            table[16 + (c & 0x0F)] = c;
        }
        return table;
    }

    static byte_masks classify(const unsigned char* p)
    {
        alignas(32) static constexpr std::array<unsigned char, 32> separators =
            nibble_table({' ', '\t', '\n'});
        alignas(32) static constexpr std::array<unsigned char, 32> dropped =
            nibble_table({'$', '{', '}', '\0'});
        alignas(32) static constexpr std::array<unsigned char, 32> specials =
            nibble_table({'%', '\\'});
        const __m256i bytes = load(p);
        const std::uint32_t separator = is_one_of(bytes, load(separators.data()));
        const std::uint32_t drop = is_one_of(bytes, load(dropped.data()));
        // The control bytes up to CR other than NUL, tab and newline.
        const std::uint32_t control =
            bits_of(
                _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, splat<0x0D>::get()), bytes)) &
            ~(separator | drop);
        return {
            separator,
            bits_of(is<'\n'>(bytes)),
            control | is_one_of(bytes, load(specials.data())),
            drop,
        };
    }

    static __m256i squeezed(const unsigned char* p)
    {
        // Spaces stay as they are.
        __m256i bytes = load(p);
        __m256i tab_or_newline = _mm256_or_si256(is<'\t'>(bytes), is<'\n'>(bytes));
        return _mm256_blendv_epi8(bytes, splat<' '>::get(), tab_or_newline);
    }

    // Eight bytes at a time: the kept bytes of each are gathered to its low
    // end. Only the eights that hold a kept byte are taken.
    static std::size_t store_compressed(char* out, const unsigned char* p,
                                        std::uint32_t keep)
    {
        alignas(32) unsigned char window[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(window), squeezed(p));
        char* o = out;
        const auto first = static_cast<unsigned>(std::countr_zero(keep)) / 8;
        const auto last = static_cast<unsigned>(31 - std::countl_zero(keep)) / 8;
        for (unsigned group = first; group <= last; ++group) {
            const std::uint64_t bits = (keep >> (8 * group)) & 0xFFu;
            const std::uint64_t byte_mask = _pdep_u64(bits, 0x0101010101010101u) * 0xFFu;
            std::uint64_t eight = 0;
            std::memcpy(&eight, window + std::size_t{8} * group, 8);
            const std::uint64_t packed = _pext_u64(eight, byte_mask);
            std::memcpy(o, &packed, 8);
            o += std::popcount(bits);
        }
        return static_cast<std::size_t>(o - out);
    }

    // Bit i: byte i is not an ASCII letter or digit.
    static std::uint32_t not_letters_or_digits(const unsigned char* p)
    {
        __m256i bytes = load(p);
        // Shifted so that the letters (either case) and the digits are the
        // lowest signed values: one signed compare bounds each.
        __m256i letter = _mm256_sub_epi8(_mm256_or_si256(bytes, splat<' '>::get()),
                                         splat<0xE1>::get());
        __m256i digit = _mm256_sub_epi8(bytes, splat<0xB0>::get());
        __m256i not_letter = _mm256_cmpgt_epi8(letter, splat<0x99>::get());
        __m256i not_digit = _mm256_cmpgt_epi8(digit, splat<0x89>::get());
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(not_letter, not_digit)));
    }

    static std::uint32_t window_letters(const unsigned char* p)
    {
        return ~not_letters_or_digits(p);
    }

    static std::uint32_t window_backslashes(const unsigned char* p)
    {
        return bits_of(is<'\\'>(load(p)));
    }

    static const unsigned char* name_end(const unsigned char* from,
                                         const unsigned char* limit)
    {
        std::uint32_t others = not_letters_or_digits(from);
        // Only a name of 32 letters or more goes round.
        while (others == 0) {
            from += 32;
            if (from >= limit) {
                return from;
            }
            others = not_letters_or_digits(from);
        }
        return from + std::countr_zero(others);
    }

    static std::uint32_t without_lowest(std::uint32_t bits, unsigned lowest)
    {
        // The ones of ~0 << lowest go to the places of the set bits, from the
        // lowest on.
        return lowest >= 32 ? 0u : _pdep_u32(~0u << lowest, bits);
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), squeezed(p));
    }

    static std::uint32_t store_tied(char* out, const char* p)
    {
        __m256i bytes = load(reinterpret_cast<const unsigned char*>(p));
        __m256i next = load(reinterpret_cast<const unsigned char*>(p + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_blendv_epi8(bytes, splat<' '>::get(), is<'~'>(bytes)));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(is<'.'>(bytes), is<' '>(next))));
    }

    static std::uint32_t spaces(const char* p)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(
            is<' '>(load(reinterpret_cast<const unsigned char*>(p)))));
    }
};

// The AVX2 engine's vectors over windows of 64 bytes: each mask made of the
// two 32-byte halves of the window.
struct avx2_wide_vectors : avx2_vectors {
    using mask = std::uint64_t;
    static constexpr unsigned window = 64;

    static mask joined(std::uint32_t low, std::uint32_t high)
    {
        return std::uint64_t{low} | (std::uint64_t{high} << 32);
    }

    static window_masks<mask> classify(const unsigned char* p)
    {
        const byte_masks low = avx2_vectors::classify(p);
        const byte_masks high = avx2_vectors::classify(p + 32);
        return {joined(low.separator, high.separator), joined(low.newline, high.newline),
                joined(low.other, high.other), joined(low.dropped, high.dropped)};
    }

    // Both halves whatever `count` is: a test of it mispredicts more often
    // than the second store costs.
    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        avx2_vectors::store_squeezed(out, p, 32);
        avx2_vectors::store_squeezed(out + 32, p + 32, 32);
    }

    // The bytes of eight whose bits are set in a byte of a mask.
    static constexpr std::array<std::uint64_t, 256> make_byte_masks()
    {
        std::array<std::uint64_t, 256> masks{};
        for (unsigned bits = 0; bits < 256; ++bits) {
            for (unsigned i = 0; i < 8; ++i) {
                if (((bits >> i) & 1u) != 0) {
                    masks[bits] |= std::uint64_t{0xFF} << (8 * i);
                }
            }
        }
        return masks;
    }

    // Eight bytes at a time, as in the 32-byte windows, each eight's byte
    // mask from a table; every eight of the window is taken, with no test.
    static std::size_t store_compressed(char* out, const unsigned char* p, mask keep)
    {
        alignas(64) static constexpr std::array<std::uint64_t, 256> byte_masks =
            make_byte_masks();
        alignas(32) unsigned char window[64];
        _mm256_store_si256(reinterpret_cast<__m256i*>(window), squeezed(p));
        _mm256_store_si256(reinterpret_cast<__m256i*>(window + 32), squeezed(p + 32));
        char* o = out;
#pragma GCC unroll 8
        for (unsigned group = 0; group < 8; ++group) {
            const auto bits = static_cast<unsigned>(keep >> (8 * group)) & 0xFFu;
            std::uint64_t eight = 0;
            std::memcpy(&eight, window + std::size_t{8} * group, 8);
            const std::uint64_t packed = _pext_u64(eight, byte_masks[bits]);
            std::memcpy(o, &packed, 8);
            o += std::popcount(bits);
        }
        return static_cast<std::size_t>(o - out);
    }

    static mask window_letters(const unsigned char* p)
    {
        return joined(avx2_vectors::window_letters(p),
                      avx2_vectors::window_letters(p + 32));
    }

    static mask window_backslashes(const unsigned char* p)
    {
        return joined(avx2_vectors::window_backslashes(p),
                      avx2_vectors::window_backslashes(p + 32));
    }

    static mask without_lowest(mask bits, unsigned lowest)
    {
        return lowest >= 64 ? 0u : _pdep_u64(~std::uint64_t{0} << lowest, bits);
    }
};

} // namespace

} // namespace prozify::detail
