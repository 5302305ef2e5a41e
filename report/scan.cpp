// quenlor-report-scan: the part of quenlor-report that touches every number
// of every spectrogram, compiled. Usage:
//   quenlor-report-scan -- DB_LO DB_HI LEVELS NAN INF < NUL-separated paths
// with the report's constants as arguments (its colour range in dBFS, the
// characters of its levels from the lowest, and those of a NaN and an
// infinite power). For each path of a quenlor-specgram matrix it writes one
// line:
//   TIME<TAB>FREQ<TAB>POWER<TAB>NANROWS<TAB>STEP<TAB>PER<TAB>ROW,...<TAB>THUMB,...
// the first cell of the greatest power that is not NaN (its row's time, its
// column's frequency and its power, each as the matrix writes it; empty
// when every power is NaN), the rows holding a NaN, the seconds and the
// blocks of a row as the matrix's comments give them, each row as 256
// level characters, and each row's thumbnail: of each 4 levels NaN when one
// is, else inf when one is, else the highest; or "-" alone for a file that is missing or no such
// matrix. quenlor-report has the same routine in Python and uses it when
// this program is not installed; the tests hold the two equal.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string levels;
char nan_level, inf_level;
std::vector<double> edges;

// Level of a power: how many level edges it reaches.
char level(double p)
{
    if (std::isnan(p))
        return nan_level;
    if (p == INFINITY)
        return inf_level;
    size_t n = 0;
    while (n < edges.size() && edges[n] <= p)
        ++n;
    return levels[n];
}

// The order of level characters: the levels, then inf, then NaN.
int rank(char c)
{
    if (c == nan_level)
        return static_cast<int>(levels.size()) + 1;
    if (c == inf_level)
        return static_cast<int>(levels.size());
    return static_cast<int>(levels.find(c));
}

bool read_file(const char* path, std::string& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    out.clear();
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Splits a line at spaces and tabs.
void tokens(std::string_view line, std::vector<std::string_view>& out)
{
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
}

// A number as Python's float() reads the matrix's words: decimal forms,
// nan and inf with an optional sign. False for anything else.
bool number(std::string_view s, double& v)
{
    std::string_view t = s;
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t == "nan" || t == "inf") {
        v = t == "nan" ? std::nan("") : (neg ? -INFINITY : INFINITY);
        return true;
    }
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.'))
        return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        return false;
    if (neg)
        v = -v;
    return true;
}

// The text after `lead` up to `stop` in a comment line, or empty.
std::string_view between(std::string_view l, std::string_view lead, std::string_view stop)
{
    const size_t a = l.find(lead);
    if (a == std::string_view::npos)
        return {};
    const size_t b = l.find(stop, a + lead.size());
    return b == std::string_view::npos ? std::string_view{} : l.substr(a + lead.size(), b - a - lead.size());
}

bool digits(std::string_view s, bool dot)
{
    if (s.empty())
        return false;
    for (const char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (dot && c == '.')))
            return false;
    return true;
}

bool scan(const std::string& text, std::string& line)
{
    std::vector<std::string_view> tok, freqs;
    std::vector<double> vals(256);
    std::string_view best_t, best_f, best_p, step, per;
    double bestp = -INFINITY;
    bool have_best = false, have_freqs = false;
    std::string rows, thumbs;
    int nrows = 0, nanrows = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view l(text.data() + pos, end - pos);
        pos = end + 1;
        if (l.empty())
            continue;
        if (l[0] == '#') {
            if (l.rfind("# time of each row: ", 0) == 0 && l.size() > 3 && l.substr(l.size() - 3) == " s)") {
                std::string_view s = between(l, " + row * ", " s)");
                if (digits(s, true))
                    step = s;
            }
            if (l.rfind("# rows: ", 0) == 0) {
                std::string_view s = between(l, " in time order, each the mean power of ", " consecutive block");
                if (digits(s, false) && digits(between(l, "# rows: ", " in time order"), false))
                    per = s;
            }
            continue;
        }
        if (!have_freqs) {
            tokens(l, freqs);
            if (freqs.size() != 257 || freqs[0] != "256")
                return false;
            have_freqs = true;
            continue;
        }
        tokens(l, tok);
        if (tok.size() != 257)
            return false;
        for (int k = 0; k < 256; ++k)
            if (!number(tok[k + 1], vals[k]))
                return false;
        // Python's max() over the powers that are not NaN, and the first of them.
        bool any = false, nan = false;
        double m = 0;
        for (int k = 0; k < 256; ++k) {
            if (std::isnan(vals[k])) {
                nan = true;
            } else if (!any || vals[k] > m) {
                m = vals[k];
                any = true;
            }
        }
        nanrows += nan;
        if (any && m > bestp) {
            bestp = m;
            int k = 0;
            while (!(vals[k] == m))
                ++k;
            best_t = tok[0];
            best_f = freqs[k + 1];
            best_p = tok[k + 1];
            have_best = true;
        }
        if (nrows++) {
            rows += ',';
            thumbs += ',';
        }
        for (int c = 0; c < 256; ++c)
            rows += level(vals[c]);
        for (int c = 0; c < 256; c += 4) {
            int best = -1;
            for (int k = c; k < c + 4; ++k) {
                const int r = rank(rows[rows.size() - 256 + k]);
                if (r > best)
                    best = r;
            }
            thumbs += best == static_cast<int>(levels.size()) + 1 ? nan_level
                      : best == static_cast<int>(levels.size()) ? inf_level : levels[best];
        }
    }
    if (nrows == 0)
        return false;
    line.clear();
    if (have_best)
        line.append(best_t).append("\t").append(best_f).append("\t").append(best_p);
    else
        line.append("\t\t");
    line.append("\t").append(std::to_string(nanrows)).append("\t").append(step).append("\t").append(per);
    line.append("\t").append(rows).append("\t").append(thumbs);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 || std::strcmp(argv[1], "--") != 0 || std::strlen(argv[5]) != 1 || std::strlen(argv[6]) != 1 ||
        std::strlen(argv[4]) < 2) {
        std::fprintf(stderr, "usage: quenlor-report-scan -- DB_LO DB_HI LEVELS NAN INF < NUL-separated paths\n");
        return 1;
    }
    // The level edges, computed as quenlor-report computes them.
    const double lo = std::strtod(argv[2], nullptr), hi = std::strtod(argv[3], nullptr);
    levels = argv[4];
    nan_level = argv[5][0];
    inf_level = argv[6][0];
    const int top = static_cast<int>(levels.size()) - 1;
    for (int k = 0; k < top; ++k)
        edges.push_back(65536.0 * std::pow(10.0, (lo + (k + 0.5) * (hi - lo) / top) / 10.0));
    std::string path, text, line;
    int c;
    bool more = true;
    while (more) {
        path.clear();
        while ((c = std::getchar()) != EOF && c != '\0')
            path += static_cast<char>(c);
        more = c != EOF;
        if (!more && path.empty())
            break;
        if (read_file(path.c_str(), text) && scan(text, line))
            std::fputs(line.c_str(), stdout);
        else
            std::fputs("-", stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
