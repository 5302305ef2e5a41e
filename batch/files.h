// quenlor-batch-worker: files and atomic writes. Every helper here reports
// failure by its result with errno set; none prints.
#ifndef QUENLOR_BATCH_FILES_H
#define QUENLOR_BATCH_FILES_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace qb {

std::string errtext(int e);

// Writes all n bytes (retrying short writes and EINTR).
bool write_all(int fd, const char* p, size_t n);
inline bool write_all(int fd, const std::string& s) { return write_all(fd, s.data(), s.size()); }
// Writes all of s at offset (pwrite).
bool pwrite_all(int fd, const std::string& s, off_t offset);

// The whole file at path into out.
bool read_file(const std::string& path, std::string& out);
// Everything readable from fd until its end.
bool read_fd(int fd, std::string& out);

// Writes path whole or not at all: a temporary name beside it, then rename.
bool write_atomic(const std::string& path, const std::string& text);

// A file written piece by piece under a temporary name beside its place and
// committed by rename (commit), or removed (the destructor, unless
// committed).
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    bool ok() const { return fd_ >= 0 && error_ == 0; }
    bool write(const std::string& s);
    bool write(const char* p, size_t n);
    // Closes and renames into place; false (errno set) when any step failed.
    bool commit();

private:
    std::string path_, tmp_;
    int fd_ = -1;
    int error_ = 0;
};

// Removes everything in dir but dir itself (nothing when it cannot be read).
void clear_dir(const std::string& dir);
// Removes path and, when it is a directory, everything in it.
void remove_tree(const std::string& path);
// The names in dir but . and .. (none when it cannot be read).
std::vector<std::string> dir_names(const std::string& dir);

bool exists(const std::string& path);
bool is_dir(const std::string& path);
// Makes path and its missing parents.
bool mkdirs(const std::string& path);
// dir as an absolute path: resolved when it exists, else joined to the
// working directory.
std::string absolute_dir(const std::string& dir);
// The working directory ("" when it cannot be found).
std::string cwd();

// The size and time of change of a file, as the books record it; size < 0:
// there is no such file.
struct FileStamp {
    long long size = -1;
    long long mtime = 0;  // seconds
    bool present() const { return size >= 0; }
    bool operator==(const FileStamp& o) const { return size == o.size && (size < 0 || mtime == o.mtime); }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// lstat's view of path (absent when there is nothing there).
FileStamp file_stamp(const std::string& path);
// fstat's view of an open file.
FileStamp fd_stamp(int fd);

// A digest of the names in the tree at dir: every entry's path and type, so
// that anything added or removed in it (or renamed) changes the digest,
// while files written again under the same names do not; "" when dir is
// not a directory.
std::string tree_digest(const std::string& dir);

std::string host_name();

// The start time of a process, from /proc, so that a reused process number
// is not taken for another process; "" where /proc does not tell.
std::string start_time(long pid);

}  // namespace qb

#endif
