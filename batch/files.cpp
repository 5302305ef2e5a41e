// quenlor-batch-worker: files and atomic writes (files.h).
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch_text.h"

namespace qb {

// Wraps the system calls for files, directories and processes, and leaves it to callers to print
// errors. Text that must not be seen half written goes through AtomicFile: construct it, write as
// often as needed, then commit, which reports the first error kept along the way. Removing a tree,
// making missing parents and listing a tree for its digest are recursive, and file stamps reduce a
// stat to a size and whole seconds.
std::string errtext(int e) { return std::strerror(e); }

bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Leaves the descriptor's own position alone. If 1024 bytes go to offset 2048 and the first call
// takes 1000, the next writes 24 at 3048. A call that writes nothing counts as failure, which
// keeps the loop from running forever.
bool pwrite_all(int fd, const std::string& s, off_t offset)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t w = pwrite(fd, s.data() + done, s.size() - done, offset + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Appends to out without clearing it; on a read error the bytes already taken stay there.
bool read_fd(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r == 0;
        out.append(buf, static_cast<size_t>(r));
    }
}

bool read_file(const std::string& path, std::string& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    const bool ok = read_fd(fd, out);
    // close may change errno, and the caller needs the one from the read.
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

// The temporary name lies in the same directory because rename cannot cross file systems. Process
// 42 writes "manifest" as "manifest.tmp42", so two processes do not share one.
AtomicFile::AtomicFile(const std::string& path)
    : path_(path), tmp_(path + ".tmp" + std::to_string(getpid()))
{
    fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        error_ = errno;
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0)
        close(fd_);
    if (!tmp_.empty())
        unlink(tmp_.c_str());
}

bool AtomicFile::write(const char* p, size_t n)
{
    if (!ok())
        return false;
    if (!write_all(fd_, p, n))
        error_ = errno;
    return ok();
}

bool AtomicFile::write(const std::string& s) { return write(s.data(), s.size()); }

bool AtomicFile::commit()
{
    if (fd_ >= 0) {
        // Some file systems report a failed write only at close, so this result is checked before
        // the rename can replace the old file.
        if (close(fd_) != 0 && error_ == 0)
            error_ = errno;
        fd_ = -1;
    }
    if (error_ == 0 && rename(tmp_.c_str(), path_.c_str()) != 0)
        error_ = errno;
    if (error_ != 0) {
        unlink(tmp_.c_str());
        errno = error_;
    }
    // An empty name tells the destructor that nothing is left to unlink.
    tmp_.clear();
    return error_ == 0;
}

bool write_atomic(const std::string& path, const std::string& text)
{
    AtomicFile f(path);
    // The result can be ignored: the error stays in f, and commit then skips the rename and
    // returns false.
    f.write(text);
    return f.commit();
}

std::vector<std::string> dir_names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

void clear_dir(const std::string& dir)
{
    for (const auto& n : dir_names(dir))
        remove_tree(dir + "/" + n);
}

// Uses lstat, so a symbolic link to a directory is itself unlinked and its target left alone. A
// directory is emptied through clear_dir first, as rmdir takes only empty ones.
void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        clear_dir(path);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mkdirs(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent;
    split_tail(path, '/', &parent);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    if (!parent.empty() && !mkdirs(parent))
        return false;
    // EEXIST counts as success because another process may have made the directory since the stat
    // above.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string cwd()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

std::string absolute_dir(const std::string& dir)
{
    char buf[PATH_MAX];
    if (realpath(dir.c_str(), buf))
        return buf;
    if (!dir.empty() && dir[0] == '/')
        return dir;
    return cwd() + "/" + dir;
}

namespace {

FileStamp from_stat(const struct stat& st)
{
    FileStamp s;
    s.size = static_cast<long long>(st.st_size);
    s.mtime = static_cast<long long>(st.st_mtim.tv_sec);
    return s;
}

}  // namespace

FileStamp file_stamp(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? from_stat(st) : FileStamp();
}

FileStamp fd_stamp(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? from_stat(st) : FileStamp();
}

namespace {

// Names are sorted because readdir promises no order. A directory "a" holding "b.html" gives the
// fields a, d, a/b.html, f, each ended by a NUL, which no file name can contain. Links are listed
// but not followed.
void tree_lines(const std::string& dir, const std::string& rel, std::string& out)
{
    auto names = dir_names(dir);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        struct stat st;
        const std::string path = dir + "/" + n;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        const char type = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISLNK(st.st_mode) ? 'l' : 'o';
        out += rel + n + '\0' + type + '\0';
        if (type == 'd')
            tree_lines(path, rel + n + "/", out);
    }
}

}  // namespace

std::string tree_digest(const std::string& dir)
{
    if (!is_dir(dir))
        return "";
    std::string lines;
    tree_lines(dir, "", lines);
    return hash_text(lines);
}

std::string host_name()
{
    char buf[256] = {0};
    // The last byte stays zero, so a name that is cut short still ends properly.
    gethostname(buf, sizeof buf - 1);
    return buf;
}

std::string start_time(long pid)
{
    std::string text;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", text))
        return "";
    // The program name in parentheses may itself hold spaces or a ")", so fields are counted from
    // the last one.
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return "";
    const auto f = split(text.substr(close_paren + 2), ' ');
    // The text after ") " begins with field 3 of the stat line, so index 19 is field 22, the start
    // time in clock ticks since boot.
    return f.size() > 19 ? f[19] : "";
}

}  // namespace qb
