"""The settings of the sheets of a package as python3-openpyxl reads them (and, for what openpyxl
does not read, as a zipfile/ElementTree walk of the sheet part reads it), in the normalised view of
tools/dump-compare.py (facet -> {key: value}), and the same view of the dump.

Facets: sheetProps (code name, tab colour), sheetView (the view flags, zoom, panes and selections
of the first view), mergedRanges, hyperlinks, pageSetup (paper, scale, fit, first page, copies,
orientation, resolutions, centring, margins, the six header and footer texts and their flags),
pageBreaks (manual row and column breaks), sheetProtection (the sixteen flags and the password
verifier), protectedRanges, autoFilter (its range), background (picture kind and size).

Normalisations, each for a reason:
- A tab colour is compared as the dump writes it: "RRGGBB" without openpyxl's alpha byte, or the
  theme slot, or the palette index, with the tint.
- openpyxl gives a selection without activeCell or sqref the value "A1"; the model takes a missing
  active cell from the first range and a missing range from the active cell, so selections are
  compared where the file writes both.
- The model reports paper, scale, copies, orientation and resolutions as the printing defaults
  (0, 100, 1, portrait, 100) while the page setup says the printer defaults are not used
  (usePrinterDefaults="0" sets the record's no-printer-data bit) and states none of them; the
  oracle side is put in the same terms. LibreOffice writes usePrinterDefaults="0" beside the values
  it states: those count as stated. The first page number counts only with useFirstPageNumber.
- openpyxl gives default margins (0.75 and 1 inch) to a sheet without pageMargins, where the model
  keeps the four side margins unset: side margins are compared where the model has them.
- A sheet without pageSetup keeps the model's default SETUP record (no printer data) and one
  without headerFooter the binary defaults of its flags, where openpyxl answers the package
  defaults: those are compared where the sheet part writes the element.
- Header and footer texts are read from the sheet part: openpyxl renders its parsed sections anew
  (in left, centre, right order, with a blank after a font size, "_x000a_" for a line break, and
  nothing of a text it cannot parse), where the model keeps the text as written.
- A sheet without a sheetView gets openpyxl's default view; the model's window is compared where the
  part writes one.
- A resolution outside 0..2147483646 (files write 4294967292) is not stored: the record keeps 600.
- A scale outside the schema's 10..400 and a number of copies below 1 (LibreOffice writes 0 for
  both) print as the defaults, 100 % and one copy, which the model reports; openpyxl gives them as
  written.
- Sheet protection is compared for sheets whose protection element protects the sheet; the model
  reports a missing objects or scenarios flag as protected (the binary rule).
- openpyxl does not read protected ranges or the background picture: those are read from the sheet
  part (and the picture part's bytes).
"""
import posixpath
import re
import zipfile
import xml.etree.ElementTree as ET

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
PANES = {"bottomRight": 0, "topRight": 1, "bottomLeft": 2}


def _range(ref):
    ref = ref.replace("$", "")
    a, _, b = ref.partition(":")
    return a if not b or a == b else ref


def _tab_color(c):
    if c is None:
        return None
    tint = float(c.tint or 0)
    if c.type == "rgb" and isinstance(c.rgb, str):
        return ("rgb", c.rgb[-6:].upper(), tint)
    if c.type == "theme":
        return ("theme", c.theme, tint)
    if c.type == "indexed":
        return ("index", c.indexed, tint)
    return None


def _dump_tab_color(c):
    if c is None:
        return None
    if c["theme"] is not None:
        return ("theme", c["theme"], c["tint"])
    if c["index"] is not None:
        return ("index", c["index"], c["tint"])
    return ("rgb", c["rgb"], c["tint"])


def _sheet_root(path, part):
    if part is None:
        return None, None
    with zipfile.ZipFile(path) as z:
        try:
            root = ET.fromstring(z.read(part))
        except KeyError:
            return None, None
        rels = {}
        rel_part = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
        if rel_part in z.namelist():
            for r in ET.fromstring(z.read(rel_part)).iter(PKG_REL + "Relationship"):
                rels[r.get("Id")] = (r.get("Target"), r.get("TargetMode"))
        picture = root.find(MAIN + "picture")
        size = kind = None
        if picture is not None and picture.get(REL + "id") in rels:
            target, mode = rels[picture.get(REL + "id")]
            if mode != "External":
                name = posixpath.normpath(posixpath.join(posixpath.dirname(part), target)).lstrip("/")
                if target.startswith("/"):
                    name = target.lstrip("/")
                try:
                    data = z.read(name)
                    size = len(data)
                    kind = _picture_kind(data)
                except KeyError:
                    pass
        return root, (kind, size) if size else None


def _picture_kind(data):
    if data.startswith(b"\x89PNG"):
        return "png"
    if data.startswith(b"\xff\xd8"):
        return "jpeg"
    if data.startswith(b"GIF8"):
        return "gif"
    if data.startswith(b"BM"):
        return "bmp"
    if data[:4] in (b"II*\x00", b"MM\x00*"):
        return "tiff"
    if data[:4] == b"\x01\x00\x00\x00" and data[40:44] == b" EMF":
        return "emf"
    if data[:4] == b"\xd7\xcd\xc6\x9a":
        return "wmf"
    return "unknown"


def _bool(v):
    return bool(v) if v is not None else False


def _flag(v, default):
    return default if v is None else bool(v)


def openpyxl_items(v, ws, si, path, part):
    props = ws.sheet_properties
    v["sheetProps"][si] = (props.codeName or None, _tab_color(props.tabColor))
    # An attribute openpyxl leaves at None takes the value of a new sheet; it reads no dialog sheets.
    outline, setup = props.outlinePr, props.pageSetUpPr
    v["sheetOptions"][si] = (
        _flag(setup and setup.autoPageBreaks, True), False, _flag(outline and outline.applyStyles, False),
        _flag(outline and outline.summaryBelow, True), _flag(outline and outline.summaryRight, True),
        _flag(setup and setup.fitToPage, False), _flag(outline and outline.showOutlineSymbols, True),
        _bool(props.syncHorizontal), _bool(props.syncVertical), _bool(props.transitionEvaluation),
        _bool(props.transitionEntry), _range(props.syncRef) if props.syncRef else None,
        props.published is not False, props.enableFormatConditionsCalculation is not False)
    views = ws.views.sheetView
    if views:
        sv = views[0]
        view = sv.view or "normal"
        v["sheetView"][(si, "flags")] = (_bool(sv.showFormulas), sv.showGridLines is not False,
                                         sv.showRowColHeaders is not False, sv.showZeros is not False,
                                         _bool(sv.rightToLeft), _bool(sv.tabSelected),
                                         _range(sv.topLeftCell) if sv.topLeftCell else "A1")
        v["sheetView"][(si, "zoom")] = (sv.zoomScale, sv.zoomScaleNormal or 0, sv.zoomScaleSheetLayoutView or 0,
                                        sv.zoomScalePageLayoutView or 0, view)
        p = sv.pane
        if p is not None:
            v["sheetView"][(si, "panes")] = (p.state in ("frozen", "frozenSplit"),
                                             [int(float(p.xSplit or 0)), int(float(p.ySplit or 0))],
                                             _range(p.topLeftCell) if p.topLeftCell else "A1",
                                             PANES.get(p.activePane, 3))
    merged = sorted(str(r) for r in ws.merged_cells.ranges)
    if merged:
        v["mergedRanges"][si] = merged
    links = {}
    for cell in ws._cells.values():
        link = cell.hyperlink
        if link is None or link.ref in links:
            continue
        target = link.target or ""
        if not target:
            kind = "workbook"
        elif target.lower().startswith("file:///"):
            kind, target = "unc", target[8:]
        elif "://" in target or target.startswith("mailto:"):
            kind = "url"
        else:
            kind = "file"
        links[link.ref] = (kind, target, link.location or "", link.display or "", link.tooltip)
    for ref, value in links.items():
        v["hyperlinks"][(si, _range(ref))] = value
    for name, breaks in (("rows", ws.row_breaks), ("columns", ws.col_breaks)):
        for b in breaks.brk:
            if b.man:
                v["pageBreaks"][(si, name, b.id + 1)] = (int(b.min or 0) + 1, int(b.max or 0) + 1)
    prot = ws.protection
    if prot.sheet:
        v["sheetProtection"][si] = (
            True, _bool(prot.objects), _bool(prot.scenarios), not prot.formatCells, not prot.formatColumns,
            not prot.formatRows, not prot.insertColumns, not prot.insertRows, not prot.insertHyperlinks,
            not prot.deleteColumns, not prot.deleteRows, not _bool(prot.selectLockedCells), not prot.sort,
            not prot.autoFilter, not prot.pivotTables, not _bool(prot.selectUnlockedCells),
            prot.password.upper() if prot.password else None)
    if ws.auto_filter.ref:
        v["autoFilter"][si] = _range(ws.auto_filter.ref)
    root, picture = _sheet_root(path, part)
    _page_setup_of_openpyxl(v, ws, si, root)
    if root is not None and root.find(MAIN + "sheetViews/" + MAIN + "sheetView") is None:
        for key in ("flags", "zoom", "panes"):
            v["sheetView"].pop((si, key), None)
    # openpyxl answers defaults for a sheet without pageSetup or headerFooter, where the model
    # keeps a default SETUP record (no printer data) and the binary defaults of the header flags.
    for element, key in (("pageSetup", "page"), ("headerFooter", "headers")):
        if root is not None and root.find(MAIN + element) is None:
            v["pageSetup"].pop((si, key), None)
    if picture:
        v["background"][si] = picture
    if root is not None:
        for pr in root.iter(MAIN + "protectedRange"):
            ranges = tuple(_range(r) for r in (pr.get("sqref") or "").split())
            password = pr.get("password")
            v["protectedRanges"][(si, pr.get("name"))] = (ranges, password.upper() if password else None)


def _header_text(root, name):
    """The text of a header or footer element, its _xHHHH_ escapes decoded."""
    el = root.find(MAIN + "headerFooter/" + MAIN + name) if root is not None else None
    if el is None or el.text is None:
        return ""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), el.text)


def _page_setup_of_openpyxl(v, ws, si, root):
    ps = ws.page_setup
    printer = ps.usePrinterDefaults is not False
    paper = int(ps.paperSize) if ps.paperSize is not None else 1
    scale = int(ps.scale) if ps.scale is not None else 100
    copies = int(ps.copies) if ps.copies is not None else 1
    # Outside the schema's ranges the printer uses the defaults.
    scale = scale if 10 <= scale <= 400 else 100
    copies = copies if 1 <= copies <= 65535 else 1
    landscape = ps.orientation == "landscape"
    # A resolution outside 0..2147483646 is not stored: the record keeps its 600.
    hdpi = int(ps.horizontalDpi) if ps.horizontalDpi is not None else 600
    vdpi = int(ps.verticalDpi) if ps.verticalDpi is not None else 600
    hdpi = hdpi if 0 <= hdpi <= 2147483646 else 600
    vdpi = vdpi if 0 <= vdpi <= 2147483646 else 600
    stated = any(getattr(ps, a) is not None for a in ("paperSize", "scale", "orientation", "horizontalDpi",
                                                       "verticalDpi", "copies"))
    if not printer and not stated:
        paper, scale, copies, landscape, hdpi, vdpi = 0, 100, 1, False, 100, 100
    first = int(ps.firstPageNumber) if ps.firstPageNumber is not None else 1
    v["pageSetup"][(si, "page")] = (paper, scale, int(ps.fitToWidth) if ps.fitToWidth is not None else 1,
                                    int(ps.fitToHeight) if ps.fitToHeight is not None else 1,
                                    first if ps.useFirstPageNumber else None, copies, landscape, hdpi, vdpi)
    po = ws.print_options
    m = ws.page_margins
    v["pageSetup"][(si, "print")] = (_bool(po.horizontalCentered), _bool(po.verticalCentered),
                                     float(m.header), float(m.footer))
    v["pageSetup"][(si, "margins")] = (float(m.left), float(m.right), float(m.top), float(m.bottom))
    hf = ws.HeaderFooter
    texts = tuple(_header_text(root, k) for k in ("oddHeader", "oddFooter", "evenHeader", "evenFooter",
                                                  "firstHeader", "firstFooter"))
    v["pageSetup"][(si, "headers")] = texts + (_bool(hf.differentOddEven), _bool(hf.differentFirst),
                                               hf.scaleWithDoc is not False, hf.alignWithMargins is not False)


SHEET_OPTIONS = ("autoPageBreaks", "dialogSheet", "applyStyles", "summaryBelow", "summaryRight", "fitToPage",
                 "showOutlineSymbols", "syncHorizontal", "syncVertical", "transitionEvaluation", "transitionEntry",
                 "syncCell", "published", "formatConditionsCalculation")


def dump_items(v, s, si):
    v["sheetProps"][si] = (s["codeName"], _dump_tab_color(s["tabColor"]))
    if s["kind"] == "worksheet" and s["sheetOptions"] is not None:
        v["sheetOptions"][si] = tuple(s["sheetOptions"][k] for k in SHEET_OPTIONS)
    w, z, p = s["window"], s["zoom"], s["panes"]
    if w is not None:
        v["sheetView"][(si, "flags")] = (w["showFormulas"], w["showGridLines"], w["showHeadings"], w["showZeros"],
                                         w["rightToLeft"], w["selected"], w["topLeftCell"])
    if z is not None:
        v["sheetView"][(si, "zoom")] = (z["scl"], z["normal"], z["pageBreakPreview"], z["pageLayout"], z["view"])
    if p is not None:
        v["sheetView"][(si, "panes")] = (p["frozen"], p["split"], p["topLeftCell"], p["activePane"])
    if s["mergedRanges"]:
        v["mergedRanges"][si] = sorted(s["mergedRanges"])
    for h in s["hyperlinks"] or []:
        v["hyperlinks"][(si, h["range"])] = (h["type"], h["target"], h["textMark"], h["description"], h["tooltip"])
    ps = s["pageSetup"]
    if ps is not None:
        m = ps["margins"]
        v["pageSetup"][(si, "page")] = (ps["paperSize"], ps["scale"], ps["fitWidth"], ps["fitHeight"], ps["pageStart"],
                                        ps["copies"], ps["landscape"], ps["hResolution"], ps["vResolution"])
        v["pageSetup"][(si, "print")] = (ps["hCentered"], ps["vCentered"], m["header"], m["footer"])
        if m["left"] is not None:
            v["pageSetup"][(si, "margins")] = (m["left"], m["right"], m["top"], m["bottom"])
        v["pageSetup"][(si, "headers")] = tuple(ps[k] for k in ("header", "footer", "evenHeader", "evenFooter",
                                                                "firstHeader", "firstFooter", "differentOddEven",
                                                                "differentFirst", "scaleWithDoc", "alignWithMargins"))
    pb = s["pageBreaks"]
    if pb is not None:
        for name in ("rows", "columns"):
            for b in pb[name]:
                v["pageBreaks"][(si, name, b["position"])] = (b["first"], b["last"])
    pr = s["protection"]
    if pr is not None and pr["contents"]:
        v["sheetProtection"][si] = tuple(pr[k] for k in (
            "contents", "objects", "scenarios", "formatCells", "formatColumns", "formatRows", "insertColumns",
            "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows", "selectLockedCells", "sort",
            "autoFilter", "pivotTables", "selectUnlockedCells", "passwordVerifier"))
    for r in (pr or {}).get("protectedRanges", []):
        v["protectedRanges"][(si, r["name"])] = (tuple(r["ranges"]), r["passwordVerifier"])
    af = s["autoFilter"]
    if af is not None and af.get("range"):
        v["autoFilter"][si] = af["range"]
    if s["background"] is not None:
        v["background"][si] = (s["background"]["type"], s["background"]["size"])


def margins_restricted(ours, theirs):
    """Side margins are compared where the model has them, a page setup and header flags where the
    sheet part writes them, views where the part has one (see above)."""
    mine, other = ours.get("pageSetup", {}), theirs.get("pageSetup", {})
    for k in list(other):
        if k[1] == "margins" and k not in mine:
            del other[k]
    for k in list(mine):
        if k[1] in ("page", "headers") and k not in other:
            del mine[k]
    views, other_views = ours.get("sheetView", {}), theirs.get("sheetView", {})
    for k in list(views):
        if k not in other_views:
            del views[k]
