// Failing standard streams, through the built binary run by the shell: a full
// device, a closed or read-only standard output, a closed or directory
// standard input, and a reader that goes away while SIGPIPE is ignored. Each is
// reported as one line "prozify: write error: ..." or "prozify: read error: ..."
// with status 2, never as success. And, in-process, reads and writes that a
// signal interrupts are carried on, not reported.
#include <prozify/prozify.hpp>

#include "stream/fd_stream.hpp"

#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using test_support::read_file;
using test_support::write_file;

void replace_all(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

std::string paragraph(std::size_t words)
{
    std::string s;
    for (std::size_t i = 0; i < words; ++i) {
        s += "word ";
    }
    return s + "\n\n";
}

// A few lines: all of the text stays in the output buffer until the end.
const std::string small_source = paragraph(40);
// Megabytes of text: far more than a pipe holds or an output block takes.
const std::string large_source = paragraph(800000);

enum class stream { read, write };

struct io_failure_case {
    const char* name;
    // Shell commands; @BIN@, @IN@, @ERR@ and @STATUS@ stand for the binary, the
    // input file, the file for its standard error, and the file that gets its
    // exit status.
    const char* command;
    const std::string* source;
    stream failing;
    int error;
};

// Test names carry the case; print only its name.
void PrintTo(const io_failure_case& c, std::ostream* os)
{
    *os << c.name;
}

const io_failure_case io_failure_cases[] = {
    {"output_to_full_device_flushed_at_end",
     "'@BIN@' < '@IN@' > /dev/full 2> '@ERR@'; echo $? > '@STATUS@'", &small_source,
     stream::write, ENOSPC},
    {"output_to_full_device_in_blocks",
     "'@BIN@' < '@IN@' > /dev/full 2> '@ERR@'; echo $? > '@STATUS@'", &large_source,
     stream::write, ENOSPC},
    {"output_closed", "'@BIN@' < '@IN@' >&- 2> '@ERR@'; echo $? > '@STATUS@'",
     &small_source, stream::write, EBADF},
    {"output_open_only_for_reading",
     "'@BIN@' < '@IN@' 1< '@IN@' 2> '@ERR@'; echo $? > '@STATUS@'", &small_source,
     stream::write, EBADF},
    {"input_closed", "'@BIN@' <&- > /dev/null 2> '@ERR@'; echo $? > '@STATUS@'",
     &small_source, stream::read, EBADF},
    {"input_a_directory", "'@BIN@' < / > /dev/null 2> '@ERR@'; echo $? > '@STATUS@'",
     &small_source, stream::read, EISDIR},
    {"reader_gone_after_one_byte_sigpipe_ignored",
     "trap '' PIPE; { '@BIN@' < '@IN@' 2> '@ERR@'; echo $? > '@STATUS@'; }"
     " | head -c 1 > /dev/null",
     &large_source, stream::write, EPIPE},
    {"reader_that_never_reads_sigpipe_ignored",
     "trap '' PIPE; { '@BIN@' < '@IN@' 2> '@ERR@'; echo $? > '@STATUS@'; } | true",
     &large_source, stream::write, EPIPE},
};

class io_failure_test : public testing::TestWithParam<io_failure_case> {};

TEST_P(io_failure_test, one_error_line_and_status_2)
{
    const auto& c = GetParam();
    char dir_name[] = "/tmp/prozify_io_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_name), nullptr);
    const std::string dir = dir_name;
    const std::string in = dir + "/in", err = dir + "/err", status = dir + "/status";
    write_file(in, *c.source);

    std::string command = c.command;
    replace_all(command, "@BIN@", PROZIFY_BINARY);
    replace_all(command, "@IN@", in);
    replace_all(command, "@ERR@", err);
    replace_all(command, "@STATUS@", status);
    // The shell's own status is that of its last command; the binary's is in
    // the status file.
    ASSERT_NE(std::system(command.c_str()), -1) << "cannot run the shell";

    const char* what = c.failing == stream::write ? "write" : "read";
    EXPECT_EQ(read_file(status), "2\n");
    EXPECT_EQ(read_file(err), std::string("prozify: ") + what +
                                  " error: " + std::strerror(c.error) + "\n");

    for (const std::string& f : {in, err, status}) {
        ::unlink(f.c_str());
    }
    ::rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(io_failure, io_failure_test, testing::ValuesIn(io_failure_cases),
                         [](const testing::TestParamInfo<io_failure_case>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------ interrupted calls

void on_signal(int) {}

// Installs a handler for SIGUSR1 without SA_RESTART, so that a blocked read or
// write it interrupts returns EINTR, or a short count once some bytes moved.
class interrupting_signal {
public:
    interrupting_signal()
    {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &old_);
    }
    ~interrupting_signal() { sigaction(SIGUSR1, &old_, nullptr); }
    interrupting_signal(const interrupting_signal&) = delete;
    interrupting_signal& operator=(const interrupting_signal&) = delete;

private:
    struct sigaction old_ {};
};

TEST(interrupted_io, write_interrupted_by_signals_is_carried_on)
{
    interrupting_signal signal;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string data;
    for (int i = 0; data.size() < 8 * 1024 * 1024; ++i) {
        data += std::to_string(i) + ' ';
    }
    std::atomic<bool> done{false};
    std::string failure;
    std::thread writer([&] {
        try {
            prozify::detail::fd_writer(fds[1])(data.data(), data.size());
        } catch (const prozify::io_error& e) {
            failure = e.what();
        }
        done = true;
        ::close(fds[1]);
    });
    std::string got;
    char buffer[4096];
    for (;;) {
        if (!done) {
            pthread_kill(writer.native_handle(), SIGUSR1);
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(got == data) << "got " << got.size() << " of " << data.size() << " bytes";
}

TEST(interrupted_io, read_interrupted_by_signals_is_carried_on)
{
    interrupting_signal signal;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string source;
    for (int i = 0; i < 2000; ++i) {
        source += "Line " + std::to_string(i) + " of the text. \\chap\n";
        if (i % 7 == 0) {
            source += "\n";
        }
    }
    std::string text;
    std::string failure;
    std::thread reader([&] {
        try {
            prozify::convert(prozify::detail::fd_reader(fds[0]),
                             [&text](const char* bytes, std::size_t count) {
                                 text.append(bytes, count);
                             });
        } catch (const prozify::io_error& e) {
            failure = e.what();
        }
    });
    // Small writes, each followed by a signal, catch the reader waiting often.
    for (std::size_t at = 0; at < source.size(); at += 100) {
        std::size_t count = std::min<std::size_t>(100, source.size() - at);
        if (::write(fds[1], source.data() + at, count) != static_cast<ssize_t>(count)) {
            ADD_FAILURE() << "cannot feed the pipe: " << std::strerror(errno);
            break;
        }
        pthread_kill(reader.native_handle(), SIGUSR1);
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(text, prozify::convert(source));
}

} // namespace
