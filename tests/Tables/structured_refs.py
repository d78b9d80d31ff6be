#!/usr/bin/python3
"""Prints what every structured reference in the cell formulas of a package stands for, computed
from python3-openpyxl's table definitions (ref, headerRowCount, totalsRowCount, totalsRowShown and
the order of tableColumns) and the formula text as openpyxl reads it: one line per formula cell,
"sheet cell" and then, sorted, each reference as "table:top,left,bottom,right" (1-based).

The rows a body selects: the data rows by default; #All the whole ref; #Headers the header rows;
#Totals the totals rows (counted only when totalsRowShown is not false); #Data the data rows;
#This Row (or @) the formula's own row; several specifiers span from the first to the last. The
columns: the named column, or the named span, or every column of the table.
"""
import re
import sys

import openpyxl
from openpyxl.utils.cell import range_boundaries

# A table name followed by its bracketed body (one level of inner brackets, with ' escapes).
REFERENCE = re.compile(r"([A-Za-z_\\][\w.\\]*)\[((?:[^\[\]']|'.|\[(?:[^\]']|'.)*\])*)\]")
ITEM = re.compile(r"\[((?:[^\]']|'.)*)\]")


def unescape(text):
    return re.sub(r"'(.)", r"\1", text)


def items(body):
    """Specifiers (lower case) and column names of a body."""
    body = body.strip()
    if not body:
        return [], []
    if body.startswith("@"):
        rest = body[1:].strip()
        names = [unescape(m.group(1)) for m in ITEM.finditer(rest)] or ([unescape(rest)] if rest else [])
        return ["#this row"], names
    parts = [unescape(m.group(1)) for m in ITEM.finditer(body)] if body.startswith("[") else [unescape(body)]
    specs = [p.strip().lower() for p in parts if p.strip().startswith("#")]
    names = [p for p in parts if not p.strip().startswith("#")]
    return specs, names


def stands_for(table, specs, names, row):
    left, top, right, bottom = range_boundaries(table.ref)
    header = 1 if table.headerRowCount is None else int(table.headerRowCount)
    totals = int(table.totalsRowCount or 0) if table.totalsRowShown in (None, True) else 0
    spans = {
        "#all": (top, bottom),
        "#headers": (top, top + header - 1),
        "#data": (top + header, bottom - totals),
        "#totals": (bottom - totals + 1, bottom),
        "#this row": (row, row),
    }
    chosen = [spans[s] for s in specs if s in spans] or [spans["#data"]]
    first_row, last_row = min(s[0] for s in chosen), max(s[1] for s in chosen)
    columns = [c.name.lower() for c in table.tableColumns]
    if names:
        first_col = left + columns.index(names[0].lower())
        last_col = left + columns.index(names[-1].lower())
    else:
        first_col, last_col = left, right
    return "%s:%d,%d,%d,%d" % (table.displayName, first_row, first_col, last_row, last_col)


def main(path):
    wb = openpyxl.load_workbook(path)
    tables = {}
    for ws in wb.worksheets:
        for t in ws.tables.values():
            tables[t.displayName.lower()] = t
    for si, ws in enumerate(wb.worksheets, start=1):
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if not (isinstance(v, str) and v.startswith("=")):
                    continue
                # Texts in quotes hold no references.
                text = re.sub(r'"[^"]*"', '""', v)
                refs = []
                for m in REFERENCE.finditer(text):
                    table = tables.get(m.group(1).lower())
                    if table is None:
                        continue
                    specs, names = items(m.group(2))
                    refs.append(stands_for(table, specs, names, cell.row))
                if refs:
                    print("%d %s %s" % (si, cell.coordinate, " ".join(sorted(refs))))


if __name__ == "__main__":
    main(sys.argv[1])
