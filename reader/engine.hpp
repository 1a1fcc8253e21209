// The scanning engines: one logic over blocks of the source, compiled once per
// instruction set. The automatic choice is the fastest engine the running CPU
// has; tests and the fuzz target name one to check each against the others.
#pragma once

#include <prozify/prozify.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace prozify::detail {

enum class scan_engine : std::uint8_t { portable, sse2, avx2, avx512 };

inline constexpr scan_engine all_engines[] = {scan_engine::portable, scan_engine::sse2,
                                              scan_engine::avx2, scan_engine::avx512};

// Whether this build has `engine` and the running CPU can execute it.
bool engine_available(scan_engine engine) noexcept;

// The engine an ordinary conversion uses here.
scan_engine best_engine() noexcept;

// "portable", "sse2", "avx2" or "avx512".
std::string_view engine_name(scan_engine engine) noexcept;
std::optional<scan_engine> engine_from_name(std::string_view name) noexcept;

// convert() on callbacks, with `engine` (which must be available) instead of the
// automatic choice. For tests and fuzzing.
void convert_with_engine(scan_engine engine, const read_function& read,
                         const write_function& write, std::int16_t wrap_limit);

} // namespace prozify::detail
