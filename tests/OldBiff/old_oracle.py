#!/usr/bin/python3
"""What python3-xlrd reads from an Excel 2, 3 or 4 worksheet stream, one item a line:
F name height bold italic underline colour | M key format | X font format halign locked
| C row col type value xf | K col xf (the columns xlrd gives an XF). Fields are tab-separated."""
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for f in book.font_list:
    if f.name != "Dummy Font":  # a placeholder xlrd puts at index 4
        print("F", f.name, f.height, f.bold, f.italic, f.underline_type, f.colour_index, sep="\t")
for k in sorted(book.format_map):
    print("M", k, book.format_map[k].format_str, sep="\t")
for x in book.xf_list:
    print("X", x.font_index, x.format_key, x.alignment.hor_align, x.protection.cell_locked, sep="\t")
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c, cell in enumerate(sheet.row(r)):
        if cell.ctype != xlrd.XL_CELL_EMPTY:
            print("C", r, c, cell.ctype, repr(cell.value), cell.xf_index, sep="\t")
for c in sorted(sheet.colinfo_map):
    print("K", c, sheet.colinfo_map[c].xf_index, sep="\t")
