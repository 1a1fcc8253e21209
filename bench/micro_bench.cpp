// In-process benchmarks of the hot paths, so that a change to one of them can
// be judged without the process, the pipe and the kernel around it.
//
//   build/bench/micro_bench [--benchmark_filter=REGEX]
//
// The whole conversion is timed once per scanning engine that this build and
// CPU can run (convert/ENGINE/INPUT), on prose and on inputs dense with control
// words.
#include <prozify/prozify.hpp>

#include "reader/engine.hpp"

#include "stream/text_output.hpp"
#include "writer/line_buffer.hpp"
#include "writer/line_output.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Deterministic prose with the features of a real document: sentences, ties,
// comments, groups, math and a few control words, in paragraphs.
std::string make_prose(std::size_t size)
{
    static constexpr std::string_view words[] = {
        "the",          "keeper", "light",  "tower", "sea",     "stairs", "morning",
        "letter",       "island", "winter", "glass", "flame",   "boat",   "Mr.~Smith",
        "{\\it rocks}", "$x^2$",  "wrote",  "said",  "nothing", "storm",  "\\dag{}"};
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string text;
    text.reserve(size + 128);
    std::size_t column = 0;
    while (text.size() < size) {
        std::uint64_t r = next();
        text += words[r % std::size(words)];
        column += 8;
        if (r % 11 == 0) {
            text += ". ";
        } else if (column > 64) {
            text += r % 23 == 0 ? " % a note\n" : "\n";
            column = 0;
            if (r % 7 == 0) {
                text += '\n';
            }
        } else {
            text += ' ';
        }
    }
    return text;
}

const std::string& prose()
{
    static const std::string text = make_prose(4 << 20);
    return text;
}

// `unit` repeated to about `size` bytes: one long paragraph.
std::string repeated(std::string_view unit, std::size_t size)
{
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

void convert(benchmark::State& state, prozify::detail::scan_engine engine,
             const std::string& source)
{
    std::size_t written = 0;
    for (auto _ : state) {
        written = 0;
        prozify::detail::convert_with_engine(
            engine,
            [rest = std::string_view(source)](char* buffer,
                                              std::size_t capacity) mutable {
                std::size_t count = std::min(capacity, rest.size());
                rest.copy(buffer, count);
                rest.remove_prefix(count);
                return count;
            },
            [&written](const char*, std::size_t count) { written += count; },
            prozify::default_wrap_limit);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * source.size()));
}

// A paragraph's worth of words gathered and squeezed, as the writers do first.
void squeeze_spaces(benchmark::State& state)
{
    const std::string_view text = "  Some  text\twith   runs of  blanks, ties~like~this "
                                  "and sentence ends.  Next one here.\n";
    prozify::detail::line_buffer buf;
    for (auto _ : state) {
        buf.clear();
        for (char c : text) {
            buf.append(static_cast<unsigned char>(c), c == ' ' || c == '\t' || c == '\n');
        }
        benchmark::DoNotOptimize(prozify::detail::squeeze_spaces(buf).data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(squeeze_spaces);

// Filled lines written from a long paragraph, one put_filled_line at a time.
void put_filled_line(benchmark::State& state)
{
    const std::string& source = prose();
    const std::string_view paragraph = std::string_view(source).substr(0, 64 * 1024);
    std::size_t written = 0;
    prozify::detail::text_output out(
        [&written](const char*, std::size_t count) { written += count; });
    prozify::detail::line_writer writer(out, prozify::default_wrap_limit);
    prozify::detail::line_buffer buf;
    for (auto _ : state) {
        state.PauseTiming();
        buf.clear();
        for (char c : paragraph) {
            bool blank = c == ' ' || c == '\n';
            buf.append(static_cast<unsigned char>(c), blank);
        }
        state.ResumeTiming();
        while (!buf.empty()) {
            writer.put_filled_line(buf);
        }
        out.flush();
    }
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * paragraph.size()));
}
BENCHMARK(put_filled_line)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string chaps = repeated("x \\chap ", 1 << 20);
    const std::string bolds = repeated("\\bf word ", 1 << 20);
    const std::pair<const char*, const std::string*> inputs[] = {
        {"prose", &prose()}, {"chap", &chaps}, {"bf", &bolds}};
    for (prozify::detail::scan_engine engine : prozify::detail::all_engines) {
        if (!prozify::detail::engine_available(engine)) {
            continue;
        }
        for (const auto& [name, source] : inputs) {
            std::string title = "convert/";
            title += prozify::detail::engine_name(engine);
            title += '/';
            title += name;
            benchmark::RegisterBenchmark(title.c_str(), convert, engine,
                                         std::cref(*source))
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
