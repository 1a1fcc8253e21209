#include "stream/text_input.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prozify::detail {

namespace {

#if defined(__SSE2__)

// Carriage returns never reach the converter, so CR LF and LF read alike
// wherever a block boundary falls. The bytes from `first` to `last` are copied
// to `out` without them, 32 at a time: each chunk is stored whole, and after
// each CR in it the bytes that follow it are stored again one place further
// down; a long run without CRs is copied whole. Reads and writes may reach 48 bytes past
// the ends of both.
unsigned char* copy_without_carriage_returns(const unsigned char* first,
                                             const unsigned char* last,
                                             unsigned char* out)
{
    const __m128i cr = _mm_set1_epi8('\r');
    auto load = [](const unsigned char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    auto store = [](unsigned char* at, __m128i bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
    };
    unsigned clean = 0;
    for (const unsigned char* from = first; from < last; from += 32) {
        __m128i low = load(from);
        __m128i high = load(from + 16);
        std::uint32_t crs =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, cr))) |
            (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, cr)))
             << 16);
        auto valid = std::uint32_t{32};
        if (last - from < 32) {
            valid = static_cast<std::uint32_t>(last - from);
            crs &= (std::uint32_t{1} << valid) - 1u;
        }
        store(out, low);
        store(out + 16, high);
        std::uint32_t removed = 0;
        for (; crs != 0; crs &= crs - 1) {
            const auto at = static_cast<std::uint32_t>(std::countr_zero(crs));
            ++removed;
            unsigned char* to = out + at + 1 - removed;
            store(to, load(from + at + 1));
            store(to + 16, load(from + at + 17));
        }
        out += valid - removed;
        // After four chunks without a CR the next one is looked for, and the
        // bytes up to it are copied in one go.
        clean = removed == 0 ? clean + 1 : 0;
        if (clean == 4 && from + 32 < last) {
            from = copy_up_to_carriage_return(from + 32, last, out) - 32;
            clean = 0;
        }
    }
    return out;
}

#else

// The same in place: the bytes between two CRs move as one run.
unsigned char* remove_carriage_returns(unsigned char* cr, unsigned char* last)
{
    unsigned char* kept = cr;
    unsigned char* from = cr + 1;
    while (from != last) {
        auto* next = static_cast<unsigned char*>(
            std::memchr(from, '\r', static_cast<std::size_t>(last - from)));
        unsigned char* run_end = next != nullptr ? next : last;
        std::size_t run = static_cast<std::size_t>(run_end - from);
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
      remove_carriage_returns_(&copy_without_carriage_returns),
#else
      remove_carriage_returns_(nullptr),
#endif
      block_(new unsigned char[block_size + 2 * slack]())
{
}

bool text_input::refill()
{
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
