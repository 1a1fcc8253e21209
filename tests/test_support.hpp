// Small helpers shared by the test files: building long texts and reading and
// writing the files that the binary is run on.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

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

} // namespace test_support
