#include "reader/engine.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace prozify::detail {

namespace {
#if defined(__x86_64__) || defined(__i386__)
constexpr bool is_x86 = true;

// LZCNT is bit 5 of ECX in extended leaf 0x80000001; a CPU without it runs the
// instruction as BSR, which counts from the other end.
bool has_lzcnt() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 &&
           (ecx & (1u << 5)) != 0;
}

// The AVX-512 engine needs, beyond what the AVX2 engine needs, AVX-512 F, BW,
// VL and VBMI2 in the CPU, and a system that saves the mask registers and
// the whole vector registers (XCR0 bits 5 to 7, with SSE and AVX state: 0xE6)
// on a context switch; a system that does not leaves the instructions faulting.
bool has_avx512_engine_sets() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    constexpr unsigned osxsave = 1u << 27;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & osxsave) == 0) {
        return false;
    }
    unsigned xcr0 = 0;
    unsigned xcr0_high = 0;
    asm volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned avx512_state = 0xE6;
    if ((xcr0 & avx512_state) != avx512_state) {
        return false;
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned f = 1u << 16;
    constexpr unsigned bw = 1u << 30;
    constexpr unsigned vl = 1u << 31;
    constexpr unsigned vbmi2 = 1u << 6;
    return (ebx & (f | bw | vl)) == (f | bw | vl) && (ecx & vbmi2) != 0;
}
#else
constexpr bool is_x86 = false;
#endif
} // namespace

bool engine_available(scan_engine engine) noexcept
{
    switch (engine) {
    case scan_engine::portable:
        return true;
    case scan_engine::sse2:
        // Every x86-64 CPU has SSE2; other machines have the portable engine only.
        return is_x86;
    case scan_engine::avx2:
#if defined(__x86_64__) || defined(__i386__)
        // The AVX2 engine is compiled for the bit-manipulation sets that come
        // with AVX2 on every CPU we know of; a virtual machine may hide them.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
               has_lzcnt();
#else
        return false;
#endif
    case scan_engine::avx512:
#if defined(__x86_64__) || defined(__i386__)
        return engine_available(scan_engine::avx2) && has_avx512_engine_sets();
#else
        return false;
#endif
    }
    return false;
}

scan_engine best_engine() noexcept
{
    // AVX-512 first: where measured (a Zen 4 class CPU) it took 4 to 8% less
    // time than AVX2.
    for (scan_engine engine :
         {scan_engine::avx512, scan_engine::avx2, scan_engine::sse2}) {
        if (engine_available(engine)) {
            return engine;
        }
    }
    return scan_engine::portable;
}

std::string_view engine_name(scan_engine engine) noexcept
{
    switch (engine) {
    case scan_engine::sse2:
        return "sse2";
    case scan_engine::avx2:
        return "avx2";
    case scan_engine::avx512:
        return "avx512";
    case scan_engine::portable:
        break;
    }
    return "portable";
}

std::optional<scan_engine> engine_from_name(std::string_view name) noexcept
{
    for (scan_engine engine : all_engines) {
        if (engine_name(engine) == name) {
            return engine;
        }
    }
    return std::nullopt;
}

} // namespace prozify::detail
