#!/usr/bin/python3
"""Workbooks whose drawings cannot be read whole (tests/data/Drawings/make_damaged_drawings.py),
against LibreOffice: LibreOffice must open each with the cells of the undamaged base, and ours must
open it with the cells LibreOffice shows (every sheet, by position; a cell LibreOffice holds as a
formula is compared by its shown value). Prints per file the cells each side keeps, the cells that
differ, and the drawing objects each side keeps on every sheet beside the base's.

With --nested it takes the fixtures of tests/data/Drawings/make_nested_groups.py (a drawing of
groups of groups) and their base instead, and counts the objects at every depth: a group and each
shape inside it count one each, on both sides.

    /usr/bin/python3 tools/oracles/lo-damaged-drawings.py [--nested] build/test/tools/tabulo-dump [FILE...]

Exit status 1 when a cell differs or a side refuses a file. Needs Debian's libreoffice-calc-nogui and
python3-uno; not run in CI.
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

_spec = importlib.util.spec_from_file_location("lo_undecodable_callers", os.path.join(HERE, "lo-undecodable-callers.py"))
callers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(callers)

DATA = os.path.join(HERE, "..", "..", "tests", "data", "Drawings")
BASE = os.path.join(DATA, "damaged-drawings-base.xls")


NESTED = "--nested" in sys.argv
if NESTED:
    sys.argv.remove("--nested")
    BASE = os.path.join(DATA, "nested-groups-base.xls")


def fixtures():
    table, whole = ("nested-groups.tsv", ["nested-groups.xls"]) if NESTED else \
        ("damaged-drawings.tsv", ["drawing-continue.xls", "hfpicture-whole.xls"])
    with open(os.path.join(DATA, table)) as f:
        names = [line.split("\t")[0] for line in f if line.strip() and not line.startswith("#")]
    return [os.path.join(DATA, n) for n in names + whole]


def lo_count(shapes):
    """The shapes of a draw page or group, with those inside groups when --nested is given."""
    n = 0
    for i in range(shapes.Count):
        n += 1
        shape = shapes.getByIndex(i)
        if NESTED and shape.supportsService("com.sun.star.drawing.GroupShape"):
            n += lo_count(shape)
    return n


def our_count(objects):
    return sum(1 + (our_count(o.get("children") or []) if NESTED else 0) for o in objects)


def lo_side(office, path):
    doc = office.load_hidden(path)
    if doc is None:
        return None, None
    cells = callers.lo_cells(doc)
    shapes = [lo_count(doc.Sheets.getByIndex(i).DrawPage) for i in range(doc.Sheets.Count)]
    doc.close(True)
    return cells, shapes


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    files = sys.argv[2:] or fixtures()
    office = OfficeSession("damaged-drawings")
    failed = False
    try:
        base_cells, base_shapes = lo_side(office, BASE)
        ours_base = callers.our_doc(tool, BASE)
        print("base: LibreOffice %d cells, drawing objects per sheet %s; ours %s" % (
            len(base_cells), base_shapes,
            [our_count((s.get("drawings") or {}).get("objects") or []) for s in ours_base["sheets"]]))
        for path in files:
            name = os.path.basename(path)
            theirs, shapes = lo_side(office, path)
            if theirs is None:
                print("%s: LibreOffice does not open it" % name)
                failed = True
                continue
            lost = [k for k in base_cells if k not in theirs]
            ours = callers.our_doc(tool, path)
            if "error" in ours:
                print("%s: ours refuses it: %s" % (name, ours["error"]["message"]))
                failed = True
                continue
            mine = callers.our_cells(ours)
            agree = sum(1 for k, (_, v) in theirs.items() if k in mine and callers.same(v, mine[k]))
            print("%s: LibreOffice %d cells (%d of the base's lost), ours %d; values agree %d of %d" % (
                name, len(theirs), len(lost), len(mine), agree, len(theirs)))
            for k in sorted(set(theirs) | set(mine)):
                where = "sheet %d %s" % k
                if k not in theirs:
                    print("  %s kept by ours only: %r" % (where, mine[k]))
                elif k not in mine:
                    failed = True
                    print("  %s LibreOffice %r ours (none)" % (where, theirs[k][1]))
                elif not callers.same(theirs[k][1], mine[k]):
                    failed = True
                    print("  %s LibreOffice %r ours %r" % (where, theirs[k][1], mine[k]))
            our_shapes = [our_count((s.get("drawings") or {}).get("objects") or []) for s in ours["sheets"]]
            print("  drawing objects per sheet: LibreOffice %s ours %s" % (shapes, our_shapes))
    finally:
        office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
