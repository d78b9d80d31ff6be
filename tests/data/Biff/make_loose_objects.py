#!/usr/bin/python3
"""Makes lo-loose-obj.xls: a LibreOffice .xls of one sheet with four cells and a note, in which
the note's OBJ record is moved from behind its drawing record to right after the cell records, as
older writers placed objects. The OBJ then stands without a drawing record before it, and the
shape it belonged to has none after it.

Run with Debian's interpreter: /usr/bin/python3 make_loose_objects.py
(needs python3-openpyxl, python3-olefile and soffice from libreoffice-calc-nogui).
"""
import os
import shutil
import struct
import subprocess
import tempfile

import olefile
import openpyxl
from openpyxl.comments import Comment

HERE = os.path.dirname(os.path.abspath(__file__))
BOF, MSODRAWING, OBJ = 0x0809, 0x00EC, 0x005D


def records(stream):
    """(offset, id, total length) of every record."""
    p = 0
    while p + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, p)
        yield p, rid, 4 + length
        p += 4 + length


def move_first_obj(stream):
    recs = list(records(stream))
    sheet_start = [p for p, rid, _ in recs if rid == BOF][1]
    drawing = next(r for r in recs if r[0] > sheet_start and r[1] == MSODRAWING)
    obj = next(r for r in recs if r[0] > drawing[0] and r[1] == OBJ)
    o, _, n = obj
    d = drawing[0]
    # The OBJ goes in front of the first drawing record; nothing before it moves, so the sheet
    # offsets of the globals stay right.
    return stream[:d] + stream[o:o + n] + stream[d:o] + stream[o + n:]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Notes"
        ws["A1"] = "name"
        ws["B1"] = 1.5
        ws["A2"] = "second"
        ws["B2"] = 2
        ws["B1"].comment = Comment("a note", "me")
        source = os.path.join(tmp, "loose.xlsx")
        wb.save(source)
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", tmp, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = os.path.join(HERE, "lo-loose-obj.xls")
        shutil.copy(os.path.join(tmp, "loose.xls"), target)
    ole = olefile.OleFileIO(target, write_mode=True)
    stream = ole.openstream("Workbook").read()
    ole.write_stream("Workbook", move_first_obj(stream))
    ole.close()


main()
