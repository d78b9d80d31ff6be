#!/usr/bin/python3
"""Range and sheet edits against LibreOffice.

Drives LibreOffice headless through python3-uno: each corpus workbook with formulas gets a fixed
set of edits on its first sheet, is saved as .xlsx and read back with openpyxl; tabulo-dump applies
the same edits (--edit) and dumps. Compared per edit: the formula text of every formula cell of the
first sheet and of every defined name (share of LibreOffice's formulas that ours equals), and the
merged ranges, hyperlink ranges and page breaks of the sheet (share of sheets where all three
equal). The unedited file goes through both too: its rates show what the normalisations below
leave, which is the floor the edited rates are read against.

Normalisations LibreOffice's own export needs (measured on the unedited files):
- formula text compared without spaces, in upper case, without the "_xlfn."/"_xlws." prefixes;
- a formula LibreOffice wrote as an error literal only ("#REF!") against ours with #REF! inside;
- LibreOffice writes the hyperlinks of a range one per cell: ranges are compared as cell sets;
- breaks compared as sets of positions (LibreOffice drops their spans);
- defined names compared by name, formula normalised as above, built-in "_xlnm." names skipped
  (LibreOffice rewrites print areas and filter databases).
- on the sheet copy, LibreOffice's names scoped to the copy that stand for a workbook name of the
  unedited file are skipped when ours has none: LibreOffice copies every workbook name that
  refers to the sheet, ours only the sheet's own names.

Merged ranges, where LibreOffice's handling differs from ours by design (see merged_views):
- a sheet whose merged ranges already differ unedited (LibreOffice imports cells "centred across
  the selection" as merged) has its merged ranges left out of the edited comparisons;
- a merged range that a row or column deletion covers in part: ours keeps the rest of it,
  LibreOffice drops it; ours' rest is not counted;
- a merged range across the edge of a moved or copied block: ours moves or copies the part inside
  the block and keeps the rest, LibreOffice moves or copies the whole range or none of it; the
  ranges over it and over its image at the destination are left out on both sides.
Each is counted per edit (sheets; names for the name rule) and printed with the rates.
LibreOffice refuses to move a block that cuts a merged range and leaves the file as it was: a
moving edit whose LibreOffice file reads as the unedited one while ours changed is left out of
every rate and counted as refused by LibreOffice.

Usage: /usr/bin/python3 tools/oracles/lo-edits-compare.py build/test/tools/tabulo-dump [FILE...]
(a folder, or without files ../shared/corpus/excel/files: its .xls/.xlsx under 300 kB that hold
formulas).
Needs Debian's libreoffice-calc-nogui and python3-uno. With LO_EDITS_CACHE=DIR the files
LibreOffice saves are kept there and used again; "--lo-only" in place of the dump fills that
folder with every edit but the sheet copy (whose name comes from ours) without running ours.
LO_EDITS_MISSES=1 lists the differences.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from lxml import etree
import uno

from lo_office import OfficeSession, prop
from com.sun.star.table import CellAddress, CellRangeAddress

EDITS = [
    ("none", None),
    ("insert 2 rows before row 5", "insert-rows 1 5 2"),
    ("insert 3 columns before C", "insert-cols 1 C 3"),
    ("delete rows 3-4", "delete-rows 1 3 2"),
    ("delete column B", "delete-cols 1 B 1"),
    ("move A1:C10 to E20", "move-range 1 A1:C10 E20"),
    ("copy A1:C10 to A30", "copy-range 1 A1:C10 A30 1"),
    ("delete the last sheet", "delete-sheets LAST 1"),
    ("copy the first sheet to the end", "copy-sheet 1 END"),
]


# The cache names LibreOffice's files by the edit's place in the full list.
EDIT_NUMBER = {name: k for k, (name, _) in enumerate(EDITS)}
if os.environ.get("LO_EDITS_ONLY"):  # a comma-separated subset of the edits above, by position
    # The unedited file always goes first: the merged-range normalisations read it.
    EDITS = [EDITS[k] for k in sorted({0} | {int(k) for k in os.environ["LO_EDITS_ONLY"].split(",")})]




class Office(OfficeSession):
    def __init__(self):
        # LO_EDITS_PROFILE keeps one profile between runs.
        super().__init__("edits", os.environ.get("LO_EDITS_PROFILE"))

    def edit_and_save(self, path, edit, out, copy_name=None):
        doc = self.load_hidden(path)
        try:
            sheets = doc.Sheets
            sheet = sheets.getByIndex(0)
            if edit == "insert-rows 1 5 2":
                sheet.Rows.insertByIndex(4, 2)
            elif edit == "insert-cols 1 C 3":
                sheet.Columns.insertByIndex(2, 3)
            elif edit == "delete-rows 1 3 2":
                sheet.Rows.removeByIndex(2, 2)
            elif edit == "delete-cols 1 B 1":
                sheet.Columns.removeByIndex(1, 1)
            elif edit == "move-range 1 A1:C10 E20":
                sheet.moveRange(CellAddress(0, 4, 19), CellRangeAddress(0, 0, 0, 2, 9))
            elif edit == "copy-range 1 A1:C10 A30 1":
                sheet.copyRange(CellAddress(0, 0, 29), CellRangeAddress(0, 0, 0, 2, 9))
            elif edit and edit.startswith("delete-sheets"):
                sheets.removeByName(sheets.ElementNames[-1])
            elif edit and edit.startswith("copy-sheet"):
                # The copy takes the name ours gives it, so that references to it read alike.
                sheets.copyByName(sheets.ElementNames[0], copy_name, len(sheets.ElementNames))
            doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "Calc MS Excel 2007 XML"),))
        finally:
            doc.close(True)



CELL = r"\$?[A-Z]{1,3}\$?\d+"
NORMALISE = [
    # LibreOffice has no boolean literal: it writes the functions.
    (re.compile(r"\b(TRUE|FALSE)\(\)"), r"\1"),
    # Sheet names quoted only where one of the two writers thinks it needs it (ours quotes a name
    # that reads as a cell, "'S2'!A1", or holds letters outside ASCII).
    (re.compile(r"'((?:[^']|'')+)'!"), lambda m: m.group(1).replace("''", "'") + "!"),
    # A reference into a sheet that is gone: LibreOffice keeps "#REF!" alone.
    (re.compile(r"#REF!!(?:\$?[A-Z]{0,3}\$?\d*)(?::\$?[A-Z]{0,3}\$?\d*)?"), "#REF!"),
    (re.compile(r"[^\s,;(){}=+\-*/&^<>!:\"]+!#REF!"), "#REF!"),
    # A one-cell area: LibreOffice writes "A1:A1" where ours writes "A1".
    (re.compile(r"(" + CELL + r"):\1(?!\d)"), r"\1"),
    # DDE links: LibreOffice turns the external name into a DDE() call.
    (re.compile(r'DDE\("[^"]*","[^"]*","([^"]*)"\)'), r"[DDE]!\1"),
    (re.compile(r"\[\d+\]!'((?:[^']|'')*)'"), lambda m: "[DDE]!" + m.group(1).replace("''", "'")),
    (re.compile(r"\[\d+\]!(?=[A-Z_])"), "[DDE]!"),
]


def norm(formula):
    if formula is None:
        return None
    f = formula.lstrip("=").replace(" ", "").upper()
    f = f.replace("_XLFN.", "").replace("_XLWS.", "")
    # Data tables: LibreOffice writes its own MULTIPLE.OPERATIONS as TABLE() with other arguments.
    if f.startswith("{=TABLE(") or f.startswith("TABLE("):
        return "TABLE"
    for pattern, repl in NORMALISE:
        f = pattern.sub(repl, f)
    return f


def same_formula(lo, ours, constant=None, own_sheet=None):
    a, b = norm(lo), norm(ours)
    if own_sheet and a is not None and b is not None:
        # LibreOffice names the formula's own sheet in references after some edits of old files
        # ("Feuil1!$B$11" for "$B$11"): the same cell.
        own = re.compile(r"(?<![A-Z0-9_.!:\]])" + re.escape(norm(own_sheet + "!")))
        a, b = own.sub("", a), own.sub("", b)
    if a == b:
        return True
    # LibreOffice writes error and boolean constants as formulas ("=#N/A", "=TRUE()").
    if b is None and constant is not None and a == constant:
        return True
    return a is not None and b is not None and a.startswith("#REF!") and "#REF!" in b and len(a) <= 6


def name_key(name):
    # LibreOffice replaces the characters its names do not allow ("\", ".") with "_".
    return re.sub(r"[^0-9A-Za-z_]", "_", name).upper()


def cells_of(ranges):
    out = set()
    for r in ranges:
        b = openpyxl.utils.cell.range_boundaries(r)
        for row in range(b[1], b[3] + 1):
            for col in range(b[0], b[2] + 1):
                out.add((row, col))
    return out


def hyperlink_refs(path, sheet_index):
    # Read from the sheet part itself: openpyxl binds links to cells and drops those over merged
    # cells.
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "p": "http://schemas.openxmlformats.org/package/2006/relationships"}
    with zipfile.ZipFile(path) as z:
        book = etree.fromstring(z.read("xl/workbook.xml"))
        rid = book.findall("m:sheets/m:sheet", ns)[sheet_index].get("{%s}id" % ns["r"])
        rels = etree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        target = next(r.get("Target") for r in rels.findall("p:Relationship", ns) if r.get("Id") == rid)
        part = target.lstrip("/") if target.startswith("/") else "xl/" + target
        sheet = etree.fromstring(z.read(part))
        return [h.get("ref") for h in sheet.findall("m:hyperlinks/m:hyperlink", ns) if h.get("ref")]


def lo_view(path, sheet_index=0):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[sheet_index]
    formulas = {}
    for row in ws.iter_rows():
        for c in row:
            v = c.value
            if c.data_type == "f" and isinstance(v, str) and v.startswith("="):
                formulas[c.coordinate] = v[1:]
            elif hasattr(v, "text"):  # array formulas
                formulas[c.coordinate] = str(v.text).lstrip("=")
    names = {}
    if hasattr(wb.defined_names, "items"):  # openpyxl 3.1: workbook and sheet lists
        scoped = [(name, dn, -1) for name, dn in wb.defined_names.items()]
        for i, s in enumerate(wb.worksheets):
            scoped += [(name, dn, i) for name, dn in s.defined_names.items()]
    else:  # Debian's 3.0: one list, the sheet in localSheetId
        scoped = [(dn.name, dn, -1 if dn.localSheetId is None else int(dn.localSheetId))
                  for dn in wb.defined_names.definedName]
    for name, dn, scope in scoped:
        # Built-in names LibreOffice keeps as plain names get its "Excel_BuiltIn_" prefix.
        if not name.startswith("_xlnm") and not name.startswith("Excel_BuiltIn_"):
            names[(name_key(name), scope)] = dn.attr_text
    merged = sorted(str(r) for r in ws.merged_cells.ranges)
    links = cells_of(hyperlink_refs(path, sheet_index))
    breaks = (sorted(b.id for b in ws.row_breaks.brk), sorted(b.id for b in ws.col_breaks.brk))
    return formulas, names, merged, links, breaks, ws.title


def bounds(ref):
    """(first column, first row, last column, last row), 1-based."""
    return openpyxl.utils.cell.range_boundaries(ref)


def ref_of(c1, r1, c2, r2):
    letter = openpyxl.utils.cell.get_column_letter
    return "%s%d:%s%d" % (letter(c1), r1, letter(c2), r2)


def overlaps(a, b):
    return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]


def inside(a, b):
    return b[0] <= a[0] and a[2] <= b[2] and b[1] <= a[1] and a[3] <= b[3]


# Deleted lines of the deleting edits: rows (True) or columns, first, count (1-based).
DELETED_LINES = {"delete-rows 1 3 2": (True, 3, 2), "delete-cols 1 B 1": (False, 2, 1)}
# Block (first column, first row, last column, last row) and its offset (rows, columns) of the
# moving and copying edits.
MOVED_BLOCKS = {"move-range 1 A1:C10 E20": ((1, 1, 3, 10), 19, 4), "copy-range 1 A1:C10 A30 1": ((1, 1, 3, 10), 29, 0)}


def merged_views(edit, lo_merged, our_merged, floor):
    """The merged ranges of both sides as compared, and the normalisation applied (or None).

    floor: the merged ranges (LibreOffice's, ours) of the unedited sheet, None when unknown."""
    if floor is None or edit is None:
        return lo_merged, our_merged, None
    lo0, our0 = floor
    if lo0 != our0:
        # LibreOffice's import already differs (cells centred across a selection become merged
        # cells there): the edit cannot be read from the merged ranges of this sheet.
        return [], [], "merged ranges differ unedited"
    lo_m, our_m = set(lo_merged), set(our_merged)
    what = None
    if edit in DELETED_LINES:
        rows, first, count = DELETED_LINES[edit]
        for m in our0:
            c1, r1, c2, r2 = bounds(m)
            lo_line, hi_line = (r1, r2) if rows else (c1, c2)
            kept = [x if x < first else x - count for x in range(lo_line, hi_line + 1) if not first <= x < first + count]
            if kept and len(kept) < hi_line - lo_line + 1:
                # Ours keeps what the deletion leaves of the range (one cell is no range), LibreOffice drops it.
                rest = ref_of(c1, min(kept), c2, max(kept)) if rows else ref_of(min(kept), r1, max(kept), r2)
                if rest in our_m and rest not in lo_m:
                    our_m.discard(rest)
                    what = "merged range partly deleted"
    elif edit in MOVED_BLOCKS:
        block, dr, dc = MOVED_BLOCKS[edit]
        zones = []
        for m in our0:
            b = bounds(m)
            if overlaps(b, block) and not inside(b, block):
                zones += [b, (b[0] + dc, b[1] + dr, b[2] + dc, b[3] + dr)]
        if zones:
            keep = lambda ref: not any(overlaps(bounds(ref), z) for z in zones)
            before = (len(lo_m), len(our_m))
            lo_m = {r for r in lo_m if keep(r)}
            our_m = {r for r in our_m if keep(r)}
            if (len(lo_m), len(our_m)) != before:
                what = "merged range across the block's edge"
    return sorted(lo_m), sorted(our_m), what


def run_dump(dump, path, edit=None):
    args = [dump, "--cells"]
    if edit:
        args += ["--edit", edit]
    out = subprocess.run(args + [path], capture_output=True, text=True, timeout=600).stdout
    doc = json.loads(out.splitlines()[0])
    return None if "error" in doc else doc


def our_view(dump, path, edit, sheets, sheet_index=0):
    if edit:
        edit = edit.replace("LAST", str(sheets)).replace("END", str(sheets + 1))
    doc = run_dump(dump, path, edit)
    if doc is None:
        return None
    sheet = doc["sheets"][sheet_index]
    formulas = {c["ref"]: c["formula"] for c in (sheet.get("cells") or []) if c.get("formula") is not None}
    constants = {c["ref"]: str(c["value"]).upper() for c in (sheet.get("cells") or [])
                 if c.get("formula") is None and c.get("type") in ("error", "boolean")}
    names = {}
    for n in doc.get("definedNames") or []:
        if not n["name"].startswith("_xlnm"):
            names[(name_key(n["name"]), n["scope"] - 1)] = n["formula"]
    merged = sorted(sheet.get("mergedRanges") or [])
    links = cells_of([h["range"] for h in sheet.get("hyperlinks") or []])
    pb = sheet.get("pageBreaks") or {"rows": [], "columns": []}
    breaks = (sorted(b["position"] - 1 for b in pb.get("rows", [])), sorted(b["position"] - 1 for b in pb.get("columns", [])))
    return formulas, names, merged, links, breaks, constants


def has_formulas(path):
    try:
        if path.endswith(".xls"):
            return True
        wb = openpyxl.load_workbook(path)
        return any(isinstance(c.value, str) and c.value.startswith("=") for ws in wb.worksheets for row in ws.iter_rows() for c in row)
    except Exception:
        return False


def main():
    dump = sys.argv[1]
    files = sys.argv[2:] or [os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus", "excel", "files")]
    listed = []
    for f in files:
        if os.path.isdir(f):
            listed += sorted(os.path.join(f, n) for n in os.listdir(f)
                             if n.endswith((".xls", ".xlsx")) and os.path.getsize(os.path.join(f, n)) < 300000)
        else:
            listed.append(f)
    files = listed
    lo_only = dump == "--lo-only"
    cache = os.environ.get("LO_EDITS_CACHE")
    if cache:
        os.makedirs(cache, exist_ok=True)
    office = None
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=6)
    totals = {name: [0, 0, 0, 0, 0, 0] for name, _ in EDITS}  # formulas ok/all, names ok/all, sheets ok/all
    misses = {name: [] for name, _ in EDITS}
    tmp = tempfile.mkdtemp(prefix="lo-edits-out-")
    refused_copies = []  # sheets ours refuses to copy (parts a copy cannot carry)
    normalised = {name: {} for name, _ in EDITS}  # edit -> normalisation -> sheets
    try:
        for path in files:
            if not has_formulas(path):
                continue
            n_sheets, copy_name = 1, None
            if not lo_only:
                try:
                    plain = run_dump(dump, path)
                except Exception:
                    plain = None
                if plain is None or not plain.get("sheets"):
                    continue
                n_sheets = len(plain["sheets"])
                try:
                    copied = run_dump(dump, path, "copy-sheet 1 %d" % (n_sheets + 1))
                    copy_name = copied["sheets"][-1]["name"] if copied else None
                except Exception:
                    pass
            # Ours runs alongside for every edit of the file; LibreOffice works one file at a time.
            pending = {}
            floor = None  # the unedited sheet's merged ranges, LibreOffice's and ours
            unedited = None  # both views of the unedited sheet
            if not lo_only:
                for name, edit in EDITS:
                    copying = bool(edit and edit.startswith("copy-sheet"))
                    if copying and not copy_name:
                        continue
                    pending[name] = pool.submit(our_view, dump, path, edit, n_sheets, n_sheets if copying else 0)
            for name, edit in EDITS:
                k = EDIT_NUMBER[name]
                # A copied sheet is compared on the copy; every other edit on the first sheet.
                copying = bool(edit and edit.startswith("copy-sheet"))
                index = n_sheets if copying else 0
                if copying and lo_only:
                    continue
                if copying and not copy_name:
                    refused_copies.append(os.path.basename(path))
                    continue
                out = os.path.join(tmp, "out.xlsx")
                if cache:
                    out = os.path.join(cache, "%s.%d%s.xlsx" % (os.path.basename(path), k, "." + copy_name if copying else ""))
                if office is None and not (cache and os.path.exists(out)):
                    office = Office()
                try:
                    if not (cache and os.path.exists(out)):
                        office.edit_and_save(path, edit, out, copy_name)
                    if lo_only:
                        continue
                    lo = lo_view(out, index)
                except Exception:
                    continue
                try:
                    ours = pending[name].result()
                except Exception:
                    ours = None
                if ours is None:
                    continue
                if edit is None:
                    unedited = (lo, ours)
                elif edit in MOVED_BLOCKS and unedited and lo[:5] == unedited[0][:5] and ours[:5] != unedited[1][:5]:
                    normalised[name]["refused by LibreOffice"] = normalised[name].get("refused by LibreOffice", 0) + 1
                    continue
                t = totals[name]
                for ref, f in lo[0].items():
                    t[1] += 1
                    if same_formula(f, ours[0].get(ref), ours[5].get(ref), lo[5]):
                        t[0] += 1
                    elif len(misses[name]) < 200:
                        misses[name].append((os.path.basename(path), ref, f, ours[0].get(ref)))
                for key, f in lo[1].items():
                    if (copying and key not in ours[1] and key[1] == index and unedited
                            and (key[0], -1) in unedited[0][1]):
                        # LibreOffice gives the copy a sheet name of its own for every workbook name
                        # that refers to the sheet; ours copies the sheet's own names only.
                        normalised[name]["workbook name copied"] = normalised[name].get("workbook name copied", 0) + 1
                        continue
                    t[3] += 1
                    if same_formula(f, ours[1].get(key)):
                        t[2] += 1
                    elif len(misses[name]) < 200:
                        misses[name].append((os.path.basename(path), "name " + key[0], f, ours[1].get(key)))
                if edit is None:
                    floor = (lo[2], ours[2])
                lo_merged, our_merged, what = merged_views(edit, lo[2], ours[2], floor)
                if what:
                    normalised[name][what] = normalised[name].get(what, 0) + 1
                t[5] += 1
                if lo_merged == our_merged and lo[3] == ours[3] and lo[4] == ours[4]:
                    t[4] += 1
                elif len(misses[name]) < 200:
                    misses[name].append((os.path.basename(path), "sheet", str(lo[2:]), str(ours[2:])))
            if os.environ.get("LO_EDITS_PROGRESS"):
                print("after", os.path.basename(path), json.dumps(totals), flush=True)
    finally:
        if office is not None:
            office.close()
    if lo_only:
        return
    for name, _ in EDITS:
        t = totals[name]
        rate = lambda a, b: "%.1f%%" % (100.0 * a / b) if b else "-"
        print("%-28s formulas %d/%d (%s)  names %d/%d (%s)  sheets %d/%d (%s)" %
              (name, t[0], t[1], rate(t[0], t[1]), t[2], t[3], rate(t[2], t[3]), t[4], t[5], rate(t[4], t[5])))
    for name, _ in EDITS:
        for what, n in sorted(normalised[name].items()):
            print("%-28s normalised: %s (%d)" % (name, what, n))
    print("copies refused: %d (%s)" % (len(refused_copies), " ".join(refused_copies)))
    if os.environ.get("LO_EDITS_MISSES"):
        for name, _ in EDITS:
            for m in misses[name]:
                print(name, *m, sep="\t")


if __name__ == "__main__":
    main()
