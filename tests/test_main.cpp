// The test binary's entry: GoogleTest's own flags, and --engine=NAME, which makes
// test_support's conversions use that scanning engine. With an engine that this
// build or CPU cannot run, every test is skipped (GoogleTest prints why, and
// CTest counts the tests as skipped, not passed).
#include "reader/engine.hpp"
#include "tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

class engine_unavailable : public testing::Environment {
public:
    explicit engine_unavailable(std::string name) : name_(std::move(name)) {}
    void SetUp() override { GTEST_SKIP() << "this CPU cannot run the " << name_ << " engine"; }

private:
    std::string name_;
};

} // namespace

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
        if (prozify::detail::engine_available(*engine)) {
            test_support::chosen_engine() = engine;
        } else {
            // GoogleTest takes ownership of the environment.
            testing::AddGlobalTestEnvironment(new engine_unavailable(name));
        }
    }
    return RUN_ALL_TESTS();
}
