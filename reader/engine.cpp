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
    }
    return false;
}

scan_engine best_engine() noexcept
{
    for (scan_engine engine : {scan_engine::avx2, scan_engine::sse2}) {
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
