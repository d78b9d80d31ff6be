#!/usr/bin/python3
"""The drawing objects of binary workbooks, against LibreOffice: on every sheet ours must keep at least
as many objects as LibreOffice shows (a group and each shape inside it count one each, on both sides),
or its load must report what it leaves out of that sheet's drawing.

    /usr/bin/python3 tools/oracles/lo-xls-objects.py build/test/tools/tabulo-dump [FILE...]

Without FILE it takes the .xls files of the shared corpus (../shared/corpus/excel/files) and the
drawing fixtures of tests/data/Drawings whose objects are read from OBJ records of the older layout
or from escher data that runs past its record (old-layout-*.xls, drawing-runs-on.xls).

Prints a line per workbook with objects: the objects per sheet on each side and LibreOffice's kinds
of shape; "<<<" marks a sheet where ours keeps fewer (a chart sheet, which LibreOffice shows as a
sheet holding its chart, aside). Exit status 1 when ours keeps fewer on a sheet without a report of
an OBJ, MSODRAWING or NOTE record of that sheet, or refuses a workbook LibreOffice opens with
objects for another reason than an encryption it does not read. Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.

What it found (LibreOffice 7 of Debian): no corpus workbook keeps fewer objects than LibreOffice
shows, but apachepoi_60284.xls (BIFF5 with the older password obfuscation, which ours refuses:
LibreOffice shows 59 objects); the corpus holds no BIFF8 workbook with OBJ records of the older
layout. old-layout-objects.xls: LibreOffice 4, ours 4; old-layout-shapes.xls: LibreOffice 13,
ours 12 (the group of the older layout, told); drawing-runs-on.xls: LibreOffice 16, ours 16.
"""
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

# Records whose reports tell of a sheet's drawing objects left out.
DRAWING_RECORDS = (0x005D, 0x00EC, 0x001C)


def default_files():
    corpus = os.path.join(ROOT, "..", "shared", "corpus", "excel", "files")
    files = sorted(glob.glob(os.path.join(corpus, "*.xls")))
    drawings = os.path.join(ROOT, "tests", "data", "Drawings")
    files += sorted(glob.glob(os.path.join(drawings, "old-layout-*.xls")))
    files.append(os.path.join(drawings, "drawing-runs-on.xls"))
    return files


def lo_objects(shapes, kinds):
    n = 0
    for i in range(shapes.Count):
        shape = shapes.getByIndex(i)
        n += 1
        kind = shape.ShapeType.rsplit(".", 1)[-1]
        kinds[kind] = kinds.get(kind, 0) + 1
        if shape.supportsService("com.sun.star.drawing.GroupShape"):
            n += lo_objects(shape, kinds)
    return n


def lo_side(office, path):
    """Objects per sheet and the kinds of shape, or None where LibreOffice opens nothing."""
    try:
        doc = office.load_hidden(path)
    except Exception:
        return None, None
    if doc is None:
        return None, None
    kinds = {}
    try:
        counts = [lo_objects(doc.Sheets.getByIndex(i).DrawPage, kinds) for i in range(doc.Sheets.Count)]
    finally:
        doc.close(True)
    return counts, kinds


def our_objects(objects):
    return sum(1 + our_objects(o.get("children") or []) for o in objects)


def our_side(tool, path):
    p = subprocess.run([tool, path], capture_output=True, timeout=600)
    try:
        doc = json.loads(p.stdout.decode("utf-8", "replace").split("\n")[0])
    except (IndexError, json.JSONDecodeError):
        return {"error": {"message": "the reader crashed"}}
    return doc


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or default_files()
    office = OfficeSession("xls-objects")
    failed = False
    try:
        for path in files:
            name = os.path.basename(path)
            theirs, kinds = lo_side(office, path)
            if not theirs or not sum(theirs):
                continue
            doc = our_side(tool, path)
            if "error" in doc:
                message = doc["error"]["message"]
                print("%s: LibreOffice %s %s; ours refuses it: %s" % (name, theirs, kinds, message[:120]))
                # An encryption the library does not read is refused by design.
                failed = failed or "encryption" not in message
                continue
            ours = [our_objects((s.get("drawings") or {}).get("objects") or []) for s in doc.get("sheets") or []]
            told = {r.get("sheet") for r in doc.get("reports") or [] if r.get("record") in DRAWING_RECORDS}
            marks = []
            sheets = doc.get("sheets") or []
            for i, n in enumerate(theirs):
                mine = ours[i] if i < len(ours) else 0
                # LibreOffice shows a chart sheet as a sheet holding its chart.
                if mine < n and not (i < len(sheets) and sheets[i].get("kind") == "chart"):
                    marks.append("sheet %d%s" % (i + 1, " (told)" if i + 1 in told else ""))
                    failed = failed or i + 1 not in told
            print("%s: LibreOffice %s %s, ours %s%s" % (name, theirs, kinds, ours,
                                                        "  <<< " + ", ".join(marks) if marks else ""))
    finally:
        office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
