#!/usr/bin/python3
"""Builds the XF and style fixtures.

A workbook with many cell formats (borders of every side and style, fills, alignments, rotations,
indents, protection) and named styles (built-in and user ones) is written with openpyxl and
converted to .xls by LibreOffice and by Gnumeric. From each .xls the XF, STYLE, STYLEEX, XFCRC
and XFEXT records of the globals are cut out into xf-NAME.records (u16 id, u16 length, body).
xlrd (formatting_info=True) reads the .xls and writes its xf_list and style_name_map into
xf-NAME.expected, one fact per line.

Run from anywhere: /usr/bin/python3 tests/data/Model/make_xf_fixtures.py
"""
import os
import shutil
import struct
import sys
import tempfile

import openpyxl
import xlrd
from openpyxl.styles import Alignment, Border, Font, NamedStyle, PatternFill, Protection, Side

from xls_fixture_tools import convert, records

HERE = os.path.dirname(os.path.abspath(__file__))
KEEP = {0x00E0, 0x0293, 0x0892, 0x087C, 0x087D}
SIDES = ["thin", "medium", "dashed", "dotted", "thick", "double", "hair", "mediumDashed", "dashDot",
         "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"]


def build_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Formats"
    for r, side in enumerate(SIDES, start=1):
        c = ws.cell(row=r, column=1, value=side)
        c.border = Border(left=Side(side, color="FFFF0000"), right=Side(side),
                          top=Side("thin", color="FF0000FF"), bottom=Side(side, color="FF00FF00"))
    patterns = ["solid", "gray125", "darkGray", "lightGrid", "darkTrellis", "lightUp"]
    for r, p in enumerate(patterns, start=1):
        c = ws.cell(row=r, column=2, value=p)
        c.fill = PatternFill(p, fgColor="FFFFFF00", bgColor="FF0000FF")
    aligns = [("left", "top", 0, False, 0), ("center", "center", 45, True, 0), ("right", "bottom", 90, False, 2),
              ("justify", "justify", 135, False, 0), ("distributed", "distributed", 0, False, 0),
              ("fill", "top", 180, False, 0), ("centerContinuous", "center", 255, False, 0),
              ("left", "bottom", 0, False, 5)]
    for r, (h, v, rot, wrap, ind) in enumerate(aligns, start=1):
        c = ws.cell(row=r, column=3, value="align %d" % r)
        c.alignment = Alignment(horizontal=h, vertical=v, text_rotation=rot, wrap_text=wrap, indent=ind,
                                shrink_to_fit=(r == 2))
    c = ws.cell(row=1, column=4, value="hidden")
    c.protection = Protection(locked=False, hidden=True)
    c = ws.cell(row=2, column=4, value=0.25)
    c.number_format = "0.00%"
    c.font = Font(name="Arial", bold=True)
    mine = NamedStyle(name="Plot header")
    mine.font = Font(bold=True, italic=True)
    mine.fill = PatternFill("solid", fgColor="FFC0C0C0")
    mine.border = Border(bottom=Side("medium"))
    wb.add_named_style(mine)
    for r, name in enumerate(["Good", "Bad", "Headline 1", "Title", "Input", "Note", "Plot header", "Percent",
                              "Accent1", "20 % - Accent2", "Currency"],
                             start=1):
        c = ws.cell(row=r, column=5, value=name)
        c.style = name
    wb.save(path)


def cut_records(xls, dest):
    out = bytearray()
    for rid, length, body in records(xls):
        if rid == 0x000A:
            break
        if rid in KEEP:
            out += struct.pack("<HH", rid, length) + body
    with open(dest, "wb") as f:
        f.write(out)


def esc(text):
    return text.encode("ascii", "backslashreplace").decode("ascii").replace(" ", "_")


def expectations(xls, dest):
    book = xlrd.open_workbook(xls, formatting_info=True)
    lines = []
    for i, x in enumerate(book.xf_list):
        a, b, bg, p = x.alignment, x.border, x.background, x.protection
        lines.append(
            "xf %d style=%d parent=%d font=%d format=%d locked=%d hidden=%d halign=%d valign=%d wrap=%d "
            "rotation=%d indent=%d shrink=%d order=%d borders=%d,%d,%d,%d colours=%d,%d,%d,%d diag=%d,%d,%d,%d "
            "fill=%d fg=%d bg=%d" % (
                i, x.is_style, x.parent_style_index, x.font_index, x.format_key, p.cell_locked,
                p.formula_hidden, a.hor_align, a.vert_align, a.text_wrapped, a.rotation, a.indent_level,
                a.shrink_to_fit, a.text_direction, b.left_line_style, b.right_line_style, b.top_line_style,
                b.bottom_line_style, b.left_colour_index, b.right_colour_index, b.top_colour_index,
                b.bottom_colour_index, b.diag_down, b.diag_up, b.diag_line_style, b.diag_colour_index,
                bg.fill_pattern, bg.pattern_colour_index, bg.background_colour_index))
    for name, (builtin, xf) in sorted(book.style_name_map.items()):
        lines.append("style %s builtin=%d xf=%d" % (esc(name), builtin, xf))
    with open(dest, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "source.xlsx")
        build_source(src)
        for name, xls in convert(src, tmp).items():
            cut_records(xls, os.path.join(HERE, "xf-%s.records" % name))
            expectations(xls, os.path.join(HERE, "xf-%s.expected" % name))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
