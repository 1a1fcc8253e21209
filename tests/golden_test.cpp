// A whole little book through the binary, and in-process through the engine
// the test binary was told to use, compared byte for byte with the text worked
// out for it.
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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
    char out_name[] = "/tmp/prozify_golden_XXXXXX";
    int fd = ::mkstemp(out_name);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const std::string command =
        std::string("'") + PROZIFY_BINARY + "' < '" + source + "' > '" + out_name + "'";
    int status = std::system(command.c_str());
    std::string actual = read_file(out_name);
    ::unlink(out_name);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string expected = read_file(expected_path);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
}

} // namespace
