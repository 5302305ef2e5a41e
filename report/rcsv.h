// quenlor-report-matrix: r.csv's records, read from a file in pieces (the
// file is never held whole) as Python's csv module reads them in its
// default dialect, so that the compiled reader and quenlor-report's Python
// one see the same rows: fields separated by commas; a field that starts
// with a quote is quoted (a doubled quote is one quote; commas and line
// breaks are its text; what follows its closing quote up to the next comma
// joins it); a record ends at LF, CR or CR LF outside quotes, and at the end
// of the file; empty lines are no records.
#ifndef QUENLOR_REPORT_RCSV_H
#define QUENLOR_REPORT_RCSV_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qr {

class CsvReader {
public:
    // Longest field accepted, in bytes, as Python's csv module accepts.
    static constexpr size_t kFieldMax = 131072;

    explicit CsvReader(int fd);
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads on from byte `at`, where a record starts (a start that next()
    // gave).
    void seek(uint64_t at);

    // The next record: its fields (views into the reader's memory, valid
    // until the next call) and the byte at which it starts. False at the
    // end of the file, on a read error (error() is then errno) and on a
    // field longer than kFieldMax (too_long()).
    bool next(std::vector<std::string_view>& fields, uint64_t& start) { return read(&fields, start); }
    // The same without the fields, faster: where the next record starts.
    bool skip(uint64_t& start) { return read(nullptr, start); }

    int error() const { return error_; }
    bool too_long() const { return too_long_; }

private:
    bool read(std::vector<std::string_view>* fields, uint64_t& start);
    bool fill();
    int plain_span(bool at_start);
    void add(const char* p, size_t n);
    void end_field();

    int fd_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    uint64_t file_pos_ = 0;  // the offset of buf_[0]
    std::string text_;       // the record's fields, one after the other
    std::vector<size_t> ends_;
    size_t field_len_ = 0;   // the length of the field being read
    bool keep_ = true;       // whether the fields' text is kept
    int error_ = 0;
    bool too_long_ = false;
};

}  // namespace qr

#endif
