// Small helpers shared by the test files: building long texts, reading and
// writing the files that the binary is run on, and in-process conversions
// through the scanning engine that the test binary was told to use.
#pragma once

#include <prozify/prozify.hpp>

#include "reader/engine.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_support {

inline std::string spaces(std::size_t n)
{
    return std::string(n, ' ');
}

inline std::string repeat(const std::string& s, std::size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

// `word` n times, single-spaced.
inline std::string words(const std::string& word, std::size_t n)
{
    std::string r = repeat(word + " ", n);
    r.pop_back();
    return r;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A read callback's body: moves up to `capacity` bytes (and at most `most`, if
// not 0) from the front of `source` to `buffer`.
inline std::size_t take_front(std::string_view& source, char* buffer,
                              std::size_t capacity, std::size_t most = 0)
{
    std::size_t count = std::min({most == 0 ? capacity : most, capacity, source.size()});
    std::copy_n(source.data(), count, buffer);
    source.remove_prefix(count);
    return count;
}

// The engine for the conversions below: set once by the test binary's main from
// --engine=NAME; without it they take the library's automatic choice.
inline std::optional<prozify::detail::scan_engine>& chosen_engine()
{
    static std::optional<prozify::detail::scan_engine> engine;
    return engine;
}

// prozify::convert on callbacks, through the chosen engine.
inline void convert(const prozify::read_function& read,
                    const prozify::write_function& write,
                    std::int16_t width = prozify::default_wrap_limit)
{
    if (chosen_engine()) {
        prozify::detail::convert_with_engine(*chosen_engine(), read, write, width);
    } else {
        prozify::convert(read, write, width);
    }
}

// prozify::convert on a whole source, through the chosen engine; reads get all
// the room the converter offers.
inline std::string convert(std::string_view source,
                           std::int16_t width = prozify::default_wrap_limit)
{
    std::string text;
    convert(
        [&source](char* buffer, std::size_t capacity) {
            return take_front(source, buffer, capacity);
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); },
        width);
    return text;
}

} // namespace test_support
