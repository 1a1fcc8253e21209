// The command line: `prozify [-w wrap_limit]`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace prozify::detail {

inline constexpr std::string_view usage_message = "usage: prozify [-w wrap_limit]\n";

// The width the arguments after the program name ask for, or nothing when they
// are malformed. Each `w` takes the next argument as its value, read as `atol`
// reads it and kept to its low 16 bits.
std::optional<std::int16_t> parse_arguments(int argc, const char* const* argv);

// `atol` without its undefined overflow: leading whitespace, an optional sign and
// decimal digits, reduced by effective_wrap_limit as if the exact value were
// passed to it, whatever its length; no digits is 0.
std::int16_t parse_width(std::string_view text);

} // namespace prozify::detail
