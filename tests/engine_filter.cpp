// engine_filter: prozify's conversion with a chosen scanning engine, for the
// differential test. Never installed.
//
//   engine_filter ENGINE [-w N] [--short-reads SEED]
//   engine_filter --list
//
// Reads standard input and writes standard output like prozify, but through the
// engine named ENGINE (portable, sse2, avx2 or avx512). With --short-reads
// every read hands the converter 1 to 5000 bytes, the sizes drawn from SEED, so
// that read ends fall at new places on each run. --list prints the engines this build and
// CPU can run, one a line. Status 0 on success, 1 for a bad command line, 2 for
// an I/O error, 77 when ENGINE exists but this CPU cannot run it.
#include "reader/engine.hpp"
#include "stream/fd_stream.hpp"

#include <prozify/prozify.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

using prozify::detail::scan_engine;

constexpr int status_unavailable = 77;
constexpr std::size_t longest_short_read = 5000;

int usage()
{
    std::fputs("usage: engine_filter ENGINE [-w N] [--short-reads SEED]\n"
               "       engine_filter --list\n",
               stderr);
    return 1;
}

bool parse_number(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// Fills `buffer` with exactly `count` bytes of standard input unless it ends
// first, so that the sizes the converter sees follow from the seed alone and not
// from how a pipe happens to deliver its bytes.
std::size_t read_fully(const prozify::read_function& read, char* buffer,
                       std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        std::size_t got = read(buffer + filled, count - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (scan_engine engine : prozify::detail::all_engines) {
            if (prozify::detail::engine_available(engine)) {
                std::printf("%s\n",
                            std::string(prozify::detail::engine_name(engine)).c_str());
            }
        }
        return 0;
    }
    if (argc < 2) {
        return usage();
    }
    std::optional<scan_engine> engine = prozify::detail::engine_from_name(argv[1]);
    if (!engine) {
        return usage();
    }
    long long width = prozify::default_wrap_limit;
    bool short_reads = false;
    std::uint64_t seed = 0;
    for (int i = 2; i < argc; i += 2) {
        std::string_view option = argv[i];
        long long value = 0;
        if (i + 1 == argc) {
            return usage();
        }
        if (option == "-w" && parse_number(argv[i + 1], INT16_MIN, INT16_MAX, value)) {
            width = value;
        } else if (option == "--short-reads" &&
                   parse_number(argv[i + 1], 0, INT64_MAX, value)) {
            short_reads = true;
            seed = static_cast<std::uint64_t>(value);
        } else {
            return usage();
        }
    }
    if (!prozify::detail::engine_available(*engine)) {
        std::fprintf(stderr, "engine_filter: this CPU cannot run the %s engine\n",
                     argv[1]);
        return status_unavailable;
    }

    prozify::read_function read = prozify::detail::fd_reader(STDIN_FILENO);
    if (short_reads) {
        // splitmix64: a fresh size for every read, the same sizes for every engine.
        // The sizes are spread over their order of magnitude (a bound of 1, 2,
        // 4, ... 4096 or 5000 first), so that a small document meets many read
        // ends too.
        read = [whole = std::move(read), state = seed](char* buffer,
                                                       std::size_t capacity) mutable {
            state += 0x9e3779b97f4a7c15u;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
            z ^= z >> 31;
            std::uint64_t bound =
                std::min<std::uint64_t>(std::uint64_t{1} << (z % 14), longest_short_read);
            std::size_t want = 1 + static_cast<std::size_t>((z >> 8) % bound);
            return read_fully(whole, buffer, std::min(want, capacity));
        };
    }
    try {
        prozify::detail::convert_with_engine(*engine, read,
                                             prozify::detail::fd_writer(STDOUT_FILENO),
                                             static_cast<std::int16_t>(width));
    } catch (const prozify::io_error& error) {
        std::fprintf(stderr, "engine_filter: %s\n", error.what());
        return 2;
    }
    return 0;
}
