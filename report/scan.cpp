// quenlor-report-scan: the part of quenlor-report that touches every number
// of every spectrogram, compiled. Reads NUL-separated paths of
// quenlor-specgram matrices on standard input and writes one line per path:
//   TIME<TAB>FREQ<TAB>POWER<TAB>ROW,ROW,...
// the strongest cell (its row's time, its column's frequency and its power,
// each as the matrix writes it) and the thumbnail rows (64 levels each, the
// strongest of every 4 columns), or "-" alone for a file that is missing or
// not such a matrix. quenlor-report has the same routine in Python and uses
// it when this program is not installed; the tests hold the two equal.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char levels[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
double edges[63];

// Level of a power: how many level edges it reaches (NaN reaches none).
char level(double p)
{
    int n = 0;
    while (n < 63 && edges[n] <= p)
        ++n;
    return levels[n];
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

// Python's max(): the first value unless a later one is greater.
double pymax(const double* v, size_t n)
{
    double m = v[0];
    for (size_t k = 1; k < n; ++k)
        if (v[k] > m)
            m = v[k];
    return m;
}

bool scan(const std::string& text, std::string& line)
{
    std::vector<std::string_view> tok;
    std::vector<std::string_view> freqs;
    std::vector<double> vals(256);
    std::string_view best_t, best_f, best_p;
    double bestp = -INFINITY;
    std::string thumbs;
    bool have_freqs = false;
    int rows = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view l(text.data() + pos, end - pos);
        pos = end + 1;
        if (l.empty() || l[0] == '#')
            continue;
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
        double m = pymax(vals.data(), 256);
        if (m > bestp) {
            bestp = m;
            int k = 0;
            while (!(vals[k] == m))
                ++k;
            best_t = tok[0];
            best_f = freqs[k + 1];
            best_p = tok[k + 1];
        }
        if (rows++)
            thumbs += ',';
        for (int c = 0; c < 256; c += 4)
            thumbs += level(pymax(vals.data() + c, 4));
    }
    if (rows == 0)
        return false;
    line.assign(best_t).append("\t").append(best_f).append("\t").append(best_p).append("\t").append(thumbs);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The level edges, computed as quenlor-report computes them.
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenlor-report-scan DB_LO DB_HI < NUL-separated paths\n");
        return 1;
    }
    const double lo = std::strtod(argv[1], nullptr), hi = std::strtod(argv[2], nullptr);
    for (int k = 0; k < 63; ++k)
        edges[k] = 65536.0 * std::pow(10.0, (lo + (k + 0.5) * (hi - lo) / 63.0) / 10.0);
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
