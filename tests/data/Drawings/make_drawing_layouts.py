#!/usr/bin/python3
"""Makes the fixtures of drawings laid out otherwise than their stream's generation asks:

  old-layout-objects.xls  tests/data/Biff/xlwt.xls (BIFF8, no drawing) with OBJ records of the older
                          layout (an object count, the object type and the anchor at fixed offsets,
                          no subrecords) before the EOF of its first sheet, as a writer of BIFF8 that
                          kept its older object code leaves them: a picture at B2:D6 with a 3 x 2
                          bitmap in the IMDATA record after it, a picture at F2:H6 with a Windows
                          metafile, a rectangle at B8:C9, a picture without its IMDATA, and an oval
                          at E8:F9, the last two bodies ending after their anchors
  old-layout-shapes.xls   the same base with OBJ records of the older layout that carry their kinds'
                          fields: lines drawn from each corner of their anchors (B2:D4, B5:D7,
                          B8:D10, B11:D13; the first in red, the second dashed and without colour of
                          its own, the third of no line), an arc of each quadrant (F2:H4 ... F11:H13),
                          a rectangle with round corners filled blue, an oval without fill, a text box
                          "Hello box" (J8:L10) whose object count is 21 (the word the newer layout
                          starts with), a text box whose text has three formatting runs (J11:L13),
                          and a group (N2:P4), which is left out
  drawing-runs-on.xls     nested-groups-small.xls whose first MSODRAWING record (the drawing's root,
                          its patriarch and the lone rectangle) lacks its last 8 bytes, the header
                          of the rectangle's client data: the escher data runs on past the record,
                          and the rectangle's OBJ record follows (the header is read as the one that
                          OBJ record stands for: every object stays, told)

drawing-layouts.tsv lists for each the drawing objects of its first sheet that LibreOffice shows
(at every depth) and those the library keeps, and the record the load reports with its stream
position and sheet. --libreoffice asks LibreOffice again (python3-uno; not run in CI).

    /usr/bin/python3 tests/data/Drawings/make_drawing_layouts.py [--libreoffice]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(DATA, "OldBiff"))
import make_damaged_drawings as dd  # noqa: E402 - record reading and writing of the drawing fixtures
import make_imdata_fixtures as im  # noqa: E402 - the older OBJ and IMDATA records


def old_layout_objects():
    records = dd.read_records(os.path.join(DATA, "Biff", "xlwt.xls"))
    # The EOF of the first sheet: the second EOF of the stream.
    eofs = [i for i, (rid, _) in enumerate(records) if rid == 0x000A]
    extra = im.obj(8, 1, 256, 1, 64, 3, 0, 5, 0, 1) + im.imdata(9, 1, im.bitmap())
    extra += im.obj(8, 5, 0, 1, 0, 7, 0, 5, 0, 2) + im.imdata(2, 1, im.metafile())
    extra += im.obj(2, 1, 0, 7, 0, 2, 0, 8, 0, 3)
    extra += im.obj(8, 3, 0, 7, 0, 4, 0, 8, 0, 4)
    extra += im.obj(3, 4, 0, 7, 0, 5, 0, 8, 0, 5)
    added, pos = [], 0
    while pos < len(extra):
        rid, size = struct.unpack_from("<HH", extra, pos)
        added.append([rid, extra[pos + 4:pos + 4 + size]])
        pos += 4 + size
    records[eofs[1]:eofs[1]] = added
    dd.write(records, "old-layout-objects.xls")


def old_shape(kind, anchor, oid, fields, count=1, text=b""):
    """An OBJ record of the older layout: the object count, kind, id, flags (move and size with
    cells), the anchor, no macro, six unused bytes, the kind's fields and the text."""
    body = struct.pack("<IHHH", count, kind, oid, 0x0006) + struct.pack("<8H", *anchor) + struct.pack("<H", 0)
    return [0x005D, body + bytes(6) + fields + text]


def fill_line(back, fore, pattern, line, style, weight, frame=0, auto_fill=0, auto_line=0):
    return bytes([back, fore, pattern, auto_fill, line, style, weight, auto_line]) + struct.pack("<H", frame)


def text_fields(fill, text, runs):
    # The text length at 44, the runs' length at 48, up to the characters at 70.
    return fill + struct.pack("<HHH", len(text), 0, runs) + bytes(20)


def old_layout_shapes():
    records = dd.read_records(os.path.join(DATA, "Biff", "xlwt.xls"))
    eofs = [i for i, (rid, _) in enumerate(records) if rid == 0x000A]
    added = []
    lines = [(10, 0, 1, 0), (12, 1, 2, 1), (8, 5, 0, 0), (8, 0, 3, 0)]  # colour, style, weight, auto
    for d, (colour, style, weight, auto) in enumerate(lines):
        fields = bytes([colour, style, weight, auto]) + struct.pack("<H", 0) + bytes([d, 0])
        added.append(old_shape(1, (1, 0, 1 + 3 * d, 0, 3, 0, 3 + 3 * d, 0), 1 + d, fields))
    for q in range(4):
        added.append(old_shape(4, (5, 0, 1 + 3 * q, 0, 7, 0, 3 + 3 * q, 0), 5 + q,
                               fill_line(9, 11, 1, 8, 0, 0) + bytes([q, 0])))
    added.append(old_shape(2, (9, 0, 1, 0, 11, 0, 3, 0), 9, fill_line(9, 12, 1, 8, 0, 1, frame=1)))
    added.append(old_shape(3, (9, 0, 4, 0, 11, 0, 6, 0), 10, fill_line(9, 12, 0, 10, 0, 1)))
    text = b"Hello box"
    added.append(old_shape(6, (9, 0, 7, 0, 11, 0, 9, 0), 11, text_fields(fill_line(9, 9, 1, 8, 0, 0), text, 16),
                           count=21, text=text + bytes(len(text) % 2) + struct.pack("<HH4xHH4x", 0, 0, len(text), 0)))
    text = b"Bold and plain"
    runs = struct.pack("<HH4xHH4xHH4x", 0, 5, 4, 0, len(text), 0)
    added.append(old_shape(6, (9, 0, 10, 0, 11, 0, 12, 0), 12, text_fields(fill_line(9, 9, 1, 8, 0, 0), text, len(runs)),
                           text=text + bytes(len(text) % 2) + runs))
    added.append(old_shape(0, (13, 0, 1, 0, 15, 0, 3, 0), 13, b""))
    records[eofs[1]:eofs[1]] = added
    dd.write(records, "old-layout-shapes.xls")


def drawing_runs_on():
    records = dd.read_records(os.path.join(HERE, "nested-groups-small.xls"))
    first = dd.sheet_drawings(records)[0]
    assert records[first][1][-8:-4] == b"\x00\x00\x11\xf0", "the record ends with the client data header"
    records[first][1] = records[first][1][:-8]
    return dd.write(records, "drawing-runs-on.xls")[first]


def main():
    old_layout_objects()
    old_layout_shapes()
    drawing_runs_on()
    if "--libreoffice" in sys.argv:
        sys.path.insert(0, os.path.join(DATA, "..", "..", "tools", "oracles"))
        from lo_office import OfficeSession
        office = OfficeSession("drawing-layouts")
        try:
            for name in ("old-layout-objects.xls", "old-layout-shapes.xls", "drawing-runs-on.xls"):
                doc = office.load_hidden(os.path.join(HERE, name))

                def walk(shapes):
                    n = 0
                    for i in range(shapes.Count):
                        n += 1
                        shape = shapes.getByIndex(i)
                        if shape.supportsService("com.sun.star.drawing.GroupShape"):
                            n += walk(shape)
                    return n
                print("%s: LibreOffice shows %d drawing objects on its first sheet" % (
                    name, walk(doc.Sheets.getByIndex(0).DrawPage)))
                doc.close(True)
        finally:
            office.close()


if __name__ == "__main__":
    main()
