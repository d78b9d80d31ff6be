#!/usr/bin/python3
"""Writes Platform/Resources/data/PresetTableStyles.xml, the built-in table styles embedded in the
library (the resource "PresetTableStyles_xml"), zlib-compressed.

The content is presetTableStyles.xml, the preset table styles published with Part 1 of the Office
Open XML standard (ECMA-376). Debian's libapache-poi-java ships that file unchanged inside
poi-ooxml-4.0.1.jar (Apache License 2.0) as org/apache/poi/xssf/usermodel/presetTableStyles.xml;
this script takes it from there, checks its layout and compresses it at the highest level, so that
an unchanged source gives unchanged bytes.

    /usr/bin/python3 scripts/make_preset_table_styles.py [JAR]
"""
import os
import sys
import zipfile
import zlib
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JAR = "/usr/share/java/poi-ooxml.jar"
ENTRY = "org/apache/poi/xssf/usermodel/presetTableStyles.xml"
OUT = os.path.join(ROOT, "Platform", "Resources", "data", "PresetTableStyles.xml")


def check(data):
    root = ET.fromstring(data)
    assert root.tag == "presetTableStyles", root.tag
    entries = list(root)
    assert len(entries) == 144, len(entries)
    tables = 0
    for e in entries:
        kids = list(e)
        assert [k.tag.rsplit("}", 1)[-1] for k in kids[:2]] == ["dxfs", "tableStyles"], e.tag
        styles = list(kids[1])
        assert len(styles) == 1, e.tag
        tables += styles[0].get("pivot") == "0"
    assert tables == 60, tables


def main():
    jar = sys.argv[1] if len(sys.argv) > 1 else JAR
    with zipfile.ZipFile(jar) as z:
        data = z.read(ENTRY)
    check(data)
    with open(OUT, "wb") as f:
        f.write(zlib.compress(data, 9))
    print("%s: %d bytes from %d" % (OUT, os.path.getsize(OUT), len(data)))


if __name__ == "__main__":
    main()
