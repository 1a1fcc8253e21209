// Writing the text: filled lines with indent, sentence spacing and ties; kept and
// centred lines. The writer owns the line width and the pending indent, and
// writes to the text_output it is given.
#pragma once

#include "stream/text_output.hpp"
#include "writer/line_buffer.hpp"

#include <cstdint>
#include <string_view>

namespace prozify::detail {

// The squeezed text: the words separated by single spaces and followed by two
// spaces, or a single space when there is no word.
std::string_view squeeze_spaces(line_buffer& buf);

class line_writer {
public:
    line_writer(text_output& out, std::int16_t wrap_limit)
        : out_(out), wrap_limit_(wrap_limit)
    {
    }

    std::int16_t wrap_limit() const { return wrap_limit_; }
    void set_wrap_limit(std::int16_t limit) { wrap_limit_ = limit; }

    // Non-zero: the next filled line is indented by five spaces and broken
    // five columns earlier for each count.
    std::int64_t indent_pending() const { return indent_pending_; }
    void set_indent_pending(std::int64_t count) { indent_pending_ = count; }
    void raise_indent() { ++indent_pending_; }

    // Writes one filled line from the front of `buf` and leaves the squeezed rest.
    void put_filled_line(line_buffer& buf);

    // Writes all of `buf` as filled lines; `buf` ends empty.
    void flush_paragraph(line_buffer& buf);

    // Writes `buf` as one unbroken line, centred when asked. `buf` keeps its text.
    void put_kept_line(line_buffer& buf, bool centred);

    // Writes `count` lines as put_filled_line writes a text of one lone space
    // with an indent pending and a width of at least 1.
    void put_lone_space_lines(std::size_t count);

    // Where the lines go.
    text_output& output() { return out_; }

    // Writes an empty line.
    void put_empty_line() { out_.put('\n'); }

private:
    // put_filled_line() for any text and any room.
    [[gnu::noinline]] void put_any_filled_line(line_buffer& buf);
    // `~` is written as a space.
    void put_tied(std::string_view text);
    // `line` lies in a line_buffer, whose padding lets it be read in blocks.
    void put_with_sentence_spacing(std::string_view line);

    text_output& out_;
    std::int16_t wrap_limit_;
    std::int64_t indent_pending_ = 0;
};

} // namespace prozify::detail
