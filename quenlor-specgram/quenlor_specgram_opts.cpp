// quenlor-specgram's command line, and the blocks its times select, in
// exact decimal arithmetic: no value a user types goes through a double.
#include "quenlor_specgram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "progrun.h"

namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// The digit check comes first because strtol alone would also take leading blanks and a sign. An
// empty string is refused. v can be written even when the result is false, so a caller must test
// the result before using it.
bool read_count(const char* s, long& v)
{
    if (!*s || std::strspn(s, "0123456789") != std::strlen(s))
        return false;
    // strtol reports a value too large for a long only through errno, and leaves errno alone on
    // success, so an old error must be cleared first.
    errno = 0;
    char* end = nullptr;
    v = std::strtol(s, &end, 10);
    return *end == '\0' && errno == 0;
}

// A decimal exponent beyond this gives the same selection as this one.
constexpr long kExpLimit = 100000;

} // namespace

// The digits are gathered as text and then divided by the block length, by hand. "1.5e-3" gives
// digits "15" and exp10 -4, so 15 * 10^5 = 1,500,000 ns: blocks 0, ns 1,500,000. After every
// refusal t still holds the value 0.
bool sg_read_time(const char* s, sgtime& t)
{
    t = sgtime{};
    const char* p = s;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The significant digits (leading zeros dropped) and the power of ten
    // of the last one: value = digits * 10^exp10.
    std::string digits;
    long exp10 = 0;
    bool any = false;
    for (; digit(*p); ++p) {
        any = true;
        if (!digits.empty() || *p != '0')
            digits += *p;
    }
    if (*p == '.') {
        ++p;
        for (; digit(*p); ++p) {
            any = true;
            if (!digits.empty() || *p != '0')
                digits += *p;
            // Counted for a dropped leading zero too: "0.008" gives digits "8" and exp10 -3.
            --exp10;
        }
    }
    if (!any)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool eneg = false;
        if (*p == '+' || *p == '-')
            eneg = *p++ == '-';
        if (!digit(*p))
            return false;
        long e = 0;
        // Every digit is consumed, but e stops growing once it reaches the limit, so it stays
        // below 1,000,000 however long the exponent is.
        for (; digit(*p); ++p)
            if (e < kExpLimit)
                e = e * 10 + (*p - '0');
        exp10 += eneg ? -e : e;
    }
    if (*p != '\0')
        return false;
    // Without this, "2.0000000000" would look as if it had digits below a nanosecond. With its
    // zeros dropped it is digits "2", exp10 0.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exp10;
    }
    // Tested before the sign, so that "-0" and "-0.00" are accepted as 0.
    if (digits.empty())
        return true;  // 0, of either sign
    if (negative)
        return false;
    t.zero = false;
    // In nanoseconds: digits * 10^(exp10 + 9). The digits of its whole part
    // are divided by kBlockNs one at a time; the fraction's digits, not all
    // 0 (the last digit is not), only say that there are some.
    const long shift = exp10 + 9;
    // Zero or negative for a value under 1 ns. "1e-10" has shift -1 and whole 0: the loop below
    // does not run, and only below_ns and zero tell it from 0.
    const long whole = static_cast<long>(digits.size()) + (shift < 0 ? shift : 0);
    t.below_ns = shift < 0;
    long q = 0, r = 0;
    const long total = shift > 0 ? whole + shift : whole;
    for (long i = 0; i < total; ++i) {
        const long d = i < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(i)] - '0' : 0;
        // Long division: r stays below kBlockNs between steps, so each step adds one decimal digit
        // to q and nothing overflows.
        r = r * 10 + d;
        q = q * 10 + r / kBlockNs;
        r %= kBlockNs;
        // q never shrinks as digits follow, so the answer is settled here. This also keeps the
        // loop short: "1e100000" ends after 23 digits.
        if (q > kMaxBlocks) {
            t.blocks = kMaxBlocks + 1;
            t.ns = 0;
            return true;
        }
    }
    t.blocks = q;
    t.ns = r;
    return true;
}

void sg_usage(const char* prog, FILE* f, bool full)
{
    std::fprintf(f, "usage: %s [-s start] [-d duration] [-n rows] [-j threads] recording\n", prog);
    if (!full)
        return;
    std::fprintf(f, "       %s --help | -h\n", prog);
    std::fprintf(f, "A recording of - is standard input.\n");
    // The limits and defaults are spelled out in this text, and the limits again in the messages
    // of sg_getopts; they must follow kMaxRows, kMaxThreads and sgopts when those change.
    std::fprintf(f, "The spectrogram of a recording of complex float32 samples, block by block as quenlor\n"
                    "computes it, as a text matrix for gnuplot on standard output.\n"
                    "  -s start     begin at start seconds (default 0)\n"
                    "  -d duration  take duration seconds, whole blocks of 0.008 s (default: to the end)\n"
                    "  -n rows      write at most rows rows, each the mean of its blocks (1 to 100000;\n"
                    "               default 1000)\n"
                    "  -j threads   threads to use (default: the processors it may run on)\n"
                    "  -h, --help   this text\n"
                    "See man quenlor-specgram.\n");
}

// Arguments are taken left to right; an option given twice keeps its last value. The first bad
// argument ends the reading, with opts partly filled.
int sg_getopts(int argc, char** argv, sgopts& opts, FILE* err)
{
    const char* prog = progname(argc, argv, "quenlor-specgram");
    opts = sgopts{};
    bool named = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        // Ends the reading at once: no recording is needed and later arguments are not looked at,
        // but an error before it has already been reported.
        if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            opts.help = true;
            return 0;
        }
        // A lone "-" is a recording, not an option. An empty argument is one too, which is why
        // `named` is kept apart from the text.
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            if (named) {
                std::fprintf(err, "%s: one recording only, not also %s\n", prog, arg);
                sg_usage(prog, err, false);
                return 1;
            }
            opts.recording = arg;
            named = true;
            continue;
        }
        const char letter = arg[1];
        if (letter != 's' && letter != 'd' && letter != 'n' && letter != 'j') {
            std::fprintf(err, "%s: no such option %s\n", prog, arg);
            sg_usage(prog, err, false);
            return 1;
        }
        // The value is attached ("-s2") or the next argument, whatever it
        // holds: "-d -3" is a duration of -3, refused below.
        const char* value = arg[2] ? arg + 2 : nullptr;
        if (!value) {
            if (i + 1 >= argc) {
                std::fprintf(err, "%s: option -%c needs a value\n", prog, letter);
                sg_usage(prog, err, false);
                return 1;
            }
            value = argv[++i];
        }
        bool ok = false;
        const char* what = "";
        if (letter == 's') {
            ok = sg_read_time(value, opts.start);
            opts.start_text = value;
            what = "start (seconds, 0 or more)";
        } else if (letter == 'd') {
            ok = sg_read_time(value, opts.duration) && !opts.duration.zero;
            opts.with_duration = true;
            what = "duration (seconds, more than 0)";
        } else if (letter == 'n') {
            ok = read_count(value, opts.rows) && opts.rows >= 1 && opts.rows <= kMaxRows;
            what = "number of rows (a whole number, 1 to 100000)";
        } else {
            ok = read_count(value, opts.threads) && opts.threads >= 1 && opts.threads <= kMaxThreads;
            what = "number of threads (a whole number, 1 to 1024)";
        }
        if (!ok) {
            std::fprintf(err, "%s: bad %s: %s\n", prog, what, value);
            sg_usage(prog, err, false);
            return 1;
        }
    }
    if (!named) {
        std::fprintf(err, "%s: no recording given\n", prog);
        sg_usage(prog, err, false);
        return 1;
    }
    return 0;
}

// The tolerance is 8,000 ns: a start of 0.007992 s is block 1, 0.007991 s block 0. below_ns cannot
// matter, since the limit is a whole number of nanoseconds and itself counts as reached.
long sg_first_block(const sgtime& start)
{
    // start + 0.000008 s in whole blocks.
    if (start.blocks > kMaxBlocks)
        return kMaxBlocks;
    const long k = start.blocks + (start.ns + kBlockNs / 1000 >= kBlockNs ? 1 : 0);
    // A start within the tolerance of the end of block kMaxBlocks would otherwise give one more.
    return k > kMaxBlocks ? kMaxBlocks : k;
}

long sg_block_count(const sgtime& duration, bool& capped)
{
    // ceil((duration - 0.000008 s) / 0.008 s), at least 1.
    capped = false;
    if (duration.blocks > kMaxBlocks) {
        capped = true;
        return kMaxBlocks;
    }
    const long tol = kBlockNs / 1000;
    // Here the limit itself does not count, so below_ns decides a tie: 0.016008 s takes 2 blocks,
    // 0.0160080001 s takes 3.
    const bool over = duration.ns > tol || (duration.ns == tol && duration.below_ns);
    long k = duration.blocks + (over ? 1 : 0);
    if (k > kMaxBlocks) {
        capped = true;
        k = kMaxBlocks;
    }
    // k is 0 for a duration of 0.000008 s or less.
    return k < 1 ? 1 : k;
}

// rows must not be 0. 2500 blocks in at most 1000 rows give 3 a row: 834 rows, the last of one
// block.
long sg_per_row(long blocks, long rows)
{
    const long b = blocks / rows + (blocks % rows != 0);
    return b < 1 ? 1 : b;
}

// With ntotal 8, columns 0 to 3 hold bins 4 to 7 and columns 4 to 7 hold bins 0 to 3.
int sg_bin(int column, int ntotal)
{
    const int half = ntotal / 2;
    const int neg = ntotal - half;  // bins half ... ntotal-1
    return column < neg ? half + column : column - neg;
}
