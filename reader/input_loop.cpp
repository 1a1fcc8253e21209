#include "reader/input_loop.hpp"

#include "reader/byte_class.hpp"
#include "reader/control_words.hpp"
#include "reader/scan_state.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prozify {

namespace {

// Reads the name after a backslash into word_buf and returns the byte that ended
// it: a blank, brace, backslash or NUL (not part of the name), the first byte
// that is not a letter or digit (stored as the name's last byte), or -1 at end
// of input.
int read_control_word(text_input& in, control_word_name& name)
{
    name.clear();
    for (;;) {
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

void read_control_sequences(control_context ctx)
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

void end_paragraph(scan_state& st, line_writer& writer)
{
    if (!st.line_buf.empty()) {
        writer.flush_paragraph(st.line_buf);
    }
    st.line_buf.clear();
    writer.set_indent_pending(1);
}

void end_kept_line(scan_state& st, line_writer& writer)
{
    st.newline_run = 0;
    writer.put_kept_line(st.line_buf, st.center_mode != 0);
    st.line_buf.clear();
    st.line_mode = 0;
    st.center_mode = 0;
}

void wrap_if_due(scan_state& st, line_writer& writer)
{
    const line_buffer& buf = st.line_buf;
    if (st.line_mode == 0 && buf.line_len() >= 1 &&
        buf.line_len() > writer.wrap_limit() + 20 && buf.ends_in_blank()) {
        writer.put_filled_line(st.line_buf);
    }
}

#if defined(__SSE2__)
// Takes as many of the sixteen bytes at `p` as are word bytes and single
// separators: those are already squeezed once their tabs and newlines are
// spaces, so they are stored as one block. A separator at or after `wrap_from`
// makes a wrap due and is the last byte taken. In a kept line every newline
// stops the block. Returns how many were taken; 0 when the first byte needs the
// byte-by-byte path.
template <bool kept_line>
std::size_t gather_plain_block(line_buffer::appender& gather, const unsigned char* p,
                               std::ptrdiff_t wrap_from, bool& after_newline,
                               bool& wrap_due)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    __m128i newline = is('\n');
    __m128i tab_or_newline = _mm_or_si128(is('\t'), newline);
    __m128i separator = _mm_or_si128(is(' '), tab_or_newline);
    // Every other control byte (0x00-0x0D: NUL, VT, FF, CR and the rare rest)
    // goes the long way; `$` and `%` differ in their lowest bit only.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
    __m128i dollar_or_percent = _mm_cmpeq_epi8(
        _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8('$'));
    __m128i other = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(tab_or_newline, control), dollar_or_percent),
        _mm_or_si128(_mm_or_si128(is('{'), is('}')), is('\\')));
    auto separators = static_cast<unsigned>(_mm_movemask_epi8(separator));
    unsigned separator_before = gather.after_word() ? 0u : 1u;
    // A separator after a separator needs squeezing, and a second newline in a
    // row ends the paragraph: both are for the byte-by-byte path.
    unsigned doubled = separators & ((separators << 1) | separator_before);
    unsigned line_end = 0;
    if constexpr (kept_line) {
        line_end = static_cast<unsigned>(_mm_movemask_epi8(newline));
    }
    auto stops =
        static_cast<unsigned>(_mm_movemask_epi8(other)) | doubled | line_end | 0x10000u;
    auto taken = static_cast<std::size_t>(std::countr_zero(stops));
    if (wrap_from < 16) {
        unsigned from_bit = wrap_from <= 0 ? 1u : 1u << wrap_from;
        unsigned wrapping = separators & ~(from_bit - 1u) & ((1u << taken) - 1u);
        if (wrapping != 0) {
            taken = static_cast<std::size_t>(std::countr_zero(wrapping)) + 1;
            wrap_due = true;
        }
    }
    if (taken == 0) {
        return 0;
    }
    __m128i squeezed = _mm_or_si128(_mm_andnot_si128(separator, bytes),
                                    _mm_and_si128(separator, _mm_set1_epi8(' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gather.raw_out()), squeezed);
    gather.raw_advance(taken, ((separators >> (taken - 1)) & 1u) == 0);
    after_newline = p[taken - 1] == '\n';
    return taken;
}
#endif

// The bulk of a document: word bytes, spaces, tabs, lone newlines (in filling
// mode) and the dropped `$`, braces and NUL, each of which would take the same
// few steps of the loop. They are gathered here in one tight pass; the pass
// stops before any byte that needs another rule, and after the blank that makes
// a wrap due. True when it is due; a kept line never wraps.
template <bool kept_line>
bool gather_plain_text(scan_state& st, text_input& in, std::int64_t wrap_after)
{
    constexpr std::size_t most_per_pass = 4096;
    const unsigned char* const first = in.begin();
    const unsigned char* const end =
        first + std::min(static_cast<std::size_t>(in.end() - first), most_per_pass);
    const unsigned char* p = first;
    bool after_newline = st.newline_run != 0;
    bool wrap_due = false;
    std::size_t dropped = 0;
    std::size_t gathered = 0;
    {
        line_buffer::appender gather(st.line_buf, static_cast<std::size_t>(end - p));
        // A blank makes a wrap due once more than `wrap_after` characters are
        // gathered: from this byte on.
        std::int64_t room =
            std::max<std::int64_t>(wrap_after - st.line_buf.line_len(), 0);
        const unsigned char* wrap_from =
            first + std::min<std::int64_t>(room, end - first);
        while (p != end) {
#if defined(__SSE2__)
            if (end - p >= 16) {
                std::size_t taken = gather_plain_block<kept_line>(
                    gather, p, wrap_from - p, after_newline, wrap_due);
                p += taken;
                if (wrap_due) {
                    break;
                }
                if (taken == 16) {
                    continue;
                }
                // The block stopped at a byte that needs the step below.
            }
#endif
            // One byte the long way.
            unsigned char c = *p;
            std::uint8_t cls = plain_text_classes[c];
            bool newline = cls == plain_newline;
            // A second newline in a row ends the paragraph, and any newline a
            // kept line: that is for the loop.
            if ((cls == 0) | (newline & (after_newline | kept_line))) {
                break;
            }
            ++p;
            if (cls == plain_dropped) {
                // Gathers nothing, so the wrap moves one byte further off.
                ++dropped;
                ++wrap_from;
                continue;
            }
            gather.put(c, cls == plain_word);
            after_newline = newline;
            if (cls != plain_word && p > wrap_from) {
                wrap_due = true;
                break;
            }
        }
        gathered = static_cast<std::size_t>(p - first) - dropped;
        gather.count(gathered);
    }
    if (gathered != 0) {
        st.newline_run = after_newline ? 1 : 0;
    }
    in.consume(static_cast<std::size_t>(p - first));
    return wrap_due;
}

// Empty lines in a row after a paragraph end: each one ends a paragraph that
// holds only the space the one before it left, and leaves the same state
// behind, so the whole run of them is written at once.
void write_empty_line_run(scan_state& st, text_input& in, line_writer& writer)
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
void finish_input(scan_state& st, line_writer& writer)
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

} // namespace

void run_input_loop(text_input& in, line_writer& writer)
{
    scan_state st;
    control_context ctx{st, in, writer};
    for (;;) {
        if (!st.skip_blanks && in.begin() != in.end()) {
            if (st.line_mode == 0 && st.newline_run != 0 && *in.begin() == '\n') {
                write_empty_line_run(st, in, writer);
            } else if (st.line_mode != 0) {
                gather_plain_text<true>(st, in, std::numeric_limits<std::int64_t>::max());
            } else if (gather_plain_text<false>(st, in, writer.wrap_limit() + 20)) {
                writer.put_filled_line(st.line_buf);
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
            end_paragraph(st, writer);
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
            // A word byte cannot set off a wrap; the rest of its word is for the
            // fast path at the top of the loop.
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

} // namespace prozify
