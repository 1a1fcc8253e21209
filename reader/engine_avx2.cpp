// The AVX2 engine: the kernel over one 32-byte vector per step, for the CPUs
// that have it (checked at run time before it is used).
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

struct avx2_vectors {
    static __m256i load(const unsigned char* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    static byte_masks classify(const unsigned char* p)
    {
        __m256i bytes = load(p);
        auto is = [bytes](char c) { return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)); };
        __m256i is_newline = is('\n');
        __m256i tab_or_newline = _mm256_or_si256(is('\t'), is_newline);
        // The control bytes 0x00-0x0D; `$` and `%` differ in their lowest bit only.
        __m256i control =
            _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x0D)), bytes);
        __m256i dollar_or_percent = _mm256_cmpeq_epi8(
            _mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xFE))),
            _mm256_set1_epi8('$'));
        __m256i rest = _mm256_or_si256(
            _mm256_or_si256(_mm256_andnot_si256(tab_or_newline, control), dollar_or_percent),
            _mm256_or_si256(_mm256_or_si256(is('{'), is('}')), is('\\')));
        return {
            static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_or_si256(is(' '), tab_or_newline))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(is_newline)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(rest)),
        };
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        __m256i bytes = load(p);
        auto is = [bytes](char c) { return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)); };
        __m256i separator = _mm256_or_si256(_mm256_or_si256(is(' '), is('\t')), is('\n'));
        __m256i squeezed = _mm256_blendv_epi8(bytes, _mm256_set1_epi8(' '), separator);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), squeezed);
    }
};

} // namespace

void run_input_loop_avx2(text_input& in, line_writer& writer)
{
    run_loop<avx2_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
