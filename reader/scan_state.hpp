// The input loop's state for one run over the source.
#pragma once

#include "writer/line_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace prozify::detail {

// No control word is longer than this; a longer name matches nothing and is
// counted but not wholly stored.
inline constexpr std::size_t longest_control_word = 12;

struct control_word_name {
    // Sixteen bytes, so that a lookup may read two whole 8-byte words.
    std::array<unsigned char, 16> bytes{};
    std::size_t length = 0; // the whole name's length, stored or not

    void clear() { length = 0; }
    void push(unsigned char c)
    {
        if (length < bytes.size()) {
            bytes[length] = c;
        }
        ++length;
    }
    // `count` bytes at once, as that many push() calls would add them.
    void push_run(const unsigned char* from, std::size_t count)
    {
        if (length < bytes.size()) {
            std::memcpy(bytes.data() + length, from,
                        std::min(count, bytes.size() - length));
        }
        length += count;
    }
    bool stored_whole() const { return length <= bytes.size(); }
    const unsigned char* data() const { return bytes.data(); }
};

// The text a chapter marker inserts, " [N] ", kept as text: the number is
// counted up in place, so inserting it is one copy.
class chapter_marker {
public:
    static constexpr std::size_t capacity = 32; // " [" 19 digits "] " fits

    // The marker's bytes are followed by at least `capacity` readable bytes, so
    // that a copy of a fixed `capacity` bytes from any start in it is safe.
    std::string_view view() const { return {text_.data(), length_}; }
    const char* data() const { return text_.data(); }
    std::size_t size() const { return length_; }

    void advance()
    {
        // Nine times in ten only the last digit changes.
        char& last = text_[length_ - 3];
        if (last != '9') [[likely]] {
            ++last;
            return;
        }
        carry();
    }

private:
    void carry()
    {
        std::size_t digit = length_ - 3; // the last digit
        while (text_[digit] == '9') {
            text_[digit] = '0';
            if (digit == 2) {
                // All nines: one more digit, a leading 1.
                std::memmove(text_.data() + 3, text_.data() + 2, length_ - 2);
                text_[2] = '1';
                ++length_;
                return;
            }
            --digit;
        }
        ++text_[digit];
    }

    std::array<char, 2 * capacity> text_{' ', '[', '1', ']', ' '};
    std::size_t length_ = 5;
};

struct scan_state {
    line_buffer line_buf;
    control_word_name word_buf;
    chapter_marker marker;
    int terminator = -1; // the byte that ended the last name; -1 for end of input
    std::int64_t newline_run = 0;
    bool skip_blanks = false;
    std::int64_t line_mode = 0;
    std::int64_t center_mode = 0;
};

} // namespace prozify::detail
