#!/usr/bin/python3
"""Makes virtual-sheets.xlsx (python3-xlsxwriter) and virtual-sheets.xls (the same saved as BIFF8
by LibreOffice): three sheets "One", "Two" and "Three" with numbers, texts, a logical value and
formulas, among them an array formula over three cells, whose followers a package reader makes
ahead of the cells it reads.

Run with Debian's interpreter: /usr/bin/python3 make_virtual_sheets.py (needs python3-xlsxwriter
and libreoffice-calc-nogui).
"""
import os
import shutil
import subprocess
import tempfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def make_xls(source, path):
    """The package at source saved as BIFF8 by LibreOffice, at path."""
    work = tempfile.mkdtemp()
    try:
        subprocess.run(["soffice", "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", work, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        name = os.path.splitext(os.path.basename(source))[0] + ".xls"
        shutil.move(os.path.join(work, name), path)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def make_xlsx(path):
    wb = xlsxwriter.Workbook(path)
    one = wb.add_worksheet("One")
    one.write_number(0, 0, 1)
    one.write_string(0, 1, "a")
    one.write_formula(1, 0, "=A1*2", None, 2)
    two = wb.add_worksheet("Two")
    for r in range(3):
        two.write_number(r, 0, r + 1)
    two.write_array_formula(0, 1, 2, 1, "{=A1:A3*2}", None, 2)
    two.write_number(1, 2, 7)
    three = wb.add_worksheet("Three")
    three.write_string(4, 2, "x")
    three.write_boolean(4, 3, True)
    wb.close()


if __name__ == "__main__":
    make_xlsx(os.path.join(HERE, "virtual-sheets.xlsx"))
    make_xls(os.path.join(HERE, "virtual-sheets.xlsx"), os.path.join(HERE, "virtual-sheets.xls"))
