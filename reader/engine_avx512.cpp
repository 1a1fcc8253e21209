// The AVX-512 engine: the kernel over one 32-byte vector per step, as in the
// AVX2 engine, with the kept bytes of a stretch with dropped bytes gathered by
// one byte compress (VBMI2), and the classes found by lookups of the low four
// bits. For the CPUs and systems that have it (checked at run time before it
// is used).
//
// The masks are made with vector compares and byte-mask moves, not with
// compares into mask registers: the kernel wants its masks in general
// registers, and on the CPUs measured the mask-register compares and the moves
// out of them made the kernel slower.
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"
#include "reader/splat_table.hpp"

#include <immintrin.h>
#include <initializer_list>

#if defined(__clang__)
#pragma clang attribute push(                                                            \
    __attribute__((                                                                      \
        target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2"))),    \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2")
#endif

#include "reader/scan_kernel.hpp"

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

struct avx512_vectors {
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

    // The bytes with tab and newline turned into spaces.
    static __m256i squeezed(__m256i bytes)
    {
        __m256i separator = _mm256_or_si256(is<'\t'>(bytes), is<'\n'>(bytes));
        return _mm256_blendv_epi8(bytes, splat<' '>::get(), separator);
    }

    // The kept bytes gathered in a register, then stored whole: the kernel
    // leaves room for 32 bytes past its output. (The compress to memory is
    // far slower on some CPUs.)
    static std::size_t store_compressed(char* out, const unsigned char* p,
                                        std::uint32_t keep)
    {
        const __m256i packed = _mm256_maskz_compress_epi8(keep, squeezed(load(p)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
        return static_cast<std::size_t>(std::popcount(keep));
    }

    // Bit i: byte i is an ASCII letter or digit.
    static std::uint32_t letters_or_digits(const unsigned char* p)
    {
        __m256i bytes = load(p);
        __m256i letter =
            _mm256_sub_epi8(_mm256_or_si256(bytes, splat<' '>::get()), splat<'a'>::get());
        __m256i digit = _mm256_sub_epi8(bytes, splat<'0'>::get());
        __m256i is_letter =
            _mm256_cmpeq_epi8(_mm256_min_epu8(letter, splat<25>::get()), letter);
        __m256i is_digit =
            _mm256_cmpeq_epi8(_mm256_min_epu8(digit, splat<9>::get()), digit);
        return bits_of(_mm256_or_si256(is_letter, is_digit));
    }

    static const unsigned char* name_end(const unsigned char* from,
                                         const unsigned char* limit)
    {
        for (;;) {
            std::uint32_t name = letters_or_digits(from);
            if (name != ~0u) {
                return from + std::countr_one(name);
            }
            from += 32;
            if (from >= limit) {
                return from;
            }
        }
    }

    static std::uint32_t without_lowest(std::uint32_t bits, unsigned count)
    {
        // The ones of ~0 << count go to the places of the set bits, from the
        // lowest on.
        return count >= 32 ? 0u : _pdep_u32(~0u << count, bits);
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), squeezed(load(p)));
    }
};

} // namespace

void run_input_loop_avx512(text_input& in, line_writer& writer)
{
    run_loop<avx512_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
