#include "reader/input_loop.hpp"

#include "reader/byte_class.hpp"
#include "reader/control_words.hpp"
#include "reader/scan_state.hpp"

#include "reader/fast_paths.hpp"

#include <cstdint>
#include <limits>

namespace prozify::detail {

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

} // namespace prozify::detail
