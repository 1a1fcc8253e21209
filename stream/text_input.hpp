// The source as the converter sees it: bytes pulled in large blocks from a
// read_function, with every carriage return removed as each block arrives, so
// that no rule downstream depends on where one block ends and the next begins.
#pragma once

#include <prozify/prozify.hpp>

#include <cstddef>
#include <cstring>
#include <memory>

namespace prozify::detail {

class text_input {
public:
    static constexpr std::size_t block_size = std::size_t{128} * 1024;
    // Allocated bytes past the end of the block, so that a scanner may load and
    // store whole vectors at any position of the block without a bounds check.
    // They hold no input; what a scanner reads there it must ignore.
    static constexpr std::size_t slack = 64;

    explicit text_input(read_function read);

    // The next byte, or -1 at end of input.
    int get()
    {
        if (pos_ == end_ && !refill()) {
            return -1;
        }
        return *pos_++;
    }

    // The unread bytes of the current block; empty when a refill is due. The loop
    // scans runs in place through these and calls consume() for what it took.
    const unsigned char* begin() const { return pos_; }
    const unsigned char* end() const { return end_; }
    void consume(std::size_t count) { pos_ += count; }

    // Reads the next block into view; false at end of input.
    bool refill();

    // Discards bytes up to and including the next newline. False when the input
    // ended first.
    bool skip_line();

    // Copies the bytes from `first` to `last` to `out` without their carriage
    // returns and returns the end of what it wrote. It may write up to 64
    // bytes past that end, and read up to 64 past `last`.
    using carriage_return_remover = unsigned char* (*)(const unsigned char* first,
                                                       const unsigned char* last,
                                                       unsigned char* out);
    // A faster way for the CPU at hand (a scanning engine sets its own before
    // it reads); where blocks are compacted in place, as without SSE2, it is
    // not used.
    void use_carriage_return_remover(carriage_return_remover remover)
    {
        remove_carriage_returns_ = remover;
    }

private:
    read_function read_;
    carriage_return_remover remove_carriage_returns_;
    std::unique_ptr<unsigned char[]> block_;
    // Where a block that held carriage returns is compacted to, made when the
    // first one comes.
    std::unique_ptr<unsigned char[]> compacted_;
    // What of the compacted block is still to be handed out after the bytes
    // that came before its first CR.
    const unsigned char* pending_first_ = nullptr;
    const unsigned char* pending_last_ = nullptr;
    const unsigned char* pos_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool at_end_ = false;
};

} // namespace prozify::detail
