#!/usr/bin/python3
"""Packages with one part that is not well-formed XML (tests/data/XlsxLoad/make_not_well_formed.py),
against LibreOffice and openpyxl: per package, whether each side opens it, and the cells of its
sheet each side shows (the value, and LibreOffice's display text beside ours for formatted
numbers). Ours must keep every cell LibreOffice keeps with the same value; cells only ours keeps are
printed. openpyxl parses every part with a strict XML parser: it is listed for what it opens.

    /usr/bin/python3 tools/oracles/lo-not-well-formed.py build/test/tools/tabulo-dump [FILE...]

What stays different (LibreOffice 7.4): a shared-strings item whose end tag is missing keeps its
text there (B2 = "x" of broken-sst-no-si-end.xlsx), ours leaves the item out and its cells show an
empty string, as they do for the items after a cut (where LibreOffice leaves the cell out); a
workbook relationships part cut short opens there with the sheets its first relationships name,
ours refuses it naming the part; a broken sheet part loses its cells' number formats there. A "<"
that starts no tag, or a reference to no entity between rows, ends the sheet there (LibreOffice
7.4 keeps A1 and B1, or A1 to C2), ours reads past it with a notice and keeps every cell; content
after the root of the package relationships is refused there and read past with a notice here.

Prints one block per package and a closing line "N agree, N differ"; exit status 1 when a cell
differs or ours refuses a package LibreOffice opens. Needs Debian's libreoffice-calc-nogui and
python3-uno; not run in CI.
"""
import glob
import json
import os
import subprocess
import sys

from openpyxl.utils import get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

DATA = os.path.join(HERE, "..", "..", "tests", "data", "XlsxLoad")


def same(a, b):
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-9 * max(1.0, abs(a))
    return a == b


def lo_view(doc):
    from com.sun.star.table.CellContentType import EMPTY, VALUE
    cells = {}
    sheet = doc.Sheets.getByIndex(0)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress
    for r in range(end.EndRow + 1):
        for c in range(end.EndColumn + 1):
            cell = sheet.getCellByPosition(c, r)
            if cell.Type == EMPTY:
                continue
            value = cell.Value if cell.Type == VALUE else cell.String
            cells[get_column_letter(c + 1) + str(r + 1)] = (value, cell.String)
    return cells, doc.DocumentProperties.Title


def our_view(tool, path):
    run = subprocess.run([tool, "--cells", path], capture_output=True, text=True)
    doc = json.loads(run.stdout.splitlines()[0])
    if "error" in doc:
        return None, doc["error"]["message"]
    cells = {}
    for cell in doc["sheets"][0].get("cells") or []:
        if cell["type"] in ("blank", "empty"):
            continue
        cells[cell["ref"]] = (cell.get("value"), cell.get("text"))
    return cells, None


def openpyxl_view(path):
    import openpyxl
    try:
        wb = openpyxl.load_workbook(path)
    except Exception as e:  # noqa: BLE001 - any refusal is the answer
        return "refuses it (%s)" % type(e).__name__
    ws = wb.worksheets[0]
    return "opens it: %s" % ", ".join("%s=%r" % (c.coordinate, c.value) for row in ws.iter_rows() for c in row
                                      if c.value is not None)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or sorted(glob.glob(os.path.join(DATA, "broken-*.xlsx")))
    office = OfficeSession("not-well-formed")
    agree = differ = 0
    try:
        for path in files:
            name = os.path.basename(path)
            mine, refusal = our_view(tool, path)
            doc = office.load_hidden(path)
            theirs, title = lo_view(doc) if doc is not None else (None, None)
            if doc is not None:
                doc.close(True)
            print("%s:" % name)
            print("  openpyxl %s" % openpyxl_view(path))
            if theirs is None:
                print("  LibreOffice does not open it; ours %s" % ("refuses it: " + refusal if refusal else "opens it"))
                continue
            print("  LibreOffice: %s (title %r)" % (", ".join("%s=%r" % (k, v[1]) for k, v in sorted(theirs.items())),
                                                     title))
            if mine is None:
                print("  ours refuses it: %s" % refusal)
                differ += 1
                continue
            print("  ours: %s" % ", ".join("%s=%r" % (k, v[0]) for k, v in sorted(mine.items())))
            for ref in sorted(set(theirs) | set(mine)):
                if ref not in theirs:
                    print("  %s kept by ours only: %r" % (ref, mine[ref][0]))
                elif ref not in mine:
                    print("  %s LibreOffice %r, ours (none)" % (ref, theirs[ref][1]))
                    differ += 1
                elif not same(theirs[ref][0], mine[ref][0]):
                    print("  %s LibreOffice %r, ours %r" % (ref, theirs[ref][0], mine[ref][0]))
                    differ += 1
                else:
                    agree += 1
                    if mine[ref][1] is not None and mine[ref][1] != theirs[ref][1]:
                        print("  %s shows %r in LibreOffice, %r in ours" % (ref, theirs[ref][1], mine[ref][1]))
    finally:
        office.close()
    print("%d agree, %d differ" % (agree, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
