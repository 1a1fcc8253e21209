// The library's entry points: each builds the streams, the writer and the loop
// for one conversion.
#include <prozify/prozify.hpp>

#include "reader/engine.hpp"
#include "reader/input_loop.hpp"
#include "stream/text_input.hpp"
#include "stream/text_output.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <istream>
#include <ostream>

namespace prozify {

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

void convert(const read_function& read, const write_function& write,
             std::int16_t wrap_limit)
{
    detail::convert_with_engine(detail::best_engine(), read, write, wrap_limit);
}

std::string convert(std::string_view source, std::int16_t wrap_limit)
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

void convert(std::istream& source, std::ostream& text, std::int16_t wrap_limit)
{
    auto read = [&source](char* buffer, std::size_t capacity) -> std::size_t {
        source.read(buffer, static_cast<std::streamsize>(capacity));
        if (source.bad()) {
            throw io_error("read error: input stream failed");
        }
        return static_cast<std::size_t>(source.gcount());
    };
    auto write = [&text](const char* bytes, std::size_t count) {
        if (!text.write(bytes, static_cast<std::streamsize>(count))) {
            throw io_error("write error: output stream failed");
        }
    };
    convert(read, write, wrap_limit);
    if (!text.flush()) {
        throw io_error("write error: output stream failed");
    }
}

} // namespace prozify
