#!/usr/bin/python3
"""Writes strict packages with comments from a transitional one (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxComments/make_strict_rewritten.py

No writer installed here saves ISO strict packages, so python3-openpyxl writes a transitional
package with three comments (their boxes in a VML legacy drawing, their shapeId all "0", as
openpyxl writes them) and this script rewrites its namespaces and relationship types into the strict
ones (purl.oclc.org), with conformance="strict" on the workbook:

- rewritten-transitional.xlsx: openpyxl's package as it wrote it;
- rewritten-strict.xlsx: the same package in strict namespaces;
- rewritten-transitional-no-vml.xlsx, rewritten-strict-no-vml.xlsx: each without its legacy
  drawing (the sheet's legacyDrawing element, its relationship and the VML part taken out), so
  that no shape is left for the comments.

A strict package reads as its transitional twin: the same comments with the same boxes.
"""
import io
import os
import re
import zipfile

import openpyxl
from openpyxl.comments import Comment

HERE = os.path.dirname(os.path.abspath(__file__))

# Transitional namespace or relationship-type root -> strict one. Longer roots first.
STRICT = [
    ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
     "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
     "http://purl.oclc.org/ooxml/officeDocument/relationships"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
     "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"),
    ("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes",
     "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"),
    ("http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"),
    ("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
     "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"),
    ("http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"),
    ("http://schemas.openxmlformats.org/drawingml/2006/chart", "http://purl.oclc.org/ooxml/drawingml/chart"),
]


def transitional():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Notes"
    ws["A1"] = "plain"
    ws["B2"] = 2
    for ref, text, author in (("A1", "First note", "Ann"), ("C3", "Second\nof two lines", "Bob"),
                              ("E7", "Third", "Ann")):
        ws[ref].comment = Comment(text, author)
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def entries(package):
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        return [(info.filename, z.read(info.filename)) for info in z.infolist()]


def to_strict(items):
    out = []
    for name, data in items:
        if name.endswith((".xml", ".rels")):
            text = data.decode("utf-8")
            for old, new in STRICT:
                text = text.replace(old, new)
            if name == "xl/workbook.xml":
                text = re.sub(r"<workbook\b", '<workbook conformance="strict"', text, count=1)
            data = text.encode("utf-8")
        out.append((name, data))
    return out


def without_vml(items):
    """The package without its legacy drawing: element, relationship and part."""
    vml = [name for name, _ in items if name.endswith(".vml")]
    assert vml, "openpyxl wrote no VML part"
    out = []
    for name, data in items:
        if name in vml:
            continue
        if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", name):
            data, n = re.subn(rb"<legacyDrawing\b[^>]*/>", b"", data)
            assert n == 1, name
        elif re.fullmatch(r"xl/worksheets/_rels/sheet\d+\.xml\.rels", name):
            data, n = re.subn(rb"<Relationship\b[^>]*vmlDrawing[^>]*/>", b"", data)
            assert n == 1, name
        elif name == "[Content_Types].xml":
            data = re.sub(rb'<Default Extension="vml"[^>]*/>', b"", data)
        out.append((name, data))
    return out


def write(name, items):
    path = os.path.join(HERE, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in items:
            info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    print(path)


def main():
    base = entries(transitional())
    write("rewritten-transitional.xlsx", base)
    write("rewritten-strict.xlsx", to_strict(base))
    write("rewritten-transitional-no-vml.xlsx", without_vml(base))
    write("rewritten-strict-no-vml.xlsx", to_strict(without_vml(base)))


if __name__ == "__main__":
    main()
