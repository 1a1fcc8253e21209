// Converts a string and a stream through the prozify library and checks the
// text; exits 0 when all of it matches.
#include <prozify/prozify.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

bool check(std::string_view what, const std::string& got, std::string_view want)
{
    if (got == want) {
        return true;
    }
    // The views carry lengths and need not end in a NUL, so they are printed with an explicit
    // precision, which must be an int.
    std::fprintf(stderr, "consumer: %.*s gave\n[%s]\ninstead of\n[%.*s]\n",
                 static_cast<int>(what.size()), what.data(), got.c_str(),
                 static_cast<int>(want.size()), want.data());
    return false;
}

} // namespace

int main()
{
    constexpr std::string_view source = "% a comment\n"
                                        "Hello {\\bf world}.  It is $2$~pm.\n"
                                        "\n"
                                        "\\chap Next.\n";
    // The first line takes 33 columns with its trailing blanks, under the limit of 40, so no
    // wrapping enters the comparison.
    constexpr std::string_view want = "     Hello world.  It is 2 pm.   \n"
                                      "     [1] Next.   \n";

    bool ok = check("convert(string)", prozify::convert(source, 40), want);

    std::istringstream in{std::string(source)};
    std::ostringstream out;
    prozify::convert(in, out, 40);
    // check() stands left of && so that it still runs, and reports, after an earlier mismatch.
    ok = check("convert(stream)", out.str(), want) && ok;

    ok = check("convert(default width)", prozify::convert("a\n"), "     a  \n") && ok;
    // A width is taken by its low 16 bits: 65536 + 40 is 40.
    ok = check("convert(65576)", prozify::convert(source, 65536 + 40), want) && ok;

    std::string what;
    // Catching the base class shows that io_error is a std::system_error. what() must be the given
    // message alone, without the code's own text that std::system_error adds to its message.
    try {
        throw prozify::io_error(std::make_error_code(std::errc::broken_pipe),
                                "write error: Broken pipe");
    } catch (const std::system_error& e) {
        what = e.code() == std::errc::broken_pipe ? e.what() : "another code";
    }
    ok = check("io_error", what, "write error: Broken pipe") && ok;
    return ok ? 0 : 1;
}
