// The SSE2 engine: the kernel over two 16-byte vectors per step.
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"

#include <emmintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

struct sse2_vectors {
    struct half_masks {
        __m128i bytes;
        __m128i separator;
    };

    static __m128i separators_of(__m128i bytes)
    {
        auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        return _mm_or_si128(_mm_or_si128(is(' '), is('\t')), is('\n'));
    }

    static void classify_half(const unsigned char* p, std::uint32_t& separator,
                              std::uint32_t& newline, std::uint32_t& other)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        __m128i is_newline = is('\n');
        __m128i tab_or_newline = _mm_or_si128(is('\t'), is_newline);
        // The control bytes 0x00-0x0D; `$` and `%` differ in their lowest bit only.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
        __m128i dollar_or_percent = _mm_cmpeq_epi8(
            _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8('$'));
        __m128i rest = _mm_or_si128(
            _mm_or_si128(_mm_andnot_si128(tab_or_newline, control), dollar_or_percent),
            _mm_or_si128(_mm_or_si128(is('{'), is('}')), is('\\')));
        separator = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(is(' '), tab_or_newline)));
        newline = static_cast<std::uint32_t>(_mm_movemask_epi8(is_newline));
        other = static_cast<std::uint32_t>(_mm_movemask_epi8(rest));
    }

    static byte_masks classify(const unsigned char* p)
    {
        std::uint32_t s0, n0, o0, s1, n1, o1;
        classify_half(p, s0, n0, o0);
        classify_half(p + 16, s1, n1, o1);
        return {s0 | (s1 << 16), n0 | (n1 << 16), o0 | (o1 << 16)};
    }

    static void store_half(char* out, const unsigned char* p)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i separator = separators_of(bytes);
        __m128i squeezed = _mm_or_si128(_mm_andnot_si128(separator, bytes),
                                        _mm_and_si128(separator, _mm_set1_epi8(' ')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), squeezed);
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t count)
    {
        store_half(out, p);
        if (count > 16) {
            store_half(out + 16, p + 16);
        }
    }
};

} // namespace

void run_input_loop_sse2(text_input& in, line_writer& writer)
{
    run_loop<sse2_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
