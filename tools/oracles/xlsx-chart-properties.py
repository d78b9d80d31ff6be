#!/usr/bin/python3
"""The shape and text properties of package charts, as tabulo-dump shows them, compared with the
chart parts read with zipfile and ElementTree.

For every chart the dump lists (the charts of a sheet's drawings in document order, a chart sheet's
own), per series, axis, title (the chart's and each axis'), plot area, legend and the chart space:
- the fill of spPr: its kind (none, solid, gradient, pattern, picture, group; null without a fill
  element) and the colour of a solid fill;
- the line (ln) of spPr: shown or not (a noFill line is not), its colour and its width (w);
- the font of txPr: the typeface (latin) and size (sz) of each paragraph's default run properties,
  and for a title's rich text the typeface and size of each run.

Colours: an sRGB colour as written, or as its legacy palette index names it (the rule of
xlsx_drawings_oracle.srgb_text, over the styles part's palette); a scheme colour through the theme part's colour scheme (tx1,
bg1, tx2, bg2 standing for dk1, lt1, dk2, lt2; a system colour slot by its lastClr); lumMod and
lumOff applied in HLS, the channels then allowed one unit apart for rounding. Normalisations, each
for a reason:
- A colour with any other transform, a preset or system colour written in the chart, or a scheme
  colour of a chart whose colour map override maps a slot elsewhere is not compared (its kind is):
  the dump writes system colours as references, the other transforms are rendering matters, and
  the model resolves scheme colours through the workbook's map.
- A line's width is compared where ln gives one: without it the drawing layer takes the theme's
  line width, which the part does not say.

    /usr/bin/python3 tools/oracles/xlsx-chart-properties.py [--dump PATH] [--verbose] [--check] FILE|FOLDER...

Prints the rate of equal items; with --check the exit status is 1 when any item differs.
"""
import argparse
import colorsys
import glob
import json
import os
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from xlsx_charts_oracle import GROUPS, AXES, chart_parts, kid, kids, local  # noqa: E402 - the same walk
import dump_corpus  # noqa: E402 - the documents of a run that dumped the corpus once
from xlsx_drawings_oracle import DEFAULT_PALETTE, palette_of, rels_of, srgb_text  # noqa: E402

SKIP = "?"  # a value the comparison leaves out
SLOTS = {"tx1": "dk1", "bg1": "lt1", "tx2": "dk2", "bg2": "lt2"}


def theme_colors(z):
    """{slot: "RRGGBB" or None for a system colour} of the workbook's theme part."""
    out = {}
    for part in rels_of(z, "xl/workbook.xml").values():
        if "theme/" not in part or part not in z.namelist():
            continue
        root = ET.fromstring(z.read(part))
        for scheme in root.iter():
            if local(scheme.tag) != "clrScheme":
                continue
            for slot in scheme:
                rgb, system = kid(slot, "srgbClr"), kid(slot, "sysClr")
                value = rgb.get("val") if rgb is not None else system.get("lastClr") if system is not None else None
                out[local(slot.tag)] = value.upper() if value else None
            return out
    return out


# The key under which the theme colours of a package also hold its palette.
PALETTE = "(palette)"


def color_of(el, theme, mapped):
    """"RRGGBB" of the colour choice inside el (a fill element), SKIP where not compared, None
    without one."""
    if el is None:
        return None
    choice = next(iter(kids(el)), None)
    if choice is None:
        return None
    name = local(choice.tag)
    if name == "srgbClr":
        rgb = srgb_text(choice, theme.get(PALETTE, DEFAULT_PALETTE))
    elif name == "schemeClr" and not mapped:
        rgb = theme.get(SLOTS.get(choice.get("val"), choice.get("val")))
        if rgb is None:
            return SKIP
    else:
        return SKIP
    mod, off = 1.0, 0.0
    for t in kids(choice):
        n = local(t.tag)
        if n == "lumMod":
            mod = int(t.get("val", "100000")) / 100000
        elif n == "lumOff":
            off = int(t.get("val", "0")) / 100000
        elif n != "alpha":
            return SKIP
    if (mod, off) == (1.0, 0.0):
        return rgb
    r, g, b = (int(rgb[i:i + 2], 16) / 255 for i in (0, 2, 4))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    r, g, b = colorsys.hls_to_rgb(h, min(max(l * mod + off, 0.0), 1.0), s)
    return ("~", tuple(round(c * 255) for c in (r, g, b)))


FILLS = {"noFill": "none", "solidFill": "solid", "gradFill": "gradient", "pattFill": "pattern",
         "blipFill": "picture", "grpFill": "group"}


def part_props(sp_pr, theme, mapped):
    """(fill, line) of an spPr element; None without one."""
    if sp_pr is None:
        return None
    fill = None
    for c in kids(sp_pr):
        if local(c.tag) in FILLS:
            kind = FILLS[local(c.tag)]
            fill = (kind, color_of(c, theme, mapped) if kind == "solid" else None)
    ln = kid(sp_pr, "ln")
    line = None
    if ln is not None:
        visible = kid(ln, "noFill") is None
        solid = kid(ln, "solidFill")
        width = int(ln.get("w")) if ln.get("w", "").isdigit() else SKIP
        line = (visible, color_of(solid, theme, mapped) if solid is not None else None, width)
    return (fill, line)


def dump_props(p):
    if p is None:
        return None
    f, l = p["fill"], p["line"]
    return ((f["kind"], f["color"]) if f else None,
            (l["visible"], l["color"], l["width"]) if l else None)


def fonts(props):
    return [(p.get("latin") if p else None, p.get("size") if p else None) for p in props]


def part_font(tx_pr, runs=False):
    """Per paragraph the (typeface, size) its defRPr sets (or, for rich text, per run its rPr)."""
    if tx_pr is None or not kids(tx_pr, "p"):
        return None
    out = []
    for p in kids(tx_pr, "p"):
        if runs:
            for r in kids(p):
                if local(r.tag) == "r":
                    out.append(run_font(kid(r, "rPr")))
        else:
            ppr = kid(p, "pPr")
            d = kid(ppr, "defRPr") if ppr is not None else None
            out.append(run_font(d) if d is not None else None)
    return out


def run_font(el):
    if el is None:
        return (None, None)
    latin = kid(el, "latin")
    size = el.get("sz")
    return (latin.get("typeface") if latin is not None else None, int(size) if size else None)


def dump_font(t, runs=False):
    if t is None or t["font"] is None:
        return None
    f = t["font"]
    if runs:
        return fonts(f["runs"])
    return [None if d is None else (d["latin"], d["size"]) for d in f["defaults"]]


def same(a, b):
    """Equal, where SKIP leaves a value out and a computed colour may be one unit off."""
    if a == SKIP or b == SKIP:
        return True
    if isinstance(a, tuple) and len(a) == 2 and a[0] == "~":
        if not isinstance(b, str) or len(b) != 6:
            return False
        return all(abs(int(b[2 * i:2 * i + 2], 16) - a[1][i]) <= 1 for i in range(3))
    if isinstance(b, tuple) and len(b) == 2 and b[0] == "~":
        return same(b, a)
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def title_items(key, part_title, dumped, theme, mapped, out):
    has = part_title is not None and len(part_title) > 0
    tx = kid(part_title, "tx") if has else None
    rich = kid(tx, "rich") if tx is not None else None
    out[key + ("spPr",)] = (part_props(kid(part_title, "spPr"), theme, mapped) if has else None,
                            dump_props(dumped["spPr"]) if dumped else None)
    out[key + ("txPr",)] = (part_font(kid(part_title, "txPr")) if has else None,
                            dump_font(dumped["txPr"]) if dumped else None)
    out[key + ("rich",)] = (part_font(rich, True) if rich is not None else None,
                            dump_font(dumped["rich"], True) if dumped else None)


def chart_items(key, root, c, theme, out):
    """{item key: (part value, dump value)} of one chart."""
    # A colour map override that maps every slot to itself changes nothing.
    override = kid(root, "clrMapOvr")
    mapped = override is not None and any(SLOTS.get(k, k) != v for k, v in override.attrib.items())
    chart = kid(root, "chart")
    plot = kid(chart, "plotArea") if chart is not None else None
    title_items(key + ("title",), kid(chart, "title") if chart is not None else None, c["title"], theme, mapped, out)
    out[key + ("plotArea",)] = (part_props(kid(plot, "spPr"), theme, mapped) if plot is not None else None,
                                dump_props(c["plotArea"]["spPr"]) if c["plotArea"] else None)
    out[key + ("chartSpace", "spPr")] = (part_props(kid(root, "spPr"), theme, mapped), dump_props(c["spPr"]))
    out[key + ("chartSpace", "txPr")] = (part_font(kid(root, "txPr")), dump_font(c["txPr"]))
    legend = kid(chart, "legend") if chart is not None else None
    has = legend is not None and len(legend) > 0
    out[key + ("legend", "spPr")] = (part_props(kid(legend, "spPr"), theme, mapped) if has else None,
                                     dump_props(c["legend"]["spPr"]) if c["legend"] else None)
    out[key + ("legend", "txPr")] = (part_font(kid(legend, "txPr")) if has else None,
                                     dump_font(c["legend"]["txPr"]) if c["legend"] else None)
    groups = [g for g in kids(plot) if local(g.tag) in GROUPS] if plot is not None else []
    series = [s for g in groups for s in kids(g, "ser")]
    for k, s in enumerate(series):
        d = c["series"][k] if k < len(c["series"]) else None
        out[key + ("series", k)] = (part_props(kid(s, "spPr"), theme, mapped), dump_props(d["spPr"]) if d else "missing")
    axes = [a for a in kids(plot) if local(a.tag) in AXES] if plot is not None else []
    for i, a in enumerate(axes):
        d = c["axes"][i] if i < len(c["axes"]) else None
        out[key + ("axis", i, "spPr")] = (part_props(kid(a, "spPr"), theme, mapped),
                                          dump_props(d["spPr"]) if d else "missing")
        out[key + ("axis", i, "txPr")] = (part_font(kid(a, "txPr")), dump_font(d["txPr"]) if d else "missing")
        title_items(key + ("axis", i, "title"), kid(a, "title"), d["title"] if d else None, theme, mapped, out)


def items(path, doc):
    out = {}
    with zipfile.ZipFile(path) as z:
        theme = theme_colors(z)
        theme[PALETTE] = palette_of(z)
        for si, ci, cpart in chart_parts(z, ET.fromstring):
            charts = doc["sheets"][si]["charts"] if si < len(doc["sheets"]) else None
            if not charts or ci >= len(charts):
                out[(si, ci)] = ("chart", "missing")
                continue
            chart_items((si, ci), ET.fromstring(z.read(cpart)), charts[ci], theme, out)
    return out


def files(args):
    for a in args:
        if os.path.isdir(a):
            for f in sorted(glob.glob(os.path.join(a, "*"))):
                if f.lower().endswith((".xlsx", ".xlsm")):
                    yield f
        else:
            yield a


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build/test/tools/tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--dumps", help="a folder of tools/dump_corpus.py: its documents serve before the tool runs")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    equal = total = charts = given = given_equal = 0
    for path in files(a.paths):
        try:
            with zipfile.ZipFile(path) as z:
                if not any(n.startswith("xl/charts/chart") for n in z.namelist()):
                    continue
        except zipfile.BadZipFile:
            continue
        entry = dump_corpus.lookup(a.dumps, path) or dump_corpus.dump_one(a.dump, path, [])
        if entry.get("finding"):
            print(f"{path}: tabulo-dump reported: {entry['finding']}", file=sys.stderr)
        if entry["status"] != 0 or entry["doc"] is None or entry.get("finding"):
            print(f"{os.path.basename(path)}: the dump failed", file=sys.stderr)
            total += 1
            continue
        found = items(path, entry["doc"])
        charts += len({k[:2] for k in found})
        for k, (theirs, ours) in sorted(found.items(), key=lambda kv: repr(kv[0])):
            total += 1
            ok = same(theirs, ours)
            equal += ok
            if theirs is not None:
                given += 1
                given_equal += ok
            if ok:
                pass
            elif a.verbose or a.check:
                print(f"{os.path.basename(path)} {k}: part {theirs!r} dump {ours!r}")
    rate = 100.0 * equal / total if total else 100.0
    print(f"chart properties: {equal}/{total} equal ({rate:.2f}%) over {charts} charts; "
          f"of the {given} the parts set, {given_equal} equal")
    return 1 if a.check and equal != total else 0


if __name__ == "__main__":
    sys.exit(main())
