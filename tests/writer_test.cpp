// The line writers: squeezing, filled lines (break search, indent, sentence
// spacing, ties), paragraph flushing and kept or centred lines.
#include "stream/text_output.hpp"
#include "writer/line_buffer.hpp"
#include "writer/line_output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Names the same six bytes as isspace in the C locale, with no dependence on the locale in force.
// The set is wider than what squeezing removes: VT and FF count here, yet squeeze_cases expects
// them to stay inside their word.
bool is_loop_whitespace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Appends to whatever the buffer already holds, so a second call continues the same text; a test
// that wants a fresh start must clear the buffer first.
void gather(prozify::detail::line_buffer& b, std::string_view text)
{
    // Reading through unsigned char keeps bytes such as 0xE9 in the range 128 to 255, where a
    // signed char would make them negative.
    for (unsigned char c : text) {
        // The blank flag travels beside the byte and does not change it: a VT is flagged as a
        // blank but is still stored as a VT.
        b.append(c, is_loop_whitespace(c));
    }
}

// A writer on an in-memory text, set up with a width and a pending indent.
struct writer_rig {
    // Declared before the output because the callback below appends to it; members are built in
    // declaration order, so the text exists before anything can write to it.
    std::string out;
    // The callback holds this rig's own address, so a rig must stay where it was built: a copy or
    // a moved rig would go on appending to the first one's text.
    prozify::detail::text_output o{
        [this](const char* p, std::size_t n) { out.append(p, n); }};
    prozify::detail::line_writer w;
    prozify::detail::line_buffer b;

    // Only prepares state: the text is gathered, but no line is written until a test calls the
    // writer. An empty text leaves the buffer empty, which is what the lone-space tests want.
    writer_rig(std::int16_t width, std::int64_t indent, std::string_view text)
        : w(o, width)
    {
        w.set_indent_pending(indent);
        gather(b, text);
    }

    std::string written()
    {
        // The output collects bytes in blocks, so without this flush the text compared could lack
        // its last part.
        o.flush();
        return out;
    }
};

std::string spaces(std::size_t n)
{
    return std::string(n, ' ');
}

// ---------------------------------------------------------------- squeezing

struct squeeze_case {
    const char* name;
    std::string text;
    std::string squeezed;
};

// Test names carry the case; print only its name.
void PrintTo(const squeeze_case& c, std::ostream* os)
{
    *os << c.name;
}

class squeeze_spaces_test : public testing::TestWithParam<squeeze_case> {};

TEST_P(squeeze_spaces_test, keeps_words_single_spaced_with_two_trailing_spaces)
{
    const auto& c = GetParam();
    prozify::detail::line_buffer b;
    gather(b, c.text);
    EXPECT_EQ(std::string(prozify::detail::squeeze_spaces(b)), c.squeezed);
}

// Words end up one space apart with two spaces after the last, so "a \t b" gives "a b" and two
// spaces, 5 bytes. Text with no word gives exactly one space, not two and not nothing, even when
// it is empty.
const squeeze_case squeeze_cases[] = {
    {"empty_text_becomes_one_space", "", " "},
    {"tab_between_spaces_becomes_one_space", "a \t b", "a b  "},
    {"leading_and_trailing_whitespace_go", "  a \t b\n", "a b  "},
    {"whitespace_only_becomes_one_space", " \t\r\n ", " "},
    {"vt_ff_and_tie_belong_to_words", "x\vy\fz~w", "x\vy\fz~w  "},
    {"high_bytes_belong_to_words", "\xff\x80  \xe9", "\xff\x80 \xe9  "},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within the suite, so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(writer, squeeze_spaces_test, testing::ValuesIn(squeeze_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- one filled line

struct filled_case {
    const char* name;
    std::int16_t width;
    // A count of indents, not of columns. Each one moves the break column five to the left, but a
    // line is written with five spaces at most, even when the count is two.
    std::int64_t indent;
    std::string text;
    std::string written;   // what one call writes
    // Counts the two trailing spaces: a rest of "ddddd" is 7. A value of 1 is a lone space still
    // to be written, and 0 means that nothing is left.
    std::int64_t rest_len; // length of the squeezed rest left behind
};

// Test names carry the case; print only its name.
void PrintTo(const filled_case& c, std::ostream* os)
{
    *os << c.name;
}

class put_filled_line_test : public testing::TestWithParam<filled_case> {};

TEST_P(put_filled_line_test, writes_one_line_and_leaves_the_rest)
{
    const auto& c = GetParam();
    writer_rig r(c.width, c.indent, c.text);
    r.w.put_filled_line(r.b);
    EXPECT_EQ(r.written(), c.written);
    EXPECT_EQ(r.b.line_len(), c.rest_len);
    // One line uses up the whole pending count, so a count of two also drops to zero here.
    EXPECT_EQ(r.w.indent_pending(), 0);
}

// Text no longer than the width is written whole. Otherwise the break is the last space at or
// before the column, counted from 0, or the first space after it if there is none. With width 20
// and indent 1, "aaaa bbbb cccc ddddd" is 22 bytes squeezed; the column is 20 - 5 = 15, the last
// space is at 14, and 22 - 15 = 7 bytes remain. The space at the break is dropped. Spaces added
// after sentence ends come on top of the width, as "aa. bb. cc" shows: it is written as 12 bytes
// at width 10.
const filled_case filled_cases[] = {
    {"sentence_ends_get_two_spaces_and_whole_line_keeps_trailing_spaces", 78, 1,
     "Hello world. Next sentence. ", "     Hello world.  Next sentence.   \n", 0},
    {"period_inside_word_is_not_a_sentence_end", 78, 0, "a.b c. d.", "a.b c.  d.   \n",
     0},
    {"abbreviation_followed_by_space_is_widened", 78, 0, "e.g. x", "e.g.  x  \n", 0},
    {"period_before_tie_keeps_single_space", 78, 0, "Mr.~Smith", "Mr. Smith  \n", 0},
    {"whitespace_only_text_writes_one_space", 78, 1, "  \t ", "      \n", 0},
    {"vt_ff_and_high_bytes_pass_unchanged", 78, 0, "a\vb c\fd \xe9\xff",
     "a\vb c\fd \xe9\xff  \n", 0},
    {"sentence_spacing_is_not_counted_in_width", 10, 0, "aa. bb. cc", "aa.  bb.  cc\n",
     1},
    {"break_on_first_trailing_space_leaves_one_space", 20, 0, "aaaa bbbb cccc ddddd",
     "aaaa bbbb cccc ddddd\n", 1},
    {"break_on_second_trailing_space_keeps_the_first", 20, 0, "aaaa bbbb cccc dddd",
     "aaaa bbbb cccc dddd \n", 0},
    {"indent_moves_break_search_five_columns_left", 20, 1, "aaaa bbbb cccc ddddd",
     "     aaaa bbbb cccc\n", 7},
    {"break_column_itself_counts", 20, 1, "aaaa bbbb ccccc dddd",
     "     aaaa bbbb ccccc\n", 6},
    {"indent_count_two_breaks_ten_columns_left_with_five_spaces", 20, 2,
     "aaaa bbbb cccc ddddd", "     aaaa bbbb\n", 12},
    {"length_test_does_not_subtract_indent", 20, 1, "aaaa bbbb cccc dd",
     "     aaaa bbbb cccc dd  \n", 0},
    {"period_at_end_of_broken_line_gets_no_extra_space", 10, 0, "aaaa bbbb. cccc",
     "aaaa bbbb.\n", 6},
    {"tie_is_never_a_break", 10, 0, "aaa bbb~ccc ddd", "aaa\n", 13},
    {"long_first_word_stands_whole", 10, 0, "abcdefghijklmno pq", "abcdefghijklmno\n", 4},
    {"long_word_after_a_short_one_waits_for_next_line", 10, 0, "ab abcdefghijklmno",
     "ab\n", 17},
    {"long_tied_chain_stands_whole", 10, 0, "aaaa~bbbb~cccc dd", "aaaa bbbb cccc\n", 4},
    {"no_space_before_indented_column_word_stands_whole", 10, 1, "abcdefgh ij",
     "     abcdefgh\n", 4},
    {"width_three_column_below_zero_first_word_alone", 3, 1, "aa bb", "     aa\n", 4},
    {"width_zero_first_word_alone", 0, 0, "aa bb", "aa\n", 4},
    {"width_zero_lone_space_writes_empty_line", 0, 0, " ", "\n", 0},
    {"negative_width_first_word_alone", -5, 0, "aa bb", "aa\n", 4},
    {"negative_width_lone_space_writes_empty_line", -5, 0, " ", "\n", 0},
    {"most_negative_width_with_indent", -32768, 1, "aa bb", "     aa\n", 4},
    {"widest_width_writes_whole_text", 32767, 1, "aaa bbb", "     aaa bbb  \n", 0},
    // Break columns of 15 and more, where the break is looked for in the sixteen
    // bytes that end at the column first.
    {"wide_break_with_sentence_end_and_tie", 30, 0,
     "Call me. Ishmael~Jones went to sea today", "Call me.  Ishmael Jones went to\n", 11},
    {"wide_break_with_no_space_near_the_column", 30, 0,
     "aa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb cc", "aa\n", 39},
    {"wide_break_moved_left_by_the_indent", 30, 1, "aaaa bbbb cccc dddd eeee ffff gggg",
     "     aaaa bbbb cccc dddd eeee\n", 11},
    {"wide_break_after_a_period_gets_no_extra_space", 20, 0, "aaaa bbbb cccc dddd. eeee",
     "aaaa bbbb cccc dddd.\n", 6},
};

INSTANTIATE_TEST_SUITE_P(writer, put_filled_line_test, testing::ValuesIn(filled_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of a line broken from a text that ends in a word, not a blank, still
// stands for the whitespace after its last word: text gathered after it is a
// new word, at a narrow and at a wide break column.
TEST(put_filled_line, rest_of_text_ending_in_a_word_keeps_words_apart)
{
    struct {
        std::int16_t width;
        std::string written;
    } const cases[] = {
        {12, "aaaa bbbb\ncccc dddd\neeee ffff\ngggg hhhh  \n"},
        {30, "aaaa bbbb cccc dddd eeee ffff\ngggg hhhh  \n"},
    };
    for (const auto& c : cases) {
        // Bytes left in the buffer by earlier text must not come back.
        writer_rig r(c.width, 0, std::string(60, 'x'));
        r.b.clear();
        gather(r.b, "aaaa bbbb cccc dddd eeee ffff gggg");
        // At width 12 this writes "aaaa bbbb", at width 30 everything up to "ffff". In both cases
        // the rest ends in "gggg", which had no blank after it when gathered.
        r.w.put_filled_line(r.b);
        // Gathered with no blank in front, so only the spaces left after the rest separate the
        // words; without them the output would end in "gggghhhh".
        gather(r.b, "hhhh");
        r.w.flush_paragraph(r.b);
        EXPECT_EQ(r.written(), c.written) << "width " << c.width;
    }
}

// ----------------------------------------------------------- whole paragraph

struct paragraph_case {
    const char* name;
    std::int16_t width;
    std::int64_t indent;
    std::string text;
    std::string written;
};

// Test names carry the case; print only its name.
void PrintTo(const paragraph_case& c, std::ostream* os)
{
    *os << c.name;
}

class flush_paragraph_test : public testing::TestWithParam<paragraph_case> {};

TEST_P(flush_paragraph_test, writes_all_text_as_filled_lines_only_first_indented)
{
    const auto& c = GetParam();
    writer_rig r(c.width, c.indent, c.text);
    r.w.flush_paragraph(r.b);
    EXPECT_EQ(r.written(), c.written);
    EXPECT_EQ(r.b.line_len(), 0);
    // An empty paragraph writes no line and so leaves the indent pending for the text that
    // follows; any other text here uses it up on its first line.
    EXPECT_EQ(r.w.indent_pending(), c.text.empty() ? c.indent : 0);
}

// The rest of each line is broken again by the same rules until nothing is left. At width 0, "aa
// bb" gives "aa", then "bb", which breaks on its first trailing space and leaves one space. That
// space is longer than the width, so it breaks at position 0 and gives the final empty line. At
// width 5 the leftover space fits and is written as a line of one space.
const paragraph_case paragraph_cases[] = {
    {"empty_text_writes_nothing", 78, 1, "", ""},
    {"indented_paragraph_breaks_then_rest", 20, 1, "aaaa bbbb cccc ddddd",
     "     aaaa bbbb cccc\nddddd  \n"},
    {"rest_of_one_space_is_a_line_of_one_space", 20, 0, "aaaa bbbb cccc ddddd",
     "aaaa bbbb cccc ddddd\n \n"},
    {"only_first_line_is_indented", 20, 1, "aaaa bbbb cccc dddd eeee ffff gggg hhhh",
     "     aaaa bbbb cccc\ndddd eeee ffff gggg\nhhhh  \n"},
    {"broken_sentence_end_then_last_line", 10, 0, "aaaa bbbb. cccc",
     "aaaa bbbb.\ncccc  \n"},
    {"long_last_word_stands_whole_then_one_space", 10, 1, "ab abcdefghijklmno",
     "     ab\nabcdefghijklmno\n \n"},
    {"long_word_longer_than_the_old_buffer", 78, 1, std::string(600, 'x') + " y",
     "     " + std::string(600, 'x') + "\ny  \n"},
    {"width_five_column_zero", 5, 1, "aa bb cc", "     aa\nbb cc\n \n"},
    {"width_zero_each_word_alone", 0, 0, "aa bb", "aa\nbb\n\n"},
    {"negative_width_each_word_alone", -5, 1, "aa bb cc", "     aa\nbb\ncc\n\n"},
    {"most_negative_width_each_word_alone", -32768, 0, "aa bb", "aa\nbb\n\n"},
};

INSTANTIATE_TEST_SUITE_P(writer, flush_paragraph_test, testing::ValuesIn(paragraph_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// -------------------------------------------------------------- kept lines

struct kept_case {
    const char* name;
    std::int16_t width;
    bool centred;
    std::string text;
    std::string written;
};

// Test names carry the case; print only its name.
void PrintTo(const kept_case& c, std::ostream* os)
{
    *os << c.name;
}

class put_kept_line_test : public testing::TestWithParam<kept_case> {};

TEST_P(put_kept_line_test, writes_one_unbroken_line)
{
    const auto& c = GetParam();
    // An indent is left pending on purpose: the expected texts have no indent in front, and the
    // count must still be zero afterwards.
    writer_rig r(c.width, 1, c.text);
    r.w.put_kept_line(r.b, c.centred);
    EXPECT_EQ(r.written(), c.written);
    EXPECT_EQ(r.w.indent_pending(), 0);
}

// Centring writes half of the width minus the squeezed length, rounded down, and that length
// includes the two trailing spaces. "Title" is 7, so (78 - 7) / 2 = 35; "abc" is 5, so 73 / 2 =
// 36. An empty line is one space, so 38 spaces and the space itself make 39. When the length
// reaches the width, no spaces are written and the line still is not broken.
const kept_case kept_cases[] = {
    {"centred_title_gets_35_spaces", 78, true, "Title", spaces(35) + "Title  \n"},
    {"centred_two_letters_get_37_spaces", 78, true, "ab", spaces(37) + "ab  \n"},
    {"centred_three_letters_get_36_spaces", 78, true, " abc\n", spaces(36) + "abc  \n"},
    {"plain_kept_line_no_indent_no_sentence_spacing_tie_as_space", 78, false, "x~y.  z",
     "x y. z  \n"},
    {"centred_length_equal_to_width_gets_no_spaces", 7, true, "Title", "Title  \n"},
    {"centred_line_longer_than_width_is_not_broken", 10, true, "aaaa bbbb cccc",
     "aaaa bbbb cccc  \n"},
    {"empty_kept_line_is_one_space", 78, false, "", " \n"},
    {"empty_centred_line_is_centred_space", 78, true, "", spaces(39) + "\n"},
    {"width_zero_centres_with_no_spaces", 0, true, "ab", "ab  \n"},
    {"negative_width_centres_with_no_spaces", -5, true, "ab", "ab  \n"},
    {"most_negative_width_centres_with_no_spaces", -32768, true, "ab", "ab  \n"},
    {"kept_line_longer_than_the_old_buffer_is_whole", 78, false,
     std::string(300, 'a') + " " + std::string(300, 'b'),
     std::string(300, 'a') + " " + std::string(300, 'b') + "  \n"},
};

INSTANTIATE_TEST_SUITE_P(writer, put_kept_line_test, testing::ValuesIn(kept_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lone-space lines

// Runs of lone-space lines: none, the few written in one store, the copies of
// many, and runs that start just before the end of an output block.
TEST(put_lone_space_lines, writes_each_line_as_an_indented_space)
{
    const std::size_t block = prozify::detail::text_output::block_size;
    // A line takes 7 bytes, which sets the starting points: one line from block - 8 ends one byte
    // short of the block's end, four from block - 31 end three bytes short, and three from block -
    // 1 cross it within the first line.
    const struct {
        std::size_t count;
        std::size_t before; // bytes already in the output block
    } cases[] = {{0, 0},         {1, 0},          {4, 0},         {5, 0},
                 {63, 0},        {64, 0},         {65, 0},        {200, 0},
                 {1, block - 8}, {4, block - 31}, {3, block - 1}, {70, block - 100}};
    for (const auto& c : cases) {
        writer_rig r(78, 1, "");
        r.o.put_spaces(c.before);
        r.w.put_lone_space_lines(c.count);
        std::string expected = spaces(c.before);
        for (std::size_t i = 0; i < c.count; ++i) {
            // Five spaces of indent and the lone space itself. Each line of the run is indented,
            // unlike a filled paragraph, where only the first one is.
            expected += spaces(6) + "\n";
        }
        EXPECT_EQ(r.written(), expected) << c.count << " lines after " << c.before;
        // Holds for a count of 0 too: the call clears the pending indent even when it writes no
        // line.
        EXPECT_EQ(r.w.indent_pending(), 0) << c.count << " lines after " << c.before;
    }
}

TEST(put_lone_space_paragraph, writes_one_line_and_leaves_one_indent)
{
    const std::size_t block = prozify::detail::text_output::block_size;
    // Counts above one must give the same line and the same state afterwards as a count of one.
    for (const std::int64_t indent : {1, 2, 7}) {
        // From block - 7 the 7-byte line fills the block to its last byte; from block - 3 it has
        // to continue in the next block.
        for (const std::size_t before : {std::size_t{0}, block - 7, block - 3}) {
            writer_rig r(78, indent, "");
            r.o.put_spaces(before);
            r.w.put_lone_space_paragraph();
            EXPECT_EQ(r.written(), spaces(before) + spaces(6) + "\n")
                << indent << " " << before;
            EXPECT_EQ(r.w.indent_pending(), 1) << indent << " " << before;
            // The column must follow the new count: 78 - 5 * 1 = 73. With 7 indents pending it
            // stood at 78 - 35 = 43 before the call, so a stale value would show here.
            EXPECT_EQ(r.w.break_column(), 73) << indent << " " << before;
        }
    }
}

} // namespace

namespace {

// Where lines break depends on the width and the indent only, whichever was
// set last and whatever they were before.
TEST(line_writer, break_place_follows_the_last_width_and_indent)
{
    std::string sink;
    // Both writers can share this output because the test writes no line; it only reads the values
    // they work out from width and indent.
    prozify::detail::text_output o{
        [&sink](const char* p, std::size_t n) { sink.append(p, n); }};
    for (const std::int16_t width :
         std::initializer_list<std::int16_t>{-5, 0, 1, 30, 31, 35, 36, 37, 78, 32767}) {
        for (const std::int64_t indent : {0, 1, 2, 3}) {
            prozify::detail::line_writer width_last(o, 50);
            width_last.set_indent_pending(indent);
            width_last.set_wrap_limit(width);
            prozify::detail::line_writer indent_last(o, 50);
            // For 0 to 3, 3 - indent is never equal to indent, so the writer first holds a wrong
            // count and the later call has to replace it.
            indent_last.set_indent_pending(3 - indent);
            indent_last.set_wrap_limit(width);
            indent_last.set_indent_pending(indent);
            EXPECT_EQ(width_last.break_column(), indent_last.break_column())
                << width << " " << indent;
            // Only agreement between the two orders is checked; the value itself is not pinned by
            // this test.
            EXPECT_EQ(width_last.least_broken_words(), indent_last.least_broken_words())
                << width << " " << indent;
            // The column is not held at zero: width -5 with three indents gives -20.
            EXPECT_EQ(indent_last.break_column(), width - 5 * indent)
                << width << " " << indent;
        }
    }
}

} // namespace
