// prozify: plain-TeX source in, filled plain ASCII text out.
//
// The converter reads TeX source as bytes, drops comments, `$` and braces, acts on
// a fixed set of control words, drops every other control word, and refills
// paragraphs to a line width. It keeps no state between calls, so any number of
// conversions may run one after another in one process.
//
// This header needs C++17 or later; the library itself is built as C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// Marks what the library exports; everything else in it is hidden.
#if defined(__GNUC__) || defined(__clang__)
#define PROZIFY_EXPORT __attribute__((visibility("default")))
#else
#define PROZIFY_EXPORT
#endif

namespace prozify {

// The line width used when none is given.
inline constexpr int default_wrap_limit = 78;

// The width that a wrap_limit argument sets: the low 16 bits of the value read
// as a signed number, the rule the command line's -w follows too. So 32767
// stays 32767, 32768 gives -32768, 65535 gives -1, 65536 gives 0, 70000 gives
// 4464 and 100000 gives -31072. Zero and negative widths are valid widths.
constexpr std::int16_t effective_wrap_limit(int wrap_limit) noexcept
{
    // Masking the unsigned value and subtracting 2^16 is exact in C++17, where
    // converting an out-of-range value to int16_t is not.
    const auto low =
        static_cast<std::int32_t>(static_cast<unsigned>(wrap_limit) & 0xFFFFu);
    return static_cast<std::int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// Thrown when the source cannot be read or the text cannot be written. what()
// reads "read error: REASON" or "write error: REASON". code() is the errno value
// behind it (in std::generic_category()), or std::io_errc::stream when a C++
// stream failed.
class PROZIFY_EXPORT io_error : public std::system_error {
public:
    // `what` is the whole message, such as "read error: Is a directory".
    io_error(std::error_code code, const std::string& what);

    const char* what() const noexcept override;

private:
    // A cheap, nothrow-copyable holder for the message.
    std::runtime_error message_;
};

// Fills up to `capacity` bytes at `buffer` with source bytes and returns how many
// it stored, at most `capacity`; 0 means end of input. May throw io_error.
using read_function = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Takes `count` bytes of converted text; must take all of them or throw io_error.
using write_function = std::function<void(const char* bytes, std::size_t count)>;

// Converts the whole source to text filled to effective_wrap_limit(wrap_limit)
// columns. Carriage returns in the source are ignored, so CR LF and LF line ends
// read alike. Throws nothing but std::bad_alloc.
PROZIFY_EXPORT std::string convert(std::string_view source,
                                   int wrap_limit = default_wrap_limit);

// The general form behind the other two: pulls source blocks from `read` and
// pushes text blocks to `write`. The block boundaries never change the result.
// Throws:
// - std::invalid_argument, before anything is read, when `read` or `write` is
//   empty;
// - std::length_error when `read` returns more than the capacity it was given;
// - whatever `read` throws; the source then counts as ending where it failed,
//   and the text of what was read before is passed to `write` first;
// - whatever `write` throws, and std::bad_alloc.
PROZIFY_EXPORT void convert(const read_function& read, const write_function& write,
                            int wrap_limit = default_wrap_limit);

// Converts from `source` to `text` in blocks, in constant memory apart from the
// longest word or kept line. Reading stops at the end of `source`. Throws:
// - io_error("read error: ...") when `source` has already failed on entry (a
//   file that did not open is not an empty source) or goes bad while being
//   read; the text of what was read before is written to `text` first;
// - io_error("write error: ...") when `text` has failed on entry or fails;
// - std::bad_alloc.
// The streams' exception masks do not change this, and are as they were on
// return. On success `source` is at its end: eofbit is set, failbit is not
// (state bits that its mask names are cleared on return, so that restoring the
// mask throws nothing).
PROZIFY_EXPORT void convert(std::istream& source, std::ostream& text,
                            int wrap_limit = default_wrap_limit);

} // namespace prozify
