#include "reader/control_words.hpp"

namespace prozify::detail {

void apply_control_word(control_context ctx)
{
    scan_state& st = ctx.state;
    const control_word_name& name = st.word_buf;
    if (!name.stored_whole()) {
        return;
    }
    switch (find_control_word(name.data(), name.length)) {
    case word_action::none:
        break;
    case word_action::insert_percent:
        st.line_buf.append('%', false);
        break;
    case word_action::insert_less:
        st.line_buf.append('<', false);
        break;
    case word_action::insert_greater:
        st.line_buf.append('>', false);
        break;
    case word_action::chapter_marker:
        st.line_buf.append_text(st.marker.view());
        st.marker.advance();
        break;
    case word_action::big_skip:
        // No indent is set here: the text after the skip starts flush left
        // unless an empty line follows.
        ctx.writer.flush_paragraph(st.line_buf);
        ctx.writer.put_empty_line();
        st.line_buf.clear();
        break;
    case word_action::centred_line:
        ++st.center_mode;
        ++st.line_mode;
        break;
    case word_action::kept_line:
        ++st.line_mode;
        break;
    case word_action::indented_kept_line:
        ++st.line_mode;
        ctx.writer.raise_indent();
        break;
    case word_action::no_indent:
        ctx.writer.set_indent_pending(0);
        break;
    case word_action::poetry_size:
        ctx.writer.set_wrap_limit(50);
        break;
    case word_action::skip_input_line:
        // The file is never opened: the rest of the line, its name included, is
        // skipped unseen by the loop, and the loop's newline count stays as it was.
        ctx.in.skip_line();
        break;
    }
}

} // namespace prozify::detail
