#!/usr/bin/python3
"""Workbooks whose cells use the built-in number formats 5-8 and 37-44 by their id alone, and
beside each the text LibreOffice shows for every cell (its CSV export "as shown", en-US).

  builtin-formats-openpyxl.xlsx    numFmtId without a numFmt element
  builtin-formats-xlsxwriter.xlsx  numFmtId without a numFmt element
  builtin-formats-xlwt.xls         XF records pointing at the ids, no FORMAT record for them
  builtin-formats-libreoffice.xls  LibreOffice's .xls of the openpyxl file (FORMAT records of its own)

The xlwt file gets no text of its own: LibreOffice shows the ids 5-8 and 41-44 of an .xls without
FORMAT records as General, where Excel shows its built-in formats; the same ids in the other files
show what Excel shows.

Each row holds the format id in column A (General), then the same values under that id.
Run from anywhere with Debian's interpreter: /usr/bin/python3 make_builtin_formats.py
(needs python3-openpyxl, python3-xlsxwriter, python3-xlwt and soffice from libreoffice-calc-nogui).
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlsxwriter
import xlwt
from openpyxl.styles.numbers import BUILTIN_FORMATS

HERE = os.path.dirname(os.path.abspath(__file__))
IDS = [5, 6, 7, 8, 37, 38, 39, 40, 41, 42, 43, 44]
VALUES = [1234.5, -1234.5, 0, "abc", 0.4, -0.6, 1e7]


def path(name):
    return os.path.join(HERE, name)


def openpyxl_book():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Formats"
    for r, i in enumerate(IDS, 1):
        ws.cell(r, 1, i)
        for c, v in enumerate(VALUES, 2):
            # A text openpyxl knows as built-in is written as its id alone.
            ws.cell(r, c, v).number_format = BUILTIN_FORMATS[i]
    wb.save(path("builtin-formats-openpyxl.xlsx"))


def xlsxwriter_book():
    book = xlsxwriter.Workbook(path("builtin-formats-xlsxwriter.xlsx"))
    ws = book.add_worksheet("Formats")
    for r, i in enumerate(IDS):
        ws.write_number(r, 0, i)
        f = book.add_format({"num_format": i})
        for c, v in enumerate(VALUES, 1):
            ws.write(r, c, v, f)
    book.close()


def xlwt_book():
    # xlwt keeps its own table of built-in texts and writes only the id for them.
    table = xlwt.Style.StyleCollection._std_num_fmt_list
    text_of = {i: t for i, t in zip(range(0, 23), table[0:23])}
    text_of.update({i: t for i, t in zip(range(37, 50), table[23:])})
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Formats")
    for r, i in enumerate(IDS):
        ws.write(r, 0, i)
        style = xlwt.easyxf(num_format_str=text_of[i])
        for c, v in enumerate(VALUES, 1):
            ws.write(r, c, v, style)
    wb.save(path("builtin-formats-xlwt.xls"))


def soffice(args, outdir):
    subprocess.run(["soffice", "--headless"] + args + ["--outdir", outdir], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    openpyxl_book()
    xlsxwriter_book()
    xlwt_book()
    with tempfile.TemporaryDirectory() as tmp:
        soffice(["--convert-to", "xls", path("builtin-formats-openpyxl.xlsx")], tmp)
        shutil.move(os.path.join(tmp, "builtin-formats-openpyxl.xls"), path("builtin-formats-libreoffice.xls"))
        for name in ["builtin-formats-openpyxl.xlsx", "builtin-formats-xlsxwriter.xlsx",
                     "builtin-formats-libreoffice.xls"]:
            # Comma, double quote, UTF-8, from row 1, en-US, cells as shown.
            soffice(["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true", path(name)],
                    tmp)
            stem = os.path.splitext(name)[0]
            shutil.move(os.path.join(tmp, stem + ".csv"), path(name + ".csv"))


main()
