// The control words that the converter understands, and what each one does.
//
// The table is data: a name is found by one slot of a small hash on its first
// byte, last byte and length, and confirmed by comparing two 8-byte words, and
// what it does is an enum that the callers switch on.
#pragma once

#include "reader/scan_state.hpp"
#include "stream/text_input.hpp"
#include "writer/line_output.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prozify::detail {

enum class word_action : std::uint8_t {
    none, // not in the table, or a word that does nothing
    insert_percent,
    insert_less,
    insert_greater,
    chapter_marker,
    big_skip,
    centred_line,
    kept_line,
    indented_kept_line,
    no_indent,
    poetry_size,
    skip_input_line,
};

namespace control_word_table {

struct alignas(16) entry {
    std::uint64_t low = 0;   // the name's first eight bytes, zero-padded
    std::uint64_t high = 0;  // the rest, zero-padded
    std::uint8_t length = 0; // 0 for an empty slot
    word_action action = word_action::none;
};

inline constexpr std::size_t slots = 64;

constexpr std::size_t slot_of(unsigned char first, unsigned char last, std::size_t length)
{
    return (first + last + 7 * length) & (slots - 1);
}

// Little-endian packing of up to eight bytes, as a load of them reads them.
constexpr std::uint64_t pack(std::string_view bytes)
{
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return word;
}

struct named_action {
    std::string_view name;
    word_action action;
};

inline constexpr named_action words[] = {
    {"-", word_action::none},
    {"\"", word_action::none},
    {"%", word_action::insert_percent},
    {"bf", word_action::none},
    {"bigskip", word_action::big_skip},
    {"centerline", word_action::centred_line},
    {"chap", word_action::chapter_marker},
    {"dag", word_action::insert_percent},
    {"end", word_action::none},
    {"hbox", word_action::none},
    {"input", word_action::skip_input_line},
    {"langle", word_action::insert_less},
    {"line", word_action::kept_line},
    {"linline", word_action::indented_kept_line},
    {"lline", word_action::kept_line},
    {"narrower", word_action::none},
    {"noindent", word_action::no_indent},
    {"poetrysize", word_action::poetry_size},
    {"raggedbottom", word_action::none},
    {"rangle", word_action::insert_greater},
    {"sc", word_action::none},
    {"sec", word_action::none},
    {"vbox", word_action::none},
    {"vfill", word_action::none},
};

constexpr std::array<entry, slots> make_table()
{
    std::array<entry, slots> table{};
    for (const named_action& word : words) {
        std::string_view name = word.name;
        if (name.empty() || name.size() > longest_control_word) {
            throw "every name fits the name buffer and has a first byte";
        }
        entry& e = table[slot_of(static_cast<unsigned char>(name.front()),
                                 static_cast<unsigned char>(name.back()), name.size())];
        if (e.length != 0) {
            throw "two names share a slot: change slot_of";
        }
        e.low = pack(name.substr(0, std::min<std::size_t>(8, name.size())));
        e.high = name.size() > 8 ? pack(name.substr(8)) : 0;
        e.length = static_cast<std::uint8_t>(name.size());
        e.action = word.action;
    }
    return table;
}

inline constexpr std::array<entry, slots> table = make_table();

// The bytes of a name of each length within its first and its second eight
// bytes.
struct alignas(16) name_masks {
    std::uint64_t low;
    std::uint64_t high;
};

constexpr std::array<name_masks, longest_control_word + 1> make_name_masks()
{
    std::array<name_masks, longest_control_word + 1> masks{};
    for (std::size_t length = 0; length <= longest_control_word; ++length) {
        for (std::size_t i = 0; i < length; ++i) {
            (i < 8 ? masks[length].low : masks[length].high) |= std::uint64_t{0xFF}
                                                                << (8 * (i % 8));
        }
    }
    return masks;
}

inline constexpr std::array<name_masks, longest_control_word + 1> name_masks_by_length =
    make_name_masks();

} // namespace control_word_table

// What the name of `length` bytes at `name` does. Sixteen bytes from `name` on
// must be readable; those past the name are ignored.
inline word_action find_control_word(const unsigned char* name, std::size_t length)
{
    using namespace control_word_table;
    if (length - 1 >= longest_control_word) { // also rejects 0
        return word_action::none;
    }
    const entry& e = table[slot_of(name[0], name[length - 1], length)];
    const name_masks& masks = name_masks_by_length[length];
#if defined(__SSE2__)
    // The sixteen bytes at once; each row keeps its two words in one aligned
    // vector.
    const __m128i bytes =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name)),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(&masks.low)));
    const __m128i same =
        _mm_cmpeq_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(&e.low)));
    return _mm_movemask_epi8(same) == 0xFFFF ? e.action : word_action::none;
#else
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, name, 8);
    std::memcpy(&high, name + 8, 8);
    // No byte of a name is NUL, so the bytes alone tell its length, and an
    // empty slot (all zero) matches no name.
    std::uint64_t difference =
        ((low & masks.low) ^ e.low) | ((high & masks.high) ^ e.high);
    return difference == 0 ? e.action : word_action::none;
#endif
}

// What an action may touch: the loop's state, the rest of the source (only
// `\input` reads it) and the writer.
struct control_context {
    scan_state& state;
    text_input& in;
    line_writer& writer;
};

// Runs the action of the word named in `ctx.state.word_buf`.
void apply_control_word(control_context ctx);

} // namespace prozify::detail
