#!/usr/bin/python3
"""Shared, array and table formulas whose first cell or whose SHRFMLA, ARRAY or TABLE record is
damaged, and formulas that cannot be decoded with an empty-text result, against LibreOffice: the
fixtures of tests/data/WorkbookFile/make_damaged_masters.py.

Per file: whether each side opens it; every cell of A1:F5 as each side reads it (the text or the
number shown, "" for an empty text, "error N" for LibreOffice's error values) and its formula where
it has one (LibreOffice's formula text, ours from the dump); whether we keep every cell LibreOffice
keeps, and the cells whose value differs (LibreOffice computes the formulas it reads anew and shows
an error where it cannot; we keep what the file stored). Counts the files where we keep every cell
LibreOffice keeps.

Usage: /usr/bin/python3 tools/oracles/lo-damaged-masters.py build/test/tools/tabulo-dump [FILE...]
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import glob
import json
import os
import subprocess
import sys

from lo_office import OfficeSession, norm, ref

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile")
FIXTURES = sorted(glob.glob(os.path.join(DATA, "masters-*.xls"))) + [os.path.join(DATA, "empty-text.xls")]
ROWS, COLS = 5, 6


def lo_side(office, path):
    doc = office.load_hidden(path)
    if doc is None:
        return None
    try:
        sheet = doc.Sheets.getByIndex(0)
        cells, formulas = {}, {}
        for r in range(ROWS):
            for c in range(COLS):
                cell = sheet.getCellByPosition(c, r)
                kind = cell.Type.value
                if kind == "EMPTY":
                    continue
                if kind == "TEXT" or (kind == "FORMULA" and cell.FormulaResultType2 == 2):  # FormulaResult.STRING
                    cells[ref(r, c)] = repr(cell.String)
                elif kind == "FORMULA" and cell.Error:
                    cells[ref(r, c)] = "error %d" % cell.Error
                else:
                    cells[ref(r, c)] = norm(cell.Value)
                if kind == "FORMULA":
                    formulas[ref(r, c)] = cell.Formula
        return {"cells": cells, "formulas": formulas}
    finally:
        doc.close(True)


def our_side(dump, path):
    out = subprocess.run([dump, "--cells", "--sheet", "1", path], capture_output=True, text=True)
    doc = json.loads(out.stdout.splitlines()[0])
    if "error" in doc:
        return None
    cells, formulas = {}, {}
    for cell in doc["sheets"][0].get("cells", []):
        if cell["type"] == "blank":
            continue
        value = cell["value"]
        cells[cell["ref"]] = repr(value) if isinstance(value, str) else norm(value)
        if cell.get("formula") is not None:
            formulas[cell["ref"]] = cell["formula"]
    return {"cells": cells, "formulas": formulas}


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    dump = args[0]
    files = args[1:] or FIXTURES
    office = OfficeSession("masters")
    agree = 0
    try:
        for path in files:
            lo, ours = lo_side(office, path), our_side(dump, path)
            print(os.path.basename(path))
            if lo is None or ours is None:
                print("  opens: LibreOffice %s, ours %s" % (lo is not None, ours is not None))
                continue
            kept = set(lo["cells"]) <= set(ours["cells"])
            agree += kept
            print("  every cell LibreOffice keeps: %s (%d cells); * marks a value or cell that differs" % (kept, len(lo["cells"])))
            for key in sorted(set(lo["cells"]) | set(ours["cells"])):
                a, b = lo["cells"].get(key), ours["cells"].get(key)
                fa, fb = lo["formulas"].get(key), ours["formulas"].get(key)
                print("    %s%s LibreOffice %s %s | ours %s %s" % (key, "" if a == b else " *", a, fa or "", b, fb or ""))
    finally:
        office.close()
    print("%d of %d files: every cell LibreOffice keeps" % (agree, len(files)))


if __name__ == "__main__":
    main()
