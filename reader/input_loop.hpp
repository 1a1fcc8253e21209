// The input loop: reads the source to its end, deciding for each byte whether it
// is dropped, gathered, turned into a space, ends a paragraph or a kept line, or
// starts a control sequence, and hands gathered text to the writer.
#pragma once

#include "stream/text_input.hpp"
#include "writer/line_output.hpp"

namespace prozify::detail {

// Converts everything `in` holds. Text still gathered at end of input is written
// when it holds a word.
void run_input_loop(text_input& in, line_writer& writer);

} // namespace prozify::detail
