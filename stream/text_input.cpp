#include "stream/text_input.hpp"

#include <algorithm>
#include <utility>

namespace prozify {

text_input::text_input(read_function read)
    : read_(std::move(read)), block_(new unsigned char[block_size])
{
}

bool text_input::refill()
{
    while (!at_end_) {
        std::size_t got = read_(reinterpret_cast<char*>(block_.get()), block_size);
        if (got == 0) {
            at_end_ = true;
            break;
        }
        unsigned char* first = block_.get();
        unsigned char* last = first + got;
        // Carriage returns never reach the converter, so CR LF and LF read alike
        // wherever a block boundary falls.
        unsigned char* kept = last;
        if (auto* cr = static_cast<unsigned char*>(std::memchr(first, '\r', got))) {
            kept = std::remove(cr, last, static_cast<unsigned char>('\r'));
        }
        if (kept != first) {
            pos_ = first;
            end_ = kept;
            return true;
        }
    }
    pos_ = end_;
    return false;
}

bool text_input::skip_line()
{
    for (;;) {
        const void* newline =
            std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
        if (newline != nullptr) {
            pos_ = static_cast<const unsigned char*>(newline) + 1;
            return true;
        }
        pos_ = end_;
        if (!refill()) {
            return false;
        }
    }
}

} // namespace prozify
