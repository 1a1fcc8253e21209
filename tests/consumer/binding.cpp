// The consumer's own shared library, as a language binding would be: it links
// prozify and converts through it.
#include "binding.hpp"

#include <prozify/prozify.hpp>

std::string binding_convert(std::string_view source, int wrap_limit)
{
    return prozify::convert(source, wrap_limit);
}
