#include "reader/control_words.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace prozify::detail {

namespace {

using action = void (*)(control_context);

void do_nothing(control_context /*ctx*/) {}

void insert_percent(control_context ctx)
{
    ctx.state.line_buf.append('%', false);
}
void insert_less(control_context ctx)
{
    ctx.state.line_buf.append('<', false);
}
void insert_greater(control_context ctx)
{
    ctx.state.line_buf.append('>', false);
}

void insert_chapter_marker(control_context ctx)
{
    // " [N] ": the counter is wide, so the marker never wraps to a negative number.
    char marker[32] = " [";
    auto [end, error] =
        std::to_chars(marker + 2, marker + sizeof marker - 2, ctx.state.marker_count);
    (void)error;
    *end++ = ']';
    *end++ = ' ';
    ctx.state.line_buf.append_text(std::string_view(marker, end - marker));
    ++ctx.state.marker_count;
}

void big_skip(control_context ctx)
{
    // No indent is set here: the text after the skip starts flush left unless an
    // empty line follows.
    ctx.writer.flush_paragraph(ctx.state.line_buf);
    ctx.writer.put_empty_line();
    ctx.state.line_buf.clear();
}

void start_centred_line(control_context ctx)
{
    ++ctx.state.center_mode;
    ++ctx.state.line_mode;
}

void start_kept_line(control_context ctx)
{
    ++ctx.state.line_mode;
}

void start_indented_kept_line(control_context ctx)
{
    ++ctx.state.line_mode;
    ctx.writer.raise_indent();
}

void no_indent(control_context ctx)
{
    ctx.writer.set_indent_pending(0);
}

void poetry_size(control_context ctx)
{
    ctx.writer.set_wrap_limit(50);
}

// The file is never opened: the rest of the line, its name included, is skipped
// unseen by the loop, and the loop's newline count stays as it was.
void skip_input_line(control_context ctx)
{
    ctx.in.skip_line();
}

struct control_word {
    std::string_view name;
    action act;
};

constexpr control_word control_words[] = {
    {"-", do_nothing},
    {"\"", do_nothing},
    {"%", insert_percent},
    {"bf", do_nothing},
    {"bigskip", big_skip},
    {"centerline", start_centred_line},
    {"chap", insert_chapter_marker},
    {"dag", insert_percent},
    {"end", do_nothing},
    {"hbox", do_nothing},
    {"input", skip_input_line},
    {"langle", insert_less},
    {"line", start_kept_line},
    {"linline", start_indented_kept_line},
    {"lline", start_kept_line},
    {"narrower", do_nothing},
    {"noindent", no_indent},
    {"poetrysize", poetry_size},
    {"raggedbottom", do_nothing},
    {"rangle", insert_greater},
    {"sc", do_nothing},
    {"sec", do_nothing},
    {"vbox", do_nothing},
    {"vfill", do_nothing},
};

// Candidate rows for a name, as bit sets over the table: a name's first byte
// and its length leave at most a row or two to compare in full.
struct word_index {
    std::array<std::uint32_t, 256> by_first_byte{};
    std::array<std::uint32_t, longest_control_word + 1> by_length{};
};

constexpr word_index make_word_index()
{
    static_assert(std::size(control_words) <= 32);
    word_index index;
    for (std::size_t row = 0; row < std::size(control_words); ++row) {
        std::string_view name = control_words[row].name;
        if (name.empty() || name.size() > longest_control_word) {
            throw "every name fits word_buf and has a first byte";
        }
        index.by_first_byte[static_cast<unsigned char>(name.front())] |= 1u << row;
        index.by_length[name.size()] |= 1u << row;
    }
    return index;
}

constexpr word_index control_word_index = make_word_index();

} // namespace

void apply_control_word(control_context ctx)
{
    const control_word_name& name = ctx.state.word_buf;
    if (!name.stored_whole() || name.length == 0) {
        return;
    }
    std::string_view wanted = name.view();
    std::uint32_t rows =
        control_word_index.by_first_byte[static_cast<unsigned char>(wanted.front())] &
        control_word_index.by_length[wanted.size()];
    for (; rows != 0; rows &= rows - 1) {
        const control_word& word = control_words[std::countr_zero(rows)];
        if (word.name == wanted) {
            word.act(ctx);
            return;
        }
    }
}

} // namespace prozify::detail
