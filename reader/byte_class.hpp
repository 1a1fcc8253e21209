// What each byte value means to the input loop, looked up in one table so that
// the hot loop tests a byte with one load. Bytes 0x80-0xFF are ordinary text.
#pragma once

#include <array>
#include <cstdint>

namespace prozify::detail {

enum byte_class : std::uint8_t {
    // Space, tab, LF, VT, FF and CR: skipped after a control sequence, and the
    // only bytes that can set off a wrap.
    blank = 1,
    // ASCII letters and digits: a control-word name goes on through them.
    letter_or_digit = 2,
    // Ends a control-word name without being part of it (blanks do too).
    name_stop = 4,
    // Needs a rule of its own in the loop: `%`, `$`, braces, NUL, backslash, LF.
    special = 8,
    // Blanks and `%`: what the blank skipping after a control sequence takes.
    blank_or_comment = 16,
};

constexpr std::array<std::uint8_t, 256> make_byte_classes()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[c] |= blank | name_stop;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[c] |= letter_or_digit;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] |= letter_or_digit;
        table[c + ('a' - 'A')] |= letter_or_digit;
    }
    for (unsigned char c : {'{', '}', '\\', '\0'}) {
        table[c] |= name_stop;
    }
    for (unsigned char c : {'%', '$', '{', '}', '\0', '\\', '\n'}) {
        table[c] |= special;
    }
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '%'}) {
        table[c] |= blank_or_comment;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> byte_classes = make_byte_classes();

constexpr bool has_class(unsigned char c, byte_class which)
{
    return (byte_classes[c] & which) != 0;
}

// A byte that is simply gathered as part of a word.
constexpr bool is_word_byte(unsigned char c)
{
    return (byte_classes[c] & (blank | special)) == 0;
}

// The bytes that the loop's fast path takes: word bytes; the separators space,
// tab and newline; and `$`, braces and NUL, which are dropped without touching
// any state. 0 for every byte that needs the full rules.
enum plain_text_class : std::uint8_t {
    plain_word = 1,
    plain_separator = 2,
    plain_newline = 3,
    plain_dropped = 4,
};

constexpr std::array<std::uint8_t, 256> make_plain_text_classes()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (is_word_byte(static_cast<unsigned char>(c))) {
            table[c] = plain_word;
        }
    }
    table[' '] = plain_separator;
    table['\t'] = plain_separator;
    table['\n'] = plain_newline;
    for (unsigned char c : {'$', '{', '}', '\0'}) {
        table[c] = plain_dropped;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> plain_text_classes =
    make_plain_text_classes();

} // namespace prozify::detail
