// The AVX-512 engine: the AVX2 engine's kernel and vectors, with the kept
// bytes of a stretch with dropped or squeezed bytes gathered by one byte
// compress (VBMI2). For the CPUs and systems that have it (checked at run time
// before it is used).
//
// The masks stay in general registers, made with vector compares and byte-mask
// moves as in the AVX2 engine: the kernel wants them there, and on the CPUs
// measured, compares into mask registers and the moves out of them made the
// kernel slower.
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

// The AVX2 engine's vectors but for the compress, which leaves out the
// dropped and squeezed bytes of a stretch in one instruction.
struct avx512_vectors : avx2_vectors {
    // Kept bytes in one piece are stored no faster than any others.
    static constexpr bool compress_in_one_instruction = true;

    // The kept bytes gathered in a register, then stored whole: the kernel
    // leaves room for 32 bytes past its output. (The compress to memory is
    // far slower on some CPUs.)
    static std::size_t store_compressed(char* out, const unsigned char* p,
                                        std::uint32_t keep)
    {
        const __m256i packed = _mm256_maskz_compress_epi8(keep, squeezed(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
        return static_cast<std::size_t>(std::popcount(keep));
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
