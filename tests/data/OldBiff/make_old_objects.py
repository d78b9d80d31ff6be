#!/usr/bin/python3
"""Writes the BIFF4 and BIFF5 fixtures whose sheets hold drawing objects of every kind the older
OBJ layout has (run with Debian's python3):

  /usr/bin/python3 tests/data/OldBiff/make_old_objects.py [--libreoffice]

Each takes a committed fixture of the same generation (biff4_styles.xls, a bare BIFF4 worksheet
stream; Biff5Load/biff7.xls, whose "Book" stream goes into a new compound file) and puts before the
EOF of its last sheet the OBJ records of a line (B2:D4), a rectangle with round corners filled blue
(F2:H4), an oval without fill (B6:D8), an arc (F6:H8), a text box "Hello box" (J2:L4) and a group
(N2:P4), which the library leaves out, told. Writes objects-biff4.xls and objects-biff5.xls.

With --libreoffice, opens both in LibreOffice (python3-uno; not run in CI) and prints the drawing
objects it shows on their last sheet: 6 each (LibreOffice 7 of Debian), the group among them.
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(DATA, "Drawings"))
import make_imdata_fixtures as im  # noqa: E402 - the record, stream and compound file helpers
import make_drawing_layouts as layouts  # noqa: E402 - the OBJ records of the older layout


def objects():
    out = b""
    shapes = [
        (1, (1, 0, 1, 0, 3, 0, 3, 0), bytes([10, 0, 1, 0]) + struct.pack("<H", 0) + bytes([0, 0])),
        (2, (5, 0, 1, 0, 7, 0, 3, 0), layouts.fill_line(9, 12, 1, 8, 0, 1, frame=1)),
        (3, (1, 0, 5, 0, 3, 0, 7, 0), layouts.fill_line(9, 12, 0, 10, 0, 1)),
        (4, (5, 0, 5, 0, 7, 0, 7, 0), layouts.fill_line(9, 11, 1, 8, 0, 0) + bytes([1, 0])),
    ]
    for n, (kind, anchor, fields) in enumerate(shapes):
        out += im.rec(*layouts.old_shape(kind, anchor, n + 1, fields))
    text = b"Hello box"
    out += im.rec(*layouts.old_shape(6, (9, 0, 1, 0, 11, 0, 3, 0), 5,
                                     layouts.text_fields(layouts.fill_line(9, 9, 1, 8, 0, 0), text, 16),
                                     text=text + bytes(len(text) % 2) + struct.pack("<HH4xHH4x", 0, 0, len(text), 0)))
    out += im.rec(*layouts.old_shape(0, (13, 0, 1, 0, 15, 0, 3, 0), 6, b""))
    return out


def main():
    with open(os.path.join(HERE, "biff4_styles.xls"), "rb") as f:
        biff4 = f.read()
    out4 = os.path.join(HERE, "objects-biff4.xls")
    with open(out4, "wb") as f:
        f.write(im.insert_before_last_eof(biff4, objects()))
    book = olefile.OleFileIO(os.path.join(DATA, "Biff5Load", "biff7.xls")).openstream("Book").read()
    out5 = os.path.join(HERE, "objects-biff5.xls")
    with open(out5, "wb") as f:
        f.write(im.compound_file("Book", im.insert_before_last_eof(book, objects())))
    if "--libreoffice" in sys.argv:
        sys.path.insert(0, os.path.join(DATA, "..", "..", "tools", "oracles"))
        from lo_office import OfficeSession
        office = OfficeSession("old-objects")
        try:
            for path in (out4, out5):
                doc = office.load_hidden(path)
                sheets = doc.Sheets
                page = sheets.getByIndex(sheets.Count - 1).DrawPage
                print("%s: LibreOffice shows %d drawing objects on its last sheet" % (os.path.basename(path),
                                                                                     page.Count))
                doc.close(True)
        finally:
            office.close()


if __name__ == "__main__":
    main()
