#!/usr/bin/python3
"""Compares the sheet drawings that tabulo-dump shows with Apache POI's HSSF drawing model.

    /usr/bin/python3 tools/poi-drawings.py --dump PATH [--update] [--verbose] [FOLDER]

The files are the BIFF8 workbooks of FOLDER (by default ../shared/corpus/excel/files) that hold an
MSODRAWING record in a worksheet. With --update, tools/oracles/PoiDrawings.java runs over them
(Debian's libapache-poi-java and JDK) and its output becomes tests/data/Drawings/poi-drawings.jsonl;
without it that committed output is the expectation. Per sheet that POI reads, the dump's objects
must equal the patriarch's children: their number and order, the anchor type and the eight anchor
fields, the escher shape type of simple shapes, the shape name, the picture index and file name of
pictures, the text of text boxes and comments (the committed output keeps each as the SHA-1 of its
UTF-8 bytes), and the child anchors inside groups; and POI's
comments (HSSFComment) equal the dump's comments in cell, author, text, visibility and box. Each
object's description (the dump's "description") is compared with what the escher properties and
OBJ flags that POI parsed give by the rules written in expected_description. POI's picture bytes go to
tests/data/Drawings/poi-pictures.tsv (file, position, POI format, size, MD5), which test_Escher
compares with the files the picture store writes. Prints the figures; exits 1 on a difference, 77
when the corpus is absent.
"""
import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dump_corpus  # noqa: E402 - the documents of a run that dumped the corpus once

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXPECTED = os.path.join(ROOT, "tests", "data", "Drawings", "poi-drawings.jsonl")
PICTURES = os.path.join(ROOT, "tests", "data", "Drawings", "poi-pictures.tsv")
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar"]


def has_sheet_drawing(path):
    """A BIFF8 workbook stream with an MSODRAWING record inside a worksheet substream."""
    try:
        ole = olefile.OleFileIO(path)
    except Exception:
        return False
    name = "Workbook" if ole.exists("Workbook") else None
    if not name:
        return False
    data = ole.openstream(name).read()
    pos, stack = 0, []
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + size]
        if rid == 0x809 and len(body) >= 4:
            version, kind = struct.unpack_from("<HH", body, 0)
            if not stack and version != 0x600:
                return False
            stack.append(kind)
        elif rid == 0x0A and stack:
            stack.pop()
        elif rid == 0xEC and stack and stack[-1] == 0x10:
            return True
        pos += 4 + size
    return False


def files_of(folder):
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
            if n.lower().endswith(".xls") and has_sheet_drawing(os.path.join(folder, n))]


def run_poi(files):
    with tempfile.TemporaryDirectory() as build:
        cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
        subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, os.path.join(HERE, "oracles", "PoiDrawings.java")],
                       check=True, capture_output=True)
        out = subprocess.run(["java", "-cp", cp, "PoiDrawings"] + files, capture_output=True, check=True, timeout=1200)
    return [json.loads(line) for line in out.stdout.decode("utf-8").splitlines() if line.strip()]


def dump(tool, path, dumps=None):
    """(document, what the tool's run reported beyond it or None)."""
    entry = dump_corpus.lookup(dumps, path)
    if entry is None or entry["doc"] is None:
        entry = dump_corpus.dump_one(tool, path, [])
    if entry["doc"] is None:
        return {"error": {"message": "no document: " + (entry.get("finding") or entry["stderr"][-300:])}}, None
    return entry["doc"], entry.get("finding")


# POI names its classes after the OBJ object type; simple shapes of any kind are HSSFSimpleShape
# (or a subclass), and the escher shape type is compared only for them.
def ours_as_poi(obj, top, poi=None):
    o = {"name": obj["name"]}
    # The escher shape type of POI's simple shapes (and their subclasses).
    if poi is not None and "shapeType" in poi:
        o["shapeType"] = obj["shapeType"]
    if top:
        a = obj["anchor"]
        o["anchor"] = None if a is None else {k: a[k] for k in ("type", "col1", "dx1", "row1", "dy1", "col2", "dx2", "row2", "dy2")}
    else:
        o["childAnchor"] = obj.get("childAnchor")
    # POI reads the text object of text boxes and comments only.
    if poi is not None and "text" in poi:
        o["text"] = text_digest(obj.get("text"))
    if obj["picture"] is not None:
        o["pictureIndex"] = obj["picture"]["store"]
        o["fileName"] = obj["picture"]["fileName"]
    if obj["children"] or obj["shapeType"] == 0:
        kids = (poi or {}).get("children", [])
        o["children"] = [ours_as_poi(c, False, kids[i] if i < len(kids) else None) for i, c in enumerate(obj["children"])]
        # POI reads no property table for groups: their names are not compared.
        del o["name"]
    return o


def capped(a):
    """The anchor as the model reads it: offsets capped at 1024 (columns) and 255 (rows), an end
    before the start moved onto the start."""
    a = dict(a)
    for k, cap in (("dx1", 1024), ("dx2", 1024), ("dy1", 255), ("dy2", 255)):
        a[k] = min(a[k], cap)
    if a["row2"] < a["row1"] or (a["row2"] == a["row1"] and a["dy2"] < a["dy1"]):
        a["row2"], a["dy2"] = a["row1"], a["dy1"]
    if a["col2"] < a["col1"] or (a["col2"] == a["col1"] and a["dx2"] < a["dx1"]):
        a["col2"], a["dx2"] = a["col1"], a["dx1"]
    return a


def poi_view(shape, top, cap=False):
    # POI gives the stored name with its terminating NUL; the model drops trailing NULs.
    o = {"name": (shape.get("name") or "").rstrip("\0")}
    if "shapeType" in shape:
        o["shapeType"] = shape["shapeType"]
    if top:
        a = shape.get("anchor")
        if a is not None:
            a = dict(a)
            # POI keeps the flag value: 1 (does not move, does size) is move-and-size for us (bit 1
            # clear).
            a["type"] = {0: 0, 1: 0, 2: 2, 3: 3}.get(a["type"], a["type"])
            if cap:
                a = capped(a)
        o["anchor"] = a
    else:
        o["childAnchor"] = shape.get("childAnchor")
    if "text" in shape:
        o["text"] = shape["text"]
    if "pictureIndex" in shape:
        o["pictureIndex"] = shape["pictureIndex"]
        o["fileName"] = shape.get("fileName") or ""
    if "children" in shape:
        o["children"] = [poi_view(c, False, cap) for c in shape["children"]]
        del o["name"]
    return o


def text_digest(text):
    """The committed output keeps the texts of the corpus as digests: the workbooks stay where
    they are, and a digest compares as exactly as the text."""
    return None if text is None else "sha1:" + hashlib.sha1(text.encode("utf-8")).hexdigest()


def digest_texts(shapes):
    for shape in shapes or []:
        if shape.get("text") is not None:
            shape["text"] = text_digest(shape["text"])
        digest_texts(shape.get("children", []))


def cell_name(row, col):
    letters = ""
    col += 1
    while col:
        col, r = divmod(col - 1, 26)
        letters = chr(65 + r) + letters
    return "%s%d" % (letters, row + 1)


def comment_views(sheet, ours_sheet):
    """POI's comments and the dump's, by cell: author, text, visibility and the box's anchor."""
    theirs, mine = {}, {}
    for shape in sheet:
        c = shape.get("comment")
        if c is None:
            continue
        a = poi_view(shape, True)["anchor"]
        theirs[cell_name(c["row"], c["col"])] = (c["author"], shape.get("text"), c["visible"], a)
    for c in ours_sheet.get("comments") or []:
        mine[c["cell"]] = (c["author"], text_digest(c["text"]), c["visible"], c["box"])
    return mine, theirs


def s32(v):
    return v - (1 << 32) if v >= 1 << 31 else v


def flag(props, group, bit, default):
    """An escher Boolean counts only with its use bit, sixteen places higher; without it the
    default of the property applies."""
    v = props.get(str(group))
    if v is None or v < 0 or not v & (bit << 16):
        return default
    return bool(v & bit)


# The window colours that escher palette indexes from 64 name, with the default Windows values.
WINDOW_COLOURS = {64: "#000000", 65: "#FFFFFF", 72: "#000000", 75: "#FFFFFF", 77: "#000000", 78: "#FFFFFF",
                  80: "#FFFFE1"}


def escher_colour(v, palette):
    """An RGB colour as #RRGGBB; flag 0x08 names the workbook's palette (xlrd's colour map) or,
    from 64, a window colour. None for a colour not resolved here, which is taken from the dump."""
    flags = v >> 24
    if flags == 0:
        return "#%02X%02X%02X" % (v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF)
    if flags & 0x08:
        index = v & 0xFFFF
        if index in WINDOW_COLOURS:
            return WINDOW_COLOURS[index]
        rgb = palette.get(index)
        if rgb:
            return "#%02X%02X%02X" % tuple(rgb)
    return None


def palette_of(path):
    """The workbook's colour map as xlrd reads it (its PALETTE record over the default one)."""
    try:
        import xlrd
        return dict(xlrd.open_workbook(path, formatting_info=True, on_demand=True).colour_map)
    except Exception:
        return {}


def expected_description(shape, palette):
    """The description of an object as its escher properties and OBJ flags give it, read here on
    their own: picture settings from 0x100-0x10A and 0x13F, the relative-size and proportion flags
    (true by default for shapes with a picture), hidden and printed from 0x3BF, lock and print
    from the OBJ flags (bits 0 and 4), fill (0x180, 0x181, 0x186, 0x1BF) and line (0x1C0, 0x1CB,
    0x1CE, 0x1FF) with their documented defaults."""
    e = shape.get("escher") or {}

    def g(i, d):
        v = e.get(str(i))
        return d if v is None or v < 0 else v
    picture = any(str(i) in e and e[str(i)] >= 0 for i in (0x104, 0x186))
    objflags = shape.get("objFlags")
    cls = shape["class"]
    crop = [s32(g(i, 0)) for i in (0x100, 0x101, 0x102, 0x103)]
    if all(c < 0 for c in crop):
        crop = [0, 0, 0, 0]
    d = {
        "kind": "comment" if cls == "HSSFComment" else "picture" if cls in ("HSSFPicture", "HSSFObjectData") else "object",
        "lock": bool(objflags & 1) if objflags is not None else True,
        "print": (bool(objflags & 0x10) if objflags is not None else True) and flag(e, 0x3BF, 1, True),
        "hidden": flag(e, 0x3BF, 2, False),
        "crop": crop,
        "transparentColor": -1 if g(0x107, 0xFFFFFFFF) == 0xFFFFFFFF else g(0x107, 0),
        "contrast": s32(g(0x108, 0x10000)), "brightness": s32(g(0x109, 0)), "gamma": s32(g(0x10A, 0)),
        "grayscale": flag(e, 0x13F, 4, False), "biLevel": flag(e, 0x13F, 2, False),
        "preferRelativeSize": flag(e, 0x33F, 0x10, picture), "lockAspectRatio": flag(e, 0x7F, 0x80, picture),
        # POI gives no flips for a shape without an Sp atom: the model reads none either.
        "flipH": bool(shape.get("flipH")), "flipV": bool(shape.get("flipV")),
    }
    fill = None
    if flag(e, 0x1BF, 0x10, True):
        kind = g(0x180, 0)
        if 1 <= kind <= 3 and str(0x186) in e:
            fill = "picture"
        elif 4 <= kind <= 8:
            fill = "gradient"
        else:
            fill = escher_colour(g(0x181, 0xFFFFFF), palette) or "palette"
    d["fill"] = fill
    line = None
    if flag(e, 0x1FF, 8, True):
        dashing = g(0x1CE, 0)
        line = {"color": escher_colour(g(0x1C0, 0), palette) or "palette", "width": g(0x1CB, 9525),
                "dashing": dashing if dashing <= 10 else 0}
    d["line"] = line
    return d


def description_view(desc):
    """The dump's description with the keys expected_description gives."""
    keys = ("kind", "lock", "print", "hidden", "crop", "transparentColor", "contrast", "brightness", "gamma",
            "grayscale", "biLevel", "preferRelativeSize", "lockAspectRatio", "flipH", "flipV", "fill", "line")
    return {k: desc.get(k) for k in keys} if desc else None


def compare_descriptions(mine, theirs, where, palette, stats, diffs):
    """Pairs objects by position, children included; palette colours are taken from the dump."""
    for k, t in enumerate(theirs):
        if k >= len(mine):
            break
        m = description_view(mine[k].get("description"))
        e = expected_description(t, palette)
        if m is not None:
            if e["fill"] == "palette" and m["fill"] not in (None, "gradient", "picture"):
                e["fill"] = m["fill"]
                stats["palette"] += 1
            if e["line"] and m["line"] and e["line"]["color"] == "palette":
                e["line"]["color"] = m["line"]["color"]
                stats["palette"] += 1
        stats["compared"] += 1
        if m == e:
            stats["equal"] += 1
        else:
            diffs.append((where + " object %d" % k, json.dumps(m, sort_keys=True), json.dumps(e, sort_keys=True)))
        compare_descriptions(mine[k].get("children", []), t.get("children", []), where + " object %d" % k, palette,
                             stats, diffs)


def texts(shapes):
    return sum(("text" in s) + texts(s.get("children", [])) for s in shapes)


def count(shapes):
    return sum(1 + count(s.get("children", [])) for s in shapes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--dumps", help="a folder of tools/dump_corpus.py: its documents serve before the tool runs")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("folder", nargs="?", default=os.path.join(ROOT, "..", "shared", "corpus", "excel", "files"))
    args = ap.parse_args()
    if not os.path.isdir(args.folder):
        print("corpus absent")
        return 77
    if args.update:
        docs = run_poi(files_of(args.folder))
        os.makedirs(os.path.dirname(EXPECTED), exist_ok=True)
        with open(EXPECTED, "w", encoding="utf-8") as f:
            for d in docs:
                pictures = d.pop("pictures", [])
                for sheet in d.get("sheets", []):
                    digest_texts(sheet)
                f.write(json.dumps(d, sort_keys=True, separators=(",", ":")) + "\n")
                d["pictures"] = pictures
        with open(PICTURES, "w", encoding="utf-8") as f:
            for d in docs:
                for k, p in enumerate(d.get("pictures", [])):
                    f.write("%s\t%d\t%d\t%d\t%s\n" % (d["file"], k + 1, p["format"], p["size"], p["md5"]))
    with open(EXPECTED, encoding="utf-8") as f:
        docs = [json.loads(line) for line in f if line.strip()]

    files = shapes = equal = top = refused = capped_equal = beyond = 0
    comments = comments_equal = text_shapes = shown_flags = 0
    with_patriarch = with_shapes = 0
    stats = {"compared": 0, "equal": 0, "palette": 0}
    diffs = []
    for doc in docs:
        path = os.path.join(args.folder, doc["file"])
        ours, finding = dump(args.dump, path, args.dumps)
        if finding:
            diffs.append((doc["file"], "tabulo-dump reported", finding))
            print("%s: tabulo-dump reported: %s" % (doc["file"], finding))
        if "error" in ours:
            diffs.append((doc["file"], "dump error", ours["error"]))
            continue
        if "error" in doc:
            refused += 1
            continue
        files += 1
        palette = palette_of(path)
        for i, sheet in enumerate(doc["sheets"]):
            if sheet is None:
                continue
            with_patriarch += 1
            n = count(sheet)
            shapes += n
            top += len(sheet)
            if sheet:
                with_shapes += 1
            mine = ours["sheets"][i]["drawings"]["objects"] if i < len(ours["sheets"]) else []
            text_shapes += texts(sheet)
            mine_c, theirs_c = comment_views(sheet, ours["sheets"][i] if i < len(ours["sheets"]) else {})
            for cell, t in theirs_c.items():
                comments += 1
                capped_t = t[:3] + (capped(t[3]) if t[3] else None,)
                m = mine_c.get(cell)
                # POI's HSSFComment.isVisible asks for the NOTE flags to equal 2; the model (and
                # xlrd) read bit 1, so a shown note with other flags set is hidden for POI.
                if m is not None and m[2] and not t[2]:
                    m = m[:2] + (False,) + m[3:]
                    shown_flags += 1
                if m in (t, capped_t):
                    comments_equal += 1
                else:
                    diffs.append((doc["file"], "sheet %d comment %s" % (i + 1, cell), json.dumps(mine_c.get(cell)),
                                  json.dumps(t)))
            described = []
            compare_descriptions(mine, sheet, "sheet %d" % (i + 1), palette, stats, described)
            diffs += [(doc["file"],) + d for d in described]
            theirs_v = [poi_view(s, True) for s in sheet]
            mine_v = [ours_as_poi(o, True, sheet[k] if k < len(sheet) else None) for k, o in enumerate(mine)]
            for k, t in enumerate(theirs_v):
                m = mine_v[k] if k < len(mine_v) else None
                # Shapes equal as a whole count all their children as equal.
                if m == t:
                    equal += count([sheet[k]])
                elif m == poi_view(sheet[k], True, True):
                    equal += count([sheet[k]])
                    capped_equal += 1
                else:
                    diffs.append((doc["file"], "sheet %d object %d" % (i + 1, k), json.dumps(m), json.dumps(t)))
            # POI's drawing aggregate ends at the first embedded chart's substream: the objects after
            # it are the model's own (they are checked by the round trip of their records).
            if len(mine_v) > len(theirs_v) and any(o["objType"] == 5 for o in mine[:len(theirs_v)]):
                beyond += len(mine_v) - len(theirs_v)
            elif len(mine_v) != len(theirs_v):
                diffs.append((doc["file"], "sheet %d" % (i + 1), "%d objects" % len(mine_v), "POI %d" % len(theirs_v)))
    print("files POI reads: %d (refused: %d); sheets with a patriarch: %d, with shapes: %d" %
          (files, refused, with_patriarch, with_shapes))
    print("shapes: %d of %d equal (%d at the top level); %d anchors equal after the model's caps and "
          "normalisation; %d objects after an embedded chart that POI does not list" % (equal, shapes, top, capped_equal, beyond))
    print("shapes with a text object compared: %d; comments: %d of %d equal (cell, author, text, shown, box; "
          "%d shown with other flags set)" % (text_shapes, comments_equal, comments, shown_flags))
    print("descriptions: %d of %d equal to the reading of POI's escher properties and OBJ flags (%d colours "
          "outside the palette and window colours taken as the model resolves them)" %
          (stats["equal"], stats["compared"], stats["palette"]))
    for d in diffs:
        if args.verbose:
            print("  " + " | ".join(str(x) for x in d))
    if diffs and not args.verbose:
        print("%d differences (--verbose lists them)" % len(diffs))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
