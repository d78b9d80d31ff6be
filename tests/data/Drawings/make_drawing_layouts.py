#!/usr/bin/python3
"""Makes the fixtures of drawings laid out otherwise than their stream's generation asks:

  old-layout-objects.xls  tests/data/Biff/xlwt.xls (BIFF8, no drawing) with OBJ records of the older
                          layout (an object count, the object type and the anchor at fixed offsets,
                          no subrecords) before the EOF of its first sheet, as a writer of BIFF8 that
                          kept its older object code leaves them: a picture at B2:D6 with a 3 x 2
                          bitmap in the IMDATA record after it, a picture at F2:H6 with a Windows
                          metafile, a rectangle at B8:C9, a picture without its IMDATA, and an oval
                          at E8:F9
  drawing-runs-on.xls     nested-groups-small.xls whose first MSODRAWING record (the drawing's root,
                          its patriarch and the lone rectangle) lacks its last 8 bytes, the header
                          of the rectangle's client data: the escher data runs on past the record,
                          and the rectangle's OBJ record follows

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


def drawing_runs_on():
    records = dd.read_records(os.path.join(HERE, "nested-groups-small.xls"))
    first = dd.sheet_drawings(records)[0]
    assert records[first][1][-8:-4] == b"\x00\x00\x11\xf0", "the record ends with the client data header"
    records[first][1] = records[first][1][:-8]
    return dd.write(records, "drawing-runs-on.xls")[first]


def main():
    old_layout_objects()
    drawing_runs_on()
    if "--libreoffice" in sys.argv:
        sys.path.insert(0, os.path.join(DATA, "..", "..", "tools", "oracles"))
        from lo_office import OfficeSession
        office = OfficeSession("drawing-layouts")
        try:
            for name in ("old-layout-objects.xls", "drawing-runs-on.xls"):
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
