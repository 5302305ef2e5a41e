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

// Text fit for a terminal line: control characters (C0, DEL, and C1 both as
// raw bytes and UTF-8 encoded) and the backslash escaped, as ls -b does.
std::string shown(const std::string& s)
{
    std::string out;
    char buf[8];
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) < 0xa0) {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
            std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(s[++i]));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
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
