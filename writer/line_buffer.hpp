// The text gathered for one paragraph or kept line (`line_buf`).
//
// Every writer squeezes the text before it writes, and squeezing keeps only the
// sequence of words, so the buffer keeps the words squeezed as they arrive: one
// space between words, no leading or trailing space. That makes each write cost
// the length of what it writes, never a re-scan of the whole buffer. Beside the
// words it keeps what the input loop's rules need: `line_len`, the count of
// characters gathered as they came (every space of a run included), and whether
// the last one was whitespace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace prozify {

// Squeezing splits words at tab, CR, LF and space; every other byte, VT, FF and
// `~` included, belongs to a word.
constexpr bool is_squeeze_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class line_buffer {
public:
    // Gathers one character. `loop_blank` tells whether the input loop counts it
    // as whitespace (VT and FF are, though squeezing keeps them in words).
    void append(unsigned char c, bool loop_blank)
    {
        if (is_squeeze_space(c)) {
            separator_pending_ = true;
        } else {
            open_word();
            text_.push_back(static_cast<char>(c));
        }
        ++line_len_;
        last_blank_ = loop_blank;
    }

    // Gathers a run of word bytes: none is whitespace of either kind.
    void append_word_bytes(const unsigned char* bytes, std::size_t count)
    {
        open_word();
        text_.append(reinterpret_cast<const char*>(bytes), count);
        line_len_ += count;
        last_blank_ = false;
    }

    // Gathers bytes inserted by a control word, such as a chapter marker.
    void append_text(std::string_view bytes);

    void clear();

    // Characters gathered, counted as they came; after a filled line has been
    // taken from the front, the length of the squeezed rest.
    std::int64_t line_len() const { return static_cast<std::int64_t>(line_len_); }
    bool empty() const { return line_len_ == 0; }
    bool has_words() const { return text_.size() > start_; }
    bool ends_in_blank() const { return last_blank_; }

    // The words, single-spaced, with no space at either end.
    std::string_view words() const
    {
        return std::string_view(text_).substr(start_);
    }

    // Appends the squeezed form's trailing spaces (two after the last word, or the
    // lone space of a text with no word) and returns the squeezed text, which
    // stays valid until the next change to the buffer.
    std::string_view squeezed();

    // Keeps only the squeezed text from `offset` on, as the rest after a filled
    // line; the buffer must have just been squeezed().
    void keep_rest(std::size_t offset);

    // Drops the trailing spaces that squeezed() added, leaving the text as it was.
    void unsqueeze();

private:
    void open_word()
    {
        if (separator_pending_ && text_.size() > start_) {
            text_.push_back(' ');
        }
        separator_pending_ = false;
    }

    std::string text_;
    std::size_t start_ = 0; // the words begin here; earlier bytes are written
    std::size_t line_len_ = 0;
    std::size_t squeeze_tail_ = 0; // trailing spaces added by squeezed()
    bool separator_pending_ = false;
    bool last_blank_ = false;
};

} // namespace prozify
