// run_timed: runs one command and reports what it cost, for bench/run.
//
//   run_timed SECONDS REPORT COMMAND [ARG...]
//
// Runs COMMAND with this process's standard input, output and error, waits for
// it and writes one line to the file REPORT:
//
//   WALL_SECONDS USER_SECONDS SYSTEM_SECONDS PEAK_RSS_KIB
//
// CPU times come from the kernel's accounting of the child (microseconds),
// wall time from the monotonic clock. After SECONDS the command is killed.
// Status: the command's own, 124 when it was killed for taking too long, 125
// when it could not be started or the report not written, 128+N when signal N
// ended it.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int status_timed_out = 124;
constexpr int status_not_run = 125;

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: run_timed SECONDS REPORT COMMAND [ARG...]\n", stderr);
        return status_not_run;
    }
    char* end = nullptr;
    long limit = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || limit <= 0) {
        std::fprintf(stderr, "run_timed: bad time limit '%s'\n", argv[1]);
        return status_not_run;
    }
    std::FILE* report = std::fopen(argv[2], "w");
    if (report == nullptr) {
        std::fprintf(stderr, "run_timed: cannot open %s: %s\n", argv[2],
                     std::strerror(errno));
        return status_not_run;
    }

    // The child waits for nothing: SIGALRM is blocked here and delivered to
    // sigtimedwait below, together with SIGCHLD.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGALRM);
    sigprocmask(SIG_BLOCK, &wanted, nullptr);

    const double start = now();
    pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "run_timed: fork: %s\n", std::strerror(errno));
        return status_not_run;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &wanted, nullptr);
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "run_timed: cannot run %s: %s\n", argv[3],
                     std::strerror(errno));
        _exit(status_not_run);
    }
    alarm(static_cast<unsigned>(limit));

    int wait_status = 0;
    rusage usage{};
    bool timed_out = false;
    while (true) {
        pid_t done = wait4(child, &wait_status, WNOHANG, &usage);
        if (done == child) {
            break;
        }
        int sig = sigwaitinfo(&wanted, nullptr);
        if (sig == SIGALRM && !timed_out) {
            timed_out = true;
            kill(child, SIGKILL);
        }
    }
    const double wall = now() - start;
    alarm(0);

    std::fprintf(report, "%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime),
                 seconds(usage.ru_stime), usage.ru_maxrss);
    if (std::fclose(report) != 0) {
        std::fprintf(stderr, "run_timed: cannot write %s\n", argv[2]);
        return status_not_run;
    }
    if (timed_out) {
        return status_timed_out;
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}
