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

// `bits` shifted down by `by`, none of them left from the mask's width on.
template <class M> constexpr M shifted_down(M bits, unsigned by)
{
    return by >= std::numeric_limits<M>::digits ? M{0} : bits >> by;
}

// A control sequence read in place: what its name does, the byte that ended
// the name and where reading goes on after it; `after` is null when the name
// may run on past the block.
struct control_sequence {
    const unsigned char* after;
    word_action action;
    unsigned char terminator;
};

// Whether the name at `name` is a chapter marker's, known by its four letters
// and the byte that ends them, which must be before `block_end`.
inline bool names_chapter_marker(const unsigned char* name,
                                 const unsigned char* block_end)
{
    std::uint32_t four = 0;
    std::memcpy(&four, name, 4);
    return four == static_cast<std::uint32_t>(control_word_table::pack("chap")) &&
           block_end - name > 4 && has_class(name[4], name_stop);
}

template <class V>
inline control_sequence read_control_sequence(const unsigned char* name,
                                              const unsigned char* block_end)
{
    // A chapter marker, which a run of them has at every stop, is known at
    // once.
    if (names_chapter_marker(name, block_end)) {
        return {name + 5, word_action::chapter_marker, name[4]};
    }
    // The letters and digits of the name, then the byte that ends it: part of
    // the name unless it is a blank, brace, backslash or NUL. A name that is
    // not a letter or digit is that one byte, or empty.
    const unsigned char* r = V::name_end(name, block_end);
    if (r >= block_end) {
        return {nullptr, word_action::none, 0};
    }
    return {r + 1, find_read_control_word(name, static_cast<std::size_t>(r - name)), *r};
}

// Where reading goes on after the comments from `next` on that end in the
// window, and the blanks after each: `limit` when one runs on past it.
template <class M>
inline unsigned skip_window_comments(unsigned next, unsigned limit,
                                     const unsigned char* p, M newlines, M blanks)
{
    while (next < limit && p[next] == '%') {
        const auto newline =
            static_cast<unsigned>(std::countr_zero(newlines & (~M{0} << next)));
        if (newline >= limit) {
            return limit;
        }
        next = newline + 1 +
               static_cast<unsigned>(std::countr_one(shifted_down(blanks, newline + 1)));
    }
    return next;
}

// The bytes of a window that folded sequences turned into dropped bytes, and
// the backslashes of those that insert a byte, each of which stands for its
// byte in the kept text.
template <class M> struct folded_sequences {
    M bytes;
    M inserted;
};

// Control sequences that do nothing or insert one byte, folded into a window's
// plan. From the window's first byte that is no plain text on, while those
// bytes are backslashes: a sequence whose name does nothing, and whose name,
// terminator and the blanks after it end in the window before a word byte or
// the next backslash (or a dropped byte and one of those), is marked as
// dropped bytes. Its bytes then count for nothing and pass on whether the text
// before it ended in a word byte, as the sequence does; the word byte after it,
// counted in the same stretch, ends the skipping and the newline count. A name
// that inserts a byte is folded the same way but for its backslash, which
// stays a word byte of the plan, its inserted byte at its place in
// `inserted_at`: the stores put it in where the backslash lands (so that they
// read only the window, which a copy with bytes put in would make wait for
// those bytes to be stored). A sequence that does something else,
// runs on past the window or is followed by anything else stays a stop, and
// so does every backslash after it.
template <class V, class M>
[[gnu::always_inline]] inline folded_sequences<M>
fold_idle_sequences(window_masks<M>& masks, const unsigned char* p, unsigned limit,
                    unsigned char* inserted_at)
{
    // `limit` is where the window or the pass ends, whichever comes first.
    const M backslashes = V::window_backslashes(p);
    const M stops = masks.other;
    auto backslash = static_cast<unsigned>(std::countr_zero(stops));
    if (((backslashes >> backslash) & 1u) == 0) {
        return {0, 0};
    }
    // A chapter marker, as a run of them has one first in each window, acts
    // and so stays a stop: it is known by its four letters and the byte that
    // ends them, before anything else is set up.
    if (names_chapter_marker(p + backslash + 1, p + limit)) [[unlikely]] {
        return {0, 0};
    }
    const M letters = V::window_letters(p);
    const M blanks = masks.separator;
    // What may follow the blanks after a sequence that is folded: a word
    // byte, or the next sequence, or a dropped byte that ends the skipping
    // before one of them in the window.
    auto goes_on_of = [&masks, backslashes, limit ]() __attribute__((always_inline))
    {
        const M word_or_sequence =
            (~(masks.separator | masks.other | masks.dropped) | backslashes) &
            low_bits<M>(limit);
        return word_or_sequence | (masks.dropped & (word_or_sequence >> 1));
    };
    auto fold = [&masks](M folded, M inserted) __attribute__((always_inline))
    {
        masks.other &= ~inserted;
        masks.separator &= ~folded;
        masks.newline &= ~folded;
        masks.other &= ~folded;
        masks.dropped |= folded;
    };
    if ((backslashes & (backslashes - 1)) == 0) {
        // The window's one sequence, as most windows of prose have it, read
        // from the masks with no loop. Its name ends at no backslash.
        const unsigned name_end =
            backslash + 1 +
            static_cast<unsigned>(std::countr_one(shifted_down(letters, backslash + 1)));
        unsigned next = name_end + 1;
        if (name_end < limit) {
            next += static_cast<unsigned>(std::countr_one(shifted_down(blanks, next)));
        }
        if (next >= limit) {
            return {0, 0};
        }
        const unsigned char* const name = p + backslash + 1;
        const std::size_t name_letters = std::size_t{name_end} - backslash - 1;
        const word_action action = find_control_word_in_window<true>(name, name_letters);
        if (action != word_action::none) {
            // As in the loop below.
            if (!inserts_byte(action) ||
                ((masks.other & ~backslashes) >> next & 1u) != 0) {
                return {0, 0};
            }
            inserted_at[backslash] = inserted_bytes[static_cast<std::size_t>(action)];
            const M inserted = M{1} << backslash;
            const M folded = ((M{1} << next) - inserted) & ~inserted;
            fold(folded, inserted);
            return {folded, inserted};
        }
        const M goes_on = goes_on_of();
        if (((goes_on >> next) & 1u) == 0) {
            next = skip_window_comments(next, limit, p, masks.newline, blanks);
            if (next >= limit || ((goes_on >> next) & 1u) == 0) {
                return {0, 0};
            }
        }
        const M folded = (M{1} << next) - (M{1} << backslash);
        fold(folded, 0);
        return {folded, false};
    }
    // The byte that ends each name, and where reading goes on after each
    // sequence's blanks, for all the window's backslashes at once: a name's
    // letters and digits are a run that a carry from its first byte crosses,
    // and so are the blanks after its terminator. A backslash has one bit
    // in each, in the same order, but for a name or blanks that run past the
    // window: that loses the bits of the window's last sequence only.
    const M goes_on = goes_on_of();
    const M starts = backslashes << 1;
    const M ends = ((letters + (starts & letters)) & ~letters) | (starts & ~letters);
    // A terminator is gone with the blanks after it, but for a backslash,
    // which starts the next sequence there.
    const M after_ends = (ends & ~backslashes) << 1;
    const M nexts = ((blanks + (after_ends & blanks)) & ~blanks) |
                    (after_ends & ~blanks) | (ends & backslashes);
    // The bytes from where reading goes on after each sequence up to the
    // next backslash, by a carry across the bytes that are none: the next
    // sequence is the next backslash while no other stop lies in them.
    const M others = ~backslashes;
    const M gaps = ((others + (nexts & others)) ^ others) & others;
    const M other_stops = gaps & stops;
    auto first_other_stop = static_cast<unsigned>(std::countr_zero(other_stops));
    // The sequences not folded yet: the lowest bit of each mask is the next
    // one's. What is folded is, for each sequence, the bytes from its
    // backslash up to where reading goes on; the few that a comment or an
    // inserted byte make longer or shorter are told apart. Only the resume
    // points before `limit` are kept, so that the loop ends when none is
    // left.
    const M nexts_within = nexts & low_bits<M>(limit);
    M names_left = ends;
    M nexts_left = nexts_within;
    M backslashes_left = backslashes;
    M longer = 0;
    M inserted = 0;
    for (;;) {
        if (nexts_left == 0) {
            break;
        }
        const auto name_end = static_cast<unsigned>(std::countr_zero(names_left));
        auto next = static_cast<unsigned>(std::countr_zero(nexts_left));
        const std::size_t letters = std::size_t{name_end} - backslash - 1;
        const word_action action =
            find_control_word_in_window<true>(p + backslash + 1, letters);
        if (action != word_action::none) [[unlikely]] {
            // A name that inserts a byte: its backslash stands for the byte
            // (kept in `inserted_at`) as a word byte, which ends the newline
            // count; what follows the blanks after it goes on as after any
            // word byte, unless it is a stop that the skipping would have
            // taken in.
            if (!inserts_byte(action) ||
                ((masks.other & ~backslashes) >> next & 1u) != 0) {
                break;
            }
            inserted_at[backslash] = inserted_bytes[static_cast<std::size_t>(action)];
            inserted |= M{1} << backslash;
        } else if (((goes_on >> next) & 1u) == 0) {
            // Comments that end in the window are skipped with the blanks,
            // their newlines too.
            const unsigned comment = next;
            next = skip_window_comments(next, limit, p, masks.newline, blanks);
            if (next >= limit || ((goes_on >> next) & 1u) == 0) {
                break;
            }
            // A backslash that a comment took in is no next sequence; other
            // stops count from after the comments.
            const M later = backslashes_left & (backslashes_left - 1);
            if (static_cast<unsigned>(std::countr_zero(later)) < next) {
                break;
            }
            first_other_stop =
                static_cast<unsigned>(std::countr_zero(other_stops & (~M{0} << next)));
            longer |= (M{1} << next) - (M{1} << comment);
        }
        // The next stop from there on: the next sequence, or the first stop
        // after the plain text that follows.
        names_left &= names_left - 1;
        nexts_left &= nexts_left - 1;
        backslashes_left &= backslashes_left - 1;
        backslash = static_cast<unsigned>(std::countr_zero(backslashes_left));
        if (backslash > first_other_stop) {
            break;
        }
    }
    // Most often the first sequence runs past the window: then no mask
    // changes. The sequences folded lie apart, each one's backslash before
    // where reading goes on, so the bits between are one difference.
    const M folded =
        (((nexts_within ^ nexts_left) - (backslashes ^ backslashes_left)) | longer) &
        ~inserted;
    if (folded == 0) {
        return {0, 0};
    }
    fold(folded, inserted);
    return {folded, inserted};
}

} // namespace

} // namespace prozify::detail
