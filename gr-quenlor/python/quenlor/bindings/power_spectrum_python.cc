/* gr-quenlor: the Python binding of gr::quenlor::power_spectrum. */
#include <pybind11/pybind11.h>

namespace py = pybind11;

#include <gnuradio/quenlor/power_spectrum.h>

#include "docstrings/power_spectrum_pydoc_template.h"

// Registers the power_spectrum block class with the Python module, its constructor going through
// the static make function; gnuradio.gr must be imported beforehand.
void bind_power_spectrum(py::module& m)
{
    using power_spectrum = ::gr::quenlor::power_spectrum;
    // The shared_ptr holder lets Python and C++ share ownership of one block.
    py::class_<power_spectrum, gr::block, gr::basic_block, std::shared_ptr<power_spectrum>>(
        m, "power_spectrum", doc_power_spectrum)
        .def(py::init(&power_spectrum::make), doc_power_spectrum_make);
}
