/* gr-quenlor: the Python binding of gr::quenlor::spectrum. */
#include <pybind11/pybind11.h>

namespace py = pybind11;

#include <gnuradio/quenlor/spectrum.h>

#include "docstrings/spectrum_pydoc_template.h"

// Registers the spectrum block class with the module it is given, constructing through make rather
// than a C++ constructor.
void bind_spectrum(py::module& m)
{
    using spectrum = ::gr::quenlor::spectrum;
    // The listed bases must already be registered with pybind11.
    py::class_<spectrum, gr::block, gr::basic_block, std::shared_ptr<spectrum>>(
        m, "spectrum", doc_spectrum)
        .def(py::init(&spectrum::make), doc_spectrum_make);
}
