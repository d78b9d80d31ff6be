# Prints the values python3-xlrd reads for the cells a request file names. Request lines:
# file <tab> sheet name <tab> row <tab> column (0-based). Output lines: the request, then <tab> the
# xlrd cell type and <tab> the value: a number as repr, a text as UTF-16LE hex, a Boolean as 0/1,
# an error as its code. Cells of files or sheets xlrd cannot read are left out.
import os
import sys
from collections import defaultdict

import xlrd

sys.stdout.reconfigure(encoding="utf-8", errors="surrogateescape")

requests = defaultdict(list)
with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as f:
    for line in f:
        path, sheet, row, col = line.rstrip("\n").split("\t")
        requests[path].append((sheet, int(row), int(col)))

for path, cells in requests.items():
    try:
        book = xlrd.open_workbook(path, on_demand=True, logfile=open(os.devnull, "w"))
    except Exception:
        continue
    for sheet, row, col in cells:
        try:
            sh = book.sheet_by_name(sheet)
            cell = sh.cell(row, col)
        except Exception:
            continue
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            value = repr(float(cell.value))
        elif cell.ctype == xlrd.XL_CELL_TEXT:
            value = cell.value.encode("utf-16-le").hex()
        else:
            value = str(int(cell.value)) if cell.value != "" else ""
        print("%s\t%s\t%d\t%d\t%d\t%s" % (path, sheet, row, col, cell.ctype, value))
