// The platform's byte streams: reading and writing file descriptors the way a
// filter must, with EINTR and short writes retried and every failure raised as
// io_error naming its reason.
#pragma once

#include <prozify/prozify.hpp>

namespace prozify::detail {

// Reads from `fd`; a failed read raises io_error("read error: ...").
read_function fd_reader(int fd);

// Writes all bytes to `fd`; a failed write raises io_error("write error: ...").
write_function fd_writer(int fd);

} // namespace prozify::detail
