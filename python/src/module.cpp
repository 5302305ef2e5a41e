// The extension quenlor._quenlor: the Recording class, the entry points of
// quenlor_py.h, the run constants, and OSError for os_error. The package
// quenlor (quenlor/__init__.py) is what users import; it documents each.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "errors.h"
#include "quenlor.h"
#include "quenlor_py.h"
#include "sources.h"
#include "tolvar.h"

namespace py = pybind11;
using namespace qpy;

// Builds the extension module: it installs the error translation, publishes the run constants,
// then binds the Recording class and the computing functions. A Recording shares ownership of a
// file mapping, and its samples view can be handed to those functions. Failures thrown as os_error
// on any of these paths reach Python through the one translator registered here.
PYBIND11_MODULE(_quenlor, m)
{
    m.doc() = "quenlor's routines for the package quenlor (import quenlor, not this).";

    // Only os_error is caught; any other exception leaves the lambda again, and pybind11 offers it
    // to its other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const os_error& e) {
            // An error without a path gets None as its filename.
            py::object name = e.filename.empty() ? py::object(py::none()) : shown_path(e.filename);
            py::object err = py::module_::import("builtins").attr("OSError")(e.errnum, e.what(), name);
            // Calling OSError may return a subclass, as ENOENT gives FileNotFoundError, so the
            // type raised is taken from the object itself.
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
        }
    });

    // block_spectra and peak_track call make_runconst too, so these constants describe the arrays
    // they return.
    const runconst rc = make_runconst();
    m.attr("BLOCK_SAMPLES") = rc.n;
    m.attr("BLOCKS") = rc.nblocks;
    m.attr("NTOTAL") = rc.ntotal;
    m.attr("DT") = py::float_(static_cast<double>(rc.dt));
    m.attr("DF") = py::float_(static_cast<double>(rc.df));
    m.attr("MAX_PAIRS") = kMaxPairs;

    // Closing only drops this object's share of the mapping, so closing twice is harmless.
    // __exit__ returns None, which lets an exception from the with block carry on.
    py::class_<recording>(m, "Recording",
                          "A recording file mapped read-only: its samples as a complex64 view (see "
                          "quenlor.open_recording).")
        .def(py::init([](py::handle path) {
                 std::string p;
                 if (!take_path(path, p))
                     throw py::type_error("the recording's path must be a str, bytes or os.PathLike");
                 // A sample is 8 bytes: a 20-byte file opens with 2 samples, and one under 8 bytes
                 // opens with none.
                 return recording{mapping::open(p)};
             }),
             py::arg("path"))
        .def_property_readonly(
            "samples",
            [](const recording& r) {
                // Checked at each access, before a view is made.
                r.open_map()->check();
                return mapping_view(r.open_map());
            },
            "Read-only complex64 view of the complete samples (no copy); ValueError once closed, OSError once "
            "the file has shrunk.")
        .def_property_readonly(
            "path", [](const recording& r) { return shown_path(r.open_map()->path()); }, "The path it was opened by.")
        .def_property_readonly(
            "file_bytes", [](const recording& r) { return r.open_map()->file_bytes(); },
            "The file's size in bytes when it was opened (bytes after the last complete sample are not in the view).")
        .def_property_readonly(
            "shrunk", [](const recording& r) { return r.open_map()->shrunk(); },
            "True once the file has become shorter than its view: computations on it then raise OSError.")
        .def_property_readonly(
            "closed", [](const recording& r) { return !r.map; }, "True after close().")
        .def("close", [](recording& r) { r.map.reset(); },
             "Lets go of the mapping; views already taken keep it until they are gone.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](recording& r, py::args) { r.map.reset(); })
        .def("__len__", [](const recording& r) { return r.open_map()->samples(); })
        .def("__repr__", [](const recording& r) {
            // Tests the pointer directly, so that a closed recording can still be printed.
            if (!r.map)
                return std::string("<quenlor.Recording (closed)>");
            return "<quenlor.Recording " + py::repr(shown_path(r.map->path())).cast<std::string>() + ", " +
                   std::to_string(r.map->samples()) + " samples>";
        });

    m.def("block_spectra", &qpy::block_spectra, py::arg("x"), py::arg("blocks"));
    m.def("peak_track", &qpy::peak_track, py::arg("x"), py::arg("blocks"));
    m.def("bin_frequencies", &qpy::bin_frequencies);
    m.def("spectrogram", &qpy::spectrogram, py::arg("x"), py::arg("start"), py::arg("duration"), py::arg("rows"),
          py::arg("threads"));
    m.def("column_frequencies", &qpy::column_frequencies);
    // The longer series is cut: 100 and 80 values are compared over the first 80. Only x is held
    // to MAX_PAIRS.
    m.def("r", &qpy::r_of, py::arg("x"), py::arg("y"));
    m.def("r_matrix", &qpy::r_matrix, py::arg("tracks"));
    // For n names the matrix must be n x n, otherwise ValueError.
    m.def("r_csv", &qpy::r_csv, py::arg("names"), py::arg("matrix"));
    m.def("read_track", &qpy::read_track, py::arg("text"));
}
