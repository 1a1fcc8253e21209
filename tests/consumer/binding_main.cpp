// Converts through the consumer's shared library alone; exits 0 when the text
// is right.
#include "binding.hpp"

#include <cstdio>
#include <string>

int main()
{
    const std::string got = binding_convert("Hello {\\bf world}.\n", 40);
    if (got != "     Hello world.   \n") {
        std::fprintf(stderr, "consumer_through_binding: got [%s]\n", got.c_str());
        return 1;
    }
    return 0;
}
