#!/usr/bin/python3
"""Binary formulas that decode but reach past the EXTERNSHEET table or call a function with a count
it does not take, and NAME / EXTERNSHEET records cut short, against LibreOffice: the fixtures of
tests/data/WorkbookFile/make_formula_checks.py.

Per file: whether each side opens it; every cell of A1:G10 of every sheet as each side reads it
(the stored value of a formula, or the text or number of a plain cell; LibreOffice computes
formulas anew where it cannot use the stored value), with both formula texts where either side
has one; the defined names with their formulas. Counts the files whose cells both sides keep with
the same values.

Usage: /usr/bin/python3 tools/oracles/lo-formula-checks.py build/test/tools/tabulo-dump [FILE...]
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
FIXTURES = [os.path.join(DATA, f + ".xls") for f in
            ("xti-past-table", "xti-past-chart", "externsheet-cut", "function-counts", "names-cut", "names-cut-biff5",
             "names-clash")]
ROWS, COLS = 10, 7


def lo_side(office, path):
    doc = office.load_hidden(path)
    if doc is None:
        return None
    try:
        sheets = {}
        for i in range(doc.Sheets.Count):
            sheet = doc.Sheets.getByIndex(i)
            cells = {}
            for r in range(ROWS):
                for c in range(COLS):
                    cell = sheet.getCellByPosition(c, r)
                    kind = cell.Type.value
                    if kind == "EMPTY":
                        continue
                    if kind == "TEXT" or (kind == "FORMULA" and cell.FormulaResultType2 == 2):
                        value = cell.String
                    elif kind == "FORMULA" and cell.Error:
                        value = "error %d" % cell.Error
                    else:
                        value = norm(cell.Value)
                    cells[ref(r, c)] = (value, cell.Formula if kind == "FORMULA" else None)
            sheets[sheet.Name] = cells
        names = {n: doc.NamedRanges.getByName(n).Content for n in doc.NamedRanges.ElementNames}
        return {"sheets": sheets, "names": names}
    finally:
        doc.close(True)


def our_side(dump, path):
    out = subprocess.run([dump, "--cells", path], capture_output=True, text=True)
    doc = json.loads(out.stdout.splitlines()[0])
    if "error" in doc:
        return None
    sheets = {}
    for sheet in doc["sheets"]:
        cells = {}
        for cell in sheet.get("cells", []):
            if cell["type"] == "blank":
                continue
            cells[cell["ref"]] = (norm(cell["value"]), cell.get("formula"))
        sheets[sheet["name"]] = cells
    names = {n["name"]: n["formula"] for n in doc.get("definedNames") or []}
    return {"sheets": sheets, "names": names}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    dump = sys.argv[1]
    files = sys.argv[2:] or FIXTURES
    office = OfficeSession("formula-checks")
    agree = 0
    try:
        for path in files:
            lo, ours = lo_side(office, path), our_side(dump, path)
            print(os.path.basename(path))
            if lo is None or ours is None:
                print("  opens: LibreOffice %s, ours %s" % (lo is not None, ours is not None))
                continue
            same = True
            for name in sorted(set(lo["sheets"]) | set(ours["sheets"])):
                a, b = lo["sheets"].get(name, {}), ours["sheets"].get(name, {})
                print("  sheet %s:" % name)
                for key in sorted(set(a) | set(b), key=lambda k: (int(k[1:]), k[0])):
                    la, lb = a.get(key, (None, None)), b.get(key, (None, None))
                    mark = "" if la[0] == lb[0] else "  <- values differ"
                    same = same and (la[0] == lb[0] or (la[1] and la[0].startswith("error")))
                    if la[1] is not None or lb[1] is not None or mark:
                        print("    %-4s LibreOffice %r %s | ours %r %s%s" % (key, la[0], la[1], lb[0], lb[1], mark))
            agree += same
            print("  names: LibreOffice %s" % sorted(lo["names"].items()))
            print("         ours        %s" % sorted(ours["names"].items()))
    finally:
        office.close()
    print("%d of %d files: the same cell values as LibreOffice (an error LibreOffice computes anew counts as the same)"
          % (agree, len(files)))


if __name__ == "__main__":
    main()
