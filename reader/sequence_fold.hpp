// Control sequences read in place from the block, and the ones that do
// nothing or insert one byte folded into a window's plan, for the scanning
// kernel (reader/scan_kernel.hpp), over its vector vocabulary `V`. Compiled
// once per engine with the kernel: an engine's file includes this (through
// the kernel) after its target region begins, and everything here has
// internal linkage.
//
// Only the deps included before a target region may be used here: see
// reader/scan_kernel_deps.hpp.
#pragma once

#include "reader/scan_kernel_deps.hpp"

namespace prozify::detail {

namespace {

// The lowest `count` bits set, all of them from 32 on; `count` is at most 63
// (no caller passes more than 33), so a shift of 64 bits needs no branch.
constexpr std::uint32_t low_bits(unsigned count)
{
    return static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1u);
}

// A control sequence read in place: what its name does, the byte that ended
// the name and where reading goes on after it; `after` is null when the name
// may run on past the block.
struct control_sequence {
    const unsigned char* after;
    word_action action;
    unsigned char terminator;
};

template <class V>
inline control_sequence read_control_sequence(const unsigned char* name,
                                              const unsigned char* block_end)
{
    // The letters and digits of the name, then the byte that ends it: part of
    // the name unless it is a blank, brace, backslash or NUL. A name that is
    // not a letter or digit is that one byte, or empty.
    const unsigned char* r = V::name_end(name, block_end);
    if (r >= block_end) {
        return {nullptr, word_action::none, 0};
    }
    return {r + 1, find_read_control_word(name, static_cast<std::size_t>(r - name)), *r};
}

// Set above the folded bytes when the window's kept bytes are to be read from
// the copy that holds the bytes some folded sequences insert.
constexpr std::uint64_t folded_from_copy = std::uint64_t{1} << 32;

// Control sequences that do nothing or insert one byte, folded into a window's
// plan. From the window's first byte that is no plain text on, while those
// bytes are backslashes: a sequence whose name does nothing, and whose name,
// terminator and the blanks after it end in the window before a word byte or
// the next backslash (or a dropped byte and one of those), is marked as
// dropped bytes. Its bytes then count for nothing and pass on whether the text
// before it ended in a word byte, as the sequence does; the word byte after it,
// counted in the same stretch, ends the skipping and the newline count. A name
// that inserts a byte is folded the same way but for its backslash, which
// stays a word byte of the plan and holds the inserted byte in `window_copy`,
// a copy of the window's 64 bytes made at the first such name. A sequence that
// does something else, runs on past the window or is followed by anything else
// stays a stop, and so does every backslash after it. Returns the folded bytes,
// with folded_from_copy when there is a copy.
template <class V>
[[gnu::always_inline]] inline std::uint64_t
fold_idle_sequences(byte_masks& masks, const unsigned char* p, unsigned limit,
                    unsigned char* window_copy)
{
    // `limit` is where the window or the pass ends, whichever comes first.
    // The masks reach past the window as zeros: no bit at 32 or above is set
    // but the sentinel of `stops`.
    const std::uint64_t backslashes = V::window_backslashes(p);
    const std::uint64_t stops = masks.other | (std::uint64_t{1} << 32);
    const std::uint64_t newlines = masks.newline | (std::uint64_t{1} << 32);
    auto backslash = static_cast<unsigned>(std::countr_zero(stops));
    if (((backslashes >> backslash) & 1u) == 0) {
        return 0;
    }
    // A chapter marker, as a run of them has one first in each window, acts
    // and so stays a stop: it is known by its four letters and the byte that
    // ends them, before anything else is set up.
    if (backslash + 5 < limit) {
        std::uint32_t four = 0;
        std::memcpy(&four, p + backslash + 1, 4);
        if (four == static_cast<std::uint32_t>(control_word_table::pack("chap")) &&
            has_class(p[backslash + 5], name_stop)) [[unlikely]] {
            return 0;
        }
    }
    const std::uint64_t letters = V::window_letters(p);
    const std::uint64_t blanks = masks.separator;
    // What may follow the blanks after a sequence that is folded: a word
    // byte, or the next sequence, or a dropped byte that ends the skipping
    // before one of them in the window.
    const std::uint64_t word_or_sequence =
        ((~(masks.separator | masks.other | masks.dropped) & 0xFFFFFFFFu) | backslashes) &
        low_bits(limit);
    const std::uint64_t goes_on =
        word_or_sequence | (masks.dropped & (word_or_sequence >> 1));
    std::uint64_t folded = 0;
    for (;;) {
        // The name's letters and digits, then the byte that ends it: gone
        // with the blanks after it, unless it is a backslash, which starts
        // the next sequence (and is no blank).
        const unsigned name_end =
            backslash + 1 +
            static_cast<unsigned>(std::countr_one(letters >> (backslash + 1)));
        const unsigned skip_from =
            name_end + 1 - static_cast<unsigned>((backslashes >> name_end) & 1u);
        unsigned next =
            skip_from + static_cast<unsigned>(std::countr_one(blanks >> skip_from));
        if (next >= limit) {
            // Most often the first sequence runs past the window: then no
            // mask changes.
            if (folded == 0) {
                return 0;
            }
            break;
        }
        const word_action action =
            find_control_word_in_window(p + backslash + 1, name_end - backslash - 1);
        if (action != word_action::none) [[unlikely]] {
            // A name that inserts a byte: its backslash holds the byte, in
            // the copy, as a word byte, which ends the newline count; what
            // follows the blanks after it goes on as after any word byte,
            // unless it is a stop that the skipping would have taken in.
            if (!inserts_byte(action) ||
                ((masks.other & ~backslashes) >> next & 1u) != 0) {
                break;
            }
            if ((folded & folded_from_copy) == 0) {
                std::memcpy(window_copy, p, 64);
            }
            window_copy[backslash] = inserted_bytes[static_cast<std::size_t>(action)];
            masks.other &= ~(1u << backslash);
            folded |= ((std::uint64_t{1} << next) - (std::uint64_t{2} << backslash)) |
                      folded_from_copy;
        } else if (((goes_on >> next) & 1u) == 0) {
            // Comments that end in the window are skipped with the blanks,
            // their newlines too.
            while (next < limit && p[next] == '%') {
                const auto newline = static_cast<unsigned>(
                    std::countr_zero(newlines & (~std::uint64_t{0} << next)));
                next = newline + 1 +
                       static_cast<unsigned>(std::countr_one(blanks >> (newline + 1)));
            }
            if (next >= limit || ((goes_on >> next) & 1u) == 0) {
                break;
            }
            folded |= (std::uint64_t{1} << next) - (std::uint64_t{1} << backslash);
        } else {
            folded |= (std::uint64_t{1} << next) - (std::uint64_t{1} << backslash);
        }
        // The next stop from there on: the next sequence, or the first stop
        // after the plain text that follows.
        backslash =
            static_cast<unsigned>(std::countr_zero(stops & (~std::uint64_t{0} << next)));
        if (((backslashes >> backslash) & 1u) == 0) {
            break;
        }
    }
    const auto bytes = static_cast<std::uint32_t>(folded);
    masks.separator &= ~bytes;
    masks.newline &= ~bytes;
    masks.other &= ~bytes;
    masks.dropped |= bytes;
    return folded;
}

} // namespace

} // namespace prozify::detail
