#!/usr/bin/python3
"""Builds the workbook fixtures.

A workbook with visible, hidden and very hidden worksheets, a chart sheet and a 1904 date system
is written with openpyxl and converted to .xls by LibreOffice and by Gnumeric. From each .xls the
records of the "Workbook" stream are stored in sheets-NAME.records (u16 id, u16 length, body, one
after the other). xlrd reads the .xls and writes what it sees into sheets-NAME.expected, one fact
per line: "datemode N", then "sheet NAME VISIBILITY" for each worksheet (xlrd lists worksheets
only); the BOUNDSHEET records add "boundsheet NAME TYPE" for every directory entry.

Run from anywhere: /usr/bin/python3 tests/data/Workbook/make_fixtures.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile
import openpyxl
import xlrd
from openpyxl.chart import BarChart, Reference

HERE = os.path.dirname(os.path.abspath(__file__))


def build_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Visible"
    for r in range(1, 5):
        ws.cell(row=r, column=1, value=r)
    hidden = wb.create_sheet("Hidden one")
    hidden["A1"] = "h"
    hidden.sheet_state = "hidden"
    very = wb.create_sheet("Very hidden")
    very["A1"] = "v"
    very.sheet_state = "veryHidden"
    last = wb.create_sheet("\u00c4pfel")
    last["A1"] = 1
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=4))
    cs = wb.create_chartsheet("Chart1")
    cs.add_chart(chart)
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    wb.save(path)


def records(xls):
    data = olefile.OleFileIO(xls).openstream("Workbook").read()
    out = []
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if pos + 4 + size > len(data):
            break
        out.append((rid, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


def write_fixture(name, xls):
    recs = records(xls)
    with open(os.path.join(HERE, "sheets-%s.records" % name), "wb") as f:
        for rid, body in recs:
            f.write(struct.pack("<HH", rid, len(body)) + body)
    book = xlrd.open_workbook(xls)
    lines = ["datemode %d" % book.datemode]
    for sheet in book.sheets():
        lines.append("sheet %s %d" % (sheet.name, sheet.visibility))
    for rid, body in recs:
        if rid == 0x0085:
            count = body[6]
            wide = body[7] & 1
            raw = body[8:8 + count * (2 if wide else 1)]
            sheet_name = raw.decode("utf-16-le" if wide else "latin-1")
            lines.append("boundsheet %s %d" % (sheet_name, body[5]))
    with open(os.path.join(HERE, "sheets-%s.expected" % name), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "sheets.xlsx")
        build_source(src)
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", tmp, src], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        write_fixture("libreoffice", os.path.join(tmp, "sheets.xls"))
        gnum = os.path.join(tmp, "sheets-gnumeric.xls")
        subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", src, gnum], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        write_fixture("gnumeric", gnum)
    finally:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
