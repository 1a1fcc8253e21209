// Running the prozify binary from a test without a shell, with its standard
// streams set up exactly, and a scratch directory of the test's own for the
// files it reads and writes.
#pragma once

#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace run_binary {

// A fresh directory under the build tree, removed with its contents at the end.
// Its name holds a space and a quote, so that nothing that handles its paths
// can lean on a shell.
class scratch_dir {
public:
    scratch_dir()
    {
        std::string pattern =
            std::string(PROZIFY_TEST_SCRATCH) + "/prozify test's XXXXXX";
        std::filesystem::create_directories(PROZIFY_TEST_SCRATCH);
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        }
        path_ = pattern;
    }
    ~scratch_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    scratch_dir(scratch_dir&&) = delete;
    scratch_dir& operator=(scratch_dir&&) = delete;

    const std::string& path() const { return path_; }

    // The path of `name` in the directory, made with `content`.
    std::string file(const std::string& name, const std::string& content) const
    {
        std::string p = path_ + "/" + name;
        test_support::write_file(p, content);
        return p;
    }

private:
    std::string path_;
};

// What one of the child's standard streams is.
struct stream_setup {
    enum class kind { inherit, read_file, write_file, descriptor, closed };
    kind how = kind::inherit;
    std::string path;
    int fd = -1;

    static stream_setup reading(const std::string& path)
    {
        return {kind::read_file, path, -1};
    }
    static stream_setup writing(const std::string& path)
    {
        return {kind::write_file, path, -1};
    }
    static stream_setup from_fd(int fd) { return {kind::descriptor, "", fd}; }
    static stream_setup closed_stream() { return {kind::closed, "", -1}; }
};

struct child_setup {
    std::vector<std::string> args;
    stream_setup in;
    stream_setup out;
    stream_setup err;
    bool ignore_sigpipe = false;
    // Limits the child's address space to this many bytes when not 0.
    rlim_t address_space = 0;
};

struct exit_result {
    bool exited = false;
    int status = -1;     // the exit status when exited
    int term_signal = 0; // the signal when killed
};

namespace internal {

// In the child between fork and exec: only async-signal-safe calls.
inline bool set_up_stream(const stream_setup& s, int target)
{
    int fd = -1;
    switch (s.how) {
    case stream_setup::kind::inherit:
        return true;
    case stream_setup::kind::closed:
        ::close(target);
        return true;
    case stream_setup::kind::descriptor:
        return ::dup2(s.fd, target) == target;
    case stream_setup::kind::read_file:
        fd = ::open(s.path.c_str(), O_RDONLY);
        break;
    case stream_setup::kind::write_file:
        fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
    }
    if (fd < 0) {
        return false;
    }
    if (fd != target) {
        if (::dup2(fd, target) != target) {
            return false;
        }
        ::close(fd);
    }
    return true;
}

} // namespace internal

// Runs PROZIFY_BINARY with `setup` (fork and exec, no shell) and waits for it.
inline exit_result run(const child_setup& setup)
{
    std::vector<std::string> argv_strings{PROZIFY_BINARY};
    argv_strings.insert(argv_strings.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    exit_result r;
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        // Descriptors the child is given by number are set up before files are
        // opened over the standard ones.
        bool ok = internal::set_up_stream(setup.in, STDIN_FILENO) &&
                  internal::set_up_stream(setup.out, STDOUT_FILENO) &&
                  internal::set_up_stream(setup.err, STDERR_FILENO);
        ::signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (setup.address_space != 0) {
            struct rlimit limit {
                setup.address_space, setup.address_space
            };
            ok = ok && ::setrlimit(RLIMIT_AS, &limit) == 0;
        }
        if (ok) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return r;
        }
    }
    if (WIFEXITED(wstatus)) {
        r.exited = true;
        r.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        r.term_signal = WTERMSIG(wstatus);
    }
    return r;
}

} // namespace run_binary
