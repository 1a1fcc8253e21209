// The AVX-512 engine: the kernel over windows of 64 bytes, with the kept
// bytes of a stretch with dropped or squeezed bytes gathered by one byte
// compress (VBMI2). For the CPUs and systems that have it (checked at run time
// before it is used).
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

#include "reader/avx2_vectors.hpp"
#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

// Windows of 64 bytes, classified by 512-bit compares into mask registers;
// the kept bytes of a stretch with dropped or squeezed bytes gathered by one
// compress. The due-line writer keeps the AVX2 engine's 32-byte vectors.
struct avx512_vectors : avx2_vectors {
    using mask = std::uint64_t;
    static constexpr unsigned window = 64;
    // Kept bytes in one piece are stored no faster than any others.
    static constexpr bool compress_in_one_instruction = true;

    static __m512i load(const unsigned char* p) { return _mm512_loadu_si512(p); }

    // Bit i: byte i is one of the bytes that `table` holds at the places of
    // their low four bits (see avx2_vectors::nibble_table).
    static mask is_one_of(__m512i bytes, __m512i table)
    {
        return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, bytes), bytes);
    }

    // A table for is_one_of(), in each of the four lanes.
    static constexpr std::array<unsigned char, 64>
    lane_table(std::initializer_list<unsigned char> members)
    {
        const std::array<unsigned char, 32> half = nibble_table(members);
        std::array<unsigned char, 64> table{};
        for (std::size_t i = 0; i < 64; ++i) {
            table[i] = half[i % 32];
        }
        return table;
    }

    static window_masks<mask> classify(const unsigned char* p)
    {
        alignas(64) static constexpr std::array<unsigned char, 64> separators =
            lane_table({' ', '\t', '\n'});
        alignas(64) static constexpr std::array<unsigned char, 64> dropped =
            lane_table({'$', '{', '}', '\0'});
        alignas(64) static constexpr std::array<unsigned char, 64> specials =
            lane_table({'%', '\\'});
        const __m512i bytes = load(p);
        const mask separator = is_one_of(bytes, _mm512_load_si512(separators.data()));
        const mask drop = is_one_of(bytes, _mm512_load_si512(dropped.data()));
        // The control bytes up to CR other than NUL, tab and newline.
        const mask control =
            _mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(0x0D)) & ~(separator | drop);
        return {
            separator,
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')),
            control | is_one_of(bytes, _mm512_load_si512(specials.data())),
            drop,
        };
    }

    static __m512i squeezed(const unsigned char* p)
    {
        const __m512i bytes = load(p);
        const __mmask64 tab_or_newline =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\t')) |
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        return _mm512_mask_blend_epi8(tab_or_newline, bytes, _mm512_set1_epi8(' '));
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        _mm512_storeu_si512(out, squeezed(p));
    }

    // The kept bytes gathered in a register, then stored whole: the kernel
    // leaves room for a window past its output. (The compress to memory is
    // far slower on some CPUs.)
    static std::size_t store_compressed(char* out, const unsigned char* p, mask keep)
    {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, squeezed(p)));
        return static_cast<std::size_t>(std::popcount(keep));
    }

    static mask window_letters(const unsigned char* p)
    {
        const __m512i bytes = load(p);
        const __m512i letter = _mm512_sub_epi8(
            _mm512_or_si512(bytes, _mm512_set1_epi8(' ')), _mm512_set1_epi8('a'));
        const __m512i digit = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
        return _mm512_cmplt_epu8_mask(letter, _mm512_set1_epi8(26)) |
               _mm512_cmplt_epu8_mask(digit, _mm512_set1_epi8(10));
    }

    static mask window_backslashes(const unsigned char* p)
    {
        return _mm512_cmpeq_epi8_mask(load(p), _mm512_set1_epi8('\\'));
    }

    static mask without_lowest(mask bits, unsigned lowest)
    {
        return lowest >= 64 ? 0u : _pdep_u64(~std::uint64_t{0} << lowest, bits);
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
