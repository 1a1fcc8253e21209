// The control words that prozify understands, each word's action, marker
// numbering, name terminators, \input, kept lines and end of input.
#include <prozify/prozify.hpp>

#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using test_support::repeat;
using test_support::spaces;
using test_support::words;

using namespace std::string_literals;

// "[1] [2] ... [n]"
std::string marker_run(int n)
{
    // The blank goes before each marker but the first, so the run ends in "]" and the caller adds
    // what follows. For 100 markers the length is 9 * 3 + 90 * 4 + 5 = 392 characters plus 99
    // blanks, 491 in all, so with its indent and the closing word it fits on one line at the width
    // of 1000 that its row uses.
    std::string r;
    for (int i = 1; i <= n; ++i) {
        r += (i > 1 ? " [" : "[") + std::to_string(i) + "]";
    }
    return r;
}

// Each marker in a paragraph of its own: "     [1]  \n     [2]  \n"...
std::string marker_paragraphs(int n)
{
    // With n at 32768 the last number is one above the largest signed 16-bit value, so a marker
    // count kept in that type could not produce it. The two blanks before each newline are part of
    // the expected text.
    std::string r;
    for (int i = 1; i <= n; ++i) {
        r += "     [" + std::to_string(i) + "]  \n";
    }
    return r;
}

// Six words of nine letters, 59 columns in all. At 30 columns an indented line holds two of them
// (5 + 19 = 24) and an unindented one three (29); at 78 all six fit behind the indent (64). The
// \poetrysize rows expect four on the first line (5 + 39 = 44) at both widths, which can happen at
// 30 only if no line was written before the word was reached. It must stay defined above
// word_cases, which joins it to other text during initialisation, and objects of one source file
// are initialised in order of definition.
const std::string six_nines =
    "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa";

// The rows fill this by position, so the order of the fields is part of the table's format:
// swapping the two strings would still compile and exchange source and result.
struct word_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A std::string because the source may hold a NUL: the row nul_ends_name uses the s suffix to
    // keep the bytes after it, which a plain C string would lose.
    std::string input;
    // The rows are brace-initialised, so a constant outside -32768 to 32767 is rejected as a
    // narrowing conversion when compiled and cannot turn into another width unnoticed.
    std::int16_t width;
    // The whole output, blanks at line ends included: a closing "Title" is followed by two of
    // them, a closing "Text." by three.
    std::string expected;
};

// Test names carry the case; print only its name.
void PrintTo(const word_case& c, std::ostream* os)
{
    *os << c.name;
}

class control_word_test : public testing::TestWithParam<word_case> {};

// Each row runs as a test of its own, and no marker count passes from one conversion to the next:
// a row that expects [1] does so whatever ran before it.
TEST_P(control_word_test, acts_on_the_text)
{
    const auto& c = GetParam();
    EXPECT_EQ(test_support::convert(c.input, c.width), c.expected);
}

// A centred line is set off by half of what the width leaves after the text and its two closing
// blanks, rounded down: "Title" at 78 gives (78 - 7) / 2 = 35, "AB" gives 37, and "longerword" at
// 20 gives 4. In the row of 65536 \linline words, a 16-bit counter would be back at 0; its second
// line holds 26 times "ab", 77 columns, as a 27th would need 80. Rows whose input stops without a
// newline show that end of input alone writes the text still pending.
const word_case word_cases[] = {
    // Characters inserted, words that vanish.
    {"discretionary_hyphen_and_umlaut_vanish", "hy\\-phen \\\"o\n\n", 78,
     "     hyphen o  \n"},
    {"backslash_percent_inserts_percent_and_skips_blank", "100\\% sure\n\n", 78,
     "     100%sure  \n"},
    {"backslash_percent_starts_no_comment", "50\\%off\n\n", 78, "     50%off  \n"},
    {"dag_inserts_percent", "A\\dag B\n\n", 78, "     A%B  \n"},
    {"dag_with_period_is_another_name", "A\\dag. B\n\n", 78, "     AB  \n"},
    {"langle_rangle_insert_angle_brackets", "\\langle x\\rangle{} y\n\n", 78,
     "     <x> y  \n"},
    {"layout_words_vanish",
     "x\\sc y\\sec z\\vbox w\\vfill v\\hbox u\\narrower t\\raggedbottom s\\end r\\bf "
     "q\n\n",
     78, "     xyzwvutsrq  \n"},
    {"names_are_case_sensitive", "a \\Chap b \\DAG c\n\n", 78, "     a b c  \n"},
    {"longer_or_shorter_names_do_not_match", "a \\chapter b \\ch c \\dagger d\n\n", 78,
     "     a b c d  \n"},
    {"names_sharing_the_first_eight_bytes_of_a_word_do_not_match",
     "a \\centerli b \\noindents c \\centerlinf d \\poetrysizf e \\narrowers f "
     "\\raggedbottoms g\n\n",
     30, "     a b c d e f g  \n"},
    {"word_after_names_that_share_its_first_eight_bytes_matches",
     "a \\centerli b \\centerlinee c \\centerline d\n", 78, spaces(34) + "a b c d  \n"},
    {"name_far_longer_than_any_word_vanishes", "a \\" + std::string(1000, 'x') + " b\n\n",
     78, "     a b  \n"},
    {"digits_belong_to_names", "a \\chap2 b\n\n", 78, "     a b  \n"},
    {"percent_is_stored_in_name_and_starts_no_comment", "\\bf%note\n\n", 78,
     "     note  \n"},
    {"nul_ends_name", "x \\chap\0y\n\n"s, 78, "     x [1] y  \n"},
    {"form_feed_ends_name", "x \\chap\fy\n\n", 78, "     x [1] y  \n"},

    // Chapter markers.
    {"chap_inserts_marker_with_spaces", "word\\chap more\n\n", 78,
     "     word [1] more  \n"},
    {"chained_chaps_number_in_turn", "\\chap\\chap x\n\n", 78, "     [1] [2] x  \n"},
    {"marker_count_is_never_reset", "\\chap{} a\n\n\\line \\chap{} b\n", 78,
     "     [1] a  \n[2] b  \n"},
    {"markers_pass_9_10_99_100", repeat("\\chap ", 100) + "x\n\n", 1000,
     "     " + marker_run(100) + " x  \n"},
    {"marker_counts_fully_toward_wrap_trigger", "ab" + spaces(92) + "\\chap x\n\n", 78,
     "     ab [1]  \nx  \n"},
    {"marker_32768_shows_32768", repeat("\\chap{}\n\n", 32768), 78,
     marker_paragraphs(32768)},

    // \bigskip.
    {"bigskip_writes_gathered_text_then_empty_line", "Before. \\bigskip After.\n\n", 78,
     "     Before.   \n\nAfter.   \n"},
    {"bigskip_with_nothing_gathered_writes_empty_line_keeps_indent",
     "\\bigskip\nText\n\n", 78, "\n     Text  \n"},
    {"bigskip_after_empty_line_writes_its_space", "One.\n\n\\bigskip\nTwo.\n\n", 78,
     "     One.   \n" + spaces(6) + "\n\nTwo.   \n"},

    // Kept and centred lines.
    {"centerline_then_unindented_paragraph", "\\centerline{Title}\nBody text.\n\n", 78,
     spaces(35) + "Title  \n" + "Body text.   \n"},
    {"two_centerlines_give_one_centred_line_then_counts_clear",
     "\\centerline{A}\\centerline{B}\n\\line{C}\n", 78, spaces(37) + "AB  \n" + "C  \n"},
    {"kept_line_holds_text_gathered_before_the_word", "First part \\line kept text\n", 78,
     "First part kept text  \n"},
    {"kept_line_holds_earlier_source_lines", "Some words\n\\line kept\n", 78,
     "Some words kept  \n"},
    {"line_then_blank_newline_keeps_next_source_line", "\\line \nnext line\nafter\n\n",
     78, "next line  \nafter  \n"},
    {"word_at_end_of_kept_line_swallows_its_newline", "\\line text \\bf\nmore\n", 78,
     "text more  \n"},
    {"lline_is_a_kept_line", "\\lline{Left side}\n", 78, "Left side  \n"},
    {"linline_alone_is_a_plain_kept_line", "\\linline{Quote}\nMore\n\n", 78,
     "Quote  \nMore  \n"},
    {"linline_then_bigskip_indents_the_filled_line", "\\linline y \\bigskip z\n", 78,
     "     y  \n\nz  \n"},
    {"linline_on_pending_indent_breaks_ten_columns_early",
     "\\linline aaaa bbbb cccc dddd eeee \\bigskip z\n", 20,
     "     aaaa bbbb\ncccc dddd eeee  \n\nz  \n"},
    {"indent_count_past_65535_does_not_wrap",
     repeat("\\linline", 65536) + " " + repeat("ab ", 30) + "\\bigskip z\n", 78,
     "     ab\n" + words("ab", 26) + "\nab ab ab  \n\nz  \n"},
    {"empty_line_after_kept_line_is_only_a_space", "\\line{A}\n\nB\n\n", 78,
     "A  \nB  \n"},
    {"empty_kept_line_is_one_space", "\\line{}\n", 78, " \n"},
    {"empty_centred_line_is_centred_space", "\\centerline{}\n", 78, spaces(39) + "\n"},
    {"kept_line_is_never_wrapped", "\\line " + repeat("word ", 120) + "\n", 78,
     repeat("word ", 120) + " \n"},

    // Indent and width.
    {"noindent_suppresses_indent", "\\noindent Text\n\n", 78, "Text  \n"},
    {"noindent_swallows_newline_joining_words", "word\\noindent\nnext\n\n", 78,
     "wordnext  \n"},
    // Where it falls among the lines that a long paragraph writes: only those
    // written after it lose the indent, and a paragraph end brings it back.
    {"noindent_inside_first_line_clears_its_indent",
     "aaaa bbbb \\noindent cccc dddd eeee ffff gggg hhhh\n\n", 20,
     "aaaa bbbb cccc dddd\neeee ffff gggg hhhh \n"},
    {"noindent_after_first_line_written_changes_nothing",
     repeat("word ", 30) + "\\noindent x\n\n", 20,
     "     word word word\n" + repeat("word word word word\n", 6) +
         "word word word x  \n"},
    {"noindent_then_paragraph_end_indents_the_next", "a \\noindent b\n\nc\n\n", 78,
     "a b  \n     c  \n"},
    {"noindent_between_idle_words_in_a_window", "x \\bf \\noindent \\it y\n\n", 78,
     "x y  \n"},
    // A word that does nothing right after a chapter marker that ran the
    // line past the width: a filled line falls due at it, as at any control
    // sequence, before the kept line after it; in registers of 32 bytes and
    // of 64.
    {"idle_word_after_a_marker_past_the_width_before_a_kept_line",
     "aaaa bbbb cccc dddd eeee longerword\\chap \\bf \\line", 12,
     "     aaaa\nbbbb cccc\ndddd eeee longerword [1]  \n"},
    {"idle_word_after_a_marker_past_a_wide_width_before_a_kept_line",
     "aaaa " + std::string(60, 'l') + "\\chap \\bf \\line", 44,
     "     aaaa\n" + std::string(60, 'l') + "\n[1]  \n"},
    // Words that do nothing after a filled line that leaves text past the
    // width: a line may fall due at each of them, before the centred line
    // after them; in registers of 32 bytes and of 64.
    {"idle_words_after_a_line_that_leaves_a_long_rest_before_a_centred_line",
     "f " + std::string(29, 'a') + " \\bf longerword \\bf \\centerline", 20,
     "     f\n" + std::string(29, 'a') + "\n    longerword  \n"},
    {"idle_words_after_a_line_that_leaves_a_long_rest_at_a_wide_width",
     "f " + std::string(40, 'a') + " \\bf " + std::string(30, 'l') + " \\bf \\centerline",
     44, "     f\n" + std::string(40, 'a') + "\n      " + std::string(30, 'l') + "  \n"},
    {"poetrysize_overrides_width_for_gathered_line", six_nines + "\\poetrysize{}\n\n", 30,
     "     aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa\naaaaaaaaa aaaaaaaaa  \n"},
    {"poetrysize_narrows_default_width", six_nines + "\\poetrysize{}\n\n", 78,
     "     aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa\naaaaaaaaa aaaaaaaaa  \n"},
    {"poetrysize_with_suffix_changes_nothing", six_nines + "\\poetrysizes{}\n\n", 30,
     "     aaaaaaaaa aaaaaaaaa\naaaaaaaaa aaaaaaaaa aaaaaaaaa\naaaaaaaaa  \n"},

    // \input skips the rest of its line.
    {"input_skips_file_name_line", "\\input macros\nText.\n\n", 78, "     Text.   \n"},
    {"input_at_end_of_line_skips_whole_next_line", "text \\input\nskipped line\nnext\n\n",
     78, "     text next  \n"},
    {"input_mid_line_keeps_text_before", "A \\input foo bar\nB\n\n", 78, "     A B  \n"},
    {"input_at_end_of_input_ends_run", "Last \\input", 78, "     Last  \n"},
    {"input_alone_at_end_of_input", "\\input", 78, ""},
    {"input_ended_by_backslash_starts_name_on_next_line", "\\input\\bf x\nYes no\n\n", 78,
     "     no  \n"},
    {"empty_line_after_input_line_does_not_end_paragraph", "Para\n\\input x\n\nNext\n\n",
     78, "     Para Next  \n"},

    // End of input writes what is pending.
    {"end_of_input_writes_pending_centred_line", "\\centerline{Title}", 78,
     spaces(35) + "Title  \n"},
    {"end_of_input_writes_pending_kept_line", "\\line kept", 78, "kept  \n"},
    {"end_of_input_writes_marker_on_last_line", "text \\chap", 78, "     text [1]  \n"},
    {"end_of_input_ends_a_name_shorter_or_longer_than_the_marker", "text \\cha\\chapx",
     78, "     text  \n"},
    {"end_of_input_after_marker_and_a_brace", "text \\cha\\chap{", 78,
     "     text [1]  \n"},
    {"chap_line_then_empty_line_at_end_is_written", "Text\n\\chap\n\n", 78,
     "     Text [1]  \n"},
};

// Without the lambda GoogleTest would number the rows, and inserting one would rename those after
// it. With it, a single row can be picked by its name in a test filter.
INSTANTIATE_TEST_SUITE_P(control_words, control_word_test, testing::ValuesIn(word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
