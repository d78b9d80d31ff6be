#!/usr/bin/python3
"""The formatting of every chart of a BIFF8 workbook, read from the Workbook stream with olefile
alone, in the fields tabulo-dump prints for binary charts, and compared with the dump.

Per chart (in stream order, which is the dump's order: sheets in order, a sheet's embedded charts
after its drawing objects' OBJ records): each series' spPr (the LINEFORMAT, AREAFORMAT and GELFRAME
of its whole-series DATAFORMAT), the title (the TEXT block whose OBJECTLINK names the chart: spPr
of its FRAME, txPr of its FONTX, rich of its ALRUNS), each axis (kind, group, spPr of its axis line,
txPr of its FONTX, majorGridlines, title: the TEXT block of its axis parent that names its kind),
the legend (FRAME and FONTX), the plot area (the FRAME after PLOTAREA) and the chart area (the
chart's own FRAME). Fonts are the workbook's FONT records (file index 4 does not exist); fill and
line are null where their record is absent or automatic (fAuto), a colour null where it is the
chart's automatic colour (fAutoCo, or the colour index 0x4D of the default foreground).

    /usr/bin/python3 tools/oracles/xls_chart_formats.py [--dump PATH] [--check] FILE...

Prints the number of equal items; with --check the exit status is 1 when any item differs.
"""
import argparse
import json
import os
import struct
import subprocess
import sys

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "Charts"))
from chart_walk import records  # noqa: E402 - the record framing of the chart tree walk

BOF, FONT, PALETTE, CHART, BEGIN, END = 0x0809, 0x0031, 0x0092, 0x1002, 0x1033, 0x1034
SERIES, DATAFORMAT, LINEFORMAT, AREAFORMAT, GELFRAME = 0x1003, 0x1006, 0x1007, 0x100A, 0x1066
TEXT, FONTX, OBJECTLINK, FRAME, ALRUNS = 0x1025, 0x1026, 0x1027, 0x1032, 0x1050
AXISPARENT, AXIS, AXISLINEFORMAT, PLOTAREA, CHARTFORMAT, LEGEND = 0x1041, 0x101D, 0x1021, 0x1035, 0x1014, 0x1015

WEIGHTS = {-1: "hairline", 0: "narrow", 1: "medium", 2: "wide"}
DASHES = ["solid", "dash", "dot", "dashDot", "dashDotDot", "none", "darkGray", "mediumGray", "lightGray"]


def u16(d, at, default=0):
    return struct.unpack_from("<H", d, at)[0] if at + 2 <= len(d) else default


def font_of(d):
    """(name, height in twips, bold, italic) of a BIFF8 FONT record."""
    count, high = d[14], d[15] & 1
    raw = d[16:16 + count * (2 if high else 1)]
    name = raw.decode("utf-16-le" if high else "latin-1")
    return name, u16(d, 0), u16(d, 6) >= 700, bool(u16(d, 2) & 2)


class Node:
    def __init__(self, rid, data):
        self.id, self.data, self.kids = rid, data, None


def chart_trees(recs):
    """The tree of every CHART block: each node's kids are the records between the BEGIN after it
    and the matching END."""
    out = []
    i = 0
    while i < len(recs):
        if recs[i][0] != CHART:
            i += 1
            continue
        root = Node(*recs[i])
        current, stack = [root], []
        i += 1
        while i < len(recs):
            rid, data = recs[i]
            i += 1
            if rid == BEGIN:
                parent = current[-1]
                parent.kids = []
                stack.append(current)
                current = parent.kids
            elif rid == END:
                current = stack.pop()
                if not stack:
                    break
            elif rid != 0x003C:  # CONTINUE belongs to the record before it
                current.append(Node(rid, data))
        out.append(root)
    return out


def rgb(d, at):
    return "%02X%02X%02X" % (d[at], d[at + 1], d[at + 2])


def gel_fill_type(d):
    """The fill type property (0x180) of the first property table of a GELFRAME; 0 without it."""
    count = u16(d, 0) >> 4
    for k in range(count):
        at = 8 + 6 * k
        if at + 6 > len(d):
            break
        if u16(d, at) & 0x3FFF == 0x180:
            return struct.unpack_from("<I", d, at + 2)[0]
    return 0


def fill_kind(gel, pattern):
    if gel is not None:
        return {0: "solid", 1: "pattern", 2: "picture", 3: "picture", 9: "group"}.get(gel, "gradient")
    return "none" if pattern == 0 else "solid" if pattern == 1 else "pattern"


def line_fields(d):
    flags, icv = u16(d, 8), u16(d, 10)
    if flags & 1:
        return None
    auto_color = bool(flags & 8) or icv == 0x4D
    pattern = u16(d, 4)
    weight = struct.unpack_from("<h", d, 6)[0]
    return {"visible": pattern != 5, "width": None, "weight": WEIGHTS.get(weight),
            "color": None if auto_color else rgb(d, 0), "colorIndex": None if auto_color else icv,
            "dash": DASHES[pattern] if pattern < len(DASHES) else None}


def sp_pr(kids):
    """spPr of a block's first LINEFORMAT, AREAFORMAT and the GELFRAME after the area."""
    line = area = gel = None
    for n in kids or []:
        if n.id == LINEFORMAT and line is None:
            line = n.data
        elif n.id == AREAFORMAT and area is None:
            area = n.data
        elif n.id == GELFRAME and area is not None and gel is None:
            gel = gel_fill_type(n.data)
    fill = None
    if area is not None and not u16(area, 10) & 1:
        kind = fill_kind(gel, u16(area, 8))
        solid = kind == "solid"
        fill = {"kind": kind, "color": rgb(area, 0) if solid else None, "colorIndex": u16(area, 12) if solid else None}
    return {"fill": fill, "line": line_fields(line) if line is not None else None, "effects": None}


class Workbook:
    def __init__(self, path):
        recs = list(records(olefile.OleFileIO(path).openstream("Workbook").read()))
        self.fonts = []
        # The workbook's own palette: "RRGGBB" of colour indexes 8 on; empty without a PALETTE.
        self.palette = []
        for rid, d in recs[1:]:
            if rid == BOF:
                break
            if rid == FONT:
                self.fonts.append(font_of(d))
            elif rid == PALETTE:
                self.palette = [rgb(d, 2 + 4 * k) for k in range(min(u16(d, 0), (len(d) - 2) // 4))]
        self.charts = [self.chart(t) for t in chart_trees(recs)]

    def font(self, index):
        position = index if index < 4 else None if index == 4 else index - 1
        if position is None or position >= len(self.fonts):
            return {"latin": None, "size": None, "bold": None, "italic": None}
        name, height, bold, italic = self.fonts[position]
        return {"latin": name, "size": height * 5, "bold": bold, "italic": italic}

    def tx_pr(self, kids):
        for n in kids or []:
            if n.id == FONTX:
                return {"font": {"ref": None, "runs": [], "defaults": [self.font(u16(n.data, 0))]}}
        return None

    def label(self, text):
        """(what the text labels, its fields)"""
        link, frame, rich = 0, None, None
        for n in text.kids or []:
            if n.id == OBJECTLINK:
                link = u16(n.data, 0)
            elif n.id == FRAME and frame is None:
                frame = sp_pr(n.kids)
            elif n.id == ALRUNS:
                count = min(u16(n.data, 0), (len(n.data) - 2) // 4)
                runs = [dict({"first": u16(n.data, 2 + 4 * k)}, **self.font(u16(n.data, 4 + 4 * k))) for k in range(count)]
                rich = {"font": {"ref": None, "runs": runs, "defaults": []}} if runs else None
        return link, {"spPr": frame, "txPr": self.tx_pr(text.kids), "rich": rich}

    def axis(self, node, group):
        kinds = {0: "category", 1: "value", 2: "series"}
        lines, which = {}, None
        for n in node.kids or []:
            if n.id == AXISLINEFORMAT:
                which = u16(n.data, 0, 0xFFFF)
            elif n.id == LINEFORMAT:
                if which is not None and which not in lines:
                    lines[which] = n
                which = None
        axis_line = sp_pr([lines[0]]) if 0 in lines else {"fill": None, "line": None, "effects": None}
        return {"kind": kinds.get(u16(node.data, 0)), "group": group, "spPr": axis_line,
                "txPr": self.tx_pr(node.kids), "majorGridlines": sp_pr([lines[1]]) if 1 in lines else None,
                "title": None}

    def chart(self, root):
        c = {"series": [], "title": None, "axes": [], "legend": None, "plotArea": None, "spPr": None}
        group = 0
        for n in root.kids or []:
            if n.id == FRAME and c["spPr"] is None:
                c["spPr"] = sp_pr(n.kids)
            elif n.id == TEXT:
                link, fields = self.label(n)
                if link == 1 and c["title"] is None:
                    c["title"] = fields
            elif n.id == AXISPARENT:
                self.axis_parent(n.kids or [], group, c)
                group += 1
        for s in self.series_nodes(root):
            fmt = None
            for n in s.kids or []:
                if n.id == DATAFORMAT and u16(n.data, 0) == 0xFFFF:
                    fmt = sp_pr(n.kids)
                    break
            c["series"].append(fmt)
        return c

    def series_nodes(self, node):
        out = []
        for n in node.kids or []:
            if n.id == SERIES:
                out.append(n)
            out.extend(self.series_nodes(n))
        return out

    def axis_parent(self, kids, group, c):
        axes = []
        after_plot = False
        for n in kids:
            if n.id == AXIS:
                axes.append(self.axis(n, group))
            elif n.id == TEXT:
                link, fields = self.label(n)
                kind = {3: "category", 2: "value", 7: "series"}.get(link)
                for a in axes:
                    if a["kind"] == kind and a["title"] is None:
                        a["title"] = fields
                        break
            elif n.id == FRAME and after_plot and c["plotArea"] is None:
                c["plotArea"] = {"spPr": sp_pr(n.kids)}
            elif n.id == CHARTFORMAT:
                for m in n.kids or []:
                    if m.id == LEGEND and c["legend"] is None:
                        legend = {"spPr": None, "txPr": None}
                        for k in m.kids or []:
                            if k.id == TEXT:
                                legend["txPr"] = self.label(k)[1]["txPr"]
                            elif k.id == FRAME and legend["spPr"] is None:
                                legend["spPr"] = sp_pr(k.kids)
                        c["legend"] = legend
            after_plot = n.id == PLOTAREA
        c["axes"].extend(axes)


def dumped_charts(doc):
    return [c for s in doc["sheets"] for c in (s.get("charts") or [])]


KEYS = ("title", "axes", "legend", "plotArea", "spPr")


def compare(path, dump):
    """[(item, ours, theirs)] of one file and the number of items."""
    book = Workbook(path)
    run = subprocess.run([dump, path], capture_output=True)
    if run.returncode != 0:
        return [("dump", "failed", None)], 1
    charts = dumped_charts(json.loads(run.stdout))
    diffs, n = [], 0
    for i, theirs in enumerate(book.charts):
        ours = charts[i] if i < len(charts) else {}
        series = ours.get("series") or []
        items = [(("series", k), series[k].get("spPr") if k < len(series) else "missing", s)
                 for k, s in enumerate(theirs["series"])]
        items += [((key,), ours.get(key, "missing"), theirs[key]) for key in KEYS]
        for key, a, b in items:
            n += 1
            if a != b:
                diffs.append(((i,) + key, a, b))
    if len(charts) != len(book.charts):
        diffs.append((("charts",), len(charts), len(book.charts)))
    return diffs, n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build/test/tools/tabulo-dump"))
    ap.add_argument("--check", action="store_true")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    total = bad = 0
    for path in a.files:
        diffs, n = compare(path, a.dump)
        total += n
        bad += len(diffs)
        for key, ours, theirs in diffs:
            print(f"{os.path.basename(path)} {key}: dump {ours!r} records {theirs!r}")
    print(f"binary chart formats: {total - bad}/{total} equal")
    return 1 if a.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
