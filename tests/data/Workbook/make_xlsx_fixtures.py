#!/usr/bin/python3
"""Builds the package fixtures of the sheet list.

openpyxl writes a workbook with a visible, a hidden and a very hidden worksheet, a worksheet with
a non-ASCII name, a real chart sheet and the 1904 date system (sheets-openpyxl.xlsx); LibreOffice
opens it and saves it again as a package (sheets-libreoffice.xlsx). openpyxl then reads each
package and writes what it sees into NAME.expected, one fact per line: "epoch 1900" or
"epoch 1904", then "sheet NAME STATE KIND" for every sheet in workbook order, STATE being
openpyxl's sheet_state (visible, hidden, veryHidden) and KIND "worksheet" or "chartsheet".

Run from anywhere: /usr/bin/python3 tests/data/Workbook/make_xlsx_fixtures.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.chartsheet import Chartsheet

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
    cs = wb.create_chartsheet("Chart1")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=4))
    cs.add_chart(chart)
    very = wb.create_sheet("Very hidden")
    very["A1"] = "v"
    very.sheet_state = "veryHidden"
    last = wb.create_sheet("\u00c4pfel")
    last["A1"] = 1
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    wb.save(path)


def write_expected(xlsx, name):
    book = openpyxl.load_workbook(xlsx)
    epoch = 1904 if book.epoch == openpyxl.utils.datetime.CALENDAR_MAC_1904 else 1900
    lines = ["epoch %d" % epoch]
    for sheet in book._sheets:
        kind = "chartsheet" if isinstance(sheet, Chartsheet) else "worksheet"
        lines.append("sheet %s %s %s" % (sheet.title, sheet.sheet_state, kind))
    with open(os.path.join(HERE, "sheets-%s.expected" % name), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(HERE, "sheets-openpyxl.xlsx")
        build_source(src)
        write_expected(src, "openpyxl")
        copy = os.path.join(tmp, "sheets-libreoffice.xlsx")
        shutil.copy(src, copy)
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        subprocess.run(["soffice", "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", out,
                        copy], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dst = os.path.join(HERE, "sheets-libreoffice.xlsx")
        shutil.copy(os.path.join(out, "sheets-libreoffice.xlsx"), dst)
        write_expected(dst, "libreoffice-xlsx")
    finally:
        shutil.rmtree(tmp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
