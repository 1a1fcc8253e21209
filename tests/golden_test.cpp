// A whole little book through the binary, and in-process through the engine
// the test binary was told to use, compared byte for byte with the text worked
// out for it.
#include "tests/run_binary.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::read_file;

TEST(golden_in_process, sample_book_converts_to_expected_text)
{
    const std::string source = read_file(PROZIFY_SOURCE_DIR "/examples/sample.tex");
    const std::string expected = read_file(PROZIFY_SOURCE_DIR "/tests/sample.expected");
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(test_support::convert(source), expected);
}

TEST(golden, sample_book_converts_to_expected_text)
{
    const std::string source = std::string(PROZIFY_SOURCE_DIR) + "/examples/sample.tex";
    const std::string expected_path =
        std::string(PROZIFY_SOURCE_DIR) + "/tests/sample.expected";
    run_binary::scratch_dir dir;
    const std::string out = dir.path() + "/out";
    run_binary::child_setup child;
    child.in = run_binary::stream_setup::reading(source);
    child.out = run_binary::stream_setup::writing(out);
    run_binary::exit_result r = run_binary::run(child);
    std::string actual = read_file(out);

    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const std::string expected = read_file(expected_path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
}

} // namespace
