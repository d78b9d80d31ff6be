#!/usr/bin/python3
"""Builds the cell-format fixtures: fonts, number formats and palettes as real writers store them.

A workbook with many fonts (names, sizes, bold, italic, the four underlines, strikeout, super- and
subscript, RGB colours), custom number formats and fills in colours outside the default palette is
written with openpyxl and converted to .xls by LibreOffice and by Gnumeric. From each .xls the
"Workbook" stream is taken with olefile and its FONT, FORMAT and PALETTE records are cut out into
formats-NAME.records (u16 id, u16 length, body). xlrd (formatting_info=True) reads the .xls and
writes what it sees into formats-NAME.expected: its font_list, the format_map entries of the FORMAT
records and its colour_map of palette indexes 8..63.

The default palette of the binary format is written to default-palette.expected, after checking
that openpyxl's COLOR_INDEX and xlrd's default BIFF8 palette agree on it.

Run from anywhere: /usr/bin/python3 tests/data/Model/make_format_fixtures.py
"""
import os
import shutil
import struct
import sys
import tempfile

import openpyxl
import xlrd
import xlrd.formatting
from openpyxl.styles import Border, Font, PatternFill, Side
from openpyxl.styles.colors import COLOR_INDEX

from xls_fixture_tools import convert, records

HERE = os.path.dirname(os.path.abspath(__file__))

FONT, FORMAT, PALETTE = 0x0031, 0x041E, 0x0092
KEEP = {FONT, FORMAT, PALETTE}

FONTS = [
    Font(name="Arial", size=10),
    Font(name="Calibri", size=11, bold=True),
    Font(name="Times New Roman", size=14, italic=True, color="FF993300"),
    Font(name="Courier New", size=9, underline="single", color="FF123456"),
    Font(name="Arial", size=12, underline="double", strike=True),
    Font(name="Arial", size=8, underline="singleAccounting", vertAlign="superscript"),
    Font(name="Arial", size=8, underline="doubleAccounting", vertAlign="subscript"),
    Font(name="Verdana", size=20, bold=True, italic=True, color="FFABCDEF"),
    Font(name="Liberation Sans", size=7.5),
    Font(name="Calibri", size=11, color="FF00B050"),
]

NUMBER_FORMATS = [
    "0.000",
    "#,##0.0000",
    "yyyy-mm-dd hh:mm:ss",
    "[Red]0.00;[Blue]-0.00",
    '"Total: "0',
    "0.00%",
    "# ???/???",
    "dd/mm/yyyy",
]

FILL_COLOURS = ["FF123456", "FFFEDCBA", "FF0F0F0F", "FFA1B2C3", "FF7F007F"]


def build_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Formats"
    for r, font in enumerate(FONTS, start=1):
        c = ws.cell(row=r, column=1, value="font %d" % r)
        c.font = font
    for r, fmt in enumerate(NUMBER_FORMATS, start=1):
        c = ws.cell(row=r, column=2, value=1234.5678)
        c.number_format = fmt
    for r, rgb in enumerate(FILL_COLOURS, start=1):
        c = ws.cell(row=r, column=3, value=r)
        c.fill = PatternFill("solid", fgColor=rgb)
        c.border = Border(left=Side("thin", color=rgb), bottom=Side("double", color="FF654321"))
    wb.save(path)


def cut_records(xls, dest):
    """Writes the kept records of the globals and returns the format indexes the file stores."""
    out = bytearray()
    format_keys = []
    for rid, length, body in records(xls):
        if rid == 0x000A:  # the globals end here
            break
        if rid in KEEP:
            out += struct.pack("<HH", rid, length) + body
            if rid == FORMAT:
                format_keys.append(struct.unpack_from("<H", body, 0)[0])
    with open(dest, "wb") as f:
        f.write(out)
    return format_keys


def esc(text):
    return text.encode("ascii", "backslashreplace").decode("ascii")


def expectations(xls, format_keys, dest):
    book = xlrd.open_workbook(xls, formatting_info=True)
    lines = []
    for i, f in enumerate(book.font_list):
        lines.append("font %d height=%d bold=%d italic=%d underline=%d struck=%d outline=%d shadow=%d "
                     "escapement=%d colour=%d family=%d charset=%d weight=%d name=%s" % (
                         i, f.height, f.bold, f.italic, f.underline_type, f.struck_out, f.outline, f.shadow,
                         f.escapement, f.colour_index, f.family, f.character_set, f.weight, esc(f.name)))
    for k in format_keys:
        lines.append("format %d %s" % (k, esc(book.format_map[k].format_str)))
    for i in range(8, 64):
        r, g, b = book.colour_map[i]
        lines.append("colour %d %02X%02X%02X" % (i, r, g, b))
    with open(dest, "w") as f:
        f.write("\n".join(lines) + "\n")


def default_palette(dest):
    from_openpyxl = [tuple(int(c[k:k + 2], 16) for k in (2, 4, 6)) for c in COLOR_INDEX[8:64]]
    from_xlrd = list(xlrd.formatting.excel_default_palette_b8)
    if from_openpyxl != from_xlrd:
        raise SystemExit("openpyxl and xlrd disagree on the default palette")
    with open(dest, "w") as f:
        for i, (r, g, b) in enumerate(from_xlrd):
            f.write("colour %d %02X%02X%02X\n" % (i + 8, r, g, b))


def main():
    default_palette(os.path.join(HERE, "default-palette.expected"))
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "source.xlsx")
        build_source(src)
        for name, xls in convert(src, tmp).items():
            keys = cut_records(xls, os.path.join(HERE, "formats-%s.records" % name))
            expectations(xls, keys, os.path.join(HERE, "formats-%s.expected" % name))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
