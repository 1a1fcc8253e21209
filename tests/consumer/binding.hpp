// The consumer's shared library.
#pragma once

#include <string>
#include <string_view>

std::string binding_convert(std::string_view source, int wrap_limit);
