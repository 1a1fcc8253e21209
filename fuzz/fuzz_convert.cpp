// libFuzzer target for the whole converter. The first two bytes of an input are
// the width (little-endian, signed 16 bits); the rest is the TeX source. Every
// run converts the source several ways and traps on any broken promise:
//
// - the text is the same whether the source is fed whole, one byte at a time,
//   in blocks of varying size, or through the stream overload (the block
//   reader and carriage-return removal must not depend on where a block ends);
// - every scanning engine that this build and CPU can run (portable, SSE2,
//   AVX2, AVX-512) gives the same text as the automatic choice, for the same
//   source cut into the same chunks: whole, one byte at a time and two seeded
//   chunkings;
// - a second conversion in the same process gives the same text (no state is
//   carried from one conversion to the next);
// - the text is empty or ends with a newline, so every line ends with LF;
// - no byte reaches the text that the source did not hold, apart from space,
//   newline and the characters that control words insert; bytes that are always
//   dropped or rewritten (NUL, CR, tab, `$`, braces, backslash, `~`) never do;
// - no text is lost: for a source with no backslash, `%`, `$`, braces or NUL
//   the words of the text are the words of the source with its carriage
//   returns removed, in order.
#include "reader/engine.hpp"

#include <prozify/prozify.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_convert: broken invariant: %s\n", what);
        __builtin_trap();
    }
}

using prozify::detail::scan_engine;

// The source in chunks of 1..max_block bytes (sizes from `seed`, so the same
// arguments give the same chunks; max_block 0: as much as the converter asks
// for), through `engine`, or through the automatic choice when there is none.
std::string convert_in_blocks(std::string_view source, std::int16_t width,
                              std::uint64_t seed, std::size_t max_block,
                              std::optional<scan_engine> engine = std::nullopt)
{
    std::string text;
    std::uint64_t state = seed | 1u;
    auto read = [&](char* buffer, std::size_t capacity) -> std::size_t {
        // xorshift64: block sizes 1..max_block, decided by the input itself.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::size_t want =
            max_block == 0 ? capacity : 1 + static_cast<std::size_t>(state % max_block);
        std::size_t count = std::min({want, capacity, source.size()});
        std::copy_n(source.data(), count, buffer);
        source.remove_prefix(count);
        return count;
    };
    auto write = [&text](const char* bytes, std::size_t count) {
        text.append(bytes, count);
    };
    if (engine) {
        prozify::detail::convert_with_engine(*engine, read, write, width);
    } else {
        prozify::convert(read, write, width);
    }
    return text;
}

std::string convert_through_streams(std::string_view source, std::int16_t width)
{
    std::istringstream in{std::string(source)};
    std::ostringstream out;
    prozify::convert(in, out, width);
    return std::move(out).str();
}

// FNV-1a, so that the block sizes follow from the data alone.
std::uint64_t hash(std::string_view bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : bytes) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// The words of a text: runs of bytes between spaces, tabs, LFs and CRs, `~`
// read as a space (it is written as one). VT and FF belong to words, as they do
// when the text is squeezed; but the wrap that the converter sets off at a blank
// may fall right after one, which puts the rest of such a word on the next line.
// So words are compared twice: split at VT and FF as well, and all their bytes
// run together, which between them leave no room to lose or gain a byte.
std::vector<std::string> split_words(std::string_view text, bool at_vt_ff)
{
    std::vector<std::string> words;
    std::string word;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool split = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '~' ||
                     (at_vt_ff && (c == '\v' || c == '\f'));
        if (split) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word.push_back(ch);
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string run_together(const std::vector<std::string>& words)
{
    std::string all;
    for (const std::string& word : words) {
        all += word;
    }
    return all;
}

void check_bytes(std::string_view source, std::string_view text)
{
    std::array<bool, 256> allowed{};
    for (char c : source) {
        allowed[static_cast<unsigned char>(c)] = true;
    }
    allowed[' '] = true;
    allowed['\n'] = true;
    // A `%` in the source starts a comment and is never written itself.
    allowed['%'] = false;
    if (source.find('\\') != std::string_view::npos) {
        // `\%`, `\dag`, `\langle`, `\rangle` and the `\chap` marker " [N] ".
        for (unsigned char c : std::string_view("%<>[]0123456789")) {
            allowed[c] = true;
        }
    }
    // Dropped, removed, squeezed or rewritten wherever they stand.
    for (unsigned char c : std::string_view("\0\r\t${}\\~", 8)) {
        allowed[c] = false;
    }
    for (char c : text) {
        check(allowed[static_cast<unsigned char>(c)],
              "a byte that was not in the source");
    }
}

void check_nothing_lost(std::string_view source, std::string_view text)
{
    if (source.find_first_of(std::string_view("\\%${}\0", 6)) != std::string_view::npos) {
        return;
    }
    std::string kept;
    kept.reserve(source.size());
    std::copy_if(source.begin(), source.end(), std::back_inserter(kept),
                 [](char c) { return c != '\r'; });
    check(split_words(kept, true) == split_words(text, true),
          "words lost, added or reordered");
    check(run_together(split_words(kept, false)) ==
              run_together(split_words(text, false)),
          "bytes of words lost or added");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    auto width = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(data[0] | (static_cast<unsigned>(data[1]) << 8)));
    std::string_view source(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string whole = prozify::convert(source, width);

    check(whole.empty() || whole.back() == '\n', "text does not end with a newline");
    check_bytes(source, whole);
    check_nothing_lost(source, whole);

    const std::uint64_t seed = hash(source);
    struct chunking {
        std::uint64_t seed;
        std::size_t max_block;
        const char* differs;
    };
    const chunking chunkings[] = {
        {0, 0, "whole source through the callbacks differs from whole"},
        {0, 1, "one byte at a time differs from whole"},
        {seed, 1 + seed % 64, "small blocks differ from whole"},
        {seed >> 7, 1 + (seed >> 32) % 4096, "large blocks differ from whole"},
    };
    for (const chunking& c : chunkings) {
        check(convert_in_blocks(source, width, c.seed, c.max_block) == whole, c.differs);
        for (scan_engine engine : prozify::detail::all_engines) {
            if (prozify::detail::engine_available(engine)) {
                if (convert_in_blocks(source, width, c.seed, c.max_block, engine) !=
                    whole) {
                    std::fprintf(
                        stderr, "fuzz_convert: the %s engine disagrees\n",
                        std::string(prozify::detail::engine_name(engine)).c_str());
                    check(false, c.differs);
                }
            }
        }
    }
    check(convert_through_streams(source, width) == whole,
          "stream conversion differs from whole");
    check(prozify::convert(source, width) == whole,
          "second conversion differs from first");
    return 0;
}
