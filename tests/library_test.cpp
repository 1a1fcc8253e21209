// The library's contract at its edges: what each overload throws, streams
// with any exception mask, callbacks that break their own contract, and the
// width rule.
#include <prozify/prozify.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <type_traits>

namespace {

// Ends in a single newline with no blank line after the last paragraph, so the end of input must
// close that paragraph.
const std::string source = "Hello {\\bf world}.\n\nNext one.\n";
// Made by the string overload during static initialisation, after source, which stands above it.
// The stream cases are compared with it, so they check that the overloads agree, not that the text
// itself is right.
const std::string text = prozify::convert(source);

// ------------------------------------------------------------ width rule

TEST(width_rule, low_16_bits_as_a_signed_number)
{
    // Each width is the value moved by a multiple of 65536 into -32768..32767: 99999 - 131072 =
    // -31073, and -32769 + 65536 = 32767. INT_MAX has its low 16 bits all set, which gives -1;
    // INT_MIN has them all clear, which gives 0.
    struct {
        int value;
        std::int16_t width;
    } const cases[] = {
        {0, 0},           {78, 78},        {-5, -5},         {32766, 32766},
        {32767, 32767},   {32768, -32768}, {32769, -32767},  {-32768, -32768},
        {-32769, 32767},  {65534, -2},     {65535, -1},      {65536, 0},
        {65537, 1},       {99999, -31073}, {100000, -31072}, {100001, -31071},
        {-100000, 31072}, {INT_MAX, -1},   {INT_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prozify::effective_wrap_limit(c.value), c.width) << c.value;
    }
}

TEST(width_rule, convert_takes_a_wide_width_by_its_low_16_bits)
{
    // Eight words of 1 to 8 letters, 43 characters with their spaces: longer than the width of 20,
    // far shorter than 32767.
    const std::string paragraph = "a bb ccc dddd eeeee ffffff ggggggg hhhhhhhh\n\n";
    for (int value : {20, 32767, 65535, 100000}) {
        // Moving by a multiple of 65536 leaves the low 16 bits alone: for 20 these are 65556,
        // -65516 and 262164. The largest sum, 362144, stays well inside int.
        for (int wider : {value + 65536, value - 65536, value + 4 * 65536}) {
            EXPECT_EQ(prozify::convert(paragraph, wider),
                      prozify::convert(paragraph, value))
                << value << " and " << wider;
        }
    }
    // 100000 is -31072, not a width wider than the text.
    EXPECT_EQ(prozify::convert(paragraph, 100000), prozify::convert(paragraph, -31072));
    // The equalities above would also hold for a converter that ignored its width; this line rules
    // that out.
    EXPECT_NE(prozify::convert(paragraph, 100000), prozify::convert(paragraph, 32767));
}

// ------------------------------------------------------------ io_error

TEST(io_error, is_a_system_error_with_the_code_and_the_message_unchanged)
{
    static_assert(std::is_base_of_v<std::system_error, prozify::io_error>);
    const prozify::io_error e(std::error_code(ENOSPC, std::generic_category()),
                              "write error: No space left on device");
    // std::system_error usually adds the code's own message to the text it is given, so an exact
    // match shows that nothing was appended.
    EXPECT_STREQ(e.what(), "write error: No space left on device");
    EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    // Thrown and caught by value, as a copy.
    try {
        throw e;
    } catch (const std::system_error& copy) {
        // The handler takes the base class by reference, so the thrown io_error is not sliced and
        // what() still answers for the whole object.
        EXPECT_STREQ(copy.what(), e.what());
        EXPECT_EQ(copy.code(), e.code());
    }
}

// ------------------------------------------------------------ the overloads

// A stream buffer whose first read fills the whole request with paragraphs
// and whose next read throws, which the stream turns into badbit, or into its
// own exception when its mask names badbit. A short read would be the end.
class failing_source_buffer : public std::streambuf {
public:
    // The bytes handed out by the first read, from which a test works out the text it expects;
    // empty if nothing was read.
    const std::string& given() const { return given_; }

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        // given_ is also the mark that the first read has happened, which holds as long as that
        // read asked for at least one byte.
        if (!given_.empty()) {
            throw std::runtime_error("the device is gone");
        }
        while (given_.size() < static_cast<std::size_t>(n)) {
            given_ += "Some words of a paragraph.\n\n";
        }
        // The loop stops at or past n, so the surplus is cut off and the last paragraph may be
        // broken. For n = 100, four paragraphs of 28 bytes make 112, cut to 100.
        given_.resize(static_cast<std::size_t>(n));
        std::memcpy(s, given_.data(), given_.size());
        return n;
    }
    // No get area is ever set, so a peek or a read of a single character comes here and fails as
    // well.
    int_type underflow() override { throw std::runtime_error("the device is gone"); }

private:
    std::string given_;
};

// A stream buffer that takes nothing.
class failing_sink_buffer : public std::streambuf {
protected:
    int_type overflow(int_type /*c*/) override { return traits_type::eof(); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize /*n*/) override
    {
        // A count below the one asked for makes ostream::write set badbit.
        return 0;
    }
};

enum class outcome { converts, read_error, write_error, invalid_argument };

struct overload_case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Runs one conversion, putting the text it got in `out`.
    std::function<void(std::string& out)> run;
    outcome expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// overload_case.
void PrintTo(const overload_case& c, std::ostream* os)
{
    *os << c.name;
}

// A good source and a good sink, with these exception masks.
std::function<void(std::string&)> streams_with_masks(std::ios::iostate in_mask,
                                                     std::ios::iostate out_mask)
{
    // The masks are captured by value because the function is kept in the table and runs long
    // after this call has returned.
    return [in_mask, out_mask](std::string& out) {
        std::istringstream in(source);
        std::ostringstream sink;
        in.exceptions(in_mask);
        sink.exceptions(out_mask);
        try {
            prozify::convert(in, sink, 78);
        } catch (...) {
            out = sink.str();
            // Rethrown unchanged, so that the test body judges the exception by its type.
            throw;
        }
        out = sink.str();
        // The masks are the caller's again, and the source is at its end.
        EXPECT_EQ(in.exceptions(), in_mask);
        EXPECT_EQ(sink.exceptions(), out_mask);
        // fail() looks at failbit and badbit but not eofbit, so having reached the end is allowed
        // and a leftover failbit is not.
        EXPECT_FALSE(in.fail());
    };
}

// A source that fails after its first paragraph, with this mask.
std::function<void(std::string&)> failing_source_with_mask(std::ios::iostate mask)
{
    return [mask](std::string& /*out*/) {
        // Declared before the stream that points to it, so that it is destroyed after it.
        failing_source_buffer buffer;
        std::istream in(&buffer);
        in.exceptions(mask);
        std::ostringstream sink;
        try {
            prozify::convert(in, sink, 78);
        } catch (...) {
            EXPECT_EQ(in.exceptions(), mask);
            // What was read before the failure comes out first.
            EXPECT_FALSE(buffer.given().empty());
            // These checks run only when convert throws. If it returned quietly, the outcome would
            // stay converts and the test body would fail the case.
            EXPECT_EQ(sink.str(), prozify::convert(buffer.given()));
            throw;
        }
    };
}

std::function<void(std::string&)> failing_sink_with_mask(std::ios::iostate mask)
{
    return [mask](std::string& /*out*/) {
        std::istringstream in(source);
        failing_sink_buffer buffer;
        std::ostream sink(&buffer);
        sink.exceptions(mask);
        prozify::convert(in, sink, 78);
    };
}

// With eofbit and failbit in the mask, merely reaching the end of a good source would make the
// stream throw its own exception.
constexpr std::ios::iostate all_bits =
    std::ios::failbit | std::ios::badbit | std::ios::eofbit;

const overload_case overload_cases[] = {
    {"stream_no_mask", streams_with_masks(std::ios::goodbit, std::ios::goodbit),
     outcome::converts},
    {"stream_failbit_mask", streams_with_masks(std::ios::failbit, std::ios::failbit),
     outcome::converts},
    {"stream_eofbit_mask", streams_with_masks(std::ios::eofbit, std::ios::eofbit),
     outcome::converts},
    {"stream_badbit_mask", streams_with_masks(std::ios::badbit, std::ios::badbit),
     outcome::converts},
    {"stream_every_bit_in_mask", streams_with_masks(all_bits, all_bits),
     outcome::converts},
    {"source_that_did_not_open",
     [](std::string& out) {
         // A failed open sets failbit and gives no bytes; it must count as a read error, not as an
         // empty source that converts to nothing.
         std::ifstream in("/nonexistent/prozify/source.tex");
         std::ostringstream sink;
         prozify::convert(in, sink, 78);
         out = sink.str();
     },
     outcome::read_error},
    {"source_that_did_not_open_badbit_mask",
     [](std::string& out) {
         std::ifstream in("/nonexistent/prozify/source.tex");
         std::ostringstream sink;
         // Setting a mask throws at once if the stream is already in a state it names. The failed
         // open left failbit, not badbit, so this line passes and convert is reached.
         in.exceptions(std::ios::badbit);
         prozify::convert(in, sink, 78);
         out = sink.str();
     },
     outcome::read_error},
    {"source_failing_midway_no_mask", failing_source_with_mask(std::ios::goodbit),
     outcome::read_error},
    {"source_failing_midway_badbit_mask", failing_source_with_mask(std::ios::badbit),
     outcome::read_error},
    {"source_failing_midway_every_bit_in_mask", failing_source_with_mask(all_bits),
     outcome::read_error},
    {"sink_that_fails_no_mask", failing_sink_with_mask(std::ios::goodbit),
     outcome::write_error},
    {"sink_that_fails_badbit_mask", failing_sink_with_mask(std::ios::badbit),
     outcome::write_error},
    {"sink_already_failed",
     [](std::string& /*out*/) {
         std::istringstream in(source);
         std::ostringstream sink;
         // The string buffer could still take bytes; only the stream's state says that it has
         // failed.
         sink.setstate(std::ios::failbit);
         prozify::convert(in, sink, 78);
     },
     outcome::write_error},
    {"empty_read_function",
     [](std::string& /*out*/) {
         prozify::convert(prozify::read_function(),
                          [](const char* /*bytes*/, std::size_t /*count*/) {});
     },
     outcome::invalid_argument},
    {"empty_write_function_rejected_before_reading",
     [](std::string& /*out*/) {
         int reads = 0;
         try {
             prozify::convert(
                 [&reads](char* /*buffer*/, std::size_t /*capacity*/) -> std::size_t {
                     ++reads;
                     // Zero means the end of input, so a conversion that did read first would stop
                     // here, and the count would show it.
                     return 0;
                 },
                 prozify::write_function());
         } catch (...) {
             EXPECT_EQ(reads, 0);
             throw;
         }
     },
     outcome::invalid_argument},
};

class overload_test : public testing::TestWithParam<overload_case> {};

TEST_P(overload_test, converts_or_throws_what_the_header_says)
{
    const auto& c = GetParam();
    std::string out;
    // Stays so when run returns normally. Exceptions other than the two caught below leave the
    // test body, and GoogleTest reports them as a failure.
    outcome got = outcome::converts;
    std::string what;
    try {
        c.run(out);
    } catch (const prozify::io_error& e) {
        what = e.what();
        // rfind with position 0 matches only at the start of the message. A message with neither
        // prefix falls back to converts, which does not match a case that expects an error.
        got = what.rfind("read error: ", 0) == 0    ? outcome::read_error
              : what.rfind("write error: ", 0) == 0 ? outcome::write_error
                                                    : outcome::converts;
        EXPECT_EQ(e.code(), std::io_errc::stream) << what;
    } catch (const std::invalid_argument& e) {
        got = outcome::invalid_argument;
        what = e.what();
    }
    EXPECT_EQ(got, c.expected) << what;
    if (c.expected == outcome::converts) {
        EXPECT_EQ(out, text);
    }
}

INSTANTIATE_TEST_SUITE_P(library, overload_test, testing::ValuesIn(overload_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ read callbacks

// A callback that fills its block but says it stored one byte more: the
// conversion stops with std::length_error and reads nothing past the block
// (the sanitizer builds would report it).
TEST(read_callback, claiming_more_than_the_capacity_is_a_length_error)
{
    // Stays 0 if the callback is never called, so the check on it below shows that the error came
    // from a real read.
    std::size_t offered = 0;
    auto read = [&offered](char* buffer, std::size_t capacity) -> std::size_t {
        offered = capacity;
        std::memset(buffer, 'x', capacity);
        return capacity + 1;
    };
    bool wrote = false;
    auto write = [&wrote](const char* /*bytes*/, std::size_t /*count*/) { wrote = true; };
    EXPECT_THROW(prozify::convert(read, write), std::length_error);
    EXPECT_GT(offered, 0U);
    EXPECT_FALSE(wrote);
}

TEST(read_callback, filling_the_whole_capacity_is_fine)
{
    const std::string big(200000, 'a');
    std::size_t at = 0;
    auto read = [&](char* buffer, std::size_t capacity) -> std::size_t {
        // With a capacity of 65536, say, the counts would be 65536 three times, then 3392, then 0
        // for the end.
        std::size_t n = std::min(capacity, big.size() - at);
        std::copy_n(big.data() + at, n, buffer);
        at += n;
        return n;
    };
    std::string out;
    prozify::convert(
        read, [&out](const char* bytes, std::size_t count) { out.append(bytes, count); });
    EXPECT_EQ(out, prozify::convert(big));
}

} // namespace
