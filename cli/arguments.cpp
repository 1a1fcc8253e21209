#include "cli/arguments.hpp"

#include <prozify/prozify.hpp>

namespace prozify::detail {

std::int16_t parse_width(std::string_view text)
{
    std::size_t i = 0;
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && is_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Only the low 16 bits of the value count, and the exact value's are those
    // of the digits' sum taken modulo 2^16, so no number of digits overflows.
    std::uint32_t low_bits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        low_bits = (low_bits * 10u + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFFu;
    }
    const int value = static_cast<int>(low_bits);
    return effective_wrap_limit(negative ? -value : value);
}

std::optional<std::int16_t> parse_arguments(int argc, const char* const* argv)
{
    std::int16_t wrap_limit = default_wrap_limit;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            if (arg[k] != 'w') {
                return std::nullopt;
            }
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            // The value is always the next argument; the letters after this `w`
            // are never looked at.
            wrap_limit = parse_width(argv[++i]);
            break;
        }
    }
    return wrap_limit;
}

} // namespace prozify::detail
