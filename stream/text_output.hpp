// The text as it leaves the converter: bytes gathered into one large block and
// handed to a write_function whenever the block fills, and at flush().
#pragma once

#include <prozify/prozify.hpp>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace prozify::detail {

class text_output {
public:
    static constexpr std::size_t block_size = std::size_t{128} * 1024;

    explicit text_output(write_function write);

    void put(char c)
    {
        if (used_ == block_size) {
            drain();
        }
        block_[used_++] = c;
    }

    void put(std::string_view bytes)
    {
        if (bytes.size() <= block_size - used_) {
            std::memcpy(block_.get() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            put_long(bytes);
        }
    }

    void put_spaces(std::size_t count);

    // Room for `count` contiguous bytes (at most block_size), to be filled in
    // place and then committed with wrote().
    char* room(std::size_t count)
    {
        if (block_size - used_ < count) {
            drain();
        }
        return block_.get() + used_;
    }
    void wrote(std::size_t count) { used_ += count; }
    // Whether room(count) needs no drain, and where it is then.
    bool has_room(std::size_t count) const { return block_size - used_ >= count; }
    char* free_room() { return block_.get() + used_; }

    // Hands everything buffered to the write_function.
    void flush();

private:
    void drain();
    void put_long(std::string_view bytes);

    write_function write_;
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
};

} // namespace prozify::detail
