#!/usr/bin/python3
"""Fixtures of the sheet-feature operations of the workbook file (test_WorkbookFile,
SheetFeatures*): workbooks with autofilters written by python3-openpyxl, and the same saved by
LibreOffice as .xls and .xlsx (a third writer, and the binary AUTOFILTERINFO form).

    af-openpyxl.xlsx     sheet 1 filtered over B2:D9, sheet 2 without a filter, sheet 3 over A1:A4
    af-libreoffice.xls   af-openpyxl.xlsx saved by LibreOffice
    af-libreoffice.xlsx  the same, as a package

Run with Debian's interpreter: /usr/bin/python3 make_fixtures.py (needs python3-openpyxl and
soffice from libreoffice-calc-nogui).
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))


def openpyxl_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Filtered"
    for c, head in enumerate(["Name", "Kind", "Count"], start=2):
        ws.cell(row=2, column=c, value=head)
    for r in range(3, 10):
        ws.cell(row=r, column=2, value="item%d" % r)
        ws.cell(row=r, column=3, value="ab"[r % 2])
        ws.cell(row=r, column=4, value=r * 3)
    ws.auto_filter.ref = "B2:D9"
    plain = wb.create_sheet("Plain")
    plain["A1"] = "no filter"
    small = wb.create_sheet("Small")
    for r in range(1, 5):
        small.cell(row=r, column=1, value="v%d" % r)
    small.auto_filter.ref = "A1:A4"
    wb.save(path)


def main():
    openpyxl_book(os.path.join(HERE, "af-openpyxl.xlsx"))
    with tempfile.TemporaryDirectory() as tmp:
        for ext in ("xls", "xlsx"):
            subprocess.run(["soffice", "--headless", "--convert-to", ext, os.path.join(HERE, "af-openpyxl.xlsx"),
                            "--outdir", tmp], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.move(os.path.join(tmp, "af-openpyxl." + ext), os.path.join(HERE, "af-libreoffice." + ext))


if __name__ == "__main__":
    main()
