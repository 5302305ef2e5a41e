// quenlor-report-matrix: the reader of r.csv's records (rcsv.h).
#include "rcsv.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qr {

namespace {

constexpr size_t kBuffer = 1 << 20;

// The characters that end a plain field.
struct Ends {
    bool is[256] = {};
    Ends() { is[int{','}] = is[int{'\n'}] = is[int{'\r'}] = true; }
    bool operator[](unsigned char c) const { return is[c]; }
};
const Ends kEnds;

}  // namespace

CsvReader::CsvReader(int fd) : fd_(fd), buf_(kBuffer + 1) {}

void CsvReader::seek(uint64_t at)
{
    file_pos_ = at;
    pos_ = len_ = 0;
}

bool CsvReader::fill()
{
    file_pos_ += len_;
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t got = pread(fd_, buf_.data(), kBuffer, static_cast<off_t>(file_pos_));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error_ = errno;
        if (got <= 0)
            return false;
        len_ = static_cast<size_t>(got);
        return true;
    }
}

void CsvReader::add(const char* p, size_t n)
{
    field_len_ += n;
    if (keep_)
        text_.append(p, n);
}

void CsvReader::end_field()
{
    ends_.push_back(text_.size());
    field_len_ = 0;
}

int CsvReader::plain_span(bool at_start)
{
    char* b = buf_.data();
    const size_t p = pos_;
    size_t q = len_;
    if (const void* e = std::memchr(b + p, '\n', q - p))
        q = static_cast<const char*>(e) - b;
    if (const void* e = std::memchr(b + p, '\r', q - p))
        q = static_cast<const char*>(e) - b;
    if (const void* e = std::memchr(b + p, '"', q - p))
        q = static_cast<const char*>(e) - b;
    // [p, q) holds no quote and no line break: its fields' lengths
    const char* c1 = static_cast<const char*>(std::memchr(b + p, ',', q - p));
    if (!c1) {
        field_len_ += q - p;
    } else {
        const char* cl = static_cast<const char*>(memrchr(b + p, ',', q - p));
        bool ok = field_len_ + static_cast<size_t>(c1 - (b + p)) <= kFieldMax;
        // between the first comma and the last, every window of half the
        // longest field holding a comma bounds every field below it
        constexpr size_t W = kFieldMax / 2;
        for (const char* w = c1 + 1; ok && cl - w >= static_cast<long>(W); w += W)
            if (!std::memchr(w, ',', W)) {
                // a long run: measured exactly
                size_t run = 0;
                for (const char* x = c1 + 1; ok && x < cl; ++x) {
                    run = *x == ',' ? 0 : run + 1;
                    ok = run <= kFieldMax;
                }
                break;
            }
        field_len_ = static_cast<size_t>(b + q - cl - 1);
        if (!ok) {
            too_long_ = true;
            return -1;
        }
    }
    if (field_len_ > kFieldMax) {
        too_long_ = true;
        return -1;
    }
    pos_ = q;
    if (q == len_)
        return q > p && b[q - 1] == ',' ? 2 : (q == p && at_start ? 2 : 1);
    ++pos_;
    if (b[q] == '"') {
        if ((q > p && b[q - 1] == ',') || (q == p && at_start)) {
            field_len_ = 0;
            return 3;  // a quoted field begins
        }
        field_len_ += 1;  // a quote within a plain field is its text
        return 1;
    }
    return 0;  // the record ends
}

bool CsvReader::read(std::vector<std::string_view>* fields, uint64_t& start)
{
    enum State { start_record, start_field, in_field, in_quoted, quote_in_quoted };
    State st = start_record;
    keep_ = fields != nullptr;
    text_.clear();
    ends_.clear();
    field_len_ = 0;
    bool ended = false;
    while (!ended) {
        if (pos_ == len_ && !fill())
            break;
        const char c = buf_[pos_];
        if (!keep_ && (st == in_field || (st == start_field && c != '"'))) {
            // skipping: the plain fields up to a quote or the line's end at once
            const int got = plain_span(st == start_field);
            if (got < 0)
                return false;
            if (got == 1) {
                st = in_field;
            } else if (got == 2) {
                st = start_field;
            } else if (got == 3) {
                st = in_quoted;
            } else {
                end_field();
                ended = true;
            }
            continue;
        }
        switch (st) {
        case start_record:
            if (c == '\n' || c == '\r') {
                ++pos_;  // an empty line, or the LF of a CR LF
                break;
            }
            start = file_pos_ + pos_;
            st = start_field;
            break;
        case start_field:
            if (c == '\n' || c == '\r') {
                ++pos_;
                end_field();
                ended = true;
            } else if (c == '"') {
                ++pos_;
                st = in_quoted;
            } else if (c == ',') {
                ++pos_;
                end_field();
            } else {
                st = in_field;
            }
            break;
        case in_field:
        case in_quoted: {
            // the run of plain characters, at once, up to a sentinel after
            // the buffer's end
            size_t i = pos_;
            const char* b = buf_.data();
            if (st == in_field) {
                buf_[len_] = '\n';
                while (!kEnds[static_cast<unsigned char>(b[i])])
                    ++i;
            } else {
                buf_[len_] = '"';
                while (b[i] != '"')
                    ++i;
            }
            add(buf_.data() + pos_, i - pos_);
            pos_ = i;
            if (field_len_ > kFieldMax) {
                too_long_ = true;
                return false;
            }
            if (i == len_)
                break;
            ++pos_;
            if (st == in_quoted) {
                st = quote_in_quoted;
            } else {
                end_field();
                if (buf_[i] == ',')
                    st = start_field;
                else
                    ended = true;
            }
            break;
        }
        case quote_in_quoted:
            if (c == '"') {
                add(buf_.data() + pos_, 1);
                ++pos_;
                st = in_quoted;
                if (field_len_ > kFieldMax) {
                    too_long_ = true;
                    return false;
                }
            } else if (c == ',') {
                ++pos_;
                end_field();
                st = start_field;
            } else if (c == '\n' || c == '\r') {
                ++pos_;
                end_field();
                ended = true;
            } else {
                st = in_field;  // what follows the closing quote joins the field
            }
            break;
        }
    }
    if (error_ || (!ended && st == start_record))
        return false;
    if (!ended)
        end_field();  // the end of the file ends the record
    if (fields) {
        fields->clear();
        size_t from = 0;
        for (const size_t e : ends_) {
            fields->emplace_back(text_.data() + from, e - from);
            from = e;
        }
    }
    return true;
}

}  // namespace qr
