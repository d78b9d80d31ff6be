#!/usr/bin/python3
"""Compares the page setup, active cell, PLS sizes and pivot view counts of the dump with what
Apache POI reads (tools/oracles/PoiPageSetup.java), over the BIFF8 files given or found in the
folders given. Run by hand (POI is no CI dependency):

    /usr/bin/python3 tools/oracles/compare-sheet-views.py [--dump PATH] [--verbose] FILE|FOLDER...

Prints, per facet, the items compared and the items equal. Every normalisation is written below
with its reason.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar", "/usr/share/java/commons-compress.jar"]

# What POI answers for a margin the sheet does not set.
POI_DEFAULT_MARGINS = {"left": 0.75, "right": 0.75, "top": 1.0, "bottom": 1.0}
NO_PRINTER_DATA = 0x0004


def files_of(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            out += [os.path.join(p, n) for n in sorted(os.listdir(p)) if n.lower().endswith(".xls")]
        else:
            out.append(p)
    return out


def is_biff8(path):
    try:
        import olefile
        if not olefile.isOleFile(path):
            return False
        ole = olefile.OleFileIO(path)
        try:
            if not ole.exists("Workbook"):
                return False
            head = ole.openstream("Workbook").read(8)
            return head[:2] == b"\x09\x08" and head[4:6] == b"\x00\x06"
        finally:
            ole.close()
    except Exception:  # noqa: BLE001 - a file olefile cannot read is not compared
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    build = tempfile.mkdtemp(prefix="poi-views-")
    cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
    subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, "-sourcepath", HERE, os.path.join(HERE, "PoiPageSetup.java")],
                   check=True)
    items, equal, diffs, files = defaultdict(int), defaultdict(int), [], defaultdict(set)
    counts = defaultdict(int)

    def add(facet, name, key, ours, theirs):
        items[facet] += 1
        files[facet].add(name)
        if ours == theirs:
            equal[facet] += 1
        else:
            diffs.append((facet, name, key, ours, theirs))

    for path in files_of(args.paths):
        if not is_biff8(path):
            continue
        name = os.path.basename(path)
        out = subprocess.run([args.dump, path], capture_output=True, timeout=600).stdout.decode("utf-8")
        doc = json.loads(out.splitlines()[0]) if out else None
        poi = json.loads(subprocess.run(["java", "-cp", cp, "PoiPageSetup", path], capture_output=True,
                                        timeout=600).stdout.decode("utf-8") or "null")
        if not doc or "error" in doc or not poi or "error" in poi:
            print("not compared: %s" % name)
            continue
        ours = {s["name"]: s for s in doc["sheets"]}
        # POI's user model lists worksheets only (chart sheets are no HSSFSheet).
        for p in poi["sheets"]:
            s = ours.get(p["name"])
            if s is None or s["pageSetup"] is None:
                add("sheets", name, p["name"], None, p["name"])
                continue
            ps = s["pageSetup"]
            counts["sheets"] += 1
            # Without printer data (option bit 2) paper, scale, resolutions, copies and orientation
            # are not valid: the model answers their defaults, POI the stored words. They are
            # compared where the data is valid.
            valid = not (ps["options"] & NO_PRINTER_DATA)
            fields = [("fitWidth", ps["fitWidth"], p["fitWidth"]), ("fitHeight", ps["fitHeight"], p["fitHeight"]),
                      ("options", ps["options"], p["options"]),
                      ("pageStart", ps["pageStart"], p["pageStart"] if p["usePage"] else None),
                      ("headerMargin", ps["margins"]["header"], p["headerMargin"]),
                      ("footerMargin", ps["margins"]["footer"], p["footerMargin"]),
                      ("hCentered", ps["hCentered"], p["hCentered"]), ("vCentered", ps["vCentered"], p["vCentered"]),
                      ("header", ps["header"], p["header"]), ("footer", ps["footer"], p["footer"])]
            if valid:
                fields += [("paperSize", ps["paperSize"], p["paperSize"]), ("scale", ps["scale"], p["scale"]),
                           ("hResolution", ps["hResolution"], p["hResolution"]),
                           ("vResolution", ps["vResolution"], p["vResolution"]),
                           ("copies", ps["copies"], p["copies"]), ("landscape", ps["landscape"], p["landscape"])]
            else:
                counts["setups without printer data"] += 1
            # POI's pageStart is a short: the model's i16 is signed the same way.
            for m in ("left", "right", "top", "bottom"):
                mine = ps["margins"][m]
                fields.append((m + "Margin", POI_DEFAULT_MARGINS[m] if mine is None else mine, p[m]))
            for f, a, b in fields:
                add("pageSetup." + f, name, p["name"], a, b)
            add("activeCell", name, p["name"], active_cell(s), p["activeCell"])
        # The record layer in stream order: sheet substreams of our dump in tab order.
        subs = poi["substreams"]
        for i, sub in enumerate(subs):
            if i >= len(doc["sheets"]):
                break
            s = doc["sheets"][i]
            if s["pageSetup"] is not None:
                ours_pls = s["pageSetup"]["printerSettings"]
                theirs_pls = sub["pls"][-1] if sub["pls"] else None
                if ours_pls is not None or theirs_pls is not None:
                    add("plsSize", name, s["name"], ours_pls, theirs_pls)
            if sub["sxview"] or (s["pivotTables"] and s["pivotTables"]["count"]):
                add("pivotTableCount", name, s["name"], s["pivotTables"]["count"] if s["pivotTables"] else None,
                    sub["sxview"])
    print("%-28s %6s %8s %8s" % ("facet", "files", "items", "equal"))
    for facet in sorted(items):
        print("%-28s %6d %8d %8d" % (facet, len(files[facet]), items[facet], equal[facet]))
    for k, n in sorted(counts.items()):
        print("%s: %d" % (k, n))
    if args.verbose:
        for d in diffs:
            print("%s %s %r: ours %r, POI %r" % d)
    return 0


def active_cell(sheet):
    """The active cell POI gives: that of the sheet's main pane selection (the last pane the
    window keeps a selection for)."""
    sel = sheet.get("selection") or []
    # POI answers A1 for a sheet without a SELECTION record (chart sheets).
    if not sel:
        return "A1"
    panes = {s["pane"]: s for s in sel}
    frozen = sheet["panes"]["frozen"] if sheet.get("panes") else False
    for p in ((0, 1, 2, 3) if frozen else (3, 0, 1, 2)):
        if p in panes:
            return panes[p]["activeCell"]
    return None


if __name__ == "__main__":
    sys.exit(main())
