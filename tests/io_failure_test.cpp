// Failing standard streams, through the built binary: a full device, a closed
// or read-only standard output, a closed or directory standard input, a reader
// that goes away while SIGPIPE is ignored, and memory that runs out. Each is
// reported as one line "prozify: ..." with status 2, never as success or an
// abort. And, in-process, reads and writes that a signal interrupts are
// carried on, not reported.
#include <prozify/prozify.hpp>

#include "stream/fd_stream.hpp"

#include "tests/run_binary.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <ostream>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using run_binary::scratch_dir;
using run_binary::stream_setup;
using test_support::read_file;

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

// What the binary's standard input and output are. IN is the source file.
enum class setup {
    out_full_device,
    out_closed,
    out_read_only,
    in_closed,
    in_directory,
    out_reader_gone_after_one_byte,
    out_reader_never_reads,
};

struct io_failure_case {
    const char* name;
    setup how;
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
    {"output_to_full_device_flushed_at_end", setup::out_full_device, &small_source,
     stream::write, ENOSPC},
    {"output_to_full_device_in_blocks", setup::out_full_device, &large_source,
     stream::write, ENOSPC},
    {"output_closed", setup::out_closed, &small_source, stream::write, EBADF},
    {"output_open_only_for_reading", setup::out_read_only, &small_source, stream::write,
     EBADF},
    {"input_closed", setup::in_closed, &small_source, stream::read, EBADF},
    {"input_a_directory", setup::in_directory, &small_source, stream::read, EISDIR},
    {"reader_gone_after_one_byte_sigpipe_ignored", setup::out_reader_gone_after_one_byte,
     &large_source, stream::write, EPIPE},
    {"reader_that_never_reads_sigpipe_ignored", setup::out_reader_never_reads,
     &large_source, stream::write, EPIPE},
};

class io_failure_test : public testing::TestWithParam<io_failure_case> {};

TEST_P(io_failure_test, one_error_line_and_status_2)
{
    const auto& c = GetParam();
    scratch_dir dir;
    const std::string in = dir.file("in", *c.source);
    const std::string err = dir.path() + "/err";

    run_binary::child_setup child;
    child.in = stream_setup::reading(in);
    child.out = stream_setup::writing("/dev/null");
    child.err = stream_setup::writing(err);
    int fds[2] = {-1, -1};
    std::thread reader;
    switch (c.how) {
    case setup::out_full_device:
        child.out = stream_setup::writing("/dev/full");
        break;
    case setup::out_closed:
        child.out = stream_setup::closed_stream();
        break;
    case setup::out_read_only:
        child.out = stream_setup::reading(in);
        break;
    case setup::in_closed:
        child.in = stream_setup::closed_stream();
        break;
    case setup::in_directory:
        child.in = stream_setup::reading("/");
        break;
    case setup::out_reader_gone_after_one_byte:
    case setup::out_reader_never_reads:
        // Close-on-exec, so that the binary holds no read end of its own.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        child.out = stream_setup::from_fd(fds[1]);
        child.ignore_sigpipe = true;
        if (c.how == setup::out_reader_never_reads) {
            ::close(fds[0]);
        } else {
            reader = std::thread([read_end = fds[0]] {
                char byte = 0;
                while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
                }
                ::close(read_end);
            });
        }
        break;
    }
    run_binary::exit_result r = run_binary::run(child);
    if (reader.joinable()) {
        reader.join();
    }
    if (fds[1] >= 0) {
        ::close(fds[1]);
    }

    const char* what = c.failing == stream::write ? "write" : "read";
    EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(err), std::string("prozify: ") + what +
                                  " error: " + std::strerror(c.error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(io_failure, io_failure_test, testing::ValuesIn(io_failure_cases),
                         [](const testing::TestParamInfo<io_failure_case>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------ out of memory

#if defined(__SANITIZE_ADDRESS__)
#define PROZIFY_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROZIFY_TEST_ADDRESS_SANITIZER 1
#endif
#endif

// One word longer than the memory the binary may have: it must end with a
// message and status 2, not with an uncaught std::bad_alloc.
TEST(out_of_memory, a_word_larger_than_memory_is_status_2_with_one_line)
{
#ifdef PROZIFY_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
    scratch_dir dir;
    const std::string err = dir.path() + "/err";
    int fds[2];
    // A socket, so that writing on after the binary has gone raises no SIGPIPE
    // here (MSG_NOSIGNAL); close-on-exec, so that the binary holds one end only.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    run_binary::child_setup child;
    child.in = stream_setup::from_fd(fds[1]);
    child.out = stream_setup::writing("/dev/null");
    child.err = stream_setup::writing(err);
    child.address_space = std::size_t{256} << 20;
    std::thread feeder([feed = fds[0]] {
        const std::string block(std::size_t{1} << 20, 'x');
        // At most 2 GiB: far more than the limit lets the binary hold.
        for (int i = 0; i < 2048; ++i) {
            if (::send(feed, block.data(), block.size(), MSG_NOSIGNAL) < 0 &&
                errno != EINTR) {
                break;
            }
        }
        ::close(feed);
    });
    // The feeder's end must not stay open in this process while waiting, nor
    // the binary's in the feeder: both are close-on-exec and closed here.
    run_binary::exit_result r = run_binary::run(child);
    ::close(fds[1]);
    feeder.join();
    EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(err), "prozify: out of memory\n");
#endif
}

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

// A read or write call that fails with EINTR on its first use and then does
// the real call, counting every call; so that the retry is seen to happen.
struct interrupted_once {
    static inline int calls = 0;

    static ssize_t read(int fd, void* buffer, std::size_t count)
    {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, count);
    }
    static ssize_t write(int fd, const void* bytes, std::size_t count)
    {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, bytes, count);
    }
};

TEST(interrupted_io, read_failing_with_eintr_is_retried)
{
    scratch_dir dir;
    const std::string source = "One two.\n\nThree.\n";
    int fd = ::open(dir.file("in", source).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    interrupted_once::calls = 0;
    std::string text;
    prozify::convert(
        prozify::detail::fd_reader(fd, interrupted_once::read),
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); });
    ::close(fd);
    // The interrupted call, the one that read the file and the one at its end.
    EXPECT_EQ(interrupted_once::calls, 3);
    EXPECT_EQ(text, prozify::convert(source));
}

TEST(interrupted_io, write_failing_with_eintr_is_retried)
{
    scratch_dir dir;
    const std::string path = dir.path() + "/out";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    interrupted_once::calls = 0;
    prozify::detail::fd_writer(fd, interrupted_once::write)("some text\n", 10);
    ::close(fd);
    EXPECT_EQ(interrupted_once::calls, 2);
    EXPECT_EQ(read_file(path), "some text\n");
}

// ------------------------------------------------------ a read that fails

const std::string two_paragraphs = "First paragraph, whole.\n\nSecond one.\n\n";

// Gives two whole paragraphs on its first call and fails with EIO after.
struct failing_after_paragraphs {
    static inline bool done = false;

    static ssize_t read(int /*fd*/, void* buffer, std::size_t count)
    {
        if (done) {
            errno = EIO;
            return -1;
        }
        done = true;
        std::size_t n = std::min(count, two_paragraphs.size());
        std::memcpy(buffer, two_paragraphs.data(), n);
        return static_cast<ssize_t>(n);
    }
};

// The source fails after two whole paragraphs: both come out, then the error.
TEST(read_failure, text_read_before_a_failing_read_is_written_then_reported)
{
    failing_after_paragraphs::done = false;
    std::string text;
    try {
        prozify::convert(
            prozify::detail::fd_reader(-1, failing_after_paragraphs::read),
            [&text](const char* bytes, std::size_t count) { text.append(bytes, count); });
        ADD_FAILURE() << "the read error was not reported";
    } catch (const prozify::io_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("read error: ") + std::strerror(EIO));
        EXPECT_EQ(e.code(), std::error_code(EIO, std::generic_category()));
    }
    EXPECT_EQ(text, "     First paragraph, whole.   \n     Second one.   \n");
}

// Through the binary: its standard input is a socket that gives two whole
// paragraphs and is then reset (closed by a peer that left data of its own
// unread, which Linux reports to the reader as ECONNRESET).
TEST(read_failure, binary_writes_the_paragraphs_read_then_reports_the_error)
{
    scratch_dir dir;
    const std::string out = dir.path() + "/out";
    const std::string err = dir.path() + "/err";
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Unread by this end when it closes: that makes the close a reset.
    ASSERT_EQ(::send(fds[1], "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(::send(fds[0], two_paragraphs.data(), two_paragraphs.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(two_paragraphs.size()));
    ::close(fds[0]);
    run_binary::child_setup child;
    child.in = stream_setup::from_fd(fds[1]);
    child.out = stream_setup::writing(out);
    child.err = stream_setup::writing(err);
    run_binary::exit_result r = run_binary::run(child);
    ::close(fds[1]);
    EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(err),
              std::string("prozify: read error: ") + std::strerror(ECONNRESET) + "\n");
    EXPECT_EQ(read_file(out), "     First paragraph, whole.   \n     Second one.   \n");
}

} // namespace
