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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace prozify::detail {

// Squeezing splits words at tab, CR, LF and space; every other byte, VT, FF and
// `~` included, belongs to a word.
constexpr bool is_squeeze_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class line_buffer {
public:
    // At least this many allocated bytes follow the text, so that a reader may
    // load thirty-two bytes at a time without looking where the text ends.
    static constexpr std::size_t read_padding = 32;

    line_buffer() = default;
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;

    // Gathers one character. `loop_blank` tells whether the input loop counts it
    // as whitespace (VT and FF are, though squeezing keeps them in words).
    void append(unsigned char c, bool loop_blank)
    {
        reserve(1);
        if (!is_squeeze_space(c)) {
            data_.get()[size_++] = static_cast<char>(c);
        } else if (ends_in_word()) {
            data_.get()[size_++] = ' ';
        }
        ++line_len_;
        last_blank_ = loop_blank;
    }

    // Gathers bytes inserted by a control word, such as a chapter marker.
    void append_text(std::string_view bytes);

    // Gathers many bytes in a tight loop: the end of the text and whether it
    // ends in a word, a value that lives in registers while the buffer is
    // left alone. open() reserves room for a count of bytes up front; what is
    // put goes to the buffer at commit(), and until then nothing else may
    // change the buffer.
    class appender {
    public:
        // A word byte, or (when `word` is false) a space, tab or newline, which
        // is kept as one space only right after a word: no branch on which.
        void put(unsigned char c, bool word)
        {
            // Arithmetic rather than branches: words and blanks alternate every
            // few bytes, which no branch predictor can follow.
            std::size_t is_word = word ? 1u : 0u;
            std::size_t mask = is_word - 1u; // all ones for a blank
            *out_ = static_cast<char>(c ^ ((c ^ std::size_t{' '}) & mask));
            out_ += is_word | after_word_;
            after_word_ = is_word;
        }

        // Where bytes that need no squeezing may be stored directly: words and
        // single spaces, no space first unless right after a word.
        char* raw_out() const { return out_; }
        void raw_advance(std::size_t count, bool ends_in_word)
        {
            out_ += count;
            after_word_ = ends_in_word ? 1u : 0u;
        }
        bool after_word() const { return after_word_ != 0; }

    private:
        friend class line_buffer;
        appender(char* out, std::size_t after_word) : out_(out), after_word_(after_word)
        {
        }

        // A whole word, so that the pair has no padding and lives in two
        // registers.
        char* out_;
        std::size_t after_word_;
    };

    // Starts gathering at the end of the text, with room for `count` bytes.
    appender open(std::size_t count)
    {
        reserve(count + 1);
        return {data_.get() + size_, ends_in_word() ? 1u : 0u};
    }

    // Hands what `out` put since open() to the buffer, `gathered` characters
    // of input, which may then be used (and changed) as a whole; open() again
    // before putting more.
    void commit(appender out, std::int64_t gathered)
    {
        size_ = static_cast<std::size_t>(out.out_ - data_.get());
        line_len_ += static_cast<std::size_t>(gathered);
        if (gathered != 0) {
            last_blank_ = out.after_word_ == 0;
        }
    }

    // Hands only the bytes put so far to the buffer, for a filled line to be
    // taken from it at once: taking the line sets the buffer's counts, so the
    // characters gathered are not counted. line_taken() goes on after it.
    void commit_for_line(appender out)
    {
        size_ = static_cast<std::size_t>(out.out_ - data_.get());
    }

    // Goes on gathering after commit_for_line() and a filled line, within
    // the room reserved before: the line leaves from the front of the buffer
    // and never moves the rest, which ends in a space, or is empty.
    appender line_taken() { return {data_.get() + size_, 0}; }

    // Clears the buffer, with what was put since the last commit(), and goes
    // on gathering from its start, with room for `count` bytes.
    appender restart(std::size_t count)
    {
        clear();
        reserve(count + 1);
        return {data_.get(), 0};
    }

    // Whether restart() for `count` bytes keeps the memory the buffer has,
    // and restart_in_room() may stand for it.
    bool restarts_in_room(std::size_t count) const
    {
        return capacity_ <= kept_capacity && capacity_ >= count + 1 + read_padding;
    }
    appender restart_in_room()
    {
        empty_text();
        return {data_.get(), 0};
    }

    void clear()
    {
        if (capacity_ > kept_capacity) [[unlikely]] {
            release();
        }
        empty_text();
    }

    // Characters gathered, counted as they came; after a filled line has been
    // taken from the front, the length of the squeezed rest.
    std::int64_t line_len() const { return static_cast<std::int64_t>(line_len_); }
    bool empty() const { return line_len_ == 0; }
    bool has_words() const { return size_ > start_; }
    bool ends_in_blank() const { return last_blank_; }

    // Completes the squeezed form (the words followed by two spaces, or the lone
    // space of a text with no word) and returns it; it stays valid until the next
    // change to the buffer.
    std::string_view squeezed()
    {
        unsqueeze();
        squeeze_tail_ = ends_in_word() ? 2 : 1;
        reserve(squeeze_tail_);
        data_.get()[size_++] = ' ';
        if (squeeze_tail_ == 2) {
            data_.get()[size_++] = ' ';
        }
        return {data_.get() + start_, size_ - start_};
    }

    // The squeezed form laid out in place for one filled line: the words and
    // two spaces after them, or one space when there is no word. Nothing is
    // recorded, so take_line() or any change to the buffer ends it.
    struct line_text {
        const char* bytes;
        std::size_t size;
    };
    line_text line_in_place()
    {
        reserve(2);
        return line_in_room();
    }
    // line_in_place() when has_line_room().
    line_text line_in_room()
    {
        char* const words = data_.get() + start_;
        std::size_t count = size_ - start_;
        count -= (count != 0 && words[count - 1] == ' ') ? 1 : 0;
        words[count] = ' ';
        words[count + 1] = ' ';
        return {words, count + (count != 0 ? 2 : 1)};
    }

    // The bytes of the squeezed words, without the space after the last.
    std::size_t words_size() const
    {
        std::size_t count = size_ - start_;
        return count - ((count != 0 && data_.get()[size_ - 1] == ' ') ? 1 : 0);
    }

    // Whether line_in_place() has the room it needs without growing.
    bool has_line_room() const { return capacity_ - size_ >= 2 + read_padding; }

    // Keeps only the text from `offset` on of the `size` bytes line_in_place()
    // lays out (whether it did or not), as the rest after a filled line. The
    // squeezed text is the words and two spaces, or one space without words. A
    // rest with words keeps the first of the two, stored here, which stands for
    // the whitespace after its last word, and stays where it is; the bytes
    // before it stay as they were until the buffer next changes.
    void take_line(std::size_t offset, std::size_t size)
    {
        line_len_ = size - offset;
        last_blank_ = line_len_ != 0;
        squeeze_tail_ = 0;
        if (offset + 2 < size) {
            data_.get()[start_ + size - 2] = ' ';
            size_ = start_ + size - 1;
            start_ += offset;
        } else {
            size_ = 0;
            start_ = 0;
        }
    }

    // The squeezed words, from the first that no line has taken yet.
    const char* words() const { return data_.get() + start_; }

    // Stores one space after the squeezed words, where a text that ends in a
    // word has none, and returns the end of it; the text itself stays as it
    // is. Needs has_line_room().
    const char* space_after_words()
    {
        char* const after = data_.get() + start_ + words_size();
        *after = ' ';
        return after + 1;
    }

    // Takes a filled line of the words and the space after it, `count` bytes,
    // from the front; the squeezed rest is `rest` characters long, and ends in
    // a blank unless it is empty. The bytes before the rest stay as they were
    // until the buffer next changes.
    void drop_line(std::size_t count, std::size_t rest)
    {
        start_ += count;
        line_len_ = rest;
        last_blank_ = rest != 0;
    }

    // drop_line() for a rest that is not empty.
    void drop_line_before_rest(std::size_t count, std::size_t rest)
    {
        start_ += count;
        line_len_ = rest;
        last_blank_ = true;
    }

    // Undoes squeezed(), leaving the text as it was.
    void unsqueeze()
    {
        size_ -= squeeze_tail_;
        squeeze_tail_ = 0;
    }

private:
    void empty_text()
    {
        size_ = 0;
        start_ = 0;
        line_len_ = 0;
        squeeze_tail_ = 0;
        last_blank_ = false;
    }

    // The words are kept single-spaced from start_ to size_; one space at the end
    // stands for whitespace after the last word.
    bool ends_in_word() const { return size_ > start_ && data_.get()[size_ - 1] != ' '; }

    void reserve(std::size_t count)
    {
        if (capacity_ - size_ < count + read_padding) {
            grow(count);
        }
    }
    void grow(std::size_t count);

    // A buffer that once held a huge word or kept line gives its memory back
    // when it is cleared, so one freak line does not pin it for the rest of
    // the run.
    static constexpr std::size_t kept_capacity = std::size_t{64} * 1024;
    [[gnu::noinline]] void release();

    // malloc'd, so that a buffer growing for one huge word or kept line can be
    // moved by realloc without copying or touching pages it does not use.
    struct free_bytes {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, free_bytes> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t start_ = 0; // the words begin here; earlier bytes are written
    std::size_t line_len_ = 0;
    std::size_t squeeze_tail_ = 0; // spaces added by squeezed()
    bool last_blank_ = false;
};

} // namespace prozify::detail
