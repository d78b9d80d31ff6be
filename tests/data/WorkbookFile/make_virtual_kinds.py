#!/usr/bin/python3
"""Makes virtual-kinds.xlsx (python3-xlsxwriter) and virtual-kinds.xls (the same saved as BIFF8 by
LibreOffice): one sheet whose cells change kind from one cell to the next, so that a reader that
reuses one value object for every cell shows what it carries over: rich and plain texts, texts
of one and of two bytes a character, a long text, numbers, a date, logical values, errors, a
formatted blank, and formulas whose results are numbers, texts (an empty one too), logical values
and errors.

Run with Debian's interpreter: /usr/bin/python3 make_virtual_kinds.py (needs python3-xlsxwriter
and libreoffice-calc-nogui).
"""
import datetime
import os

import xlsxwriter

from make_virtual_sheets import make_xls  # the same LibreOffice step

HERE = os.path.dirname(os.path.abspath(__file__))


def make_xlsx(path):
    wb = xlsxwriter.Workbook(path)
    bold = wb.add_format({"bold": True})
    red = wb.add_format({"font_color": "red"})
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    fill = wb.add_format({"bg_color": "yellow"})
    ws = wb.add_worksheet("Kinds")
    rows = [
        lambda r: ws.write_rich_string(r, 0, "plain ", bold, "bold", " and ", red, "red"),
        lambda r: ws.write_string(r, 0, "short"),
        lambda r: ws.write_formula(r, 0, '="res"&"ult"', None, "result"),
        lambda r: ws.write_number(r, 0, 1.5),
        lambda r: ws.write_string(r, 0, "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u2014 wide"),
        lambda r: ws.write_string(r, 0, "caf\u00e9"),
        lambda r: ws.write_string(r, 0, "a text long enough to live outside any short-string buffer " * 3),
        lambda r: ws.write_formula(r, 0, "=1/0", None, "#DIV/0!"),
        lambda r: ws.write_boolean(r, 0, False),
        lambda r: ws.write_formula(r, 0, '=""', None, ""),
        lambda r: ws.write_datetime(r, 0, datetime.datetime(2024, 2, 29), date),
        lambda r: ws.write_formula(r, 0, "=1=1", None, True),
        lambda r: ws.write_blank(r, 0, None, fill),
        lambda r: ws.write(r, 0, "#N/A"),
        lambda r: ws.write_formula(r, 0, "=NA()", None, "#N/A"),
        lambda r: ws.write_rich_string(r, 0, red, "red", " then plain"),
        lambda r: ws.write_formula(r, 0, "=A4*2", None, 3),
        lambda r: ws.write_string(r, 0, ""),
        lambda r: ws.write_number(r, 0, -7),
    ]
    for r, write in enumerate(rows):
        write(r)
        # A second column repeats the kind change across the row.
        ws.write_number(r, 1, r)
    wb.close()


make_xlsx(os.path.join(HERE, "virtual-kinds.xlsx"))
make_xls(os.path.join(HERE, "virtual-kinds.xlsx"), os.path.join(HERE, "virtual-kinds.xls"))
