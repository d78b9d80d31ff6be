#!/usr/bin/python3
"""The autofilter of every sheet of the BIFF8 workbooks given (files or folders), as the dump's
`autoFilter` key gives it through the workbook file's operations, against Apache POI
(tools/oracles/PoiAutoFilter.java): whether the sheet has a filter (POI: an AUTOFILTERINFO record),
its drop-down count, and its range (POI: the sheet's _FilterDatabase name). A sheet whose
_FilterDatabase name outlived its filter has no filter and no range on our side; such sheets are
counted apart. Needs libapache-poi-java and default-jdk-headless; not run by CI.

    compare-autofilter-poi.py [--dump build/test/tools/tabulo-dump] PATH...
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar", "/usr/share/java/commons-compress.jar"]


def files_of(paths):
    for p in paths:
        if os.path.isdir(p):
            for n in sorted(os.listdir(p)):
                if n.lower().endswith(".xls"):
                    yield os.path.join(p, n)
        else:
            yield p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    args = ap.parse_args()
    build = tempfile.mkdtemp(prefix="poi-af-")
    cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
    subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, os.path.join(HERE, "PoiAutoFilter.java")], check=True)
    paths = list(files_of(args.paths))
    poi = {}
    out = subprocess.run(["java", "-cp", cp, "PoiAutoFilter"] + paths, capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) == 4:
            poi[(f[0], int(f[1]))] = (f[2], f[3])
    counts = {"sheets": 0, "has": 0, "drops": 0, "range": 0, "filters": 0, "staleNames": 0}
    diffs = []
    for path in paths:
        name = os.path.basename(path)
        run = subprocess.run([args.dump, path], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        if not lines:
            continue
        ours = json.loads(lines[0])
        if "error" in ours:
            continue
        for i, sheet in enumerate(ours["sheets"], start=1):
            theirs = poi.get((name, i))
            af = sheet.get("autoFilter")
            if theirs is None or af is None:
                continue
            drops, ref = theirs
            counts["sheets"] += 1
            has = af["columns"] >= 0
            where = "%s!%d" % (name, i)
            if drops != "-":
                counts["filters"] += 1
            elif ref != "-":
                counts["staleNames"] += 1
            checks = [("has", has, drops != "-"),
                      ("drops", af["columns"] if has else "-", int(drops) if drops != "-" else "-"),
                      ("range", af["range"] or "-", ref if drops != "-" else "-")]
            for key, a, b in checks:
                if a == b:
                    counts[key] += 1
                else:
                    diffs.append((where, key, a, b))
    n = counts["sheets"]
    print("sheets %d (with a filter %d, with a _FilterDatabase name only %d)" % (n, counts["filters"], counts["staleNames"]))
    for key in ("has", "drops", "range"):
        print("  %-6s %d / %d" % (key, counts[key], n))
    for d in diffs:
        print("  differs %s %s: ours %r, POI %r" % d)
    return 0 if not diffs else 1


if __name__ == "__main__":
    sys.exit(main())
