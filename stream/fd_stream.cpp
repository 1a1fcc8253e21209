/*
 * Wraps a descriptor and a system call in closures that hold only copies of both, so the
 * descriptor must stay open while they are in use; nothing here closes it.
 */
#include "stream/fd_stream.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace prozify::detail {

namespace {

// Takes the error number by value, so the string building below cannot change it through errno.
[[noreturn]] void raise_io_error(const char* what, int error)
{
    throw io_error(std::error_code(error, std::generic_category()),
                   std::string(what) + ": " + std::strerror(error));
}

} // namespace

read_function fd_reader(int fd, read_call call)
{
    return [fd, call](char* buffer, std::size_t capacity) -> std::size_t {
        for (;;) {
            ssize_t got = call(fd, buffer, capacity);
            // Zero, the end of input, is returned like any short count.
            if (got >= 0) {
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                raise_io_error("read error", errno);
            }
        }
    };
}

write_function fd_writer(int fd, write_call call)
{
    return [fd, call](const char* bytes, std::size_t count) {
        while (count != 0) {
            ssize_t put = call(fd, bytes, count);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                raise_io_error("write error", errno);
            }
            // No progress without an errno: retrying could loop forever.
            if (put == 0) {
                raise_io_error("write error", EIO);
            }
            // If 4 of 10 bytes went out, the next call gets the other 6.
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
    };
}

} // namespace prozify::detail
