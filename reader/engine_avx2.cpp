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
#include "stream/carriage_return_chunks.hpp"

namespace prozify::detail {

namespace {

// A chunk of the AVX2 engine's carriage-return remover: one 32-byte vector.
struct avx2_chunk {
    __m256i bytes;

    static avx2_chunk load(const unsigned char* p) { return {avx2_vectors::load(p)}; }

    void store(unsigned char* p) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
    }

    std::uint32_t carriage_returns() const
    {
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))));
    }
};

} // namespace

void run_input_loop_avx2(text_input& in, line_writer& writer)
{
    in.use_carriage_return_remover(&copy_without_carriage_returns_by_chunks<avx2_chunk>);
    run_loop<avx2_wide_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
