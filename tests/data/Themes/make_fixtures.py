#!/usr/bin/python3
"""Writes the theme fixtures: small workbooks whose theme parts other programs wrote.

    /usr/bin/python3 tests/data/Themes/make_fixtures.py

theme-openpyxl.xlsx (python3-openpyxl), theme-xlsxwriter.xlsx (python3-xlsxwriter) and
theme-libreoffice.xlsx (LibreOffice's soffice re-saving the openpyxl file).
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = openpyxl.Workbook()
    wb.active["A1"] = "theme"
    wb.save(os.path.join(HERE, "theme-openpyxl.xlsx"))

    book = xlsxwriter.Workbook(os.path.join(HERE, "theme-xlsxwriter.xlsx"))
    book.add_worksheet().write("A1", "theme")
    book.close()

    # LibreOffice (7.4 here) writes no theme part: its workbook keeps the built-in theme.
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "theme-libreoffice.xlsx")
        shutil.copy(os.path.join(HERE, "theme-openpyxl.xlsx"), src)
        out = os.path.join(tmp, "out")
        subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", out, src], check=True,
                       capture_output=True)
        shutil.move(os.path.join(out, "theme-libreoffice.xlsx"), os.path.join(HERE, "theme-libreoffice.xlsx"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
