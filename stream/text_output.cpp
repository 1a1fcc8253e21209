/*
 * Buffers output in block_, with used_ counting the bytes held, and passes them to write_ from
 * drain(). put_long() and put_spaces() fill the block piece by piece, so a run longer than a block
 * goes out in several writes.
 */
#include "stream/text_output.hpp"

#include <algorithm>
#include <utility>

namespace prozify::detail {

text_output::text_output(write_function write)
    : write_(std::move(write)), block_(new char[block_size])
{
}

void text_output::drain()
{
    if (used_ != 0) {
        // Reset first: a sink that throws must not see the same bytes again.
        std::size_t count = std::exchange(used_, 0);
        write_(block_.get(), count);
    }
}

void text_output::flush()
{
    drain();
}

void text_output::put_long(std::string_view bytes)
{
    while (!bytes.empty()) {
        // A block just filled waits until more bytes come; draining it here keeps room above zero,
        // so each pass advances.
        if (used_ == block_size) {
            drain();
        }
        std::size_t room = std::min(bytes.size(), block_size - used_);
        std::memcpy(block_.get() + used_, bytes.data(), room);
        used_ += room;
        bytes.remove_prefix(room);
    }
}

void text_output::put_spaces(std::size_t count)
{
    while (count != 0) {
        if (used_ == block_size) {
            drain();
        }
        std::size_t room = std::min(count, block_size - used_);
        std::memset(block_.get() + used_, ' ', room);
        used_ += room;
        count -= room;
    }
}

} // namespace prozify::detail
