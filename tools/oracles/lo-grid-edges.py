#!/usr/bin/python3
"""Edits at the grid's edges against LibreOffice, on the workbooks of
tests/data/WorkbookFile/make_grid_edges.py (a note on C3, a column break stored at column 65,535,
two sheets):
  - the note's cell copied to A1, A1048576, XFD1, XFD1048576 and XFC5: whether each side takes the
    copy, has the note at the target with its text, and draws its box inside the sheet (LibreOffice:
    the annotation shape's rectangle against the sheet's extent; ours: the box's anchor cells);
  - the column break: the manual column breaks each side reads, and whether one column inserted
    before column A is taken and where the breaks are then;
  - deleting both sheets: whether each side refuses it (LibreOffice's API keeps the last sheet).
Prints one line per case, LibreOffice's answer beside ours, and the count of cases that agree:
a note copy agrees when both take it with the note and its text at the target (where each draws
the box is printed beside it: LibreOffice lets the box of a note at XFD1 cross the sheet's right
edge by a few millimetres); an insertion when both take it or both refuse it; a deletion of every
sheet when both refuse it. The breaks each side reads are printed, not counted: LibreOffice drops
a break stored past its last column, ours keeps it at the grid's end.

Usage: /usr/bin/python3 tools/oracles/lo-grid-edges.py build/test/tools/tabulo-dump [FILE...]
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import json
import os
import subprocess
import sys

from openpyxl.utils.cell import coordinate_from_string, column_index_from_string

from lo_office import OfficeSession
from com.sun.star.table import CellAddress, CellRangeAddress

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = [os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile", "grid-edges" + e) for e in (".xls", ".xlsx")]
TARGETS = ["A1", "A1048576", "XFD1", "XFD1048576", "XFC5"]
MAX_ROW, MAX_COL = 1048575, 16383


def cell_of(ref):
    letters, row = coordinate_from_string(ref)
    return row - 1, column_index_from_string(letters) - 1


def ours(dump, path, edit):
    """The first sheet's document after the edit, or the error document."""
    out = subprocess.run([dump, "--sheet", "1", "--edit", edit, path], capture_output=True, text=True)
    doc = json.loads(out.stdout.splitlines()[0])
    return doc


def ours_note(dump, path, target):
    doc = ours(dump, path, "copy-range 1 C3 %s 1" % target)
    if "error" in doc:
        return "refused %s %s" % (doc["error"]["kind"], doc["error"]["code"])
    note = next((c for c in doc["sheets"][0]["comments"] if c["cell"] == target), None)
    if not note:
        return "no note"
    b = note["box"]
    inside = b and b["row1"] >= 0 and b["col1"] >= 0 and b["row2"] <= MAX_ROW and b["col2"] <= MAX_COL
    return "note %r, box %s" % (note["text"], "inside" if inside else "outside")


def lo_note(office, path, target):
    doc = office.load_hidden(path)
    try:
        sheet = doc.Sheets.getByIndex(0)
        row, col = cell_of(target)
        try:
            sheet.copyRange(CellAddress(0, col, row), CellRangeAddress(0, 2, 2, 2, 2))
        except Exception as e:  # noqa: BLE001 - a refusal is an answer
            return "refused %s" % type(e).__name__
        for i in range(sheet.Annotations.Count):
            a = sheet.Annotations.getByIndex(i)
            if (a.Position.Row, a.Position.Column) != (row, col):
                continue
            shape = a.AnnotationShape
            last = sheet.getCellByPosition(MAX_COL, MAX_ROW)
            width, height = last.Position.X + last.Size.Width, last.Position.Y + last.Size.Height
            p, s = shape.Position, shape.Size
            inside = p.X >= 0 and p.Y >= 0 and p.X + s.Width <= width and p.Y + s.Height <= height
            return "note %r, box %s" % (a.String, "inside" if inside else "outside")
        return "no note"
    finally:
        doc.close(True)


def ours_breaks(dump, path, edit):
    doc = ours(dump, path, edit or "")
    if "error" in doc:
        return "refused %s %s" % (doc["error"]["kind"], doc["error"]["code"])
    return "breaks %s" % [b["position"] for b in doc["sheets"][0]["pageBreaks"]["columns"]]


def lo_breaks(office, path, insert):
    doc = office.load_hidden(path)
    try:
        sheet = doc.Sheets.getByIndex(0)
        if insert:
            try:
                sheet.Columns.insertByIndex(0, 1)
            except Exception as e:  # noqa: BLE001
                return "refused %s" % type(e).__name__
        # 1-based like the dump: the column after the break.
        return "breaks %s" % [b.Position for b in sheet.ColumnPageBreaks if b.ManualBreak]
    finally:
        doc.close(True)


def ours_delete_all(dump, path):
    doc = ours(dump, path, "delete-sheets 1 2")
    return "refused %s %s" % (doc["error"]["kind"], doc["error"]["code"]) if "error" in doc else "deleted"


def lo_delete_all(office, path):
    doc = office.load_hidden(path)
    try:
        names = list(doc.Sheets.ElementNames)
        try:
            for name in names:
                doc.Sheets.removeByName(name)
        except Exception as e:  # noqa: BLE001
            return "refused %s, %d left" % (type(e).__name__, doc.Sheets.Count)
        return "deleted, %d left" % doc.Sheets.Count
    finally:
        doc.close(True)


def main():
    dump = sys.argv[1]
    files = sys.argv[2:] or FIXTURES
    office = OfficeSession("grid-edges")
    agree = total = 0
    try:
        for path in files:
            name = os.path.basename(path)
            def note(answer):
                return answer.split(", box")[0]

            def taken(answer):
                return answer.split()[0]

            rows = []
            for target in TARGETS:
                rows.append(("copy C3 to " + target, lo_note(office, path, target), ours_note(dump, path, target), note))
            rows.append(("column breaks", lo_breaks(office, path, False), ours_breaks(dump, path, None), None))
            rows.append(("insert-cols A 1", lo_breaks(office, path, True), ours_breaks(dump, path, "insert-cols 1 A 1"),
                         taken))
            rows.append(("delete every sheet", lo_delete_all(office, path), ours_delete_all(dump, path), taken))
            for what, lo, our, key in rows:
                mark = ""
                if key:
                    total += 1
                    same = key(lo) == key(our)
                    agree += same
                    mark = "" if same else "  <- differs"
                print("%s | %s | LibreOffice: %s | ours: %s%s" % (name, what, lo, our, mark))
    finally:
        office.close()
    print("cases that agree: %d/%d" % (agree, total))


if __name__ == "__main__":
    main()
