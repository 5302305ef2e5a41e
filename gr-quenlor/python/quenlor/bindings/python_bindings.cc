/* gr-quenlor: the Python module quenlor_python, one bind_ function per
 * block, as GNU Radio 3.10 modules bind their blocks. */
#include <pybind11/pybind11.h>

namespace py = pybind11;

void bind_power_spectrum(py::module& m);
void bind_peak(py::module& m);
void bind_sink(py::module& m);

PYBIND11_MODULE(quenlor_python, m)
{
    // The blocks derive from gnuradio.gr's classes.
    py::module::import("gnuradio.gr");

    bind_power_spectrum(m);
    bind_peak(m);
    bind_sink(m);
}
