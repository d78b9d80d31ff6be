"""An independent reading of the drawing parts of a package's worksheets, for tools/dump-compare.py.

Walks the package with zipfile and ElementTree: the workbook part's sheets in order, each
worksheet's drawing parts in the order its drawing elements name them, each anchor's object:
its kind, cNvPr name, description and hidden flag, the anchor cells, the text of a text body
(paragraphs joined by line feeds, breaks as line feeds), rotation and flips, the preset of its
outline, the group's children, and the MD5 of a picture's image part. The dump is reduced to the same items.

Normalisations, each for a reason:
- The model keeps offsets in 1/1024 of a column and 1/255 of a row; only the cells are compared
  (the start cell of one-cell anchors, both cells of two-cell anchors). Absolute anchors and the
  end cell of one-cell anchors depend on row heights and column widths; they are not compared.
- Only PNG and JPEG pictures compare by MD5: the store keeps a bitmap without its file header and
  turns GIF and TIFF into PNG, so their bytes differ by design.
- Chart sheets are left out: their drawing holds the chart, which is not a sheet drawing object.
- Fill and line are compared where the shape properties give them outright (no fill, an sRGB
  solid fill; a line without fill, its width and sRGB colour): theme references and scheme
  colours are left to the theme comparison. An sRGB colour with a legacy palette index
  (a14:legacySpreadsheetColorIndex) is the colour the index names: 0 to 7 the eight basic
  colours, 8 to 63 the palette entry of the styles part's indexedColors (the default palette
  without them); any other index leaves the val.
- Fonts and effects (facet `drawingStyles`) are compared for shapes, connectors and pictures: the
  fontRef of the shape style, the typeface (a:latin), size, bold and italic of every text run
  (fields included, breaks not), the effectRef index, and the effects of spPr's effectLst in the
  order the model keeps them (blur, fillOverlay, glow, innerShdw, outerShdw, prstShdw, reflection,
  softEdge) with their radius, blur radius, distance and direction (degrees); an effectDag is
  compared by its kind alone.
- A shape (sp) whose style names no fontRef is compared as the minor font: Excel draws the text
  of such a shape in the theme's minor font, and the reader records that reference on the
  shape. Connectors and pictures without a fontRef have none.
- The preset name is compared where spPr names the outline of a shape or connector: a prstGeom's
  name, and an empty name for an outline of the shape's own (custGeom), which the model keeps
  without preset type.
"""

import hashlib
import posixpath
import zipfile
import xml.etree.ElementTree as ET

R_NS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
        "http://purl.oclc.org/ooxml/officeDocument/relationships")
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def rel_attr(el, name):
    for ns in R_NS:
        v = el.get("{%s}%s" % (ns, name))
        if v is not None:
            return v
    return None


def rels_of(z, part):
    folder, base = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", base + ".rels")
    out = {}
    try:
        root = ET.fromstring(z.read(rels))
    except KeyError:
        return out
    for r in root:
        target = r.get("Target", "")
        if r.get("TargetMode") == "External":
            continue
        if target.startswith("/"):
            path = target[1:]
        else:
            path = posixpath.normpath(posixpath.join(folder, target))
        out[r.get("Id")] = path
    return out


def children(el, name):
    return [c for c in el if local(c.tag) == name]


def child(el, name):
    for c in el:
        if local(c.tag) == name:
            return c
    return None


def text_of(body):
    paras = []
    for p in children(body, "p"):
        t = ""
        for c in p:
            n = local(c.tag)
            # Fields other than text links are dropped; a text link keeps its cached text.
            if n == "r" or (n == "fld" and c.get("type") == "TxLink"):
                for x in children(c, "t"):
                    t += x.text or ""
            elif n == "br":
                t += "\n"
        paras.append(t)
    return "\n".join(paras)


def non_visual(el):
    for nv in el:
        if local(nv.tag).startswith("nv"):
            c = child(nv, "cNvPr")
            if c is not None:
                return c
    return None


def xfrm_of(el):
    for props in el:
        if local(props.tag) in ("spPr", "grpSpPr"):
            x = child(props, "xfrm")
            if x is not None:
                return x
    if local(el.tag) == "graphicFrame":
        return child(el, "xfrm")
    return None


# The 64 colours of a workbook without indexedColors: the eight basic colours, then the 56 of the
# default palette.
DEFAULT_PALETTE = (
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "000000", "FFFFFF",
    "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF", "800000", "008000", "000080", "808000",
    "800080", "008080", "C0C0C0", "808080", "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080",
    "0066CC", "CCCCFF", "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99", "3366FF", "33CCCC",
    "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696", "003366", "339966", "003300", "333300",
    "993300", "993366", "333399", "333333")
A14_NS = "{http://schemas.microsoft.com/office/drawing/2010/main}"
BASIC_COLORS = DEFAULT_PALETTE[:8]


def palette_of(z):
    """The 64 colours legacy indexes name in the package: the styles part's indexedColors laid
    over the default palette."""
    colors = list(DEFAULT_PALETTE)
    try:
        styles = ET.fromstring(z.read("xl/styles.xml"))
    except KeyError:
        return colors
    block = child(styles, "colors")
    indexed = child(block, "indexedColors") if block is not None else None
    for i, c in enumerate(children(indexed, "rgbColor") if indexed is not None else []):
        if i < len(colors) and len(c.get("rgb", "")) == 8:
            colors[i] = c.get("rgb")[2:].upper()
    return colors


def srgb_text(rgb, palette):
    """The colour of an srgbClr element, its legacy palette index taken where it names one."""
    legacy = rgb.get(A14_NS + "legacySpreadsheetColorIndex", "")
    if legacy.lstrip("-").isdigit():
        n = int(legacy)
        if 0 <= n <= 7:
            return BASIC_COLORS[n]
        if 8 <= n <= 63:
            return palette[n]
    return rgb.get("val", "").upper()


def own_fill_and_line(el, palette=DEFAULT_PALETTE):
    """(fill, line) that spPr gives outright; None where it leaves them to the style."""
    sp_pr = child(el, "spPr")
    if sp_pr is None:
        return None, None
    fill = None
    for c in sp_pr:
        n = local(c.tag)
        if n == "noFill":
            fill = ("none", None)
        elif n == "solidFill":
            rgb = child(c, "srgbClr")
            if rgb is not None and len(rgb) == 0:
                fill = ("solid", srgb_text(rgb, palette))
        elif n in ("gradFill", "pattFill"):
            fill = ({"gradFill": "gradient", "pattFill": "pattern"}[n], None)
    line = None
    ln = child(sp_pr, "ln")
    if ln is not None:
        if child(ln, "noFill") is not None:
            line = (False, None, None)
        else:
            solid = child(ln, "solidFill")
            rgb = child(solid, "srgbClr") if solid is not None else None
            color = srgb_text(rgb, palette) if rgb is not None and len(rgb) == 0 else None
            width = int(ln.get("w")) if ln.get("w", "").isdigit() else None
            line = (True, width, color)
    return fill, line


def boolean(v):
    return v in ("1", "true", "on")


EFFECT_ORDER = ("blur", "fillOverlay", "glow", "innerShdw", "outerShdw", "prstShdw", "reflection", "softEdge")


def optional_int(v):
    return int(v) if v is not None and v.lstrip("-").isdigit() else None


def optional_bool(v):
    return None if v is None else boolean(v)


def effect_of(e):
    n = local(e.tag)
    num = lambda a: int(e.get(a, "0"))  # noqa: E731
    if n in ("blur", "glow", "softEdge"):
        return (n, num("rad"))
    if n in ("innerShdw", "outerShdw", "reflection"):
        return (n, num("blurRad"), num("dist"), num("dir") / 60000.0)
    if n == "prstShdw":
        return (n, num("dist"), num("dir") / 60000.0)
    return (n,)


def style_of(el):
    """(font, effects) of a shape, connector or picture: (fontRef, runs) and (effectRef, effects);
    None where the element has neither part."""
    n = local(el.tag)
    if n not in ("sp", "cxnSp", "pic"):
        return None
    style = child(el, "style")
    font_ref = child(style, "fontRef") if style is not None else None
    ref = font_ref.get("idx") if font_ref is not None else None
    if ref is None and n == "sp":
        ref = "minor"
    runs = []
    body = child(el, "txBody")
    for p in children(body, "p") if body is not None else []:
        for r in p:
            if local(r.tag) not in ("r", "fld"):
                continue
            pr = child(r, "rPr")
            latin = child(pr, "latin") if pr is not None else None
            runs.append((latin.get("typeface") if latin is not None else None,
                         optional_int(pr.get("sz")) if pr is not None else None,
                         optional_bool(pr.get("b")) if pr is not None else None,
                         optional_bool(pr.get("i")) if pr is not None else None))
    font = None if ref is None and body is None else (ref, tuple(runs))
    effect_ref = child(style, "effectRef") if style is not None else None
    sp_pr = child(el, "spPr")
    lst = child(sp_pr, "effectLst") if sp_pr is not None else None
    dag = child(sp_pr, "effectDag") if sp_pr is not None else None
    effects = []
    if dag is not None:
        effects.append(("effectDag",))
    elif lst is not None:
        kept = [e for e in lst if local(e.tag) in EFFECT_ORDER]
        kept.sort(key=lambda e: EFFECT_ORDER.index(local(e.tag)))
        effects = [effect_of(e) for e in kept]
    ref_index = int(effect_ref.get("idx", "0")) if effect_ref is not None else None
    has_effects = effect_ref is not None or lst is not None or dag is not None
    return font, ((ref_index, tuple(effects)) if has_effects else None)


def shape_item(z, rels, el):
    n = local(el.tag)
    if n not in ("sp", "pic", "cxnSp", "graphicFrame", "grpSp"):
        return None
    c = non_visual(el)
    name = c.get("name", "") if c is not None else ""
    descr = c.get("descr", "") if c is not None else ""
    hidden = boolean(c.get("hidden", "0")) if c is not None else False
    x = xfrm_of(el)
    rot = int(x.get("rot", "0")) / 60000.0 if x is not None else 0.0
    flip_h = boolean(x.get("flipH", "0")) if x is not None else False
    flip_v = boolean(x.get("flipV", "0")) if x is not None else False
    # The escher form turns the other way when only one of the two flips is set.
    if flip_h != flip_v:
        rot = -rot
    text = None
    md5 = None
    kind = {"sp": "shape", "pic": "picture", "cxnSp": "connector", "graphicFrame": "shape", "grpSp": "group"}[n]
    if n == "sp":
        nv = child(el, "nvSpPr")
        c_sp = child(nv, "cNvSpPr") if nv is not None else None
        if c_sp is not None and boolean(c_sp.get("txBox", "0")):
            kind = "textbox"
        body = child(el, "txBody")
        if body is not None:
            t = text_of(body)
            text = t if t else None
    elif n == "pic":
        bf = child(el, "blipFill")
        blip = child(bf, "blip") if bf is not None else None
        rid = rel_attr(blip, "embed") if blip is not None else None
        if rid and rid in rels:
            try:
                data = z.read(rels[rid])
            except KeyError:
                data = b""
            if data[:8] == b"\x89PNG\r\n\x1a\n" or data[:2] == b"\xff\xd8":
                md5 = hashlib.md5(data).hexdigest()
    elif n == "graphicFrame":
        g = child(el, "graphic")
        gd = child(g, "graphicData") if g is not None else None
        if gd is not None and gd.get("uri", "").endswith("/chart"):
            kind = "chart"
    kids = ()
    if n == "grpSp":
        kids = tuple(k for k in (shape_item(z, rels, e) for e in el) if k is not None)
    fill, line = own_fill_and_line(el, palette_of(z)) if n in ("sp", "cxnSp") else (None, None)
    return (kind, name, descr, hidden, rot, flip_h, flip_v, text, md5, kids, fill, line, preset_of(el, kind),
            style_of(el))


def preset_of(el, kind):
    """The preset name of a shape's or connector's outline, "" for an outline of its own (custGeom);
    None where the element names none (the default outline, text boxes, pictures, frames, groups)."""
    if kind not in ("shape", "connector") or local(el.tag) not in ("sp", "cxnSp"):
        return None
    sp_pr = child(el, "spPr")
    if sp_pr is None:
        return None
    prst = child(sp_pr, "prstGeom")
    if prst is not None:
        return prst.get("prst", "")
    return "" if child(sp_pr, "custGeom") is not None else None


def marker(el):
    col = child(el, "col")
    row = child(el, "row")
    return (int(col.text) if col is not None else 0, int(row.text) if row is not None else 0)


def drawing_parts(z):
    """(sheet, drawing root, its relationships) of every worksheet drawing of an open package, the
    sheets in workbook order and each sheet's drawings in the order its drawing elements name them."""
    main = None
    for r in ET.fromstring(z.read("_rels/.rels")):
        if r.get("Type", "").endswith("/officeDocument"):
            main = r.get("Target").lstrip("/")
    wb = ET.fromstring(z.read(main))
    wb_rels = rels_of(z, main)
    sheets = child(wb, "sheets")
    for si, s in enumerate(children(sheets, "sheet") if sheets is not None else [], 1):
        part = wb_rels.get(rel_attr(s, "id"))
        if not part:
            continue
        try:
            ws = ET.fromstring(z.read(part))
        except KeyError:
            continue
        if local(ws.tag) != "worksheet":
            continue
        ws_rels = rels_of(z, part)
        for d in children(ws, "drawing"):
            dpart = ws_rels.get(rel_attr(d, "id"))
            if not dpart:
                continue
            try:
                dr = ET.fromstring(z.read(dpart))
            except KeyError:
                continue
            yield si, dr, rels_of(z, dpart)


def view(path):
    """{(sheet, position): (cells, item)} for every anchored object of every worksheet."""
    out = {}
    positions = {}
    with zipfile.ZipFile(path) as z:
        for si, dr, d_rels in drawing_parts(z):
            for a in dr:
                kind = local(a.tag)
                if kind not in ("absoluteAnchor", "oneCellAnchor", "twoCellAnchor"):
                    continue
                item = None
                for e in a:
                    item = shape_item(z, d_rels, e)
                    if item is not None:
                        break
                if item is None:
                    continue
                cells = None
                if kind == "twoCellAnchor" and child(a, "to") is not None:
                    cells = marker(child(a, "from")) + marker(child(a, "to"))
                elif kind == "oneCellAnchor" and child(a, "from") is not None:
                    cells = marker(child(a, "from"))
                positions[si] = positions.get(si, 0) + 1
                out[(si, positions[si])] = (kind, cells, item)
    return out


def dump_font(f):
    if f is None:
        return None
    return (f.get("ref"), tuple((r.get("latin"), r.get("size"), r.get("bold"), r.get("italic"))
                                for r in f.get("runs", [])))


def dump_effects(e):
    if e is None:
        return None
    out = []
    for x in e.get("list", []):
        k = x.get("kind")
        if k in ("blur", "glow", "softEdge"):
            out.append((k, x.get("rad")))
        elif k in ("innerShdw", "outerShdw", "reflection"):
            out.append((k, x.get("blurRad"), x.get("dist"), x.get("dir")))
        elif k == "prstShdw":
            out.append((k, x.get("dist"), x.get("dir")))
        else:
            out.append((k,))
    return (e.get("ref"), tuple(out))


def items(doc, walked):
    """The dump's and the walk's items, keyed alike: (sheet, position, field)."""
    ours, theirs = {}, {}
    by_sheet = {}
    for s in doc.get("sheets", []):
        d = s.get("drawings")
        if d is not None:
            # Comments, form controls, embedded objects and autofilter arrows come from the legacy
            # drawing and the sheet's filter, not from the DrawingML parts this walk reads.
            by_sheet[s["index"]] = [o for o in d.get("objects", [])
                                    if o.get("kind") not in ("comment", "control", "ole")
                                    and not o.get("autoFilterArrow")]

    def compare(key, obj, item, kind, cells):
        tkind, name, descr, hidden, rot, fh, fv, text, md5, kids, fill, line, preset, style = item
        if style is not None:
            font, effects = style
            theirs[key + ("font",)] = font
            theirs[key + ("effects",)] = effects
        theirs[key + ("name",)] = (name, descr, hidden)
        theirs[key + ("kind",)] = tkind
        theirs[key + ("text",)] = text
        theirs[key + ("transform",)] = (rot, fh, fv)
        if md5:
            theirs[key + ("picture",)] = md5
        if cells is not None:
            theirs[key + ("cells",)] = cells
        theirs[key + ("children",)] = len(kids)
        if fill:
            theirs[key + ("fill",)] = fill
        if line:
            theirs[key + ("line",)] = line
        if preset is not None:
            theirs[key + ("preset",)] = preset
        if obj is None:
            return
        ours[key + ("name",)] = (obj.get("name", ""), obj.get("altText", ""), bool(obj.get("hidden")))
        ours[key + ("kind",)] = obj.get("kind")
        ours[key + ("text",)] = obj.get("text")
        ours[key + ("transform",)] = (float(obj.get("rotation") or 0), bool(obj.get("flipH")),
                                      bool(obj.get("flipV")))
        pic = obj.get("picture")
        if md5:
            ours[key + ("picture",)] = pic.get("md5") if pic else None
        a = obj.get("anchor")
        if cells is not None and a:
            ours[key + ("cells",)] = ((a["col1"], a["row1"], a["col2"], a["row2"]) if kind == "twoCellAnchor"
                                      else (a["col1"], a["row1"]))
        ours[key + ("children",)] = len(obj.get("children", []))
        of, ol = obj.get("fill") or {}, obj.get("line") or {}
        if fill:
            ours[key + ("fill",)] = (of.get("kind"), of.get("color") if fill[1] is not None else None)
        if line:
            ours[key + ("line",)] = ((bool(ol.get("visible")), None, None) if not line[0] else
                                     (bool(ol.get("visible")), ol.get("width") if line[1] is not None else None,
                                      ol.get("color") if line[2] is not None else None))
        if preset is not None:
            ours[key + ("preset",)] = obj.get("preset")
        if style is not None:
            ours[key + ("font",)] = dump_font(obj.get("font"))
            ours[key + ("effects",)] = dump_effects(obj.get("effects"))
        for i, k in enumerate(kids, 1):
            kid = obj["children"][i - 1] if i <= len(obj.get("children", [])) else None
            compare(key + ("child", i), kid, k, None, None)

    for (si, pos), (kind, cells, item) in walked.items():
        objs = by_sheet.get(si, [])
        obj = objs[pos - 1] if pos <= len(objs) else None
        compare((si, pos), obj, item, kind, cells)
    for si, objs in by_sheet.items():
        for pos in range(1, len(objs) + 1):
            if (si, pos) not in walked:
                ours[(si, pos, "name")] = (objs[pos - 1].get("name", ""),)
    def split(d):
        styles = {k: v for k, v in d.items() if k[-1] in ("font", "effects")}
        return {"drawingObjects": {k: v for k, v in d.items() if k not in styles}, "drawingStyles": styles}

    return split(ours), split(theirs)


def openpyxl_items(doc, path):
    """The pictures of each worksheet as openpyxl reads them (anchor start cell, the end cell of a
    two-cell anchor, MD5 of PNG and JPEG bytes), against the dump's pictures in order."""
    import openpyxl
    ours, theirs = {}, {}
    wb = openpyxl.load_workbook(path)
    sheets = {s["index"]: s for s in doc.get("sheets", [])}
    for si, ws in enumerate(wb.worksheets, 1):
        index = wb.sheetnames.index(ws.title) + 1
        s = sheets.get(index)
        drawings = s.get("drawings") if s else None
        pictures = [o for o in (drawings or {}).get("objects", []) if o.get("kind") == "picture"]
        for i, img in enumerate(getattr(ws, "_images", []), 1):
            a = img.anchor
            start = (a._from.col, a._from.row) if hasattr(a, "_from") else None
            end = (a.to.col, a.to.row) if type(a).__name__ == "TwoCellAnchor" else None
            data = img._data()
            # openpyxl re-encodes some kinds (a bitmap becomes PNG): only PNG and JPEG parts compare.
            kept = str(getattr(img, "format", "")).lower() in ("png", "jpeg", "jpg")
            md5 = hashlib.md5(data).hexdigest() if kept else None
            theirs[(index, i)] = (start, end, md5)
            if i <= len(pictures):
                o = pictures[i - 1]
                an = o.get("anchor") or {}
                pic = o.get("picture") or {}
                ours[(index, i)] = ((an.get("col1"), an.get("row1")) if start else None,
                                    (an.get("col2"), an.get("row2")) if end else None,
                                    pic.get("md5") if md5 else None)
    return {"pictures": ours}, {"pictures": theirs}
