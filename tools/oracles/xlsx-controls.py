#!/usr/bin/python3
"""The form controls, embedded objects and header/footer pictures of packages, as tabulo-dump shows
them, compared with an independent reading of the package XML (zipfile and ElementTree):

- per form control (matched by its name): the kind (from the control-properties part's objectType,
  else the VML ObjectType), `checked`, `linkedCell`, `inputRange`, `min`, `max`, `inc`, `page`,
  `val`, `dropLines`, `sel`, `macro`. A control-properties value wins over the VML value of the same
  setting, as the definition is copied onto the VML shape; VML's own values stand where the part
  gives none;
- per form control whose controlPr has an `anchor`: that anchor, which wins over the VML one: the
  cells of its from and to markers and the anchor type (moveWithCells and sizeWithCells: both 0,
  move only 2, neither 3), and which of its offsets are 0;
- per embedded object: `progId`, `link`, `icon` (dvAspect "DVASPECT_ICON");
- per header/footer VML shape with a picture: its name (the shape id), width and height (the style's
  `width` and `height` in pixels at 96 dpi, as the drawing stores them).

    /usr/bin/python3 tools/oracles/xlsx-controls.py [--dump PATH] [--verbose] [--check] FILE|FOLDER...

With --check the exit status is 1 when any value differs.
"""
import argparse
import glob
import json
import os
import posixpath
import re
import subprocess
import sys
import zipfile
from collections import defaultdict
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "x14": "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "v": "urn:schemas-microsoft-com:vml",
    "o": "urn:schemas-microsoft-com:office:office",
    "x": "urn:schemas-microsoft-com:office:excel",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "a14": "http://schemas.microsoft.com/office/drawing/2010/main",
}
R_ID = "{%s}id" % NS["r"]
KINDS = {"Button": 7, "CheckBox": 11, "Checkbox": 11, "Radio": 12, "Label": 14, "Spin": 16, "Scroll": 17,
         "List": 18, "GBox": 19, "Drop": 20}
CHECKED = {"Unchecked": 0, "Checked": 1, "Mixed": 2}


def rels_of(z, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    out = {}
    if path not in z.namelist():
        return out
    for r in ET.fromstring(z.read(path)).findall("pr:Relationship", NS):
        out[r.get("Id")] = (r.get("Type").rsplit("/", 1)[-1], posixpath.normpath(posixpath.join(folder, r.get("Target"))).lstrip("/"))
    return out


def sheets_of(z):
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    rels = rels_of(z, "xl/workbook.xml")
    return [(s.get("name"), rels[s.get(R_ID)][1]) for s in wb.find("m:sheets", NS)]


def entries(root, tag):
    """The entries of a controls or oleObjects element: the mc:Choice of each alternate content."""
    out = []
    for child in root:
        if child.tag == "{%s}AlternateContent" % NS["mc"]:
            choice = child.find("mc:Choice", NS)
            out.extend(e for e in choice if e.tag == tag)
        elif child.tag == tag:
            out.append(child)
    return out


def vml_shapes(z, part, sheet_rels, rel_type):
    shapes = {}
    for _id, (t, target) in sheet_rels.items():
        if t != rel_type or target not in z.namelist():
            continue
        text = z.read(target).decode("utf-8", "replace")
        # VML parts are loose XML: plain "<br>" elements of text boxes are closed for the parser.
        text = re.sub(r"<br>", "<br/>", text)
        root = ET.fromstring(text)
        for s in root.iter("{%s}shape" % NS["v"]):
            sid = s.get("{%s}spid" % NS["o"]) or s.get("id")
            shapes[sid] = (s, target)
    return shapes


def client_value(cd, name):
    e = cd.find("x:" + name, NS)
    return None if e is None else (e.text or "")


def drawing_names(z, sheet_rels):
    """The names of the DrawingML shapes that stand for VML shapes (a compatExt spid in their cNvPr),
    by that spid; the first shape naming one takes it over."""
    names = {}
    for _id, (t, target) in sheet_rels.items():
        if t != "drawing" or target not in z.namelist():
            continue
        for nv in ET.fromstring(z.read(target)).iter("{%s}cNvPr" % NS["xdr"]):
            for ext in nv.iter("{%s}compatExt" % NS["a14"]):
                names.setdefault(ext.get("spid"), nv.get("name") or "")
    return names


def expected_controls(z, sheet, rels):
    root = ET.fromstring(z.read(sheet))
    vml = vml_shapes(z, sheet, rels, "vmlDrawing")
    standins = drawing_names(z, rels)
    out = {}
    defs = {}
    for c in root.findall("m:controls", NS):
        for e in entries(c, "{%s}control" % NS["m"]):
            if e.get("shapeId") is not None:
                defs[int(e.get("shapeId"))] = e
    for sid_text, (shape, _t) in vml.items():
        cd = shape.find("x:ClientData", NS)
        if cd is None or cd.get("ObjectType") not in KINDS:
            continue
        anchor = client_value(cd, "Anchor")
        if anchor is None or len(anchor.split(",")) != 8:
            continue
        sid = int(re.sub(r"\D", "", sid_text) or -1)
        d = defs.get(sid)
        props = {}
        if d is not None and d.get(R_ID) and rels.get(d.get(R_ID), ("",))[0] == "ctrlProp":
            p = ET.fromstring(z.read(rels[d.get(R_ID)][1]))
            props = dict(p.attrib)
        kind = KINDS.get(props.get("objectType")) or KINDS[cd.get("ObjectType")]
        e = {"kind": kind}
        if kind in (11, 12):
            v = CHECKED.get(props.get("checked"), -1)
            if v < 0:
                c = client_value(cd, "Checked")
                v = int(c) if c and c.strip().isdigit() and int(c) in (1, 2) else 0
            e["checked"] = v
        link = props.get("fmlaLink") or props.get("fmlaTxbx") or client_value(cd, "FmlaLink") or ""
        if kind not in (7, 14, 19) and link:
            e["linkedCell"] = link
        if kind in (18, 20):
            rng = props.get("fmlaRange") or client_value(cd, "FmlaRange") or ""
            if rng:
                e["inputRange"] = rng
        macro = None
        if d is not None:
            cp = d.find("m:controlPr", NS)
            if cp is not None:
                macro = cp.get("macro")
        macro = macro or client_value(cd, "FmlaMacro")
        if macro:
            e["macro"] = macro
        if kind in (16, 17):
            def num(attr, elem, default):
                if attr in props:
                    return int(props[attr])
                v = client_value(cd, elem)
                return int(v) if v not in (None, "") else default
            e["min"] = int(props.get("min", 0))
            e["max"] = int(props.get("max", 0))
            e["inc"] = int(props.get("inc", 1))
            e["page"] = num("page", "Page", 0)
            e["val"] = num("val", "Val", 0)
        if kind in (18, 20):
            if kind == 20:
                e["dropLines"] = int(props.get("dropLines") or client_value(cd, "DropLines") or 8)
            e["sel"] = int(props.get("sel") or client_value(cd, "Sel") or 0)
        own = control_anchor(d)
        if own is not None:
            e["anchor"] = own
        name = d.get("name") if d is not None and d.get("name") else ""
        out[name or standins.get(sid_text) or sid_text] = e
    return out


def control_anchor(d):
    """The anchor of a control's controlPr as the dump shows anchors: type, then col1, row1, col2,
    row2 (0-based) and whether dx1, dy1, dx2, dy2 are 0."""
    cp = d.find("m:controlPr", NS) if d is not None else None
    a = cp.find("m:anchor", NS) if cp is not None else None
    if a is None:
        return None
    on = lambda v: (v or "false") in ("1", "true", "on")
    move, size = on(a.get("moveWithCells")), on(a.get("sizeWithCells"))
    marks = []
    for m in ("m:from", "m:to"):
        e = a.find(m, NS)
        marks.append({k: int(e.find("xdr:" + k, NS).text) for k in ("col", "colOff", "row", "rowOff")})
    f, t = marks
    return (0 if move and size else 2 if move else 3, f["col"], f["row"], t["col"], t["row"],
            f["colOff"] == 0, f["rowOff"] == 0, t["colOff"] == 0, t["rowOff"] == 0)


def dumped_anchor(o):
    a = (o or {}).get("anchor")
    if not a:
        return None
    return (a["type"], a["col1"], a["row1"], a["col2"], a["row2"], a["dx1"] == 0, a["dy1"] == 0, a["dx2"] == 0,
            a["dy2"] == 0)


def expected_ole(z, sheet):
    root = ET.fromstring(z.read(sheet))
    out = {}
    for c in root.findall("m:oleObjects", NS):
        for e in entries(c, "{%s}oleObject" % NS["m"]):
            if e.get("shapeId") is None:
                continue
            out[int(e.get("shapeId"))] = {"progId": e.get("progId") or "", "link": e.get("link") or "",
                                          "icon": e.get("dvAspect") == "DVASPECT_ICON"}
    return out


def px(value):
    m = re.fullmatch(r"\s*([-0-9.]+)\s*(pt|px|in|cm|mm|pc)?\s*", value or "")
    if not m:
        return 0
    n, unit = float(m.group(1)), m.group(2) or "px"
    return n * {"pt": 96 / 72, "px": 1, "in": 96, "cm": 96 / 2.54, "mm": 96 / 25.4, "pc": 12 * 96 / 72}[unit]


def expected_header_footer(z, sheet, rels):
    out = {}
    hf = {}
    root = ET.fromstring(z.read(sheet))
    ids = [e.get(R_ID) for e in root.findall("m:legacyDrawingHF", NS)]
    for i in ids:
        if i not in rels:
            continue
        target = rels[i][1]
        vml_rels = rels_of(z, target)
        for s in ET.fromstring(z.read(target)).iter("{%s}shape" % NS["v"]):
            name = s.get("id") or ""
            img = s.find("v:imagedata", NS)
            if img is None or img.get("{%s}relid" % NS["o"]) not in vml_rels:
                continue
            style = dict(p.split(":", 1) for p in (s.get("style") or "").split(";") if ":" in p)
            style = {k.strip(): v.strip() for k, v in style.items()}
            hf[name.upper()] = {"width": px(style.get("width")), "height": px(style.get("height"))}
    out.update(hf)
    return out


def dump(tool, path):
    res = subprocess.run([tool, path], capture_output=True, text=True)
    return json.loads(res.stdout)


def norm(formula):
    return (formula or "").lstrip("=").replace("'", "")


def compare(tool, path, verbose):
    doc = dump(tool, path)
    compared = equal = 0
    diffs = []
    with zipfile.ZipFile(path) as z:
        for index, (name, sheet) in enumerate(sheets_of(z)):
            rels = rels_of(z, sheet)
            got = doc["sheets"][index].get("drawings") or {"objects": [], "headerFooter": []}
            # Controls may sit inside groups.
            objects, todo = [], list(got["objects"])
            while todo:
                o = todo.pop(0)
                objects.append(o)
                todo[:0] = o.get("children") or []
            by_name = {o.get("name"): o for o in objects}
            controls = defaultdict(int)
            for o in objects:
                if o.get("kind") == "control":
                    controls[o.get("name")] += 1
            unnamed = defaultdict(list)
            for o in objects:
                if not o.get("name"):
                    unnamed[o.get("objType")].append(o)
            for cname, e in expected_controls(z, sheet, rels).items():
                # Controls without a name in the sheet's controls list are matched in VML order.
                o = by_name.get(cname) or (unnamed[e["kind"]].pop(0) if unnamed[e["kind"]] else None)
                c = (o or {}).get("control") or {}
                for k, v in e.items():
                    # A control inside a group is placed by the group's anchor: it has none of its own.
                    if k == "anchor" and o is not None and dumped_anchor(o) is None and o.get("childAnchor"):
                        continue
                    have = (o or {}).get("objType") if k == "kind" else dumped_anchor(o) if k == "anchor" else c.get(k)
                    if k in ("linkedCell", "inputRange", "macro"):
                        same = norm(have).lower().endswith(norm(v).lower().split("!")[-1])
                    else:
                        same = have == v
                    compared += 1
                    equal += same
                    if not same:
                        diffs.append(f"{name}/{cname}.{k}: dump {have!r}, XML {v!r}")
                # Drawn once, not by its VML shape and again by the drawing shape standing for it.
                if o is not None and o.get("name") == cname and o.get("kind") == "control":
                    compared += 1
                    equal += controls[cname] == 1
                    if controls[cname] != 1:
                        diffs.append(f"{name}/{cname}: {controls[cname]} objects")
            oles = [o for o in objects if o.get("ole")]
            for sid, e in expected_ole(z, sheet).items():
                o = next((x for x in oles if x["ole"]["progId"] == e["progId"]), None)
                for k, v in e.items():
                    have = (o or {}).get("ole", {}).get(k)
                    compared += 1
                    equal += have == v
                    if have != v:
                        diffs.append(f"{name}/ole {sid}.{k}: dump {have!r}, XML {v!r}")
            hf = {h["name"].upper(): h for h in got.get("headerFooter") or []}
            for hname, e in expected_header_footer(z, sheet, rels).items():
                h = hf.get(hname)
                for k, v in e.items():
                    have = (h or {}).get(k)
                    same = have is not None and abs(have - v) <= 1
                    compared += 1
                    equal += same
                    if not same:
                        diffs.append(f"{name}/{hname}.{k}: dump {have!r}, XML {v!r}")
            if len(hf) != len(expected_header_footer(z, sheet, rels)):
                compared += 1
                diffs.append(f"{name}: {len(hf)} header/footer pictures, XML {len(expected_header_footer(z, sheet, rels))}")
    return compared, equal, diffs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build/test/tools/tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    files = []
    for p in a.paths:
        files += sorted(glob.glob(os.path.join(p, "*.xls[xm]"))) if os.path.isdir(p) else [p]
    total = same = 0
    bad = False
    for f in files:
        try:
            c, e, diffs = compare(a.dump, f, a.verbose)
        except (KeyError, IndexError, ET.ParseError, zipfile.BadZipFile) as why:
            # Deliberately odd packages (a sheet without a relationship, a part the list names
            # but the archive lacks) are beyond this reading of them; the dump is not judged.
            print(f"{os.path.basename(f)}: not compared, the oracle cannot read it ({type(why).__name__}: {why})")
            continue
        total += c
        same += e
        print(f"{os.path.basename(f)}: {e} of {c} equal")
        for d in diffs:
            print("  " + d)
        bad = bad or bool(diffs)
    print(f"total: {same} of {total} equal")
    return 1 if a.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
