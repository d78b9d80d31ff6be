#!/usr/bin/python3
"""Compares what the dump reads of each worksheet's orientation and print scale, and of the
workbook's title, author and keywords, with what LibreOffice (python3-uno, headless, a profile of
its own) reads of the same packages: the page style of each sheet (IsLandscape, PageScale) and the
document properties. Run by hand (LibreOffice is no CI dependency):

    /usr/bin/python3 tools/oracles/lo-stated-defaults.py [--dump PATH] [--verbose] FILE|FOLDER...

Only .xlsx and .xlsm files are read. Normalisations, each for its reason:
- LibreOffice fits a sheet whose page setup fits it to pages (sheetPr/pageSetUpPr fitToPage) with
  a scale of its own: the scale of such sheets is not compared.
- The model reports the printing defaults (portrait, 100 %) for a page setup without printer data
  (usePrinterDefaults="0" and nothing stated), where LibreOffice reads what the element states:
  those sheets are counted apart.
- An empty text and a missing property are the same; keywords are compared as their words
  (LibreOffice holds them as a list it splits the text into).
Prints the agreement per facet and exits 1 on any difference.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def files_of(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            out += [os.path.join(p, n) for n in sorted(os.listdir(p)) if n.lower().endswith((".xlsx", ".xlsm"))]
        elif p.lower().endswith((".xlsx", ".xlsm")):
            out.append(p)
    return out


def fitted_sheets(path):
    """Names of the worksheets whose page setup fits them to pages, and of those without printer
    data (see above)."""
    fitted, no_printer = set(), set()
    try:
        with zipfile.ZipFile(path) as z:
            book = ET.fromstring(z.read("xl/workbook.xml"))
            rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
            targets = {r.get("Id"): r.get("Target") for r in rels}
            for s in book.iter(MAIN + "sheet"):
                target = targets.get(s.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"), "")
                part = target.lstrip("/") if target.startswith("/") else "xl/" + target
                try:
                    root = ET.fromstring(z.read(part))
                except (KeyError, ET.ParseError):
                    continue
                pr = root.find(MAIN + "sheetPr/" + MAIN + "pageSetUpPr")
                if pr is not None and pr.get("fitToPage") in ("1", "true"):
                    fitted.add(s.get("name"))
                ps = root.find(MAIN + "pageSetup")
                if ps is not None and ps.get("usePrinterDefaults") in ("0", "false") and not any(
                        ps.get(a) is not None for a in ("paperSize", "scale", "orientation", "horizontalDpi",
                                                        "verticalDpi", "copies")):
                    no_printer.add(s.get("name"))
    except (zipfile.BadZipFile, KeyError, ET.ParseError):
        pass
    return fitted, no_printer


def words(text):
    """Keywords as their words: LibreOffice splits the text into a list of its own."""
    return tuple(w for w in re.split(r"[\s,;]+", text) if w)


def lo_view(office, path):
    doc = office.load_hidden(path)
    if doc is None:
        return None
    try:
        out = {"sheets": {}, "props": {}}
        styles = doc.StyleFamilies.getByName("PageStyles")
        sheets = doc.Sheets
        for i in range(sheets.Count):
            sheet = sheets.getByIndex(i)
            style = styles.getByName(sheet.PageStyle)
            out["sheets"][sheet.Name] = (bool(style.IsLandscape), int(style.PageScale))
        p = doc.DocumentProperties
        out["props"] = {"title": p.Title or None, "author": p.Author or None, "keywords": words(" ".join(p.Keywords))}
        return out
    finally:
        doc.close(True)


def our_view(dump, path):
    run = subprocess.run([dump, path], capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    doc = json.loads(run.stdout.decode("utf-8").splitlines()[0])
    if "error" in doc:
        return None
    out = {"sheets": {}, "props": {}}
    for s in doc["sheets"]:
        ps = s.get("pageSetup")
        if s.get("kind") == "worksheet" and ps is not None:
            out["sheets"][s["name"]] = (ps["landscape"], ps["scale"])
    props = doc.get("documentProperties") or {}
    out["props"] = {"title": props.get("title"), "author": props.get("author"),
                    "keywords": words(props.get("keywords") or "")}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    office = OfficeSession("stated-defaults")
    counts = {"orientation": [0, 0], "scale": [0, 0], "properties": [0, 0]}
    apart = 0
    diffs = []
    try:
        for path in files_of(args.paths):
            ours = our_view(args.dump, path)
            try:
                theirs = lo_view(office, path)
            except Exception as e:  # noqa: BLE001 - a file LibreOffice refuses has no oracle
                theirs = None
                if args.verbose:
                    print("LibreOffice cannot read %s: %s" % (path, e))
            if ours is None or theirs is None:
                continue
            fitted, no_printer = fitted_sheets(path)
            name = os.path.basename(path)
            for sheet, (landscape, scale) in ours["sheets"].items():
                if sheet not in theirs["sheets"]:
                    continue
                if sheet in no_printer:
                    apart += 1
                    continue
                lo_landscape, lo_scale = theirs["sheets"][sheet]
                for facet, a, b, skip in (("orientation", landscape, lo_landscape, False),
                                          ("scale", scale, lo_scale, sheet in fitted)):
                    if skip:
                        continue
                    counts[facet][1] += 1
                    if a == b:
                        counts[facet][0] += 1
                    else:
                        diffs.append("%s [%s] %s: ours %r, LibreOffice %r" % (name, sheet, facet, a, b))
            counts["properties"][1] += 1
            if ours["props"] == theirs["props"]:
                counts["properties"][0] += 1
            else:
                diffs.append("%s properties: ours %r, LibreOffice %r" % (name, ours["props"], theirs["props"]))
    finally:
        office.close()
    for facet, (same, total) in counts.items():
        print("%-12s %d of %d equal (%.2f %%)" % (facet, same, total, 100.0 * same / total if total else 100.0))
    print("sheets without printer data, not compared: %d" % apart)
    for d in diffs:
        print("  " + d)
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
