#include "writer/line_output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prozify::detail {

std::string_view squeeze_spaces(line_buffer& buf)
{
    return buf.squeezed();
}

namespace {

constexpr std::string_view indent = "     ";

// Where a filled line ends: the last space at or before `column`, or, when there
// is none there, the first space after it, so that a word longer than the width
// stands whole on a line of its own. The squeezed text always ends in a space,
// and lies in a line_buffer, whose padding lets it be read in blocks.
std::size_t find_break(std::string_view text, std::int64_t column)
{
    if (column >= 0 && static_cast<std::size_t>(column) < text.size()) {
        auto from = static_cast<std::size_t>(column);
#if defined(__SSE2__)
        // The sixteen bytes that end at `column`, while they lie in the text.
        if (from >= 15) {
            const char* last = text.data() + from;
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 15));
            auto spaces = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
            if (spaces != 0) {
                return from - static_cast<std::size_t>(std::countl_zero(spaces) - 16);
            }
        }
#endif
        std::size_t at = text.rfind(' ', from);
        if (at != std::string_view::npos) {
            return at;
        }
    } else if (column >= 0) {
        return text.size() - 1;
    }
    std::size_t after = column >= 0 ? static_cast<std::size_t>(column) + 1 : 0;
    return text.find(' ', after);
}

} // namespace

void line_writer::put_tied(std::string_view text)
{
    for (;;) {
        std::size_t tie = text.find('~');
        if (tie == std::string_view::npos) {
            out_.put(text);
            return;
        }
        out_.put(text.substr(0, tie));
        out_.put(' ');
        text.remove_prefix(tie + 1);
    }
}

namespace {

#if defined(__SSE2__)
// Where a period or tie stands among sixteen bytes.
inline unsigned sentence_marks(__m128i bytes)
{
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('~')))));
}
#endif

// Copies [p, slice_end) to `d` with sentence spacing and ties, and returns the
// end of what it wrote (at most twice as many bytes). `end` is where the line
// ends. The bytes lie in a line_buffer, whose padding makes loads past them
// safe; `d` needs 32 bytes of room past what is written.
inline char* copy_with_sentence_spacing(char* d, const char* p, const char* slice_end,
                                        const char* end)
{
    while (p != slice_end) {
#if defined(__SSE2__)
        // Thirty-two bytes at a time up to the next period or tie; what is
        // stored past the slice is never committed.
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), high);
        std::uint32_t marks = sentence_marks(low) | (sentence_marks(high) << 16);
        auto left = static_cast<std::size_t>(slice_end - p);
        if (left <= 32) {
            marks &= static_cast<std::uint32_t>((std::uint64_t{1} << left) - 1u);
            if (marks == 0) {
                return d + left;
            }
        } else if (marks == 0) {
            p += 32;
            d += 32;
            continue;
        }
        auto plain = static_cast<std::size_t>(std::countr_zero(marks));
        p += plain;
        d += plain;
#endif
        char c = *p++;
        if (c == '~') {
            *d++ = ' ';
        } else if (c == '.') {
            *d++ = '.';
            // A period followed by a space within the line ends a sentence and
            // gets a second space; one at the end of a broken line gets none.
            if (p != end && *p == ' ') {
                *d++ = ' ';
            }
        } else {
            *d++ = c;
        }
    }
    return d;
}

// copy_with_sentence_spacing() for a whole line [p, end): ties are turned into
// spaces in the register, and the periods that a space follows are found by
// comparing the bytes with the bytes one on, so only a sentence end stops the
// copy.
inline char* copy_line(char* d, const char* p, const char* end)
{
#if defined(__SSE2__)
    while (p != end) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i tie = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('~'));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_andnot_si128(tie, bytes),
                                      _mm_and_si128(tie, _mm_set1_epi8(' '))));
        auto stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')),
                                            _mm_cmpeq_epi8(next, _mm_set1_epi8(' ')))));
        const auto left = static_cast<std::size_t>(end - p);
        if (left <= 16) {
            // A period at the end of a broken line gets no second space.
            stops &= (1u << (left - 1)) - 1u;
            if (stops == 0) {
                return d + left;
            }
        } else if (stops == 0) {
            p += 16;
            d += 16;
            continue;
        }
        const auto at = static_cast<unsigned>(std::countr_zero(stops)) + 1;
        p += at;
        d += at;
        *d++ = ' ';
    }
    return d;
#else
    return copy_with_sentence_spacing(d, p, end, end);
#endif
}

// Written in slices that fit the output block even if every byte were a
// sentence end, which takes two.
constexpr std::size_t sentence_slice = text_output::block_size / 2 - 32;

} // namespace

void line_writer::put_with_sentence_spacing(std::string_view line)
{
    const char* const end = line.data() + line.size();
    const char* p = line.data();
    while (p != end) {
        std::size_t count =
            std::min<std::size_t>(sentence_slice, static_cast<std::size_t>(end - p));
        const char* const slice_end = p + count;
        char* const first = out_.room(2 * count + 32);
        char* d = copy_with_sentence_spacing(first, p, slice_end, end);
        p = slice_end;
        out_.wrote(static_cast<std::size_t>(d - first));
    }
}

void line_writer::put_filled_line(line_buffer& buf)
{
    // The usual line, with room in the buffer and the output block and a
    // space within the sixteen bytes that end at the break column among the
    // words, goes out without a call; anything else starts over on the
    // general path. The two spaces that squeezing puts after the words are
    // written to the output, not laid out in the buffer first: loading bytes
    // just stored would wait for the store.
    const std::size_t words = buf.words_size();
    if (!buf.has_line_room() || !out_.has_room(indent.size() + 2 * words + 48)) {
        put_any_filled_line(buf);
        return;
    }
    const char* const bytes = buf.words();
    const std::size_t text_size = words + (words != 0 ? 2 : 1);
    std::size_t line_size = words;
    std::size_t rest = text_size;
    // The length test does not subtract the indent; the break column does.
    if (static_cast<std::int64_t>(text_size) > wrap_limit_) {
#if defined(__SSE2__)
        // find_break(), when its first look finds the space among the words.
        const std::int64_t column = break_column();
        if (column < 15 || column >= static_cast<std::int64_t>(words)) {
            put_any_filled_line(buf);
            return;
        }
        const auto from = static_cast<std::size_t>(column);
        __m128i window =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from - 15));
        auto spaces = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8(' '))));
        if (spaces == 0) {
            put_any_filled_line(buf);
            return;
        }
        line_size = from - static_cast<std::size_t>(std::countl_zero(spaces) - 16);
        rest = line_size + 1;
#else
        put_any_filled_line(buf);
        return;
#endif
    }
    char* const first = out_.free_room();
    char* d = first;
    if (indent_pending_ != 0) {
        std::memcpy(d, indent.data(), indent.size());
        d += indent.size();
    }
    line_written();
    d = copy_line(d, bytes, bytes + line_size);
    if (rest == text_size) {
        // The whole text: its two spaces, and a third after a final period.
        std::memset(d, ' ', 3);
        d += words == 0 ? 1 : (bytes[words - 1] == '.' ? 3 : 2);
    }
    *d++ = '\n';
    out_.wrote(static_cast<std::size_t>(d - first));
    buf.take_line(rest, text_size);
}

void line_writer::put_any_filled_line(line_buffer& buf)
{
    const line_buffer::line_text text = buf.line_in_place();
    std::size_t line_size = text.size;
    std::size_t rest = text.size;
    // The length test does not subtract the indent; the break column does.
    if (static_cast<std::int64_t>(text.size) > wrap_limit_) {
        std::size_t at =
            find_break({text.bytes, text.size}, wrap_limit_ - 5 * indent_pending_);
        line_size = at;
        rest = at + 1;
    }
    const std::int64_t indent_count = indent_pending_;
    line_written();
    if (line_size <= sentence_slice) {
        // Indent, text and newline in one stretch of the block.
        char* const first = out_.room(indent.size() + 2 * line_size + 32 + 1);
        char* d = first;
        if (indent_count != 0) {
            std::memcpy(d, indent.data(), indent.size());
            d += indent.size();
        }
        d = copy_line(d, text.bytes, text.bytes + line_size);
        *d++ = '\n';
        out_.wrote(static_cast<std::size_t>(d - first));
    } else {
        if (indent_count != 0) {
            out_.put(indent);
        }
        put_with_sentence_spacing({text.bytes, line_size});
        out_.put('\n');
    }
    buf.take_line(rest, text.size);
}

namespace {

// The indent, the space and the newline of a lone-space line, many times over,
// so that a long run of them goes out in a few large copies (the copy of a
// fixed size is inlined as a string move, which pays only when it is long).
constexpr std::string_view lone_space_line = "      \n";
constexpr std::size_t lone_space_lines_per_copy = 1024;
constexpr auto many_lone_space_lines = [] {
    std::array<char, lone_space_line.size() * lone_space_lines_per_copy> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = lone_space_line[i % lone_space_line.size()];
    }
    return lines;
}();

} // namespace

void line_writer::put_lone_space_lines(std::size_t count)
{
    constexpr std::size_t few = 32 / lone_space_line.size();
    if (count <= few && out_.has_room(32)) {
        // A few lines in one fixed-size store.
        std::memcpy(out_.free_room(), many_lone_space_lines.data(), 32);
        out_.wrote(count * lone_space_line.size());
    } else {
        const std::string_view lines(many_lone_space_lines.data(),
                                     many_lone_space_lines.size());
        for (; count >= lone_space_lines_per_copy; count -= lone_space_lines_per_copy) {
            out_.put(lines);
        }
        out_.put(lines.substr(0, count * lone_space_line.size()));
    }
    line_written();
}

void line_writer::flush_paragraph(line_buffer& buf)
{
    while (!buf.empty()) {
        put_filled_line(buf);
    }
}

void line_writer::put_kept_line(line_buffer& buf, bool centred)
{
    std::string_view text = squeeze_spaces(buf);
    auto length = static_cast<std::int64_t>(text.size());
    if (centred && length < wrap_limit_) {
        out_.put_spaces(static_cast<std::size_t>((wrap_limit_ - length) / 2));
    }
    put_tied(text);
    out_.put('\n');
    buf.unsqueeze();
    line_written();
}

} // namespace prozify::detail
