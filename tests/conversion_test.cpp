// Whole conversions: source bytes and a width in, text bytes out. Paragraph
// ends, comments, the drop set, blank skipping, name terminators, the wrap
// trigger, byte values, end of input, and widths at and beyond the sensible.
#include <prozify/prozify.hpp>

#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::repeat;
using test_support::spaces;
using test_support::words;

using namespace std::string_literals;

struct conversion_case {
    const char* name;
    std::string input;
    std::int16_t width;
    std::string expected;
};

// Test names carry the case; print only its name.
void PrintTo(const conversion_case& c, std::ostream* os)
{
    *os << c.name;
}

class conversion_test : public testing::TestWithParam<conversion_case> {};

TEST_P(conversion_test, converts_source_to_text)
{
    const auto& c = GetParam();
    EXPECT_EQ(test_support::convert(c.input, c.width), c.expected);
}

const conversion_case conversion_cases[] = {
    // Paragraph ends and comments.
    {"comment_runs_to_end_of_line_and_joins_lines", "text % comment\nmore\n\n", 78,
     "     text more  \n"},
    {"comment_only_line_ends_paragraph", "text\n%c\nmore\n\n", 78,
     "     text  \n     more  \n"},
    {"each_further_comment_line_writes_an_indented_space", "a\n%1\n%2\n%3\nb\n\n", 78,
     "     a  \n" + repeat(spaces(6) + "\n", 2) + "     b  \n"},
    {"comment_line_then_dropped_only_line_end_two_paragraphs", "text\n%c\n$\nmore\n\n",
     78, "     text  \n" + spaces(6) + "\n     more  \n"},
    {"blanks_around_comments_squeeze_to_one", "a  %c\n  b %\n\tc\n\n", 78,
     "     a b c  \n"},
    {"line_of_spaces_does_not_end_paragraph", "Para one.\n   \nPara two.\n\n", 78,
     "     Para one.  Para two.   \n"},
    {"brace_and_dollar_only_line_ends_paragraph", "text\n{}$$\nmore\n\n", 78,
     "     text  \n     more  \n"},
    {"each_further_empty_line_writes_an_indented_space", "One.\n\nTwo.\n\n\nThree.\n\n",
     78, "     One.   \n     Two.   \n" + spaces(6) + "\n     Three.   \n"},
    {"two_empty_lines_at_start_write_an_indented_space", "\n\nText\n\n", 78,
     spaces(6) + "\n     Text  \n"},
    {"comment_line_and_empty_line_at_start_write_an_indented_space", "%c\n\nText\n\n", 78,
     spaces(6) + "\n     Text  \n"},
    {"single_empty_line_at_start_writes_nothing", "\nText\n\n", 78, "     Text  \n"},

    // Drop set, ties and blank skipping.
    {"braces_dollars_dropped_tie_kept", "{\\bf bold} $x$ a~b\n\n", 78,
     "     bold x a b  \n"},
    {"drop_set_inside_a_word", "a{b}c$d$e\n\n", 78, "     abcde  \n"},
    {"whitespace_after_control_word_is_skipped", "a \\bf \t  b\n\n", 78, "     a b  \n"},
    {"vt_and_ff_after_control_word_are_skipped", "a \\bf\v\f b\n\n", 78, "     a b  \n"},
    {"dropped_brace_ends_blank_skipping", "a\\bf{} b\n\n", 78, "     a b  \n"},
    {"dropped_byte_ends_blank_skipping_before_a_second_blank", "a \\bf$ x\n\n", 78,
     "     a x  \n"},
    {"blanks_with_dropped_bytes_between_squeeze_to_one", "a $ $ b ab{}} c\n\n", 78,
     "     a b ab c  \n"},
    {"newlines_with_dropped_bytes_between_end_a_paragraph", "a\n$\nb\n\n", 78,
     "     a  \n     b  \n"},
    {"dropped_bytes_before_an_empty_line_at_the_start", "$\n$\n$x$ {}\ty\n\n", 78,
     "      \n     x y  \n"},
    {"empty_line_after_control_word_does_not_end_paragraph", "One \\bf\n\nTwo\n\n", 78,
     "     One Two  \n"},

    // Name reading and its terminator.
    {"unknown_word_and_its_blanks_vanish", "a \\it  b\n\n", 78, "     a b  \n"},
    {"period_is_stored_in_name_and_ends_it", "A\\it. B\n\n", 78, "     AB  \n"},
    {"double_backslash_starts_second_name", "x\\\\y z\n\n", 78, "     xz  \n"},
    {"brace_ends_empty_name_and_is_discarded", "a\\{b\n\n", 78, "     ab  \n"},
    {"nul_ends_name_and_is_discarded", "x \\bf\0y\n\n"s, 78, "     x y  \n"},
    {"high_byte_is_stored_in_name_and_ends_it", "a \\it\xe9x\n\n", 78, "     a x  \n"},
    {"backslash_at_end_of_input", "x\\\\", 78, "     x  \n"},
    {"kept_line_drops_words_that_do_nothing_and_the_newline_after_one",
     "\\line a \\bf\nb \\it{}c\nd\n\n", 78, "a b c  \nd  \n"},

    // Bytes.
    {"cr_lf_reads_as_lf", "One.\r\n\r\nTwo.\r\n", 78, "     One.   \n     Two.   \n"},
    {"lone_cr_is_removed", "a\rb\n\n", 78, "     ab  \n"},
    {"nul_in_text_is_dropped", "a\0b\n\n"s, 78, "     ab  \n"},
    {"high_bytes_pass_unchanged", "\xe9t\xe9 \xff\xff\x80\n\n", 78,
     "     \xe9t\xe9 \xff\xff\x80  \n"},
    {"byte_ff_at_end_is_not_end_of_input", "x \xff", 78, "     x \xff  \n"},
    {"ctrl_z_is_an_ordinary_byte",
     "a\x1a"
     "b\n\n",
     78,
     "     a\x1a"
     "b  \n"},
    {"vt_and_ff_stay_inside_words", "a\vb\fc\n\n", 78, "     a\vb\fc  \n"},

    // The wrap trigger: a whitespace gathered as character wrap_limit + 21.
    {"ninety_eighth_character_does_not_trigger", "ab" + spaces(96) + "cd\n\n", 78,
     "     ab cd  \n"},
    {"ninety_ninth_character_triggers_an_early_short_line", "ab" + spaces(97) + "cd\n\n",
     78, "     ab  \ncd  \n"},
    {"every_blank_of_a_mixed_run_counts_and_dropped_bytes_do_not",
     "ab" + repeat(" \t{$}", 48) + "cd\n\n", 78, "     ab cd  \n"},
    {"ninety_ninth_blank_of_a_mixed_run_triggers",
     "ab" + repeat(" \t{$}", 48) + " cd\n\n", 78, "     ab  \ncd  \n"},
    {"long_run_of_spaces_triggers_again_after_each_line", "ab" + spaces(297) + "cd\n\n",
     78, "     ab  \n \n \ncd  \n"},
    // Text of blanks alone: each trigger writes the lone space, indented on
    // the first line only, and counting starts again from the blank after it.
    {"run_of_spaces_before_any_word_writes_a_lone_space_per_trigger",
     spaces(400) + "x\n\n", 78, spaces(6) + "\n" + repeat(" \n", 3) + "x  \n"},
    {"run_of_tabs_before_any_word_writes_a_lone_space_per_trigger",
     std::string(300, '\t') + "x\n\n", 40, spaces(6) + "\n" + repeat(" \n", 3) + "x  \n"},
    {"indented_empty_lines_before_any_word_count_every_blank",
     repeat("\n" + spaces(40), 10) + "x\n\n", 78,
     spaces(6) + "\n" + repeat(" \n", 3) + "x  \n"},
    {"run_of_spaces_at_a_width_shorter_than_a_register_triggers_often",
     spaces(200) + "x\n\n", 12, spaces(6) + "\n" + repeat(" \n", 5) + "x  \n"},
    {"run_of_spaces_after_a_line_of_words_writes_lone_spaces",
     "a " + spaces(1000) + "x\n\n", 200, "     a  \n" + repeat(" \n", 3) + "x  \n"},
    // A long run after a few words: the line they make is written whole, with
    // its sentence spaces and ties, and the run goes on counting after it.
    {"long_run_after_a_word_writes_it_as_a_whole_line",
     repeat("word" + spaces(100), 3) + "x\n\n", 78,
     "     word  \n" + repeat("word  \n", 2) + "x  \n"},
    {"long_run_after_sentences_writes_their_spaces_then_a_lone_space",
     repeat("Mr. So." + spaces(70), 4) + "end.\n\n", 40,
     "     Mr.  So.   \n" + repeat("Mr.  So.   \n", 3) + " \nend.   \n"},
    {"long_run_after_a_tie_writes_it_as_a_space", repeat("a~b" + spaces(70), 3) + "x\n\n",
     40, "     a b  \n" + repeat("a b  \n", 2) + "x  \n"},
    {"trigger_inside_a_run_before_any_word_keeps_the_word_after_it",
     spaces(30) + "ab\n\n", 5, spaces(6) + "\nab  \n"},
    {"vertical_tab_is_a_blank_for_the_trigger_but_part_of_a_word",
     std::string(98, 'a') + "\vb\n\n", 78, "     " + std::string(98, 'a') + "\v\nb  \n"},
    // Control words that do nothing after a line whose rest is still past the
    // width and its margin: a wrap may fall due right after one.
    {"word_after_a_due_line_with_a_long_rest",
     "a " + std::string(150, 'x') + " \\bf y\n\n", 78,
     "     a\n" + std::string(150, 'x') + "\ny  \n"},
    {"words_after_a_due_line_with_a_long_rest_then_blanks",
     "a " + std::string(150, 'x') + "  \\bf\\it{}y\n\n", 78,
     "     a\n" + std::string(150, 'x') + "\ny  \n"},
    {"word_after_a_newline_after_a_due_line_with_a_long_rest",
     "a " + std::string(150, 'x') + " \n \\bf y\n\n", 78,
     "     a\n" + std::string(150, 'x') + "\ny  \n"},
    {"word_after_a_due_line_with_a_long_rest_at_a_narrow_width",
     "a " + std::string(40, 'x') + " \\bf y\n\n", 12,
     "     a\n" + std::string(40, 'x') + "\ny  \n"},
    {"trigger_and_paragraph_end_fill_greedily", "aaa bbb ccc ddd eee fff ggg hhh iii\n\n",
     10, "     aaa\nbbb ccc\nddd eee\nfff ggg\nhhh iii  \n"},
    // Paragraph ends whose text since the last line needs a break: the line
    // up to it, then the rest whole with its trailing spaces.
    {"paragraph_end_breaks_its_text_at_the_indented_column",
     "aaaa bbbb cccc ddddd eeee\n\n", 20, "     aaaa bbbb cccc\nddddd eeee  \n"},
    {"paragraph_end_break_after_a_sentence_end_gets_no_extra_space",
     "\\noindent Aaaa bbb. Cccc dd. Eeee ff.\n\n", 20,
     "Aaaa bbb.  Cccc dd.\nEeee ff.   \n"},
    {"paragraph_end_break_skips_tied_words", "aa bb~cc~dd~ee ff gg\n\n", 20,
     "     aa bb cc dd ee\nff gg  \n"},
    {"paragraph_end_break_on_the_first_trailing_space_leaves_a_lone_space",
     "\\noindent aaaa bbbb cccc ddddd\n\nx\n\n", 20,
     "aaaa bbbb cccc ddddd\n \n     x  \n"},
    {"paragraph_end_break_on_the_second_trailing_space_keeps_the_first",
     "\\noindent aaaa bbbb cccc dddd\n\nx\n\n", 20, "aaaa bbbb cccc dddd \n     x  \n"},
    {"paragraph_end_after_a_due_line_breaks_its_rest_again",
     words("abcdefghi", 15) + "\n\n", 78,
     "     " + words("abcdefghi", 7) + "\n" + words("abcdefghi", 7) + "\nabcdefghi  \n"},

    // End of input writes gathered text that holds a word.
    {"end_of_input_writes_text_without_newline", "Hello world", 78,
     "     Hello world  \n"},
    {"end_of_input_after_one_newline", "Hello\n", 78, "     Hello  \n"},
    {"end_of_input_after_empty_line_adds_nothing", "Hello\n\n", 78, "     Hello  \n"},
    {"end_of_input_after_two_empty_lines_as_before", "text\n\n\n", 78,
     "     text  \n" + spaces(6) + "\n"},
    {"end_of_input_inside_comment", "text % c", 78, "     text  \n"},
    {"end_of_input_next_paragraph_is_indented", "One.\n\nTwo.", 78,
     "     One.   \n     Two.   \n"},
    {"end_of_input_whitespace_only_writes_nothing", "  \n", 78, ""},
    {"empty_input_writes_nothing", "", 78, ""},

    // A line that falls due among blanks, with its squeezed words too short
    // for a break: the whole text, or (without an indent) the words with the
    // first space after them, or alone, which leaves the second as the rest.
    {"due_line_of_the_whole_text_keeps_its_spaces",
     "aaaa~bbbb cccc dddd." + spaces(45) + "eeee\n\n", 40,
     "     aaaa bbbb cccc dddd.   \neeee  \n"},
    {"due_line_one_short_of_the_width_keeps_the_first_space",
     "\\noindent " + std::string(19, 'a') + " " + std::string(18, 'b') + "." +
         spaces(30) + "c\n\n",
     40, std::string(19, 'a') + " " + std::string(18, 'b') + ".  \nc  \n"},
    {"due_line_as_wide_as_the_width_leaves_a_space",
     "\\noindent " + std::string(19, 'a') + " " + std::string(20, 'b') + spaces(20) +
         "\n\n",
     40, std::string(19, 'a') + " " + std::string(20, 'b') + "\n \n"},
    {"last_line_as_wide_as_the_width_leaves_a_space",
     "\\noindent " + std::string(19, 'a') + " " + std::string(20, 'b') + "\n\n", 40,
     std::string(19, 'a') + " " + std::string(20, 'b') + "\n \n"},
    {"last_line_one_short_of_the_width_keeps_the_first_space",
     "\\noindent " + std::string(19, 'a') + " " + std::string(18, 'b') + ".\n\n", 40,
     std::string(19, 'a') + " " + std::string(18, 'b') + ".  \n"},

    // A break window of one word: the break is at the space before it, and a
    // word longer than the line stands alone on it.
    {"break_before_a_word_that_fills_the_window",
     "aa. " + std::string(45, 'b') + " cc dd\n\n", 40,
     "     aa.\n" + std::string(45, 'b') + "\ncc dd  \n"},
    {"word_longer_than_the_line_mid_paragraph_stands_whole",
     repeat("a ", 18) + std::string(70, 'b') + " " + repeat("cc ", 8) + "\n\n", 40,
     "     " + words("a", 18) + "\n" + std::string(70, 'b') + "\n" + words("cc", 8) +
         "  \n"},

    // Buffers that grow.
    {"word_longer_than_508_stands_whole", std::string(600, 'x') + "\n\n", 78,
     "     " + std::string(600, 'x') + "\n \n"},
    {"wide_width_long_paragraph_is_one_line", repeat("word ", 150) + "\n\n", 1000,
     "     " + words("word", 150) + "  \n"},

    // Widths.
    {"width_five_first_word_alone_then_fill", "aa bb cc\n\n", 5, "     aa\nbb cc\n \n"},
    {"width_zero_each_word_alone", "aa bb\n\n", 0, "     aa\nbb\n\n"},
    {"negative_width_each_word_alone", "aa bb\n\n", -5, "     aa\nbb\n\n"},
    {"most_negative_width_triggers_at_every_blank", "aa bb\n\n", -32768,
     "     aa\nbb\n\n     \n"},
    {"widest_width_short_paragraph", "aa bb\n\n", 32767, "     aa bb  \n"},
    {"line_length_counts_past_32767", repeat("ab ", 11000) + "\n\n", 32767,
     "     " + words("ab", 10921) + "\n" + words("ab", 79) + "  \n"},

    // Counters that never wrap.
    {"newline_run_past_65535_still_ends_paragraphs",
     "a\n" + std::string(65536, '\n') + "b\n\n", 78,
     "     a  \n" + repeat(spaces(6) + "\n", 65535) + "     b  \n"},
};

INSTANTIATE_TEST_SUITE_P(conversion, conversion_test, testing::ValuesIn(conversion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A fragment after a word and after a word and a space, in a paragraph of
// its own: the word of 1 to 70 letters at width 78, and of 1 to 130 at width
// 160, so that the fragment stands at every offset of a window of 32 or 64
// bytes and across the end of one and of two.
struct fragment_case {
    std::string fragment;
    std::string after_word; // the text after the word before it
    std::string after_blank;
};

template <std::size_t count>
void expect_at_every_offset(const fragment_case (&cases)[count])
{
    for (const fragment_case& c : cases) {
        for (const auto& [width, longest] :
             {std::pair<std::int16_t, std::size_t>{78, 70}, {160, 130}}) {
            for (std::size_t shift = 1; shift <= longest; ++shift) {
                const std::string word(shift, 'a');
                EXPECT_EQ(test_support::convert(word + c.fragment + "\n\n", width),
                          "     " + word + c.after_word)
                    << testing::PrintToString(c.fragment) << " after " << shift
                    << " letters, width " << width;
                EXPECT_EQ(test_support::convert(word + " " + c.fragment + "\n\n", width),
                          "     " + word + c.after_blank)
                    << testing::PrintToString(c.fragment) << " after " << shift
                    << " letters and a space, width " << width;
            }
        }
    }
}

} // namespace

// A control sequence that does nothing inside plain text, after a word or a
// blank, at every offset of a window and across its end: what follows
// it goes on as if it were not there, but for the blanks and comments it
// skips, and a newline after it never ends the paragraph.
TEST(idle_control_words, vanish_at_every_offset)
{
    const fragment_case cases[] = {
        {"\\bf x", "x  \n", " x  \n"},
        {"\\bf  \t x", "x  \n", " x  \n"},
        {"\\bf" + std::string(40, ' ') + "\v\t\n\f  x", "x  \n", " x  \n"},
        {"\\bf\v x", "x  \n", " x  \n"},
        {"\\bf{}x", "x  \n", " x  \n"},
        {"\\bf{} x", " x  \n", " x  \n"},
        {"\\bf {x", "x  \n", " x  \n"},
        {"\\bf { x", " x  \n", " x  \n"},
        {"\\bf }{x", "x  \n", " x  \n"},
        {"\\bf $\\it x", "x  \n", " x  \n"},
        {"\\bf {\n\nx", "  \n     x  \n", "  \n     x  \n"},
        {"\\bf$ x", "x  \n", " x  \n"},
        {"\\bf.x", "x  \n", " x  \n"},
        {"\\-x", "x  \n", " x  \n"},
        {"\\bf %c\nx", "x  \n", " x  \n"},
        {"\\bf{}%c\nx", " x  \n", " x  \n"},
        {"\\bf %c\n %d\n\tx", "x  \n", " x  \n"},
        {"\\bf %c\n\n\nx", "x  \n", " x  \n"},
        {"\\bf %" + std::string(40, 'c') + "\nx", "x  \n", " x  \n"},
        {"\\bf %\\it\nx", "x  \n", " x  \n"},
        {"\\bf %c\n\\it x", "x  \n", " x  \n"},
        {"\\bf %c\n{x", "x  \n", " x  \n"},
        // After a comment in the same window the sequence is read alone.
        {"%c\n\\bf{} x", " x  \n", " x  \n"},
        {"%c\n\\bf}\n\nx", " x  \n", " x  \n"},
        {"%c\n\\bf %d\n x", " x  \n", " x  \n"},
        {"%c\n\\bf\\it{}\tx", " x  \n", " x  \n"},
        {"%c\n\\bf$\n\\it x", " x  \n", " x  \n"},
        {"\\bf\n\nx", "x  \n", " x  \n"},
        {"\\bf{}\nx", " x  \n", " x  \n"},
        {"\\bf{}\n\nx", "  \n     x  \n", "  \n     x  \n"},
        {"\\bf\\it x", "x  \n", " x  \n"},
        {"\\bf\\\\ x", "x  \n", " x  \n"},
        {"\\bf \\it{}x", "x  \n", " x  \n"},
        {"\\bf \\" + std::string(40, 'q') + " x", "x  \n", " x  \n"},
        // Names that fill most of a window of 64 bytes, or all of it.
        {"\\" + std::string(62, 'q') + "\\bf x", "x  \n", " x  \n"},
        {"\\bf \\" + std::string(63, 'q') + "\n x", "x  \n", " x  \n"},
        {"\\bf\\dag x", "%x  \n", " %x  \n"},
        {"\\bf\\chap x", " [1] x  \n", " [1] x  \n"},
        // A word that acts, first in the window or after words that do
        // nothing, and the words after it.
        {"\\chap x", " [1] x  \n", " [1] x  \n"},
        {"\\chap\\bf x", " [1] x  \n", " [1] x  \n"},
        {"\\bf \\chap\\bf x", " [1] x  \n", " [1] x  \n"},
        {"\\chap{}%c\nx", " [1] x  \n", " [1] x  \n"},
        {"\\chap\\input f\nx", " [1] x  \n", " [1] x  \n"},
        {"\\bf\\input f\nx", "x  \n", " x  \n"},
        {"\\input f\n\\bf x", "x  \n", " x  \n"},
        // Names that begin as a chapter marker's but are longer, and the
        // marker ended by a tab.
        {"\\chap. x", "x  \n", " x  \n"},
        {"\\chap2 x", "x  \n", " x  \n"},
        {"\\chapx x", "x  \n", " x  \n"},
        {"\\chap\tx", " [1] x  \n", " [1] x  \n"},
        {"\\chap{x}", " [1] x  \n", " [1] x  \n"},
        {"\\chap}x", " [1] x  \n", " [1] x  \n"},
        {"\\chap\nx", " [1] x  \n", " [1] x  \n"},
        {std::string("\\chap\0x", 7), " [1] x  \n", " [1] x  \n"},
        {"\\chap$x", "x  \n", " x  \n"},
        {"\\cha x", "x  \n", " x  \n"},
        // Runs of sequences read together: names of letters and digits, of
        // one other byte and empty, ended by blanks, other bytes or the next
        // backslash, and comments between them that hold backslashes.
        {"\\bf\\it\\sc\\bf\\it\\sc\\bf\\it\\sc x", "x  \n", " x  \n"},
        {"\\bf.\\it\\\\\\sc{}x", "x  \n", " x  \n"},
        {"\\- \\\" \\bf\tx", "x  \n", " x  \n"},
        {"\\\\\\\\ \\bf x", "x  \n", " x  \n"},
        {"\\x12 \\bf9 x", "x  \n", " x  \n"},
        {"\\bf \\it{} \\sc x", " x  \n", " x  \n"},
        {"\\bf\n%c\n\\it %d\n\\sc\n x", "x  \n", " x  \n"},
        {"\\bf %\\it\n\\sc x", "x  \n", " x  \n"},
        {"\\bf %c\n%\\it\n\\sc x", "x  \n", " x  \n"},
        // Names ended by a brace, as prose has them, and control symbols,
        // followed by text, blanks, braces, `$`, comments and paragraph ends.
        {"\\emph{x}", "x  \n", " x  \n"},
        {"\\textit{ x}", "x  \n", " x  \n"},
        {"\\S{x}", "x  \n", " x  \n"},
        {"\\sum_{i}", "i  \n", " i  \n"},
        {"\\relax{$x$}", "x  \n", " x  \n"},
        {"\\quad{}%c\nx", " x  \n", " x  \n"},
        {"\\ldots{}\n x", " x  \n", " x  \n"},
        {"\\hbox{}\n\nx", "  \n     x  \n", "  \n     x  \n"},
        {"\\-{}x", "x  \n", " x  \n"},
        {"\\\"o", "o  \n", " o  \n"},
        {"\\S\n\nx", "x  \n", " x  \n"},
        {"\\\"{}\n\nx", "  \n     x  \n", "  \n     x  \n"},
        {"\\bf", "  \n", "  \n"},
    };
    expect_at_every_offset(cases);
}

// A control word that inserts a byte, at every offset of a window and across
// its end: the byte is a word byte, so what follows the blanks and
// comments it skips goes on as after a word, and a newline after a dropped
// byte behind it counts as the newline after a word does.
TEST(inserting_control_words, insert_one_byte_at_every_offset)
{
    const fragment_case cases[] = {
        {"\\dag x", "%x  \n", " %x  \n"},
        {"\\dag{}x", "%x  \n", " %x  \n"},
        {"\\dag{} x", "% x  \n", " % x  \n"},
        {"\\dag {x", "%x  \n", " %x  \n"},
        {"\\dag}\nx", "%x  \n", " %x  \n"},
        {"\\dag{}\n\nx", "%  \n     x  \n", " %  \n     x  \n"},
        {"\\dag\n\nx", "%x  \n", " %x  \n"},
        {"\\dag   \n  \n x", "%x  \n", " %x  \n"},
        {"\\dag" + std::string(40, ' ') + "x", "%x  \n", " %x  \n"},
        {"\\dag" + repeat("{}", 20) + " x", "% x  \n", " % x  \n"},
        {"\\dag %c\nx", "%x  \n", " %x  \n"},
        {"\\dag %c\n\nx", "%x  \n", " %x  \n"},
        {"\\dag{}%c\nx", "% x  \n", " % x  \n"},
        {"\\dag\v x", "%x  \n", " %x  \n"},
        {"\\dag\f\tx", "%x  \n", " %x  \n"},
        {"\\dag\\dag x", "%%x  \n", " %%x  \n"},
        {"\\%\\%  x", "%%x  \n", " %%x  \n"},
        {"\\% \\bf x", "%x  \n", " %x  \n"},
        {"\\bf\\%\\bf x", "%x  \n", " %x  \n"},
        {"\\dag\\\\ x", "%x  \n", " %x  \n"},
        {"\\dag\\it{}x", "%x  \n", " %x  \n"},
        {"\\langle x\\rangle{} y", "<x> y  \n", " <x> y  \n"},
        {"\\dag\\input f\nx", "%x  \n", " %x  \n"},
        // After a comment in the same window the word is read alone.
        {"%c\n\\dag{} x", " % x  \n", " % x  \n"},
        {"%c\n\\dag %d\n x", " %x  \n", " %x  \n"},
        {"%c\n\\dag}\n\nx", " %x  \n", " %x  \n"},
        {"%c\n\\dag\\bf$ x", " %x  \n", " %x  \n"},
        {"\\rangle$x", "x  \n", " x  \n"},
        {"\\dag.x", "x  \n", " x  \n"},
        {"\\bf %c\n\\dag\\bf x", "%x  \n", " %x  \n"},
        {"\\bf %\\bf\\dag\n\\dag x", "%x  \n", " %x  \n"},
        {"\\bf\\%\\it\\%%\n\\sc x", "%%x  \n", " %%x  \n"},
        // Several inserted bytes among dropped bytes and text, so that the
        // text kept around them is in two, three or more pieces.
        {"\\langle{a}\\rangle{}{b}\\dag{}", "<a>b%  \n", " <a>b%  \n"},
        {"\\%{\\bf x}\\%$y$\\%", "%x%y%  \n", " %x%y%  \n"},
        {"\\rangle\\rangle{}\\langle\\langle y", ">><<y  \n", " >><<y  \n"},
        {"\\dag{}\n\\dag{} x", "% % x  \n", " % % x  \n"},
        {"\\rangle{}$\\langle{}$\\% x", "><%x  \n", " ><%x  \n"},
        {"{\\dag}{\\%}{\\rangle} x", "%%>x  \n", " %%>x  \n"},
        {"\\dag", "%  \n", " %  \n"},
    };
    expect_at_every_offset(cases);
}

// Words that insert a byte between the words of a paragraph fill the lines as
// the bytes they insert would, at every width: as a `#` in their place does,
// turned into `%` in the text.
TEST(inserting_control_words, fill_lines_as_their_bytes)
{
    auto as_percent = [](std::string text) {
        std::replace(text.begin(), text.end(), '#', '%');
        return text;
    };
    for (std::int16_t width :
         {std::int16_t{78}, std::int16_t{40}, std::int16_t{12}, std::int16_t{5}}) {
        EXPECT_EQ(
            test_support::convert(repeat("ab \\dag cd\\% ", 300) + "\n\n", width),
            as_percent(test_support::convert(repeat("ab #cd#", 300) + "\n\n", width)))
            << "width " << width;
        EXPECT_EQ(
            test_support::convert(
                repeat("ab\\langle{} cd\\rangle \\bf\\dag\n", 200) + "\n", width),
            as_percent(test_support::convert(repeat("ab< cd>#", 200) + "\n", width)))
            << "width " << width;
    }
}

// Words that do nothing between the words of a paragraph leave the lines as
// they are without them, at every width.
TEST(idle_control_words, leave_the_lines_as_they_are)
{
    for (std::int16_t width :
         {std::int16_t{78}, std::int16_t{40}, std::int16_t{12}, std::int16_t{5}}) {
        EXPECT_EQ(test_support::convert(repeat("ab \\bf ", 300) + "\n\n", width),
                  test_support::convert(repeat("ab ", 300) + "\n\n", width))
            << "width " << width;
        EXPECT_EQ(
            test_support::convert(repeat("ab\\it{} cd \\bf\\sc\n", 200) + "\n", width),
            test_support::convert(repeat("ab cd ", 200) + "\n", width))
            << "width " << width;
    }
}

} // namespace

namespace {

// Converts `blocks` handed over one read at a time, each into the same buffer,
// so that what an earlier, longer read left behind lies past the current end.
std::string convert_in_reads(const std::vector<std::string>& blocks, std::int16_t width)
{
    std::string text;
    std::size_t next = 0;
    test_support::convert(
        [&](char* buffer, std::size_t capacity) -> std::size_t {
            if (next == blocks.size()) {
                return 0;
            }
            const std::string& block = blocks[next++];
            std::size_t count = std::min(capacity, block.size());
            std::copy_n(block.data(), count, buffer);
            return count;
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); },
        width);
    return text;
}

// Dropped bytes move the point where a wrap falls due past the end of a short
// read; a run of spaces there must still stop at the end of what was read, not
// run on into the bytes of the read before.
// CRs at every offset of a 32- and a 64-byte chunk, alone and in runs, between short and
// long stretches without one, at the start and end of reads and filling whole
// reads: the text is that of the same input without them.
TEST(conversion_in_reads, carriage_returns_anywhere_read_as_absent)
{
    std::string source;
    for (std::size_t offset = 0; offset < 130; ++offset) {
        source += std::string(offset, 'a') + "\r\n";
        source += std::string(offset % 5, '\r') + "b\\bf\r x\r\r\n";
        source += std::string(150 + offset, 'c') + " d.\r\n\r\n";
    }
    std::string without = source;
    std::erase(without, '\r');
    const std::size_t read_sizes[] = {1, 3, 31, 32, 33, 200, 5000, 2};
    std::vector<std::string> blocks = {"\r", "\r\r\r"};
    for (std::size_t at = 0, i = 0; at < source.size(); ++i) {
        const std::size_t size = read_sizes[i % std::size(read_sizes)];
        blocks.push_back(source.substr(at, size));
        at += size;
    }
    EXPECT_EQ(convert_in_reads(blocks, 78), test_support::convert(without, 78));
    EXPECT_EQ(convert_in_reads({source}, 40), test_support::convert(without, 40));
}

// A read that ends inside a control sequence, in the blanks after it or right
// before the byte that ends them: the skipping goes on into the next read, and
// what an earlier read left past the end (blanks, backslashes and words) is
// never taken for what follows.
TEST(conversion_in_reads, control_words_split_at_every_byte)
{
    const std::string earlier = repeat("  \\x y\\\\ ", 40) + "\n\n";
    const std::string source =
        "ab\\bf  \t x\\it{}y\\sc\\\\\n z\\bf\n\nw.\\bf {v\\it \\sc $u\n\\bf {\nt\n\n";
    const std::string whole = test_support::convert(earlier + source, 78);
    for (std::size_t cut = 1; cut < source.size(); ++cut) {
        EXPECT_EQ(
            convert_in_reads({earlier, source.substr(0, cut), source.substr(cut)}, 78),
            whole)
            << "cut at " << cut;
    }
}

// A name as long as a block or longer, cut by the reads anywhere: only the
// byte that ends it decides what follows, and the name itself has no effect,
// even where it begins as a word of the table.
TEST(conversion_in_reads, long_names_vanish_with_their_terminator)
{
    const std::size_t lengths[] = {15, 16, 17, 131071, 131072, 131073, 300000};
    const std::string starts[] = {"", "bf", "chap", "dag"};
    const std::string terminators[] = {" ", "  \\bf ", "{", "\n", ".", "\0"s};
    const std::size_t read_cycles[][4] = {{0, 0, 0, 0}, {1, 7, 4093, 5000}};
    for (std::size_t length : lengths) {
        for (const std::string& start : starts) {
            for (const std::string& terminator : terminators) {
                std::string source = "before \\" + start;
                source.append(length, 'x').append(terminator).append("after\n\n");
                for (const auto& reads : read_cycles) {
                    std::string_view rest = source;
                    std::size_t next = 0;
                    std::string text;
                    test_support::convert(
                        [&](char* buffer, std::size_t capacity) {
                            return test_support::take_front(rest, buffer, capacity,
                                                            reads[next++ % 4]);
                        },
                        [&text](const char* bytes, std::size_t count) {
                            text.append(bytes, count);
                        });
                    EXPECT_EQ(text, "     before after  \n")
                        << "name \\" << start << " and " << length
                        << " letters, ended by " << testing::PrintToString(terminator)
                        << ", reads of " << reads[1];
                }
            }
        }
    }
}

// Reads of sizes spread over 1 to 4096 bytes end inside or right after
// control sequences, before what an earlier read left past the end: the
// sequence still sets the newline count to zero, so the newline after it is a
// space, never a paragraph end.
TEST(conversion_in_reads, newline_after_a_control_word_split_from_it)
{
    const std::string source = repeat("w\n\\bf {\nt \\it $\nu\\sc\\\\\nv\n\n", 300);
    const std::string whole = test_support::convert(source, 78);
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        std::vector<std::string> blocks;
        std::uint64_t state = seed * 0x9e3779b97f4a7c15u;
        for (std::size_t at = 0; at < source.size();) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            const std::size_t bound = std::size_t{1} << ((state >> 59) % 13);
            const std::size_t size = 1 + (state >> 20) % bound;
            blocks.push_back(source.substr(at, size));
            at += size;
        }
        EXPECT_EQ(convert_in_reads(blocks, 78), whole) << "seed " << seed;
    }
}

// A paragraph end inside text of blanks alone, its two newlines at every
// offset of a register and across two (up to 98 blanks before it at width 78,
// and 130 at width 160, short of the width and its margin): the lone space of
// the paragraph and the one due in the run after it are both indented lines,
// and newlines alone among the blanks end nothing.
TEST(blank_text, paragraph_end_in_a_run_of_blanks_at_every_offset)
{
    struct widths {
        std::int16_t width;
        std::size_t most_before;
        std::size_t run_after; // past the width and its margin
    };
    const std::string expected = repeat(spaces(6) + "\n", 2) + "x  \n";
    for (const widths w : {widths{78, 98, 150}, widths{160, 130, 230}}) {
        for (std::size_t before = 1; before <= w.most_before; ++before) {
            const std::string source = spaces(before) + "\n\n" + spaces(w.run_after) +
                                       "\n" + spaces(30) + "x\n\n";
            EXPECT_EQ(test_support::convert(source, w.width), expected)
                << before << " blanks before, width " << w.width;
        }
    }
}

TEST(conversion_in_reads, run_of_spaces_stops_at_the_end_of_a_short_read)
{
    const std::vector<std::string> blocks = {std::string(200, ' ') + "x\n", "a{{{{  ",
                                             "b\n\n"};
    std::string whole;
    for (const std::string& block : blocks) {
        whole += block;
    }
    EXPECT_EQ(convert_in_reads(blocks, 78), test_support::convert(whole, 78));
}

} // namespace
