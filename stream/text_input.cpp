/*
 * Hands the source out as a series of non-empty views between pos_ and end_, free of carriage
 * returns. refill() reads into block_; with SSE2 a block that holds a CR is given out in two
 * views, the bytes before it in place and then the compacted rest, which waits in the pending
 * pointers for the next call. Without SSE2 the block is closed up in place. skip_line() walks the
 * same views, so a line may span several blocks.
 */
#include "stream/text_input.hpp"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include "stream/carriage_return_chunks.hpp"

#include <emmintrin.h>
#endif

namespace prozify::detail {

namespace {

#if defined(__SSE2__)

// Carriage returns never reach the converter, so CR LF and LF read alike
// wherever a block boundary falls. A chunk of the SSE2 remover is two 16-byte
// vectors.
struct sse2_chunk {
    __m128i low;
    __m128i high;

    static sse2_chunk load(const unsigned char* p)
    {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
    }

    void store(unsigned char* p) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), high);
    }

    std::uint32_t carriage_returns() const
    {
        const __m128i cr = _mm_set1_epi8('\r');
        // Bit n stands for byte n of the chunk: a CR at byte 18 is byte 2 of the high vector and
        // sets bit 2 + 16. The casts come before the shift, as a signed int could not hold bit 31
        // as a value.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, cr))) |
               (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, cr)))
                << 16);
    }
};

#else

// The same in place: the bytes between two CRs move as one run.
unsigned char* remove_carriage_returns(unsigned char* cr, unsigned char* last)
{
    // In "ab\rcd\re" the run "cd" moves down one byte and "e" two, giving "abcde". A CR that is
    // the last byte leaves no run, and its own position is returned.
    unsigned char* kept = cr;
    unsigned char* from = cr + 1;
    while (from != last) {
        auto* next = static_cast<unsigned char*>(
            std::memchr(from, '\r', static_cast<std::size_t>(last - from)));
        unsigned char* run_end = next != nullptr ? next : last;
        std::size_t run = static_cast<std::size_t>(run_end - from);
        // Source and target overlap when a run is longer than the gap opened so far, which memcpy
        // does not allow.
        std::memmove(kept, from, run);
        kept += run;
        if (next == nullptr) {
            break;
        }
        from = next + 1;
    }
    return kept;
}

#endif

} // namespace

text_input::text_input(read_function read)
    : read_(std::move(read)),
#if defined(__SSE2__)
      remove_carriage_returns_(&copy_without_carriage_returns_by_chunks<sse2_chunk>),
#else
      remove_carriage_returns_(nullptr),
#endif
      block_(new unsigned char[block_size + 2 * slack]())
{
}

bool text_input::refill()
{
    // The held-back rest must go out before another read, or the text would lose its order. It is
    // empty when the block's only CRs stood at its end, and then a read follows at once.
    if (pending_first_ != pending_last_) {
        pos_ = pending_first_;
        end_ = pending_last_;
        pending_first_ = pending_last_ = nullptr;
        return true;
    }
    while (!at_end_) {
        std::size_t got = read_(reinterpret_cast<char*>(block_.get()), block_size);
        if (got == 0) {
            at_end_ = true;
            break;
        }
        unsigned char* first = block_.get();
        unsigned char* last = first + got;
        auto* cr = static_cast<unsigned char*>(std::memchr(first, '\r', got));
        if (cr != nullptr) {
#if defined(__SSE2__)
            if (!compacted_) {
                compacted_.reset(new unsigned char[block_size + 2 * slack]());
            }
            // The bytes before the first CR are handed out where they are, and
            // the rest, without its CRs, after them.
            pending_first_ = compacted_.get();
            pending_last_ = remove_carriage_returns_(cr, last, compacted_.get());
            if (cr == first) {
                pos_ = pending_first_;
                end_ = pending_last_;
                pending_first_ = pending_last_ = nullptr;
                if (pos_ != end_) {
                    return true;
                }
                // A block of nothing but CRs is passed over: get() reads *pos_ as soon as refill()
                // returns true, so an empty view must not be reported.
                continue;
            }
            last = cr;
#else
            last = remove_carriage_returns(cr, last);
#endif
        }
        if (last != first) {
            pos_ = first;
            end_ = last;
            return true;
        }
    }
    pos_ = end_;
    return false;
}

bool text_input::skip_line()
{
    for (;;) {
        const void* newline =
            std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
        if (newline != nullptr) {
            pos_ = static_cast<const unsigned char*>(newline) + 1;
            return true;
        }
        pos_ = end_;
        if (!refill()) {
            return false;
        }
    }
}

} // namespace prozify::detail
