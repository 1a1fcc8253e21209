// The input loop's state for one run over the source.
#pragma once

#include "writer/line_buffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace prozify::detail {

// No control word is longer than this; a longer name matches nothing and is
// counted but not stored.
inline constexpr std::size_t longest_control_word = 12;

struct control_word_name {
    std::array<char, longest_control_word> bytes{};
    std::size_t length = 0; // the whole name's length, stored or not

    void clear() { length = 0; }
    void push(unsigned char c)
    {
        if (length < bytes.size()) {
            bytes[length] = static_cast<char>(c);
        }
        ++length;
    }
    bool stored_whole() const { return length <= bytes.size(); }
    std::string_view view() const { return {bytes.data(), length}; }
};

struct scan_state {
    line_buffer line_buf;
    control_word_name word_buf;
    int terminator = -1; // the byte that ended the last name; -1 for end of input
    std::int64_t newline_run = 0;
    std::int64_t marker_count = 1;
    bool skip_blanks = false;
    std::int64_t line_mode = 0;
    std::int64_t center_mode = 0;
};

} // namespace prozify::detail
