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

// The AVX2 engine's windows of 64 bytes, their masks made from two 256-bit
// halves, and their stores in one 512-bit vector: a stretch with dropped or
// squeezed bytes is gathered by one compress.
//
// The masks stay in general registers, made with 256-bit compares and
// byte-mask moves: the kernel wants them there, and on the CPUs measured,
// 512-bit compares into mask registers and the moves out of them made the
// kernel slower (on real TeX by about 8%).
struct avx512_vectors : avx2_wide_vectors {
    // Kept bytes in one piece are stored no faster than any others.
    static constexpr bool compress_in_one_instruction = true;

    static __m512i squeezed(const unsigned char* p)
    {
        const __m512i bytes = _mm512_loadu_si512(p);
        const __mmask64 tab_or_newline =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\t')) |
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
        return _mm512_mask_blend_epi8(tab_or_newline, bytes, _mm512_set1_epi8(' '));
    }

    static void store_squeezed(char* out, const unsigned char* p, std::size_t /*count*/)
    {
        _mm512_storeu_si512(out, squeezed(p));
    }

    // The few masks that only control sequences need, each from one compare
    // of the whole window into a mask register.
    static mask window_backslashes(const unsigned char* p)
    {
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8('\\'));
    }

    static mask window_letters(const unsigned char* p)
    {
        const __m512i bytes = _mm512_loadu_si512(p);
        // Letters of either case and digits, each range moved down to 0.
        const __m512i letter = _mm512_sub_epi8(
            _mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
        const __m512i digit = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
        return _mm512_cmplt_epu8_mask(letter, _mm512_set1_epi8(26)) |
               _mm512_cmplt_epu8_mask(digit, _mm512_set1_epi8(10));
    }

    // The kept bytes gathered in a register, then stored whole: the kernel
    // leaves room for a window past its output. (The compress to memory is
    // far slower on some CPUs.)
    static std::size_t store_compressed(char* out, const unsigned char* p, mask keep)
    {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, squeezed(p)));
        return static_cast<std::size_t>(std::popcount(keep));
    }
};

// A block's bytes without their carriage returns, 64 at a time: the bytes
// that are none gathered by one compress in a register and stored whole.
// Reads nothing past `last`; writes up to 64 bytes past what it returns.
unsigned char* copy_without_carriage_returns_avx512(const unsigned char* first,
                                                    const unsigned char* last,
                                                    unsigned char* out)
{
    const __m512i cr = _mm512_set1_epi8('\r');
    for (const unsigned char* from = first; from < last; from += 64) {
        const auto left = static_cast<std::uint64_t>(last - from);
        const __mmask64 in_block =
            left >= 64 ? ~std::uint64_t{0}
                       : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left));
        const __m512i bytes = _mm512_maskz_loadu_epi8(in_block, from);
        const __mmask64 kept = _mm512_mask_cmpneq_epi8_mask(in_block, bytes, cr);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, bytes));
        out += std::popcount(kept);
    }
    return out;
}

} // namespace

void run_input_loop_avx512(text_input& in, line_writer& writer)
{
    in.use_carriage_return_remover(&copy_without_carriage_returns_avx512);
    run_loop<avx512_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
