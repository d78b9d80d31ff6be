#!/usr/bin/python3
"""The formats of package charts against the same charts saved as .xls by LibreOffice.

Every package workbook with charts among the arguments is saved as .xls by a headless LibreOffice
(its own profile, a temporary folder); the .xls is dumped with tabulo-dump, and each chart's
series, axes, title, plot area, legend and chart area are compared with the chart part read with
ElementTree (the reading of tools/oracles/xlsx-chart-properties.py):
- fill: the kind, and the colour of a solid fill;
- line: shown or not, its colour, and its width as the weight class the binary records keep;
- font: the typeface and size of axis labels (the axis' txPr), titles (the first run of the rich
  text, else its paragraph defaults, else the title's txPr) and the legend (its txPr).

What LibreOffice keeps: an item counts only where the package part sets it (a fill element, a line
with a fill of its own, a colour, a width, a typeface or size; theme fonts such as +mn-lt and colours the other oracle
leaves out are not set) and where LibreOffice's .xls holds an explicit record for it, as the chart
records read with olefile alone say (tools/oracles/xls_chart_formats.py): a LINEFORMAT or AREAFORMAT
without its automatic flag, a colour without the automatic-colour flag, a FONTX. An item the
package sets but LibreOffice writes as automatic is counted apart as "not kept" and listed with
--verbose. The dump is compared with that olefile reading over every chart as well.

Widths: the binary records keep a weight class (hairline, narrow, medium, wide), which LibreOffice
chooses from the width; saving charts with lines of 0.1 to 4 pt showed 0.1 pt hairline, 0.25 to
1 pt narrow, 1.25 to 1.75 pt medium and 2 pt and wider wide. A width between those steps (0.1 to
0.25, 1 to 1.25, 1.75 to 2 pt, ends excluded) is not compared.

Colours: LibreOffice writes a colour's exact RGB into the record beside the index of a palette
entry of its own PALETTE; the dump prints the RGB. The script counts the kept colours whose
palette entry differs from the RGB, for information.

    /usr/bin/python3 tools/oracles/lo-xls-chart-properties.py [--dump PATH] [--keep DIR] [--verbose] FILE|FOLDER...

Needs LibreOffice (Debian's libreoffice-calc-nogui); not run in CI.
"""
import argparse
import glob
import json
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import types
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import xls_chart_formats as records  # noqa: E402
from xlsx_charts_oracle import GROUPS, AXES, chart_parts, kid, kids, local  # noqa: E402

# The package side is the reading of the package chart-properties oracle (a file name with dashes).
package = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "xlsx-chart-properties.py")))
SKIP, SLOTS = package.SKIP, package.SLOTS

PT = 12700  # EMU


def weight_class(width):
    """The weight LibreOffice writes for a width in EMU; SKIP between its steps or without one."""
    if not isinstance(width, int):
        return SKIP
    if width <= 0.1 * PT:
        return "hairline"
    if 0.25 * PT <= width <= 1 * PT:
        return "narrow"
    if 1.25 * PT <= width <= 1.75 * PT:
        return "medium"
    if width >= 2 * PT:
        return "wide"
    return SKIP


def package_font(*elements):
    """(typeface, size) of the first element that sets each; SKIP for one that none sets or a
    theme typeface."""
    latin = size = None
    for el in elements:
        if el is None:
            continue
        if latin is None:
            l = kid(el, "latin")
            latin = l.get("typeface") if l is not None else None
        if size is None and el.get("sz"):
            size = int(el.get("sz"))
    if latin is None or latin.startswith("+"):
        latin = SKIP
    return (latin, size if size is not None else SKIP)


def def_rpr(tx):
    """The defRPr of the first paragraph of a txPr or rich element."""
    p = kid(tx, "p") if tx is not None else None
    ppr = kid(p, "pPr") if p is not None else None
    return kid(ppr, "defRPr") if ppr is not None else None


def first_rpr(rich):
    for p in kids(rich, "p") if rich is not None else []:
        for r in kids(p, "r"):
            return kid(r, "rPr")
    return None


class Items:
    """(key, package value, dump value, kept) of the compared items."""

    def __init__(self):
        self.rows = []

    def sp_pr(self, key, part_el, dumped, recorded, theme, mapped):
        props = package.part_props(part_el, theme, mapped)
        if props is None:
            return
        fill, line = props
        if fill is not None:
            kind, color = fill
            want = (kind, color if kind == "solid" else None)
            got = dumped.get("fill") if dumped else None
            kept = bool(recorded and recorded.get("fill"))
            self.rows.append((key + ("fill",), want, (got["kind"], got["color"]) if got else None, kept,
                              recorded["fill"]["colorIndex"] if kept and kind == "solid" else None))
        ln = kid(part_el, "ln")
        if line is not None and not any(local(c.tag) in package.FILLS for c in kids(ln)):
            # A line without a fill of its own takes the element's automatic line: the package
            # sets its width at most, which tells nothing without the line.
            line = None
        if line is not None:
            visible, color, width = line
            got = dumped.get("line") if dumped else None
            rec = recorded.get("line") if recorded else None
            self.rows.append((key + ("line",), (visible, weight_class(width) if visible else SKIP),
                              (got["visible"], got["weight"]) if got else None, bool(rec), None))
            if visible and color not in (None, SKIP):
                kept = bool(rec) and rec["color"] is not None
                self.rows.append((key + ("lineColor",), color, got["color"] if got else None, kept,
                                  rec["colorIndex"] if kept else None))

    def font(self, key, want, dumped, recorded):
        if want == (SKIP, SKIP):
            return
        got = None
        if dumped and dumped.get("font") and dumped["font"]["defaults"]:
            d = dumped["font"]["defaults"][0]
            got = (d["latin"], d["size"])
        self.rows.append((key + ("font",), want, got, bool(recorded), None))


def axis_kind(a, scatter):
    kind = AXES.get(local(a.tag))
    if kind == "value" and scatter:
        pos = kid(a, "axPos")
        if pos is not None and pos.get("val") in ("b", "t"):
            return "category"
    return "series" if kind == "series" else "value" if kind == "value" else "category"


def chart_items(key, root, dumped, recorded, theme, out):
    override = kid(root, "clrMapOvr")
    mapped = override is not None and any(SLOTS.get(k, k) != v for k, v in override.attrib.items())
    chart = kid(root, "chart")
    plot = kid(chart, "plotArea") if chart is not None else None
    out.sp_pr(key + ("chartArea",), kid(root, "spPr"), dumped.get("spPr"), recorded.get("spPr"), theme, mapped)
    if plot is not None:
        out.sp_pr(key + ("plotArea",), kid(plot, "spPr"), (dumped.get("plotArea") or {}).get("spPr"),
                  (recorded.get("plotArea") or {}).get("spPr"), theme, mapped)
    title = kid(chart, "title") if chart is not None else None
    label_items(key + ("title",), title, dumped.get("title"), recorded.get("title"), theme, mapped, out)
    legend = kid(chart, "legend") if chart is not None else None
    if legend is not None:
        dl, rl = dumped.get("legend") or {}, recorded.get("legend") or {}
        out.sp_pr(key + ("legend",), kid(legend, "spPr"), dl.get("spPr"), rl.get("spPr"), theme, mapped)
        out.font(key + ("legend",), package_font(def_rpr(kid(legend, "txPr"))), dl.get("txPr"), rl.get("txPr"))
    groups = [g for g in kids(plot) if local(g.tag) in GROUPS] if plot is not None else []
    series = [s for g in groups for s in kids(g, "ser")]
    # The .xls keeps each trendline and error bar as a series of its own below its parent series:
    # the package's series are the .xls series without a parent.
    own = [i for i, x in enumerate(dumped.get("series") or []) if x.get("parent") is None]
    ds, rs = dumped.get("series") or [], recorded.get("series") or []
    for k, s in enumerate(series):
        i = own[k] if k < len(own) else len(ds)
        out.sp_pr(key + ("series", k), kid(s, "spPr"), ds[i].get("spPr") if i < len(ds) else None,
                  rs[i] if i < len(rs) else None, theme, mapped)
    scatter = any(local(g.tag) in ("scatterChart", "bubbleChart") for g in groups)
    axes = [a for a in kids(plot) if local(a.tag) in AXES] if plot is not None else []
    seen = {}
    for a in axes:
        kind = axis_kind(a, scatter)
        n = seen.get(kind, 0)
        seen[kind] = n + 1
        da = [x for x in dumped.get("axes") or [] if x["kind"] == kind]
        ra = [x for x in recorded.get("axes") or [] if x["kind"] == kind]
        d, r = (da[n] if n < len(da) else {}), (ra[n] if n < len(ra) else {})
        akey = key + ("axis", kind, n)
        out.sp_pr(akey, kid(a, "spPr"), d.get("spPr"), r.get("spPr"), theme, mapped)
        grid = kid(a, "majorGridlines")
        if grid is not None:
            out.sp_pr(akey + ("majorGridlines",), kid(grid, "spPr"), d.get("majorGridlines"),
                      r.get("majorGridlines"), theme, mapped)
        out.font(akey, package_font(def_rpr(kid(a, "txPr"))), d.get("txPr"), r.get("txPr"))
        label_items(akey + ("title",), kid(a, "title"), d.get("title"), r.get("title"), theme, mapped, out)


def label_items(key, title, dumped, recorded, theme, mapped, out):
    if title is None or len(title) == 0:
        return
    tx = kid(title, "tx")
    rich = kid(tx, "rich") if tx is not None else None
    dumped, recorded = dumped or {}, recorded or {}
    out.sp_pr(key, kid(title, "spPr"), dumped.get("spPr"), recorded.get("spPr"), theme, mapped)
    want = package_font(first_rpr(rich), def_rpr(rich), def_rpr(kid(title, "txPr")))
    out.font(key, want, dumped.get("txPr"), recorded.get("txPr"))


def files(args):
    for a in args:
        if os.path.isdir(a):
            yield from sorted(f for f in glob.glob(os.path.join(a, "*")) if f.lower().endswith((".xlsx", ".xlsm")))
        else:
            yield a


def has_charts(path):
    try:
        with zipfile.ZipFile(path) as z:
            return any(n.startswith("xl/charts/chart") for n in z.namelist())
    except zipfile.BadZipFile:
        return False


def convert(paths, folder):
    profile = tempfile.mkdtemp(prefix="lo-xls-charts-")
    try:
        subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                        "--convert-to", "xls", "--outdir", folder] + paths, check=True, capture_output=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build/test/tools/tabulo-dump"))
    ap.add_argument("--keep", help="save the .xls copies here instead of a temporary folder")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    books = [p for p in files(a.paths) if has_charts(p)]
    folder = a.keep or tempfile.mkdtemp(prefix="lo-xls-charts-out-")
    os.makedirs(folder, exist_ok=True)
    convert(books, folder)
    kept = equal = not_kept = palette_off = charts = 0
    by_kind = {}
    record_items = record_diffs = 0
    for path in books:
        xls = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".xls")
        if not os.path.exists(xls):
            print(f"{os.path.basename(path)}: LibreOffice wrote no .xls")
            continue
        diffs, n = records.compare(xls, a.dump)
        record_items += n
        record_diffs += len(diffs)
        for key, ours, theirs in diffs:
            print(f"{os.path.basename(xls)} {key}: dump {ours!r} records {theirs!r}")
        book = records.Workbook(xls)
        doc = json.loads(subprocess.run([a.dump, xls], capture_output=True, check=True).stdout)
        out = Items()
        with zipfile.ZipFile(path) as z:
            theme = package.theme_colors(z)
            # LibreOffice keeps the sheets and each sheet's charts in order; a chart sheet becomes a
            # worksheet holding the chart.
            for si, ci, cpart in chart_parts(z, ET.fromstring):
                dumped = (doc["sheets"][si].get("charts") or []) if si < len(doc["sheets"]) else []
                index = sum(len(s.get("charts") or []) for s in doc["sheets"][:si]) + ci
                if ci >= len(dumped) or index >= len(book.charts):
                    print(f"{os.path.basename(path)} chart {si}/{ci}: not in the .xls")
                    continue
                charts += 1
                chart_items((si, ci), ET.fromstring(z.read(cpart)), dumped[ci], book.charts[index], theme, out)
        for key, want, got, is_kept, icv in out.rows:
            if not is_kept:
                not_kept += 1
                if a.verbose:
                    print(f"{os.path.basename(path)} {key}: not kept (package {want!r}, .xls {got!r})")
                continue
            kept += 1
            ok = package.same(want, got)
            equal += ok
            counts = by_kind.setdefault(key[-1], [0, 0])
            counts[0] += ok
            counts[1] += 1
            if not ok:
                print(f"{os.path.basename(path)} {key}: package {want!r} .xls {got!r}")
            color = want if isinstance(want, str) else want[1] if isinstance(want, tuple) else None
            if ok and icv is not None and 8 <= icv < 8 + len(book.palette) and isinstance(color, str):
                palette_off += book.palette[icv - 8] != color
    rate = 100.0 * equal / kept if kept else 100.0
    print(f"dump against the .xls records: {record_items - record_diffs}/{record_items} equal")
    print(f"package against LibreOffice's .xls: {equal}/{kept} kept items equal ({rate:.2f}%) over {charts} charts "
          f"of {len(books)} workbooks; {not_kept} items the package sets written as automatic; "
          f"{palette_off} equal colours whose palette entry differs from their RGB")
    print("by item: " + ", ".join(f"{k} {v[0]}/{v[1]}" for k, v in sorted(by_kind.items())))
    if not a.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
