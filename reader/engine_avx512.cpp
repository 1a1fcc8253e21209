// The AVX-512 engine: the kernel over one 32-byte vector per step, as in the
// AVX2 engine, with compares that set mask registers directly and kept bytes
// gathered by one byte compress. For the CPUs and systems that have it
// (checked at run time before it is used).
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"
#include "reader/splat_table.hpp"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(                                                             \
    __attribute__((target(                                                                \
        "avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2"))), \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target(                                                                      \
    "avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")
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

    template <unsigned char c> static __mmask32 is(__m256i bytes)
    {
        return _mm256_cmpeq_epi8_mask(bytes, splat<c>::get());
    }

    static byte_masks classify(const unsigned char* p)
    {
        const __m256i bytes = load(p);
        const __mmask32 newline = is<'\n'>(bytes);
        const __mmask32 tab_or_newline = is<'\t'>(bytes) | newline;
        const __mmask32 nul = _mm256_testn_epi8_mask(bytes, bytes);
        // The control bytes 0x01-0x0D other than tab and newline.
        const __mmask32 control = _mm256_mask_cmple_epu8_mask(~(tab_or_newline | nul),
                                                              bytes, splat<0x0D>::get());
        const __mmask32 dropped = nul | is<'$'>(bytes) | is<'{'>(bytes) | is<'}'>(bytes);
        return {
            static_cast<std::uint32_t>(is<' '>(bytes) | tab_or_newline),
            static_cast<std::uint32_t>(newline),
            static_cast<std::uint32_t>(control | is<'%'>(bytes) | is<'\\'>(bytes)),
            static_cast<std::uint32_t>(dropped),
        };
    }

    // The bytes with tab and newline turned into spaces.
    static __m256i squeezed(__m256i bytes)
    {
        const __mmask32 tab_or_newline = _mm256_cmple_epu8_mask(
            _mm256_sub_epi8(bytes, splat<'\t'>::get()), splat<1>::get());
        return _mm256_mask_mov_epi8(bytes, tab_or_newline, splat<' '>::get());
    }

    // The kept bytes gathered in a register, then stored whole: the kernel
    // leaves room for 32 bytes past its output.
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
        const __m256i bytes = load(p);
        const __m256i letter =
            _mm256_sub_epi8(_mm256_or_si256(bytes, splat<' '>::get()), splat<'a'>::get());
        const __m256i digit = _mm256_sub_epi8(bytes, splat<'0'>::get());
        return static_cast<std::uint32_t>(
            _mm256_cmple_epu8_mask(letter, splat<25>::get()) |
            _mm256_cmple_epu8_mask(digit, splat<9>::get()));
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
