// The control words that the converter understands, and what each one does.
//
// The table is data: a name is found by one slot of a small hash on its first
// eight bytes, and confirmed by comparing them, its length and the rest; what
// it does is an enum that the callers switch on.
#pragma once

#include "reader/byte_class.hpp"
#include "reader/scan_state.hpp"
#include "stream/text_input.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// The byte that each action up to insert_greater inserts (none inserts none).
inline constexpr unsigned char inserted_bytes[] = {0, '%', '<', '>'};

constexpr bool inserts_byte(word_action action)
{
    return action != word_action::none && action <= word_action::insert_greater;
}

namespace control_word_table {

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

// A name's slot is the top bits of its first eight bytes (zero-padded) times
// a multiplier chosen so that no two names of the table share one. No name
// is empty and none holds a NUL, so the eight bytes are never zero, the value
// of an empty slot. The words that do nothing take no slot: a name that is
// not found does nothing too, and most names are then turned away at once.
constexpr bool has_slot(const named_action& word)
{
    return word.action != word_action::none;
}

inline constexpr unsigned slot_bits = 6;
inline constexpr std::size_t slots = std::size_t{1} << slot_bits;

// The multiplier fits in 31 bits, so that it is an immediate operand of the
// multiply, and the slot is taken from bits that every byte of a short name
// reaches.
inline constexpr unsigned slot_shift = 26;

// The slot's bits are the top of the low 32 bits of the product, which only
// the low 32 bits of each factor reach: the product is taken in 32 bits.
static_assert(slot_shift + slot_bits == 32);

constexpr std::size_t slot_of(std::uint64_t first_eight, std::uint64_t multiplier)
{
    return (static_cast<std::uint32_t>(first_eight) *
            static_cast<std::uint32_t>(multiplier)) >>
           slot_shift;
}

constexpr std::uint64_t find_multiplier()
{
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::uint64_t candidate = (state >> 33) | 1u;
        std::array<bool, slots> taken{};
        bool distinct = true;
        for (const named_action& word : words) {
            if (!has_slot(word)) {
                continue;
            }
            std::size_t slot = slot_of(pack(word.name), candidate);
            if (taken[slot]) {
                distinct = false;
                break;
            }
            taken[slot] = true;
        }
        if (distinct) {
            return candidate;
        }
    }
    throw "no multiplier keeps the names apart: add slot bits";
}

inline constexpr std::uint64_t multiplier = find_multiplier();

// The bytes of a name of each length within its first and its second eight
// bytes.
struct name_masks {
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

// The rest of a slot, looked at only when the first eight bytes match.
struct alignas(32) slot_rest {
    std::uint64_t high = 0;      // the name's bytes after the eighth, zero-padded
    std::uint64_t high_mask = 0; // the bytes of `high` that belong to the name
    std::uint8_t length = 0;     // 0 for an empty slot
    std::uint8_t letters = 0; // letters and digits: the length, or 0 for one other byte
    word_action action = word_action::none;
};

// Every name is letters and digits, or one byte that is neither and does not
// end a name either: so a name read in place is found by its letters, or its
// first byte when it has none, and a name that a letter and some other byte
// end is never in the table.
constexpr std::size_t letters_of(std::string_view name)
{
    std::size_t letters = 0;
    for (char c : name) {
        letters += has_class(static_cast<unsigned char>(c), letter_or_digit) ? 1 : 0;
    }
    if (letters == name.size()) {
        return letters;
    }
    if (name.size() == 1 && !has_class(static_cast<unsigned char>(name[0]), name_stop)) {
        return 0;
    }
    throw "a name is letters and digits, or one other byte that does not end names";
}

struct table_type {
    std::array<std::uint64_t, slots> first_eight{};
    std::array<slot_rest, slots> rest{};
};

constexpr table_type make_table()
{
    table_type table{};
    for (const named_action& word : words) {
        std::string_view name = word.name;
        if (name.empty() || name.size() > longest_control_word) {
            throw "every name fits the name buffer and has a first byte";
        }
        static_cast<void>(letters_of(name)); // throws for a name of no known form
        if (!has_slot(word)) {
            continue;
        }
        std::size_t slot = slot_of(pack(name), multiplier);
        table.first_eight[slot] = pack(name);
        table.rest[slot].high = name.size() > 8 ? pack(name.substr(8)) : 0;
        table.rest[slot].high_mask = name_masks_by_length[name.size()].high;
        table.rest[slot].length = static_cast<std::uint8_t>(name.size());
        table.rest[slot].letters = static_cast<std::uint8_t>(letters_of(name));
        table.rest[slot].action = word.action;
    }
    return table;
}

inline constexpr table_type table = make_table();

// The bytes that key a name read in place with `letters` letters and digits:
// the first eight of them, or the one byte of a name without letters. Any
// name shorter than a window of 64 bytes has one.
inline constexpr std::size_t keyed_letters = 64;

constexpr std::array<std::uint64_t, keyed_letters> make_key_masks()
{
    std::array<std::uint64_t, keyed_letters> masks{};
    for (std::size_t letters = 0; letters < keyed_letters; ++letters) {
        masks[letters] =
            name_masks_by_length[letters == 0 ? 1 : std::min<std::size_t>(letters, 8)]
                .low;
    }
    return masks;
}

inline constexpr std::array<std::uint64_t, keyed_letters> key_masks = make_key_masks();

} // namespace control_word_table

// What the name of `length` bytes at `name` does. Sixteen bytes from `name` on
// must be readable; those past the name are ignored. Most names are not in the
// table, and their first eight bytes alone tell so.
inline word_action find_control_word(const unsigned char* name, std::size_t length)
{
    using namespace control_word_table;
    if (length - 1 >= longest_control_word) { // also rejects 0
        return word_action::none;
    }
    const name_masks& masks = name_masks_by_length[length];
    std::uint64_t low = 0;
    std::memcpy(&low, name, 8);
    low &= masks.low;
    const std::size_t slot = slot_of(low, multiplier);
    if (table.first_eight[slot] != low) {
        return word_action::none;
    }
    const slot_rest& rest = table.rest[slot];
    std::uint64_t high = 0;
    std::memcpy(&high, name + 8, 8);
    return rest.length == length && (high & masks.high) == rest.high ? rest.action
                                                                     : word_action::none;
}

// The key of the name read in place at `name`, of fewer than keyed_letters
// letters and digits: its first eight bytes, and those of them that are part
// of it.
inline std::uint64_t name_key(const unsigned char* name, std::size_t letters)
{
    std::uint64_t key = 0;
    std::memcpy(&key, name, 8);
    return key & control_word_table::key_masks[letters];
}

// Whether the name of `letters` letters and digits (eight or more) at `name`
// is the one in `slot`, whose first eight bytes it fills: the length and the
// bytes after the eighth tell.
inline bool long_name_fills_slot(const unsigned char* name, std::size_t letters,
                                 std::size_t slot)
{
    using namespace control_word_table;
    const slot_rest& rest = table.rest[slot];
    std::uint64_t high = 0;
    std::memcpy(&high, name + 8, 8);
    return rest.letters == letters && (high & rest.high_mask) == rest.high;
}

// The work of find_control_word_in_window() for a name of eight letters or more
// whose key fills a slot, out of line.
[[gnu::noinline, gnu::cold]] inline word_action
find_long_control_word(const unsigned char* name, std::size_t letters)
{
    using namespace control_word_table;
    // Found again here rather than passed, which would keep it in a register
    // of the caller's loop.
    const std::size_t slot = slot_of(name_key(name, letters), multiplier);
    return has_class(name[letters], name_stop) &&
                   long_name_fills_slot(name, letters, slot)
               ? table.rest[slot].action
               : word_action::none;
}

// What the name read in place at `name` does, for a name of fewer than
// keyed_letters letters and digits (see find_read_control_word). Most names
// are not in the table, and their first eight bytes alone tell so. Below
// eight letters, matching keys have the same length, as no name holds a NUL;
// from eight on the length and the bytes after the eighth tell. A name that a
// letter and another byte end is not in the table.
// With `long_names_out_of_line`, for callers that keep their registers for
// the names that most often fill a slot, the short ones: the bytes of a long
// name are compared out of line.
template <bool long_names_out_of_line = false>
inline word_action find_control_word_in_window(const unsigned char* name,
                                               std::size_t letters)
{
    using namespace control_word_table;
    const std::uint64_t key = name_key(name, letters);
    const std::size_t slot = slot_of(key, multiplier);
    if (table.first_eight[slot] != key) [[likely]] {
        return word_action::none;
    }
    if constexpr (long_names_out_of_line) {
        if (letters >= 8) [[unlikely]] {
            return find_long_control_word(name, letters);
        }
    }
    if (letters != 0 && !has_class(name[letters], name_stop)) {
        return word_action::none;
    }
    if (letters >= 8 && !long_name_fills_slot(name, letters, slot)) {
        return word_action::none;
    }
    return table.rest[slot].action;
}

// What the name read in place at `name` does: `letters` letters and digits,
// then the byte that ended them, part of the name unless it ends names (when
// there are no letters it is the name, or the name is empty). Sixteen bytes
// from `name` on must be readable.
inline word_action find_read_control_word(const unsigned char* name, std::size_t letters)
{
    if (letters > longest_control_word) {
        return word_action::none;
    }
    return find_control_word_in_window(name, letters);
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
