// The library's entry points: each builds the streams, the writer and the loop
// for one conversion.
#include <prozify/prozify.hpp>

#include "reader/engine.hpp"
#include "reader/input_loop.hpp"
#include "stream/text_input.hpp"
#include "stream/text_output.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <exception>
#include <ios>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

namespace prozify {

io_error::io_error(std::error_code code, const std::string& what)
    : std::system_error(code), message_(what)
{
}

const char* io_error::what() const noexcept
{
    return message_.what();
}

void detail::convert_with_engine(scan_engine engine, const read_function& read,
                                 const write_function& write, std::int16_t wrap_limit)
{
    detail::text_input in(read);
    detail::text_output out(write);
    detail::line_writer writer(out, wrap_limit);
    // The first paragraph is indented like every other.
    writer.set_indent_pending(1);
    detail::run_input_loop(engine, in, writer);
    out.flush();
}

void convert(const read_function& read, const write_function& write, int wrap_limit)
{
    if (!read) {
        throw std::invalid_argument("prozify::convert: the read function is empty");
    }
    if (!write) {
        throw std::invalid_argument("prozify::convert: the write function is empty");
    }
    // A read that fails ends the source there: what was read before is
    // converted and written like any source, and the failure is raised after.
    // It outranks a write failure on the way out, which it may well have caused.
    std::exception_ptr read_failure;
    auto checked_read = [&read, &read_failure](char* buffer,
                                               std::size_t capacity) -> std::size_t {
        std::size_t got = 0;
        try {
            got = read(buffer, capacity);
        } catch (...) {
            read_failure = std::current_exception();
            return 0;
        }
        if (got > capacity) {
            throw std::length_error("prozify::convert: the read function returned " +
                                    std::to_string(got) + " bytes for a capacity of " +
                                    std::to_string(capacity));
        }
        return got;
    };
    try {
        detail::convert_with_engine(detail::best_engine(), checked_read, write,
                                    effective_wrap_limit(wrap_limit));
    } catch (...) {
        if (read_failure) {
            std::rethrow_exception(read_failure);
        }
        throw;
    }
    if (read_failure) {
        std::rethrow_exception(read_failure);
    }
}

std::string convert(std::string_view source, int wrap_limit)
{
    std::string text;
    auto read = [&source](char* buffer, std::size_t capacity) {
        std::size_t count = std::min(capacity, source.size());
        std::copy_n(source.data(), count, buffer);
        source.remove_prefix(count);
        return count;
    };
    auto write = [&text](const char* bytes, std::size_t count) {
        text.append(bytes, count);
    };
    convert(read, write, wrap_limit);
    return text;
}

namespace {

[[noreturn]] void raise_stream_error(const char* what)
{
    throw io_error(std::make_error_code(std::io_errc::stream), what);
}

// Clears a stream's exception mask for one conversion, so that every failure
// shows as a state that the conversion turns into io_error, and sets the mask
// back afterwards. Setting a mask throws at once for any state bit it names, so
// those bits are cleared first: a destructor must not throw.
class exception_mask_guard {
public:
    explicit exception_mask_guard(std::ios& stream)
        : stream_(stream), mask_(stream.exceptions())
    {
        stream_.exceptions(std::ios::goodbit);
    }
    ~exception_mask_guard()
    {
        stream_.clear(stream_.rdstate() & ~mask_);
        stream_.exceptions(mask_);
    }
    exception_mask_guard(const exception_mask_guard&) = delete;
    exception_mask_guard& operator=(const exception_mask_guard&) = delete;
    exception_mask_guard(exception_mask_guard&&) = delete;
    exception_mask_guard& operator=(exception_mask_guard&&) = delete;

private:
    std::ios& stream_;
    std::ios::iostate mask_;
};

} // namespace

void convert(std::istream& source, std::ostream& text, int wrap_limit)
{
    // A stream that failed before we began (a file that did not open) is not
    // an empty source.
    if (source.fail()) {
        raise_stream_error("read error: input stream failed");
    }
    if (text.fail()) {
        raise_stream_error("write error: output stream failed");
    }
    exception_mask_guard source_mask(source);
    exception_mask_guard text_mask(text);
    auto read = [&source](char* buffer, std::size_t capacity) -> std::size_t {
        source.read(buffer, static_cast<std::streamsize>(capacity));
        const auto got = static_cast<std::size_t>(source.gcount());
        // Bytes that came before the failure count; the next call reports it.
        if (source.bad() && got == 0) {
            raise_stream_error("read error: input stream failed");
        }
        return got;
    };
    auto write = [&text](const char* bytes, std::size_t count) {
        if (!text.write(bytes, static_cast<std::streamsize>(count))) {
            raise_stream_error("write error: output stream failed");
        }
    };
    convert(read, write, wrap_limit);
    if (!text.flush()) {
        raise_stream_error("write error: output stream failed");
    }
    // The last read stopped short at the end and set failbit; the source did
    // not fail, it ended.
    source.clear(source.rdstate() & ~std::ios::failbit);
}

} // namespace prozify
