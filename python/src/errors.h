// The module's failures as C++ exceptions that module.cpp turns into
// Python's: os_error into OSError (with its errno and file name, so that
// Python picks FileNotFoundError, IsADirectoryError and the like).
// TypeError and ValueError are pybind11's type_error and value_error.
#ifndef QUENLOR_PY_ERRORS_H
#define QUENLOR_PY_ERRORS_H

#include <stdexcept>
#include <string>

namespace qpy {

struct os_error : std::runtime_error {
    os_error(int err, const std::string& what, const std::string& path)
        : std::runtime_error(what), errnum(err), filename(path)
    {
    }
    int errnum;
    std::string filename;  // bytes of the path; empty: none
};

// os_error(err, strerror(err), path).
[[noreturn]] void throw_errno(int err, const std::string& path);

} // namespace qpy

#endif
