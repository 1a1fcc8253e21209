#include "writer/line_buffer.hpp"

#include <algorithm>
#include <new>

namespace prozify::detail {

namespace {

// A buffer that once held a huge word or kept line gives its memory back when it
// is cleared, so one freak line does not pin it for the rest of the run.
constexpr std::size_t kept_capacity = std::size_t{64} * 1024;

} // namespace

void line_buffer::grow(std::size_t count)
{
    // Written bytes before start_ are dropped once they outweigh the rest, so
    // moving the rest down costs no more than the bytes already written.
    std::size_t live = size_ - start_;
    if (start_ != 0 && start_ >= live) {
        std::memmove(data_.get(), data_.get() + start_, live);
        size_ = live;
        start_ = 0;
    }
    std::size_t needed = size_ + count + read_padding;
    if (needed > capacity_) {
        std::size_t capacity = std::max({needed, 2 * capacity_, std::size_t{256}});
        void* bytes = std::realloc(data_.get(), capacity);
        if (bytes == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(data_.release());
        data_.reset(static_cast<char*>(bytes));
        capacity_ = capacity;
    }
}

void line_buffer::append_text(std::string_view bytes)
{
    for (char c : bytes) {
        append(static_cast<unsigned char>(c), c == ' ');
    }
}

void line_buffer::clear()
{
    if (capacity_ > kept_capacity) {
        data_.reset();
        capacity_ = 0;
    }
    size_ = 0;
    start_ = 0;
    line_len_ = 0;
    squeeze_tail_ = 0;
    last_blank_ = false;
}

} // namespace prozify::detail
