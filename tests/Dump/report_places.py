#!/usr/bin/python3
"""Every report of a damaged package carries its place in its fields, and the place is the element
it tells of.

    report_places.py --dump TABULO_DUMP [FIXTURE...]

Loads the package fixtures of tests/data/damaged-fixtures.txt (or the files given) with tabulo-dump
and fails on
- a report without part, line or column, apart from those whose subject has no line by nature
  (scripts/silence.py's PLACELESS_BY_NATURE: a part missing, a whole part nothing leads to, a zip
  entry's data);
- a report placed where its part, as the package holds it, has no tag starting: the place of a
  report about an element is the "<" of its start tag (reports of a break or of markup passed over
  place the byte where reading stopped, which may be anywhere);
- a report of EXPECTED whose place is not the element named there.
Prints one line per fixture and the failures; exits 1 on any.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402

DATA = os.path.join(ROOT, "tests", "data")
# Kinds whose place is where reading stopped: a part that stops being well-formed, markup passed over;
# and the reports of what a step left unread "from where reading stopped".
READ_STOPPED = {297, 298}
STOPPED_TEXT = "from where reading stopped"

# (fixture, a piece of the message, the tag its place must hold: a regular expression matched at
# the place, and the part it must name).
EXPECTED = [
    # The summary of a sheet's cells names the first cell's tag, and the cell in its text.
    ("WorkbookFile/whole-open-cells.xlsx", "cells have a style that names no cell format",
     r'<c r="[A-Z]+\d+"[^>]*\bs="#REF!"', "/xl/worksheets/sheet1.xml"),
    ("WorkbookFile/whole-open-cells.xlsx", "rows have a row number that cannot be used", r'<row r="#REF!"',
     "/xl/worksheets/sheet1.xml"),
    ("WorkbookFile/whole-open-cells.xlsx", "cells have a value that does not read as their type says",
     r"<v>maybe</v>", "/xl/worksheets/sheet1.xml"),
    ("XlsxLoad/broken-no-sst.xlsx", "cells name a shared string", r"<v>", "/xl/worksheets/sheet1.xml"),
    # External-link cells, the validation and list-selection ranges, tables, relationships.
    ("XlsxParts/parts-handmade.xlsx", "A cached cell of an external link outside the sheet", r"<(\w+:)?cell\b",
     "/xl/externalLinks/externalLink1.xml"),
    ("XlsxParts/parts-handmade.xlsx", "'abc' is not a va", r"<(\w+:)?cell\b", "/xl/externalLinks/externalLink1.xml"),
    ("WorkbookFile/whole-open-validations.xlsx", "Data validation range", r"<(\w+:)?(dataValidation|sqref)\b",
     "/xl/worksheets/sheet1.xml"),
    ("XlsxControls/controls-edge.xlsx", "items in /xl/ctrlProps/", r"<formControlPr\b", None),
    ("XlsxControls/controls-edge.xlsx", "items in /xl/drawings/vmlDrawing1.vml", r"<x:MultiSel\b", None),
    ("Features/x14-damaged.xlsx", "Conditional format rule dropped", r"<(\w+:)?cfRule\b", "/xl/worksheets/sheet1.xml"),
    ("Tables/bad_table.xlsx", "is not inside the sheet; the table has no range", r"<table\b", None),
    ("Tables/bad_table.xlsx", "of a single-cell table", r"<singleXmlCell\b", None),
    ("Tables/names.xlsx", "takes the name", r"<table\b", None),
    ("Tables/column_ids.xlsx", "cannot tell their columns apart", r"<tableColumn\b", None),
    ("XlsxLoad/damaged-table-no-target.xlsx", "names no target part", r"<Relationship\b", None),
]


def dump(tool, path):
    p = subprocess.run([tool, path], capture_output=True)
    lines = p.stdout.decode("utf-8").splitlines()
    return json.loads(lines[0]) if lines else {"error": {"message": p.stderr.decode("utf-8", "replace")[-300:]}}


def offset_of(data, line, column):
    """The byte offset of a 1-based line and column (the column counting bytes), or None."""
    at = 0
    for _ in range(line - 1):
        at = data.find(b"\n", at)
        if at < 0:
            return None
        at += 1
    at += column - 1
    return at if at <= len(data) else None


def part_bytes(path, part):
    with zipfile.ZipFile(path) as z:
        names = {n.lower(): n for n in z.namelist()}
        name = names.get(part.lstrip("/").lower())
        if not name:
            return None
        try:
            return z.read(name)
        except zipfile.BadZipFile:
            # A fixture whose part fails its checksum on purpose: its bytes as they stand.
            with z.open(name) as f:
                f._expected_crc = None
                return f.read()


def check(tool, path, name):
    doc = dump(tool, path)
    if "error" in doc or not silence.is_package(doc):
        return [], 0
    fails = ["no place: %s (%s)" % (lacks, message[:160]) for message, lacks in silence.unplaced(doc)[0]]
    for r in doc.get("reports") or []:
        if r.get("part") is None or r.get("line") is None or r.get("kind") in READ_STOPPED or \
                STOPPED_TEXT in r.get("message", ""):
            continue
        data = part_bytes(path, r["part"])
        if data is None:
            continue
        at = offset_of(data, r["line"], r["column"])
        if at is None or data[at:at + 1] != b"<":
            fails.append("placed at no tag (%s line %d column %d): %s" % (r["part"], r["line"], r["column"],
                                                                         r["message"][:160]))
    for fixture, piece, tag, part in EXPECTED:
        if fixture != name:
            continue
        hits = [r for r in doc.get("reports") or [] if piece in r.get("message", "")]
        if not hits:
            fails.append("no report saying %r" % piece)
        for r in hits:
            if part and r.get("part") != part:
                fails.append("%r names the part %s, not %s" % (piece, r.get("part"), part))
            data = part_bytes(path, r.get("part") or "") if r.get("line") else None
            at = offset_of(data, r["line"], r["column"]) if data is not None else None
            if at is None or not re.match(tag.encode(), data[at:at + 400]):
                fails.append("%r placed at %r, not at %s" % (piece, (data or b"")[at or 0:(at or 0) + 60], tag))
    return fails, len(doc.get("reports") or [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    if args.files:
        names = [os.path.relpath(f, DATA) for f in args.files]
    else:
        with open(os.path.join(DATA, "damaged-fixtures.txt"), encoding="utf-8") as f:
            names = [line.split("\t")[0] for line in f if line.strip() and not line.startswith("#")]
        names = [n for n in names if n.lower().endswith((".xlsx", ".xlsm"))]
        # The fixtures of EXPECTED that are not damaged on purpose (they hold values written wrongly).
        names += sorted({e[0] for e in EXPECTED} - set(names))
    failed = 0
    for name in names:
        path = os.path.join(DATA, name)
        fails, reports = check(args.dump, path, name)
        print("%s\t%d reports%s" % (name, reports, "\tFAIL" if fails else ""))
        for f in fails:
            print("  " + f)
        failed += bool(fails)
    print("%d of %d fixtures with a report out of place" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
