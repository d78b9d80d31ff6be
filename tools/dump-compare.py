#!/usr/bin/python3
"""Compares what tabulo-dump shows of workbooks with what independent readers see.

    /usr/bin/python3 tools/dump-compare.py [--dump PATH] [--dumps FOLDER] [--oracles openpyxl,xlrd,poi]
                                           [--verbose] [--check] FILE|FOLDER...

Oracles: python3-openpyxl for .xlsx/.xlsm, python3-xlrd (formatting_info=True) for .xls, and Apache
POI from Debian's libapache-poi-java (tools/oracles/PoiDump.java, compiled here with Debian's JDK)
for what xlrd does not read and for the .xls files xlrd refuses; the theme of every workbook is
compared with tools/theme_oracle.py (zipfile, ElementTree and olefile). Encrypted files are opened by
tabulo-dump with the password of the passwords.tsv beside their folder and by the oracles through
the plain copies python3-msoffcrypto-tool makes.

With --dumps the documents of tools/dump_corpus.py's folder serve where it holds the workbook (a
run that dumped the corpus once for several checks); the tool runs for the rest.

Prints, per oracle and facet, the files and items compared and the items equal; --verbose adds
every difference. With --check the run fails when a facet's rate falls below its floor (FLOORS);
floors only rise. It fails too when a run of the tool reported more than its document (a
sanitizer's finding, a crash at its end), naming the file and the finding.
"""
import argparse
import csv
import datetime
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import features_oracle  # noqa: E402 - so does the conditional-format and validation oracle
import theme_oracle  # noqa: E402 - the theme oracle lives beside this script
import xlsx_drawings_oracle  # noqa: E402 - and the walk of a package's drawing parts
import feature_records_oracle  # noqa: E402 - so does the walk of autofilter and sort records
import pivot_parts_oracle  # noqa: E402 - and the canonical XML of pivot and query-table parts
import sheet_settings_oracle  # noqa: E402 - and the sheet settings of packages
import package_parts_oracle  # noqa: E402 - and the workbook-level parts of packages
import extensions_oracle  # noqa: E402 - and the extLst children packages keep
import package_xml_oracle  # noqa: E402 - and the package parts they keep
import public_tokens_oracle  # noqa: E402 - and openpyxl's reading of formula texts
import xlsx_charts_oracle  # noqa: E402 - and the walk of a package's chart parts
import dump_corpus  # noqa: E402 - and the documents of a run that dumped the corpus once
import vml_comments_oracle  # noqa: E402 - and the comments and VML parts of package sheets

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Percent of items equal, per oracle and facet, over the shared corpus (excel/files and
# formats/files). A facet below its floor fails --check.
# The differences below the full rate are explained in tools/README.md.
FLOORS = {
    "csv": {"textFields": 100.0},
    "openpyxl": {
        "chartsOpenpyxl": 100.0,
        "activeSheet": 100.0, "cells": 100.0, "columns": 100.0, "dateSystem": 100.0, "defaultColWidth": 100.0,
        "defaultRowHeight": 97.29, "definedNames": 95.91, "dimensions": 99.55, "firstVisibleTab": 100.0,
        "formulas": 100.0, "rows": 100.0, "sheets": 99.55, "calculation": 96.38, "tableColumns": 100.0, "tables": 100.0,
        "pivotCaches": 100.0, "pivotTables": 100.0,
        "cfRules": 100.0, "cfDxf": 100.0, "cfExtensions": 100.0, "dataValidations": 100.0, "dvHeader": 100.0,
        "pictures": 100.0,
        "sheetProps": 99.55, "sheetView": 100.0, "mergedRanges": 100.0, "hyperlinks": 100.0, "pageSetup": 99.84,
        "pageBreaks": 100.0, "sheetProtection": 100.0, "protectedRanges": 100.0, "autoFilter": 100.0,
        "background": 100.0, "documentProperties": 100.0, "customProperties": 100.0, "externalLinks": 100.0,
        "externalCells": 100.0, "linkItems": 100.0, "xlsxComments": 100.0,
    },
    "xlrd": {
        "cells": 100.0, "columns": 99.99, "dateSystem": 100.0, "defaultColWidth": 100.0, "defaultRowHeight": 100.0,
        "definedNames": 99.85, "dimensions": 100.0, "hyperlinks": 100.0, "mergedRanges": 100.0, "pageBreaks": 100.0,
        "panes": 100.0, "rows": 99.39, "sheets": 100.0, "zoom": 100.0, "window": 99.73, "writeAccess": 100.0,
        "comments": 100.0, "oldComments": 100.0,
    },
    "theme": {"theme": 100.0},
    "tokens": {"formulaItems": 95.6},
    "drawingml": {"drawingObjects": 100.0, "drawingStyles": 100.0, "charts": 100.0, "chartSettings": 100.0},
    "xml": {"pivotCaches": 100.0, "pivotTables": 100.0, "queryTables": 100.0, "extensions": 100.0,
            "customXml": 100.0, "xmlMaps": 100.0, "connections": 100.0, "keptParts": 100.0,
            "commentsPart": 100.0, "commentBoxes": 100.0},
    "olefile": {"documentProperties": 99.23},
    "records": {"autoFilter": 100.0, "dataConnections": 100.0, "queryTables": 100.0, "scenarios": 100.0,
                "pivotRecords": 100.0, "tableFeatures": 100.0},
    "poi": {
        "activeSheet": 100.0, "biffVersion": 100.0, "dateSystem": 100.0, "externNames": 100.0,
        "externalReferences": 100.0, "firstVisibleTab": 100.0, "generation": 100.0, "protectedRanges": 100.0,
        "sheetProtection": 99.72, "sheets": 100.0, "workbookProtection": 100.0, "chartSeries": 100.0,
    },
}
# Exit status of a run whose inputs are absent (the shared corpus beside the checkout): CTest
# reports the test as skipped.
SKIPPED = 77

WORKBOOK_EXTENSIONS = (".xls", ".xlsx", ".xlsm", ".pxl")
# Opened as comma-delimited text with every column kept as text, compared with Python's csv.
TEXT_EXTENSIONS = (".csv",)


# ---------------------------------------------------------------------------------------------
# Inputs


def list_files(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                if name.lower().endswith(WORKBOOK_EXTENSIONS + TEXT_EXTENSIONS):
                    files.append(os.path.join(p, name))
        else:
            files.append(p)
    return files


def password_of(path, cache={}):
    """The password of passwords.tsv beside the file's folder; None for none. Entries that are
    notes in parentheses say why a file cannot open at all."""
    folder = os.path.dirname(os.path.dirname(os.path.abspath(path)))
    if folder not in cache:
        table = {}
        tsv = os.path.join(folder, "passwords.tsv")
        if os.path.exists(tsv):
            with open(tsv, encoding="utf-8") as f:
                for line in f.read().splitlines()[1:]:
                    parts = line.split("\t")
                    if len(parts) >= 2 and parts[1] and not parts[1].startswith("("):
                        table[parts[0]] = parts[1]
        cache[folder] = table
    return cache[folder].get(os.path.basename(path))


def is_encrypted(path):
    try:
        import msoffcrypto
        with open(path, "rb") as f:
            return msoffcrypto.OfficeFile(f).is_encrypted()
    except Exception:  # noqa: BLE001 - not an Office file msoffcrypto knows: not encrypted
        return False


def plain_twin(path, password, folder):
    """The decrypted copy of an encrypted file, or the file itself."""
    if not is_encrypted(path):
        return path
    import msoffcrypto
    out = os.path.join(folder, os.path.basename(path))
    try:
        with open(path, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password=password or "VelvetSweatshop")
            with open(out, "wb") as o:
                office.decrypt(o)
        return out
    except Exception:  # noqa: BLE001 - an encryption msoffcrypto cannot undo: no oracle for it
        return None


# ---------------------------------------------------------------------------------------------
# Document properties: olefile's get_metadata() against the dump's documentProperties.

# The dump's keys and olefile's attribute names.
DOC_PROPERTY_ATTRIBS = {
    "title": "title", "subject": "subject", "author": "author", "keywords": "keywords", "comments": "comments",
    "template": "template", "lastSavedBy": "last_saved_by", "revision": "revision_number",
    "created": "create_time", "lastSaved": "last_saved_time", "lastPrinted": "last_printed",
    "application": "creating_application", "category": "category", "manager": "manager", "company": "company",
}


def olefile_text(value, codepage):
    """olefile's value in the dump's form: texts decoded with the set's code page (olefile leaves
    8-bit texts as bytes), times as ISO text in UTC, and an empty text as null (the dump does not
    tell an empty property from a missing one)."""
    import datetime
    if value is None:
        return None
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    if isinstance(value, bytes):
        # The code page is a signed 16-bit property: 65001 (UTF-8) reads as -535.
        codepage = (codepage or 1252) & 0xFFFF
        try:
            value = value.decode("utf-8" if codepage in (1200, 65001) else "cp%d" % codepage)
        except (LookupError, UnicodeDecodeError):
            value = value.decode("latin-1")
    # Texts end at their first NUL, as the property-set reader of the model reads them.
    text = str(value).split("\x00")[0]
    return text or None


def view_of_olefile(path):
    """None for a file without a summary-information stream (nothing to compare)."""
    import olefile
    if not olefile.isOleFile(path):
        return None
    with olefile.OleFileIO(path) as ole:
        if not ole.exists("\x05SummaryInformation"):
            return None
        meta = ole.get_metadata()
    items = {}
    for key, attr in DOC_PROPERTY_ATTRIBS.items():
        codepage = meta.codepage_doc if attr in ("category", "manager", "company") else meta.codepage
        items[(key,)] = olefile_text(getattr(meta, attr), codepage)
    return {"documentProperties": items}


def doc_properties_of_dump(doc):
    props = doc.get("documentProperties") or {}
    return {"documentProperties": {(key,): props.get(key) for key in DOC_PROPERTY_ATTRIBS}}


# ---------------------------------------------------------------------------------------------
# Ours


def run_dump(dump, path, dumps=None):
    """(document or None, what the run reported beyond it or None)."""
    # One run serves every oracle: the public tokens of formula cells are what the tokens oracle
    # reads, and the other views leave them aside. Each run of the sanitized dump costs most of a
    # file's comparison, so a run that dumped the corpus once for several checks serves first.
    entry = dump_corpus.lookup(dumps, path) or dump_corpus.dump_one(dump, path, ["--cells", "--tokens"],
                                                                    password_of(path))
    return entry["doc"], entry.get("finding")


def ascii_only(text):
    return "".join(ch if ord(ch) < 128 else "_" for ch in text)


def col_index_to_letters(index):
    letters = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


TEXT_ARGS = ["--cells", "--text", "--delimiter", ",", "--encoding", "1252", "--keep-text"]


def text_fields_of_dump(dump, path, dumps=None):
    """(the non-empty fields the text import stores: {"textFields": {ref: text}}, or None; what the
    run reported beyond its document or None)."""
    entry = dump_corpus.lookup(dumps, path) or dump_corpus.dump_one(dump, path, TEXT_ARGS)
    doc, finding = entry["doc"], entry.get("finding")
    if doc is None or "error" in doc:
        return None, finding
    fields = {}
    for c in doc["sheets"][0].get("cells") or []:
        if c["type"] == "text" and c["value"] != "":
            fields[c["ref"]] = ascii_only(c["value"])
    return {"textFields": fields}, finding


def text_fields_of_csv(path):
    # One byte per character, as the import reads code page 1252; non-ASCII becomes "_" anyway.
    with open(path, encoding="latin-1", newline="") as f:
        rows = list(csv.reader(f))
    fields = {}
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value != "":
                fields["%s%d" % (col_index_to_letters(c), r + 1)] = ascii_only(value)
    return {"textFields": fields}


def col_letters_to_index(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def split_ref(ref):
    m = re.match(r"([A-Z]+)(\d+)$", ref)
    return int(m.group(2)), col_letters_to_index(m.group(1))


def range_text(r1, c1, r2, c2):
    from openpyxl.utils import get_column_letter
    a = "%s%d" % (get_column_letter(c1), r1)
    b = "%s%d" % (get_column_letter(c2), r2)
    return a if a == b else a + ":" + b


# ---------------------------------------------------------------------------------------------
# A normalised view: facet -> {item key: value}. Both sides are brought into it; what an oracle
# does not read is left out of its view and so not compared.


def view_of_dump(doc, oracle, their_names=None):
    """their_names: the oracle's sheet names in its order, by which the sheets are paired."""
    v = defaultdict(dict)
    sheets = doc["sheets"]
    for s in sheets:
        # xlrd reads worksheets (and dialog and macro sheets) only: it skips chart sheets and
        # other substreams, and numbers the rest without them.
        if oracle == "xlrd" and s["kind"] in ("chart", "other"):
            continue
        # A raw BIFF2-4 worksheet stores no sheet name: the library names it after the file, xlrd
        # "Sheet 1"; only its state is compared.
        name = None if doc["generation"] in ("biff2", "biff3", "biff4") else s["name"]
        v["sheets"][len(v["sheets"])] = (name, s["state"], s["kind"] if oracle != "xlrd" else None)
    v["dateSystem"]["book"] = doc["dateSystem"]
    if oracle in ("openpyxl", "poi"):
        v["activeSheet"]["book"] = doc["activeSheet"]
        v["firstVisibleTab"]["book"] = doc["firstVisibleTab"]
    if oracle == "poi":
        v["generation"]["book"] = doc["generation"]
        if doc["generation"] == "biff8":
            v["biffVersion"]["book"] = doc["biffVersion"]
        for i, ref in enumerate(doc["externalReferences"]):
            v["externalReferences"][i] = (ref["kind"], poi_path(ref["file"]) if ref["kind"] == "external" else None,
                                          tuple(ref["sheets"]))
            for j, name in enumerate(ref["names"]):
                v["externNames"][(i, j)] = name
        v.update(view_of_dump_charts(doc))
        if doc["generation"] == "biff8":
            protection_of_dump(v, doc)
        return v
    # Each sheet takes the number the oracle gives the sheet of its name: xlrd leaves chart sheets
    # out of its list and openpyxl may list them apart, so positions part wherever a chart sheet
    # comes before a worksheet. A name the oracle does not know (a raw BIFF2-4 sheet, named after
    # its file) keeps its place among the sheets the oracle reads.
    position = {}
    for i, n in enumerate(their_names or []):
        position.setdefault(n, i + 1)
    number_of = {}
    for s in sheets:
        if oracle == "xlrd" and s["kind"] in ("chart", "other"):
            continue
        number_of[s["index"]] = position.get(s["name"], len(number_of) + 1)
    for n in doc["definedNames"]:
        name = n["name"]
        if oracle == "xlrd" and name.startswith("_xlnm."):
            name = name[6:]
        # openpyxl drops the hidden autofilter names when it reads a workbook.
        if oracle == "openpyxl" and name == "_xlnm._FilterDatabase":
            continue
        formula = n["formula"]
        if oracle == "xlrd" and formula is not None:
            formula = xlrd_formula(formula)
        v["definedNames"][(name, n["scope"])] = (n["hidden"], formula)
    for s in sheets:
        if s["index"] not in number_of:
            continue
        si = number_of[s["index"]]
        if oracle == "openpyxl" and s["kind"] == "chart":
            continue
        v["defaultRowHeight"][si] = s["defaultRowHeight"]
        v["defaultColWidth"][si] = col_chars_from_width(s["defaultColWidth"])
        v["dimensions"][si] = s["dimensions"]
        # Runs that reach the last column of the sheet: xlrd stops at the 256th of a BIFF8 sheet.
        for c in s["columns"]:
            for col in range(c["first"], min(c["last"], 256 if oracle == "xlrd" else 16384) + 1):
                v["columns"][(si, col)] = (c["width"], c["hidden"], c["outlineLevel"], c["collapsed"])
                if c["customWidth"] or c["hidden"] or c["outlineLevel"] or c["collapsed"]:
                    v["notable"][("columns", si, col)] = True
        # The model gives every row with cells a ROW record; rows are compared where the oracle
        # lists them or where ours differ from the sheet's defaults.
        for r in s["rows"]:
            v["rows"][(si, r["row"])] = (r["height"], r["hidden"], r["outlineLevel"], r["collapsed"])
            custom = r["customHeight"] and r["height"] != s["defaultRowHeight"]
            if custom or r["hidden"] or r["outlineLevel"] or r["collapsed"]:
                v["notable"][("rows", si, r["row"])] = True
        if oracle == "xlrd":
            sheet_records_of_dump(v, s, si)
            sheet_views_of_dump(s, si, v)
            comments_of_dump(v, s, si, doc["generation"])
        if oracle == "openpyxl":
            xlsx_comments_of_dump(v, s, si)
        if oracle == "openpyxl":
            tables_of_dump(v, s, si)
            pivots_of_dump(v, s, si, doc)
            features_oracle.dump_items(v, s, si)
            sheet_settings_oracle.dump_items(v, s, si)
        for c in s.get("cells", []):
            v["cells"][(si, c["ref"])] = (c["type"], c["value"])
            if "formula" in c and oracle == "openpyxl":
                v["formulas"][(si, c["ref"])] = c["formula"]
    workbook_props_of_dump(v, doc, oracle)
    if oracle == "openpyxl":
        package_parts_oracle.dump_items(v, doc)
        package_parts_oracle.dump_links(v, doc)
    return v


# ---------------------------------------------------------------------------------------------
# Workbook-file properties: calculation settings, the WRITEACCESS user, code names, tab colours,
# the window's view flags, frozen panes and selections.

CALC_MODES = {"manual": 0, "auto": 1, "autoNoTable": 2}


def workbook_props_of_dump(v, doc, oracle):
    calc = doc["calculation"]
    if oracle == "openpyxl" and calc is not None:
        # BIFF's "automatic except tables" is -1 where a package says autoNoTable. openpyxl gives
        # fullCalcOnLoad its own default when the file has none: that flag is not compared.
        mode = 2 if calc["mode"] == -1 else calc["mode"]
        v["calculation"]["book"] = (mode, calc["iterate"], calc["count"], calc["delta"],
                                    calc["precisionAsDisplayed"], calc["r1c1"])
    if oracle != "xlrd":
        return
    # The sheet settings of packages (window, panes, selection, code names, tab colours) come with
    # the reader of package sheet settings; binary sheets are compared with xlrd.
    # xlrd strips the trailing blanks Excel pads the name with, and reads a blank name as none.
    access = doc["writeAccess"]
    v["writeAccess"]["book"] = access.rstrip() or None if access is not None else None
    index = 0
    for s in doc["sheets"]:
        if s["kind"] in ("chart", "other"):
            continue
        index += 1
        w = s["window"]
        if w is not None:
            v["window"][index] = (w["showFormulas"], w["showGridLines"], w["showHeadings"], w["showZeros"],
                                       w["rightToLeft"], w["topLeftCell"])


def workbook_props_of_xlrd(v, book):
    v["writeAccess"]["book"] = book.user_name if getattr(book, "user_name", "") else None
    for i, sheet in enumerate(book.sheets()):
        v["window"][i + 1] = (bool(sheet.show_formulas), bool(sheet.show_grid_lines), bool(sheet.show_sheet_headers),
                              bool(sheet.show_zero_values), bool(sheet.columns_from_right_to_left),
                              range_text(sheet.first_visible_rowx + 1, sheet.first_visible_colx + 1,
                                         sheet.first_visible_rowx + 1, sheet.first_visible_colx + 1))


def workbook_props_of_openpyxl(v, wb):
    c = wb.calculation
    if c is not None:
        v["calculation"]["book"] = (CALC_MODES.get(c.calcMode or "auto", 1), bool(c.iterate),
                                    c.iterateCount if c.iterateCount is not None else 100,
                                    float(c.iterateDelta) if c.iterateDelta is not None else 0.001,
                                    c.fullPrecision is False, c.refMode == "R1C1")
# Tables: per table its attributes, per column its own; formulas as the file writes them.

def tables_of_dump(v, s, si):
    for t in s.get("tables") or []:
        st = t["style"]
        style = None if st is None else (st["name"], st["showFirstColumn"], st["showLastColumn"],
                                         st["showRowStripes"], st["showColumnStripes"])
        v["tables"][(si, t["displayName"])] = (t["name"], t["id"], t["ref"], t["headerRowCount"],
                                               t["totalsRowCount"], style, t["autoFilter"])
        for c in t["columns"]:
            v["tableColumns"][(si, t["displayName"], c["id"])] = (
                c["name"], c["totalsFunction"], c["totalsLabel"], c["calculatedFormula"], c["totalsFormula"])


FEATURE_KEYS = ("columns", "filterRecords", "filterMode", "sort", "views")


def feature_records_views(doc, walked):
    """The sheets' kept feature records as the dump gives them and as the record walk counts them."""
    ours, theirs = defaultdict(dict), defaultdict(dict)
    for s, w in zip(doc["sheets"], walked):
        if w is None:
            continue
        si = s["index"]
        af = s["autoFilter"] or {}
        for k in FEATURE_KEYS:
            ours["autoFilter"][(si, k)] = af.get(k)
            theirs["autoFilter"][(si, k)] = w[k]
        for k in ("queryTables", "scenarios", "dataConnections"):
            ours[k][si] = s[k]
            theirs[k][si] = w[k]
        ours["tableFeatures"][si] = s.get("tableFeatures")
        theirs["tableFeatures"][si] = w["tableFeatures"]
    return ours, theirs


def pivots_of_dump(v, s, si, doc):
    """Pivot tables of package sheets and the caches they use (openpyxl reaches caches only
    through tables)."""
    pt = s.get("pivotTables") or {}
    # Tables find their caches in the workbook's list (0), not in the extensions' own lists.
    caches = {c["id"]: c for c in doc.get("pivotCaches") or [] if c.get("list", 0) == 0}
    for t in pt.get("tables") or []:
        v["pivotTables"][(si, t["name"])] = (t["cacheId"], t["location"])
        c = caches.get(t["cacheId"])
        if c is not None:
            v["pivotCaches"][c["id"]] = (c["sourceType"], c["ref"], c["sheet"] or None, c["name"] or None)


def pivots_of_openpyxl(v, ws, si):
    for p in getattr(ws, "_pivots", []):
        v["pivotTables"][(si, p.name)] = (p.cacheId, one_cell(p.location.ref) if p.location else None)
        src = p.cache.cacheSource if p.cache is not None else None
        if src is None:
            continue
        w = src.worksheetSource
        v["pivotCaches"][p.cacheId] = (src.type, one_cell(w.ref) if w is not None and w.ref else None,
                                       (w.sheet if w is not None else None) or None,
                                       (w.name if w is not None else None) or None)


def one_cell(ref):
    """The dump writes a range of one cell as that cell."""
    if ref and ":" in ref:
        a, b = ref.split(":", 1)
        return a if a == b else ref
    return ref


def tables_of_openpyxl(v, ws, si):
    def formula(f):
        # openpyxl keeps the element text; an empty element is no formula.
        text = None if f is None else getattr(f, "attr_text", f)
        return text or None

    for t in getattr(ws, "tables", {}).values():
        st = t.tableStyleInfo
        style = None if st is None else (st.name or "", bool(st.showFirstColumn), bool(st.showLastColumn),
                                         bool(st.showRowStripes), bool(st.showColumnStripes))
        af = t.autoFilter.ref if t.autoFilter is not None and t.autoFilter.ref else None
        v["tables"][(si, t.displayName)] = (t.name, t.id, one_cell(t.ref),
                                            1 if t.headerRowCount is None else t.headerRowCount,
                                            t.totalsRowCount or 0, style, one_cell(af))
        for c in t.tableColumns:
            v["tableColumns"][(si, t.displayName, c.id)] = (
                c.name, c.totalsRowFunction or "none", c.totalsRowLabel or "", formula(c.calculatedColumnFormula),
                formula(c.totalsRowFormula))


# ---------------------------------------------------------------------------------------------
# openpyxl


def excel_serial(value, epoch):
    from openpyxl.utils.datetime import to_excel
    return to_excel(value, epoch)


def openpyxl_value(cell, epoch):
    value = cell.value
    # openpyxl reads an empty text (a formula's empty result among them) as no value.
    if value is None or value == "":
        return ("blank", None)
    if cell.data_type == "e":
        return ("error", value)
    if isinstance(value, bool):
        return ("boolean", value)
    if isinstance(value, (int, float)):
        return ("number", value)
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return ("number", excel_serial(value, epoch))
    # openpyxl leaves the _xHHHH_ escapes of the file's strings as they stand.
    return ("text", re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), str(value)))


def sheet_part_name(path, index):
    """The part of the index-th sheet of a package (workbook order), for the lxml walks."""
    import xml.etree.ElementTree as ET
    import zipfile
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "p": "http://schemas.openxmlformats.org/package/2006/relationships"}
    try:
        with zipfile.ZipFile(path) as z:
            book = ET.fromstring(z.read("xl/workbook.xml"))
            rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    except (KeyError, zipfile.BadZipFile, ET.ParseError):
        return None
    sheets = book.findall("m:sheets/m:sheet", ns)
    if index >= len(sheets):
        return None
    rid = sheets[index].get("{%s}id" % ns["r"])
    for rel in rels.findall("p:Relationship", ns):
        if rel.get("Id") == rid:
            target = rel.get("Target")
            return target.lstrip("/") if target.startswith("/") else "xl/" + target
    return None


def view_of_openpyxl(path, with_cells=True):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    wb = openpyxl.load_workbook(path, data_only=True)
    wf = openpyxl.load_workbook(path, data_only=False) if with_cells else None
    v = defaultdict(dict)
    chart_titles = {cs.title for cs in wb.chartsheets}
    for i, name in enumerate(wb.sheetnames):
        ws = wb[name]
        v["sheets"][i] = (name, ws.sheet_state, "chart" if name in chart_titles else "worksheet")
    epoch = wb.epoch
    v["dateSystem"]["book"] = 1904 if epoch == CALENDAR_MAC_1904 else 1900
    v["activeSheet"]["book"] = wb._active_sheet_index + 1
    first = wb.views[0].firstSheet if wb.views else 0
    v["firstVisibleTab"]["book"] = (first or 0) + 1

    for i, name in enumerate(wb.sheetnames):
        tables_of_openpyxl(v, wb[name], i + 1)
        pivots_of_openpyxl(v, wb[name], i + 1)
    # openpyxl keeps workbook names in wb.defined_names and moves a sheet's print area and print
    # titles out of them into the worksheet (ws.print_area, ws.print_title_rows/cols); they are
    # put back as the names the file held, in the file's text form.
    for dn in wb.defined_names.definedName:
        scope = 0 if dn.localSheetId is None else int(dn.localSheetId) + 1
        v["definedNames"][(dn.name, scope)] = (bool(dn.hidden), dn.attr_text)
    for i, name in enumerate(wb.sheetnames):
        ws = wb[name]
        if name in chart_titles:
            continue
        quoted = quote_sheet(name)
        if ws.print_area:
            areas = ws.print_area if isinstance(ws.print_area, str) else ",".join(ws.print_area)
            # openpyxl gives the print area without its sheet.
            areas = ",".join(a if "!" in a else quoted + "!" + a for a in areas.split(","))
            v["definedNames"][("_xlnm.Print_Area", i + 1)] = (False, areas)
        titles = []
        if ws.print_title_cols:
            titles.append(quoted + "!" + ws.print_title_cols)
        if ws.print_title_rows:
            titles.append(quoted + "!" + ws.print_title_rows)
        if titles:
            v["definedNames"][("_xlnm.Print_Titles", i + 1)] = (False, ",".join(titles))

    for i, name in enumerate(wb.sheetnames):
        if name in chart_titles:
            continue
        ws = wb[name]
        si = i + 1
        fmt = ws.sheet_format
        # The model keeps row heights in twips and column widths in 1/256 of a character.
        v["defaultRowHeight"][si] = round(float(fmt.defaultRowHeight) * 20) if fmt.defaultRowHeight else 255
        # Without defaultColWidth the width follows from the font's digit width, which openpyxl
        # does not work out: compared only where the file states it.
        if fmt.defaultColWidth is not None:
            v["defaultColWidth"][si] = col_chars_from_width(math.trunc(float(fmt.defaultColWidth) * 256))
        for letter, dim in ws.column_dimensions.items():
            if not dim.min:
                continue
            width = round(dim.width * 256) if dim.width else None
            for col in range(dim.min, dim.max + 1):
                v["columns"][(si, col)] = (width, bool(dim.hidden), dim.outline_level or 0, bool(dim.collapsed))
        for r, dim in ws.row_dimensions.items():
            height = round(dim.ht * 20) if dim.ht is not None else None
            v["rows"][(si, r)] = (height, bool(dim.hidden), dim.outline_level or 0, bool(dim.collapsed))
        # openpyxl makes a cell for every comment; a cell that holds nothing else is none the file
        # stores.
        cells = {k: c for k, c in ws._cells.items()
                 if not (c.value is None and c.comment is not None and not c.has_style)}
        if cells:
            rows = [k[0] for k in cells]
            cols = [k[1] for k in cells]
            v["dimensions"][si] = range_text(min(rows), min(cols), max(rows), max(cols))
        else:
            v["dimensions"][si] = None
        features_oracle.openpyxl_items(v, ws, si, wb, path, sheet_part_name(path, i))
        xlsx_comments_of_openpyxl(v, ws, si)
        sheet_settings_oracle.openpyxl_items(v, ws, si, path, sheet_part_name(path, i))
        if not with_cells:
            continue
        wsf = wf[name]
        merged_corners = {(m.min_row, m.min_col) for m in ws.merged_cells.ranges}
        for (r, c), cell in sorted(cells.items()):
            # openpyxl fills a merged range with cells of its own (an empty top-left cell and
            # placeholders), whether or not the file stores a cell there.
            if type(cell).__name__ == "MergedCell" or (cell.value is None and (r, c) in merged_corners):
                continue
            ref = range_text(r, c, r, c)
            v["cells"][(si, ref)] = openpyxl_value(cell, epoch)
            fcell = wsf._cells.get((r, c))
            if fcell is not None and fcell.data_type == "f":
                text = fcell.value
                text = getattr(text, "text", text)  # array formulas: the formula of the range
                if isinstance(text, str) and text.startswith("="):
                    text = text[1:]
                v["formulas"][(si, ref)] = text
    workbook_props_of_openpyxl(v, wb)
    package_parts_oracle.openpyxl_items(v, wb, path)
    package_parts_oracle.openpyxl_links(v, wb)
    package_parts_oracle.xml_link_items(v, path)
    return v


def quote_sheet(name):
    if re.match(r"^[A-Za-z_][A-Za-z0-9_.]*$", name) and not re.match(r"^[A-Za-z]{1,3}\d+$", name):
        return name
    return "'" + name.replace("'", "''") + "'"


# ---------------------------------------------------------------------------------------------
# xlrd

XLRD_STATES = {0: "visible", 1: "hidden", 2: "veryHidden"}
XLRD_ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
               0x2A: "#N/A"}


def view_of_xlrd(path, with_cells=True):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=False)
    v = defaultdict(dict)
    for i, sheet in enumerate(book.sheets()):
        v["sheets"][i] = (sheet.name, XLRD_STATES.get(sheet.visibility, "visible"), None)
    v["dateSystem"]["book"] = 1904 if book.datemode else 1900
    for n in book.name_obj_list:
        scope = n.scope + 1 if n.scope >= 0 else 0
        text = n.result.text if n.result is not None and hasattr(n.result, "text") else None
        # xlrd writes "?" (or nothing) for a formula it cannot render; such names are compared
        # without their formula.
        formula = None if text in (None, "?") else xlrd_formula(text)
        v["definedNames"][(n.name, scope)] = (bool(n.hidden), formula)
    for i, sheet in enumerate(book.sheets()):
        si = i + 1
        v["defaultRowHeight"][si] = sheet.default_row_height if sheet.default_row_height is not None else 255
        v["defaultColWidth"][si] = sheet.defcolwidth if sheet.defcolwidth is not None else 8
        for col, info in sheet.colinfo_map.items():
            v["columns"][(si, col + 1)] = (info.width, bool(info.hidden), info.outline_level, bool(info.collapsed))
        for row, info in sheet.rowinfo_map.items():
            v["rows"][(si, row + 1)] = (info.height, bool(info.hidden), info.outline_level,
                                        bool(info.outline_group_starts_ends))
        extent = None
        top = left = None
        bottom = right = 0
        for r in range(sheet.nrows):
            types = sheet.row_types(r)
            cols = [c for c, t in enumerate(types) if t != xlrd.XL_CELL_EMPTY]
            if not cols:
                continue
            if top is None:
                top, left = r, cols[0]
            bottom = r
            left = min(left, cols[0])
            right = max(right, cols[-1])
        if top is not None:
            extent = range_text(top + 1, left + 1, bottom + 1, right + 1)
        v["dimensions"][si] = extent
        sheet_records_of_xlrd(v, sheet, si)
        sheet_views_of_xlrd(sheet, si, v)
        comments_of_xlrd(v, book, sheet, si)
        if not with_cells:
            continue
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                t = cell.ctype
                ref = range_text(r + 1, c + 1, r + 1, c + 1)
                if t == xlrd.XL_CELL_EMPTY:
                    continue
                if t == xlrd.XL_CELL_BLANK:
                    v["cells"][(si, ref)] = ("blank", None)
                elif t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    v["cells"][(si, ref)] = ("number", float(cell.value))
                elif t == xlrd.XL_CELL_TEXT:
                    v["cells"][(si, ref)] = ("text", cell.value)
                elif t == xlrd.XL_CELL_BOOLEAN:
                    v["cells"][(si, ref)] = ("boolean", bool(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    v["cells"][(si, ref)] = ("error", XLRD_ERRORS.get(cell.value, "#N/A"))
    workbook_props_of_xlrd(v, book)
    return v


# Page breaks, panes and zoom of a sheet, as xlrd reads them (0-based, the breaks' spans as
# stored: the last column 255 and the last row 65535).


def sheet_views_of_dump(s, si, v):
    # xlrd adds the breaks of the custom views (between USERSVIEWBEGIN and USERSVIEWEND) to the
    # sheet's own, in file order: they are listed after the sheet's, as the views follow them.
    lists = [s.get("pageBreaks") or {}] + [view["pageBreaks"] for view in s.get("customViews") or []]
    for kind, last_stored, model_last in (("rows", 255, 16384), ("columns", 65535, 1048576)):
        for i, b in enumerate(b for breaks in lists for b in breaks.get(kind, [])):
            last = last_stored if b["last"] == model_last else b["last"] - 1
            v["pageBreaks"][(si, kind, i)] = (b["position"] - 1, b["first"] - 1, last)
    panes = s.get("panes")
    if panes is not None:
        row, col = split_ref(panes["topLeftCell"])
        v["panes"][si] = (panes["frozen"], panes["split"][0], panes["split"][1], row, col, panes["activePane"])
    zoom = s.get("zoom")
    if zoom is not None and zoom["scl"] is not None:
        v["zoom"][si] = zoom["scl"]


def sheet_views_of_xlrd(sheet, si, v):
    for kind, breaks in (("rows", sheet.horizontal_page_breaks), ("columns", sheet.vertical_page_breaks)):
        for i, b in enumerate(breaks):
            v["pageBreaks"][(si, kind, i)] = tuple(b)
    if sheet.has_pane_record:
        v["panes"][si] = (bool(sheet.panes_are_frozen), sheet.vert_split_pos, sheet.horz_split_pos,
                          sheet.horz_split_first_visible + 1, sheet.vert_split_first_visible + 1,
                          sheet.split_active_pane)
    # xlrd floors the fraction and reads a zoom outside 10..400 as 100; the model rounds half to
    # even and keeps what the file says.
    if sheet.scl_mag_factor is not None:
        v["zoom"][si] = sheet.scl_mag_factor


def xlrd_formula(text):
    """The formula text of a name brought into one spelling; applied to xlrd's text and ours.
    None for a text xlrd cannot render: it writes placeholders for references into other books
    ("<<external>>") and into deleted sheets ("internal; deleted sheet")."""
    if "<<" in text or "internal; deleted sheet" in text or "(?)" in text:
        return None
    # xlrd writes a reference to whole rows or columns with the last row and column of a BIFF8
    # sheet (or the rows as "$1:$65536"), the library widens it to the larger grid: "$1:$2",
    # "$A:$B", "$1:$1048576".
    text = re.sub(r"\$A\$(\d+):\$IV\$(\d+)", r"$\1:$\2", text)
    text = re.sub(r"\$([A-Z]+)\$1:\$([A-Z]+)\$65536\b", r"$\1:$\2", text)
    text = re.sub(r"\$(\d+):\$65536\b", r"$\1:$1048576", text)
    # xlrd writes an area of one cell as that cell ("$B$2" for "$B$2:$B$2").
    text = re.sub(r"(\$?[A-Z]+\$?\d+):\1\b", r"\1", text)
    # xlrd quotes only sheet names with spaces, also none that reads as a cell reference or holds
    # characters that need the quotes.
    text = re.sub(r"'([^' !:,()]+)'!", r"\1!", text)
    # xlrd writes number constants as Python floats ("3.0").
    text = re.sub(r"(?<![\w.$])(\d+)\.0\b", r"\1", text)
    return text


def col_chars_from_width(width):
    """A width in 1/256 of a character as the whole characters a default column width holds
    (the inverse of the library's conversion, exact for the widths it makes)."""
    if width == 2340:
        return 8
    if width == 2925:
        return 10
    return round(width / 256.0 / 1.09 - 0.43)


# ---------------------------------------------------------------------------------------------
# Apache POI

POI_JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
            "/usr/share/java/commons-codec.jar", "/usr/share/java/commons-compress.jar"]


def poi_path(path):
    """POI decodes the separators of a stored path as "/" and a drive as "C:" without its
    separator; ours are brought into that spelling."""
    if path is None:
        return None
    unc = path.startswith("\\\\")  # a network path keeps its leading "\\"
    path = path.replace("\\", "/")
    if unc:
        path = "\\\\" + path[2:]
    return re.sub(r"^([A-Za-z]:)/", r"\1", path)


def poi_classpath(build):
    jars = [j for j in POI_JARS if os.path.exists(j)]
    return ":".join([build] + jars)


def compile_poi(build):
    src = [os.path.join(HERE, "oracles", name) for name in ("PoiDump.java", "PoiCharts.java", "PoiProtection.java")]
    subprocess.run(["javac", "-nowarn", "-d", build, "-cp", poi_classpath(build)] + src, check=True,
                   capture_output=True)


def view_of_poi(path, build):
    out = subprocess.run(["java", "-cp", poi_classpath(build), "PoiDump", path], capture_output=True, timeout=600)
    doc = json.loads(out.stdout.decode("utf-8") or "null")
    if not doc or "error" in doc:
        raise RuntimeError(doc.get("error") if doc else out.stderr.decode("utf-8", "replace")[-300:])
    v = defaultdict(dict)
    v["generation"]["book"] = doc["generation"]
    if "sheets" not in doc:
        # POI's record layer reads BIFF8 only; of older files the first BOF is read.
        return v
    for i, s in enumerate(doc["sheets"]):
        v["sheets"][i] = (s["name"], s["state"], s["kind"])
    v["dateSystem"]["book"] = doc["dateSystem"]
    v["activeSheet"]["book"] = doc["activeSheet"]
    v["firstVisibleTab"]["book"] = doc["firstVisibleTab"]
    if doc.get("biffVersion"):
        v["biffVersion"]["book"] = doc["biffVersion"]
    for i, ref in enumerate(doc["externalReferences"]):
        v["externalReferences"][i] = (ref["kind"], ref["file"], tuple(ref["sheets"]))
        for j, name in enumerate(ref["names"]):
            v["externNames"][(i, j)] = name
    v.update(view_of_poi_charts(path, build))
    protection_of_poi(v, path, build)
    return v


# Chart series against POI's HSSFChart (tools/oracles/PoiCharts.java): per sheet, chart and
# series in file order, the title (the SERIESTEXT of the series name), and the value and category
# link formulas with sheet names and "$" dropped (POI and the model spell sheet references of the
# same link differently).
def chart_formula(text):
    if text is None or text == "-":
        return None
    return re.sub(r"('([^']|'')*'|[^,():!]+)!", "", text).replace("$", "")


def view_of_dump_charts(doc):
    v = defaultdict(dict)
    for s in doc["sheets"]:
        for ci, chart in enumerate(s["charts"] or []):
            last = len(chart["series"]) - 1
            for si, x in enumerate(chart["series"]):
                link = lambda key: chart_formula(x[key]["formula"]) if x[key] else None
                # POI gives the last series of a chart the text of every SERIESTEXT that follows
                # it (axis and chart titles): its title is not compared.
                title = x["name"]["text"] if x["name"] and si != last else None
                v["chartSeries"][(s["index"], ci, si)] = (title, link("values"), link("categories"))
    return v


def view_of_poi_charts(path, build):
    v = defaultdict(dict)
    out = subprocess.run(["java", "-cp", poi_classpath(build), "PoiCharts", path], capture_output=True, timeout=600)
    lines = out.stdout.decode("utf-8").splitlines()
    last = {}
    for line in lines:
        p = line.split("\t")
        if p[0] == "error":
            raise RuntimeError("PoiCharts: " + p[1])
        last[(int(p[0]), int(p[1]))] = int(p[2])
    for line in lines:
        p = line.split("\t")
        key = (int(p[0]), int(p[1]), int(p[2]))
        title = None if p[3] == "-" or key[2] == last[key[:2]] else p[3]
        v["chartSeries"][key] = (title, chart_formula(p[5]), chart_formula(p[6]))
    return v


# ---------------------------------------------------------------------------------------------
# Protection: the dump against POI's getters and record dump, keyed by the sheet's index.

SHEET_ACTIONS = ("formatCells", "formatColumns", "formatRows", "insertColumns", "insertRows", "insertHyperlinks",
                 "deleteColumns", "deleteRows", "selectLockedCells", "sort", "autoFilter", "pivotTables",
                 "selectUnlockedCells")


def verifier_text(v):
    return "%04X" % v if v else None


def protection_of_dump(v, doc):
    p = doc["protection"]
    v["workbookProtection"]["book"] = (p["structure"], p["windows"], p["passwordVerifier"], p["sharedRevisions"],
                                       p["sharedPasswordVerifier"], p["readOnlyRecommended"], p["writeReserved"],
                                       p["writeReservedBy"])
    for s in doc["sheets"]:
        sp = s["protection"]
        if sp is None:
            continue
        v["sheetProtection"][s["index"]] = (sp["contents"], sp["objects"], sp["scenarios"],
                                            tuple(sp[a] for a in SHEET_ACTIONS), sp["passwordVerifier"])
        for k, r in enumerate(sp["protectedRanges"]):
            v["protectedRanges"][(s["index"], k)] = (r["name"], tuple(r["ranges"]), r["passwordVerifier"])


def protection_of_poi(v, path, build):
    out = subprocess.run(["java", "-cp", poi_classpath(build), "PoiProtection", path], capture_output=True,
                         timeout=600)
    doc = json.loads(out.stdout.decode("utf-8") or "null")
    if not doc or "error" in doc:
        return
    w = doc["workbook"]
    fs = w["fileSharing"]
    v["workbookProtection"]["book"] = (w["structure"], w["windows"], verifier_text(w["password"]), w["revisions"],
                                       verifier_text(w["revisionPassword"]), bool(fs and fs["readOnly"]),
                                       w["writeProtect"], fs["user"] if fs else None)
    for i, s in enumerate(doc["sheets"]):
        si = i + 1
        if "protect" in s:
            # The options as the sheet's records give them: OBJPROTECT and SCENPROTECT count as set
            # when absent, the feature header's bits win, and without one both selections are allowed.
            objects = s["objectProtect"] if s["objProtectRecord"] else True
            scenarios = s["scenarioProtect"] if s["scenProtectRecord"] else True
            options = s["featOptions"]
            if options is None:
                actions = tuple(a in ("selectLockedCells", "selectUnlockedCells") for a in SHEET_ACTIONS)
            else:
                objects, scenarios = not options & 1, not options & 2
                actions = tuple(bool(options >> (bit + 2) & 1) for bit in range(13))
            v["sheetProtection"][si] = (s["protect"], objects, scenarios, actions, verifier_text(s["password"]))
        for k, f in enumerate(s["feats"]):
            v["protectedRanges"][(si, k)] = (f["name"], tuple(f["ranges"]), verifier_text(f["verifier"]))


# ---------------------------------------------------------------------------------------------
# Sheet records: merged ranges and hyperlinks, keyed by the sheet's place among xlrd's sheets.


XLRD_LINK_TYPES = {"url": "url", "local file": "file", "unc": "unc", "workbook": "workbook"}


def sheet_records_of_dump(v, s, xi):
    for k, ref in enumerate(s["mergedRanges"] or []):
        v["mergedRanges"][(xi, k)] = ref
    for k, h in enumerate(s["hyperlinks"] or []):
        v["hyperlinks"][(xi, k)] = (h["range"], h["type"], h["target"], h["textMark"], h["description"],
                                    h["targetFrame"], h["tooltip"] or "")


def sheet_records_of_xlrd(v, sheet, si):
    # xlrd gives half-open bounds, in record order.
    for k, (rlo, rhi, clo, chi) in enumerate(sheet.merged_cells):
        v["mergedRanges"][(si, k)] = range_text(rlo + 1, clo + 1, rhi, chi) if rhi > rlo and chi > clo else None
    # xlrd strips the closing nulls of its strings only at their end and writes None for missing
    # ones; the library keeps a string up to its first null.
    def text(t):
        return (t or "").split("\0")[0]
    for k, h in enumerate(sheet.hyperlink_list):
        v["hyperlinks"][(si, k)] = (range_text(h.frowx + 1, h.fcolx + 1, h.lrowx + 1, h.lcolx + 1),
                                    XLRD_LINK_TYPES.get(h.type, h.type), text(h.url_or_path), text(h.textmark),
                                    text(h.desc), text(h.target), text(h.quicktip))


# Comments of BIFF8 sheets: cell, author, text, shown, and the runs as first character and font.
# xlrd leaves out the closing run that the text object stores at the end of the text.


def comments_of_dump(v, s, xi, generation):
    for c in s.get("comments") or []:
        if generation != "biff8":
            # Older files store a note's cell and text; the box is the standard one.
            v["oldComments"][(xi, c["cell"])] = (c["text"], bool(c["box"]))
            continue
        runs = tuple((r["first"], r["font"]) for r in c["runs"] if r["first"] < len(c["text"]))
        v["comments"][(xi, c["cell"])] = (c["author"], c["text"], c["visible"], runs)


def xlsx_comments_of_dump(v, s, si):
    for c in s.get("comments") or []:
        v["xlsxComments"][(si, c["cell"])] = (c["author"], c["text"])


def xlsx_comments_of_openpyxl(v, ws, si):
    for cell in ws._cells.values():
        if cell.comment is not None:
            v["xlsxComments"][(si, cell.coordinate)] = (cell.comment.author or "", cell.comment.text)


def comments_of_xlrd(v, book, sheet, si):
    if book.biff_version < 80:
        for (r, c), n in sheet.cell_note_map.items():
            v["oldComments"][(si, range_text(r + 1, c + 1, r + 1, c + 1))] = (n.text, True)
        return
    for (r, c), n in sheet.cell_note_map.items():
        v["comments"][(si, range_text(r + 1, c + 1, r + 1, c + 1))] = (
            n.author, n.text, bool(n.show), tuple(tuple(x) for x in n.rich_text_runlist))


# ---------------------------------------------------------------------------------------------
# Comparing


def same(facet, a, b):
    if facet == "sheets":
        return (a[0] is None or a[0] == b[0]) and a[1:] == b[1:]
    if facet == "cells":
        if a == ("text", "") and b == ("blank", None):
            return True
        if a[0] != b[0]:
            return False
        if a[0] == "number":
            return a[1] == b[1] or (isinstance(a[1], float) and isinstance(b[1], float) and
                                    math.isnan(a[1]) and math.isnan(b[1]))
        return a[1] == b[1]
    if facet == "definedNames":
        # A formula the oracle could not render compares on the other fields.
        return a[0] == b[0] and (b[1] is None or a[1] == b[1])
    if facet == "columns" and b[0] is None:
        return a[1:] == b[1:]
    if facet == "rows" and b[0] is None:
        return a[1:] == b[1:]
    return a == b


class Tally:
    def __init__(self):
        self.files = defaultdict(set)
        self.items = defaultdict(int)
        self.equal = defaultdict(int)
        self.diffs = defaultdict(list)

    def add(self, oracle, name, ours, theirs):
        for facet in sorted(set(ours) | set(theirs)):
            a, b = ours.get(facet, {}), theirs.get(facet, {})
            if facet == "notable":
                continue
            if facet in ("cells", "formulas", "defaultColWidth"):
                # Cells the oracle does not list (xlrd leaves out empty ones) are not compared;
                # cells it lists that we lack are differences.
                keys = set(b)
            elif facet in ("rows", "columns"):
                notable = ours.get("notable", {})
                keys = set(b) | {k for k in a if (facet,) + k in notable}
            else:
                keys = set(a) | set(b)
            if not keys:
                continue
            self.files[(oracle, facet)].add(name)
            for k in sorted(keys, key=repr):
                self.items[(oracle, facet)] += 1
                if k in a and k in b and same(facet, a[k], b[k]):
                    self.equal[(oracle, facet)] += 1
                else:
                    self.diffs[(oracle, facet)].append((name, k, a.get(k, "<missing>"), b.get(k, "<missing>")))

    def merge(self, other):
        for key in other.items:
            self.files[key] |= other.files[key]
            self.items[key] += other.items[key]
            self.equal[key] += other.equal[key]
            self.diffs[key].extend(other.diffs[key])

    def rate(self, key):
        n = self.items[key]
        return 100.0 * self.equal[key] / n if n else 100.0


def compare_file(job):
    """Compares one file with every oracle that reads it: its tally, the files not compared, and
    what the tool's run reported beyond its document ([(file, finding)])."""
    index, path, args, oracles, poi_build, tmp = job
    tally = Tally()
    failures = []
    findings = []
    # Each file's plain twin goes to a folder of its own: files of two folders may share a name.
    folder = os.path.join(tmp, str(index))
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(path)
    if name.lower().endswith(TEXT_EXTENSIONS):
        ours, finding = text_fields_of_dump(args.dump, path, os.path.join(tmp, "text-dumps"))
        findings += [(path, finding)] if finding else []
        if ours is None:
            failures.append((name, "tabulo-dump refused the text"))
        else:
            tally.add("csv", name, ours, text_fields_of_csv(path))
        return tally, failures, findings
    doc, finding = run_dump(args.dump, path, args.dumps)
    findings += [(path, finding)] if finding else []
    if doc is None:
        failures.append((name, "tabulo-dump printed nothing"))
        return tally, failures, findings
    if "error" in doc:
        failures.append((name, "ours: " + doc["error"]["message"]))
        return tally, failures, findings
    # The tokens oracle reads the formula cells, even when the other views leave the cells out.
    token_items = public_tokens_oracle.items(doc) if "tokens" in oracles else None
    if args.no_cells:
        for s in doc["sheets"]:
            s.pop("cells", None)
    plain = plain_twin(path, password_of(path), folder)
    ext = os.path.splitext(name)[1].lower()
    for oracle in oracles:
        if oracle in ("openpyxl", "xml") and ext not in (".xlsx", ".xlsm"):
            continue
        if oracle == "theme" and ext == ".pxl":
            continue
        if oracle in ("xlrd", "poi", "olefile", "records") and ext != ".xls":
            continue
        if oracle == "drawingml" and ext not in (".xlsx", ".xlsm"):
            continue
        if oracle == "tokens":
            a, b = token_items
            tally.add(oracle, name, {"formulaItems": a}, {"formulaItems": b})
            continue
        if oracle == "olefile":
            # Encrypted files keep their properties in an encrypted stream.
            theirs = None if is_encrypted(path) else view_of_olefile(path)
            if theirs is not None:
                tally.add(oracle, name, doc_properties_of_dump(doc), theirs)
            continue
        if plain is None:
            failures.append((name, oracle + ": no plain twin"))
            continue
        try:
            if oracle == "openpyxl":
                theirs = view_of_openpyxl(plain, not args.no_cells)
            elif oracle == "xlrd":
                theirs = view_of_xlrd(plain, not args.no_cells)
            elif oracle == "records":
                walked = feature_records_oracle.sheets(plain)
                if walked is None or doc["generation"] != "biff8":
                    continue
                ours_r, theirs_r = feature_records_views(doc, walked)
                ours_r["pivotRecords"] = dict(doc["pivotRecords"] or {})
                theirs_r["pivotRecords"] = feature_records_oracle.globals_pivot_records(plain) or {}
                tally.add(oracle, name, ours_r, theirs_r)
                continue
            elif oracle == "drawingml":
                tally.add(oracle, name, *xlsx_drawings_oracle.items(doc, xlsx_drawings_oracle.view(plain)))
                tally.add(oracle, name, *xlsx_charts_oracle.items(doc, xlsx_charts_oracle.view(plain)))
                try:
                    tally.add("openpyxl", name, *xlsx_charts_oracle.openpyxl_items(doc, plain))
                except Exception as e:  # noqa: BLE001 - openpyxl refuses some packages
                    failures.append((name, "openpyxl charts: %s: %s" % (type(e).__name__, str(e)[:200])))
                try:
                    tally.add("openpyxl", name, *xlsx_drawings_oracle.openpyxl_items(doc, plain))
                except Exception as e:  # noqa: BLE001 - openpyxl refuses some packages
                    failures.append((name, "openpyxl pictures: %s: %s" % (type(e).__name__, str(e)[:200])))
                continue
            elif oracle == "xml":
                parts = pivot_parts_oracle.view(plain)
                theirs = {k: parts[k] for k in ("pivotCaches", "pivotTables", "queryTables")}
                tally.add(oracle, name, pivot_parts_oracle.dump_view(doc, parts), theirs)
                tally.add(oracle, name, {"extensions": extensions_oracle.dump_view(doc)},
                          {"extensions": extensions_oracle.view(plain)})
                kept = package_xml_oracle.view(plain)
                if kept:
                    tally.add(oracle, name, package_xml_oracle.dump_view(doc), kept)
                tally.add(oracle, name, vml_comments_oracle.dump_view(doc), vml_comments_oracle.view(plain))
                continue
            elif oracle == "theme":
                theirs = {"theme": theme_oracle.theme_items(theme_oracle.view(plain))}
                tally.add(oracle, name, {"theme": theme_oracle.dump_items(doc.get("theme"), theirs["theme"])},
                          theirs)
                continue
            else:
                theirs = view_of_poi(plain, poi_build)
        except Exception as e:  # noqa: BLE001 - an oracle that refuses a file is reported
            failures.append((name, "%s: %s: %s" % (oracle, type(e).__name__, str(e)[:200])))
            continue
        names = [n for _, (n, *_) in sorted((theirs.get("sheets") or {}).items())]
        ours = view_of_dump(doc, oracle, names)
        if oracle == "openpyxl":
            sheet_settings_oracle.margins_restricted(ours, theirs)
            package_parts_oracle.restrict_links(ours, theirs)
        if oracle == "poi" and set(theirs) == {"generation"}:
            ours = {"generation": ours["generation"]}
        tally.add(oracle, name, ours, theirs)
    return tally, failures, findings


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--oracles", default="openpyxl,xlrd,theme,olefile,records,drawingml,xml,tokens")
    ap.add_argument("--dumps", help="a folder of tools/dump_corpus.py: its documents serve before the tool runs")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--no-cells", action="store_true")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)),
                    help="files compared at once (default: one per processor)")
    args = ap.parse_args()
    oracles = args.oracles.split(",")
    missing = [p for p in args.paths if not os.path.exists(p)]
    if missing:
        print("skipped: %s not found" % ", ".join(missing))
        return SKIPPED
    files = list_files(args.paths)
    tally = Tally()
    failures = []
    findings = []
    tmp = tempfile.mkdtemp(prefix="dump-compare-")
    try:
        poi_build = None
        if "poi" in oracles:
            poi_build = os.path.join(tmp, "poi")
            os.makedirs(poi_build)
            compile_poi(poi_build)
        # The text files go to the tool in batches before the comparisons start: one run of the
        # sanitized tool on a small file is mostly its start and its leak check.
        texts = [p for p in files if p.lower().endswith(TEXT_EXTENSIONS)]
        if texts:
            folder = os.path.join(tmp, "text-dumps")
            os.makedirs(folder)
            for entry in dump_corpus.dump_many(args.dump, texts, TEXT_ARGS, args.jobs, password=lambda p: None).values():
                with open(os.path.join(folder, dump_corpus.entry_name(entry["path"])), "w", encoding="utf-8") as f:
                    json.dump(entry, f, ensure_ascii=False)
        jobs = [(i, path, args, oracles, poi_build, tmp) for i, path in enumerate(files)]
        if args.jobs > 1 and len(jobs) > 1:
            with multiprocessing.Pool(min(args.jobs, len(jobs))) as pool:
                results = pool.map(compare_file, jobs, chunksize=1)
        else:
            results = [compare_file(job) for job in jobs]
        # Merged in the order of the files, so that a run prints the same whatever the jobs.
        for part, failed, reported in results:
            tally.merge(part)
            failures.extend(failed)
            findings.extend(reported)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    ok = True
    print("%-9s %-20s %6s %9s %9s %8s %8s" % ("oracle", "facet", "files", "items", "equal", "rate", "floor"))
    for key in sorted(tally.items):
        oracle, facet = key
        floor = FLOORS.get(oracle, {}).get(facet)
        rate = tally.rate(key)
        mark = ""
        if args.check and floor is not None and rate < floor:
            ok = False
            mark = "  BELOW FLOOR"
        print("%-9s %-20s %6d %9d %9d %7.2f%% %8s%s" % (oracle, facet, len(tally.files[key]), tally.items[key],
                                                      tally.equal[key], rate,
                                                      "-" if floor is None else "%.2f%%" % floor, mark))
    for name, why in failures:
        print("not compared: %s (%s)" % (name, why))
    for name, finding in findings:
        print("tabulo-dump reported: %s: %s" % (name, finding))
        ok = False
    if args.verbose:
        for key in sorted(tally.diffs):
            for name, k, a, b in tally.diffs[key]:
                print("%s %s %s %r: ours %r, theirs %r" % (key[0], key[1], name, k, a, b))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
