#!/usr/bin/python3
"""LibreOffice and tabulo-dump on the damaged compound files of the Biff tests.

    /usr/bin/python3 tools/oracles/lo-damaged-directory.py [build/rel/tools/tabulo-dump]

For each file of tests/data/Biff/directory (lo-biff8.xls with one directory byte changed, made by
tests/data/Biff/make_damaged_directory.py) it prints whether LibreOffice opens it with the cells of
the undamaged lo-biff8.xls and its document title, and whether tabulo-dump opens it with the cells
that tabulo-dump reads from the undamaged file (or the message it refuses it with). Not part of CI
(LibreOffice is slow to start); the closing note of the change gives the figures.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lo_office import OfficeSession  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "Biff")


def lo_view(office, path):
    """(cells as text per sheet, document title), or None when LibreOffice cannot load the file."""
    doc = office.load_hidden(path)
    if doc is None:
        return None
    try:
        sheets = []
        for i in range(doc.Sheets.getCount()):
            sheet = doc.Sheets.getByIndex(i)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            end = cursor.getRangeAddress()
            cells = sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow).getDataArray()
            sheets.append(tuple(tuple(str(v) for v in row) for row in cells))
        return tuple(sheets), doc.DocumentProperties.Title
    finally:
        doc.close(True)


def tabulo_view(dump, path):
    out = subprocess.run([dump, "--cells", path], capture_output=True, text=True).stdout
    doc = json.loads(out.splitlines()[0])
    if "error" in doc:
        return "refused: " + doc["error"]["message"]
    return {(s["index"], c["ref"]): json.dumps(c.get("value")) for s in doc.get("sheets") or []
            for c in (s.get("cells") or [])}


def main():
    dump = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump")
    files = sorted(os.listdir(os.path.join(DATA, "directory")))
    office = OfficeSession("damaged-directory")
    try:
        lo_original = lo_view(office, os.path.join(DATA, "lo-biff8.xls"))
        ours_original = tabulo_view(dump, os.path.join(DATA, "lo-biff8.xls"))
        print("undamaged: LibreOffice %d filled cells, tabulo-dump %d cells" % (
            sum(1 for sheet in lo_original[0] for row in sheet for v in row if v != ""), len(ours_original)))
        print("%-34s %-40s %s" % ("file", "LibreOffice", "tabulo-dump"))
        for name in files:
            path = os.path.join(DATA, "directory", name)
            lo = lo_view(office, path)
            if lo is None:
                lo_text = "not loaded"
            else:
                filled = sum(1 for sheet in lo[0] for row in sheet for v in row if v != "")
                lo_text = "cells %s (%d filled), title %s" % (
                    "equal" if lo[0] == lo_original[0] else "differ", filled,
                    "equal" if lo[1] == lo_original[1] else "empty" if not lo[1] else "differs")
            ours = tabulo_view(dump, path)
            ours_text = ours if isinstance(ours, str) else "cells " + ("equal" if ours == ours_original else "differ")
            print("%-34s %-40s %s" % (name, lo_text, ours_text))
    finally:
        office.close()


if __name__ == "__main__":
    main()
