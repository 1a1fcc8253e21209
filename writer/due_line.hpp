// The filled line that falls due while the scanning kernel gathers text,
// written from inside the kernel on the engine's own vectors. It is compiled
// once per engine, like the kernel, and so has internal linkage: an engine's
// file includes it (through the kernel) after its target region begins.
//
// An engine's vector set `V` may provide, for the 32 bytes at a pointer (and
// for store_tied the byte after them, all of them readable):
//   static std::uint32_t store_tied(char* out, const char* p);
//   static std::uint32_t spaces(const char* p);
// store_tied writes the 32 bytes at `out` with each `~` turned into a space and
// tells where the periods are that a space follows; spaces tells where the
// spaces are.
// An engine without them writes due lines through line_writer::put_filled_line.
//
// Everything included here is included before any target region begins (see
// reader/scan_kernel_deps.hpp), so none of it takes an engine's instruction set.
#pragma once

#include "writer/line_buffer.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prozify::detail {

namespace {

template <class V>
concept has_line_vectors = requires(char* out, const char* p)
{
    V::store_tied(out, p);
    V::spaces(p);
};

// What the due-line writers return when they have written no line.
constexpr std::int64_t no_due_line = -1;

// Copies the line [p, end) to `d` with ties as spaces and a second space after
// each period that a space follows within the line, and returns the end of
// what it wrote. Up to 32 bytes past that end may be written.
template <class V> inline char* copy_line(char* d, const char* p, const char* end)
{
    auto left = static_cast<std::size_t>(end - p);
    for (;;) {
        std::uint32_t stops = V::store_tied(d, p);
        if (left <= 32) {
            // A period just before the break gets no second space.
            stops &= (1u << (left - 1)) - 1u;
            if (stops == 0) {
                return d + left;
            }
        } else if (stops == 0) {
            p += 32;
            d += 32;
            left -= 32;
            continue;
        }
        const auto at = static_cast<unsigned>(std::countr_zero(stops)) + 1;
        p += at;
        d += at;
        left -= at;
        *d++ = ' ';
    }
}

// Where the line of the `count` squeezed bytes of words at `words` breaks
// when the break column (at least 0) lies among them: the last space at or
// before the column, or, when there is none there, the first space after it,
// so that a word longer than the width stands whole on a line of its own. The
// space after the words (at `count`) is stored, and 32 bytes past it readable.
template <class V>
inline std::int64_t find_break(const char* words, std::int64_t count, std::int64_t column)
{
    std::int64_t last = column;
    for (; last >= 31; last -= 32) {
        const std::uint32_t spaces = V::spaces(words + last - 31);
        if (spaces != 0) {
            return last - std::countl_zero(spaces);
        }
    }
    if (last >= 0) {
        const std::uint32_t spaces =
            V::spaces(words) & ((std::uint32_t{1} << (last + 1)) - 1u);
        if (spaces != 0) {
            return 31 - std::countl_zero(spaces);
        }
    }
    for (std::int64_t from = column + 1;; from += 32) {
        const std::uint32_t spaces = V::spaces(words + from);
        if (spaces != 0) {
            const std::int64_t at = from + std::countr_zero(spaces);
            return std::min(at, count);
        }
    }
}

// Writes the last line of a paragraph when it holds the whole squeezed text,
// the `count` bytes of words at `words` (with 33 bytes readable past them),
// with one copy; false when that is not so or it needs more care, and then
// nothing has changed. The indent pending after it is left for the caller to
// set.
template <class V>
inline bool put_whole_last_line(line_writer& writer, const char* words,
                                std::int64_t count)
{
    if constexpr (!has_line_vectors<V>) {
        return false;
    } else {
        text_output& out = writer.output();
        // The length test does not subtract the indent; the break column does.
        if (count <= 0 || count + 2 > writer.wrap_limit() ||
            !out.has_room(static_cast<std::size_t>(2 * count + 48))) {
            return false;
        }
        char* const first = out.free_room();
        const bool indented = writer.indent_pending() != 0;
        if (indented) {
            std::memset(first, ' ', 8);
        }
        char* d = copy_line<V>(first + (indented ? 5 : 0), words, words + count);
        // The two spaces after the words, and a third after a final period.
        std::memset(d, ' ', 3);
        d += words[count - 1] == '.' ? 3 : 2;
        *d = '\n';
        out.wrote(static_cast<std::size_t>(d + 1 - first));
        return true;
    }
}

// The line put_due_line() writes when the break window that ends at the
// column holds no space, or does not lie among the words: the whole squeezed
// text, when it fits, with its two spaces and a third after a final period;
// when the column lies on the first or second space after the words, the
// words alone (which leaves the second space as the rest) or with the first
// space; otherwise the line up to the break that find_break() finds.
// Returns the length of the rest that stays gathered, or no_due_line when the
// width leaves no column or the output block no room, and nothing has changed
// then.
template <class V>
[[gnu::noinline]] std::int64_t put_other_due_line(line_writer& writer, line_buffer& buf,
                                                  const char* words_end,
                                                  std::int64_t count)
{
    text_output& out = writer.output();
    const std::int64_t column = writer.break_column();
    const bool whole = count + 2 <= writer.wrap_limit();
    if (count < 1 || words_end[-1] != ' ' || (!whole && column < 0)) {
        return no_due_line;
    }
    const char* const words = buf.words();
    if (whole) {
        if (!put_whole_last_line<V>(writer, words, count)) {
            return no_due_line;
        }
        writer.line_written();
        buf.drop_line(static_cast<std::size_t>(count + 1), 0);
        return 0;
    }
    const std::int64_t line_size = count <= column ? std::min(column, count + 1)
                                                   : find_break<V>(words, count, column);
    if (!out.has_room(static_cast<std::size_t>(2 * line_size + 56))) {
        return no_due_line;
    }
    char* const first = out.free_room();
    std::memset(first, ' ', 8);
    // A period that a space follows within the line gets its second space.
    char* d = copy_line<V>(first + (writer.indent_pending() != 0 ? 5 : 0), words,
                           words + line_size);
    *d = '\n';
    out.wrote(static_cast<std::size_t>(d + 1 - first));
    writer.line_written();
    const std::int64_t rest = count + 1 - line_size;
    buf.drop_line(static_cast<std::size_t>(std::min(line_size + 1, count + 1)),
                  static_cast<std::size_t>(rest));
    return rest;
}

// Writes the filled line that falls due when the squeezed text of `buf` ends,
// with a space, at `words_end` (which may lie past what `buf` holds as long as
// the bytes up to it are in its room), and its break lies among the words,
// or in any other way put_other_due_line() writes.
// Returns the length of the rest that stays gathered, or no_due_line when the
// line is not of that usual kind: then nothing has changed, and
// put_filled_line() is for it. `space_stored` tells that the byte before
// `words_end` is known to be a space. With `otherwise`, what it returns
// instead of no_due_line, from a call made where the line is found to be of
// another kind, which spares the caller a test of the result. With
// `usual_only`, only the usual line is written: where another kind would be
// written, otherwise() is returned straight away, so that nothing is called
// but it.
template <class V, bool space_stored = false, bool usual_only = false, class Otherwise>
inline std::int64_t put_due_line(line_writer& writer, line_buffer& buf,
                                 const char* words_end, Otherwise otherwise)
{
    if constexpr (!has_line_vectors<V>) {
        return otherwise();
    } else {
        const char* const words = buf.words();
        // The words, without the space after the last one.
        const auto count = static_cast<std::int64_t>(words_end - words) - 1;
        const std::int64_t column = writer.break_column();
        text_output& out = writer.output();
        if (count < writer.least_broken_words()) {
            if constexpr (usual_only) {
                return otherwise();
            }
            const std::int64_t rest =
                put_other_due_line<V>(writer, buf, words_end, count);
            return rest != no_due_line ? rest : otherwise();
        }
        if ((!space_stored && words_end[-1] != ' ') ||
            !out.has_room(writer.due_line_room())) {
            return otherwise();
        }
        // The last space at or before the column, in the 32 bytes that end there.
        static_assert(line_writer::break_window == 32);
        const std::uint32_t spaces = V::spaces(words + column - 31);
        if (spaces == 0) {
            if constexpr (usual_only) {
                return otherwise();
            }
            const std::int64_t rest =
                put_other_due_line<V>(writer, buf, words_end, count);
            return rest != no_due_line ? rest : otherwise();
        }
        const std::int64_t line_size = column - std::countl_zero(spaces);
        // The writer and the buffer are brought up to date before the copy,
        // whose byte stores could be any of their fields to the compiler.
        char* const first = out.free_room();
        const bool indented = writer.indent_pending() != 0;
        char* const start = first + (indented ? 5 : 0);
        // Only the first line of a paragraph is indented.
        if (indented) [[unlikely]] {
            writer.line_written();
            std::memset(first, ' ', 8);
        }
        // The rest keeps the space after its last word, and counts the two of
        // squeezing.
        const std::int64_t rest = count + 1 - line_size;
        buf.drop_line_before_rest(static_cast<std::size_t>(line_size + 1),
                                  static_cast<std::size_t>(rest));
        char* const line_end = copy_line<V>(start, words, words + line_size);
        *line_end = '\n';
        out.wrote(static_cast<std::size_t>(line_end + 1 - first));
        return rest;
    }
}

template <class V, bool space_stored = false, bool usual_only = false>
inline std::int64_t put_due_line(line_writer& writer, line_buffer& buf,
                                 const char* words_end)
{
    return put_due_line<V, space_stored, usual_only>(writer, buf, words_end,
                                                     [] { return no_due_line; });
}

// Writes the filled line that falls due when the gathered text holds no word,
// as put_filled_line() writes it: the lone space, after the indent when one is
// pending, and nothing stays gathered. False when the width leaves no column
// or the output block no room, and then nothing has changed.
inline bool put_wordless_due_line(line_writer& writer, line_buffer& buf)
{
    text_output& out = writer.output();
    if (writer.wrap_limit() < 1 || !out.has_room(8)) [[unlikely]] {
        return false;
    }
    if (writer.indent_pending() != 0) {
        std::memcpy(out.free_room(), "      \n", 8);
        out.wrote(7);
        writer.line_written();
    } else {
        std::memcpy(out.free_room(), " \n", 2);
        out.wrote(2);
    }
    buf.drop_line(0, 0);
    return true;
}

// put_due_line() for a line of any kind, a line of text that holds no word
// included, out of line: for a caller that writes the usual line inline and
// keeps its own state in registers.
template <class V, bool space_stored>
[[gnu::noinline]] std::int64_t put_unusual_due_line(line_writer& writer, line_buffer& buf,
                                                    const char* words_end)
{
    if (words_end == buf.words()) {
        return put_wordless_due_line(writer, buf) ? 0 : no_due_line;
    }
    return put_due_line<V, space_stored>(writer, buf, words_end);
}

// Writes the filled line that falls due while `out` gathers into `buf`, which
// ends at out.raw_out(), through line_writer::put_filled_line(), and returns
// where gathering goes on; the rest that stays gathered is buf.line_len()
// long. What was stored past the line's end stays as it was, unless the
// buffer starts over, which moves raw_out(). The state goes in and out by
// value, so the kernel keeps its own in registers.
[[gnu::noinline]] inline line_buffer::appender
put_gathered_filled_line(line_writer& writer, line_buffer& buf, line_buffer::appender out)
{
    char* const after = out.raw_out();
    // The writer lays the two spaces of the line's end after the text, on the
    // rest when the text ends in a word or holds none.
    std::array<char, 2> stored{};
    std::memcpy(stored.data(), after, 2);
    buf.commit_for_line(out);
    writer.put_filled_line(buf);
    const line_buffer::appender next = buf.line_taken();
    if (next.raw_out() == after) {
        std::memcpy(after, stored.data(), 2);
    }
    return next;
}

// Writes all of `buf` as filled lines, as line_writer::flush_paragraph()
// does, at a paragraph end: the lines that need a break as put_due_line()
// writes them, and the last, which holds the whole squeezed text, with one
// copy. Anything unusual (no word, a width too small to search, no room) goes
// to flush_paragraph() from where it stands.
template <class V>
[[gnu::noinline]] void put_paragraph_lines(line_writer& writer, line_buffer& buf)
{
    for (;;) {
        const std::size_t count = buf.words_size();
        if (count == 0 || !buf.has_line_room()) {
            break;
        }
        if (static_cast<std::int64_t>(count + 2) > writer.wrap_limit()) {
            if (put_due_line<V>(writer, buf, buf.space_after_words()) == no_due_line) {
                break;
            }
            continue;
        }
        if (put_whole_last_line<V>(writer, buf.words(),
                                   static_cast<std::int64_t>(count))) {
            return;
        }
        break;
    }
    writer.flush_paragraph(buf);
}

// put_paragraph_lines(), on an engine without line vectors flush_paragraph();
// then one indent is pending. The caller clears `buf`.
template <class V> inline void put_paragraph_end(line_writer& writer, line_buffer& buf)
{
    if constexpr (has_line_vectors<V>) {
        put_paragraph_lines<V>(writer, buf);
    } else {
        writer.flush_paragraph(buf);
    }
    writer.paragraph_ended();
}

// Writes the lines of the paragraph that the scanning kernel gathers, at its
// end, when its squeezed text needs a break: from where `out` has put it, a
// line with a break and the rest whole, as usual, without handing the text
// to the buffer first; otherwise through the buffer. False for text with no
// word, one that fits on one line, or a width that leaves no break column,
// and then nothing has changed. The caller sets the indent pending after it
// and clears `buf`.
template <class V>
[[gnu::noinline]] bool put_broken_paragraph(line_writer& writer, line_buffer& buf,
                                            line_buffer::appender out)
{
    // The words, without the space after the last one.
    const std::int64_t size = out.raw_out() - buf.words() - (out.after_word() ? 0 : 1);
    if (!has_line_vectors<V> || size < 1 || size + 2 <= writer.wrap_limit() ||
        writer.break_column() < 0) {
        return false;
    }
    if (put_due_line<V, false, true>(writer, buf, out.raw_out()) != no_due_line) {
        const char* const rest = buf.words();
        if (put_whole_last_line<V>(writer, rest, out.raw_out() - 1 - rest)) {
            return true;
        }
    }
    // What was gathered is not empty; the buffer is cleared after it, so the
    // count of characters handed with it does not matter.
    buf.commit(out, 1);
    put_paragraph_end<V>(writer, buf);
    return true;
}

} // namespace

} // namespace prozify::detail
