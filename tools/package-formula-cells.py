#!/usr/bin/python3
"""Checks that no formula of a package is lost on the way into the model.

    /usr/bin/python3 tools/package-formula-cells.py [--dump PATH] [--verbose] FILE_OR_FOLDER...

For every .xlsx/.xlsm package given (folders are searched for them), every worksheet cell whose
`c` element holds an `f` element (a formula of its own, the master or a follower of a shared
formula, an array or data-table formula) is looked up in what `tabulo-dump --cells` gives for
that sheet: it must be there with a formula. Followers of a shared formula whose master the
sheet never gives, and cells of sheets the dump does not list, are counted apart. Prints one
line per package with a lost formula (every lost cell with --verbose) and the totals; the exit
status is 1 when a formula was lost.

Encrypted packages are skipped (they are not zip files). Read with the Python standard library
only.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
STRICT = "{http://purl.oclc.org/ooxml/spreadsheetml/main}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def local(tag):
    return tag.rsplit("}", 1)[-1]


def sheet_parts(z):
    """The worksheet parts in workbook order: (1-based sheet number, part name)."""
    names = z.namelist()
    rels_name = "xl/_rels/workbook.xml.rels"
    workbook = "xl/workbook.xml"
    if workbook not in names or rels_name not in names:
        return []
    targets = {}
    for rel in ET.fromstring(z.read(rels_name)):
        target = rel.get("Target", "")
        target = target[1:] if target.startswith("/") else "xl/" + target
        targets[rel.get("Id")] = os.path.normpath(target).replace(os.sep, "/")
    parts = []
    for i, sheet in enumerate(e for e in ET.fromstring(z.read(workbook)).iter() if local(e.tag) == "sheet"):
        rid = next((v for k, v in sheet.attrib.items() if local(k) == "id"), None)
        parts.append((i + 1, targets.get(rid)))
    return parts


def column_number(letters):
    n = 0
    for ch in letters.upper():
        n = n * 26 + ord(ch) - 64
    return n


def column_letters(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def formula_cells(data):
    """The cells of a sheet part that hold an f element: {ref: (kind, text)}; refs are normalised
    A1 texts, numbered as the reader numbers cells without r."""
    cells = {}
    masters = set()
    row = 0
    for event, e in ET.iterparse(data, events=("start", "end")):
        name = local(e.tag)
        if event == "start" and name == "row":
            r = e.get("r")
            row = int(r) if r and r.isdigit() else row + 1
            e.set("_col", "0")
            current_row = e
        elif event == "end" and name == "c":
            ref = e.get("r") or ""
            m = re.match(r"\$?([A-Za-z]{1,3})", ref.strip())
            col = column_number(m.group(1)) if m else int(current_row.get("_col")) + 1
            current_row.set("_col", str(col))
            f = next((x for x in e if local(x.tag) == "f"), None)
            if f is not None:
                kind = f.get("t") or "normal"
                text = (f.text or "").strip()
                si = f.get("si")
                if kind == "shared" and si is not None and text:
                    masters.add(si)
                if kind == "shared" and si is not None and not text and si not in masters:
                    kind = "orphan"
                if kind == "array" and not text:
                    kind = "orphan"
                if text or kind in ("shared", "dataTable"):
                    cells["%s%d" % (column_letters(col), row)] = (kind, text)
            e.clear()
    return cells


def dump_sheets(dump, path):
    out = subprocess.run([dump, "--cells", path], capture_output=True, timeout=600)
    doc = json.loads(out.stdout.decode("utf-8").splitlines()[0])
    if "error" in doc:
        return None, doc["error"]["message"]
    return doc.get("sheets", []), None


def packages(args):
    for a in args:
        if os.path.isdir(a):
            for n in sorted(os.listdir(a)):
                if n.lower().endswith((".xlsx", ".xlsm")):
                    yield os.path.join(a, n)
        else:
            yield a


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    totals = dict(packages=0, cells=0, kept=0, lost=0, orphans=0, refused=0, skipped=0)
    for path in packages(a.paths):
        try:
            z = zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError):
            totals["skipped"] += 1
            continue
        totals["packages"] += 1
        sheets, error = dump_sheets(a.dump, path)
        if sheets is None:
            totals["refused"] += 1
            print("%s: refused: %s" % (os.path.basename(path), error))
            continue
        lost = []
        for number, part in sheet_parts(z):
            if not part or part not in z.namelist() or number > len(sheets):
                continue
            dumped = {c["ref"]: c for c in (sheets[number - 1].get("cells") or [])}
            with z.open(part) as data:
                cells = formula_cells(data)
            for ref, (kind, text) in cells.items():
                if kind == "orphan":
                    totals["orphans"] += 1
                    continue
                totals["cells"] += 1
                c = dumped.get(ref)
                if c is not None and c.get("formula") is not None:
                    totals["kept"] += 1
                else:
                    totals["lost"] += 1
                    lost.append("%s!%s %s" % (number, ref, text[:80]))
        if lost:
            print("%s: %d formulas lost" % (os.path.basename(path), len(lost)))
            if a.verbose:
                for line in lost:
                    print("    " + line)
    print("packages %(packages)d (refused %(refused)d, not zip %(skipped)d); formula cells %(cells)d: "
          "kept %(kept)d, lost %(lost)d; shared followers without master and empty arrays %(orphans)d" % totals)
    return 1 if totals["lost"] else 0


if __name__ == "__main__":
    sys.exit(main())
