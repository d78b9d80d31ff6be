#!/usr/bin/python3
"""Chart series and form-control links after sheet edits, against LibreOffice.

For each workbook with charts or form controls (binary and package), the sheet that holds the data
(the sheet the first chart series or control link names) gets four edits, one at a time, in
LibreOffice (python3-uno) and through `tabulo-dump --edit`:
  - two rows inserted before row 1 of the data sheet,
  - two columns inserted before column A,
  - one row deleted inside the data (the second row of the first range),
  - the data block (the box around every range on the sheet) moved 30 rows down and 2 columns right.
Compared after each edit: every series' name, values and categories reference (bubble sizes too)
and every form control's linked cell and input range, as sheet-qualified ranges; the rate is the
share of LibreOffice's references that ours equals.

LibreOffice's side is read through its API: each chart's data sequences (chart2) and each control
model's cell binding and list source. What it does not hold is left out and counted: a series LO
gives by literal values (no range), a control LO imported without a binding, a chart LO did not
import. The unedited files go through both too, as the floor the edited rates are read against.

Like is compared with like where the two models say one thing differently:
  - LibreOffice holds categories per diagram: a series the file gives none of its own is given its
    chart's (the first series' that has them) on our side;
  - a series name the file holds as text is a literal in LibreOffice until the sheet is edited;
    then LibreOffice turns it into a reference to the cell its label was anchored at (A1, moved by
    the edit) and the text is gone. Those names are left out of the edited runs and counted;
  - a deleted row that held a series' whole range leaves our link #REF!, as a cell formula's
    reference to deleted cells becomes, where LibreOffice keeps the range over the row that moved
    up: counted as an explained difference.

Usage: /usr/bin/python3 tools/oracles/lo-object-edits.py build/test/tools/tabulo-dump [FILE...]
(without files: ../shared/corpus/excel/files). LO_OBJECTS_MISSES=1 lists every difference;
LO_OBJECTS_EDITS=none,move (a comma-separated subset) runs only those edits.
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import json
import os
import re
import subprocess
import sys

import uno
from openpyxl.utils.cell import column_index_from_string, get_column_letter

from lo_office import OfficeSession
from com.sun.star.table import CellAddress, CellRangeAddress

EDITS = ["none", "insert-rows", "insert-cols", "delete-row", "move"]
if os.environ.get("LO_OBJECTS_EDITS"):  # a comma-separated subset of the edits above
    EDITS = [e for e in EDITS if e in os.environ["LO_OBJECTS_EDITS"].split(",")]
MOVE_ROWS, MOVE_COLS = 30, 2


def col_letters(c):
    return get_column_letter(c + 1)


def col_number(letters):
    return column_index_from_string(letters) - 1


REF = re.compile(r"^(?:(?P<sheet>.+)!)?\$?(?P<c1>[A-Z]{1,3})\$?(?P<r1>\d+)(?::\$?(?P<c2>[A-Z]{1,3})\$?(?P<r2>\d+))?$")


def parse_ref(text, own_sheet):
    """(sheet, top, left, bottom, right) 0-based, or the text itself when it is no plain range."""
    if text is None:
        return None
    t = text.lstrip("=").strip()
    m = REF.match(t)
    if not m:
        return norm_text(t)
    sheet = m.group("sheet") or own_sheet
    if sheet.startswith("'") and sheet.endswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    r1, c1 = int(m.group("r1")) - 1, col_number(m.group("c1"))
    r2, c2 = (int(m.group("r2")) - 1, col_number(m.group("c2"))) if m.group("c2") else (r1, c1)
    return (sheet.upper(), r1, c1, r2, c2)


def norm_text(t):
    # Anything else (a #REF!, a union, a name): compared as text without quotes, dollars, spaces.
    t = t.replace("$", "").replace("'", "").replace(" ", "").upper()
    return "#REF!" if "#REF!" in t else t


def lo_range(rep, sheets):
    """A chart2 range text ("$Sheet1.$A$1:$A$5", "$'My sheet'.$B$2") as a parsed range."""
    if not rep:
        return None
    if "#REF" in rep.upper():
        return "#REF!"
    # A literal (a series named by text, values given in the chart): no link to compare.
    if rep.startswith('"') or "." not in rep:
        return None
    parts = [p for p in re.split(r"[;]", rep) if p]
    if len(parts) != 1:
        return norm_text(rep)
    m = re.match(r"^\$?(?:'((?:[^']|'')+)'|([^.]+))\.\$?([A-Z]+)\$?(\d+)(?::(?:\$?(?:'(?:[^']|'')+'|[^.]+)\.)?\$?([A-Z]+)\$?(\d+))?$", parts[0])
    if not m:
        return norm_text(rep)
    sheet = (m.group(1) or m.group(2)).replace("''", "'")
    r1, c1 = int(m.group(4)) - 1, col_number(m.group(3))
    r2, c2 = (int(m.group(6)) - 1, col_number(m.group(5))) if m.group(5) else (r1, c1)
    return (sheet.upper(), r1, c1, r2, c2)


def lo_objects(doc):
    """Per sheet: the charts' series links and the controls' links, as parsed ranges."""
    sheets = doc.Sheets
    names = list(sheets.ElementNames)
    out = {"series": [], "controls": []}
    for si, name in enumerate(names):
        page = sheets.getByIndex(si).DrawPage
        for k in range(page.Count):
            shape = page.getByIndex(k)
            if shape.supportsService("com.sun.star.drawing.ControlShape"):
                model = shape.Control
                entry = {"sheet": name.upper(), "linkedCell": None, "inputRange": None}
                binding = model.getValueBinding() if hasattr(model, "getValueBinding") else None
                if binding is not None and binding.getPropertySetInfo().hasPropertyByName("BoundCell"):
                    a = binding.getPropertyValue("BoundCell")
                    entry["linkedCell"] = (names[a.Sheet].upper(), a.Row, a.Column, a.Row, a.Column)
                source = model.getListEntrySource() if hasattr(model, "getListEntrySource") else None
                if source is not None and source.getPropertySetInfo().hasPropertyByName("CellRange"):
                    r = source.getPropertyValue("CellRange")
                    entry["inputRange"] = (names[r.Sheet].upper(), r.StartRow, r.StartColumn, r.EndRow, r.EndColumn)
                out["controls"].append(entry)
                continue
            if not shape.supportsService("com.sun.star.drawing.OLE2Shape"):
                continue
            try:
                chart = shape.Model
                diagram = chart.getFirstDiagram()
            except Exception:
                continue
            if diagram is None:
                continue
            for cs in diagram.getCoordinateSystems():
                categories = None
                try:
                    scale = cs.getAxisByDimension(0, 0).getScaleData()
                    if scale.Categories is not None:
                        categories = lo_range(scale.Categories.getValues().getSourceRangeRepresentation(), names)
                except Exception:
                    pass
                for ct in cs.getChartTypes():
                    for ds in ct.getDataSeries():
                        s = {"sheet": name.upper(), "name": None, "values": None, "categories": categories,
                             "bubbleSizes": None}
                        for seq in ds.getDataSequences():
                            values = seq.getValues()
                            role = values.getPropertyValue("Role") if values is not None else ""
                            rng = lo_range(values.getSourceRangeRepresentation(), names) if values is not None else None
                            label = seq.getLabel()
                            if role == "values-size":
                                s["bubbleSizes"] = rng
                            elif role == "values-x":
                                s["categories"] = rng
                            elif role in ("values-y", "values-last") or (role and s["values"] is None):
                                s["values"] = rng
                                if label is not None:
                                    rep = label.getSourceRangeRepresentation()
                                    s["name"] = lo_range(rep, names)
                                    s["literalName"] = rep.startswith('"')
                        out["series"].append(s)
    return out


def our_objects(dump_line):
    doc = json.loads(dump_line)
    out = {"series": [], "controls": []}
    for sheet in doc.get("sheets") or []:
        name = sheet.get("name", "")
        for chart in sheet.get("charts") or []:
            entries = []
            for s in chart.get("series") or []:
                if s.get("parent") is not None:
                    continue  # trendlines and error bars kept as series of their own in .xls
                entry = {"sheet": name.upper()}
                for key in ("name", "values", "categories", "bubbleSizes"):
                    link = s.get(key)
                    entry[key] = parse_ref(link.get("formula"), name) if link and link.get("formula") else None
                entries.append(entry)
            # LibreOffice holds categories per diagram, not per series: a series the file gives no
            # categories of its own shows the chart's (the first series' that has them).
            shared = next((e["categories"] for e in entries if e["categories"] is not None), None)
            for entry in entries:
                if entry["categories"] is None:
                    entry["categories"] = shared
            out["series"] += entries
        drawings = sheet.get("drawings") or {}

        def walk(objects):
            for o in objects or []:
                c = o.get("control")
                if c is not None:
                    out["controls"].append({"sheet": name.upper(),
                                            "linkedCell": parse_ref(c.get("linkedCell"), name),
                                            "inputRange": parse_ref(c.get("inputRange"), name)})
                walk(o.get("children"))
        walk(drawings.get("objects"))
    return out


def data_box(objects):
    """The data sheet (of the first link) and the box around every range on it."""
    ranges = []
    for s in objects["series"]:
        ranges += [s[k] for k in ("values", "categories", "name", "bubbleSizes") if isinstance(s[k], tuple)]
    for c in objects["controls"]:
        ranges += [c[k] for k in ("linkedCell", "inputRange") if isinstance(c[k], tuple)]
    if not ranges:
        return None
    sheet = ranges[0][0]
    mine = [r for r in ranges if r[0] == sheet]
    return (sheet, min(r[1] for r in mine), min(r[2] for r in mine), max(r[3] for r in mine), max(r[4] for r in mine),
            next((r for r in mine), None))


def our_edit(edit, sheet_no, box):
    sheet, top, left, bottom, right, first = box
    if edit == "insert-rows":
        return "insert-rows %d 1 2" % sheet_no
    if edit == "insert-cols":
        return "insert-cols %d A 2" % sheet_no
    if edit == "delete-row":
        return "delete-rows %d %d 1" % (sheet_no, first[1] + 2)
    if edit == "move":
        return "move-range %d %s%d:%s%d %s%d" % (sheet_no, col_letters(left), top + 1, col_letters(right), bottom + 1,
                                               col_letters(left + MOVE_COLS), top + MOVE_ROWS + 1)
    return None


def lo_edit(doc, edit, sheet_index, box):
    sheet = doc.Sheets.getByIndex(sheet_index)
    _, top, left, bottom, right, first = box
    if edit == "insert-rows":
        sheet.Rows.insertByIndex(0, 2)
    elif edit == "insert-cols":
        sheet.Columns.insertByIndex(0, 2)
    elif edit == "delete-row":
        sheet.Rows.removeByIndex(first[1] + 1, 1)
    elif edit == "move":
        sheet.moveRange(CellAddress(sheet_index, left + MOVE_COLS, top + MOVE_ROWS),
                        CellRangeAddress(sheet_index, left, top, right, bottom))


def pairs(lo, ours):
    """(kind, LibreOffice's link, ours or "missing") for each link LibreOffice holds. Links are
    matched per sheet and kind as multisets: the two readers list series and controls in orders of
    their own (LibreOffice lists labels and buttons among its controls, a chart's groups apart)."""
    out = []
    for kind, keys in (("series", ("name", "values", "categories", "bubbleSizes")), ("controls", ("linkedCell", "inputRange"))):
        pool = {}
        for o in ours[kind]:
            for key in keys:
                if o[key] is not None:
                    pool.setdefault((o["sheet"], key), []).append(o[key])
        for l in lo[kind]:
            for key in keys:
                if l[key] is None:
                    continue
                candidates = pool.get((l["sheet"], key), [])
                hit = next((k for k, v in enumerate(candidates) if same(l[key], v)), None)
                if hit is None:
                    out.append((kind + "." + key, l[key], candidates[0] if candidates else "missing"))
                else:
                    out.append((kind + "." + key, l[key], candidates.pop(hit)))
    return out


def same(a, b):
    if a == b:
        return True
    # LibreOffice names a reference into deleted cells by #REF! alone.
    return (a == "#REF!" or (isinstance(a, str) and "#REF" in a)) and (b == "#REF!" or (isinstance(b, str) and "#REF" in b))


def explained(edit, kind, lo, ours, deleted_row):
    """Why LibreOffice's link and ours differ where the difference is LibreOffice's own keeping,
    or None. A deleted row that held a series' whole range leaves our link #REF!, as a cell
    formula's reference to deleted cells becomes; LibreOffice's chart keeps the range where it
    was, now over the row that moved up."""
    if (edit == "delete-row" and kind.startswith("series.") and isinstance(ours, str) and "#REF" in ours
            and isinstance(lo, tuple) and lo[1] == lo[3] == deleted_row):
        return "LibreOffice keeps a range the deleted row held whole (ours #REF!, as a cell formula)"
    return None


def drop_literal_names(lo, literal):
    """LibreOffice turns a series name the file holds as text into a reference to the cell its
    label was anchored at (A1, moved by the edit) as soon as the sheet is edited, and the text is
    lost (the label then shows that cell's value). The names that were text before the edit are
    text in the file and after any edit: they are left out of the edited runs, and counted."""
    gone = 0
    for k, s in enumerate(lo["series"]):
        if k < len(literal) and literal[k] and s["name"] is not None:
            s["name"] = None
            gone += 1
    return gone


def files_to_compare(dump, args):
    if args:
        paths = []
        for a in args:
            paths += [os.path.join(a, f) for f in sorted(os.listdir(a))] if os.path.isdir(a) else [a]
    else:
        folder = os.path.join(os.path.dirname(__file__), "../../../shared/corpus/excel/files")
        paths = [os.path.join(folder, f) for f in sorted(os.listdir(folder))]
    keep = []
    for p in paths:
        if not re.search(r"\.(xls|xlsx|xlsm)$", p, re.I) or "password" in p:
            continue
        r = subprocess.run([dump, p], capture_output=True, text=True)
        if r.returncode != 0 or not r.stdout.strip():
            continue
        objects = our_objects(r.stdout.splitlines()[0])
        box = data_box(objects)
        if box:
            keep.append((p, box))
    return keep


def main():
    dump = sys.argv[1]
    files = files_to_compare(dump, sys.argv[2:])
    misses = os.environ.get("LO_OBJECTS_MISSES") == "1"
    office = OfficeSession("objects")
    totals = {e: [0, 0] for e in EDITS}
    kinds = {}
    skipped = []
    reasons = {}
    literal_dropped = 0
    try:
        for path, box in files:
            literal = []
            for edit in ["none"] + [e for e in EDITS if e != "none"]:
                doc = office.load_hidden(path)
                try:
                    names = [n.upper() for n in doc.Sheets.ElementNames]
                    if box[0] not in names:
                        skipped.append((os.path.basename(path), "LibreOffice has no sheet " + box[0]))
                        break
                    index = names.index(box[0])
                    if edit != "none":
                        lo_edit(doc, edit, index, box)
                    lo = lo_objects(doc)
                finally:
                    doc.close(True)
                if edit == "none":
                    literal = [s.get("literalName", False) for s in lo["series"]]
                    if "none" not in EDITS:
                        continue
                else:
                    literal_dropped += drop_literal_names(lo, literal)
                args = [dump]
                ours_edit = our_edit(edit, index + 1, box)
                if ours_edit:
                    args += ["--edit", ours_edit]
                r = subprocess.run(args + [path], capture_output=True, text=True)
                line = r.stdout.splitlines()[0] if r.stdout.strip() else "{}"
                if r.returncode != 0:
                    skipped.append((os.path.basename(path), edit + ": ours refused: " + line[:200]))
                    continue
                ours = our_objects(line)
                for kind, a, b in pairs(lo, ours):
                    ok = same(a, b)
                    why = None if ok else explained(edit, kind, a, b, box[5][1] + 1)
                    if why:
                        reasons[why] = reasons.get(why, 0) + 1
                    totals[edit][0] += ok
                    totals[edit][1] += 1
                    kinds.setdefault(kind, [0, 0])
                    kinds[kind][0] += ok
                    kinds[kind][1] += 1
                    if misses and not ok:
                        print("MISS %s [%s] %s: LibreOffice %s, ours %s%s" % (os.path.basename(path), edit, kind, a, b,
                                                                             " (explained)" if why else ""), flush=True)
    finally:
        office.close()
    print("files compared: %d" % len(files))
    for f, why in skipped:
        print("skipped %s: %s" % (f, why))
    all_ok = all_n = 0
    for edit in EDITS:
        ok, n = totals[edit]
        all_ok += ok if edit != "none" else 0
        all_n += n if edit != "none" else 0
        print("%-12s %5d / %5d  %.2f%%" % (edit, ok, n, 100.0 * ok / n if n else 100))
    for kind, (ok, n) in sorted(kinds.items()):
        print("  %-22s %5d / %5d" % (kind, ok, n))
    print("edited total %d / %d  %.2f%%" % (all_ok, all_n, 100.0 * all_ok / all_n if all_n else 100))
    print("left out of the edited runs: %d series names LibreOffice turned from text into references" % literal_dropped)
    for why, n in sorted(reasons.items()):
        print("explained differences: %d: %s" % (n, why))
    unexplained = all_n - all_ok - sum(reasons.values())
    print("unexplained differences: %d" % unexplained)


if __name__ == "__main__":
    main()
