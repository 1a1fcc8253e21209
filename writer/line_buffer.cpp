#include "writer/line_buffer.hpp"

namespace prozify {

namespace {

// A buffer that once held a huge word or kept line gives its memory back when it
// is cleared, so one freak line does not pin it for the rest of the run.
constexpr std::size_t kept_capacity = 64 * 1024;

} // namespace

void line_buffer::append_text(std::string_view bytes)
{
    for (char c : bytes) {
        append(static_cast<unsigned char>(c), c == ' ');
    }
}

void line_buffer::clear()
{
    text_.clear();
    if (text_.capacity() > kept_capacity) {
        text_.shrink_to_fit();
    }
    start_ = 0;
    line_len_ = 0;
    squeeze_tail_ = 0;
    separator_pending_ = false;
    last_blank_ = false;
}

std::string_view line_buffer::squeezed()
{
    unsqueeze();
    squeeze_tail_ = has_words() ? 2 : 1;
    text_.append(squeeze_tail_, ' ');
    return std::string_view(text_).substr(start_);
}

void line_buffer::unsqueeze()
{
    text_.resize(text_.size() - squeeze_tail_);
    squeeze_tail_ = 0;
}

void line_buffer::keep_rest(std::size_t offset)
{
    std::size_t squeezed_len = text_.size() - start_;
    unsqueeze();
    line_len_ = squeezed_len - offset;
    if (start_ + offset >= text_.size()) {
        // The rest holds no word: at most the lone space left by a break on the
        // first trailing space.
        text_.clear();
        start_ = 0;
    } else {
        start_ += offset;
        // Written bytes are dropped once they outweigh the rest, so moving the
        // rest down costs no more than the bytes already written.
        if (start_ > text_.size() - start_) {
            text_.erase(0, start_);
            start_ = 0;
        }
    }
    // The rest ends in the squeezed trailing spaces.
    separator_pending_ = true;
    last_blank_ = line_len_ != 0;
}

} // namespace prozify
