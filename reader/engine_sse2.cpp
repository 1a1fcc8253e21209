// The SSE2 engine: the kernel over two 16-byte vectors per step.
#include "reader/input_loop.hpp"

#if defined(__x86_64__) || defined(__i386__)

#include "reader/scan_kernel_deps.hpp"
#include "reader/splat_table.hpp"

#include <emmintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

// The alignment is needed by the aligned load in splat::get(), which faults on a row that does not
// start at a multiple of 16.
alignas(16) constexpr splat_table<16> splats = make_splat_table<16>();

template <unsigned char c> struct splat {
    static __m128i get()
    {
        static constexpr std::size_t row = splat_row(c);
        const splat_table<16>* table = &splats;
        // The empty asm makes the compiler treat the pointer as changed, so it can no longer see
        // which constant the row holds and has to load it from the table.
        asm("" : "+r"(table));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(table->rows[row].data()));
    }
};

struct sse2_vectors {
    using mask = std::uint32_t;
    static constexpr unsigned window = 32;
    static constexpr bool window_newline_search = true;

    // Gives 0xFF in each byte equal to `c` and 0 elsewhere, ready to be combined with and/or and
    // reduced to one bit per byte by movemask.
    template <unsigned char c> static __m128i is(__m128i bytes)
    {
        return _mm_cmpeq_epi8(bytes, splat<c>::get());
    }

    // Sorts sixteen bytes into the same four classes as the portable engine's table; the two must
    // agree for every byte value, or the engines would give different output.
    static byte_masks classify_half(const unsigned char* p)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i is_newline = is<'\n'>(bytes);
        __m128i tab_or_newline = _mm_or_si128(is<'\t'>(bytes), is_newline);
        // The control bytes 0x00-0x0D; `$` and `%` differ in their lowest bit only.
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, splat<0x0D>::get()), bytes);
        __m128i dollar_or_percent = is<'$'>(_mm_and_si128(bytes, splat<0xFE>::get()));
        // NUL is also in `control` and `$` in `dollar_or_percent`, so both turn up in `rest` as
        // well. The andnot in the return takes them out again, which keeps `other` and `dropped`
        // disjoint.
        __m128i dropped = _mm_or_si128(
            _mm_or_si128(is<'$'>(bytes), _mm_cmpeq_epi8(bytes, _mm_setzero_si128())),
            _mm_or_si128(is<'{'>(bytes), is<'}'>(bytes)));
        __m128i rest = _mm_or_si128(
            _mm_or_si128(_mm_andnot_si128(tab_or_newline, control), dollar_or_percent),
            is<'\\'>(bytes));
        return {
            static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(is<' '>(bytes), tab_or_newline))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(is_newline)),
            static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_andnot_si128(dropped, rest))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(dropped)),
        };
    }

    static byte_masks classify(const unsigned char* p)
    {
        // Each half fills only the low 16 bits of its masks, so the shifted halves cannot overlap:
        // a newline at p[20] is bit 4 of `high.newline` and ends up as bit 20.
        byte_masks low = classify_half(p);
        byte_masks high = classify_half(p + 16);
        return {low.separator | (high.separator << 16),
                low.newline | (high.newline << 16), low.other | (high.other << 16),
                low.dropped | (high.dropped << 16)};
    }

    // Bit i: byte i is not an ASCII letter or digit.
    static std::uint32_t not_letters_or_digits(const unsigned char* p)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Shifted so that the letters (either case) and the digits are the
        // lowest signed values: one signed compare bounds each.
        __m128i letter =
            _mm_sub_epi8(_mm_or_si128(bytes, splat<' '>::get()), splat<0xE1>::get());
        // The digits are taken from the unfolded bytes: with bit 0x20 set, the control byte 0x10
        // would become 0x30 and pass for `0`.
        __m128i digit = _mm_sub_epi8(bytes, splat<0xB0>::get());
        // `a` (0x61) less 0xE1 wraps to 0x80, the lowest signed value, and `z` (0x7A) to 0x99; `{`
        // gives 0x9A and is the first above the bound. For digits, `0` gives 0x80, `9` gives 0x89
        // and `:` gives 0x8A.
        __m128i not_letter = _mm_cmpgt_epi8(letter, splat<0x99>::get());
        __m128i not_digit = _mm_cmpgt_epi8(digit, splat<0x89>::get());
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(not_letter, not_digit)));
    }

    static std::uint32_t window_letters(const unsigned char* p)
    {
        // The two halves fill all 32 bits before the complement, so no stray bits are set by it.
        return ~(not_letters_or_digits(p) | (not_letters_or_digits(p + 16) << 16));
    }

    static std::uint32_t window_backslashes(const unsigned char* p)
    {
        const auto half = [](const unsigned char* from) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(
                is<'\\'>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)))));
        };
        return half(p) | (half(p + 16) << 16);
    }

    // Reads sixteen bytes at a time, the first block before `limit` is looked at, so whole blocks
    // must be readable. The limit is checked only between blocks and does not cut a result short
    // within one.
    static const unsigned char* name_end(const unsigned char* from,
                                         const unsigned char* limit)
    {
        std::uint32_t others = not_letters_or_digits(from);
        // Only a name of 16 letters or more goes round.
        while (others == 0) {
            from += 16;
            if (from >= limit) {
                return from;
            }
            others = not_letters_or_digits(from);
        }
        // `others` is not zero here, so the count is 0 to 15: for `alpha` and a space, bit 5 is
        // the lowest set and the result is `from + 5`.
        return from + std::countr_zero(others);
    }

    static void store_half(char* out, const unsigned char* p)
    {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i separator =
            _mm_or_si128(_mm_or_si128(is<' '>(bytes), is<'\t'>(bytes)), is<'\n'>(bytes));
        // SSE2 has no byte blend, so the choice is made with masks: bytes outside `separator` pass
        // through, and those inside become spaces.
        __m128i squeezed = _mm_or_si128(_mm_andnot_si128(separator, bytes),
                                        _mm_and_si128(separator, splat<' '>::get()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), squeezed);
    }

    // The kept bytes one by one, from the squeezed window.
    static std::size_t store_compressed(char* out, const unsigned char* p,
                                        std::uint32_t keep)
    {
        // All 32 bytes are read and squeezed here whatever `keep` holds, but `out` receives only
        // the kept ones.
        alignas(16) char window[32];
        store_half(window, p);
        store_half(window + 16, p + 16);
        std::size_t kept = 0;
        // For keep 0b10110, window[1], window[2] and window[4] are copied in that order and 3 is
        // returned; a zero `keep` writes nothing.
        for (; keep != 0; keep &= keep - 1) {
            out[kept++] = window[std::countr_zero(keep)];
        }
        return kept;
    }

    static std::uint32_t without_lowest(std::uint32_t bits, unsigned lowest)
    {
        return without_lowest_bits(bits, lowest);
    }

    // `count` only decides whether the second half is needed. 16 bytes are written for a count up
    // to 16 and 32 above that, so `out` needs room beyond `count`, and what lies there is
    // overwritten.
    static void store_squeezed(char* out, const unsigned char* p, std::size_t count)
    {
        store_half(out, p);
        if (count > 16) {
            store_half(out + 16, p + 16);
        }
    }
};

} // namespace

// Installs no carriage-return remover of its own, unlike the AVX2 and AVX-512 engines; `in` goes
// to the loop as it came.
void run_input_loop_sse2(text_input& in, line_writer& writer)
{
    run_loop<sse2_vectors>(in, writer);
}

} // namespace prozify::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
