#!/usr/bin/python3
"""Compares the DrawingML definitions that binary workbooks embed in their shapes (property 0x3A9 of
the 0xF122 record after a shape's OPT: a small package whose shapeXml, connectorXml, pictureXml or
groupShapeXml part holds the shape) with what tabulo-dump shows of those shapes.

The independent reading: olefile for the workbook stream; the BIFF records of each substream (BOF to
EOF) joined into its escher stream (MSODRAWING bodies and the CONTINUE records that carry drawing
bytes after MSODRAWING, OBJ or a TXO without text); the escher containers walked to every 0xF122 of a
shape container, with the shape id of its Sp atom; the package read with zipfile and ElementTree.
Per definition: the outline (the preset's name, empty for a custom one, with its number of guides and
paths, the presets counted in the resource the library reads, itself the standard's file), the
preset as the shape's type names it, and the fill and line that the shape properties state
themselves (a solid fill's RGB colour, no fill, the line's colour, width and dash); what they leave to
the shape's style is not compared; the shape's fonts and effects as tools/xlsx_drawings_oracle.py reads
them (the style's font and effect references, the fonts of the text runs, the effects of spPr).

    /usr/bin/python3 tools/oracles/shape_definitions.py [--check] --dump PATH FILE.xls...

Prints the definitions found, the items compared and those equal, and every difference; --check
fails on any difference or on a file whose definitions are not all found in the dump.
"""
import argparse
import io
import json
import os
import struct
import subprocess
import sys
import zipfile
import zlib
import xml.etree.ElementTree as ET

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import xlsx_drawings_oracle  # noqa: E402 - the fonts and effects of a shape element
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
PART_TYPES = ["shapeXml", "connectorXml", "pictureXml", "groupShapeXml"]
DASHES = ["solid", "sysDash", "sysDot", "sysDashDot", "sysDashDotDot", "dot", "dash", "lgDash", "dashDot",
          "lgDashDot", "lgDashDotDot"]


def escher_streams(stream):
    """The drawing bytes of every substream, innermost first."""
    pos, prev, stack, done = 0, None, [], []
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x809:
            stack.append([])
        elif rid == 0x0A and stack:
            done.append(b"".join(stack.pop()))
        elif stack and rid == 0xEC:
            stack[-1].append(body)
        elif stack and rid == 0x3C and (prev in (0xEC, 0x5D) or (
                prev == 0x1B6 and len(body) >= 8 and 0xF000 <= struct.unpack_from("<H", body, 2)[0] <= 0xF122)):
            stack[-1].append(body)
        if rid != 0x3C:
            prev = rid
    return done


def definitions_in(buf, pos, end, out, shape_id=None):
    while pos + 8 <= end:
        ver_inst, rtype, size = struct.unpack_from("<HHI", buf, pos)
        body = buf[pos + 8:min(end, pos + 8 + size)]
        if ver_inst & 0xF == 0xF:
            sid = None
            if rtype == 0xF004:  # a shape container: its Sp atom names the shape
                p = 0
                while p + 8 <= len(body):
                    vi, t, s = struct.unpack_from("<HHI", body, p)
                    if t == 0xF00A and s >= 4 and p + 12 <= len(body):
                        sid = struct.unpack_from("<I", body, p + 8)[0]
                    p += 8 + s
            definitions_in(buf, pos + 8, min(end, pos + 8 + size), out, sid)
        elif rtype == 0xF122:
            count, cursor = ver_inst >> 4, 6 * (ver_inst >> 4)
            for i in range(count):
                if 6 * i + 6 > len(body):
                    break
                word, value = struct.unpack_from("<HI", body, 6 * i)
                if word & 0x3FFF == 0x3A9:
                    out.append((shape_id, body[cursor:cursor + value]))
                if word & 0x8000:
                    cursor += value
        pos += 8 + size


def presets():
    with open(os.path.join(ROOT, "Platform/Resources/data/PresetShapes.xml"), "rb") as f:
        root = ET.fromstring(zlib.decompress(f.read()))
    table = {}
    for p in root:
        gd = p.find(A + "gdLst")
        paths = p.find(A + "pathLst")
        table[p.tag] = (len(gd) if gd is not None else 0, len(paths) if paths is not None else 0)
    return table


def rgb(fill):
    """As the dump writes colours: "#RRGGBB"."""
    c = fill.find(A + "srgbClr")
    return "#" + c.get("val").upper() if c is not None else None


def read_definition(package, table):
    z = zipfile.ZipFile(io.BytesIO(package))
    rels = ET.fromstring(z.read("_rels/.rels"))
    target = None
    for kind in PART_TYPES:
        for r in rels:
            if r.get("Type", "").endswith("/" + kind):
                target = r.get("Target").lstrip("/")
                break
        if target:
            break
    root = ET.fromstring(z.read(target))
    shapes = (XDR + "sp", XDR + "cxnSp", XDR + "pic", XDR + "grpSp")
    # The root is an anchor list, or the shape's object itself (a shape inside a group).
    holders = [root] if root.tag == XDR + "object" else list(root)
    shape = next((c for h in holders for c in h if c.tag in shapes), None)
    d = {"name": shape.find(".//" + XDR + "cNvPr").get("name")}
    style = xlsx_drawings_oracle.style_of(shape)
    if style is not None:
        d["font"], d["effects"] = style
    sppr = shape.find(XDR + "spPr")
    if sppr is None:
        return d
    prst, cust = sppr.find(A + "prstGeom"), sppr.find(A + "custGeom")
    if prst is not None:
        name = prst.get("prst")
        guides, paths = table.get(name, (0, 0))
        d["geometry"] = {"name": name, "guides": guides, "paths": paths}
        # A text box keeps the binary text-box type whatever its outline.
        box = shape.find(".//" + XDR + "cNvSpPr")
        if box is None or box.get("txBox") not in ("1", "true"):
            d["preset"] = name
    elif cust is not None:
        gd, paths = cust.find(A + "gdLst"), cust.find(A + "pathLst")
        d["geometry"] = {"name": "", "guides": len(gd) if gd is not None else 0,
                         "paths": len(paths) if paths is not None else 0}
    if sppr.find(A + "noFill") is not None:
        d["fill"] = None
    elif sppr.find(A + "solidFill") is not None and rgb(sppr.find(A + "solidFill")):
        d["fill"] = rgb(sppr.find(A + "solidFill"))
    ln = sppr.find(A + "ln")
    if ln is not None:
        line = {}
        if ln.get("w") is not None:
            line["width"] = int(ln.get("w"))
        if ln.find(A + "solidFill") is not None:
            line["color"] = rgb(ln.find(A + "solidFill"))
        dash = ln.find(A + "prstDash")
        if dash is not None and dash.get("val") in DASHES:
            line["dashing"] = DASHES.index(dash.get("val"))
        d["line"] = line
    return d


def dumped_shapes(doc):
    shapes = {}

    def add(objects, sheet):
        for o in objects:
            shapes[(sheet, o.get("shapeId"))] = o
            add(o.get("children", []), sheet)
    for i, s in enumerate(doc.get("sheets", [])):
        add((s.get("drawings") or {}).get("objects", []), i)
    return shapes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    table = presets()
    found = compared = equal = 0
    diffs = []
    for path in args.files:
        ole = olefile.OleFileIO(path)
        stream = ole.openstream("Workbook").read()
        defs = []
        for s in escher_streams(stream):
            definitions_in(s, 0, len(s), defs)
        out = subprocess.run([args.dump, path], capture_output=True, timeout=600)
        doc = json.loads(out.stdout.decode("utf-8"))
        shapes = dumped_shapes(doc)
        name = os.path.basename(path)
        print("%s: %d definitions" % (name, len(defs)))
        for shape_id, package in defs:
            found += 1
            theirs = read_definition(package, table)
            mine = [o for (sheet, sid), o in shapes.items() if sid == shape_id and o.get("name") == theirs["name"]]
            if len(mine) != 1:
                diffs.append((name, shape_id, "shape", "%d in the dump" % len(mine)))
                continue
            o, desc = mine[0], mine[0].get("description") or {}
            items = [("geometry", desc.get("geometry"), theirs.get("geometry"))]
            if "preset" in theirs:
                items.append(("preset", o.get("preset"), theirs["preset"]))
            if "fill" in theirs:
                items.append(("fill", desc.get("fill"), theirs["fill"]))
            if "font" in theirs:
                items.append(("font", xlsx_drawings_oracle.dump_font(o.get("font")), theirs["font"]))
                items.append(("effects", xlsx_drawings_oracle.dump_effects(o.get("effects")), theirs["effects"]))
            for k, v in theirs.get("line", {}).items():
                items.append(("line " + k, (desc.get("line") or {}).get(k), v))
            for what, m, t in items:
                compared += 1
                if m == t:
                    equal += 1
                else:
                    diffs.append((name, shape_id, what, json.dumps(m), json.dumps(t)))
    print("definitions: %d; items compared: %d, equal: %d" % (found, compared, equal))
    for d in diffs:
        print("  " + " | ".join(str(x) for x in d))
    return 1 if args.check and diffs else 0


if __name__ == "__main__":
    sys.exit(main())
