// The engine under test against the portable engine, on documents where each
// byte that stops a vector scan (backslash, brace, `$`, `%`, NUL, CR, newline,
// blank runs, ties, periods, high bytes), and every other byte value, falls at
// every offset of a 16-, a 32- and a 64-byte register and of short reads, and on a
// document that spans many input and output blocks. The portable engine is
// checked against the rules themselves by the table tests and the differential
// test; here every other engine must give its text, byte for byte, however the
// input is cut.
#include "reader/engine.hpp"
#include "tests/test_support.hpp"

#include <prozify/prozify.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// What the portable engine makes of `source`, read whole.
std::string portable_text(std::string_view source, std::int16_t width)
{
    std::string text;
    prozify::detail::convert_with_engine(
        prozify::detail::scan_engine::portable,
        [&source](char* buffer, std::size_t capacity) {
            return test_support::take_front(source, buffer, capacity);
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); },
        width);
    return text;
}

// What the engine under test makes of `source` handed over in reads whose
// sizes cycle through `reads` (0: as much as the converter asks for).
std::string text_in_reads(std::string_view source, std::int16_t width,
                          const std::vector<std::size_t>& reads)
{
    std::string text;
    std::size_t next = 0;
    test_support::convert(
        [&](char* buffer, std::size_t capacity) {
            return test_support::take_front(source, buffer, capacity,
                                            reads[next++ % reads.size()]);
        },
        [&text](const char* bytes, std::size_t count) { text.append(bytes, count); },
        width);
    return text;
}

// Asserts that the engine under test, reading `source` whole, gives the
// portable engine's text at each of `widths`. For ASSERT_NO_FATAL_FAILURE, to
// which the caller adds what `source` is.
void assert_portable_text_at(std::string_view source,
                             std::initializer_list<std::int16_t> widths)
{
    for (const std::int16_t width : widths) {
        ASSERT_EQ(text_in_reads(source, width, {0}), portable_text(source, width))
            << "width " << width;
    }
}

// The same pseudo-random numbers on every run (xorshift64).
class xorshift {
public:
    explicit xorshift(std::uint64_t seed) : state_(seed) {}
    std::uint64_t operator()()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    std::uint64_t state_;
};

// `count` read sizes of 1 to 5000 bytes drawn from `next`.
std::vector<std::size_t> read_sizes(xorshift& next, std::size_t count)
{
    std::vector<std::size_t> sizes(count);
    for (std::size_t& size : sizes) {
        size = 1 + next() % 5000;
    }
    return sizes;
}

// Each one stops a scan or changes a mode; some hold a CR, which is removed
// before anything else sees the text, so that `\ch\rap` is `\chap`.
const std::string fragments[] = {
    "\\bf ",
    "\\chap ",
    "\\chap\\chap",
    "\\dag{}",
    "\\%",
    "\\langle\\rangle",
    "\\centerline{x y}\n",
    "\\line kept\n",
    "\\lline k\n",
    "\\linline a\n",
    "\\input f\n",
    "\\bigskip ",
    "\\noindent\n",
    "\\poetrysize ",
    "\\unknownname  \t x",
    "\\\\",
    "\\",
    "\\" + std::string(40, 'q') + " ",
    "\\ch\rap ",
    "\\\r\n",
    "\\b\r\rf x",
    "% comment\n",
    "%\r\n",
    "%%",
    "\r\n\r\n",
    "\n\n",
    "\n\n\n",
    "x\n \ny",
    "a\rb",
    "\r",
    "{$}",
    "a$ $ b",
    "\\bf$ x",
    "x}}{ \n{\n",
    "$x$",
    "{}",
    "\0"s,
    "a\0b"s,
    "     ",
    "\t \t",
    "  \n  ",
    "a \t\n  b",
    "x  \n\n  y",
    " {} \t$ \n$\n",
    "w\n%c\n\n",
    "a\n%\n%x\n%\nb",
    "t %c\n  %d\n\tu",
    // A block of comment lines after a paragraph end, of lengths that put
    // their newlines at every offset, with an empty line in it.
    "p.\n\n%\n%a\n%bc\n%" + std::string(29, 'd') + "\n\n%e\n%\nq",
    "~",
    "e.g.~x",
    "end. Next",
    "a.\n\nb",
    "x.  y",
    "\x80\xff",
    "\v\f",
    "w\vw",
};

TEST(engine_seams, every_offset_and_read_size_gives_the_portable_text)
{
    const std::vector<std::vector<std::size_t>> read_plans = {
        {0}, {1}, {3}, {16}, {31}, {32}, {33}, {65}, {5, 64, 1, 17}};
    for (const std::string& fragment : fragments) {
        for (std::size_t shift = 0; shift <= 130; ++shift) {
            // The fragment after `shift` letters, after a word in the middle of a
            // line, and alone on a line of its own.
            std::string source(shift, 'a');
            source += fragment;
            source += ' ';
            source.append(shift % 7, 'b');
            source += fragment;
            source += "z\n";
            source += fragment;
            source += "\nend.\n\n";
            for (std::int16_t width : {std::int16_t{78}, std::int16_t{12}}) {
                const std::string expected = portable_text(source, width);
                for (const auto& reads : read_plans) {
                    ASSERT_EQ(text_in_reads(source, width, reads), expected)
                        << "fragment " << testing::PrintToString(fragment) << " after "
                        << shift << " letters, width " << width << ", first read "
                        << reads.front();
                }
            }
        }
    }
}

// Every byte value, alone, doubled and between words, at every offset of a
// 64-byte register and past it. A vector engine that classifies bytes by
// lookups or ranges can take a byte for another that shares its low bits or
// its low seven: `*` or 0x8A for a newline, `0` or 0xA0 for a space, `;` or
// 0xFB for a brace, `U` or 0xA5 for `%`.
TEST(engine_seams, every_byte_value_at_every_offset_gives_the_portable_text)
{
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        std::string source;
        for (std::size_t shift = 0; shift <= 70; ++shift) {
            source.append(shift, 'a');
            source += c;
            source += "b ";
            source += c;
            source += c;
            source += " c";
            source += c;
            source += '\n';
        }
        source += "end.\n";
        for (std::int16_t width : {std::int16_t{78}, std::int16_t{20}}) {
            const std::string expected = portable_text(source, width);
            for (const std::vector<std::size_t>& reads :
                 {std::vector<std::size_t>{0}, std::vector<std::size_t>{7, 32, 1}}) {
                ASSERT_EQ(text_in_reads(source, width, reads), expected)
                    << "byte " << value << ", width " << width << ", first read "
                    << reads.front();
            }
        }
    }
}

// Filled lines as they fall due while text is gathered: widths on both sides of
// the one whose break column first has a whole register of text before it, of
// the line lengths that one, two and three registers copy, and the narrowest,
// indented and unindented, with a sentence end, a tie, a period at the break
// and a word longer than the line falling at every offset of a line and of the
// registers that copy it.
TEST(engine_seams, due_lines_at_every_offset_give_the_portable_text)
{
    const std::string sentences = "Word. Mr.~Smith said e.g. so. x.y ab. cd.  Then~it. "
                                  "went. on.~and on... to the end. ";
    for (std::size_t shift = 0; shift <= 130; ++shift) {
        std::string source(shift, 'a');
        source += ' ';
        for (int i = 0; i < 12; ++i) {
            source += sentences;
            source.append(i % 5, '.');
            source += ' ';
        }
        source.append(90, 'w');
        source += ". More text. \\noindent After.\n\nAnd a last. paragraph.\n\n";
        ASSERT_NO_FATAL_FAILURE(assert_portable_text_at(
            source, {30, 31, 32, 35, 36, 37, 40, 63, 64, 65, 78, 96, 97, 98, 130, 1, 2}))
            << "after " << shift << " letters";
    }
}

// Filled lines that fall due in a register whose only stops are dropped bytes
// (braces and `$` in prose): the break separator right after a dropped byte,
// squeezed after one, or before one; a register whose last byte is the break;
// two lines due in one register at narrow widths; and a word longer than the
// line whose separator makes the line due. Each falls at every offset.
TEST(engine_seams, due_lines_among_dropped_bytes_give_the_portable_text)
{
    const std::string pieces[] = {
        "{\\it a} word$s$ ", "x} {y ", "ab$ $cd ", "e {} f ", "g{}{}h ",
        "i$$ j. ",           "k.} l ", "{m} ",     "no$ ",    "p ${q}$ r~s ",
    };
    for (std::size_t shift = 0; shift <= 70; ++shift) {
        std::string source(shift, 'a');
        source += ' ';
        for (int i = 0; i < 40; ++i) {
            source += pieces[static_cast<std::size_t>(i) % std::size(pieces)];
            source.append(static_cast<std::size_t>(i % 3), '}');
        }
        source += std::string(70, 'w') + "{} t\n\n";
        ASSERT_NO_FATAL_FAILURE(
            assert_portable_text_at(source, {1, 10, 20, 31, 40, 44, 45, 63, 78, 100}))
            << "after " << shift << " letters";
    }
}

// Control words that do nothing, folded into dropped bytes as the text is
// scanned, give the text of the same words under a name too long to be folded
// (which also does nothing): with the name, its terminator and the blanks
// after it running on into the next register, in runs of words one after the
// other, among braces, `$`, comments, newlines and paragraph ends, at every
// offset of two registers of 64 bytes, with filled lines falling due just
// before, inside and after them, read whole and in short reads.
TEST(engine_seams, folded_control_words_give_the_text_of_unfolded_ones)
{
    const std::string fragments[] = {
        "\\bf x",
        "\\bf  x",
        "\\bf   x",
        "\\bf\t \n  x",
        "\\bf" + std::string(45, ' ') + "x",
        "\\bf\n\n x",
        "\\bf{}x",
        "\\bf{} x",
        "\\bf $x$",
        "\\bf}\n\nx",
        "\\it\\bf\\sc x",
        "\\it \\bf  \\sc\n x",
        "\\it{\\bf x}",
        "\\bf %c\nx",
        // Backslashes in comments, where blanks after them would run on past
        // the comment's end.
        "%\\bf\n x",
        "x %c \\bf\n\n y",
        "x %\\dag \n y",
        "\\bf\\dag x",
        "\\bf\\\\ x",
        "\\bf.x",
        "x\n\\bf\ny",
        "x\n\n\\bf y",
        "x \\bf\n\ny",
        "x~\\bf y",
    };
    auto unfolded = [](std::string source) {
        std::string long_name(63, 'q');
        long_name[0] = '\\';
        for (const std::string name : {"\\bf", "\\it", "\\sc"}) {
            for (std::size_t at = source.find(name); at != std::string::npos;
                 at = source.find(name, at + long_name.size())) {
                source.replace(at, name.size(), long_name);
            }
        }
        return source;
    };
    for (const std::string& fragment : fragments) {
        for (std::size_t shift = 0; shift <= 130; ++shift) {
            // Words before the fragment, so that lines fall due around it,
            // and a word that moves it by one byte at a time.
            std::string source = "ab cde fg hijk lm " + std::string(shift, 'a') + ' ';
            source.append(fragment).append(" and ").append(fragment).append(
                " more words here\n\n");
            const std::string expected_source = unfolded(source);
            // Narrow widths, where nothing is folded, and those from 44 on,
            // where lines break at each place around the fragment.
            for (std::int16_t width :
                 {std::int16_t{12}, std::int16_t{44}, std::int16_t{45}, std::int16_t{50},
                  std::int16_t{64}, std::int16_t{78}}) {
                for (const std::vector<std::size_t>& reads :
                     {std::vector<std::size_t>{0}, std::vector<std::size_t>{61, 3}}) {
                    ASSERT_EQ(text_in_reads(source, width, reads),
                              text_in_reads(expected_source, width, {0}))
                        << testing::PrintToString(fragment) << " after " << shift
                        << " letters, width " << width << ", reads of " << reads.front();
                }
            }
        }
    }
}

// Comments that end in the same window as the text before them, at every
// offset: after a word, a blank, a newline (a comment line, which ends a
// paragraph after a newline) and a control word; holding blanks, dropped
// bytes, a backslash (also one that a newline ends) or another `%`; followed
// by blanks, a newline, a sequence or another comment; and lines falling due
// on every side of them, also right after a line whose rest is a word longer
// than the width.
TEST(engine_seams, comments_ending_in_a_window_give_the_portable_text)
{
    const std::string fragments[] = {
        "x%c\ny",
        "x %c\ny",
        "x\t%c\n y",
        "x\n%c\ny",
        "x\n%c\n\ny",
        "x\n\n%c\ny",
        "x %c\n\n\n\ny",
        "x %\n%\n%d\ny",
        "x % a {b} $c$ \t d\0e\ny"s,
        "x %c\\bf\n y",
        "x %c\\bf\n\\it\\sc y",
        "x %\\dag\n\\it\\sc y",
        "x %\\\n\n\\bf y",
        "x %c\\\n\\it y",
        "x %c%d\n y",
        "x %c\n\\bf y",
        "x %c\n\\dag y",
        "x %c\n%d\n y",
        "x %c\n\t  \n y",
        "\\bf %c\ny",
        "x %c\n\\chap y",
        "x %" + std::string(50, 'c') + "\ny",
        "x.%c\n y",
        "x~%c\n~y",
    };
    for (const std::string& fragment : fragments) {
        for (bool long_word : {false, true}) {
            std::string source;
            for (std::size_t shift = 0; shift <= 130; ++shift) {
                if (long_word) {
                    source += "ab " + std::string(210, 'L') + ' ';
                }
                source.append("de fg ").append(shift, 'a').append(" ");
                source.append(fragment).append(" words after it\n\n");
            }
            ASSERT_NO_FATAL_FAILURE(
                assert_portable_text_at(source, {40, 63, 64, 65, 70, 78, 100, 200}))
                << testing::PrintToString(fragment)
                << (long_word ? " after a long word" : "");
        }
    }
}

// The break place and the output room a due line needs follow the width and
// the pending indent: a width set mid-paragraph, indents raised by indented
// kept lines (a break column five or ten places short of the width, and
// below the break window for narrow widths), and an indent taken away.
TEST(engine_seams, due_lines_after_width_and_indent_changes_give_the_portable_text)
{
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "Some words. Then more~words, e.g. these. A longerwordthanmost and on. ";
    }
    const std::string documents[] = {
        text + "\\poetrysize " + text + "\n\n" + text,
        text + "\n\n\\poetrysize\n\n" + text,
        "\\linline a\n" + text + "\n\n" + text,
        "\\linline a\n\\linline b\n" + text,
        "\\linline a\n\\linline b\n\\linline c\n\\poetrysize " + text,
        "\\noindent " + text + "\n\n\\noindent\n" + text,
    };
    for (const std::string& source : documents) {
        ASSERT_NO_FATAL_FAILURE(
            assert_portable_text_at(source, {31, 36, 40, 41, 45, 46, 50, 78, 130}))
            << "document starting " << source.substr(0, 24);
    }
}

// Sentence ends of every spacing, from one every few bytes (several in a
// register) to one every register and more, with and without ties and runs
// of periods: each falls at every place of a line and of the registers that
// copy it, the last byte of a register and the break included.
TEST(engine_seams, sentence_ends_of_every_spacing_give_the_portable_text)
{
    const std::string sentences[] = {
        "a. ",
        "ab. c~d. ",
        "Word. ",
        "e.g. so... ",
        std::string(29, 's') + ". ",
        std::string(30, 't') + ". ",
        std::string(31, 'u') + ". ",
        "a b c d e f g h i j k l m n o p. ",
        "x~y~z " + std::string(25, 'v') + ". ",
    };
    for (const std::string& sentence : sentences) {
        std::string source;
        for (std::size_t shift = 0; shift < 40; ++shift) {
            source.append(shift, 'w');
            source += ' ';
            for (int i = 0; i < 9; ++i) {
                source += sentence;
            }
            source += "\\noindent\n\n";
        }
        ASSERT_NO_FATAL_FAILURE(
            assert_portable_text_at(source, {31, 33, 40, 64, 65, 78, 96, 97}))
            << "sentence " << sentence;
    }
}

// Paragraph ends whose text since the last line needs one break or more:
// paragraphs of every length from one word up, so that the text left at the
// end takes every length around the width, indented (a paragraph's first
// line) or not, with sentence ends, ties and a long word at the break, ending
// at a newline, after blanks, at a comment's newline and with an empty line
// holding a comment; each falls at every offset of a 64-byte register.
TEST(engine_seams, paragraph_ends_that_need_a_break_give_the_portable_text)
{
    const std::string words[] = {"ab.", "Mr.~Smith", "word",  "e.g.",      "longerword",
                                 "x",   "to.",       "a~b~c", "sentence.", "de"};
    const std::string ends[] = {"\n\n", "  \n\t\n", " %c\n\n", "\n%c\n", "\n\n\n"};
    for (std::size_t shift = 0; shift < 64; ++shift) {
        std::string source(shift, 'q');
        source += "\n\n";
        for (std::size_t length = 1; length <= 40; ++length) {
            if (length % 7 == 0) {
                source += "\\noindent ";
            }
            for (std::size_t i = 0; i < length; ++i) {
                source += words[(i + length) % std::size(words)];
                source += i % 9 == 4 ? "  " : " ";
            }
            if (length % 5 == 0) {
                source += std::string(45, 'z') + ".";
            }
            source += ends[length % std::size(ends)];
        }
        ASSERT_NO_FATAL_FAILURE(
            assert_portable_text_at(source, {12, 20, 31, 40, 50, 64, 78, 97}))
            << "after " << shift << " letters";
    }
}

// Lines of 1 to 100 bytes, each with a sentence end at one place: every place
// of the line, the period at each 32-byte step boundary and just before the
// break included, alone, with a second one in the same step, and with ties
// beside it. Each paragraph's first line is written once as the whole text
// (at a wide width) and once as a due line broken right after it, ahead of a
// word too long to join it.
TEST(engine_seams, sentence_ends_at_every_place_of_a_line_give_the_portable_text)
{
    struct shape {
        const char* name;
        const char* at_period; // laid from the period on
        const char* before;    // laid just before the period
    };
    const shape shapes[] = {
        {"alone", ". ", ""},          {"two in a step", ". ab. ", ""},
        {"two in a row", ". . ", ""}, {"tie before", ". ", "~"},
        {"tie after", ".~ ", ""},     {"ties around", ". ~", "~"},
    };
    for (const shape& form : shapes) {
        for (std::size_t size = 1; size <= 100; ++size) {
            std::string source;
            for (std::size_t place = 0; place < size; ++place) {
                std::string line(size, 'x');
                const std::string before = form.before;
                if (place >= before.size()) {
                    line.replace(place - before.size(), before.size(), before);
                }
                const std::string piece =
                    std::string(form.at_period).substr(0, size - place);
                line.replace(place, piece.size(), piece);
                // A space at the line's end would be squeezed into the break.
                if (line.back() == ' ') {
                    line.back() = 'y';
                }
                source += line + " " + std::string(size + 12, 'z') + " end.\n\n";
            }
            ASSERT_NO_FATAL_FAILURE(assert_portable_text_at(
                source, {static_cast<std::int16_t>(size + 8), 130}))
                << form.name << ", lines of " << size;
        }
    }
}

// Paragraphs with an event in them that the lines falling due before it
// must be written ahead of: the event comes after text of every length from
// none to several lines, so that it falls at every place relative to where a line
// falls due, before and after the first line (indented), and after a line
// whose rest, a word longer than the width and its margin, makes the next
// one due at once. Events are those that
// leave the kernel (kept and centred lines, a skip, a mode change), those it
// takes inside (a chapter marker, a no-indent word) and blanks that count
// but are not stored (double blanks, a blank after a dropped byte, a
// newline after a blank before a comment, a run of blanks).
TEST(engine_seams, lines_due_before_an_event_in_a_paragraph_give_the_portable_text)
{
    const std::string events[] = {
        "\\chap ",
        "\\centerline{c d}\n",
        "\\bigskip ",
        "\\noindent ",
        "\\line kept\n",
        "\\obeylines x\n",
        "a  b ",
        "x $ $ y ",
        "x{} {}\n y ",
        "w %c\n v ",
        std::string(70, ' '),
        "\\input f\n",
        "\\dag\\S ",
        "end. Next ",
        // Newlines squeezed out before comments, enough of them in one line
        // to make it fall due with too few words to break.
        [] {
            std::string lines;
            for (int i = 0; i < 25; ++i) {
                lines += "a %c\n";
            }
            return lines;
        }(),
    };
    const std::string words[] = {"ab ",        "word ", "longerword ", "x ",
                                 "Mr.~Smith ", "it. ",  "de "};
    for (const std::string& event : events) {
        for (bool long_word : {false, true}) {
            std::string source;
            for (std::size_t length = 0; length <= 300; ++length) {
                std::string text;
                for (std::size_t i = 0; text.size() < length; ++i) {
                    text += words[(i * 3 + length) % std::size(words)];
                }
                text.resize(length);
                if (!text.empty() && text.back() != ' ') {
                    text += ' ';
                }
                if (long_word) {
                    // A line that leaves it as a rest past the width and its
                    // margin makes the next one due at the next blank or
                    // control sequence, whichever comes first.
                    text.insert(0, std::string("ab ").append(130, 'L').append(" \\it "));
                }
                source.append(text).append(event).append(
                    "tail of the paragraph after it.\n\n");
            }
            ASSERT_NO_FATAL_FAILURE(
                assert_portable_text_at(source, {39, 40, 41, 64, 78, 120, 200}))
                << "event " << event << (long_word ? " after a long word" : "");
        }
    }
}

// Long paragraphs, of 2 to 40 KB each, that span the kernel's passes and
// input blocks, with the events above scattered through them, read whole and
// in short reads.
TEST(engine_seams, long_paragraphs_across_passes_give_the_portable_text)
{
    std::string source;
    xorshift next(0xdefe);
    const std::string words[] = {"the ", "prose ",       "of ",  "Mr.~Smith ",
                                 "it. ", "{\\it grey} ", "$2$ ", "long\n"};
    const std::string events[] = {
        "\\chap ", "\\centerline{c}\n",       "\\noindent ", "a  b ", "x $ $ y ",
        "w %c\n",  std::string(90, 'L') + " "};
    while (source.size() < 1'500'000) {
        const std::size_t size = 2000 + next() % 38000;
        const std::uint64_t events_every = 1 + next() % 4000;
        for (std::size_t start = source.size(); source.size() - start < size;) {
            const std::uint64_t r = next();
            if (r % events_every == 0) {
                source += events[(r >> 8) % std::size(events)];
            } else {
                source += words[(r >> 8) % std::size(words)];
            }
        }
        source += "end.\n\n";
    }
    const std::vector<std::size_t> reads = read_sizes(next, 991);
    for (std::int16_t width : {std::int16_t{40}, std::int16_t{78}, std::int16_t{150}}) {
        const std::string expected = portable_text(source, width);
        EXPECT_EQ(text_in_reads(source, width, {0}), expected) << "width " << width;
        EXPECT_EQ(text_in_reads(source, width, reads), expected) << "width " << width;
    }
}

// Several MB of text, kept lines, markers, comments and CR LF lines, cut into
// random reads of 1 to 5000 bytes: many input blocks and many output blocks.
TEST(engine_seams, document_of_many_blocks_gives_the_portable_text)
{
    std::string source;
    xorshift next(0x5eed);
    const std::string words[] = {"the ",     "prose ",       "of ",  "Mr.~Smith ",
                                 "it. ",     "{\\it grey} ", "$2$ ", "caf\xc3\xa9 ",
                                 "word\r\n", "end.\n\n"};
    while (source.size() < 3'000'000) {
        std::uint64_t r = next();
        if (r % 16 == 0) {
            source += fragments[(r >> 8) % std::size(fragments)];
        } else {
            source += words[(r >> 8) % std::size(words)];
        }
    }
    const std::vector<std::size_t> reads = read_sizes(next, 997);
    for (std::int16_t width : {std::int16_t{78}, std::int16_t{0}}) {
        const std::string expected = portable_text(source, width);
        ASSERT_GT(expected.size(), std::size_t{1} << 20);
        EXPECT_EQ(text_in_reads(source, width, {0}), expected) << "width " << width;
        EXPECT_EQ(text_in_reads(source, width, reads), expected) << "width " << width;
    }
}

} // namespace
