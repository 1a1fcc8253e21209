#include "writer/line_buffer.hpp"

#include <algorithm>
#include <new>

namespace prozify::detail {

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

void line_buffer::release()
{
    data_.reset();
    capacity_ = 0;
}

} // namespace prozify::detail
