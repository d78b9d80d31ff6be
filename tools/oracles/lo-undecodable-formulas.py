#!/usr/bin/python3
"""Workbooks with one binary formula that cannot be decoded, against LibreOffice: the fixtures of
tests/data/WorkbookFile/make_undecodable_formulas.py (a defined name, a conditional-format rule,
a validation, a shared formula, an array formula, a FORMULA record whose tokens run past it, and
all of them at once), and the stray pointers of make_stray_pointers.py (a ptgExp or ptgTbl where
no cell's whole formula holds it, formulas of no tokens, a FORMULA cut before its token length).

Per file: whether each side opens it; every cell of A1:H10 as each side reads it (the value a
formula stored, or the text or number of a plain cell): whether both keep the same cells, and the
values that differ with LibreOffice's formula (LibreOffice computes the formulas it cannot read
anew, where we keep what the file stored); the defined names,
conditional-format rules and validations each side keeps (LibreOffice: the document's named
ranges, the rules of the conditional formats of A1, B1 and C1 and the validation types of A1 and B1;
ours: the dump's names, rules and validations). Counts the files where both keep the same cells.

Usage: /usr/bin/python3 tools/oracles/lo-undecodable-formulas.py build/test/tools/tabulo-dump [FILE...]
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import glob
import json
import os
import subprocess
import sys

from lo_office import OfficeSession, norm, ref

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = sorted(glob.glob(os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile", "undecodable-*.xls")) +
                 [os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile", "stray-pointers.xls")])
ROWS, COLS = 10, 8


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
                    cells[ref(r, c)] = cell.String
                else:
                    cells[ref(r, c)] = norm(cell.Value)
                if kind == "FORMULA":
                    formulas[ref(r, c)] = "%s (error %d)" % (cell.Formula, cell.Error) if cell.Error else cell.Formula
        names = sorted(doc.NamedRanges.ElementNames)
        rules = [sheet.getCellByPosition(c, 0).ConditionalFormat.Count for c in (0, 1, 2)]
        validations = [sheet.getCellByPosition(c, 0).Validation.Type.value for c in (0, 1)]
        return {"cells": cells, "formulas": formulas, "names": names, "cf rules at A1, B1, C1": rules, "validations at A1, B1": validations}
    finally:
        doc.close(True)


def our_side(dump, path):
    out = subprocess.run([dump, "--cells", "--sheet", "1", path], capture_output=True, text=True)
    doc = json.loads(out.stdout.splitlines()[0])
    if "error" in doc:
        return None
    sheet = doc["sheets"][0]
    cells = {}
    for cell in sheet.get("cells", []):
        if cell["type"] == "blank":
            continue
        cells[cell["ref"]] = norm(cell["value"])
    names = sorted(n["name"] for n in doc.get("definedNames") or [])
    rules = sum(len(block["rules"]) for block in sheet.get("conditionalFormats") or [])
    validations = len(((sheet.get("dataValidations") or {}).get("validations")) or [])
    return {"cells": cells, "names": names, "cf rules": rules, "validations": validations}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    dump = sys.argv[1]
    files = sys.argv[2:] or FIXTURES
    office = OfficeSession("undecodable")
    agree = 0
    try:
        for path in files:
            lo, ours = lo_side(office, path), our_side(dump, path)
            print(os.path.basename(path))
            if lo is None or ours is None:
                print("  opens: LibreOffice %s, ours %s" % (lo is not None, ours is not None))
                continue
            kept = sorted(lo["cells"]) == sorted(ours["cells"])
            agree += kept
            print("  same cells: %s (%d); values differ at:" % (kept, len(lo["cells"])))
            for key in sorted(set(lo["cells"]) | set(ours["cells"])):
                a, b = lo["cells"].get(key), ours["cells"].get(key)
                if a != b:
                    print("    %s LibreOffice %r (=%s) ours %r" % (key, a, lo["formulas"].get(key), b))
            print("  names: LibreOffice %s, ours %s" % (lo["names"], ours["names"]))
            print("  LibreOffice cf rules at A1, B1, C1 %s, validation types at A1, B1 %s; ours cf rules %d, validations %d"
                  % (lo["cf rules at A1, B1, C1"], lo["validations at A1, B1"], ours["cf rules"], ours["validations"]))
    finally:
        office.close()
    print("%d of %d files: the cells LibreOffice keeps" % (agree, len(files)))


if __name__ == "__main__":
    main()
