"""gr-quenlor: quenlor's block spectra, peak track and run files as GNU Radio blocks.

spectrum: complex samples in, 256 float powers per 256 samples out.
peak: complex samples in, the peak frequency (and start time) of every block.
sink: writes the listing and the peak file that `quenlor -f` writes.
"""

from .quenlor_python import peak, sink, spectrum

__all__ = ["peak", "sink", "spectrum"]
