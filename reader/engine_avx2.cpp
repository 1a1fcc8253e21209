// The AVX2 engine: the kernel over windows of 64 bytes, two 32-byte vectors
// per step, for the CPUs that have it (checked at run time before it is used).
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"
#include "reader/splat_table.hpp"

#include <immintrin.h>
#include <initializer_list>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))),      \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

#include "reader/avx2_vectors.hpp"
#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

// A block's bytes without their carriage returns, 32 at a time: each chunk is
// stored whole, and after each CR in it the 32 bytes that follow it are stored
// again one place further down; after four chunks without a CR, the run up to
// the next one is copied whole. Reads up to 64 bytes past `last`; writes up to
// 64 past what it returns.
unsigned char* copy_without_carriage_returns_avx2(const unsigned char* first,
                                                  const unsigned char* last,
                                                  unsigned char* out)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    unsigned clean = 0;
    for (const unsigned char* from = first; from < last; from += 32) {
        const __m256i bytes = avx2_vectors::load(from);
        auto crs = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
        auto valid = std::uint32_t{32};
        if (last - from < 32) {
            valid = static_cast<std::uint32_t>(last - from);
            crs &= (std::uint32_t{1} << valid) - 1u;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        std::uint32_t removed = 0;
        for (; crs != 0; crs &= crs - 1) {
            const auto at = static_cast<std::uint32_t>(std::countr_zero(crs));
            ++removed;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 1 - removed),
                                avx2_vectors::load(from + at + 1));
        }
        out += valid - removed;
        clean = removed == 0 ? clean + 1 : 0;
        if (clean == 4 && from + 32 < last) {
            from = copy_up_to_carriage_return(from + 32, last, out) - 32;
            clean = 0;
        }
    }
    return out;
}

} // namespace

void run_input_loop_avx2(text_input& in, line_writer& writer)
{
    in.use_carriage_return_remover(&copy_without_carriage_returns_avx2);
    run_loop<avx2_wide_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
