#!/usr/bin/python3
"""Packages with one damaged part (tests/data/XlsxLoad/make_damaged_parts.py: deflate data that
cannot be inflated, a part missing, a relationship without a target or to a missing part, a sheet's
relationships part cut short), against LibreOffice and Python's zipfile: per package, whether each
side opens it, and per sheet the cells each side shows, with LibreOffice's count of tables
(database ranges) and comments beside ours. Ours must keep every cell LibreOffice keeps with the
same value; cells only ours keeps are printed. zipfile is listed for the entries it cannot read.

    /usr/bin/python3 tools/oracles/lo-damaged-parts.py build/test/tools/tabulo-dump [FILE...]

What LibreOffice 7.4 shows: the damaged third sheet without any cell (ours keeps the rows before
the damage, at its start none); the table gone where the sheet's relationships part is damaged, its
target missing or unnamed; the comment gone where the comments part or the sheet's relationships
part is damaged or cut, or the comments part missing; the second sheet empty where its part is
missing; the damaged styles ignored; the workbook part or the content types damaged: not opened; the
workbook's relationships damaged: three empty sheets (ours refuses it naming the part); a package or
workbook relationship without a target beside the sheets': everything, as ours. zipfile
fails on the damaged entry alone and reads every other. Parts lost whole: the third sheet empty,
its declaration alone, cut inside its first tag or failing in its first deflate byte: the other
sheets, as ours; stored under an unknown compression method: LibreOffice does not open it (ours
keeps the other sheets); the comments part empty or cut in its first tag, or a stray "<" in the
sheet's relationships: no comment, as ours; the VML drawing empty: LibreOffice keeps the comment
(ours leaves it out, telling of the VML part); the table part its declaration alone: no table, as
ours; the theme or core properties lost: everything, as ours; the workbook's relationships empty:
three empty sheets (ours refuses it naming the part and the place); the workbook part or the
content types cut in their first tag: not opened.

Prints one block per package and a closing line "N agree, N differ"; exit status 1 when a cell
differs or ours refuses a package LibreOffice opens. Needs Debian's libreoffice-calc-nogui and
python3-uno; not run in CI.
"""
import glob
import json
import os
import subprocess
import sys
import zipfile
import zlib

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
    sheets = []
    for i in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(i)
        cells = {}
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for r in range(end.EndRow + 1):
            for c in range(end.EndColumn + 1):
                cell = sheet.getCellByPosition(c, r)
                if cell.Type == EMPTY:
                    continue
                cells[get_column_letter(c + 1) + str(r + 1)] = cell.Value if cell.Type == VALUE else cell.String
        sheets.append((sheet.Name, cells, sheet.Annotations.Count))
    return sheets, len(doc.DatabaseRanges.ElementNames)


def our_view(tool, path):
    run = subprocess.run([tool, "--cells", path], capture_output=True, text=True)
    doc = json.loads(run.stdout.splitlines()[0])
    if "error" in doc:
        return None, doc["error"]["message"]
    sheets = []
    for sheet in doc["sheets"]:
        cells = {c["ref"]: c.get("value") for c in sheet.get("cells") or [] if c["type"] not in ("blank", "empty")}
        sheets.append((sheet["name"], cells))
    return sheets, None


def zipfile_view(path):
    bad = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            try:
                z.read(name)
            except (zipfile.BadZipFile, zlib.error, NotImplementedError) as e:
                bad.append("%s (%s)" % (name, str(e)[:40]))
    return "reads every entry" if not bad else "fails on " + ", ".join(bad)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or sorted(glob.glob(os.path.join(DATA, "damaged-*.xlsx")))
    office = OfficeSession("damaged-parts")
    agree = differ = 0
    try:
        for path in files:
            name = os.path.basename(path)
            mine, refusal = our_view(tool, path)
            doc = office.load_hidden(path)
            theirs, tables = lo_view(doc) if doc is not None else (None, None)
            if doc is not None:
                doc.close(True)
            print("%s:" % name)
            print("  zipfile %s" % zipfile_view(path))
            if theirs is None:
                print("  LibreOffice does not open it; ours %s" % ("refuses it: " + refusal if refusal else "opens it"))
                continue
            print("  LibreOffice: %d sheets, %d tables, comments %s, cells %s" % (
                len(theirs), tables, [n for _, _, n in theirs], [len(c) for _, c, _ in theirs]))
            if mine is None:
                print("  ours refuses it: %s" % refusal)
                differ += 1
                continue
            print("  ours: %d sheets, cells %s" % (len(mine), [len(c) for _, c in mine]))
            for (sheet, lo_cells, _), (_, our_cells) in zip(theirs, mine):
                for ref in sorted(set(lo_cells) | set(our_cells)):
                    if ref not in lo_cells:
                        print("  %s!%s kept by ours only: %r" % (sheet, ref, our_cells[ref]))
                    elif ref not in our_cells:
                        print("  %s!%s LibreOffice %r, ours (none)" % (sheet, ref, lo_cells[ref]))
                        differ += 1
                    elif not same(lo_cells[ref], our_cells[ref]):
                        print("  %s!%s LibreOffice %r, ours %r" % (sheet, ref, lo_cells[ref], our_cells[ref]))
                        differ += 1
                    else:
                        agree += 1
    finally:
        office.close()
    print("%d agree, %d differ" % (agree, differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
