#!/usr/bin/python3
"""Compares the workbook file's protection getters and its merged-cell and hyperlink counts with
independent readers over the shared corpus.

    /usr/bin/python3 tools/oracles/file_properties_oracle.py build/test/tests/test_WorkbookFile [--verbose]

The test executable writes what the getters answer for every corpus workbook
(FileServicesCorpus.GettersForTheOracle with TABULO_FILE_PROPERTIES_OUT). They are compared with:
- .xls: Apache POI's HSSF record layer (tools/oracles/PoiProtection.java: PROTECT, WINDOWPROTECT,
  PASSWORD, PROT4REV, PROT4REVPASS, FILESHARING, WRITEPROT and each sheet's protection records and
  feature header), and xlrd's merged cells and hyperlinks;
- .xlsx/.xlsm: the workbook's fileSharing and workbookProtection elements and each sheet's
  sheetProtection element read with xml.etree, and openpyxl's merged cells and hyperlinks.
Needs libapache-poi-java and default-jdk-headless for the .xls protection (skipped without them).
Prints the agreement per facet and exits 1 on any difference.
"""
import json
import os
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
POI_JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar",
            "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar",
            "/usr/share/java/commons-compress.jar", "/usr/share/java/commons-io.jar",
            "/usr/share/java/log4j-api.jar"]
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
STRICT = "{http://purl.oclc.org/ooxml/spreadsheetml/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
STRICT_REL = "{http://purl.oclc.org/ooxml/officeDocument/relationships}"
# The package attributes of the thirteen actions (option bits 2..14) and whether they are set by
# default; an action is allowed where its attribute is clear (selectLockedCells and
# selectUnlockedCells: where it is not set).
XLSX_ACTIONS = [("formatCells", True), ("formatColumns", True), ("formatRows", True), ("insertColumns", True),
                ("insertRows", True), ("insertHyperlinks", True), ("deleteColumns", True), ("deleteRows", True),
                ("selectLockedCells", False), ("sort", True), ("autoFilter", True), ("pivotTables", True),
                ("selectUnlockedCells", False)]


def xml_bool(value, default):
    if value is None:
        return default
    return value.strip().lower() in ("1", "true")


def find(root, name):
    for ns in (MAIN, STRICT):
        e = root.find(ns + name)
        if e is not None:
            return e
    return None


# ---- .xls through Apache POI and xlrd ----

def poi_build():
    jars = [j for j in POI_JARS if os.path.exists(j)]
    if not os.path.exists(POI_JARS[0]) or not shutil_which("javac"):
        return None, None
    build = tempfile.mkdtemp(prefix="poi-protection-")
    classpath = ":".join([build] + jars)
    src = [os.path.join(HERE, name) for name in ("PoiDump.java", "PoiProtection.java")]
    subprocess.run(["javac", "-nowarn", "-d", build, "-cp", classpath] + src, check=True, capture_output=True)
    return build, classpath


def shutil_which(name):
    import shutil
    return shutil.which(name)


def xls_expected(path, classpath):
    out = {}
    if classpath:
        run = subprocess.run(["java", "-cp", classpath, "PoiProtection", path], capture_output=True, timeout=600)
        doc = json.loads(run.stdout.decode("utf-8") or "null")
        if doc and "error" not in doc:
            w = doc["workbook"]
            fs = w["fileSharing"]
            out["writeProtected"] = bool(w["writeProtect"] and fs is not None)
            out["readOnlyRecommended"] = bool(fs and fs["readOnly"])
            out["workbookPasswordProtected"] = bool(w["password"] and (w["structure"] or w["windows"]))
            out["workbookProtectionOptions"] = (w["structure"], w["windows"])
            out["sharedPasswordProtected"] = bool(w["revisionPassword"] and w["revisions"])
            out["sharedRevisions"] = w["revisions"]
            for i, s in enumerate(doc["sheets"]):
                if "protect" not in s:
                    continue
                objects = s["objectProtect"] if s["objProtectRecord"] else True
                scenarios = s["scenarioProtect"] if s["scenProtectRecord"] else True
                options = s["featOptions"]
                if options is None:
                    actions = tuple(a in ("selectLockedCells", "selectUnlockedCells") for a, _ in XLSX_ACTIONS)
                else:
                    objects, scenarios = not options & 1, not options & 2
                    actions = tuple(bool(options >> (bit + 2) & 1) for bit in range(13))
                out[("sheetIsProtected", i)] = s["protect"]
                out[("sheetProtectionOptions", i)] = (s["protect"], objects, scenarios, actions)
    import xlrd
    try:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
    except Exception:  # noqa: BLE001 - xlrd refuses encrypted and odd files; nothing to compare
        return out
    for i in range(book.nsheets):
        try:
            sheet = book.sheet_by_index(i)
        except Exception:  # noqa: BLE001 - xlrd gives up on some sheets of odd files
            continue
        out[("merged", sheet.name)] = len(sheet.merged_cells)
        out[("hyperlinks", sheet.name)] = len(sheet.hyperlink_list)
    return out


# ---- .xlsx through xml.etree and openpyxl ----

def sheet_parts(z):
    workbook = ET.fromstring(z.read("xl/workbook.xml")) if "xl/workbook.xml" in z.namelist() else None
    if workbook is None:
        return None, []
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    sheets = []
    container = find(workbook, "sheets")
    for s in (container if container is not None else []):
        rid = s.get(REL + "id") or s.get(STRICT_REL + "id")
        target = targets.get(rid, "")
        part = target.lstrip("/") if target.startswith("/") else "xl/" + target
        sheets.append((s.get("name"), part))
    return workbook, sheets


def xlsx_expected(path):
    out = {}
    try:
        z = zipfile.ZipFile(path)
        workbook, sheets = sheet_parts(z)
    except Exception:  # noqa: BLE001 - an encrypted package is no zip
        return out
    if workbook is None:
        return out
    sharing = find(workbook, "fileSharing")
    protection = find(workbook, "workbookProtection")
    out["readOnlyRecommended"] = sharing is not None and xml_bool(sharing.get("readOnlyRecommended"), False)
    out["writeProtected"] = sharing is not None and (sharing.get("reservationPassword") is not None or
                                                     sharing.get("hashValue") is not None)
    if protection is not None:
        structure = xml_bool(protection.get("lockStructure"), False)
        windows = xml_bool(protection.get("lockWindows"), False)
        password = protection.get("workbookPassword") or protection.get("workbookHashValue")
        out["workbookProtectionOptions"] = (structure, windows)
        out["workbookPasswordProtected"] = bool(password) and (structure or windows)
        out["sharedRevisions"] = xml_bool(protection.get("lockRevision"), False)
    else:
        out["workbookProtectionOptions"] = (False, False)
        out["workbookPasswordProtected"] = False
        out["sharedRevisions"] = False
    for i, (name, part) in enumerate(sheets):
        if part not in z.namelist():
            continue
        try:
            root = ET.fromstring(z.read(part))
        except ET.ParseError:
            continue
        p = find(root, "sheetProtection")
        if p is None:
            out[("sheetIsProtected", i)] = False
            continue
        contents = xml_bool(p.get("sheet"), False)
        actions = tuple(not xml_bool(p.get(a), default) for a, default in XLSX_ACTIONS)
        out[("sheetIsProtected", i)] = contents
        out[("sheetProtectionOptions", i)] = (contents, xml_bool(p.get("objects"), False),
                                              xml_bool(p.get("scenarios"), False), actions)
    import openpyxl
    try:
        book = openpyxl.load_workbook(path)
    except Exception:  # noqa: BLE001
        return out
    for ws in book.worksheets:
        out[("merged", ws.title)] = len(ws.merged_cells.ranges)
        # openpyxl hands each cell of a link's range the link: one link per range.
        out[("hyperlinks", ws.title)] = len({c.hyperlink.ref for c in ws._cells.values() if c.hyperlink is not None})
    return out


def actual_of(line):
    out = {
        "writeProtected": line["writeProtected"], "readOnlyRecommended": line["readOnlyRecommended"],
        "workbookPasswordProtected": line["workbookPasswordProtected"],
        "workbookProtectionOptions": (line["structure"], line["windows"]),
        "sharedPasswordProtected": line["sharedPasswordProtected"], "sharedRevisions": line["sharedRevisions"],
    }
    for i, s in enumerate(line["sheets"]):
        out[("sheetIsProtected", i)] = s["protected"]
        out[("sheetProtectionOptions", i)] = (s["contents"], s["objects"], s["scenarios"], tuple(s["actions"]))
        out[("merged", s["name"])] = s["merged"]
        out[("hyperlinks", s["name"])] = s["hyperlinks"]
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    verbose = "--verbose" in sys.argv
    if not args:
        print(__doc__)
        return 2
    with tempfile.NamedTemporaryFile(suffix=".jsonl", delete=False) as tmp:
        target = tmp.name
    env = dict(os.environ, TABULO_FILE_PROPERTIES_OUT=target)
    subprocess.run([args[0], "--gtest_filter=FileServicesCorpus.GettersForTheOracle"], env=env, check=True,
                   capture_output=True)
    with open(target, encoding="utf-8") as f:
        lines = [json.loads(x) for x in f if x.strip()]
    os.unlink(target)
    build, classpath = poi_build()
    if not classpath:
        print("Apache POI not found: .xls protection is not compared")
    totals = defaultdict(lambda: [0, 0])
    for line in lines:
        path = line["file"]
        if "error" in line:
            continue
        ext = os.path.splitext(path)[1].lower()
        expected = xls_expected(path, classpath) if ext == ".xls" else xlsx_expected(path)
        actual = actual_of(line)
        for key, want in expected.items():
            facet = key[0] if isinstance(key, tuple) else key
            got = actual.get(key)
            totals[(ext, facet)][1] += 1
            if got == want:
                totals[(ext, facet)][0] += 1
            elif verbose:
                print("%s %s: library %r, oracle %r" % (os.path.basename(path), key, got, want))
    ok = True
    for (ext, facet), (same, count) in sorted(totals.items()):
        print("%-5s %-28s %5d of %5d equal (%.2f%%)" % (ext, facet, same, count, 100.0 * same / count))
        ok = ok and same == count
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
