#!/usr/bin/python3
"""Workbooks holding formulas that cannot be read where other readers than the BIFF8 cells, names
and rules meet them (chart links, object formulas, BIFF5, BIFF4), against LibreOffice: every cell
LibreOffice keeps, on every sheet, must be a cell of ours (cells only ours keeps are printed); a
cell that is no formula on LibreOffice's side must have the same value on ours. Sheets are matched
by position (LibreOffice names a BIFF4 worksheet file's sheet "Sheet1", ours after the file).
LibreOffice shows its own result for the formulas it cannot read (Err:520, or 0 for a link to a
book it cannot reach), ours the result the file stored: those are printed beside each other, not
counted. Without files it takes the fixtures of tests/data/WorkbookFile/make_undecodable_callers.py
that LibreOffice reads (not the Pocket Excel one) and damaged-formulas.xls;
lo-undecodable-formulas.py compares the BIFF8 fixtures over their first sheet.

What stays different (LibreOffice 7.4): it drops the cells of a BIFF5 shared formula whose tokens it
cannot read (ours keeps their stored values), and it writes a spin button's value into the empty
cell the button is linked to (C3 of form-controls.xls and of undecodable-control.xls).

Prints per file the cells each side holds, the cells that agree and every difference, and for
every file that opens on both sides the number of charts, drawing objects and defined names each
side keeps. Exit status 1 when a cell differs.

    /usr/bin/python3 tools/oracles/lo-undecodable-callers.py build/test/tools/tabulo-dump [FILE...]

Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import json
import os
import subprocess
import sys

from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

DATA = os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile")
FIXTURES = ["damaged-formulas.xls", "undecodable-biff5.xls", "undecodable-biff4.xls", "undecodable-chart.xls",
            "undecodable-control.xls"]


def same(a, b):
    if isinstance(a, float) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-9 * max(1.0, abs(a))
    return a == b


def lo_cells(doc):
    from com.sun.star.table.CellContentType import EMPTY, VALUE, TEXT, FORMULA
    from com.sun.star.sheet.FormulaResult import VALUE as RESULT_VALUE
    out = {}
    sheets = doc.Sheets
    for i in range(sheets.Count):
        sheet = sheets.getByIndex(i)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for r in range(end.EndRow + 1):
            for c in range(end.EndColumn + 1):
                cell = sheet.getCellByPosition(c, r)
                kind = cell.Type
                if kind == EMPTY:
                    continue
                if kind == VALUE or (kind == FORMULA and cell.FormulaResultType2 == RESULT_VALUE):
                    value = cell.Value
                else:
                    value = cell.String
                out[(i + 1, get_column_letter(c + 1) + str(r + 1))] = (kind == FORMULA, value)
    return out


def our_doc(tool, path):
    out = subprocess.run([tool, "--cells", path], capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[0])


def our_cells(doc):
    out = {}
    for sheet in doc["sheets"]:
        for cell in sheet.get("cells") or []:
            if cell["type"] in ("blank", "empty"):
                continue
            value = cell.get("value")
            if cell["type"] == "boolean":
                value = float(value)
            out[(sheet["index"], cell["ref"])] = value
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or [os.path.join(DATA, f) for f in FIXTURES]
    office = OfficeSession("undecodable-callers")
    failed = False
    try:
        for path in files:
            name = os.path.basename(path)
            ours = our_doc(tool, path)
            if "error" in ours:
                print("%s: ours refuses it: %s" % (name, ours["error"]["message"]))
                failed = True
                continue
            doc = office.load_hidden(path)
            if doc is None:
                print("%s: LibreOffice does not open it" % name)
                continue
            theirs = lo_cells(doc)
            lo_charts = sum(doc.Sheets.getByIndex(i).Charts.Count for i in range(doc.Sheets.Count))
            lo_shapes = sum(doc.Sheets.getByIndex(i).DrawPage.Count for i in range(doc.Sheets.Count))
            lo_names = doc.NamedRanges.Count
            doc.close(True)
            mine = our_cells(ours)
            kept = sum(1 for k in theirs if k in mine)
            agree = sum(1 for k, (formula, v) in theirs.items() if k in mine and not formula and same(v, mine[k]))
            plain = sum(1 for formula, _ in theirs.values() if not formula)
            print("%s: LibreOffice %d cells (%d no formula), ours %d; kept by both %d; values agree %d of %d"
                  % (name, len(theirs), plain, len(mine), kept, agree, plain))
            for k in sorted(set(theirs) | set(mine)):
                formula, value = theirs.get(k, (False, "(none)"))
                where = "sheet %d %s" % k
                if k not in theirs:
                    print("  %s kept by ours only: %r" % (where, mine[k]))
                elif k not in mine:
                    failed = True
                    print("  %s LibreOffice %r ours (none)" % (where, value))
                elif formula and not same(value, mine[k]):
                    print("  %s formula: LibreOffice shows %r, ours keeps %r" % (where, value, mine[k]))
                elif not formula and not same(value, mine[k]):
                    failed = True
                    print("  %s LibreOffice %r ours %r" % (where, value, mine[k]))
            our_charts = sum(len(s.get("charts") or []) for s in ours["sheets"])
            our_shapes = sum(len((s.get("drawings") or {}).get("objects") or []) for s in ours["sheets"])
            print("  charts: LibreOffice %d ours %d; drawing objects: LibreOffice %d ours %d; "
                  "names: LibreOffice %d ours %d" % (lo_charts, our_charts, lo_shapes, our_shapes, lo_names,
                                                     len(ours.get("definedNames") or [])))
    finally:
        office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
