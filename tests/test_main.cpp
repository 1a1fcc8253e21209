// The test binary's entry: GoogleTest's own flags, and --engine=NAME, which makes
// test_support's conversions use that scanning engine. With an engine that this
// build or CPU cannot run, no test runs and the binary says so in GoogleTest's
// words for a skip, which CTest counts as a skipped test, not a passed one.
#include "reader/engine.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    constexpr std::string_view flag = "--engine=";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with(flag)) {
            std::fprintf(stderr, "prozify_tests: unknown argument '%s'\n", argv[i]);
            return 1;
        }
        std::string name(arg.substr(flag.size()));
        auto engine = prozify::detail::engine_from_name(name);
        if (!engine) {
            std::fprintf(stderr, "prozify_tests: no engine named '%s'\n", name.c_str());
            return 1;
        }
        if (!prozify::detail::engine_available(*engine)) {
            std::printf("[  SKIPPED ] this CPU cannot run the %s engine\n", name.c_str());
            return 0;
        }
        test_support::chosen_engine() = engine;
    }
    return RUN_ALL_TESTS();
}
