"""gr-quenlor: quenlor's block spectra, peak track and run files as GNU Radio blocks.

power_spectrum: complex samples in, 256 float powers per 256 samples out.
peak: complex samples in, the peak frequency (and start time) of every block.
sink: writes the listing and the peak file that `quenlor -f` writes.
"""

from .quenlor_python import peak, power_spectrum, sink

__all__ = ["peak", "power_spectrum", "sink"]
