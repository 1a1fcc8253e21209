// prozify: plain-TeX source in, filled plain ASCII text out.
//
// The converter reads TeX source as bytes, drops comments, `$` and braces, acts on
// a fixed set of control words, drops every other control word, and refills
// paragraphs to a line width. It keeps no state between calls, so any number of
// conversions may run one after another in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace prozify {

// The line width used when none is given.
inline constexpr std::int16_t default_wrap_limit = 78;

// Thrown when the source cannot be read or the text cannot be written. what()
// reads "read error: REASON" or "write error: REASON".
class io_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills up to `capacity` bytes at `buffer` with source bytes and returns how many
// it stored; 0 means end of input. May throw io_error.
using read_function = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Takes `count` bytes of converted text; must take all of them or throw io_error.
using write_function = std::function<void(const char* bytes, std::size_t count)>;

// Converts the whole source to text filled to `wrap_limit` columns. Carriage
// returns in the source are ignored, so CR LF and LF line ends read alike.
std::string convert(std::string_view source,
                    std::int16_t wrap_limit = default_wrap_limit);

// Converts from `source` to `text` in blocks, in constant memory apart from the
// longest word or kept line. Reads stop at the stream's end; a stream that goes
// bad, or a text stream that fails, raises io_error.
void convert(std::istream& source, std::ostream& text,
             std::int16_t wrap_limit = default_wrap_limit);

// The general form behind the two above: pulls source blocks from `read` and
// pushes text blocks to `write`. The block boundaries never change the result.
void convert(const read_function& read, const write_function& write,
             std::int16_t wrap_limit = default_wrap_limit);

} // namespace prozify
