// The input loop: reads the source to its end, deciding for each byte whether it
// is dropped, gathered, turned into a space, ends a paragraph or a kept line, or
// starts a control sequence, and hands gathered text to the writer.
#pragma once

#include "reader/engine.hpp"
#include "stream/text_input.hpp"
#include "writer/line_output.hpp"

namespace prozify::detail {

// Converts everything `in` holds with `engine`, which must be available. Text
// still gathered at end of input is written when it holds a word.
void run_input_loop(scan_engine engine, text_input& in, line_writer& writer);

// The loop compiled for each engine (the x86 ones only on x86).
void run_input_loop_portable(text_input& in, line_writer& writer);
void run_input_loop_sse2(text_input& in, line_writer& writer);
void run_input_loop_avx2(text_input& in, line_writer& writer);
void run_input_loop_avx512(text_input& in, line_writer& writer);

} // namespace prozify::detail
