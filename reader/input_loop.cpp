/*
 * Branches on the engine once per input and hands the whole run to the loop compiled for it.
 */
#include "reader/input_loop.hpp"

namespace prozify::detail {

void run_input_loop(scan_engine engine, text_input& in, line_writer& writer)
{
    switch (engine) {
#if defined(__x86_64__) || defined(__i386__)
    case scan_engine::avx512:
        run_input_loop_avx512(in, writer);
        return;
    case scan_engine::avx2:
        run_input_loop_avx2(in, writer);
        return;
    case scan_engine::sse2:
        run_input_loop_sse2(in, writer);
        return;
#endif
    // Off x86 the cases above are compiled out, so every engine value lands here.
    default:
        run_input_loop_portable(in, writer);
        return;
    }
}

} // namespace prozify::detail
