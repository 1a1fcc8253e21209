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

// Each byte a classifier compares with, as a whole vector in memory: a compare
// then takes it as its memory operand instead of building it in a register.
template <unsigned char c>
struct splat {
    alignas(16) static constexpr std::array<unsigned char, 16> bytes = [] {
        std::array<unsigned char, 16> all{};
        all.fill(c);
        return all;
    }();
    static __m128i get() { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data())); }
};

struct sse2_vectors {
    template <unsigned char c>
    static __m128i is(__m128i bytes)
    {
        return _mm_cmpeq_epi8(bytes, splat<c>::get());
    }

    static void classify_half(const unsigned char* p, std::uint32_t& separator,
                              std::uint32_t& newline, std::uint32_t& other)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i is_newline = is<'\n'>(bytes);
        __m128i tab_or_newline = _mm_or_si128(is<'\t'>(bytes), is_newline);
        // The control bytes 0x00-0x0D; `$` and `%` differ in their lowest bit only.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, splat<0x0D>::get()), bytes);
        __m128i dollar_or_percent = is<'$'>(_mm_and_si128(bytes, splat<0xFE>::get()));
        __m128i rest = _mm_or_si128(
            _mm_or_si128(_mm_andnot_si128(tab_or_newline, control), dollar_or_percent),
            _mm_or_si128(_mm_or_si128(is<'{'>(bytes), is<'}'>(bytes)), is<'\\'>(bytes)));
        separator = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(is<' '>(bytes), tab_or_newline)));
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
        __m128i separator =
            _mm_or_si128(_mm_or_si128(is<' '>(bytes), is<'\t'>(bytes)), is<'\n'>(bytes));
        __m128i squeezed = _mm_or_si128(_mm_andnot_si128(separator, bytes),
                                        _mm_and_si128(separator, splat<' '>::get()));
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
