#include "reader/engine.hpp"

namespace prozify::detail {

bool engine_available(scan_engine engine) noexcept
{
    switch (engine) {
    case scan_engine::portable:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case scan_engine::sse2:
        return true;
    case scan_engine::avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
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
