// The loop of the carriage-return removers that work in chunks of 32 bytes,
// written once over a chunk type `C` and compiled by each file that uses it
// for that file's instruction set. Everything here has internal linkage, so
// no file's code can stand in for another's; a file whose target region adds
// instructions includes this after the region begins, once the headers below
// have been included before it.
//
// `C` holds 32 bytes and provides:
//   static C load(const unsigned char* p);   // the 32 bytes at p
//   void store(unsigned char* p) const;      // written at p
//   std::uint32_t carriage_returns() const;  // bit i: byte i is a CR
#pragma once

#include "stream/text_input.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace prozify::detail {

namespace {

// Copies the bytes from `run` up to the next CR before `last` (or up to
// `last`) to `out`, which moves past them, and returns where the copy
// stopped. A long run without a CR goes in one copy.
inline const unsigned char* copy_up_to_carriage_return(const unsigned char* run,
                                                       const unsigned char* last,
                                                       unsigned char*& out)
{
    const auto* cr = static_cast<const unsigned char*>(
        std::memchr(run, '\r', static_cast<std::size_t>(last - run)));
    const unsigned char* run_end = cr != nullptr ? cr : last;
    const auto count = static_cast<std::size_t>(run_end - run);
    std::memcpy(out, run, count);
    out += count;
    return run_end;
}

// A text_input::carriage_return_remover: the bytes from `first` to `last`
// copied to `out` without their CRs, 32 at a time. Each chunk is stored
// whole, and after each CR in it the 32 bytes that follow the CR are stored
// again one place further down; after four chunks without a CR, the run up to
// the next one is copied whole. Reads stay within 32 bytes past `last`, and
// writes within 32 past what it returns.
template <class C>
unsigned char* copy_without_carriage_returns_by_chunks(const unsigned char* first,
                                                       const unsigned char* last,
                                                       unsigned char* out)
{
    unsigned clean = 0;
    for (const unsigned char* from = first; from < last; from += 32) {
        const C chunk = C::load(from);
        std::uint32_t crs = chunk.carriage_returns();
        auto valid = std::uint32_t{32};
        if (last - from < 32) {
            valid = static_cast<std::uint32_t>(last - from);
            crs &= (std::uint32_t{1} << valid) - 1u;
        }
        chunk.store(out);
        std::uint32_t removed = 0;
        for (; crs != 0; crs &= crs - 1) {
            const auto at = static_cast<std::uint32_t>(std::countr_zero(crs));
            ++removed;
            C::load(from + at + 1).store(out + at + 1 - removed);
        }
        out += valid - removed;
        clean = removed == 0 ? clean + 1 : 0;
        if (clean == 4 && from + 32 < last) {
            from = copy_up_to_carriage_return(from + 32, last, out) - 32;
            clean = 0;
        }
    }
    return out;
}

} // namespace

} // namespace prozify::detail
