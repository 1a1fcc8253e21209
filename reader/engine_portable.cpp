// The portable engine: the kernel over plain byte loops, for every CPU.
#include "reader/input_loop.hpp"
#include "reader/scan_kernel_deps.hpp"

#include "reader/scan_kernel.hpp"

namespace prozify::detail {

namespace {

// Each class is one bit, in the order classify() shifts them out: separator at bit 0, newline at
// 1, other at 2, dropped at 3. Those shifts are written as plain numbers, so a changed value here
// needs a changed shift there.
enum portable_class : std::uint8_t {
    portable_separator = 1,
    portable_newline = 2,
    portable_other = 4,
    portable_dropped = 8,
};

constexpr std::array<std::uint8_t, 256> make_portable_classes()
{
    // Entries left at 0 set no bit in any mask: letters, digits, most punctuation and all bytes
    // from 0x80 up.
    std::array<std::uint8_t, 256> table{};
    // The whole control range is filled first, so the assignments below must stay after it: they
    // take NUL, tab and newline back out of `portable_other`.
    for (int c = 0; c <= '\r'; ++c) {
        table[c] = portable_other;
    }
    table['%'] = portable_other;
    table['\\'] = portable_other;
    for (unsigned char c : {'$', '{', '}', '\0'}) {
        table[c] = portable_dropped;
    }
    table[' '] = portable_separator;
    table['\t'] = portable_separator;
    table['\n'] = portable_separator | portable_newline;
    return table;
}

constexpr std::array<std::uint8_t, 256> portable_classes = make_portable_classes();

struct portable_vectors {
    using mask = std::uint32_t;
    static constexpr unsigned window = 32;
    static constexpr bool window_newline_search = false;

    static byte_masks classify(const unsigned char* p)
    {
        byte_masks masks{0, 0, 0, 0};
        for (unsigned i = 0; i < 32; ++i) {
            // A newline at p[5] has the value 3 and sets bit 5 in both `separator` and `newline`;
            // a `%` there has the value 4 and sets it in `other` alone.
            std::uint32_t cls = portable_classes[p[i]];
            masks.separator |= (cls & 1u) << i;
            masks.newline |= ((cls >> 1) & 1u) << i;
            masks.other |= ((cls >> 2) & 1u) << i;
            masks.dropped |= ((cls >> 3) & 1u) << i;
        }
        return masks;
    }

    static std::uint32_t window_letters(const unsigned char* p)
    {
        std::uint32_t letters = 0;
        for (unsigned i = 0; i < 32; ++i) {
            letters |= (has_class(p[i], letter_or_digit) ? 1u : 0u) << i;
        }
        return letters;
    }

    static std::uint32_t window_backslashes(const unsigned char* p)
    {
        std::uint32_t backslashes = 0;
        for (unsigned i = 0; i < 32; ++i) {
            backslashes |= (p[i] == '\\' ? 1u : 0u) << i;
        }
        return backslashes;
    }

    static const unsigned char* name_end(const unsigned char* from,
                                         const unsigned char* limit)
    {
        // The limit is tested before each read, so the byte at `limit` is not touched. An empty
        // range returns `from`.
        while (from < limit && has_class(*from, letter_or_digit)) {
            ++from;
        }
        return from;
    }

    static std::size_t store_compressed(char* out, const unsigned char* p,
                                        std::uint32_t keep)
    {
        std::size_t kept = 0;
        // Clearing the lowest set bit each round takes the kept bytes in source order: for keep
        // 0b1011, p[0], p[1] and p[3] go to out[0], out[1] and out[2], and 3 is returned.
        for (; keep != 0; keep &= keep - 1) {
            unsigned char c = p[std::countr_zero(keep)];
            bool separator = (portable_classes[c] & portable_separator) != 0;
            out[kept++] = separator ? ' ' : static_cast<char>(c);
        }
        return kept;
    }

    static std::uint32_t without_lowest(std::uint32_t bits, unsigned lowest)
    {
        return without_lowest_bits(bits, lowest);
    }

    // Writes exactly `count` bytes, where the vector engines store whole vectors.
    static void store_squeezed(char* out, const unsigned char* p, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char c = p[i];
            bool separator = (portable_classes[c] & portable_separator) != 0;
            out[i] = separator ? ' ' : static_cast<char>(c);
        }
    }
};

} // namespace

void run_input_loop_portable(text_input& in, line_writer& writer)
{
    run_loop<portable_vectors>(in, writer);
}

} // namespace prozify::detail
