#!/usr/bin/python3
"""Has LibreOffice save every package whose worksheets hold drawings as .xls, and checks that each
.xls opens and that its shapes keep the names and kinds the package gives them (not run in CI:
LibreOffice takes seconds per file).

    /usr/bin/python3 tools/oracles/lo-xls-package-shapes.py [--dump PATH] [--converted DIR] [--verbose] [--check]
                                                            FILE_OR_FOLDER...

--converted names a folder that keeps LibreOffice's .xls copies (same base names): a copy already
there is read, not made again. --check fails (exit status 1) on any difference or refused .xls.

LibreOffice writes the geometry of preset and custom shapes into the .xls as the array properties
of their property tables, with lengths of its own, so this is the check that such tables read as
their writer meant them. The package side is read with zipfile and ElementTree (the walk of
tools/xlsx_drawings_oracle.py): per worksheet the anchored objects in document order, each with its
kind, its name and, for a group, its members. tabulo-dump reads the .xls (`drawings.objects` with
their `children`; comments and form controls left out, as a package keeps them elsewhere).

Objects are paired by sheet and position, members of groups by position inside their group.
Normalisations, each for a reason:
- LibreOffice writes a text box as a shape with a text body, and a connector as a line shape, so
  "textbox" and "connector" count as "shape"; an OLE object becomes a picture of its preview, so
  "ole" counts as "picture".
- LibreOffice writes a chart's shape without a name (its property table holds no wzName), so an
  unnamed .xls chart is counted as a name not written, not as a difference.
- A package object LibreOffice does not write (the .xls holds fewer objects on the sheet) is
  counted as not kept, not as a difference.
Prints per file whether the .xls opened and the objects compared and equal, every difference with
--verbose, and the totals.
"""
import argparse
import json
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import types
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import xlsx_drawings_oracle as xo  # noqa: E402 - the package walk


def load_fonts_oracle():
    """The LibreOffice conversion and file listing of lo-xls-fonts.py (a file name with dashes)."""
    return types.SimpleNamespace(**runpy.run_path(os.path.join(os.path.dirname(__file__), "lo-xls-fonts.py")))


def kind(k):
    return {"textbox": "shape", "connector": "shape", "ole": "picture"}.get(k, k)


def package_objects(path):
    """{sheet: [(kind, name, members)]} of the package's anchored objects."""
    out = {}

    def tree(item):
        return (kind(item[0]), item[1], [tree(k) for k in item[9]])

    with zipfile.ZipFile(path) as z:
        for si, dr, rels in xo.drawing_parts(z):
            for a in dr:
                if xo.local(a.tag) not in ("absoluteAnchor", "oneCellAnchor", "twoCellAnchor"):
                    continue
                for e in a:
                    item = xo.shape_item(z, rels, e)
                    if item is not None:
                        out.setdefault(si, []).append(tree(item))
                        break
    return out


def dumped_objects(doc):
    """{sheet: [(kind, name, members)]} of the .xls objects (sheets counted from 1)."""
    out = {}

    def tree(o):
        return (kind(o.get("kind")), o.get("name", ""), [tree(c) for c in o.get("children") or []])

    for position, s in enumerate(doc.get("sheets", []), 1):
        d = s.get("drawings")
        if not d:
            continue
        objs = [tree(o) for o in d.get("objects", []) if o.get("kind") not in ("comment", "control")]
        if objs:
            out[position] = objs
    return out


def compare(theirs, ours, where, diffs, counts):
    """Counts in counts ("compared", "equal", "unnamed charts") the objects of a list and their
    members, paired by position."""
    for i, (t, o) in enumerate(zip(theirs, ours)):
        here = "%s/%d" % (where, i + 1)
        if t[0] == o[0] == "chart" and o[1] == "" and t[1] != "":
            counts["unnamed charts"] += 1
        else:
            counts["compared"] += 1
            if t[0] == o[0] and t[1] == o[1]:
                counts["equal"] += 1
            else:
                diffs.append("%s: package %s %r, .xls %s %r" % (here, t[0], t[1], o[0], o[1]))
        compare(t[2], o[2], here, diffs, counts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--converted", help="folder that keeps the .xls files LibreOffice writes")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    lo = load_fonts_oracle()
    tmp = tempfile.mkdtemp(prefix="lo-xls-package-shapes-")
    out_dir = args.converted or os.path.join(tmp, "xls")
    os.makedirs(out_dir, exist_ok=True)
    files = opened = refused = not_written = total_compared = total_equal = not_kept = unnamed = 0
    try:
        for path in lo.files_of(args.paths):
            name = os.path.basename(path)
            try:
                theirs = package_objects(path)
            except Exception as e:  # noqa: BLE001 - a package the walk cannot read is passed over
                print("%s: not read (%s)" % (name, e))
                continue
            if not theirs:
                continue
            target = os.path.join(out_dir, os.path.splitext(name)[0] + ".xls")
            xls = target if args.converted and os.path.exists(target) else lo.convert(path, out_dir,
                                                                                     os.path.join(tmp, "profile"))
            if not xls:
                not_written += 1
                print("%s: LibreOffice wrote no .xls" % name)
                continue
            files += 1
            out = subprocess.run([args.dump, xls], capture_output=True, timeout=600)
            try:
                doc = json.loads(out.stdout.decode("utf-8"))
            except ValueError:
                doc = {"error": {"message": out.stderr.decode("utf-8", "replace")[-300:]}}
            if "error" in doc:
                refused += 1
                print("%s: the .xls is refused: %s" % (name, doc["error"].get("message")))
                continue
            opened += 1
            ours = dumped_objects(doc)
            counts = {"compared": 0, "equal": 0, "unnamed charts": 0}
            diffs = []
            for si, objs in sorted(theirs.items()):
                mine = ours.get(si, [])
                not_kept += max(0, len(objs) - len(mine))
                compare(objs, mine, "sheet %d" % si, diffs, counts)
            total_compared += counts["compared"]
            total_equal += counts["equal"]
            unnamed += counts["unnamed charts"]
            print("%s: opens; objects compared %d, equal %d; charts without a name %d" %
                  (name, counts["compared"], counts["equal"], counts["unnamed charts"]))
            if args.verbose:
                for d in diffs:
                    print("  " + d)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    rate = 100.0 * total_equal / total_compared if total_compared else 100.0
    print("packages with drawings saved as .xls: %d (not written by LibreOffice: %d); open: %d, refused: %d" %
          (files, not_written, opened, refused))
    print("objects compared: %d, name and kind equal: %d (%.2f%%); charts LibreOffice wrote without a name: %d; "
          "objects LibreOffice did not write: %d" % (total_compared, total_equal, rate, unnamed, not_kept))
    if args.check:
        return 1 if refused or total_equal != total_compared else 0
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
