// The prozify binary: option parsing, the usage message, exit statuses and the
// reporting of read and write failures.
#include <prozify/prozify.hpp>

#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using test_support::read_file;

const std::string usage = "usage: prozify [-w wrap_limit]\n";

// A paragraph long enough that every width below a few thousand breaks it
// differently, and a centred line whose centring depends on the width.
const std::string probe_source =
    "\\centerline{Probe}\n"
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod\n"
    "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam,\n"
    "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo.\n\n";

class temp_file {
public:
    explicit temp_file(const std::string& content = "")
    {
        char name[] = "/tmp/prozify_cli_XXXXXX";
        int fd = ::mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        path_ = name;
        if (!content.empty() && ::write(fd, content.data(), content.size()) !=
                                    static_cast<ssize_t>(content.size())) {
            ::close(fd);
            throw std::runtime_error("write failed");
        }
        ::close(fd);
    }
    ~temp_file() { ::unlink(path_.c_str()); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    const std::string& path() const { return path_; }
    std::string content() const { return read_file(path_); }

private:
    std::string path_;
};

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
    temp_file out_file;
    temp_file err_file;
    std::vector<std::string> argv_strings{PROZIFY_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        const std::string& target = stdout_path.empty() ? out_file.path() : stdout_path;
        posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_TRUNC,
                                         0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_file.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    struct sigaction old_action {};
    struct sigaction ignore_action {};
    ignore_action.sa_handler = SIG_IGN;
    sigemptyset(&ignore_action.sa_mask);
    if (pipe_signal == sigpipe::default_action) {
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    } else {
        // An ignored disposition is inherited across exec.
        sigaction(SIGPIPE, &ignore_action, &old_action);
    }

    pid_t pid = -1;
    int rc = posix_spawn(&pid, PROZIFY_BINARY, &actions, &attr, argv.data(), environ);
    if (pipe_signal == sigpipe::ignored) {
        sigaction(SIGPIPE, &old_action, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    run_result r;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << PROZIFY_BINARY << ": " << std::strerror(rc);
        return r;
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        r.exited = true;
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        r.term_signal = WTERMSIG(wstatus);
    }
    if (stdout_fd < 0 && stdout_path.empty()) {
        r.out = out_file.content();
    }
    r.err = err_file.content();
    return r;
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
        temp_file source(probe_source);
        run_result r = run_prozify(c.args, source.path());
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
    {"low_16_bits_of_70000_is_4464", {"-w", "70000"}, 4464},
    {"low_16_bits_of_32768_is_most_negative", {"-w", "32768"}, -32768},
    {"negative_width_accepted", {"-w", "-5"}, -5},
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

TEST(cli, value_too_large_for_atol_is_deterministic)
{
    temp_file source(probe_source);
    for (const char* value : {"99999999999999999999", "-99999999999999999999"}) {
        run_result first = run_prozify({"-w", value}, source.path());
        run_result second = run_prozify({"-w", value}, source.path());
        ASSERT_TRUE(first.exited) << value;
        EXPECT_EQ(first.status, 0) << value;
        EXPECT_EQ(first.err, "") << value;
        EXPECT_EQ(first.out, second.out) << value;
        EXPECT_EQ(second.status, 0) << value;
    }
}

TEST(cli, empty_input_exits_zero_with_no_output)
{
    temp_file source;
    run_result r = run_prozify({}, source.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(cli, carriage_returns_are_removed_from_input)
{
    temp_file source("One.\r\n\r\nTwo three\r\n");
    run_result r = run_prozify({}, source.path());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "     One.   \n     Two three  \n");
}

TEST(cli, full_device_is_a_write_error_with_status_2)
{
    temp_file source(probe_source);
    run_result r = run_prozify({}, source.path(), "/dev/full");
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
    temp_file source(probe_source);
    int fd = closed_pipe_write_end();
    ASSERT_GE(fd, 0);
    run_result r = run_prozify({}, source.path(), "", fd, sigpipe::ignored);
    ::close(fd);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("prozify: write error: ") + std::strerror(EPIPE) + "\n");
}

TEST(cli, closed_pipe_with_default_sigpipe_ends_the_program_by_the_signal)
{
    temp_file source(probe_source);
    int fd = closed_pipe_write_end();
    ASSERT_GE(fd, 0);
    run_result r = run_prozify({}, source.path(), "", fd, sigpipe::default_action);
    ::close(fd);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.term_signal, SIGPIPE);
}

} // namespace
