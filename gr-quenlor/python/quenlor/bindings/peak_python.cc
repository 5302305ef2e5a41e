/* gr-quenlor: the Python binding of gr::quenlor::peak. */
#include <pybind11/pybind11.h>

namespace py = pybind11;

#include <gnuradio/quenlor/peak.h>

#include "docstrings/peak_pydoc_template.h"

void bind_peak(py::module& m)
{
    using peak = ::gr::quenlor::peak;
    // No py::arg names are given, so Python passes make's arguments by position.
    py::class_<peak, gr::block, gr::basic_block, std::shared_ptr<peak>>(m, "peak", doc_peak)
        .def(py::init(&peak::make), doc_peak_make);
}
