// make_corpus: writes a deterministic benchmark input for prozify.
//
//   make_corpus KIND SIZE [OUTPUT]
//
// KIND is one of
//   book    plain-TeX prose of about SIZE bytes: chapters, paragraphs, comments,
//           groups, math, ties, control words, CR LF chapters, UTF-8 words
//   word    one unbroken word of letters, SIZE bytes
//   kept    "\line " and then one huge line of words, SIZE bytes in all
//   spaces  SIZE spaces
//   name    a backslash and then letters: one control-word name, SIZE bytes
//   empty   SIZE newlines
//   chaps   one paragraph of SIZE repetitions of \chap (SIZE is a count here)
//
// SIZE may carry a suffix k, M or G (powers of 1000) or Ki, Mi, Gi (powers of
// 1024). The output goes to OUTPUT, or to standard output when it is absent or
// "-". The same arguments always give the same bytes: the generator uses a
// fixed-seed splitmix64 and nothing from the environment.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// This is the size of Sink's buffer and also of the block that repeat_pattern() fills, so a
// pattern handed to that function must not be longer than this.
constexpr std::size_t chunk_size = std::size_t{1} << 20;

// ---------------------------------------------------------------- output

class Sink {
public:
    // The FILE is borrowed: Sink neither closes it nor flushes on destruction. The caller must
    // call flush() at the end, or the last partial chunk is lost.
    explicit Sink(std::FILE* f) : file_(f) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Strings gather in buf_ until the next one would not fit. A string that fills the buffer
    // exactly is still copied, and goes out with the next flush.
    void put(std::string_view s)
    {
        if (len_ + s.size() > chunk_size)
            flush();
        total_ += s.size();
        // A string longer than the buffer has already forced the flush above, so writing it
        // directly keeps the bytes in order.
        if (s.size() > chunk_size) {
            write_out(s.data(), s.size());
            return;
        }
        std::memcpy(buf_ + len_, s.data(), s.size());
        len_ += s.size();
    }
    void put(char c)
    {
        // The test comes before the store, so len_ may rest at chunk_size between calls while the
        // index used below stays inside buf_.
        if (len_ == chunk_size)
            flush();
        buf_[len_++] = c;
        ++total_;
    }
    // Writes a block that the caller prepared, after what is buffered.
    void put_block(const char* p, std::size_t n)
    {
        // Without this flush the direct write would overtake earlier puts: for the "kept" input,
        // the "\line " head would land after the first block of words.
        flush();
        total_ += n;
        write_out(p, n);
    }
    void flush()
    {
        // An empty buffer is skipped, so repeated flushes cost nothing. put_block() relies on this
        // when it is called many times in a row.
        if (len_ == 0)
            return;
        write_out(buf_, len_);
        len_ = 0;
    }
    // Bytes accepted so far, written or still buffered.
    std::uint64_t total() const { return total_; }

private:
    // A short write ends the whole program with status 1, so callers need no error path of their
    // own. Whatever was written before stays in the output.
    void write_out(const char* p, std::size_t n)
    {
        if (std::fwrite(p, 1, n, file_) != n) {
            std::fprintf(stderr, "make_corpus: write failed: %s\n", std::strerror(errno));
            std::exit(1);
        }
    }

    std::FILE* file_;
    // Number of pending bytes at the front of buf_, from 0 to chunk_size.
    std::size_t len_ = 0;
    std::uint64_t total_ = 0;
    // Static storage keeps the megabyte off the stack of main(), where the Sink itself lives. It
    // also means that two Sinks would share one buffer, so only one may be in use at a time.
    static char buf_[chunk_size];
};

char Sink::buf_[chunk_size];

// ------------------------------------------------------------ randomness

class Rng {
public:
    // The seed alone fixes the whole sequence. Each generator function makes its own Rng, so the
    // bytes of one input kind do not depend on another.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // The state only advances by a constant, modulo 2^64, and the mixing below works on a
        // copy. Any seed is therefore usable, zero included.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), by multiply and shift (Lemire's range reduction;
    // the tiny bias does not matter here).
    std::uint32_t below(std::uint32_t n)
    {
        // The upper 32 random bits are treated as a fraction of 2^32 and scaled by n. With n = 20,
        // a draw of 0x80000000 gives 2^31 * 20 / 2^32 = 10. The product of two 32-bit values fits
        // in 64 bits.
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // True with probability pct percent.
    bool chance(std::uint32_t pct) { return below(100) < pct; }
    // Uniform in [lo, hi].
    std::uint32_t between(std::uint32_t lo, std::uint32_t hi)
    {
        // Both ends can occur: between(55, 78) is 55 + below(24), which is 55 to 78. It needs lo
        // <= hi, since the subtraction is unsigned.
        return lo + below(hi - lo + 1);
    }

private:
    std::uint64_t state_;
};

// Takes one draw per call and deduces the list length from the array. Adding, removing or moving
// an entry changes the generated bytes for the same arguments, so results from before and after
// such an edit are not comparable. An entry listed twice comes up twice as often.
template <std::size_t N>
std::string_view pick(Rng& rng, const std::string_view (&list)[N])
{
    return list[rng.below(static_cast<std::uint32_t>(N))];
}

// ------------------------------------------------------------- word lists

constexpr std::string_view words[] = {
    "the",       "of",         "and",        "to",       "in",        "a",
    "is",        "that",       "for",        "it",       "as",        "was",
    "with",      "be",         "by",         "on",       "not",       "he",
    "she",       "this",       "are",        "or",       "his",       "her",
    "from",      "at",         "which",      "but",      "have",      "an",
    "had",       "they",       "you",        "were",     "their",     "one",
    "all",       "we",         "can",        "has",      "there",     "been",
    "if",        "more",       "when",       "will",     "would",     "who",
    "so",        "no",         "out",        "up",       "into",      "than",
    "them",      "only",       "some",       "could",    "time",      "these",
    "two",       "may",        "then",       "do",       "first",     "any",
    "my",        "now",        "such",       "like",     "our",       "over",
    "man",       "me",         "even",       "most",     "made",      "after",
    "also",      "did",        "many",       "before",   "must",      "through",
    "back",      "years",      "where",      "much",     "your",      "way",
    "well",      "down",       "should",     "because",  "each",      "just",
    "those",     "people",     "how",        "too",      "little",    "state",
    "good",      "very",       "make",       "world",    "still",     "own",
    "see",       "men",        "work",       "long",     "get",       "here",
    "between",   "both",       "life",       "being",    "under",     "never",
    "day",       "same",       "another",    "know",     "while",     "last",
    "might",     "us",         "great",      "old",      "year",      "off",
    "come",      "since",      "against",    "go",       "came",      "right",
    "used",      "take",       "three",      "house",    "small",     "found",
    "water",     "room",       "almost",     "hand",     "night",     "place",
    "thought",   "went",       "light",      "country",  "morning",   "school",
    "window",    "garden",     "letter",     "river",    "street",    "mother",
    "father",    "child",      "children",   "story",    "friend",    "morning",
    "evening",   "table",      "door",       "road",     "field",     "town",
    "village",   "summer",     "winter",     "question", "answer",    "voice",
    "heart",     "mind",       "face",       "eyes",     "head",      "moment",
    "reason",    "matter",     "point",      "number",   "order",     "power",
    "family",    "money",      "business",   "system",   "program",   "problem",
    "service",   "government", "company",    "history",  "member",    "interest",
    "church",    "language",   "example",    "picture",  "paper",     "book",
    "page",      "word",       "line",       "chapter",  "figure",    "without",
    "again",     "around",     "always",     "however",  "home",      "together",
    "something", "nothing",    "everything", "public",   "general",   "political",
    "social",    "national",   "important",  "possible", "different", "large",
    "young",     "early",      "whole",      "certain",  "strong",    "clear",
    "free",      "real",       "full",       "human",    "local",     "simple",
    "quiet",     "bright",     "dark",       "cold",     "warm",      "open",
    "short",     "high",       "low",        "late",     "true",      "said",
    "asked",     "looked",     "turned",     "seemed",   "knew",      "felt",
    "told",      "began",      "left",       "kept",     "held",      "brought",
    "became",    "stood",      "wrote",      "read",     "heard",     "walked",
    "waited",    "carried",    "followed",   "opened",   "closed",    "answered",
    "smiled",    "remembered", "understood", "wanted",   "tried",     "called",
    "moved",     "lived",      "died",       "believed", "perhaps",   "already",
    "often",     "once",       "soon",       "later",    "rather",    "quite",
    "indeed",    "suddenly",   "slowly",     "quickly",  "certainly", "simply",
    "towards",   "across",     "behind",     "beyond",   "upon",      "within",
    "among",     "along",      "during",     "until",    "above",     "below",
    "beside",    "near",       "far",        "every",    "other",     "several",
    "few",       "less",       "least",      "enough",   "half",      "whose",
    "whom",      "what",       "why",        "yet",      "nor",       "either",
    "neither",   "though",     "although",   "unless",
};

// Some literals are split in two because a hex escape takes in as many hex digits as follow it: in
// "\xa7ade" the letters a, d and e would become part of the escape. Adjacent literals are joined
// only after the escapes are read.
constexpr std::string_view accented[] = {
    "caf\xc3\xa9",
    "na\xc3\xafve",
    "r\xc3\xa9sum\xc3\xa9",
    "fa\xc3\xa7"
    "ade",
    "\xc3\xbc"
    "ber",
    "Z\xc3\xbcrich",
    "cr\xc3\xa8me",
    "fianc\xc3\xa9"
    "e",
    "se\xc3\xb1or",
    "\xc3\xa9lite",
    "co\xc3\xb6perate",
    "M\xc3\xbcller",
};

// Each formula is put out as one token, so the source line does not break inside it, even where it
// contains spaces.
constexpr std::string_view math[] = {
    "$x^2$",  "$n$",   "$a+b=c$",    "$x_1$", "$2^{10}$",  "$\\alpha$",
    "$f(x)$", "$n-1$", "$\\pi r^2$", "$y$",   "$k\\ge 0$", "$\\sum_{i=1}^n i$",
};

constexpr std::string_view ties[] = {
    "Mr.~Smith", "Mrs.~Brown", "Dr.~Jones", "Fig.~3",    "page~12",
    "Chapter~7", "St.~Paul",   "Table~2",   "Mr.~Green", "vol.~II",
};

constexpr std::string_view unknown_words[] = {
    "\\emph", "\\textit", "\\hbox", "\\quad", "\\relax", "\\S", "\\ldots", "\\thinspace",
};

// A comment runs to the end of its source line, so code that puts one must call newline() right
// after it. Otherwise the following text would become part of the comment.
constexpr std::string_view comments[] = {
    "% TODO check this passage against the manuscript",
    "% revised after the second reading",
    "% see the notes for chapter three",
    "%",
    "%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
    "% {unbalanced braces in a comment are fine} $ too",
};

constexpr std::string_view inputs[] = {
    "\\input macros",
    "\\input fonts.tex",
    "\\input figures",
};

// ---------------------------------------------------------------- book

class BookWriter {
public:
    // The seed is fixed, so the target alone decides the result. The target is compared with
    // out.total(), which includes bytes still in the buffer and does not depend on when chunks are
    // written.
    BookWriter(Sink& out, std::uint64_t target)
        : out_(out), target_(target), rng_(0x70726f7a696679ULL)
    {
    }

    void run()
    {
        out_.put("% A generated book for the prozify benchmark.\n");
        out_.put("\\input macros\n\n");
        std::uint32_t chapter = 0;
        // The target is tested between chapters here and between paragraphs in write_chapter().
        // The book therefore runs past it by the rest of a paragraph and what follows it, plus the
        // closing \bye.
        while (out_.total() < target_) {
            // Chapters 3, 13, 23 and so on get CR LF line ends. The flag has to be set before
            // write_chapter(), because newline() reads it for each line.
            crlf_ = (chapter % 10 == 3);
            write_chapter(chapter);
            ++chapter;
        }
        out_.put("\\bye\n");
    }

private:
    // Line ends inside chapters go through here, so that crlf_ takes effect and col_ goes back to
    // 0, which tells token() that no separating space is needed.
    void newline()
    {
        if (crlf_)
            out_.put('\r');
        out_.put('\n');
        col_ = 0;
    }

    // The heading is written in full whatever the target. The paragraph loop then stops at its
    // drawn count or at the target, whichever comes first.
    void write_chapter(std::uint32_t chapter)
    {
        if (chapter % 4 == 1) {
            out_.put(pick(rng_, inputs));
            newline();
        }
        out_.put("\\centerline{\\chap ");
        write_title();
        out_.put('}');
        newline();
        out_.put("\\bigskip");
        newline();
        newline();
        std::uint32_t paragraphs = rng_.between(20, 60);
        for (std::uint32_t i = 0; i < paragraphs && out_.total() < target_; ++i) {
            write_paragraph(i == 0);
            // write_paragraph() has already ended its last line, so this second line end makes the
            // blank line that closes the paragraph.
            newline();
            // One paragraph in twenty is followed by a skip, one by a comment and one by a centred
            // heading; the other seventeen get nothing extra. The comment case has a single
            // newline(), so the comment sits directly above the next paragraph.
            switch (rng_.below(20)) {
            case 0:
                out_.put("\\bigskip");
                newline();
                newline();
                break;
            case 1:
                out_.put(pick(rng_, comments));
                newline();
                break;
            case 2:
                out_.put("\\centerline{");
                write_title();
                out_.put('}');
                newline();
                newline();
                break;
            default:
                break;
            }
        }
    }

    // Writes straight to the sink and leaves col_ alone, so a title is never wrapped. That works
    // because the callers end the line right after the closing brace.
    void write_title()
    {
        std::uint32_t n = rng_.between(1, 5);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i)
                out_.put(' ');
            put_capitalised(pick(rng_, words));
        }
    }

    void put_capitalised(std::string_view w)
    {
        // The word must not be empty. Only the ASCII letters a to z are raised; another first byte
        // goes out unchanged.
        char c = w[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out_.put(c);
        out_.put(w.substr(1));
    }

    // Writes one token, breaking the source line before it when the line is full.
    void token(std::string_view t, bool capital = false)
    {
        if (col_ != 0) {
            // Using >= leaves room for the separating space. With col_ 60 and a width of 70, a
            // 9-byte token fits as 60 + 1 + 9 = 70, while a 10-byte one starts a new line.
            if (col_ + t.size() >= line_width_) {
                // About three line breaks in a hundred carry a trailing comment. It is not counted
                // against the width, so such a line may be longer than line_width_.
                if (rng_.chance(3)) {
                    out_.put(' ');
                    out_.put(pick(rng_, comments));
                }
                newline();
                // A new width for each line gives the source the ragged right edge of hand-typed
                // text.
                line_width_ = rng_.between(55, 78);
            } else {
                out_.put(' ');
                ++col_;
            }
        }
        if (capital)
            put_capitalised(t);
        else
            out_.put(t);
        // The count is in bytes, so an accented letter, two bytes in UTF-8, takes two columns.
        col_ += t.size();
    }

    void write_paragraph(bool first)
    {
        line_width_ = rng_.between(55, 78);
        // The test of first comes before the draw, so the opening paragraph of a chapter uses no
        // random number here. Swapping the two would shift the output from there on. Going through
        // token() also ensures a space or line end after \noindent, which keeps the next word out
        // of its name.
        if (!first && rng_.chance(5))
            token("\\noindent");
        std::uint32_t sentences = rng_.between(1, 9);
        for (std::uint32_t s = 0; s < sentences; ++s)
            write_sentence();
        if (col_ != 0)
            newline();
    }

    void write_sentence()
    {
        // Builds one token per round and hands it to token(). A token comes either straight from a
        // list, with t viewing the entry and len left at 0, or is put together in tmp, with len
        // above 0. The code after the branches relies on that difference.
        std::uint32_t n = rng_.between(3, 28);
        // The longest token is a three-word style group: 5 bytes of opening, three 10-letter
        // words, 2 spaces and a brace make 38, and a punctuation mark makes 39. Check this bound
        // when adding longer words or forms, since append() does not.
        char tmp[96];
        for (std::uint32_t i = 0; i < n; ++i) {
            bool last = (i + 1 == n);
            std::string_view t;
            std::size_t len = 0;
            // One draw in thousandths selects the form: 900 plain words, then 20 style groups, 15
            // formulas, 15 ties and so on, each limit being the running sum. The first word is
            // always plain, so that it can be capitalised, but the draw is made for it too.
            std::uint32_t r = rng_.below(1000);
            if (i == 0 || r < 900) {
                t = pick(rng_, words);
            } else if (r < 920) {
                const char* style = rng_.chance(60) ? "{\\it " : "{\\bf ";
                len = append(tmp, 0, style);
                std::uint32_t k = rng_.between(1, 3);
                for (std::uint32_t j = 0; j < k; ++j) {
                    if (j)
                        tmp[len++] = ' ';
                    len = append(tmp, len, pick(rng_, words));
                }
                tmp[len++] = '}';
            } else if (r < 935) {
                t = pick(rng_, math);
            } else if (r < 950) {
                t = pick(rng_, ties);
            } else if (r < 960) {
                t = pick(rng_, accented);
            } else if (r < 968) {
                len = append(tmp, 0, pick(rng_, unknown_words));
                len = append(tmp, len, "{");
                len = append(tmp, len, pick(rng_, words));
                len = append(tmp, len, "}");
            } else if (r < 974) {
                len = append(tmp, 0, pick(rng_, words));
                // The empty group ends the control word, so a letter after it could not join the
                // name.
                len = append(tmp, len, "\\dag{}");
            } else if (r < 980) {
                // The format yields a number and an escaped percent sign, such as 42\%, which does
                // not start a comment. snprintf returns the length without the terminating zero,
                // here 3 or 4, and that is what len needs.
                len = static_cast<std::size_t>(
                    std::snprintf(tmp, sizeof tmp, "%u\\%%", rng_.between(1, 99)));
            } else if (r < 985) {
                len = append(tmp, 0, "{\\sc ");
                len = append(tmp, len, pick(rng_, words));
                tmp[len++] = '}';
            } else if (r < 990) {
                len = append(tmp, 0, "\\langle ");
                len = append(tmp, len, pick(rng_, words));
                // No space follows \rangle here. The next byte is a punctuation mark, or the space
                // or line end that token() supplies, and each of these ends the name.
                len = append(tmp, len, "\\rangle");
            } else {
                len = append(tmp, 0, pick(rng_, words));
                len = append(tmp, len, "--");
                len = append(tmp, len, pick(rng_, words));
            }
            if (len)
                t = std::string_view(tmp, len);
            if (last || rng_.chance(8)) {
                // A list entry is read-only and shared, so it is copied into tmp before a mark can
                // be added.
                if (!len) {
                    len = append(tmp, 0, t);
                }
                // The full stop stands twice in the string, so half of the sentences end in one
                // and a quarter each in "!" and "?". Inside a sentence, about eight tokens in a
                // hundred get a comma.
                tmp[len++] = last ? ".!?."[rng_.below(4)] : ',';
                // The view made earlier is one byte short, or still points at the list entry, so
                // it is made again to take in the mark.
                t = std::string_view(tmp, len);
            }
            token(t, i == 0);
        }
    }

    // Returns the new length, so calls can be chained through len. It adds no terminating zero and
    // does not check for room; the caller must know that the text fits.
    static std::size_t append(char* dst, std::size_t at, std::string_view s)
    {
        std::memcpy(dst + at, s.data(), s.size());
        return at + s.size();
    }

    Sink& out_;
    std::uint64_t target_;
    Rng rng_;
    bool crlf_ = false;
    std::size_t col_ = 0;
    std::size_t line_width_ = 70;
};

// ------------------------------------------------------- pathological

// Fills a chunk from a repeating pattern and writes it until n bytes are out.
void repeat_pattern(Sink& out, std::string_view pattern, std::uint64_t n)
{
    // The pattern must have at least one byte, as its size is a divisor below, and at most
    // chunk_size. A 3-byte pattern gives 349525 copies, so 1048575 of the 1048576 bytes are used.
    static char block[chunk_size];
    // The block holds whole copies of the pattern so that chunk boundaries do
    // not break it.
    std::size_t per = chunk_size / pattern.size() * pattern.size();
    for (std::size_t i = 0; i < per; i += pattern.size())
        std::memcpy(block + i, pattern.data(), pattern.size());
    while (n > 0) {
        // The last write may be shorter than a block and can cut the pattern in the middle,
        // because the exact byte count matters more than a whole last copy. The comparison is made
        // in 64 bits, so the cast loses nothing.
        std::size_t k = n < per ? static_cast<std::size_t>(n) : per;
        out.put_block(block, k);
        n -= k;
    }
}

std::string_view letters_pattern()
{
    // The returned view points into this array, so it must be static to outlive the call. The
    // fixed seed refills it with the same letters each time.
    static char p[4096];
    Rng rng(0x776f7264);
    for (char& c : p)
        c = static_cast<char>('a' + rng.below(26));
    return std::string_view(p, sizeof p);
}

std::string_view words_pattern()
{
    static char p[8192];
    Rng rng(0x6b657074);
    std::size_t n = 0;
    while (true) {
        std::string_view w = pick(rng, words);
        // The extra 1 reserves the space after the word. Filling stops at the first word that does
        // not fit, so the pattern ends in a space and its repetitions do not run two words
        // together.
        if (n + w.size() + 1 > sizeof p)
            break;
        std::memcpy(p + n, w.data(), w.size());
        n += w.size();
        p[n++] = ' ';
    }
    return std::string_view(p, n);
}

void write_chaps(Sink& out, std::uint64_t count)
{
    constexpr std::string_view separators[] = {"",    "",     "",      " ",
                                               " a ", " to ", " the ", "\n"};
    Rng rng(0x63686170);
    out.put("Many chapters in one paragraph:\n");
    // Here count is a number of commands and not of bytes, so the size of the output depends on
    // the separators drawn as well.
    for (std::uint64_t i = 0; i < count; ++i) {
        out.put("\\chap");
        out.put(pick(rng, separators));
    }
    out.put("\nend.\n");
}

// ------------------------------------------------------------------ main

bool parse_size(const char* s, std::uint64_t& result)
{
    // Accepts decimal digits and one suffix from the list: "4Ki" gives 4 * 1024 = 4096 and "10M"
    // gives 10000000. The result is assigned only on success.
    char* end = nullptr;
    // strtoull reports a value out of range only through errno and does not reset it, so an old
    // error would otherwise make a good number fail.
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    // end == s means that no digits were found. The minus sign needs its own test because strtoull
    // accepts it and returns the negated value as a huge unsigned number.
    if (errno != 0 || end == s || *s == '-')
        return false;
    // Whatever follows the digits must match a suffix exactly, so "1.5k" is refused: its rest is
    // ".5k".
    std::string_view suffix(end);
    std::uint64_t mult = 1;
    if (suffix.empty())
        mult = 1;
    else if (suffix == "k" || suffix == "K")
        mult = 1000ULL;
    else if (suffix == "M")
        mult = 1000ULL * 1000;
    else if (suffix == "G")
        mult = 1000ULL * 1000 * 1000;
    else if (suffix == "Ki")
        mult = 1ULL << 10;
    else if (suffix == "Mi")
        mult = 1ULL << 20;
    else if (suffix == "Gi")
        mult = 1ULL << 30;
    else
        return false;
    result = v * mult;
    return true;
}

int usage()
{
    std::fputs(
        "usage: make_corpus KIND SIZE [OUTPUT]\n"
        "  KIND: book word kept spaces name empty chaps\n"
        "  SIZE: bytes (count of \\chap for chaps), suffix k M G Ki Mi Gi allowed\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return usage();
    std::string_view kind = argv[1];
    std::uint64_t size = 0;
    if (!parse_size(argv[2], size))
        return usage();

    std::FILE* f = stdout;
    if (argc == 4 && std::string_view(argv[3]) != "-") {
        // Binary mode keeps the C library from translating line ends, which would change both the
        // byte count and the mix of LF and CR LF.
        f = std::fopen(argv[3], "wb");
        if (!f) {
            std::fprintf(stderr, "make_corpus: cannot open %s: %s\n", argv[3],
                         std::strerror(errno));
            return 1;
        }
    }
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IONBF, 0); // Sink already writes whole chunks
    Sink out(f);

    if (kind == "book") {
        BookWriter(out, size).run();
    } else if (kind == "word") {
        // One byte is kept back for the final newline, so the total is exactly SIZE. The test for
        // 0 stops the unsigned subtraction from wrapping round to a huge count.
        repeat_pattern(out, letters_pattern(), size > 0 ? size - 1 : 0);
        if (size > 0)
            out.put('\n');
    } else if (kind == "kept") {
        constexpr std::string_view head = "\\line ";
        // The head takes 6 bytes and the newline 1, so SIZE 1000 leaves 993 for the words. At SIZE
        // 7 there are none.
        if (size > head.size()) {
            out.put(head);
            repeat_pattern(out, words_pattern(), size - head.size() - 1);
            out.put('\n');
        } else {
            // Too small for the head and a newline, so plain newlines make up the requested byte
            // count.
            repeat_pattern(out, "\n", size);
        }
    } else if (kind == "spaces") {
        repeat_pattern(out, " ", size);
    } else if (kind == "name") {
        if (size > 0)
            out.put('\\');
        repeat_pattern(out, letters_pattern(), size > 0 ? size - 1 : 0);
    } else if (kind == "empty") {
        repeat_pattern(out, "\n", size);
    } else if (kind == "chaps") {
        write_chaps(out, size);
    } else {
        return usage();
    }
    // The order matters: Sink's own buffer goes to the stream first, then the stream is flushed
    // and closed.
    out.flush();
    // fclose can also report a failed write, so its result counts. Standard output is flushed but
    // not closed, as it was not opened here.
    if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
        std::fprintf(stderr, "make_corpus: write failed: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
