#!/usr/bin/python3
"""Both file kinds end in one drawing model: each .xls of a folder that holds sheet drawings is saved
as .xlsx by LibreOffice, both are dumped, and the top-level objects of every sheet are compared:
number and kind, anchor cells, text and picture bytes (MD5 of the picture file). Comments and form
controls (autofilter and validation arrows among them) are left out: a package keeps them in its
comments, VML and control parts, not in the drawing part.

    /usr/bin/python3 tools/oracles/compare-xls-xlsx-drawings.py [--dump PATH] [--converted DIR] [--verbose] [--check]
                                                                FILE|FOLDER...

--converted names a folder that already holds LibreOffice's .xlsx copies (same base names).
Normalisations, each for a reason:
- LibreOffice writes a chart's frame as a graphic frame and an OLE object as a picture of its
  preview, so "ole" on the binary side counts as "picture".
- LibreOffice writes a text box as a shape with a text body (no txBox flag), and a connector whose
  ends are free as a line shape, so "textbox" and "connector" count as "shape".
- Picture bytes compare only where both sides hold a PNG or JPEG file: LibreOffice turns metafiles
  and bitmaps into other kinds.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def dump(tool, path):
    out = subprocess.run([tool, path], capture_output=True, text=True).stdout
    try:
        d = json.loads(out)
    except ValueError:
        return None
    return None if "error" in d else d


def kind(o):
    k = o.get("kind")
    return {"ole": "picture", "textbox": "shape", "connector": "shape"}.get(k, k)


def objects(doc):
    out = {}
    for s in doc["sheets"]:
        d = s.get("drawings")
        if not d:
            continue
        objs = [o for o in d["objects"] if o.get("kind") not in ("comment", "control")]
        if objs:
            out[s["index"]] = objs
    return out


def store_kinds(doc):
    return {i + 1: e["kind"] for i, e in enumerate(doc.get("pictureStore") or [])}


def items(o, kinds):
    a = o.get("anchor") or {}
    pic = o.get("picture") or {}
    md5 = pic.get("md5") if kinds.get(pic.get("store")) in ("png", "jpeg") else None
    pos = None
    if a:
        pos = (a["col1"] + a["dx1"] / 1024.0, a["row1"] + a["dy1"] / 256.0,
               a["col2"] + a["dx2"] / 1024.0, a["row2"] + a["dy2"] / 256.0)
    return {"kind": kind(o), "cells": pos, "text": o.get("text") or None, "md5": md5}


def near(a, b):
    """Anchors that differ by less than a few pixels: an end on a cell edge may be stored as the
    next cell at offset 0 or as this cell at its full size."""
    if a is None or b is None:
        return a == b
    return all(abs(x - y) <= 0.06 for x, y in zip(a, b))


def match(ours, theirs):
    """Pairs each object with an unused one of the copy of its kind: first those whose anchor is near
    and whose text is equal, then those whose anchor is near, then any; order in the copy may
    differ."""
    used = set()
    pairs = [None] * len(ours)
    tests = (lambda a, b: near(a["cells"], b["cells"]) and a["text"] == b["text"],
             lambda a, b: near(a["cells"], b["cells"]),
             lambda a, b: True)
    for test in tests:
        for i, a in enumerate(ours):
            if pairs[i] is not None:
                continue
            for j, b in enumerate(theirs):
                if j not in used and b["kind"] == a["kind"] and test(a, b):
                    used.add(j)
                    pairs[i] = b
                    break
    return list(zip(ours, pairs)), len(theirs) - len(used)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--converted")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--check", action="store_true", help="fail on any difference")
    args = ap.parse_args()
    files = []
    for p in args.paths:
        files += sorted(glob.glob(os.path.join(p, "*.xls"))) if os.path.isdir(p) else [p]
    out_dir = args.converted or tempfile.mkdtemp(prefix="xls-xlsx-")
    totals = {"files": 0, "objects": 0, "count": 0, "kind": 0, "cells": 0, "text": 0, "md5": 0, "md5_items": 0}
    diffs = []
    for f in files:
        xls = dump(args.dump, f)
        if not xls or xls.get("generation") != "biff8":
            continue
        ours = objects(xls)
        if not ours:
            continue
        base = os.path.splitext(os.path.basename(f))[0]
        target = os.path.join(out_dir, base + ".xlsx")
        if not os.path.exists(target):
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(out_dir, "profile"),
                            "--headless", "--convert-to", "xlsx", "--outdir", out_dir, f], capture_output=True)
        xlsx = dump(args.dump, target) if os.path.exists(target) else None
        if not xlsx:
            diffs.append((base, "no xlsx copy"))
            continue
        theirs = objects(xlsx)
        totals["files"] += 1
        kx, kp = store_kinds(xls), store_kinds(xlsx)
        for sheet, objs in ours.items():
            pairs, extra = match([items(o, kx) for o in objs], [items(o, kp) for o in theirs.get(sheet, [])])
            for i, (a, b) in enumerate(pairs):
                totals["objects"] += 1
                if b is None:
                    diffs.append((base, "sheet %d object %d (%s) missing in the copy" % (sheet, i + 1, a["kind"])))
                    continue
                totals["count"] += 1
                totals["kind"] += 1
                if near(a["cells"], b["cells"]):
                    totals["cells"] += 1
                else:
                    diffs.append((base, "sheet %d object %d cells: xls %r, xlsx %r" % (sheet, i + 1, a["cells"], b["cells"])))
                if a["text"] == b["text"]:
                    totals["text"] += 1
                else:
                    diffs.append((base, "sheet %d object %d text: xls %r, xlsx %r" % (sheet, i + 1, a["text"], b["text"])))
                if a["md5"] and b["md5"]:
                    totals["md5_items"] += 1
                    if a["md5"] == b["md5"]:
                        totals["md5"] += 1
                    else:
                        diffs.append((base, "sheet %d object %d picture bytes differ" % (sheet, i + 1)))
            if extra:
                diffs.append((base, "sheet %d: the copy has %d objects more" % (sheet, extra)))
    n = totals["objects"] or 1
    print("files %d, objects %d; present %d (%.1f%%), kind %d (%.1f%%), cells %d (%.1f%%), text %d (%.1f%%), "
          "picture bytes %d of %d" % (totals["files"], totals["objects"], totals["count"], 100.0 * totals["count"] / n,
                                      totals["kind"], 100.0 * totals["kind"] / n, totals["cells"],
                                      100.0 * totals["cells"] / n, totals["text"], 100.0 * totals["text"] / n,
                                      totals["md5"], totals["md5_items"]))
    if args.verbose or args.check:
        for base, why in diffs:
            print("%s: %s" % (base, why))
    return 1 if args.check and (diffs or not totals["objects"]) else 0


if __name__ == "__main__":
    sys.exit(main())
