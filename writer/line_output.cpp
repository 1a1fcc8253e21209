#include "writer/line_output.hpp"

#include <cstring>

namespace prozify {

std::string_view squeeze_spaces(line_buffer& buf) { return buf.squeezed(); }

namespace {

constexpr std::string_view indent = "     ";

// Where a filled line ends: the last space at or before `column`, or, when there
// is none there, the first space after it, so that a word longer than the width
// stands whole on a line of its own. The squeezed text always ends in a space.
std::size_t find_break(std::string_view text, std::int64_t column)
{
    if (column >= 0) {
        auto from = static_cast<std::size_t>(column);
        std::size_t at = text.rfind(' ', from);
        if (at != std::string_view::npos) {
            return at;
        }
    }
    std::size_t after = column >= 0 ? static_cast<std::size_t>(column) + 1 : 0;
    return text.find(' ', after);
}

} // namespace

void line_writer::put_with_sentence_spacing(std::string_view line)
{
    const char* p = line.data();
    const char* end = p + line.size();
    while (p != end) {
        const char* run = p;
        while (p != end && *p != '.' && *p != '~') {
            ++p;
        }
        out_.put(std::string_view(run, static_cast<std::size_t>(p - run)));
        if (p == end) {
            break;
        }
        if (*p == '~') {
            out_.put(' ');
        } else {
            out_.put('.');
            // A period followed by a space within the line ends a sentence and
            // gets a second space; one at the end of a broken line gets none.
            if (p + 1 != end && p[1] == ' ') {
                out_.put(' ');
            }
        }
        ++p;
    }
}

void line_writer::put_filled_line(line_buffer& buf)
{
    std::string_view text = squeeze_spaces(buf);
    std::string_view line = text;
    std::size_t rest = text.size();
    // The length test does not subtract the indent; the break column does.
    if (static_cast<std::int64_t>(text.size()) > wrap_limit_) {
        std::size_t at = find_break(text, wrap_limit_ - 5 * indent_pending_);
        line = text.substr(0, at);
        rest = at + 1;
    }
    if (indent_pending_ != 0) {
        out_.put(indent);
    }
    put_with_sentence_spacing(line);
    out_.put('\n');
    buf.keep_rest(rest);
    indent_pending_ = 0;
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
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const void* tie = std::memchr(p, '~', static_cast<std::size_t>(end - p));
        const char* stop = tie != nullptr ? static_cast<const char*>(tie) : end;
        out_.put(std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (stop == end) {
            break;
        }
        out_.put(' ');
        p = stop + 1;
    }
    out_.put('\n');
    buf.unsqueeze();
    indent_pending_ = 0;
}

} // namespace prozify
