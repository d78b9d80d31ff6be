#!/usr/bin/python3
"""Reads the committed built-in table styles resource with zlib and ElementTree (an oracle apart
from the library's readers) and prints, for the style named on the command line, one line per
element: type, DXF index (0-based in the entry's own formats), and whether that format has a fill
and whether it has a border; before them the entries, the table styles among them and the formats
of the named entry."""
import os
import sys
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "Platform", "Resources", "data", "PresetTableStyles.xml"), "rb") as f:
    root = ET.fromstring(zlib.decompress(f.read()))
entries = list(root)
tables = sum(1 for e in entries if e[1][0].get("pivot") == "0")
entry = root.find(sys.argv[1])
dxfs = list(entry[0])
print(len(entries), tables, len(dxfs))
for el in entry[1][0]:
    i = int(el.get("dxfId")) - 1
    d = dxfs[i]
    print(el.get("type"), i, int(d.find("fill") is not None), int(d.find("border") is not None))
