#include "stream/text_input.hpp"

#include <utility>

namespace prozify::detail {

text_input::text_input(read_function read)
    : read_(std::move(read)), block_(new unsigned char[block_size])
{
}

namespace {

// Carriage returns never reach the converter, so CR LF and LF read alike
// wherever a block boundary falls. The bytes between two CRs move as one run.
unsigned char* remove_carriage_returns(unsigned char* first, unsigned char* last)
{
    auto* cr = static_cast<unsigned char*>(
        std::memchr(first, '\r', static_cast<std::size_t>(last - first)));
    if (cr == nullptr) {
        return last;
    }
    unsigned char* kept = cr;
    unsigned char* from = cr + 1;
    while (from != last) {
        auto* next = static_cast<unsigned char*>(
            std::memchr(from, '\r', static_cast<std::size_t>(last - from)));
        unsigned char* run_end = next != nullptr ? next : last;
        std::size_t run = static_cast<std::size_t>(run_end - from);
        std::memmove(kept, from, run);
        kept += run;
        if (next == nullptr) {
            break;
        }
        from = next + 1;
    }
    return kept;
}

} // namespace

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
        unsigned char* kept = remove_carriage_returns(first, last);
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

} // namespace prozify::detail
