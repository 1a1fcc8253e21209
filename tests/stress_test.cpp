// Inputs at and past the edges, through the built binary: every byte value,
// carriage returns in long runs, VT and FF, ten-megabyte words, kept lines and
// control-word names, input that ends inside a comment or a name, the extreme
// widths and tens of thousands of chapter markers. Each must exit 0 with the
// text the rules give, nothing lost. And, in-process, every prefix of the sample
// document converts to well-formed text that does not depend on the read size.
#include <prozify/prozify.hpp>

#include "tests/run_binary.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::read_file;
using test_support::repeat;

constexpr std::size_t ten_mb = 10 * 1024 * 1024;

struct run_result {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the binary with `-w width` on `input`, in a scratch directory of its own.
run_result run_prozify(const std::string& input, std::int16_t width)
{
    run_binary::scratch_dir dir;
    run_binary::child_setup child;
    child.args = {"-w", std::to_string(width)};
    child.in = run_binary::stream_setup::reading(dir.file("in", input));
    child.out = run_binary::stream_setup::writing(dir.path() + "/out");
    child.err = run_binary::stream_setup::writing(dir.path() + "/err");
    run_binary::exit_result e = run_binary::run(child);
    run_result r;
    if (e.exited) {
        r.status = e.status;
    }
    r.out = read_file(dir.path() + "/out");
    r.err = read_file(dir.path() + "/err");
    return r;
}

std::string escaped(const std::string& s)
{
    std::ostringstream os;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            os << c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            os << hex;
        }
    }
    return os.str();
}

// Compares texts of any size; on a difference shows the sizes and a short window
// around the first differing byte rather than megabytes.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(),
                      actual.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(actual.size(), expected.size())),
                      expected.begin())
            .first -
        actual.begin());
    std::size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << "text of " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at byte " << at << "\n  actual:   ..."
           << escaped(actual.substr(from, 80)) << "\n  expected: ..."
           << escaped(expected.substr(from, 80));
}

// ------------------------------------------------------------------ inputs

// "a", the byte, " b" and an empty line, for every byte value: one paragraph
// each, so that every byte meets the rules on its own.
std::string each_byte_between_letters()
{
    std::string s;
    for (int b = 0; b < 256; ++b) {
        s += 'a';
        s += static_cast<char>(b);
        s += " b\n\n";
    }
    return s;
}

std::string each_byte_between_letters_text()
{
    std::string s;
    for (int b = 0; b < 256; ++b) {
        auto c = static_cast<char>(b);
        switch (c) {
        case '\0': // dropped
        case '$':
        case '{':
        case '}':
        case '\r': // removed before the converter sees it
        case ' ':  // squeezed
        case '\t':
        case '\n':
            s += "     a b  \n";
            break;
        case '%': // the comment takes " b"
            s += "     a  \n";
            break;
        case '\\': // an empty name ended by the space, which is dropped
            s += "     ab  \n";
            break;
        case '.': // a sentence end
            s += "     a.  b  \n";
            break;
        case '~': // a tie is written as a space
            s += "     a  b  \n";
            break;
        default: // part of the word, VT, FF and 0x80-0xFF included
            s += std::string("     a") + c + " b  \n";
            break;
        }
    }
    return s;
}

std::string bytes_from_to(int first, int last)
{
    std::string s;
    int step = first <= last ? 1 : -1;
    for (int b = first;; b += step) {
        s += static_cast<char>(b);
        if (b == last) {
            return s;
        }
    }
}

std::string every_byte_ascending()
{
    return bytes_from_to(0x00, 0xFF);
}

// NUL and `$` are dropped, tab, LF and space separate words, CR is removed, VT
// and FF stay in their word, and the `%` at 0x25 comments out the rest.
std::string every_byte_ascending_text()
{
    return "     " + bytes_from_to(0x01, 0x08) + " \x0B\x0C" + bytes_from_to(0x0E, 0x1F) +
           " !\"#  \n";
}

std::string every_byte_descending()
{
    return bytes_from_to(0xFF, 0x00);
}

// The braces are dropped; the backslash reads the name "[" and is gone with it;
// the `%` comments out 0x24-0x0B and its newline becomes the space that sets
// off a wrap, so the first word, longer than the width, stands on its own
// line with its tie written as a space; tab and 0x08-0x01 follow on the next.
std::string every_byte_descending_text()
{
    std::string first = bytes_from_to(0xFF, 0x7E) + "|" + bytes_from_to('z', ']') +
                        bytes_from_to('Z', '&');
    std::replace(first.begin(), first.end(), '~', ' ');
    return "     " + first + "\n" + bytes_from_to(0x08, 0x01) + "  \n";
}

std::string crs_in_runs_longer_than_a_block()
{
    return "a" + std::string(300000, '\r') + "\n" + std::string(300000, '\r') + "\nb";
}

std::string ten_mb_word()
{
    return std::string(ten_mb, 'x');
}

// The word stands whole on its line; the second trailing space of the squeezed
// text is the rest, a line of one space.
std::string ten_mb_word_text()
{
    return "     " + ten_mb_word() + "\n \n";
}

std::string ten_mb_word_between_words()
{
    return "before " + ten_mb_word() + " after\n\n";
}

std::string ten_mb_word_between_words_text()
{
    return "     before\n" + ten_mb_word() + "\nafter  \n";
}

constexpr std::size_t kept_units = ten_mb / 7 + 1;

std::string ten_mb_kept_line()
{
    return "\\line " + repeat("ab~cd. ", kept_units) + "\n";
}

// One line, unbroken, with ties as spaces and no sentence spacing.
std::string ten_mb_kept_line_text()
{
    return repeat("ab cd. ", kept_units) + " \n";
}

std::string ten_mb_name()
{
    return "before \\" + std::string(ten_mb, 'y') + " after\n\n";
}

// A name that starts like a word of the table is still another name.
std::string ten_mb_name_after_chap()
{
    return "a \\chap" + std::string(ten_mb, '1') + " b\n\n";
}

std::string ten_mb_name_at_end_of_input()
{
    return "x \\" + std::string(ten_mb, 'z');
}

std::string vt_sets_off_a_wrap()
{
    std::string s;
    for (char c = 'a'; c <= 'o'; ++c) {
        s += c;
        s += '\v';
    }
    return s + "\n\n";
}

// VT counts as a blank for the wrap, though squeezing keeps it in the word: the
// wrap fires at the VT that makes 26 characters, and the word is cut there.
std::string vt_sets_off_a_wrap_text()
{
    return "     a\vb\vc\vd\ve\vf\vg\vh\vi\vj\vk\vl\vm\v\nn\vo\v \n";
}

const std::string width_probe = "aa bb cc\n\n\\centerline{ab}\n";

struct stress_case {
    const char* name;
    std::string (*input)();
    std::int16_t width;
    std::string (*expected)();
};

// Test names carry the case; print only its name.
void PrintTo(const stress_case& c, std::ostream* os)
{
    *os << c.name;
}

#define TEXT(literal) [] { return std::string(literal, sizeof(literal) - 1); }

const stress_case stress_cases[] = {
    {"each_byte_value_alone_between_letters", each_byte_between_letters, 78,
     each_byte_between_letters_text},
    {"every_byte_value_ascending", every_byte_ascending, 78, every_byte_ascending_text},
    {"every_byte_value_descending", every_byte_descending, 78,
     every_byte_descending_text},
    {"lone_crs_are_removed", TEXT("a\rb\r\rc\n\r\nd\r"), 78,
     TEXT("     abc  \n     d  \n")},
    {"cr_runs_longer_than_a_read_block", crs_in_runs_longer_than_a_block, 78,
     TEXT("     a  \n     b  \n")},
    {"vt_and_ff_stay_in_words", TEXT("a\vb\fc d\n\n"), 78, TEXT("     a\vb\fc d  \n")},
    {"ff_ends_a_control_word_name", TEXT("x \\chap\fy\n\n"), 78,
     TEXT("     x [1] y  \n")},
    {"vt_after_control_word_is_skipped", TEXT("x\\bf\v\f\vy\n\n"), 78,
     TEXT("     xy  \n")},
    {"vt_sets_off_a_wrap", vt_sets_off_a_wrap, 5, vt_sets_off_a_wrap_text},
    {"ten_mb_word_whole_on_its_line", ten_mb_word, 78, ten_mb_word_text},
    {"ten_mb_word_between_words", ten_mb_word_between_words, 78,
     ten_mb_word_between_words_text},
    {"ten_mb_kept_line_unbroken", ten_mb_kept_line, 78, ten_mb_kept_line_text},
    {"ten_mb_control_word_name_dropped", ten_mb_name, 78, TEXT("     before after  \n")},
    {"ten_mb_name_starting_with_chap_is_no_marker", ten_mb_name_after_chap, 78,
     TEXT("     a b  \n")},
    {"ten_mb_name_ended_by_end_of_input", ten_mb_name_at_end_of_input, 78,
     TEXT("     x  \n")},
    {"unterminated_comment_keeps_text_before", TEXT("text % no newline"), 78,
     TEXT("     text  \n")},
    {"unterminated_comment_alone", TEXT("%"), 78, TEXT("")},
    {"unterminated_comment_after_paragraph", TEXT("a\n\n% x"), 78, TEXT("     a  \n")},
    {"input_as_last_bytes_after_text", TEXT("text \\input"), 78, TEXT("     text  \n")},
    {"input_as_only_bytes", TEXT("\\input"), 78, TEXT("")},
    {"input_with_name_as_last_bytes", TEXT("text\n\\input foo"), 78,
     TEXT("     text  \n")},
    {"input_as_last_bytes_of_kept_line", TEXT("\\centerline{Title}\\input"), 78,
     TEXT("                                   Title  \n")},
    // Below 1 the lone space that a break on the first trailing space leaves is
    // longer than the width too, and is broken to an empty line; centring never
    // writes spaces when the line is as long as the width or longer.
    // At -32768 the wrap margin is below 1, so every gathered blank sets off a
    // wrap: the space that the empty line leaves is written, indented, as an
    // empty line of its own before the kept line.
    {"width_minus_32768", [] { return width_probe; }, -32768,
     TEXT("     aa\nbb\ncc\n\n     \nab  \n")},
    {"width_minus_1", [] { return width_probe; }, -1, TEXT("     aa\nbb\ncc\n\nab  \n")},
    {"width_0", [] { return width_probe; }, 0, TEXT("     aa\nbb\ncc\n\nab  \n")},
    {"width_1", [] { return width_probe; }, 1, TEXT("     aa\nbb\ncc\n \nab  \n")},
    {"width_5", [] { return width_probe; }, 5, TEXT("     aa\nbb cc\n \nab  \n")},
    {"width_32767", [] { return width_probe; }, 32767,
     [] { return "     aa bb cc  \n" + std::string(16381, ' ') + "ab  \n"; }},
};

#undef TEXT

class stress_test : public testing::TestWithParam<stress_case> {};

TEST_P(stress_test, exits_0_with_the_text_the_rules_give)
{
    const auto& c = GetParam();
    run_result r = run_prozify(c.input(), c.width);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same_text(r.out, c.expected()));
}

INSTANTIATE_TEST_SUITE_P(stress, stress_test, testing::ValuesIn(stress_cases),
                         [](const testing::TestParamInfo<stress_case>& info) {
                             return std::string(info.param.name);
                         });

std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The counter is wide: marker 32,768 and on show their true numbers, and no
// marker or word goes missing when the paragraph is filled.
TEST(stress, forty_thousand_markers_all_numbered_in_order)
{
    constexpr int markers = 40000;
    run_result r = run_prozify(repeat("\\chap x\n", markers) + "\n", 78);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    for (int n = 1; n <= markers; ++n) {
        // Appended rather than "[" + to_string(n): g++ 12 at -O2 warns wrongly
        // (-Wrestrict) about the inlined operator+ on a literal and a temporary.
        std::string marker(1, '[');
        marker += std::to_string(n);
        marker += ']';
        expected.push_back(marker);
        expected.push_back("x");
    }
    EXPECT_TRUE(split_words(r.out) == expected);
    EXPECT_NE(r.out.find("[32768] x"), std::string::npos);
    EXPECT_NE(r.out.find("[40000] x"), std::string::npos);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 78u + 5u) << line;
    }
}

// ------------------------------------------------------- sample prefixes

std::string convert_byte_by_byte(std::string_view source)
{
    std::string text;
    test_support::convert(
        [&source](char* buffer, std::size_t capacity) -> std::size_t {
            if (source.empty() || capacity == 0) {
                return 0;
            }
            buffer[0] = source.front();
            source.remove_prefix(1);
            return 1;
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); });
    return text;
}

// The input cut at every byte ends inside a comment, a name, a brace group or a
// kept line somewhere: each prefix gives well-formed text, the same whether read
// whole or a byte at a time.
TEST(sample_prefix, every_prefix_converts_to_whole_lines)
{
    const std::string sample = read_file(PROZIFY_SOURCE_DIR "/examples/sample.tex");
    ASSERT_FALSE(sample.empty());
    for (std::size_t n = 0; n <= sample.size(); ++n) {
        std::string_view prefix(sample.data(), n);
        std::string text = test_support::convert(prefix);
        ASSERT_TRUE(text.empty() || text.back() == '\n') << "cut at byte " << n;
        ASSERT_EQ(convert_byte_by_byte(prefix), text) << "cut at byte " << n;
    }
}

} // namespace
