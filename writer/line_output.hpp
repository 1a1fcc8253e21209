// Writing the text: filled lines with indent, sentence spacing and ties; kept and
// centred lines. The writer owns the line width and the pending indent, and
// writes to the text_output it is given.
#pragma once

#include "stream/text_output.hpp"
#include "writer/line_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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
        set_breaks();
    }

    std::int16_t wrap_limit() const { return wrap_limit_; }
    void set_wrap_limit(std::int16_t limit)
    {
        wrap_limit_ = limit;
        set_breaks();
    }

    // Non-zero: the next filled line is indented by five spaces and broken
    // five columns earlier for each count.
    std::int64_t indent_pending() const { return indent_pending_; }
    void set_indent_pending(std::int64_t count)
    {
        indent_pending_ = count;
        if (count == 0 || count == 1) [[likely]] {
            // Every line and every paragraph end sets one of these two.
            const break_place& place = count == 0 ? unindented_ : indented_;
            break_column_ = place.column;
            least_broken_words_ = place.least_words;
            due_line_room_ = place.line_room;
        } else {
            set_break();
        }
    }
    void raise_indent() { set_indent_pending(indent_pending_ + 1); }
    // A paragraph has ended: one indent is pending.
    void paragraph_ended()
    {
        if (indent_pending_ != 1) {
            set_indent_pending(1);
        }
    }

    // The bytes a break is looked for in at once, the last at the column.
    static constexpr std::int64_t break_window = 32;

    // Where the next filled line breaks: the column the search for a space
    // starts at, and the fewest bytes of squeezed words (the spaces after
    // them not counted) that put a break there and leave words after it,
    // when a break window that ends at the column lies among the words;
    // otherwise more than any text has.
    std::int64_t break_column() const { return break_column_; }
    std::int64_t least_broken_words() const { return least_broken_words_; }
    // The output room that a line broken at the column takes at most, ties
    // and sentence spaces and the stores past its end counted.
    std::size_t due_line_room() const { return due_line_room_; }

    // A filled line has been written: no indent is pending.
    void line_written()
    {
        if (indent_pending_ != 0) {
            set_indent_pending(0);
        }
    }

    // Writes one filled line from the front of `buf` and leaves the squeezed rest.
    void put_filled_line(line_buffer& buf);

    // Writes all of `buf` as filled lines; `buf` ends empty.
    void flush_paragraph(line_buffer& buf);

    // Writes `buf` as one unbroken line, centred when asked. `buf` keeps its text.
    void put_kept_line(line_buffer& buf, bool centred);

    // Writes `count` lines as put_filled_line writes a text of one lone space
    // with an indent pending and a width of at least 1.
    void put_lone_space_lines(std::size_t count);
    // put_lone_space_lines(1) for a paragraph that holds only the lone
    // space, and the indent that its end leaves pending.
    void put_lone_space_paragraph()
    {
        if (out_.has_room(8)) [[likely]] {
            std::memcpy(out_.free_room(), "      \n", 8);
            out_.wrote(7);
        } else {
            put_lone_space_lines(1);
        }
        paragraph_ended();
    }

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

    struct break_place {
        std::int64_t column;
        std::int64_t least_words;
        std::size_t line_room;
    };
    break_place place_for(std::int64_t indent_count) const
    {
        const std::int64_t column = wrap_limit_ - 5 * indent_count;
        // A line is broken only when its squeezed length, two spaces after
        // the words included, exceeds the width.
        return {column,
                column < break_window - 1
                    ? std::numeric_limits<std::int64_t>::max()
                    : std::max<std::int64_t>(column + 1, wrap_limit_ - 1),
                static_cast<std::size_t>(2 * std::max<std::int64_t>(column, 0) + 48)};
    }
    void set_break()
    {
        const break_place place = place_for(indent_pending_);
        break_column_ = place.column;
        least_broken_words_ = place.least_words;
        due_line_room_ = place.line_room;
    }
    // For a new width: the places without and with one indent, and the one
    // for the indent pending now.
    void set_breaks()
    {
        unindented_ = place_for(0);
        indented_ = place_for(1);
        set_break();
    }

    text_output& out_;
    std::int16_t wrap_limit_;
    std::int64_t indent_pending_ = 0;
    std::int64_t break_column_ = 0;
    std::int64_t least_broken_words_ = 0;
    std::size_t due_line_room_ = 48;
    break_place unindented_{};
    break_place indented_{};
};

} // namespace prozify::detail
