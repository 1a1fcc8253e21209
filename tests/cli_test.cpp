// The prozify binary: option parsing, the usage message, exit statuses and the
// reporting of read and write failures; and, in-process, the width parser.
#include <prozify/prozify.hpp>

#include "cli/arguments.hpp"
#include "tests/run_binary.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using run_binary::scratch_dir;
using run_binary::stream_setup;
using test_support::read_file;

const std::string usage = "usage: prozify [-w wrap_limit]\n";

// Text whose output differs for every width from -19 to 78, so that a width
// parsed wrongly by one shows (the probe test below checks it). Single-letter
// words put blanks at even columns, and after a two-letter word at odd ones, so
// that where the first line breaks moves with each positive width. At widths of
// 0 and below every word stands alone, but how often a growing run of spaces
// sets off a line still depends on the width. Widths of -20 and below all
// behave alike and cannot be told apart by any text.
std::string make_probe()
{
    std::string s =
        "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l "
        "m\n\n"
        "ab c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m\n\n"
        "x";
    for (std::size_t run = 1; run <= 30; ++run) {
        s += std::string(run, ' ') + "x";
    }
    return s + "\n\n";
}

const std::string probe_source = make_probe();

struct run_result {
    bool exited = false;
    int status = -1;     // exit status when exited
    int term_signal = 0; // signal when killed
    std::string out;
    std::string err;
};

enum class sigpipe { ignored, default_action };

// Runs the binary with `args`, standard input opened from `stdin_path`, and
// standard output going to `stdout_path`, or to a file that is read back when
// it is empty. With `stdout_fd` >= 0 that descriptor is the standard output.
run_result run_prozify(const std::vector<std::string>& args,
                       const std::string& stdin_path, const std::string& stdout_path = "",
                       int stdout_fd = -1, sigpipe pipe_signal = sigpipe::default_action)
{
    scratch_dir dir;
    const std::string out_path = dir.path() + "/out";
    const std::string err_path = dir.path() + "/err";
    run_binary::child_setup setup;
    setup.args = args;
    setup.in = stream_setup::reading(stdin_path);
    if (stdout_fd >= 0) {
        setup.out = stream_setup::from_fd(stdout_fd);
    } else {
        setup.out = stream_setup::writing(stdout_path.empty() ? out_path : stdout_path);
    }
    setup.err = stream_setup::writing(err_path);
    setup.ignore_sigpipe = pipe_signal == sigpipe::ignored;
    run_binary::exit_result e = run_binary::run(setup);
    run_result r;
    r.exited = e.exited;
    r.status = e.status;
    r.term_signal = e.term_signal;
    if (stdout_fd < 0 && stdout_path.empty()) {
        r.out = read_file(out_path);
    }
    r.err = read_file(err_path);
    return r;
}

// ------------------------------------------------------------ width parser

struct width_case {
    const char* text;
    std::int16_t width;
};

// The value is that of the exact number the digits spell, reduced to its low
// 16 bits as a signed number; a long with its overflow is never involved.
// 20 nines are 10^20 - 1, and 10^20 is a multiple of 2^16 (2^20 divides it), so
// their low 16 bits are all ones: -1.
const width_case width_cases[] = {
    {"0", 0},
    {"1", 1},
    {"4", 4},
    {"78", 78},
    {"+30", 30},
    {"-5", -5},
    {"-0", 0},
    {" \t\n\v\f\r42", 42},
    {"30x", 30},
    {"12 34", 12},
    {"", 0},
    {"abc", 0},
    {"-x", 0},
    {"+", 0},
    {"+-3", 0},
    {"- 3", 0},
    {"32767", 32767},
    {"32768", -32768},
    {"32769", -32767},
    {"-32767", -32767},
    {"-32768", -32768},
    {"-32769", 32767},
    {"65535", -1},
    {"65536", 0},
    {"65537", 1},
    {"-65535", 1},
    {"-65536", 0},
    {"70000", 4464},
    {"99999", -31073},
    {"100000", -31072},
    {"100001", -31071},
    {"-100000", 31072},
    {"2147483647", -1},
    {"2147483648", 0},
    {"4294967296", 0},
    {"4294967374", 78},
    {"9223372036854775807", -1},
    {"9223372036854775808", 0},
    {"99999999999999999999", -1},
    {"-99999999999999999999", 1},
    {"00000000000000000000000000000000000000078", 78},
    {"100000000000000000000000000000000000000000", 0},
};

TEST(width_parser, gives_the_low_16_bits_of_the_exact_value)
{
    for (const auto& c : width_cases) {
        EXPECT_EQ(prozify::detail::parse_width(c.text), c.width)
            << "\"" << c.text << "\"";
    }
}

// The library's rule is the same one: a parsed number and the same number
// passed as an int set the same width.
TEST(width_parser, agrees_with_the_library_rule)
{
    for (int value : {-100001, -65537, -32769, -32768, -1, 0, 1, 32767, 32768, 65535,
                      65536, 99999, 100000, 100001, 2147483647}) {
        EXPECT_EQ(prozify::detail::parse_width(std::to_string(value)),
                  prozify::effective_wrap_limit(value))
            << value;
    }
}

TEST(cli, probe_text_tells_widths_apart)
{
    std::set<std::string> seen;
    for (int width = -19; width <= 78; ++width) {
        EXPECT_TRUE(seen.insert(prozify::convert(probe_source, width)).second)
            << "width " << width << " gives the text of a smaller width";
    }
}

// ------------------------------------------------------------ argument table

struct argument_case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::int16_t> width; // empty: usage message and status 1
};

// Test names carry the case; print only its name.
void PrintTo(const argument_case& c, std::ostream* os)
{
    *os << c.name;
}

class argument_test : public testing::TestWithParam<argument_case> {};

TEST_P(argument_test, sets_width_or_gives_usage)
{
    const auto& c = GetParam();
    if (c.width) {
        scratch_dir dir;
        run_result r = run_prozify(c.args, dir.file("in", probe_source));
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, prozify::convert(probe_source, *c.width));
    } else {
        // Standard input is a directory: reading it would fail with status 2,
        // so status 1 and no error line also show that nothing was read.
        run_result r = run_prozify(c.args, "/");
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
}

const argument_case argument_cases[] = {
    {"no_arguments_width_78", {}, 78},
    {"last_w_wins", {"-w", "40", "-w", "20"}, 20},
    {"letters_after_w_are_never_examined", {"-wx", "30"}, 30},
    {"ww_takes_one_value_then_stray_argument", {"-ww", "10", "20"}, std::nullopt},
    {"value_attached_to_w_is_an_error", {"-w40"}, std::nullopt},
    {"value_attached_to_w_is_ignored_next_taken", {"-w40", "30"}, 30},
    {"w_as_last_argument_is_an_error", {"-w"}, std::nullopt},
    {"plus_sign_accepted", {"-w", "+30"}, 30},
    {"leading_space_and_trailing_junk", {"-w", " 30x"}, 30},
    {"small_width_1", {"-w", "1"}, 1},
    {"small_width_4", {"-w", "4"}, 4},
    {"low_16_bits_of_70000_is_4464", {"-w", "70000"}, 4464},
    {"low_16_bits_of_65535_is_minus_1", {"-w", "65535"}, -1},
    {"twenty_nines_give_minus_1", {"-w", "99999999999999999999"}, -1},
    {"minus_twenty_nines_give_1", {"-w", "-99999999999999999999"}, 1},
    {"low_16_bits_of_32767_is_itself", {"-w", "32767"}, 32767},
    // Widths of -20 and below all give the same text, so these two rows show
    // only that the width is one of those; the parser table pins the values.
    {"low_16_bits_of_32768_is_most_negative", {"-w", "32768"}, -32768},
    {"low_16_bits_of_100000_is_minus_31072", {"-w", "100000"}, -31072},
    {"negative_width_accepted", {"-w", "-5"}, -5},
    {"minus_one", {"-w", "-1"}, -1},
    {"not_a_number_gives_zero", {"-w", "abc"}, 0},
    {"value_beginning_with_dash_is_consumed", {"-w", "-x"}, 0},
    {"lone_dash_is_accepted", {"-"}, 78},
    {"lone_dash_then_w", {"-", "-w", "30"}, 30},
    {"unknown_letter_is_an_error", {"-x"}, std::nullopt},
    {"unknown_letter_before_w_is_an_error", {"-xw", "30"}, std::nullopt},
    {"file_name_is_an_error", {"book.tex"}, std::nullopt},
    {"file_name_after_w_value_is_an_error", {"-w", "40", "book.tex"}, std::nullopt},
    {"empty_argument_is_an_error", {""}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(cli, argument_test, testing::ValuesIn(argument_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- the rest

TEST(cli, empty_input_exits_zero_with_no_output)
{
    scratch_dir dir;
    run_result r = run_prozify({}, dir.file("in", ""));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(cli, carriage_returns_are_removed_from_input)
{
    scratch_dir dir;
    run_result r = run_prozify({}, dir.file("in", "One.\r\n\r\nTwo three\r\n"));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "     One.   \n     Two three  \n");
}

TEST(cli, full_device_is_a_write_error_with_status_2)
{
    scratch_dir dir;
    run_result r = run_prozify({}, dir.file("in", probe_source), "/dev/full");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              std::string("prozify: write error: ") + std::strerror(ENOSPC) + "\n");
}

TEST(cli, directory_as_input_is_a_read_error_with_status_2)
{
    run_result r = run_prozify({}, "/");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("prozify: read error: ") + std::strerror(EISDIR) + "\n");
}

int closed_pipe_write_end()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    ::close(fds[0]);
    return fds[1];
}

TEST(cli, closed_pipe_with_sigpipe_ignored_is_a_write_error)
{
    scratch_dir dir;
    int fd = closed_pipe_write_end();
    ASSERT_GE(fd, 0);
    run_result r =
        run_prozify({}, dir.file("in", probe_source), "", fd, sigpipe::ignored);
    ::close(fd);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("prozify: write error: ") + std::strerror(EPIPE) + "\n");
}

TEST(cli, closed_pipe_with_default_sigpipe_ends_the_program_by_the_signal)
{
    scratch_dir dir;
    int fd = closed_pipe_write_end();
    ASSERT_GE(fd, 0);
    run_result r =
        run_prozify({}, dir.file("in", probe_source), "", fd, sigpipe::default_action);
    ::close(fd);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.term_signal, SIGPIPE);
}

} // namespace
