// The control words that the converter understands, and what each one does.
#pragma once

#include "reader/scan_state.hpp"
#include "stream/text_input.hpp"
#include "writer/line_output.hpp"

namespace prozify::detail {

// What an action may touch: the loop's state, the rest of the source (only
// `\input` reads it) and the writer.
struct control_context {
    scan_state& state;
    text_input& in;
    line_writer& writer;
};

// Runs the action of the word named in `ctx.state.word_buf`; a name that is not
// in the table does nothing.
void apply_control_word(control_context ctx);

} // namespace prozify::detail
