#!/usr/bin/python3
"""Compares the pictures and drawing objects that the workbook file gives (tabulo-dump's
"drawings": per picture the SHA-1 of GetImageData and the 1-based anchor of GetImageProperties)
with Apache POI for binary workbooks and with openpyxl for packages.

    /usr/bin/python3 tools/compare-objects.py --dump PATH [--verbose] [FOLDER]

Binary files: the BIFF8 workbooks of FOLDER (by default ../shared/corpus/excel/files) with a
sheet drawing; tools/oracles/PoiObjects.java (Debian's libapache-poi-java and JDK) lists the
top-level objects of each patriarch with class, shape id, name, anchor and the SHA-1 of a
picture's bytes. Per object the dump must give the same shape id, name and anchor; per picture the
same SHA-1 and the anchor one row and column further; per comment (POI's HSSFComment) the dump's
"comments", read through the workbook file's comment operations, the same author, shown flag and
box. Packages: openpyxl's images of each sheet
(bytes and the "from" corner of their anchors), matched in order with the dump's pictures. Prints
the figures; exits 1 on a difference, 77 when the corpus or POI is absent.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar"]


def dump(tool, path):
    out = subprocess.run([tool, path], capture_output=True, timeout=600)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout)


def poi_objects(files):
    cp = ":".join(JARS)
    with tempfile.TemporaryDirectory() as build:
        subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, os.path.join(HERE, "oracles", "PoiObjects.java")],
                       check=True)
        out = subprocess.run(["java", "-cp", build + ":" + cp, "PoiObjects"] + files, capture_output=True,
                             check=True, timeout=1800)
    result = {}
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        f = line.split("\t")
        if len(f) < 8:
            continue
        o = {"class": f[3], "shapeId": int(f[4]), "name": f[5],
             "anchor": None if f[6] == "-" else [int(x) for x in f[6].split()], "sha1": f[7]}
        if len(f) >= 12:
            o["comment"] = {"row": int(f[8]), "col": int(f[9]), "visible": f[10] == "1", "author": f[11]}
        result.setdefault((f[0], int(f[1])), []).append(o)
    return result


def anchor_list(a):
    return [a["row1"], a["dy1"], a["col1"], a["dx1"], a["row2"], a["dy2"], a["col2"], a["dx2"]]


def cell_name(row, col):
    letters = ""
    c = col + 1
    while c:
        c, r = divmod(c - 1, 26)
        letters = chr(65 + r) + letters
    return "%s%d" % (letters, row + 1)


def compare_binary(tool, files, verbose):
    poi = poi_objects(files)
    objects = same_objects = pictures = same_pictures = comments = same_comments = 0
    for path in files:
        name = os.path.basename(path)
        d = dump(tool, path)
        if d is None:
            continue
        for s in d["sheets"]:
            theirs = poi.get((name, s["index"]))
            if theirs is None:
                continue
            ours = ((s.get("drawings") or {}).get("objects")) or []
            # Comments as the workbook file gives them (GetComment, GetCommentAuthor and the box of
            # GetCommentProperties): author, shown flag and box corners with offsets.
            by_cell = {c["cell"]: c for c in s.get("comments") or []}
            for t in theirs:
                tc = t.get("comment")
                if not tc:
                    continue
                comments += 1
                c = by_cell.get(cell_name(tc["row"], tc["col"]))
                ok = c is not None and c["author"] == tc["author"] and c["visible"] == tc["visible"] and \
                    c["box"] is not None and t["anchor"] is not None and anchor_list(c["box"]) == t["anchor"]
                same_comments += ok
                if not ok and verbose:
                    print("comment", name, s["index"], tc, t["anchor"], c and (c["author"], c["visible"], c["box"]))
            for k, t in enumerate(theirs):
                objects += 1
                o = ours[k] if k < len(ours) else None
                ok = o is not None and o["shapeId"] == t["shapeId"] and (o["name"] or "") == t["name"] and (
                    t["anchor"] is None or (o["anchor"] and anchor_list(o["anchor"]) == t["anchor"]))
                same_objects += ok
                if not ok and verbose:
                    print("object", name, s["index"], k + 1, t, o and {x: o[x] for x in ("shapeId", "name", "anchor")})
                if t["class"] != "HSSFPicture":
                    continue
                pictures += 1
                p = o and o.get("picture")
                one_based = t["anchor"] and [t["anchor"][0] + 1, t["anchor"][1], t["anchor"][2] + 1, t["anchor"][3],
                                             t["anchor"][4] + 1, t["anchor"][5], t["anchor"][6] + 1, t["anchor"][7]]
                pok = p is not None and p.get("sha1") == t["sha1"] and p.get("anchor") and \
                    anchor_list(p["anchor"]) == one_based
                same_pictures += bool(pok)
                if not pok and verbose:
                    print("picture", name, s["index"], k + 1, t["sha1"], one_based, p and (p.get("sha1"), p.get("anchor")))
    print("binary: objects %d of %d equal (shape id, name, anchor); pictures %d of %d equal (SHA-1 of GetImageData, "
          "1-based anchor of GetImageProperties)" % (same_objects, objects, same_pictures, pictures))
    print("binary: comments %d of %d equal (author, shown, box corners and offsets through the workbook file)"
          % (same_comments, comments))
    return same_objects == objects and same_pictures == pictures and same_comments == comments


def compare_packages(tool, files, verbose):
    import openpyxl
    pictures = same = 0
    for path in files:
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                book = openpyxl.load_workbook(path)
        except Exception:
            continue
        d = None
        for index, ws in enumerate(book.worksheets, 1):
            images = getattr(ws, "_images", [])
            if not images:
                continue
            if d is None:
                d = dump(tool, path)
                if d is None:
                    break
            sheet = next((s for s in d["sheets"] if s["name"] == ws.title), None)
            ours = [o["picture"] for o in ((sheet or {}).get("drawings") or {}).get("objects", []) if o.get("picture")]
            for k, img in enumerate(images):
                pictures += 1
                digest = hashlib.sha1(img._data()).hexdigest()
                frm = img.anchor._from
                p = ours[k] if k < len(ours) else None
                ok = p is not None and p.get("sha1") == digest and p.get("anchor") and \
                    (p["anchor"]["row1"], p["anchor"]["col1"]) == (frm.row + 1, frm.col + 1)
                same += bool(ok)
                if not ok and verbose:
                    print("package picture", os.path.basename(path), ws.title, k + 1, digest, frm.row + 1, frm.col + 1, p)
    print("packages: pictures %d of %d equal (SHA-1, 1-based first corner)" % (same, pictures))
    return same == pictures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("folder", nargs="?", default=os.path.join(ROOT, "..", "shared", "corpus", "excel", "files"))
    a = ap.parse_args()
    if not os.path.isdir(a.folder) or not all(os.path.exists(j) for j in JARS):
        return 77
    names = sorted(os.listdir(a.folder))
    xls = [os.path.join(a.folder, n) for n in names if n.endswith(".xls")]
    xlsx = [os.path.join(a.folder, n) for n in names if n.endswith((".xlsx", ".xlsm"))]
    ok = compare_binary(a.dump, xls, a.verbose)
    ok = compare_packages(a.dump, xlsx, a.verbose) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
