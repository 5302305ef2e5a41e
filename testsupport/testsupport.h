// Helpers for the tests: scratch directories, files of bytes and floats,
// and running a program as a user would, through the shell.
#ifndef QUENLOR_TESTSUPPORT_H
#define QUENLOR_TESTSUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

namespace ts {

// Where a program's standard output goes: captured, /dev/full, closed, or a
// pipe whose reader has already gone (every write meets EPIPE, or SIGPIPE at
// its default action).
enum class sink { capture, full, closed, broken_pipe };

struct result {
    int status;       // exit status; 128 + signal number when killed
    std::string out;  // standard output (empty unless captured)
    std::string err;  // standard error
};

// Runs `command` (shell syntax, already quoted) in directory `dir`.
result run(const std::string& dir, const std::string& command, sink where = sink::capture);

// Single-quotes s for the shell.
std::string quote(const std::string& s);

// A fresh empty directory under the system's temporary directory.
std::string scratch_dir();

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// The little-endian bytes of the values, as a recording holds them.
std::string float_bytes(const std::vector<float>& values);

// Formats one value with "%f" (from a double).
std::string f6(double v);

// Splits text into lines (without their "\n").
std::vector<std::string> lines(const std::string& text);

// A FILE* that writes into memory, for routines that take their stream.
class memout {
public:
    memout();
    ~memout();
    memout(const memout&) = delete;
    memout& operator=(const memout&) = delete;
    FILE* f() const { return f_; }
    std::string str();

private:
    char* buf_ = nullptr;
    size_t len_ = 0;
    FILE* f_ = nullptr;
};

// An unbuffered write stream that keeps what it is given and counts the
// writes reaching it: a routine that should hand over its text in one piece
// shows how many it made.
class counted_stream {
public:
    counted_stream();
    ~counted_stream();
    counted_stream(const counted_stream&) = delete;
    counted_stream& operator=(const counted_stream&) = delete;
    FILE* f = nullptr;
    std::string bytes;
    int writes = 0;
};

} // namespace ts

#endif
