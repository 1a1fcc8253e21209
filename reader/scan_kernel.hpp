// The scanning kernel and the input loop around it, written once over a small
// vector vocabulary `V` and compiled once per engine (see engine_*.cpp). Each
// engine's file includes this after its target region begins, and everything
// here has internal linkage, so no engine's code can stand in for another's.
//
// `V` reads windows of `V::window` bytes (32 or 64), one bit of a `V::mask`
// (std::uint32_t or std::uint64_t) for each, and provides, for the window at a
// pointer (all of it readable):
//   static window_masks<mask> classify(const unsigned char* p);
//   static void store_squeezed(char* out, const unsigned char* p, std::size_t count);
//   static std::size_t store_compressed(char* out, const unsigned char* p, mask keep);
//   static mask without_lowest(mask bits, unsigned lowest);
//   static const unsigned char* name_end(const unsigned char* from,
//                                        const unsigned char* limit);
//   static mask window_letters(const unsigned char* p);
//   static mask window_backslashes(const unsigned char* p);
//   static constexpr bool window_newline_search;
// store_squeezed writes the bytes with tab and newline turned into spaces; it
// may write up to a window of bytes at `out` whatever `count` is.
// store_compressed does the same for the bytes whose bits are set in `keep`, in
// order, leaving out the others, and returns how many it kept. without_lowest clears the
// `lowest` first set bits of `bits` (all of them when it has no more). name_end returns
// the first byte at or after `from` that is not a letter or digit, or any position at or
// past `limit` when there is none before it; it may read 32 bytes past `limit`.
// window_letters has bit i set when byte i is a letter or digit, window_backslashes when
// it is a backslash. A set may also define `compress_in_one_instruction`: then kept bytes
// in one piece are stored compressed too, with no test for it. window_newline_search
// tells whether newlines are best looked for with classify(), window by window, rather
// than with memchr.
//
// Only the deps included before a target region may be used here: see
// reader/scan_kernel_deps.hpp.
#pragma once

#include "reader/scan_kernel_deps.hpp"
#include "reader/sequence_fold.hpp"
#include "writer/due_line.hpp"

namespace prozify::detail {

namespace {

// What a byte that stops a stretch of plain text is to the kernel. Plain text
// is word bytes and single separators after a word; everything else is a stop.
enum stop_kind : std::uint8_t {
    stop_word = 0,  // a control byte that is simply part of a word
    stop_dropped,   // `$`, braces, NUL
    stop_separator, // space, tab
    stop_newline,
    stop_comment,
    stop_backslash,
    stop_other, // VT, FF, CR: for the general loop
};

constexpr std::array<std::uint8_t, 256> make_stop_kinds()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned char c : {'$', '{', '}', '\0'}) {
        table[c] = stop_dropped;
    }
    table[' '] = stop_separator;
    table['\t'] = stop_separator;
    table['\n'] = stop_newline;
    table['%'] = stop_comment;
    table['\\'] = stop_backslash;
    for (unsigned char c : {'\v', '\f', '\r'}) {
        table[c] = stop_other;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> stop_kinds = make_stop_kinds();

// The first newline at or after `from` and before `limit`, or null. Where
// classify() is cheap it reads whole windows, as the kernel does,
// inline: then a comment costs the kernel no call across which its state
// would have to be kept.
template <class V>
inline const unsigned char* find_newline(const unsigned char* from,
                                         const unsigned char* limit)
{
    if constexpr (V::window_newline_search) {
        for (; from < limit; from += V::window) {
            const auto newlines = V::classify(from).newline;
            if (newlines != 0) {
                const unsigned char* newline = from + std::countr_zero(newlines);
                return newline < limit ? newline : nullptr;
            }
        }
        return nullptr;
    } else {
        return static_cast<const unsigned char*>(
            std::memchr(from, '\n', static_cast<std::size_t>(limit - from)));
    }
}

// What a pass keeps in registers while it runs, taken in at its start and
// written back where it leaves: where it reads (a window starts there), where
// it gathers, what it has gathered and the room before a wrap falls due,
// whether the last byte counted was a newline, and whether blanks are being
// skipped. `marker_reach` bounds where chapter markers may store: see
// marker_reach_of().
struct pass_state {
    const unsigned char* p;
    line_buffer::appender out;
    std::intptr_t marker_reach;
    std::int64_t gathered;
    std::int64_t room;
    bool after_newline;
    bool skip;
};

// Why a pass left its loop. Each event is handled outside it, where calls do
// not cost the loop its registers, and the pass starts again at `p`.
enum class pass_exit : std::uint8_t {
    finish,                // at `p`, for the general loop
    due_line,              // a filled line falls due that the loop does not write
    due_line_space_stored, // the same, the byte before raw_out() a stored space
    paragraph_end,         // at the newline `p`, one the loop does not end
};

// GCC keeps more of the pass's state in registers when it allocates the
// loop's registers as one region and weighs the pressure inside its inner
// loops: on real TeX about 2% fewer instructions, on prose hardly any.
#if defined(__GNUC__) && !defined(__clang__)
#define PROZIFY_PASS_ALLOCATION , gnu::optimize("ira-region=one", "ira-loop-pressure")
#else
#define PROZIFY_PASS_ALLOCATION
#endif

// The line buffer is reserved for this much input at a time; chapter markers
// may gather more than they read, up to twice it.
constexpr std::ptrdiff_t most_per_pass = 8192;
constexpr std::ptrdiff_t store_slack = 64;

// A chapter marker is stored while the rest of the pass's input up to `end`,
// the slack and room for two markers fit before `out_end`: while where it
// gathers, less where reading goes on after it, is at most this reach.
inline std::intptr_t marker_reach_of(const char* out_end, const unsigned char* end)
{
    return reinterpret_cast<std::intptr_t>(out_end) -
           reinterpret_cast<std::intptr_t>(end) - store_slack -
           2 * std::intptr_t{chapter_marker::capacity};
}

inline std::size_t reserve_for(const unsigned char* from, const unsigned char* end)
{
    return static_cast<std::size_t>(2 * std::max<std::ptrdiff_t>(end - from, 0) +
                                    store_slack);
}

// Whether what the pass has gathered is the one space an earlier paragraph end
// left, with an indent pending: a paragraph end writes it as a line of its own
// and leaves the same lone space gathered.
inline bool gathered_lone_space(const scan_state& st, const line_writer& writer,
                                std::int64_t gathered, const line_buffer::appender& out)
{
    return gathered + st.line_buf.line_len() == 1 &&
           out.raw_out() == st.line_buf.words() && writer.indent_pending() != 0 &&
           writer.wrap_limit() >= 1;
}

// Writes the filled line that falls due where the pass left, of any kind,
// through the general writer where it is not of the usual kind. Inline in
// the loop that runs the passes: inputs dense with chapter markers leave a
// pass for nearly every line, and a call there costs each marker about five
// instructions.
template <class V>
[[gnu::always_inline]] inline void
write_due_line_from_pass(pass_state& s, scan_state& st, line_writer& writer,
                         std::int64_t wrap_after, bool space_stored)
{
    std::int64_t rest = space_stored
                            ? put_due_line<V, true>(writer, st.line_buf, s.out.raw_out())
                            : put_due_line<V>(writer, st.line_buf, s.out.raw_out());
    if (rest == no_due_line) {
        if (s.out.raw_out() == st.line_buf.words() &&
            put_wordless_due_line(writer, st.line_buf)) {
            rest = 0;
        } else {
            s.out = put_gathered_filled_line(writer, st.line_buf, s.out);
            rest = st.line_buf.line_len();
        }
    }
    s.room = std::max<std::int64_t>(wrap_after - rest, 0);
    s.gathered = 0;
}

// Any paragraph end that the pass does not write inline, at the newline s.p,
// written from the buffer; the pass goes on after the newline, with the state
// left in `s`.
template <class V>
[[gnu::noinline]] void
end_paragraph_from_pass(pass_state& s, scan_state& st, line_writer& writer,
                        std::int64_t wrap_after, const unsigned char* end)
{
    const unsigned char* const newline = s.p;
    s.p = newline + 1;
    if (gathered_lone_space(st, writer, s.gathered, s.out)) {
        writer.put_lone_space_paragraph();
        s.out.put('\n', false);
        s.after_newline = true;
        return;
    }
    const char* const words = st.line_buf.words();
    if (put_whole_last_line<V>(writer, words,
                               s.out.raw_out() - words - (s.out.after_word() ? 0 : 1)) ||
        put_broken_paragraph<V>(writer, st.line_buf, s.out)) {
        writer.paragraph_ended();
    } else {
        st.line_buf.commit(s.out, s.gathered);
        if (!st.line_buf.empty()) {
            put_paragraph_end<V>(writer, st.line_buf);
        } else {
            writer.paragraph_ended();
        }
    }
    s.out = st.line_buf.restart(reserve_for(newline, end));
    s.marker_reach = marker_reach_of(s.out.raw_out() + reserve_for(newline, end), end);
    s.room = std::max<std::int64_t>(wrap_after - st.line_buf.line_len(), 0);
    s.gathered = 0;
    s.out.put('\n', false);
    ++s.gathered;
    s.after_newline = true;
    if (s.gathered > s.room) {
        write_due_line_from_pass<V>(s, st, writer, wrap_after, false);
    }
}

// Whether none of the newlines of a window of blanks, with `after_newline`
// telling that the byte before it was one, ends a paragraph or a kept line:
// in filling mode, none follows another.
template <bool kept_line, class M>
constexpr bool ends_no_paragraph(M newlines, std::uint32_t after_newline)
{
    return (newlines & (kept_line ? ~M{0} : (newlines << 1) | after_newline)) == 0;
}

// The bulk of a document, taken in one pass over part of the block: plain text,
// dropped bytes, runs of blanks, newlines and paragraph ends (in filling mode),
// comments that end in the block, the blanks after a control sequence, and the
// control words that do nothing or insert text. Everything has exactly the
// effect the general loop's steps would have. The pass stops before a byte it
// leaves to the loop (runs of empty lines, kept-line ends, control words that
// change modes or write, VT and FF, anything that runs past the block). A
// filled line is written where it falls due, and gathering goes on; a kept
// line never wraps.
//
// The usual filled line and paragraph end are written inline; anything that
// needs the general writers leaves the loop (see pass_exit) with the state
// written back to `s`, and is handled by scan_kernel(). The state lives in
// locals that nothing takes the address of, and the only calls left in the
// loop (a lone-space line, a chapter marker that gains a digit) are rare.
template <class V, bool kept_line>
[[gnu::noinline PROZIFY_PASS_ALLOCATION]] pass_exit
scan_pass(pass_state& s, scan_state& st, line_writer& writer, std::int64_t wrap_after,
          const unsigned char* const block_end, const unsigned char* const end)
{
    using mask = typename V::mask;
    constexpr unsigned width = V::window;
    static_assert(width == std::numeric_limits<mask>::digits && store_slack >= width);
    const unsigned char* p = s.p;
    line_buffer::appender out = s.out;
    // What may still be gathered before a blank makes a wrap due; the room
    // since the last line (s.room) less what has been gathered since.
    std::int64_t left = s.room - s.gathered;
    std::uint32_t after_newline = s.after_newline ? 1u : 0u;
    bool skip = s.skip;
    // Where a pass that leaves for an event starts again.
    const unsigned char* restart_at = nullptr;
    pass_exit left_for = pass_exit::finish;
    // Past a narrow width every line may leave a rest that makes the next due.
    const bool fold_widths = wrap_after >= width;
    // The bytes that folded sequences insert, each at its backslash's place
    // in the window.
    unsigned char inserted_at[width];
    {
        // 8. Past the width and its margin, at a blank: one filled line is
        // written, and gathering goes on after it. The line leaves from the
        // front of the buffer and the rest stays where it is, inside the room
        // reserved for this pass, as does what the pass has stored past the
        // line's end. The usual line is written inline, any other out of
        // line. False when no writer here takes the line, and then nothing
        // has changed: the pass leaves for it. Only the lines that fall due
        // inside a stretch of text, in a run of blanks or at a comment's
        // newline are written here; those after a paragraph end or at a
        // control sequence leave the pass, which keeps the copies of the
        // writing few enough for its state to stay in registers (measured:
        // writing those here too costs more than leaving).
        auto write_due_line = [&](bool space_stored = false)
            __attribute__((always_inline))
        {
            std::int64_t rest = 0;
            if constexpr (has_line_vectors<V>) {
                rest = space_stored ? put_due_line<V, true, true>(writer, st.line_buf,
                                                                  out.raw_out())
                                    : put_due_line<V, false, true>(writer, st.line_buf,
                                                                   out.raw_out());
                if (rest == no_due_line) [[unlikely]] {
                    // A line of another kind, such as one of text that holds
                    // no word or only a few, is written here too.
                    rest = space_stored
                               ? put_unusual_due_line<V, true>(writer, st.line_buf,
                                                               out.raw_out())
                               : put_unusual_due_line<V, false>(writer, st.line_buf,
                                                                out.raw_out());
                    if (rest == no_due_line) {
                        return false;
                    }
                }
            } else {
                // An engine without line vectors writes every line through
                // the general writer, at once rather than after leaving.
                out = put_gathered_filled_line(writer, st.line_buf, out);
                rest = st.line_buf.line_len();
            }
            s.room = std::max<std::int64_t>(wrap_after - rest, 0);
            left = s.room;
            return true;
        };
        // 3. A second newline in a row ends the paragraph; 6. then it goes on
        // as a space. Taken here unless a long run of empty lines follows (the
        // loop writes those at once) or the block ends: not taken then, and
        // nothing is done. A paragraph that is not of the usual kind leaves
        // the pass before anything changes; so does a filled line that falls
        // due after the paragraph end and is not of the usual kind.
        enum class taken : std::uint8_t {
            no,
            yes,
            lone_space,
            other_paragraph,
            other_due_line
        };
        auto take_paragraph_end = [&](const unsigned char* newline)
            __attribute__((always_inline))
        {
            if (kept_line || newline + 1 >= block_end) {
                return taken::no;
            }
            if (newline[1] == '\n') {
                // A few empty lines after it are taken here one at a time; a
                // longer run the loop writes at once.
                constexpr std::uint64_t newlines = 0x0A0A0A0A0A0A0A0Au;
                std::uint64_t eight = 0;
                if (block_end - newline <= 8) {
                    return taken::no;
                }
                std::memcpy(&eight, newline + 1, 8);
                if (eight == newlines) {
                    return taken::no;
                }
            }
            // The one space an earlier paragraph end left, as each line of a
            // block of comments makes, is a line of its own, and the paragraph
            // after it holds the same lone space: nothing else changes.
            if (gathered_lone_space(st, writer, s.room - left, out)) {
                if (!writer.output().has_room(8)) [[unlikely]] {
                    return taken::other_paragraph;
                }
                writer.put_lone_space_paragraph();
                out.put('\n', false);
                after_newline = true;
                return taken::lone_space;
            }
            // The usual paragraph, of one line, goes out from what has been
            // gathered without handing it to the buffer first: the room
            // reserved for the pass lies past it.
            const char* const words = st.line_buf.words();
            if (!st.line_buf.restarts_in_room(reserve_for(newline, end)) ||
                !put_whole_last_line<V>(
                    writer, words, out.raw_out() - words - (out.after_word() ? 0 : 1)))
                [[unlikely]] {
                return taken::other_paragraph;
            }
            writer.paragraph_ended();
            out = st.line_buf.restart_in_room();
            s.marker_reach =
                marker_reach_of(out.raw_out() + reserve_for(newline, end), end);
            s.room = std::max<std::int64_t>(wrap_after, 0);
            left = s.room;
            out.put('\n', false);
            --left;
            after_newline = true;
            if (left < 0) {
                return taken::other_due_line;
            }
            return taken::yes;
        };
        // 4. Blanks and comments right after a control sequence are dropped.
        // The sequence set the newline count to zero, so a newline here never
        // ends a paragraph. False when they run to the end of the pass, or a
        // comment past the block: the skipping goes on from `p` after it.
        auto skip_blanks = [&p, end, block_end ]() __attribute__((always_inline))
        {
            for (;;) {
                if (p >= end) {
                    return false;
                }
                const unsigned char c = *p;
                if (!has_class(c, blank_or_comment)) {
                    return true;
                }
                if (c != '%') {
                    // A run of spaces, tabs and newlines at once, as far as
                    // the window from here shows it; other blanks one by one.
                    const auto run =
                        static_cast<unsigned>(std::countr_one(V::classify(p).separator));
                    p = std::min(p + std::max(run, 1u), end);
                    continue;
                }
                {
                    const unsigned char* newline = find_newline<V>(p, block_end);
                    if (newline == nullptr) {
                        return false;
                    }
                    p = newline + 1;
                }
            }
        };
        if (skip) {
            if (!skip_blanks()) {
                goto finish;
            }
            skip = false;
        }
        while (p < end) {
            window_masks<mask> masks = V::classify(p);
            const auto avail = static_cast<std::size_t>(end - p);
            // Where the window or the pass ends, whichever comes first.
            const auto limit = static_cast<unsigned>(std::min<std::size_t>(avail, width));
            const mask beyond = ~low_bits<mask>(limit);
            // Sequences that do nothing are folded into the plan while no
            // wrap can fall due right after one: that is, while no line
            // written in the window leaves a rest at or past the width and
            // its margin, which is tested where lines are written.
            folded_sequences<mask> folded{0, 0};
            if (masks.other != 0 && fold_widths && left > 0) {
                folded = fold_idle_sequences<V>(masks, p, limit, inserted_at);
            }
            const mask separators = masks.separator;
            const mask dropped = masks.dropped;
            // The stops from `from` on, and the bytes left out of the stored
            // text, where gathering goes on with `after_word` telling whether
            // the last byte gathered was a word byte. Dropped bytes are passed
            // over. A separator whose last byte before it that is not dropped
            // is no word byte is squeezed out: it counts, but is not stored.
            // Such a newline may end the paragraph (any newline a kept line):
            // it stops.
            struct plan {
                mask stops;
                mask left_out;
            };
            auto plan_from = [&masks, separators, dropped, beyond](unsigned from,
                                                                   bool after_word) {
                const mask ahead = ~low_bits<mask>(from);
                const mask words = ~(separators | masks.other | dropped);
                // The seed of the byte past the window, when `from` is there,
                // is of no byte.
                const mask seeds = ((words & ahead) << 1) |
                                   (after_word && from < width ? mask{1} << from : 0);
                // A seed at the start of a run of dropped bytes carries through
                // it to the byte after it.
                const mask through = dropped;
                const mask after_words =
                    (seeds & ~through) | ((through + (seeds & through)) & ~through);
                const mask squeezed = separators & ~after_words & ahead;
                const mask ends = masks.newline & (kept_line ? ahead : squeezed);
                return plan{(masks.other | ends | beyond) & ahead, dropped | squeezed};
            };
            mask stops;
            mask left_out;
            auto replan = [&](unsigned from, bool after_word) {
                const plan planned = plan_from(from, after_word);
                stops = planned.stops;
                left_out = planned.left_out;
            };
            // The bytes of `keep` stored at the end of the text; bytes kept in
            // one piece, as before or after a run of blanks, in one copy.
            // A stretch that holds an inserted byte also holds the dropped
            // bytes of its sequence: only these stores put the byte in.
            auto store_pieces = [&out, p ](mask keep) __attribute__((always_inline))
            {
                const unsigned char* const text = p;
                if constexpr (requires { V::compress_in_one_instruction; }) {
                    V::store_compressed(out.raw_out(), text, keep);
                    return;
                }
                // The first byte of each piece kept.
                const mask starts = keep & ~(keep << 1);
                const auto first_kept = static_cast<unsigned>(std::countr_zero(keep));
                if ((starts & (starts - 1)) == 0) {
                    V::store_squeezed(out.raw_out(), text + first_kept,
                                      static_cast<std::size_t>(std::popcount(keep)));
                } else if (std::popcount(starts) == 2) {
                    // Two pieces, as around a sequence folded in plain text:
                    // each store reads no further past the window than the
                    // first one.
                    const auto run =
                        static_cast<unsigned>(std::countr_one(keep >> first_kept));
                    const auto second =
                        static_cast<unsigned>(std::countr_zero(starts & (starts - 1)));
                    V::store_squeezed(out.raw_out(), text + first_kept, run);
                    V::store_squeezed(out.raw_out() + run, text + second,
                                      static_cast<std::size_t>(std::popcount(keep)) -
                                          run);
                } else {
                    V::store_compressed(out.raw_out(), text, keep);
                }
            };
            auto store_kept = [&out, &inserted_at, folded, &store_pieces](mask keep) {
                store_pieces(keep);
                // Each inserted byte where its backslash was stored.
                for (mask put = folded.inserted & keep; put != 0; put &= put - 1) {
                    const auto at = static_cast<unsigned>(std::countr_zero(put));
                    out.raw_out()[std::popcount(keep & low_bits<mask>(at))] =
                        static_cast<char>(inserted_at[at]);
                }
            };
            if (dropped == 0) [[likely]] {
                left_out = separators & (((separators | masks.other) << 1) |
                                         (out.after_word() ? 0u : 1u));
                stops = masks.other |
                        (masks.newline & (kept_line ? ~mask{0} : left_out)) | beyond;
            } else {
                replan(0, out.after_word());
                // A window whose only stops are dropped bytes, short of the room,
                // as prose with braces or `$` has them: its kept bytes stored at
                // once, as the stretch below would store them.
                if (stops == 0 && left_out != ~mask{0} &&
                    std::popcount(~dropped) <= left) {
                    store_kept(~left_out);
                    const auto last =
                        static_cast<unsigned>(width - 1 - std::countl_zero(~dropped));
                    out.raw_advance(static_cast<unsigned>(std::popcount(~left_out)),
                                    ((separators >> last) & 1u) == 0);
                    after_newline = ((masks.newline >> last) & 1u) != 0;
                    left -= std::popcount(~dropped);
                    p += width;
                    continue;
                }
            }
            unsigned pos = 0;
            // A whole window of plain text: stored in one piece, as the
            // stretch below would store it.
            if ((stops | left_out) == 0) [[likely]] {
                V::store_squeezed(out.raw_out(), p, width);
                unsigned taken = 0;
                if (left < width) {
                    // 8. A separator counted past `left` makes a line due, as
                    // in the stretch below; the rest of the window stays
                    // stored where it is.
                    const mask late = separators & ~low_bits<mask>(static_cast<unsigned>(
                                                       std::max<std::int64_t>(left, 0)));
                    if (late != 0) {
                        taken = static_cast<unsigned>(std::countr_zero(late)) + 1;
                        out.raw_advance(taken, false);
                        left -= taken;
                        char* const rest = out.raw_out();
                        if (!write_due_line(true)) {
                            after_newline = ((masks.newline >> (taken - 1)) & 1u) != 0;
                            restart_at = p + taken;
                            left_for = pass_exit::due_line_space_stored;
                            goto leave;
                        }
                        if (width - taken > left) [[unlikely]] {
                            // The rest makes another line due: for the stretch.
                            pos = taken;
                            goto stretches;
                        }
                        if constexpr (!has_line_vectors<V>) {
                            if (out.raw_out() != rest) {
                                V::store_squeezed(out.raw_out(), p + taken,
                                                  width - taken);
                            }
                        }
                    }
                }
                if (taken != width) {
                    out.raw_advance(width - taken,
                                    ((separators >> (width - 1)) & 1u) == 0);
                    left -= width - taken;
                }
                after_newline = ((masks.newline >> (width - 1)) & 1u) != 0;
                p += width;
                continue;
            }
            // A whole window of blanks after a blank, with no newline in it
            // that ends a paragraph: squeezed out and only counted. Where it
            // makes a line due, the line (of no word, or of a few, which
            // leave no rest that makes another due) is written out of the
            // usual path, and the rest of the window counted after it. The
            // windows of blanks after it are taken the same way, at once.
            if (left_out == ~mask{0} && (dropped | beyond | folded.bytes) == 0 &&
                ends_no_paragraph<kept_line>(masks.newline, after_newline)) [[unlikely]] {
                auto count_blank_window = [&]() __attribute__((always_inline))
                {
                    if (left >= width) {
                        left -= width;
                        return true;
                    }
                    // The rest a line leaves is never longer than the text,
                    // so no second line falls due in the window.
                    if (kept_line || !fold_widths ||
                        wrap_after - (out.raw_out() - st.line_buf.words()) < width) {
                        return false;
                    }
                    const std::int64_t rest = put_unusual_due_line<V, false>(
                        writer, st.line_buf, out.raw_out());
                    if (rest == no_due_line) {
                        return false;
                    }
                    // The line ends at the first blank past `left`.
                    const std::int64_t line_part = std::max<std::int64_t>(left, 0) + 1;
                    s.room = wrap_after - rest;
                    left = s.room - (width - line_part);
                    return true;
                };
                const unsigned char* const first = p;
                mask newlines = masks.newline;
                while (count_blank_window()) {
                    after_newline = static_cast<std::uint32_t>(newlines >> (width - 1));
                    p += width;
                    if (end - p < width) {
                        break;
                    }
                    const window_masks<mask> next = V::classify(p);
                    newlines = next.newline;
                    if (next.separator != ~mask{0} ||
                        !ends_no_paragraph<kept_line>(newlines, after_newline)) {
                        break;
                    }
                }
                if (p != first) {
                    continue;
                }
            }
        stretches:
            for (;;) {
                const unsigned next = static_cast<unsigned>(std::countr_zero(stops));
                if (next > pos) {
                    // Plain text: stored as one block, separators as spaces and
                    // dropped and squeezed bytes left out.
                    unsigned count = next - pos;
                    if (((left_out & (stops - 1) & ~stops) >> pos) != 0) {
                        const mask stretch = (stops - 1) & ~stops & ~low_bits<mask>(pos);
                        // Every byte but a dropped one counts as gathered.
                        mask counted = ~dropped & stretch;
                        mask keep = ~left_out & stretch;
                        pos = next;
                        if (counted == 0) {
                            goto stop;
                        }
                        if (keep != 0) {
                            store_kept(keep);
                        }
                        // 8. A wrap falls due at the first separator counted
                        // past the `left` bytes: the line ends there, and the
                        // rest stays stored as in plain text below.
                        while (std::popcount(counted) > left) {
                            const auto before =
                                static_cast<unsigned>(std::max<std::int64_t>(left, 0));
                            const mask wrap_at =
                                separators & V::without_lowest(counted, before);
                            if (wrap_at == 0) {
                                break;
                            }
                            const auto cut =
                                static_cast<unsigned>(std::countr_zero(wrap_at));
                            const mask line_part = low_bits<mask>(cut + 1);
                            out.raw_advance(
                                static_cast<unsigned>(std::popcount(keep & line_part)),
                                false);
                            left -= std::popcount(counted & line_part);
                            keep &= ~line_part;
                            counted &= ~line_part;
                            // The general writer lays the two spaces of the
                            // line's end on the rest when the text ends in a
                            // word or holds none, and may start the buffer
                            // over: the rest is stored again then.
                            char* const rest = out.raw_out();
                            if (!write_due_line()) {
                                after_newline = ((masks.newline >> cut) & 1u) != 0;
                                restart_at = p + cut + 1;
                                left_for = pass_exit::due_line;
                                goto leave;
                            }
                            if (s.room == 0 && (folded.bytes & ~line_part) != 0)
                                [[unlikely]] {
                                // A sequence folded after the line could make
                                // the next one due: the loop goes on from here.
                                after_newline = ((masks.newline >> cut) & 1u) != 0;
                                p += cut + 1;
                                goto finish;
                            }
                            if (counted == 0) {
                                after_newline = ((masks.newline >> cut) & 1u) != 0;
                                goto stop;
                            }
                            if constexpr (!has_line_vectors<V>) {
                                if (keep != 0 && out.raw_out() != rest) {
                                    store_kept(keep);
                                }
                            }
                        }
                        const auto last =
                            static_cast<unsigned>(width - 1 - std::countl_zero(counted));
                        out.raw_advance(static_cast<unsigned>(std::popcount(keep)),
                                        ((separators >> last) & 1u) == 0);
                        after_newline = ((masks.newline >> last) & 1u) != 0;
                        left -= std::popcount(counted);
                        goto stop;
                    }
                    V::store_squeezed(out.raw_out(), p + pos, count);
                    // A separator counted past `left` makes a line due; the
                    // stretch up to it is the line's end. Few stretches hold
                    // one: the loop is laid out apart from the usual path.
                    while (__builtin_expect(count > left, 0)) {
                        const mask stretch_separators =
                            (separators >> pos) & low_bits<mask>(count);
                        const std::int64_t from = std::max<std::int64_t>(left, 0);
                        const mask late = stretch_separators &
                                          ~low_bits<mask>(static_cast<unsigned>(from));
                        if (late == 0) {
                            break;
                        }
                        const unsigned due =
                            static_cast<unsigned>(std::countr_zero(late)) + 1;
                        out.raw_advance(due, false);
                        left -= due;
                        pos += due;
                        count -= due;
                        char* const rest = out.raw_out();
                        if (!write_due_line(true)) {
                            after_newline = ((masks.newline >> (pos - 1)) & 1u) != 0;
                            restart_at = p + pos;
                            left_for = pass_exit::due_line_space_stored;
                            goto leave;
                        }
                        if (count == 0) {
                            after_newline = ((masks.newline >> (pos - 1)) & 1u) != 0;
                            break;
                        }
                        // The rest of the stretch stays stored where it was;
                        // when the general writer started the buffer over, it
                        // is stored again.
                        if constexpr (!has_line_vectors<V>) {
                            if (out.raw_out() != rest) {
                                V::store_squeezed(out.raw_out(), p + pos, count);
                            }
                        }
                    }
                    if (count != 0) {
                        const unsigned last = pos + count - 1;
                        out.raw_advance(count, ((separators >> last) & 1u) == 0);
                        after_newline = ((masks.newline >> last) & 1u) != 0;
                        left -= count;
                        pos += count;
                    }
                }
            stop:
                if (pos >= width) {
                    break;
                }
                // The window runs past the pass's end.
                if (pos >= limit) {
                    p = end;
                    goto finish;
                }
                const unsigned char* const at = p + pos;
                const unsigned char c = *at;
                // The stop that real documents have most, before the others.
                if (c == '\\') {
                    goto control_sequence_stop;
                }
                switch (stop_kinds[c]) {
                case stop_dropped:
                    // 5. The drop set.
                    break;
                case stop_word:
                    // The masks took it for no word byte: the blanks after it
                    // are planned again.
                    out.put(c, true);
                    --left;
                    after_newline = false;
                    ++pos;
                    replan(pos, true);
                    continue;
                case stop_newline:
                    // Any newline ends a kept line: for the loop.
                    if (kept_line) {
                        p = at;
                        goto finish;
                    }
                    if (after_newline) {
                        switch (take_paragraph_end(at)) {
                        case taken::yes:
                        case taken::lone_space:
                            break;
                        case taken::no:
                            p = at;
                            goto finish;
                        case taken::other_paragraph:
                            restart_at = at;
                            left_for = pass_exit::paragraph_end;
                            goto leave;
                        case taken::other_due_line:
                            restart_at = at + 1;
                            left_for = pass_exit::due_line;
                            goto leave;
                        }
                        break;
                    }
                    [[fallthrough]];
                case stop_separator: {
                    // A run of separators at once: each counts, the first alone
                    // may keep a space. A newline right after a newline ends
                    // the paragraph (and any newline a kept line): the run
                    // stops before it.
                    const auto limit = static_cast<unsigned>(
                        std::min<std::ptrdiff_t>(end - at, width - pos));
                    unsigned run = static_cast<unsigned>(
                        std::countr_one((separators >> pos) & low_bits<mask>(limit)));
                    const mask newlines = (masks.newline >> pos) & low_bits<mask>(run);
                    mask cut = newlines;
                    if constexpr (!kept_line) {
                        cut &= newlines << 1;
                    }
                    if (cut != 0) {
                        run = static_cast<unsigned>(std::countr_zero(cut));
                    }
                    for (unsigned taken = 0; taken < run;) {
                        // The blank counted past `left` makes a wrap due.
                        unsigned chunk = run - taken;
                        const std::int64_t due_at = std::max<std::int64_t>(left, 0);
                        const bool due = due_at < chunk;
                        if (due) {
                            chunk = static_cast<unsigned>(due_at) + 1;
                        }
                        out.put(' ', false);
                        left -= chunk;
                        taken += chunk;
                        if (due && !write_due_line()) {
                            after_newline = ((newlines >> (taken - 1)) & 1u) != 0;
                            restart_at = at + taken;
                            left_for = pass_exit::due_line;
                            goto leave;
                        }
                    }
                    after_newline = ((newlines >> (run - 1)) & 1u) != 0;
                    pos += run;
                    stops &= ~low_bits<mask>(pos);
                    if (s.room == 0 && (folded.bytes & ~low_bits<mask>(pos)) != 0)
                        [[unlikely]] {
                        p += pos;
                        goto finish;
                    }
                    if (cut != 0) {
                        switch (take_paragraph_end(p + pos)) {
                        case taken::yes:
                        case taken::lone_space:
                            break;
                        case taken::no:
                            p += pos;
                            goto finish;
                        case taken::other_paragraph:
                            restart_at = p + pos;
                            left_for = pass_exit::paragraph_end;
                            goto leave;
                        case taken::other_due_line:
                            restart_at = p + pos + 1;
                            left_for = pass_exit::due_line;
                            goto leave;
                        }
                        ++pos;
                        stops &= ~low_bits<mask>(pos);
                    }
                    continue;
                }
                case stop_comment: {
                    // 2. A comment runs to the newline, which goes on as any
                    // newline does.
                    if (kept_line) {
                        p = at;
                        goto finish;
                    }
                    // When the newline is in this window, the masks already
                    // hold what follows it: after a newline, no word byte and
                    // no newline come before it. Gathering goes on there.
                    const mask newlines_after = masks.newline & ~low_bits<mask>(pos + 1);
                    const unsigned char* newline =
                        newlines_after != 0 ? p + std::countr_zero(newlines_after) : end;
                    const bool in_window = newline < end;
                    if (!in_window) {
                        newline = find_newline<V>(std::min(p + width, end), block_end);
                        if (newline == nullptr) {
                            p = at;
                            goto finish;
                        }
                    }
                    if (after_newline) {
                        switch (take_paragraph_end(newline)) {
                        case taken::yes:
                            break;
                        case taken::lone_space:
                            // A block of comment lines after it: each one
                            // ends a paragraph of the same lone space.
                            while (in_window && newline + 1 < p + width &&
                                   newline[1] == '%') {
                                const mask next =
                                    masks.newline & ~low_bits<mask>(static_cast<unsigned>(
                                                        newline + 2 - p));
                                const unsigned char* const ends =
                                    p + std::countr_zero(next);
                                if (next == 0 || ends >= end || ends + 1 >= block_end ||
                                    ends[1] == '\n' || !writer.output().has_room(8)) {
                                    break;
                                }
                                writer.put_lone_space_paragraph();
                                newline = ends;
                            }
                            break;
                        case taken::no:
                            p = at;
                            goto finish;
                        case taken::other_paragraph:
                            restart_at = newline;
                            left_for = pass_exit::paragraph_end;
                            goto leave;
                        case taken::other_due_line:
                            restart_at = newline + 1;
                            left_for = pass_exit::due_line;
                            goto leave;
                        }
                    } else {
                        out.put('\n', false);
                        after_newline = true;
                        --left;
                        if (left < 0 && !write_due_line()) {
                            restart_at = newline + 1;
                            left_for = pass_exit::due_line;
                            goto leave;
                        }
                    }
                    if (in_window) {
                        pos = static_cast<unsigned>(newline + 1 - p);
                        stops &= ~low_bits<mask>(pos);
                        continue;
                    }
                    p = newline + 1;
                    goto next_window;
                }
                case stop_backslash:
                control_sequence_stop : {
                    // 7. Control sequences, read in place; a backslash that ends a
                    // name starts the next one. Any sequence sets the newline
                    // count to zero.
                    const unsigned char* backslash = at;
                    const unsigned char* after;
                    word_action last_action;
                    after_newline = false;
                    for (;;) {
                        const control_sequence seq =
                            read_control_sequence<V>(backslash + 1, block_end);
                        if (seq.after == nullptr) {
                            p = backslash;
                            goto finish;
                        }
                        after = seq.after;
                        last_action = seq.action;
                        // Most words do nothing; a few insert one byte.
                        if (seq.action == word_action::none) [[likely]] {
                        } else if (inserts_byte(seq.action)) {
                            *out.raw_out() = static_cast<char>(
                                inserted_bytes[static_cast<std::size_t>(seq.action)]);
                            out.raw_advance(1, true);
                            --left;
                        } else {
                            switch (seq.action) {
                            case word_action::chapter_marker: {
                                if (reinterpret_cast<std::intptr_t>(out.raw_out()) -
                                        reinterpret_cast<std::intptr_t>(after) >
                                    s.marker_reach) {
                                    p = backslash;
                                    goto finish;
                                }
                                // Its leading space is kept only right after a word.
                                std::size_t lead = out.after_word() ? 0 : 1;
                                std::memcpy(out.raw_out(), st.marker.data() + lead,
                                            chapter_marker::capacity);
                                out.raw_advance(st.marker.size() - lead, false);
                                left -= static_cast<std::int64_t>(st.marker.size());
                                st.marker.advance();
                                break;
                            }
                            case word_action::skip_input_line: {
                                // The rest of the line goes unseen. After a name
                                // that a backslash ended, the loop reads the next
                                // name from there: that is for the loop.
                                if (seq.terminator == '\\') {
                                    p = backslash;
                                    goto finish;
                                }
                                const unsigned char* newline =
                                    find_newline<V>(after, block_end);
                                if (newline == nullptr) {
                                    p = backslash;
                                    goto finish;
                                }
                                after = newline + 1;
                                break;
                            }
                            case word_action::no_indent:
                                // Only the lines written after it see it.
                                writer.set_indent_pending(0);
                                break;
                            default:
                                // Changes modes or writes: for the loop.
                                p = backslash;
                                goto finish;
                            }
                        }
                        if (seq.terminator != '\\') {
                            break;
                        }
                        backslash = after - 1;
                    }
                    // 8. After the sequence, at a blank past the width and its
                    // margin: a wrap is due. While bytes are left, nothing is
                    // past it.
                    if constexpr (!kept_line) {
                        if (left <= 0) [[unlikely]] {
                            const std::int64_t gathered = s.room - left;
                            std::int64_t now = st.line_buf.line_len() + gathered;
                            if (now > wrap_after && now >= 1 &&
                                (gathered != 0 ? !out.after_word()
                                               : st.line_buf.ends_in_blank())) {
                                // Blanks after the sequence are skipped
                                // when the pass starts again after it.
                                restart_at = after;
                                skip = true;
                                left_for = pass_exit::due_line;
                                goto leave;
                            }
                        }
                    }
                    // 4. After a sequence that does nothing, what follows is
                    // read from a window of its own, from after the blanks and
                    // comments that it skips: there the sequences that do
                    // nothing may fold (measured: going on in this window
                    // after those that end in it, as after those that run
                    // past it, mispredicted more than it saved on real TeX).
                    // After a sequence that does something, text that follows
                    // in this window and pass goes on from the masks in hand,
                    // after the blanks that the window's separators show.
                    // Other blanks and comments, and blanks up to the
                    // window's end, are skipped one by one.
                    const auto offset = static_cast<std::size_t>(after - p);
                    if (offset >= limit || last_action == word_action::none) {
                        p = after;
                        goto skip_then_next_window;
                    }
                    auto resume = static_cast<unsigned>(offset);
                    if (has_class(*after, blank_or_comment)) [[unlikely]] {
                        const mask not_separators =
                            (~separators | beyond) & (~mask{0} << resume);
                        if (not_separators == 0) {
                            p += width;
                            goto skip_then_next_window;
                        }
                        resume = static_cast<unsigned>(std::countr_zero(not_separators));
                        if ((((masks.other | beyond) >> resume) & 1u) != 0 &&
                            (((beyond >> resume) & 1u) != 0 ||
                             has_class(p[resume], blank_or_comment))) {
                            p += resume;
                            goto skip_then_next_window;
                        }
                    }
                    pos = resume;
                    // Bytes dropped here are passed over to the text before
                    // the sequence, not to its name.
                    if (((dropped >> pos) & 1u) != 0) [[unlikely]] {
                        replan(pos, out.after_word());
                    } else {
                        stops &= ~mask{0} << pos;
                    }
                    continue;
                }
                default:
                    p = at;
                    goto finish;
                }
                stops &= stops - 1;
                ++pos;
            }
            p += width;
            continue;
        skip_then_next_window:
            if (!skip_blanks()) {
                skip = true;
                goto finish;
            }
        next_window:;
        }
    finish:
        restart_at = p;
    }
leave:
    s.p = restart_at;
    s.out = out;
    s.gathered = s.room - left;
    s.after_newline = after_newline != 0;
    s.skip = skip;
    return left_for;
}

// The pass over part of the block, and the events it leaves its loop for.
template <class V, bool kept_line>
void scan_kernel(scan_state& st, text_input& in, line_writer& writer,
                 std::int64_t wrap_after)
{
    const unsigned char* const first = in.begin();
    const unsigned char* const block_end = in.end();
    const unsigned char* const end =
        first + std::min<std::ptrdiff_t>(block_end - first, most_per_pass);
    pass_state s{first, st.line_buf.open(reserve_for(first, end)), 0, 0,
                 // A blank gathered at this index or later makes a wrap due.
                 std::max<std::int64_t>(wrap_after - st.line_buf.line_len(), 0),
                 st.newline_run != 0, st.skip_blanks};
    s.marker_reach = marker_reach_of(s.out.raw_out() + reserve_for(first, end), end);
    for (;;) {
        const pass_exit exit =
            scan_pass<V, kept_line>(s, st, writer, wrap_after, block_end, end);
        if (exit == pass_exit::finish) {
            break;
        }
        if (exit == pass_exit::paragraph_end) {
            end_paragraph_from_pass<V>(s, st, writer, wrap_after, end);
            continue;
        }
        write_due_line_from_pass<V>(s, st, writer, wrap_after,
                                    exit == pass_exit::due_line_space_stored);
    }
    st.line_buf.commit(s.out, s.gathered);
    if (!s.after_newline) {
        st.newline_run = 0;
    } else if (st.newline_run == 0) {
        st.newline_run = 1;
    }
    st.skip_blanks = s.skip;
    in.consume(static_cast<std::size_t>(s.p - in.begin()));
}

// Reads the name after a backslash into word_buf and returns the byte that ended
// it: a blank, brace, backslash or NUL (not part of the name), the first byte
// that is not a letter or digit (stored as the name's last byte), or -1 at end
// of input.
inline int read_control_word(text_input& in, control_word_name& name)
{
    name.clear();
    for (;;) {
        // The letters and digits in the block are taken as one run: a name
        // may be as long as the input.
        const unsigned char* const run = in.begin();
        const unsigned char* const block_end = in.end();
        const unsigned char* run_end = run;
        while (run_end != block_end && has_class(*run_end, letter_or_digit)) {
            ++run_end;
        }
        name.push_run(run, static_cast<std::size_t>(run_end - run));
        in.consume(static_cast<std::size_t>(run_end - run));
        int c = in.get();
        if (c < 0 || has_class(static_cast<unsigned char>(c), name_stop)) {
            return c;
        }
        name.push(static_cast<unsigned char>(c));
        if (!has_class(static_cast<unsigned char>(c), letter_or_digit)) {
            return c;
        }
    }
}

inline void read_control_sequences(control_context ctx)
{
    scan_state& st = ctx.state;
    do {
        st.skip_blanks = true;
        st.terminator = read_control_word(ctx.in, st.word_buf);
        apply_control_word(ctx);
        // A backslash that ended a name starts the next control sequence; any
        // other terminator is gone, so a newline that ended a name never counts.
    } while (st.terminator == '\\');
}

template <class V> void end_paragraph(scan_state& st, line_writer& writer)
{
    if (!st.line_buf.empty()) {
        put_paragraph_end<V>(writer, st.line_buf);
    } else {
        writer.paragraph_ended();
    }
    st.line_buf.clear();
}

inline void end_kept_line(scan_state& st, line_writer& writer)
{
    st.newline_run = 0;
    writer.put_kept_line(st.line_buf, st.center_mode != 0);
    st.line_buf.clear();
    st.line_mode = 0;
    st.center_mode = 0;
}

inline void wrap_if_due(scan_state& st, line_writer& writer)
{
    const line_buffer& buf = st.line_buf;
    if (st.line_mode == 0 && buf.line_len() >= 1 &&
        buf.line_len() > writer.wrap_limit() + 20 && buf.ends_in_blank()) {
        writer.put_filled_line(st.line_buf);
    }
}

// Empty lines in a row after a paragraph end: each one ends a paragraph that
// holds only the space the one before it left, and leaves the same state
// behind, so the whole run of them is written at once.
inline void write_empty_line_run(scan_state& st, text_input& in, line_writer& writer)
{
    const line_buffer& buf = st.line_buf;
    bool lone_space = buf.line_len() == 1 && !buf.has_words();
    if (!lone_space || writer.indent_pending() == 0 || writer.wrap_limit() < 1) {
        return;
    }
    const unsigned char* p = in.begin();
    // Eight newlines at a time while they last.
    constexpr std::uint64_t newlines = 0x0A0A0A0A0A0A0A0Au;
    for (std::uint64_t eight = 0; in.end() - p >= 8; p += 8) {
        std::memcpy(&eight, p, 8);
        if (eight != newlines) {
            break;
        }
    }
    while (p != in.end() && *p == '\n') {
        ++p;
    }
    auto count = static_cast<std::size_t>(p - in.begin());
    writer.put_lone_space_lines(count);
    writer.set_indent_pending(1);
    st.newline_run += static_cast<std::int64_t>(count);
    in.consume(count);
}

// At end of input, text that holds a word is written as at a paragraph end or a
// kept line's end; the space that a final empty line leaves is dropped.
inline void finish_input(scan_state& st, line_writer& writer)
{
    if (!st.line_buf.has_words()) {
        return;
    }
    if (st.line_mode != 0) {
        writer.put_kept_line(st.line_buf, st.center_mode != 0);
    } else {
        writer.flush_paragraph(st.line_buf);
    }
    st.line_buf.clear();
}

template <class V> void run_loop(text_input& in, line_writer& writer)
{
    scan_state st;
    control_context ctx{st, in, writer};
    for (;;) {
        // The kernel takes what it can of the block; the steps below take one
        // byte of what it leaves.
        if (in.begin() != in.end()) {
            if (!st.skip_blanks && st.line_mode == 0 && st.newline_run != 0 &&
                *in.begin() == '\n') {
                write_empty_line_run(st, in, writer);
            } else if (st.line_mode != 0) {
                scan_kernel<V, true>(st, in, writer,
                                     std::numeric_limits<std::int64_t>::max());
            } else {
                scan_kernel<V, false>(st, in, writer, writer.wrap_limit() + 20);
            }
        }

        // 1. The next byte.
        int next = in.get();
        if (next < 0) {
            break;
        }
        auto cur = static_cast<unsigned char>(next);

        // 2. A comment runs to the newline, which goes on as any newline does.
        if (cur == '%') {
            if (!in.skip_line()) {
                break;
            }
            cur = '\n';
        }

        // 3. A second newline in a row ends the paragraph.
        if (cur == '\n' && st.newline_run != 0) {
            end_paragraph<V>(st, writer);
        }

        // 4. Blanks right after a control sequence are dropped; anything else
        // ends the skipping, even a byte that step 5 drops.
        if (st.skip_blanks) {
            if (has_class(cur, blank)) {
                continue;
            }
            st.skip_blanks = false;
        }

        // 5. The drop set.
        if (cur == '$' || cur == '{' || cur == '}' || cur == '\0') {
            continue;
        }

        // 6. Newlines end a kept line or become spaces.
        if (cur == '\n') {
            ++st.newline_run;
            if (st.line_mode != 0) {
                end_kept_line(st, writer);
                continue;
            }
            cur = ' ';
        } else {
            st.newline_run = 0;
        }

        // 7. Text or a control sequence.
        if (cur == '\\') {
            read_control_sequences(ctx);
        } else if (is_word_byte(cur)) {
            // A word byte cannot set off a wrap.
            st.line_buf.append(cur, false);
            continue;
        } else {
            st.line_buf.append(cur, true);
        }

        // 8. Past the width and its margin, at a blank: write one filled line.
        wrap_if_due(st, writer);
    }
    finish_input(st, writer);
}

} // namespace

} // namespace prozify::detail
