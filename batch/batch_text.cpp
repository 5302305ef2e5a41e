// Text of quenlor-batch: the manifest's escaping, names fit for a
// terminal, CSV fields and splitting; see batch_text.h.
#include "batch_text.h"

#include <cstdio>

namespace qb {

// The manifest's escaping: backslash, TAB, LF and CR as \\ \t \n \r.
std::string esc_field(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unesc_field(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

namespace {

// Characters that show as nothing or as a plain space, or reorder the text
// after them: the ranges of the rule's list, in order.
constexpr struct { char32_t lo, hi; } kInvisible[] = {
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF9, 0xFFFB}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool invisible(char32_t c)
{
    for (const auto& r : kInvisible)
        if (c >= r.lo && c <= r.hi)
            return true;
    return false;
}

// The length of the valid UTF-8 character that starts at s[i] (2 to 4
// bytes; s[i] >= 0x80), its code point in *cp; 0 when s[i] starts none:
// no overlong forms, surrogates or code points past U+10FFFF.
size_t utf8_char(const std::string& s, size_t i, char32_t* cp)
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        lo = b == 0xe0 ? 0xa0 : lo;
        hi = b == 0xed ? 0x9f : hi;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        lo = b == 0xf0 ? 0x90 : lo;
        hi = b == 0xf4 ? 0x8f : hi;
    }
    if (n == 0 || i + n > s.size())
        return 0;
    char32_t c = b & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if (t < lo || t > hi)
            return 0;
        c = c << 6 | (t & 0x3f);
        lo = 0x80;
        hi = 0xbf;
    }
    *cp = c;
    return n;
}

void octal(std::string& out, unsigned char c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out += buf;
}

}  // namespace

// A name on a terminal (docs/ERRORS.md, "Names on a terminal"): \\ \t \n
// \r; other control characters and bytes that are no part of a valid UTF-8
// character as \ooo, byte by byte; invisible characters as \uXXXX or
// \UXXXXXXXX; every other character as it is.
std::string shown(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20 || c == 0x7f)
                octal(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t n = utf8_char(s, i, &cp);
        if (n == 0) {
            octal(out, c);
            ++i;
            continue;
        }
        if (cp < 0xa0) {  // a C1 control
            for (size_t k = 0; k < n; ++k)
                octal(out, static_cast<unsigned char>(s[i + k]));
        } else if (invisible(cp)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, cp > 0xffff ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out;
}

std::string split_tail(const std::string& s, char sep, std::string* head)
{
    const size_t at = s.rfind(sep);
    if (head)
        *head = at == std::string::npos ? "" : s.substr(0, at);
    return at == std::string::npos ? s : s.substr(at + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}


std::string csv_field(std::string f, bool name)
{
    if (name && !f.empty() && (f[0] == '=' || f[0] == '+' || f[0] == '-' || f[0] == '@' || f[0] == '\t' || f[0] == '\r'))
        f = "'" + f;
    if (f.find_first_of(",\"\r\n") == std::string::npos)
        return f;
    std::string q = "\"";
    for (const char c : f) {
        q += c;
        if (c == '"')
            q += '"';
    }
    return q + "\"";
}

std::string hash_text(const std::string& s)
{
    unsigned long long h = 14695981039346656037ULL;
    for (const unsigned char c : s)
        h = (h ^ c) * 1099511628211ULL;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}

}  // namespace qb
