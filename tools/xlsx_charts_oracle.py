"""An independent reading of the chart parts of a package, for tools/dump-compare.py.

Walks the package with zipfile and lxml: the workbook part's sheets in order; for a chart sheet
the first chart its drawing names, for a worksheet the charts of the graphic frames of its
drawing parts in document order (groups included). For each chart: the chart-group elements in
document order, the axes (kind and id), the style (the c14 form inside markup-compatibility
elements counts: the choice that names c14 is read, as a reader that knows c14 does), and per
series its group, name (formula or literal text), category (or x), value (or y) and bubble-size
formula text and cached point counts, the type of its last trendline (a series keeps one), and
its error-bar and data-label counts. The dump is reduced to the same items.

Normalisations, each for a reason:
- Formula texts compare without "$" and with sheet names unquoted where they need no quotes:
  the model writes its tokens back, the file has the writer's spelling.
- A multi-level category cache counts the points of its first level (the innermost labels).
"""

import re
import sys
import zipfile

from lxml import etree

from xlsx_drawings_oracle import rel_attr, rels_of  # the same package walk

MAIN_NS = ("http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main")
C14 = "http://schemas.microsoft.com/office/drawing/2007/8/2/chart"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
GROUPS = ("areaChart", "area3DChart", "lineChart", "line3DChart", "stockChart", "radarChart", "scatterChart",
          "pieChart", "pie3DChart", "doughnutChart", "barChart", "bar3DChart", "ofPieChart", "surfaceChart",
          "surface3DChart", "bubbleChart")
AXES = {"valAx": "value", "catAx": "category", "dateAx": "date", "serAx": "series"}
TRENDLINES = {"exp", "linear", "log", "movingAvg", "poly", "power"}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def kids(el, name=None):
    return [c for c in el if local(c.tag) == name or (name is None and isinstance(c.tag, str))]


def kid(el, name):
    k = kids(el, name)
    return k[0] if k else None


def formula(text):
    if text is None:
        return None
    text = text.replace("$", "")
    return re.sub(r"'([A-Za-z_][A-Za-z0-9_.]*)'!", r"\1!", text)


def source(el):
    """(formula, points) of a data source element, or None."""
    if el is None:
        return None
    f, points = None, 0
    for ref in kids(el):
        name = local(ref.tag)
        if name in ("strRef", "numRef", "multiLvlStrRef"):
            fe = kid(ref, "f")
            f = formula(fe.text or "") if fe is not None else None
            cache = kid(ref, {"strRef": "strCache", "numRef": "numCache", "multiLvlStrRef": "multiLvlStrCache"}[name])
        elif name in ("strLit", "numLit"):
            f, cache = None, ref
        else:
            continue
        if cache is None:
            points = 0
        elif name == "multiLvlStrRef":
            lvls = kids(cache, "lvl")
            points = len(kids(lvls[0], "pt")) if lvls else 0
        else:
            points = len(kids(cache, "pt"))
    return (f, points)


def series_name(ser):
    tx = kid(ser, "tx")
    if tx is None:
        return None
    ref, v = kid(tx, "strRef"), kid(tx, "v")
    if ref is not None:
        fe = kid(ref, "f")
        return ("f", formula(fe.text or "") if fe is not None else None)
    return ("v", v.text or "" if v is not None else "")


def resolve_mc(el):
    """The children of el with AlternateContent replaced by the c14 choice, or else the fallback."""
    out = []
    for c in kids(el):
        if local(c.tag) != "AlternateContent":
            out.append(c)
            continue
        chosen = None
        for branch in kids(c):
            if local(branch.tag) == "Choice" and branch.get("Requires") == "c14":
                chosen = branch
                break
        if chosen is None:
            chosen = kid(c, "Fallback")
        if chosen is not None:
            out.extend(kids(chosen))
    return out


def chart_view(root):
    style = 2
    for c in resolve_mc(root):
        if local(c.tag) == "style":
            style = int(c.get("val", "2"))
    chart = kid(root, "chart")
    plot = kid(chart, "plotArea") if chart is not None else None
    groups, axes, series = [], [], []
    for gi, g in enumerate(el for el in (kids(plot) if plot is not None else []) if local(el.tag) in GROUPS):
        groups.append(local(g.tag))
        for ser in kids(g, "ser"):
            cat = kid(ser, "cat") if kid(ser, "cat") is not None else kid(ser, "xVal")
            val = kid(ser, "val") if kid(ser, "val") is not None else kid(ser, "yVal")
            trend = kids(ser, "trendline")
            ttype = None
            if trend:
                t = kid(trend[-1], "trendlineType")
                ttype = t.get("val") if t is not None else "linear"
                ttype = ttype if ttype in TRENDLINES else "linear"
            series.append((gi, series_name(ser), source(cat), source(val), source(kid(ser, "bubbleSize")), ttype,
                           len(kids(ser, "errBars")), kid(ser, "dLbls") is not None))
    for a in kids(plot) if plot is not None else []:
        if local(a.tag) in AXES:
            ax = kid(a, "axId")
            axes.append((AXES[local(a.tag)], int(ax.get("val", "0")) if ax is not None else 0))
    return {"groups": tuple(groups), "axes": tuple(axes), "style": style, "series": series,
            "settings": chart_settings(chart, plot)}


def boolean(el, absent=False):
    """A boolean element: absent gives the default, no val gives true."""
    if el is None:
        return absent
    return el.get("val", "true") in ("1", "true")


def val(el, name, default=None):
    k = kid(el, name) if el is not None else None
    return k.get("val", default) if k is not None else default


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def has_content(el):
    """A reader takes a self-closing element for an absent one."""
    return el is not None and (len(el) > 0 or bool((el.text or "").strip()))


GROUPINGS = {"standard": "standard", "stacked": "stacked", "percentStacked": "percentStacked"}
GROUPED = ("barChart", "bar3DChart", "lineChart", "line3DChart", "areaChart", "area3DChart")
VARIED = GROUPED + ("pieChart", "pie3DChart", "doughnutChart", "ofPieChart", "radarChart", "scatterChart",
                    "bubbleChart")


def text_runs(el):
    return "".join(t.text or "" for t in el.iter() if local(t.tag) == "t")


def chart_settings(chart, plot):
    """The chart's title, legend, each group's main settings, each axis' crossing, position,
    deletion, scaling and number format, and each series' data-label settings."""
    out = {}
    title = kid(chart, "title") if chart is not None else None
    if has_content(title):
        tx = kid(title, "tx")
        ref = kid(tx, "strRef") if has_content(tx) else None
        f = kid(ref, "f") if ref is not None else None
        rich = kid(tx, "rich") if has_content(tx) else None
        out["title"] = (formula(f.text or "") if f is not None else None,
                        text_runs(rich) if rich is not None else None)
    else:
        out["title"] = None
    legend = kid(chart, "legend") if chart is not None else None
    if has_content(legend):
        pos = val(legend, "legendPos", "")
        entries = tuple((int(val(e, "idx", "0")), boolean(kid(e, "delete")))
                        for e in kids(legend, "legendEntry") if has_content(e))
        out["legend"] = (pos if pos in ("b", "tr", "t", "l") else "r", entries)
    else:
        out["legend"] = None
    groups = [el for el in (kids(plot) if plot is not None else []) if local(el.tag) in GROUPS]
    for gi, g in enumerate(groups):
        name = local(g.tag)
        bar_dir = None
        if name in ("barChart", "bar3DChart"):
            bar_dir = "bar" if val(g, "barDir") == "bar" else "col"
        grouping = None
        if name in GROUPED:
            el = kid(g, "grouping")
            grouping = "standard" if el is None else GROUPINGS.get(el.get("val"), "clustered")
        vary = boolean(kid(g, "varyColors")) if name in VARIED else False
        ids = tuple(int(a.get("val", "0")) for a in kids(g, "axId"))
        out[("group", gi)] = (bar_dir, grouping, vary, ids)
        for si, ser in enumerate(kids(g, "ser")):
            d = kid(ser, "dLbls")
            if d is None:
                continue
            fmt = kid(d, "numFmt")
            out[("labels", gi, si)] = (boolean(kid(d, "delete")), len(kids(d, "dLbl")),
                                       *(boolean(kid(d, k), None) if kid(d, k) is not None else None
                                         for k in ("showVal", "showCatName", "showSerName", "showPercent")),
                                       fmt.get("formatCode", "") if fmt is not None else "")
    axes = [a for a in (kids(plot) if plot is not None else []) if local(a.tag) in AXES]
    for ai, a in enumerate(axes):
        pos = val(a, "axPos", "") or "l"
        scaling = kid(a, "scaling")
        if has_content(scaling):
            log = number(val(scaling, "logBase"))
            scale = (number(val(scaling, "min")), number(val(scaling, "max")),
                     "maxMin" if val(scaling, "orientation") == "maxMin" else "minMax", log if log else None)
        else:
            scale = (None, None, None, None)
        fmt = kid(a, "numFmt")
        out[("axis", ai)] = (int(val(a, "crossAx", "0")), pos[0] if pos[0] in "btr" else "l",
                             boolean(kid(a, "delete")), scale, fmt.get("formatCode", "") if fmt is not None else "")
    return out


def frame_charts(el, out, depth=0):
    """The chart relationship ids of the graphic frames under el, in document order."""
    if depth > 64:
        return
    for c in kids(el):
        if local(c.tag) == "chart" and rel_attr(c, "id"):
            out.append(rel_attr(c, "id"))
        else:
            frame_charts(c, out, depth + 1)


def chart_parts(z, parse=None):
    """(0-based sheet index, chart index, chart part name) over the workbook's sheets, in the order
    the dump lists charts; parse reads a part's XML (lxml's by default)."""
    parse = parse or etree.fromstring
    wb_rels = rels_of(z, "xl/workbook.xml")
    wb = parse(z.read("xl/workbook.xml"))
    sheets = [s for el in kids(wb, "sheets") for s in kids(el, "sheet")]
    for si, s in enumerate(sheets):
        part = wb_rels.get(rel_attr(s, "id"))
        if part is None or part not in z.namelist():
            continue
        root = parse(z.read(part))
        is_chart = local(root.tag) == "chartsheet"
        rels = rels_of(z, part)
        charts = []
        for d in kids(root, "drawing"):
            dpart = rels.get(rel_attr(d, "id"))
            if dpart is None or dpart not in z.namelist():
                continue
            drels = rels_of(z, dpart)
            ids = []
            frame_charts(parse(z.read(dpart)), ids)
            charts.extend(drels.get(rid) for rid in ids if drels.get(rid) in z.namelist())
        if is_chart:
            charts = charts[:1]
        for ci, cpart in enumerate(charts):
            yield si, ci, cpart


def view(path):
    """{(1-based sheet index, chart index): chart view} over the workbook's sheets."""
    with zipfile.ZipFile(path) as z:
        return {(si + 1, ci): chart_view(etree.fromstring(z.read(cpart))) for si, ci, cpart in chart_parts(z)}


def dump_series(x):
    def link(key):
        s = x[key]
        return (formula(s["formula"]), s["points"]) if s else None
    name = x["name"]
    if name is None:
        n = None
    elif name["kind"] == "v":
        n = ("v", name["text"])
    else:
        n = ("f", formula(name["formula"]))
    labels = x["dataLabels"] is not None
    return (x["group"], n, link("categories"), link("values"), link("bubbleSizes"), x["trendline"], x["errorBars"],
            labels)


def items(doc, walked):
    """(ours, theirs): the facet "charts" of both readings."""
    ours, theirs, settings = {}, {}, {}
    for s in doc["sheets"]:
        for ci, c in enumerate(s["charts"] or []):
            key = (s["index"], ci)
            ours[key + ("groups",)] = tuple(g["element"] for g in c["groups"])
            ours[key + ("axes",)] = tuple((a["kind"], a["id"]) for a in c["axes"])
            ours[key + ("style",)] = c["style"]
            for k, x in enumerate(c["series"]):
                ours[key + (k,)] = dump_series(x)
            settings[key] = dump_settings(c)
    for key, c in walked.items():
        theirs[key + ("groups",)] = c["groups"]
        theirs[key + ("axes",)] = c["axes"]
        theirs[key + ("style",)] = c["style"]
        for k, x in enumerate(c["series"]):
            theirs[key + (k,)] = x
    ours_settings, theirs_settings = {}, {}
    for key in set(settings) | set(walked):
        a, b = settings.get(key, {}), walked[key]["settings"] if key in walked else {}
        for k in set(a) | set(b):
            ours_settings[key + (k,)] = a.get(k)
            theirs_settings[key + (k,)] = b.get(k)
    return {"charts": ours, "chartSettings": ours_settings}, {"charts": theirs, "chartSettings": theirs_settings}


def dump_settings(c):
    """The dump's chart reduced as chart_settings reduces the part."""
    out = {}
    t = c["title"]
    out["title"] = (formula(t["formula"]), t["text"]) if t else None
    lg = c["legend"]
    out["legend"] = (lg["position"], tuple((e["idx"], e["delete"]) for e in lg["entries"])) if lg else None
    for gi, g in enumerate(c["groups"]):
        out[("group", gi)] = (g["barDir"], g["grouping"], g["varyColors"], tuple(g["axisIds"]))
    per_group = {}
    for x in c["series"]:
        si = per_group.get(x["group"], 0)
        per_group[x["group"]] = si + 1
        d = x["dataLabels"]
        if d:
            out[("labels", x["group"], si)] = (d["delete"], d["labels"], d["showVal"], d["showCatName"],
                                               d["showSerName"], d["showPercent"], d["numFmt"])
    for ai, a in enumerate(c["axes"]):
        out[("axis", ai)] = (a["crossAx"], a["position"], a["deleted"],
                             (a["min"], a["max"], a["orientation"], a["logBase"]), a["numFmt"])
    return out


def openpyxl_items(doc, path):
    """(ours, theirs): per worksheet chart, the series count and each series' value reference,
    as openpyxl's chart reader gives them (chart sheets and charts it cannot read are left out)."""
    import openpyxl
    wb = openpyxl.load_workbook(path)
    ours, theirs = {}, {}
    names = [s["name"] for s in doc["sheets"]]
    for ws in wb.worksheets:
        if ws.title not in names:
            continue
        si = names.index(ws.title)
        dumped = [c for c in (doc["sheets"][si]["charts"] or [])]
        for ci, ch in enumerate(getattr(ws, "_charts", [])):
            if ci >= len(dumped):
                theirs[(si, ci)] = "missing"
                continue
            ours_series = [x for x in dumped[ci]["series"]]
            theirs_series = []
            groups = [ch] + list(getattr(ch, "_charts", []))[1:]
            for group in groups:
                for s in group.series:
                    ref = s.val.numRef.f if s.val is not None and s.val.numRef is not None else None
                    if ref is None and s.yVal is not None and s.yVal.numRef is not None:
                        ref = s.yVal.numRef.f
                    theirs_series.append(formula(ref))
            theirs[(si, ci)] = tuple(theirs_series)
            ours[(si, ci)] = tuple(formula(x["values"]["formula"]) if x["values"] else None for x in ours_series)
            # The group kinds, and each series' name, category (or x) and bubble-size references.
            theirs[(si, ci, "groups")] = tuple(g.tagname for g in groups)
            ours[(si, ci, "groups")] = tuple(g["element"] for g in dumped[ci]["groups"])
            theirs[(si, ci, "links")] = tuple(openpyxl_links(s) for g in groups for s in g.series)
            ours[(si, ci, "links")] = tuple(
                ((formula(x["name"]["formula"]) if x["name"] else None),
                 (formula(x["categories"]["formula"]) if x["categories"] else None),
                 (formula(x["bubbleSizes"]["formula"]) if x["bubbleSizes"] else None)) for x in ours_series)
    return {"chartsOpenpyxl": ours}, {"chartsOpenpyxl": theirs}


def openpyxl_links(s):
    def ref_of(src):
        if src is None:
            return None
        for kind in ("numRef", "strRef", "multiLvlStrRef"):
            r = getattr(src, kind, None)
            if r is not None:
                return formula(r.f)
        return None
    name = s.tx.strRef.f if s.tx is not None and s.tx.strRef is not None else None
    cat = s.cat if s.cat is not None else s.xVal
    return (formula(name), ref_of(cat), ref_of(s.bubbleSize))


if __name__ == "__main__":
    for key, c in sorted(view(sys.argv[1]).items()):
        print(key, c)
