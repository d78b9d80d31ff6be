#!/usr/bin/python3
"""The charts of .xls workbooks saved as .xlsx by LibreOffice, a third chart writer: each .xls of
the folders given whose dump holds charts is converted (soffice --headless --convert-to xlsx), and

- the chart parts of the copy are compared with the lxml walk of tools/xlsx_charts_oracle.py
  (group kinds, axes, style, and per series its name, data-source formulas, point counts,
  trendline, error bars and labels), as the drawingml oracle of tools/dump-compare.py does;
- the charts of the copy are compared with the charts the binary reader finds in the .xls: per
  sheet the number of charts, per chart the group kinds and per series the value and category
  formulas.

    /usr/bin/python3 tools/oracles/lo-xls-charts.py [--dump PATH] [--converted DIR] [--verbose] FILE|FOLDER...

--converted names a folder that holds (or receives) the copies, under the same base names. Nothing
of the corpus is kept in the checkout. Normalisations, each for a reason:
- Formulas compare as xlsx_charts_oracle.formula spells them (no "$", sheet names unquoted where
  they need no quotes): each side writes its own tokens back.
- Group kinds compare as a sorted list per chart, and only where both sides have the same number
  of series: a writer may split or merge groups.

What stays different (corpus of this writing): LibreOffice 7.4 writes no chart for the chart sheet
of apachepoi_26100.xls, writes the surface chart of apachepoi_49581.xls as a 3-D bar chart, and
gives a series without categories of apachepoi_49581.xls the categories of the chart's first
series.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import xlsx_charts_oracle  # noqa: E402


def dump(tool, path):
    out = subprocess.run([tool, path], capture_output=True, text=True).stdout
    try:
        d = json.loads(out)
    except ValueError:
        return None
    return None if "error" in d else d


def charts_of(doc):
    return {s["index"]: s["charts"] for s in doc["sheets"] if s.get("charts")}


def link(src):
    return xlsx_charts_oracle.formula(src["formula"]) if src and src.get("formula") else None


def chart_summary(c):
    return {"groups": sorted(g["kind"] for g in c["groups"]),
            "series": [(link(x.get("categories")), link(x.get("values"))) for x in c["series"]]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--converted")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    files = []
    for p in args.paths:
        files += sorted(glob.glob(os.path.join(p, "*.xls"))) if os.path.isdir(p) else [p]
    out_dir = args.converted or tempfile.mkdtemp(prefix="lo-xls-charts-")
    os.makedirs(out_dir, exist_ok=True)
    walk = {"items": 0, "equal": 0}
    cross = {"charts": 0, "count": 0, "groups": 0, "series": 0, "series_equal": 0}
    diffs = []
    converted = 0
    for f in files:
        xls = dump(args.dump, f)
        if not xls or not charts_of(xls):
            continue
        base = os.path.splitext(os.path.basename(f))[0]
        target = os.path.join(out_dir, base + ".xlsx")
        if not os.path.exists(target):
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(out_dir, "profile"),
                            "--headless", "--convert-to", "xlsx", "--outdir", out_dir, f], capture_output=True)
        doc = dump(args.dump, target) if os.path.exists(target) else None
        if not doc:
            diffs.append((base, "no readable xlsx copy"))
            continue
        converted += 1
        ours_all, theirs_all = xlsx_charts_oracle.items(doc, xlsx_charts_oracle.view(target))
        found = []
        for facet in ("charts", "chartSettings"):
            ours, theirs = ours_all[facet], theirs_all[facet]
            for key in sorted(set(ours) | set(theirs), key=repr):
                walk["items"] += 1
                if ours.get(key) == theirs.get(key):
                    walk["equal"] += 1
                else:
                    diffs.append((base, "lxml %r: ours %r, theirs %r" % (key, ours.get(key), theirs.get(key))))
        binary, copy = charts_of(xls), charts_of(doc)
        for sheet in sorted(set(binary) | set(copy)):
            a, b = binary.get(sheet, []), copy.get(sheet, [])
            found.append("sheet %d: %d/%d" % (sheet, len(a), len(b)))
            for i in range(max(len(a), len(b))):
                cross["charts"] += 1
                if i >= len(a) or i >= len(b):
                    diffs.append((base, "sheet %d chart %d only in the %s" % (sheet, i, "copy" if i >= len(a) else "xls")))
                    continue
                cross["count"] += 1
                x, y = chart_summary(a[i]), chart_summary(b[i])
                same_count = len(x["series"]) == len(y["series"])
                if x["groups"] == y["groups"] or not same_count:
                    cross["groups"] += 1
                else:
                    diffs.append((base, "sheet %d chart %d groups: xls %r, copy %r" % (sheet, i, x["groups"], y["groups"])))
                for k in range(max(len(x["series"]), len(y["series"]))):
                    cross["series"] += 1
                    sa = x["series"][k] if k < len(x["series"]) else None
                    sb = y["series"][k] if k < len(y["series"]) else None
                    if sa == sb:
                        cross["series_equal"] += 1
                    else:
                        diffs.append((base, "sheet %d chart %d series %d: xls %r, copy %r" % (sheet, i, k, sa, sb)))
        print("%s: %s" % (base, ", ".join(found)))
    print("files converted %d; lxml walk of the copies: %d/%d items equal; xls against copy: charts %d, present %d, "
          "groups %d, series %d/%d equal" % (converted, walk["equal"], walk["items"], cross["charts"], cross["count"],
                                            cross["groups"], cross["series_equal"], cross["series"]))
    for name, why in diffs if args.verbose else diffs[:40]:
        print("  %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
