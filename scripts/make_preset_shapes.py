#!/usr/bin/python3
"""Writes Platform/Resources/data/PresetShapes.xml, the preset shape geometries embedded in the
library (the resource "PresetShapes_xml"), zlib-compressed.

The content is presetShapeDefinitions.xml, the preset shape geometry published with Part 1 of the
Office Open XML standard (ECMA-376): under the root element "presetShapeDefinitons" (spelled so),
187 definitions, one per name, each a DrawingML custom geometry. Debian's libapache-poi-java ships
that file unchanged inside poi-4.0.1.jar as org/apache/poi/sl/draw/geom/presetShapeDefinitions.xml;
this script takes it from there, checks its size, hash and layout, and compresses it at the highest
level in the zlib format, so that an unchanged source gives unchanged bytes.

    /usr/bin/python3 scripts/make_preset_shapes.py [JAR]
"""
import hashlib
import os
import sys
import zipfile
import zlib
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JAR = "/usr/share/java/poi.jar"
ENTRY = "org/apache/poi/sl/draw/geom/presetShapeDefinitions.xml"
SIZE = 538971
SHA256 = "a7dad593d27bd70536b41da9b761fa16409536cc0c25ef2b6c7a61c5d9b3e738"
OUT = os.path.join(ROOT, "Platform", "Resources", "data", "PresetShapes.xml")


def check(data):
    assert len(data) == SIZE, len(data)
    assert hashlib.sha256(data).hexdigest() == SHA256, hashlib.sha256(data).hexdigest()
    root = ET.fromstring(data)
    assert root.tag == "presetShapeDefinitons", root.tag
    names = [e.tag for e in root]
    assert len(names) == 187, len(names)
    assert len(set(names)) == 187, len(set(names))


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
