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

void run_input_loop_avx2(text_input& in, line_writer& writer)
{
    run_loop<avx2_wide_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
