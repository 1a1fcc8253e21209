// The input loop's fast paths: stretches of the source that would each take the
// same few steps of the loop, taken here in bulk with exactly the same effect.
// Only the loop includes this; everything is inline so that it stays in the
// loop's own code.
#pragma once

#include "reader/byte_class.hpp"
#include "reader/scan_state.hpp"
#include "stream/text_input.hpp"
#include "writer/line_buffer.hpp"
#include "writer/line_output.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prozify::detail {

// Internal to the one file that includes it, like its static functions.
namespace {

#if defined(__SSE2__)
// Takes as many of the sixteen bytes at `p` as are word bytes and single
// separators: those are already squeezed once their tabs and newlines are
// spaces, so they are stored as one block. A separator at or after `wrap_from`
// makes a wrap due and is the last byte taken. In a kept line every newline
// stops the block. Returns how many were taken; 0 when the first byte needs the
// byte-by-byte path.
template <bool kept_line>
inline std::size_t gather_plain_block(line_buffer::appender& gather,
                                      const unsigned char* p, std::ptrdiff_t wrap_from,
                                      bool& after_newline, bool& wrap_due)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
    __m128i newline = is('\n');
    __m128i tab_or_newline = _mm_or_si128(is('\t'), newline);
    __m128i separator = _mm_or_si128(is(' '), tab_or_newline);
    // Every other control byte (0x00-0x0D: NUL, VT, FF, CR and the rare rest)
    // goes the long way; `$` and `%` differ in their lowest bit only.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
    __m128i dollar_or_percent = _mm_cmpeq_epi8(
        _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), _mm_set1_epi8('$'));
    __m128i other = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(tab_or_newline, control), dollar_or_percent),
        _mm_or_si128(_mm_or_si128(is('{'), is('}')), is('\\')));
    auto separators = static_cast<unsigned>(_mm_movemask_epi8(separator));
    unsigned separator_before = gather.after_word() ? 0u : 1u;
    // A separator after a separator needs squeezing, and a second newline in a
    // row ends the paragraph: both are for the byte-by-byte path.
    unsigned doubled = separators & ((separators << 1) | separator_before);
    unsigned line_end = 0;
    if constexpr (kept_line) {
        line_end = static_cast<unsigned>(_mm_movemask_epi8(newline));
    }
    auto stops =
        static_cast<unsigned>(_mm_movemask_epi8(other)) | doubled | line_end | 0x10000u;
    auto taken = static_cast<std::size_t>(std::countr_zero(stops));
    if (wrap_from < 16) {
        unsigned from_bit = wrap_from <= 0 ? 1u : 1u << wrap_from;
        unsigned wrapping = separators & ~(from_bit - 1u) & ((1u << taken) - 1u);
        if (wrapping != 0) {
            taken = static_cast<std::size_t>(std::countr_zero(wrapping)) + 1;
            wrap_due = true;
        }
    }
    if (taken == 0) {
        return 0;
    }
    __m128i squeezed = _mm_or_si128(_mm_andnot_si128(separator, bytes),
                                    _mm_and_si128(separator, _mm_set1_epi8(' ')));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gather.raw_out()), squeezed);
    gather.raw_advance(taken, ((separators >> (taken - 1)) & 1u) == 0);
    after_newline = p[taken - 1] == '\n';
    return taken;
}
#endif

// The bulk of a document: word bytes, spaces, tabs, lone newlines (in filling
// mode) and the dropped `$`, braces and NUL, each of which would take the same
// few steps of the loop. They are gathered here in one tight pass; the pass
// stops before any byte that needs another rule, and after the blank that makes
// a wrap due. True when it is due; a kept line never wraps.
template <bool kept_line>
inline bool gather_plain_text(scan_state& st, text_input& in, std::int64_t wrap_after)
{
    constexpr std::size_t most_per_pass = 4096;
    const unsigned char* const first = in.begin();
    const unsigned char* const end =
        first + std::min(static_cast<std::size_t>(in.end() - first), most_per_pass);
    const unsigned char* p = first;
    bool after_newline = st.newline_run != 0;
    bool wrap_due = false;
    std::size_t dropped = 0;
    std::size_t gathered = 0;
    {
        line_buffer::appender gather(st.line_buf, static_cast<std::size_t>(end - p));
        // A blank makes a wrap due once more than `wrap_after` characters are
        // gathered: from this byte on.
        std::int64_t room =
            std::max<std::int64_t>(wrap_after - st.line_buf.line_len(), 0);
        const unsigned char* wrap_from =
            first + std::min<std::int64_t>(room, end - first);
        while (p != end) {
#if defined(__SSE2__)
            if (end - p >= 16) {
                std::size_t taken = gather_plain_block<kept_line>(
                    gather, p, wrap_from - p, after_newline, wrap_due);
                p += taken;
                if (wrap_due) {
                    break;
                }
                if (taken == 16) {
                    continue;
                }
                // The block stopped at a byte that needs the step below.
            }
#endif
            // One byte the long way.
            unsigned char c = *p;
            std::uint8_t cls = plain_text_classes[c];
            bool newline = cls == plain_newline;
            // A second newline in a row ends the paragraph, and any newline a
            // kept line: that is for the loop.
            if ((cls == 0) | (newline & (after_newline | kept_line))) {
                break;
            }
            ++p;
            if (cls == plain_dropped) {
                // Gathers nothing, so the wrap moves one byte further off.
                ++dropped;
                ++wrap_from;
                continue;
            }
            gather.put(c, cls == plain_word);
            after_newline = newline;
            if (cls != plain_word && p > wrap_from) {
                wrap_due = true;
                break;
            }
            if (cls == plain_separator) {
                // More spaces and tabs only count, short of where a wrap falls
                // due: the separator is already pending.
                const unsigned char* run_end = std::min(wrap_from, end);
                while (p < run_end && (*p == ' ' || *p == '\t')) {
                    ++p;
                }
            }
        }
        gathered = static_cast<std::size_t>(p - first) - dropped;
        gather.count(gathered);
    }
    if (gathered != 0) {
        st.newline_run = after_newline ? 1 : 0;
    }
    in.consume(static_cast<std::size_t>(p - first));
    return wrap_due;
}

// Empty lines in a row after a paragraph end: each one ends a paragraph that
// holds only the space the one before it left, and leaves the same state
// behind, so the whole run of them is written at once.
inline void write_empty_line_run(scan_state& st, text_input& in, line_writer& writer)
{
    const line_buffer& buf = st.line_buf;
    bool lone_space = buf.line_len() == 1 && !buf.has_words();
    if (!lone_space || writer.indent_pending() == 0 || writer.wrap_limit() < 1) {
        return;
    }
    const unsigned char* p = in.begin();
    // Eight newlines at a time while they last.
    constexpr std::uint64_t newlines = 0x0A0A0A0A0A0A0A0Au;
    for (std::uint64_t eight = 0; in.end() - p >= 8; p += 8) {
        std::memcpy(&eight, p, 8);
        if (eight != newlines) {
            break;
        }
    }
    while (p != in.end() && *p == '\n') {
        ++p;
    }
    auto count = static_cast<std::size_t>(p - in.begin());
    writer.put_lone_space_lines(count);
    writer.set_indent_pending(1);
    st.newline_run += static_cast<std::int64_t>(count);
    in.consume(count);
}

} // namespace

} // namespace prozify::detail
