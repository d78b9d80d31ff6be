#!/usr/bin/python3
"""Compares the conditional formats and data validations of the dump with what Apache POI reads
(tools/oracles/PoiCondFmt.java), over the BIFF8 files given or found in the folders given. Run by
hand (POI is no CI dependency):

    /usr/bin/python3 tools/oracles/compare-features.py [--dump PATH] [--verbose] FILE|FOLDER...

Prints, per facet, the files and items compared and the items equal. Every normalisation is
written below with its reason.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar", "/usr/share/java/commons-compress.jar"]

# POI's condition types of the binary rule kinds: CF records are cell-value (1) or formula (2)
# rules; CF12 rules keep their record type (3 colour scale, 4 data bar, 5 filter, 6 icon set) while
# the model turns templates of formula rules into the kinds they stand for.
KIND_TYPES = {"cellIs": {1}, "expression": {2}, "colorScale": {3}, "dataBar": {4}, "iconSet": {6}, "top10": {2, 5}}
# POI's threshold names are the package format's.
ICON_SETS = None


def sheet_views_script():
    """The helpers of compare-sheet-views.py (file lists, the BIFF8 test), whose name is no module
    name."""
    import importlib
    return importlib.import_module("compare-sheet-views")


def files_of(paths):
    return sheet_views_script().files_of(paths)


def is_biff8(path):
    return sheet_views_script().is_biff8(path)


def norm_range(text):
    """POI writes a range over whole columns as "A:B" and keeps a range that ends on BIFF8's last
    row (65536) as read; the model widens a range that ends on that row to the grid's last row."""
    m = re.fullmatch(r"([A-Z]+)1:([A-Z]+)(65536|1048576)", text)
    if m:
        return "%s:%s" % (m.group(1), m.group(2))
    m = re.fullmatch(r"([A-Z]+\d+):([A-Z]+)(65536|1048576)", text)
    if m:
        return "%s:%s<end>" % (m.group(1), m.group(2))
    return text


def strip_strings(formula):
    return re.sub(r'"([^"]|"")*"', '""', formula)


def has_relative_ref(formula):
    """POI prints relative references of rule and validation formulas as raw offsets from A1, so
    only formulas whose references are all absolute are compared."""
    if formula is None:
        return False
    for m in re.finditer(r"(?<![A-Za-z0-9_.])(\$?)([A-Z]{1,3})(\$?)(\d+)(?![A-Za-z0-9_(])", strip_strings(formula)):
        if not m.group(1) or not m.group(3):
            return True
    return False


def color_index(text):
    """The model's indexed colour N is BIFF index N + 7; automatic colours are BIFF 64 and above."""
    if text is None:
        return None
    if text.startswith("indexed "):
        return int(text.split()[1]) + 7
    if text == "auto":
        return "auto"
    return None


def poi_index(i):
    return "auto" if i is None or i >= 64 or i < 0 else i


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--libreoffice", action="store_true",
                    help="also compare formulas with relative references with LibreOffice's .xlsx export")
    args = ap.parse_args()
    build = tempfile.mkdtemp(prefix="poi-cf-")
    cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
    subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, "-sourcepath", HERE,
                    os.path.join(HERE, "PoiCondFmt.java")], check=True)
    items, equal, files, diffs = defaultdict(int), defaultdict(int), defaultdict(set), []
    records = defaultdict(int)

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
        ours = json.loads(subprocess.run([args.dump, path], capture_output=True, text=True).stdout.splitlines()[0])
        theirs = json.loads(subprocess.run(["java", "-cp", cp, "PoiCondFmt", path], capture_output=True,
                                           text=True).stdout or '{"error": "no output"}')
        if "error" in ours:
            continue
        has_any = any(s.get("conditionalFormats") or (s.get("dataValidations") or {}).get("validations")
                      for s in ours["sheets"])
        if "error" in theirs:
            if has_any:
                print("POI refuses %s: %s" % (name, theirs["error"]))
            continue
        if args.libreoffice and has_any:
            compare_with_libreoffice(add, name, path, ours)
        poi_sheets = {s["name"]: s for s in theirs["sheets"]}
        for sheet in ours["sheets"]:
            ps = poi_sheets.get(sheet["name"])
            if ps is None:
                continue
            where = "%s!%s" % (name, sheet["name"])
            blocks = sheet.get("conditionalFormats") or []
            pblocks = ps["cf"] if isinstance(ps["cf"], list) else []
            if blocks or pblocks:
                add("cfBlocks", name, where, len(blocks), len(pblocks))
            for bi, (b, pb) in enumerate(zip(blocks, pblocks)):
                key = "%s block %d" % (where, bi)
                records["blocks"] += 1
                add("cfRanges", name, key, [norm_range(r) for r in b["ranges"]],
                    [norm_range(r) for r in pb["ranges"]])
                add("cfRuleCount", name, key, len(b["rules"]), len(pb["rules"]))
                for ri, (r, pr) in enumerate(zip(b["rules"], pb["rules"])):
                    compare_rule(add, name, "%s rule %d" % (key, ri), r, pr, len(b["ranges"]))
                    records["rules"] += 1
            vals = (sheet.get("dataValidations") or {}).get("validations") or []
            pvals = ps["dv"] if isinstance(ps["dv"], list) else []
            if vals or pvals:
                add("dvCount", name, where, len(vals), len(pvals))
            for vi, (v, pv) in enumerate(zip(vals, pvals)):
                compare_validation(add, name, "%s dv %d" % (where, vi), v, pv)
                records["validations"] += 1

    print("compared: %s" % dict(records))
    for facet in sorted(items):
        print("%-14s files %3d items %5d equal %5d (%.2f%%)" % (facet, len(files[facet]), items[facet], equal[facet],
                                                             100.0 * equal[facet] / items[facet]))
    if args.verbose:
        for d in diffs:
            print("DIFF %s %s %s: ours %r, POI %r" % (d[0], d[1], d[2], d[3], d[4]))


def compare_formula(add, facet, name, key, ours, theirs):
    if ours is None and theirs is None:
        add(facet, name, key, None, None)
    elif has_relative_ref(ours) or has_relative_ref(theirs):
        return
    else:
        add(facet, name, key, ours, theirs)


def compare_rule(add, name, key, r, pr, range_count):
    expected = KIND_TYPES.get(r["kind"], {2})
    add("cfKind", name, key, True, pr["type"] in expected or (r["kind"] not in KIND_TYPES and pr["type"] == 5))
    if r["kind"] == "cellIs":
        ops = [None, "between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual",
               "lessThanOrEqual"]
        add("cfOperator", name, key, r["operator"], ops[pr["operator"]] if 0 <= pr["operator"] < 9 else pr["operator"])
    # Text, unique, blank, error, period and average rules of CF12 templates drop or replace their
    # formulas; POI keeps the record's.
    if r["kind"] in ("cellIs", "expression", "top10"):
        compare_formula(add, "cfFormula", name, key + " f1", r["formula1"], pr["formula1"])
        compare_formula(add, "cfFormula", name, key + " f2", r["formula2"], pr["formula2"])
    if pr["dataBar"] or pr["iconSet"] or pr["colorScale"]:
        add("cfPriority", name, key, r["priority"], pr["priority"])
    dxf = r.get("dxf")
    if dxf and pr["font"] is not None and dxf["font"] is not None:
        f, pf = dxf["font"], pr["font"]
        if f["size"] is not None:
            add("dxfFont", name, key + " size", f["size"], pf["height"])
        if f["bold"] is not None:
            add("dxfFont", name, key + " bold", f["bold"], pf["bold"])
            add("dxfFont", name, key + " italic", f["italic"], pf["italic"])
        if f["strikeout"] is not None:
            add("dxfFont", name, key + " strike", f["strikeout"], pf["struck"])
        if f["underline"] is not None:
            add("dxfFont", name, key + " underline", f["underline"], {0: 0, 1: 1, 2: 2, 0x21: 3, 0x22: 4}.get(pf["underline"], 0))
        ci = color_index(f["color"])
        if ci is not None:
            add("dxfFont", name, key + " color", ci, poi_index(pf["colorIndex"]))
    if dxf is not None or pr["font"] is not None:
        add("dxfPresent", name, key + " font", dxf is not None and dxf["font"] is not None, pr["font"] is not None)
    if dxf and dxf["fill"] is not None and pr["pattern"] is not None:
        fill, pp = dxf["fill"], pr["pattern"]
        if fill["pattern"] is not None:
            add("dxfFill", name, key + " pattern", fill["pattern"], pp["pattern"] + 1)
        for ours_key, poi_key in (("fgColor", "fg"), ("bgColor", "bg")):
            ci = color_index(fill[ours_key])
            if ci is not None:
                add("dxfFill", name, key + " " + ours_key, ci, poi_index(pp[poi_key]))
    if dxf and dxf["borders"] is not None and pr["border"] is not None:
        for side in ("left", "right", "top", "bottom"):
            s = dxf["borders"][side]
            if s is not None:
                add("dxfBorder", name, key + " " + side, [s["style"], color_index(s["color"])],
                    [pr["border"][side][0], poi_index(pr["border"][side][1])])
    if dxf and dxf["numberFormat"] is not None and pr["numberFormat"] is not None:
        add("dxfNumberFormat", name, key, dxf["numberFormat"], pr["numberFormat"])
    thresholds = lambda pts: [p["kind"] for p in pts]  # noqa: E731
    if pr["dataBar"] and r["dataBar"]:
        d, pd = r["dataBar"], pr["dataBar"]
        add("cf12DataBar", name, key, [d["direction"] != 2, not d["showValue"], d["minLength"], d["maxLength"],
                                       thresholds(d["values"])],
            [pd["leftToRight"], pd["iconOnly"], pd["min"], pd["max"], [t["type"] for t in pd["thresholds"]]])
    if pr["iconSet"] and r["iconSet"]:
        d, pd = r["iconSet"], pr["iconSet"]
        add("cf12IconSet", name, key, [d["iconSet"], not d["showValue"], d["reverse"], thresholds(d["values"])],
            [pd["set"], pd["iconOnly"], pd["reversed"], [t["type"] for t in pd["thresholds"]]])
    if pr["colorScale"] and r["colorScale"]:
        d, pd = r["colorScale"], pr["colorScale"]
        add("cf12ColorScale", name, key, [len(d["values"]), thresholds(d["values"])],
            [pd["points"], [t["type"] for t in pd["thresholds"]]])


def libreoffice_xlsx(path, cache={}):
    """The .xlsx LibreOffice writes of a workbook (soffice --headless --convert-to xlsx)."""
    if "dir" not in cache:
        cache["dir"] = tempfile.mkdtemp(prefix="lo-features-")
    out = os.path.join(cache["dir"], os.path.splitext(os.path.basename(path))[0] + ".xlsx")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + cache["dir"] + "/profile",
                    "--convert-to", "xlsx", "--outdir", cache["dir"], path], capture_output=True, timeout=300)
    return out if os.path.exists(out) else None


def compare_with_libreoffice(add, name, path, ours):
    """POI prints relative references as raw offsets; LibreOffice writes them relative to the
    top-left cell of each block in its .xlsx export, read here with openpyxl. Only blocks and
    validations of one range are matched (by that range), since LibreOffice may split or join
    ranges; formulas without relative references are left to the POI comparison."""
    import openpyxl
    xlsx = libreoffice_xlsx(path)
    if not xlsx:
        print("LibreOffice did not convert %s" % name)
        return
    book = openpyxl.load_workbook(xlsx)
    for sheet in ours["sheets"]:
        if sheet["name"] not in book.sheetnames:
            continue
        ws = book[sheet["name"]]
        lo_rules = {}
        for cf in ws.conditional_formatting:
            ranges = str(cf.sqref).split()
            if len(ranges) == 1:
                lo_rules.setdefault(ranges[0], []).extend(cf.rules)
        for block in sheet.get("conditionalFormats") or []:
            if len(block["ranges"]) != 1 or block["ranges"][0] not in lo_rules:
                continue
            lo = sorted(lo_rules[block["ranges"][0]], key=lambda r: r.priority or 0)
            mine = [r for r in block["rules"] if r["formula1"] and has_relative_ref(r["formula1"])]
            lo = [r for r in lo if r.formula and has_relative_ref(r.formula[0])]
            for i, (r, lr) in enumerate(zip(mine, lo)):
                add("cfRelativeFormula", name, "%s!%s %s %d" % (name, sheet["name"], block["ranges"][0], i),
                    r["formula1"], lr.formula[0])
        lo_dv = {}
        for dv in ws.data_validations.dataValidation:
            ranges = str(dv.sqref).split()
            if len(ranges) == 1:
                lo_dv[ranges[0]] = dv
        for v in (sheet.get("dataValidations") or {}).get("validations") or []:
            if len(v["ranges"]) != 1 or v["ranges"][0] not in lo_dv:
                continue
            lv = lo_dv[v["ranges"][0]]
            for key, lo_text in (("formula1", lv.formula1), ("formula2", lv.formula2)):
                if v[key] and has_relative_ref(v[key]):
                    add("dvRelativeFormula", name, "%s!%s %s %s" % (name, sheet["name"], v["ranges"][0], key),
                        v[key], lo_text)


def compare_validation(add, name, key, v, pv):
    types = ["none", "whole", "decimal", "list", "date", "time", "textLength", "custom"]
    ops = ["between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual",
           "lessThanOrEqual"]
    add("dvRanges", name, key, [norm_range(r) for r in v["ranges"]], [norm_range(r) for r in pv["ranges"]])
    add("dvType", name, key, v["type"], types[pv["type"]] if 0 <= pv["type"] < 8 else pv["type"])
    add("dvOperator", name, key, v["operator"], ops[pv["operator"]] if 0 <= pv["operator"] < 8 else pv["operator"])
    add("dvListItems", name, key, v["listItems"], pv["listItems"])
    add("dvFlags", name, key,
        [v["errorStyle"], v["allowBlank"], not v["dropDownShown"], v["showInputMessage"], v["showErrorMessage"]],
        [["stop", "warning", "information"][pv["errorStyle"]] if 0 <= pv["errorStyle"] < 3 else pv["errorStyle"],
         pv["allowBlank"], pv["suppressDropDown"], pv["showPrompt"], pv["showError"]])
    # POI gives null for an empty text, and for the single U+0000 a writer stores for one.
    texts = lambda t: "" if t is None or t == "\u0000" else t  # noqa: E731
    add("dvTexts", name, key, [v["promptTitle"], v["promptText"], v["errorTitle"], v["errorText"]],
        [texts(pv["promptTitle"]), texts(pv["promptText"]), texts(pv["errorTitle"]), texts(pv["errorText"])])

    # POI keeps a plain number as a value beside the formula; a constraint of any value keeps no
    # formulas, a list or custom one no second formula, though the record may hold them.
    def poi_formula(i):
        f, value = pv["formula%d" % i], pv["value%d" % i]
        return f if f is not None or value is None else ("%r" % value).removesuffix(".0")
    if v["type"] == "none":
        return
    if v["listItems"] is None:
        compare_formula(add, "dvFormula", name, key + " f1", v["formula1"], poi_formula(1))
    if v["type"] not in ("list", "custom"):
        compare_formula(add, "dvFormula", name, key + " f2", v["formula2"], poi_formula(2))


if __name__ == "__main__":
    main()
