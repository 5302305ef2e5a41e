#!/usr/bin/python3
"""svgtext.py SVG TEXT...: exits 0 when every TEXT is the whole text of one
<text> element of the SVG picture (XML entities resolved), else prints the
texts it holds and exits 1. Standard library only."""
import sys
import xml.etree.ElementTree as ET

texts = ["".join(e.itertext()) for e in ET.parse(sys.argv[1]).iter()
         if e.tag.rsplit("}", 1)[-1] == "text"]
missing = [t for t in sys.argv[2:] if t not in texts]
if missing:
    print(f"{sys.argv[1]}: no text {missing!r}; its texts: {texts!r}")
    sys.exit(1)
