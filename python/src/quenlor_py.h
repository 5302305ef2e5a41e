// The extension's entry points, as module.cpp binds them; the package
// quenlor (quenlor/__init__.py) wraps each with its documentation, its
// result type and its warnings.
#ifndef QUENLOR_PY_QUENLOR_PY_H
#define QUENLOR_PY_QUENLOR_PY_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace qpy {

namespace py = pybind11;

// spectra.cpp: up to `blocks` block power spectra of x as quenlor computes
// them: (float32 array blocks x 256 in bin order, warning or None).
py::tuple block_spectra(py::handle x, long blocks);

// The peak track of those blocks: (times, frequencies, the peak file's
// bytes, warning or None); the values are the peak file's, read back as
// tolvar reads them.
py::tuple peak_track(py::handle x, long blocks);

// The frequency of each bin, in bin order, as quenlor's listing prints it.
py::array_t<double> bin_frequencies();

// spectrogram.cpp: quenlor-specgram's rows of x: (float32 array rows x 256
// in column order, first block, blocks, blocks per row, [warnings]).
// Ctrl-C stops it with KeyboardInterrupt.
py::tuple spectrogram(py::handle x, py::handle start, py::handle duration, long rows, py::handle threads);

// The frequency of each spectrogram column, as quenlor-specgram prints it.
py::array_t<double> column_frequencies();

// correlation.cpp: tolvar's r of two float32 series.
float r_of(py::handle x, py::handle y);

// r of every pair of the float32 series: an n x n float32 matrix.
py::array_t<float> r_matrix(py::handle series);

// r.csv's bytes, as quenlor-batch writes it, for the names (bytes) and
// the matrix.
py::bytes r_csv(py::handle names, py::handle matrix);

// The pairs of two-column text (bytes) as tolvar reads them: (first
// column, second column), float32.
py::tuple read_track(py::handle text);

} // namespace qpy

#endif
