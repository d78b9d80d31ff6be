#!/usr/bin/python3
"""The binary fixtures cut short or with damaged drawings, against LibreOffice: ours must keep at
least what LibreOffice keeps of each: every sheet LibreOffice shows (by name; a raw BIFF2-4
worksheet, whose file holds no sheet name, by position), every cell it shows with its value (a
formula cell by its place: LibreOffice recalculates the formulas of some writers' files, ours shows
the result the file holds), and on every sheet at least as many drawing objects, groups and the
shapes inside them counted one each, up to the number the undamaged base holds.

The fixtures:
- the cut streams of tests/data/Biff/make_cut_streams.py (cut-*.xls);
- the cuts the cut-stream test makes in memory, written here the same way: the one-sheet BIFF5
  stream of tests/data/Biff/gnumeric-biff7.xls and the BIFF8 stream of cut-whole.xls, each cut at
  the end of its globals, 5 bytes into its first sheet's BOF and before the globals' EOF;
- the drawings of tests/data/Drawings/make_nested_groups.py, make_nested_small.py and
  make_drawing_layouts.py (nested-*.xls, drawing-runs-on.xls, old-layout-objects.xls).

    /usr/bin/python3 tools/oracles/lo-cut-fixtures.py build/test/tools/tabulo-dump [FILE...]

Prints a line per fixture: the sheets, cells and drawing objects each side keeps, and what LibreOffice
keeps that ours does not. Exit status 1 when ours keeps less, or refuses a file LibreOffice opens.
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.

What it found (LibreOffice 7 of Debian): every cut stream keeps at least LibreOffice's sheets and
cells, the cut-stream test's six cuts included (the declared sheets, empty, on both sides); on
cut-second.xls LibreOffice shows 0 in Second!A11, whose NUMBER record the stream cuts, where ours
leaves the cell out and tells it; on the BIFF5 cuts LibreOffice recalculates six formulas of the
Gnumeric file, ours shows the results it holds. Every nested-group drawing keeps at least the
objects LibreOffice shows (nested-small-group-longer.xls: LibreOffice 25, nine more than the base
holds; ours the base's 16), and so do drawing-runs-on.xls (LibreOffice 16, ours 16: the client-data
header the record lacks is read as the one its OBJ record stands for, told) and old-layout-objects.xls
(LibreOffice 4, ours 4: the pictures, the rectangle and the oval of the older object layout).
"""
import glob
import importlib.util
import os
import struct
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
DATA = os.path.join(ROOT, "tests", "data")
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

_spec = importlib.util.spec_from_file_location("lo_undecodable_callers", os.path.join(HERE, "lo-undecodable-callers.py"))
callers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(callers)
# The record sweep's compound-file writer: the directory states the stream's own length.
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
brs = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(brs)


# The undamaged workbook each drawing fixture was made from: LibreOffice may show more objects than
# it holds (shapes read twice past a damaged length), which ours is not asked to.
BASES = {"nested-small-": "nested-groups-small.xls", "drawing-runs-on": "nested-groups-small.xls",
         "nested-group": "nested-groups-base.xls"}

# Cells LibreOffice shows that the file does not hold, by fixture and place.
NOT_HELD = {
    ("cut-second.xls", "Second!A11"): "the stream ends inside this NUMBER record; LibreOffice shows 0",
}


def base_of(name):
    for prefix, base in BASES.items():
        if name.startswith(prefix) and name != base:
            return os.path.join(DATA, "Drawings", base)
    return None


def fixtures():
    cut = sorted(glob.glob(os.path.join(DATA, "Biff", "cut-*.xls")))
    drawings = sorted(glob.glob(os.path.join(DATA, "Drawings", "nested-*.xls")))
    drawings += [os.path.join(DATA, "Drawings", n) for n in ("drawing-runs-on.xls", "old-layout-objects.xls")]
    return cut + drawings


def test_cuts(folder):
    """The cuts of the cut-stream test, written as files: (label, path)."""
    out = []
    for name, stream_name in (("gnumeric-biff7.xls", "Book"), ("cut-whole.xls", "Workbook")):
        with olefile.OleFileIO(os.path.join(DATA, "Biff", name)) as ole:
            stream = ole.openstream(stream_name).read()
        bofs, pos = [], 0
        while pos + 4 <= len(stream):
            rid, size = struct.unpack_from("<HH", stream, pos)
            if rid == 0x0809:
                bofs.append(pos)
            pos += 4 + size
        eof = bofs[1] - 4
        for label, at in (("after-globals", bofs[1]), ("inside-first-bof", bofs[1] + 9), ("before-globals-eof", eof)):
            path = os.path.join(folder, "%s.%s.xls" % (os.path.splitext(name)[0], label))
            with open(path, "wb") as f:
                f.write(brs.compound_file(stream_name, stream[:at], exact=True))
            out.append(path)
    return out


def count_lo(shapes):
    n = 0
    for i in range(shapes.Count):
        n += 1
        shape = shapes.getByIndex(i)
        if shape.supportsService("com.sun.star.drawing.GroupShape"):
            n += count_lo(shape)
    return n


def count_ours(objects):
    return sum(1 + count_ours(o.get("children") or []) for o in objects)


def lo_side(office, path):
    doc = office.load_hidden(path)
    if doc is None:
        return None
    names = [doc.Sheets.getByIndex(i).Name for i in range(doc.Sheets.Count)]
    cells = callers.lo_cells(doc)
    shapes = [count_lo(doc.Sheets.getByIndex(i).DrawPage) for i in range(doc.Sheets.Count)]
    doc.close(True)
    return names, cells, shapes


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    failed = False
    office = OfficeSession("cut-fixtures")
    base_counts = {}
    with tempfile.TemporaryDirectory(prefix="lo-cuts-") as tmp:
        files = sys.argv[2:] or fixtures() + test_cuts(tmp)
        try:
            for path in files:
                name = os.path.basename(path)
                theirs = lo_side(office, path)
                ours = callers.our_doc(tool, path)
                if theirs is None:
                    print("%s: LibreOffice does not open it; ours %s" % (
                        name, "refuses it" if "error" in ours else "opens it"))
                    continue
                names, cells, shapes = theirs
                if "error" in ours:
                    print("%s: ours refuses it (%s); LibreOffice shows %d sheets, %d cells" % (
                        name, ours["error"]["message"][:200], len(names), len(cells)))
                    failed = True
                    continue
                our_names = [s["name"] for s in ours["sheets"]]
                # LibreOffice's sheets matched to ours by name, so that a sheet either side leaves
                # out moves no other; by position where no name matches (a raw worksheet file).
                match = {}
                for i, sheet in enumerate(names):
                    if sheet in our_names:
                        match[i + 1] = our_names.index(sheet) + 1
                    elif len(names) == len(our_names):
                        match[i + 1] = i + 1
                mine = callers.our_cells(ours)
                problems, notes = [], []
                for i, sheet in enumerate(names):
                    if i + 1 not in match:
                        problems.append("sheet %r missing" % sheet)
                missing = recalculated = 0
                for (sheet, ref), (is_formula, value) in cells.items():
                    key = (match.get(sheet), ref)
                    if (name, "%s!%s" % (names[sheet - 1], ref)) in NOT_HELD:
                        notes.append("%s!%s: %s" % (names[sheet - 1], ref, NOT_HELD[(name, "%s!%s" % (names[sheet - 1], ref))]))
                        continue
                    if key in mine and is_formula and not callers.same(value, mine[key]):
                        recalculated += 1
                        continue
                    if key not in mine or not callers.same(value, mine[key]):
                        missing += 1
                        if missing <= 3:
                            problems.append("%s!%s LibreOffice %r ours %r" % (names[sheet - 1], ref, value, mine.get(key)))
                if missing > 3:
                    problems.append("%d more cells differ" % (missing - 3))
                if recalculated:
                    notes.append("%d formula results LibreOffice recalculates" % recalculated)
                base = base_of(name)
                if base and base not in base_counts:
                    base_counts[base] = lo_side(office, base)[2]
                cap = base_counts.get(base)
                our_shapes = [count_ours((s.get("drawings") or {}).get("objects") or []) for s in ours["sheets"]]
                for i, n in enumerate(shapes):
                    need = min(n, cap[i]) if cap and i < len(cap) else n
                    have = our_shapes[match[i + 1] - 1] if i + 1 in match else 0
                    if have < need:
                        problems.append("sheet %r: %d drawing objects, LibreOffice %d" % (names[i], have, n))
                    elif n > need:
                        notes.append("LibreOffice shows %d objects, %d more than the base holds" % (n, n - need))
                print("%s: LibreOffice %d sheets, %d cells, objects %s; ours %d sheets, %d cells, objects %s%s%s" % (
                    name, len(names), len(cells), shapes, len(our_names), len(mine), our_shapes,
                    "" if not notes else " (" + "; ".join(notes) + ")",
                    "" if not problems else " -- " + "; ".join(problems)))
                failed = failed or bool(problems)
        finally:
            office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
