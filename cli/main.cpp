// prozify: plain-TeX source on standard input, filled plain text on standard
// output. Status 0 on success, 1 for a bad command line, 2 when reading or
// writing fails or memory runs out.
#include "cli/arguments.hpp"
#include "stream/fd_stream.hpp"

#include <prozify/prozify.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::optional<std::int16_t> wrap_limit = prozify::detail::parse_arguments(argc, argv);
    if (!wrap_limit) {
        try {
            prozify::detail::fd_writer(STDOUT_FILENO)(
                prozify::detail::usage_message.data(),
                prozify::detail::usage_message.size());
        } catch (const std::exception&) {
            // The status already says the command line was wrong.
        }
        return 1;
    }
    // Every failure ends in one line and status 2, never in an abort: a word
    // longer than the memory left is as much an error as a full disk.
    try {
        prozify::convert(prozify::detail::fd_reader(STDIN_FILENO),
                         prozify::detail::fd_writer(STDOUT_FILENO), *wrap_limit);
    } catch (const std::bad_alloc&) {
        std::fputs("prozify: out of memory\n", stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "prozify: %s\n", error.what());
        return 2;
    } catch (...) {
        std::fputs("prozify: unknown failure\n", stderr);
        return 2;
    }
    return 0;
}
