// The helpers of testsupport.h: scratch directories, files, running a
// command through the shell, float bytes, "%f" text and memory streams.
#include "testsupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ts {

// Gives tests scratch files, a way to run shell commands, and streams that keep what is written to
// them. A run sends output to hidden files in the scratch directory, turns the wait status into
// one number, then reads the files back and deletes them. Paths pass through the quoting function
// on their way into the shell line, while the command itself goes in as shell syntax.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string scratch_dir()
{
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qtest.XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    std::ifstream f(path);
    return f.good();
}

// Runs the shell line with standard output on a pipe whose read end is
// closed before the shell starts; returns the wait status as system() does.
static int system_broken_pipe(const std::string& line)
{
    int p[2];
    if (pipe(p) != 0)
        return -1;
    // Closed before the fork, so that no process holds a read end.
    close(p[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored SIGPIPE would stay ignored through exec.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(p[1], 1);
        close(p[1]);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(p[1]);
    int ws = -1;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid)
        return -1;
    return ws;
}

result run(const std::string& dir, const std::string& command, sink where)
{
    const std::string outp = dir + "/.stdout";
    const std::string errp = dir + "/.stderr";
    std::string redirect;
    switch (where) {
    case sink::capture: redirect = " >" + quote(outp); break;
    case sink::full: redirect = " >/dev/full"; break;
    case sink::closed: redirect = " >&-"; break;
    case sink::broken_pipe: break;  // set up below, before the shell starts
    }
    // The braces apply the redirections to the whole command, whose own redirections still take
    // precedence inside.
    const std::string line = "cd " + quote(dir) + " && { " + command + " ; }" + redirect + " 2>" +
                             quote(errp) + " </dev/null";
    // A leftover file must not pass for this run's output.
    std::remove(outp.c_str());
    const int ws = where == sink::broken_pipe ? system_broken_pipe(line) : std::system(line.c_str());
    result r{};
    if (ws == -1)
        r.status = -1;
    else if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    else if (WIFSIGNALED(ws))
        r.status = 128 + WTERMSIG(ws);
    r.out = where == sink::capture ? read_file(outp) : "";
    r.err = read_file(errp);
    std::remove(outp.c_str());
    std::remove(errp.c_str());
    return r;
}

std::string float_bytes(const std::vector<float>& values)
{
    std::string s(values.size() * 4, '\0');
    for (size_t i = 0; i < values.size(); ++i) {
        unsigned char b[4];
        std::memcpy(b, &values[i], 4);  // the hosts we run on are little-endian
        std::memcpy(&s[4 * i], b, 4);
    }
    return s;
}

std::string f6(double v)
{
    // Room enough: the largest double takes 309 digits, a point, six decimals and a sign.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> v;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A last line without a newline counts; "a\n" is one line, not two.
    if (!cur.empty())
        v.push_back(cur);
    return v;
}

memout::memout() : f_(open_memstream(&buf_, &len_))
{
    if (!f_)
        throw std::runtime_error("open_memstream failed");
}

memout::~memout()
{
    // Closing comes first, as it may still update the buffer, which is then ours to free.
    std::fclose(f_);
    std::free(buf_);
}

std::string memout::str()
{
    // buf_ and len_ are valid only after a flush.
    std::fflush(f_);
    return std::string(buf_, len_);
}

counted_stream::counted_stream()
{
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* buf, size_t n) -> ssize_t {
        auto* s = static_cast<counted_stream*>(c);
        s->bytes.append(buf, n);
        ++s->writes;
        return static_cast<ssize_t>(n);
    };
    // The stream keeps this object's address, so the object must not move.
    f = fopencookie(this, "w", io);
    if (!f)
        throw std::runtime_error("fopencookie failed");
    // Without buffering, stdio would no longer merge separate writes and hide their number.
    std::setvbuf(f, nullptr, _IONBF, 0);
}

counted_stream::~counted_stream()
{
    std::fclose(f);
}

} // namespace ts
