// What the module's computations read: the samples of a numpy array
// (complex64, or float32 real/imaginary pairs), of a recording's mapping,
// or of a file named by a path, taken from a Python argument with every
// check the bad-input table names (TypeError, ValueError, OSError).
#ifndef QUENLOR_PY_SOURCES_H
#define QUENLOR_PY_SOURCES_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "mapping.h"

namespace qpy {

namespace py = pybind11;

// A file opened by the module, closed with it.
class fdhold {
public:
    fdhold() = default;
    explicit fdhold(int fd) : fd_(fd) {}
    ~fdhold();
    fdhold(fdhold&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    fdhold& operator=(fdhold&& o) noexcept;
    fdhold(const fdhold&) = delete;
    fdhold& operator=(const fdhold&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct samples {
    // In memory (an array, or a recording's mapping): 2 * count floats.
    const float* data = nullptr;
    long long count = 0;
    std::shared_ptr<mapping> map;  // the mapping data lies in, if it does
    py::object keep;               // the array, held while data is read
    // Or a file: read with pread, `count` its complete samples when opened.
    fdhold fd;
    long long file_bytes = 0;
    std::string name;  // for messages: the path as Python shows it ('a.r1'), or "<array>"
    std::string path;  // the path's bytes, for OSError; empty for an array

    bool in_memory() const { return fd.get() < 0; }
    // Throws os_error when the mapping read has shrunk.
    void check() const
    {
        if (map)
            map->check();
    }
};

// The samples of x: a numpy array (C-contiguous complex64, or float32
// holding an even number of values; little-endian), a Recording, or a path
// (str, bytes or os.PathLike) of a regular file. An empty array is a
// ValueError; `what` names the argument in messages.
samples take_samples(py::handle x, const char* what);

// The path's bytes (os.fsencode) when x is a str, bytes or os.PathLike.
bool take_path(py::handle x, std::string& path);

// The path's bytes as Python shows a file name (os.fsdecode).
py::object shown_path(const std::string& path);

// The Python class Recording: a recording file's mapping, until closed.
struct recording {
    std::shared_ptr<mapping> map;  // null once closed
    // The mapping; ValueError once closed.
    const std::shared_ptr<mapping>& open_map() const;
};

// The capsule that a view of a mapping holds as its base.
constexpr const char* kMappingCapsule = "quenlor.mapping";

// A read-only complex64 view of m's samples, holding m.
py::object mapping_view(const std::shared_ptr<mapping>& m);

} // namespace qpy

#endif
