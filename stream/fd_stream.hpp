// The platform's byte streams: reading and writing file descriptors the way a
// filter must, with EINTR and short writes retried and every failure raised as
// io_error naming its reason.
#pragma once

#include <prozify/prozify.hpp>

#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace prozify::detail {

// The system calls underneath, replaceable so that tests can make them fail.
using read_call = ssize_t (*)(int fd, void* buffer, std::size_t count);
using write_call = ssize_t (*)(int fd, const void* bytes, std::size_t count);

// Reads from `fd`; a failed read raises io_error("read error: ...").
read_function fd_reader(int fd, read_call call = ::read);

// Writes all bytes to `fd`; a failed write raises io_error("write error: ...").
write_function fd_writer(int fd, write_call call = ::write);

} // namespace prozify::detail
