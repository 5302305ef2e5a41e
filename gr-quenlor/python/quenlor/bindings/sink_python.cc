/* gr-quenlor: the Python binding of gr::quenlor::sink. */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

#include <gnuradio/quenlor/sink.h>

#include "docstrings/sink_pydoc_template.h"

// Registers the sink block class with the Python module, with its constructor and the methods that
// report how a run went.
void bind_sink(py::module& m)
{
    using sink = ::gr::quenlor::sink;
    // sync_block is listed besides block and basic_block; pybind11 needs the listed bases
    // registered before this line runs.
    py::class_<sink, gr::sync_block, gr::block, gr::basic_block, std::shared_ptr<sink>>(
        m, "sink", doc_sink)
        .def(py::init(&sink::make),
             py::arg("recording"),
             py::arg("listing"),
             py::arg("peak_file") = "",
             doc_sink_make)
        .def("written", &sink::written, doc_sink_written)
        .def("error", &sink::error, doc_sink_error)
        .def("peak_path", &sink::peak_path, doc_sink_peak_path);
}
