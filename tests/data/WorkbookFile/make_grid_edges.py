#!/usr/bin/python3
"""Workbooks for edits at the grid's edges, the same content as a package and as .xls:

  grid-edges.xlsx  an openpyxl workbook of two sheets: "Notes" holds numbers in A1:D4, a comment
                   on C3 (by "Tester", "edge note") and a manual column break stored at column
                   65,535, as some writers store a break "to the end"; "Other" holds one number
  grid-edges.xls   the same workbook converted by LibreOffice with the break at column D, whose
                   position word in VERTICALPAGEBREAKS is then set to 65,535 in place

Run with Debian's interpreter: /usr/bin/python3 make_grid_edges.py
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
from openpyxl.worksheet.pagebreak import Break

HERE = os.path.dirname(os.path.abspath(__file__))
VERTICALPAGEBREAKS = 0x001A


def workbook(break_column):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Notes"
    for r in range(1, 5):
        for c in range(1, 5):
            ws.cell(row=r, column=c, value=r * 10 + c)
    ws["C3"].comment = Comment("edge note", "Tester")
    ws.col_breaks.append(Break(id=break_column, max=1048575))
    wb.create_sheet("Other")["A1"] = 1
    return wb


def break_to_the_end(stream):
    """The first vertical break's position word set to 65,535."""
    out = bytearray(stream)
    p = 0
    while p + 4 <= len(out):
        rid, length = struct.unpack_from("<HH", out, p)
        if rid == VERTICALPAGEBREAKS:
            assert struct.unpack_from("<H", out, p + 4)[0] >= 1
            struct.pack_into("<H", out, p + 6, 65535)
            return bytes(out)
        p += 4 + length
    raise SystemExit("no VERTICALPAGEBREAKS record")


def main():
    workbook(65535).save(os.path.join(HERE, "grid-edges.xlsx"))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "grid-edges.xlsx")
        workbook(3).save(source)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", tmp, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = os.path.join(HERE, "grid-edges.xls")
        shutil.copy(os.path.join(tmp, "grid-edges.xls"), target)
    with olefile.OleFileIO(target, write_mode=True) as ole:
        ole.write_stream("Workbook", break_to_the_end(ole.openstream("Workbook").read()))


if __name__ == "__main__":
    main()
