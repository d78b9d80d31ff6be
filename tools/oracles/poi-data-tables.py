#!/usr/bin/python3
"""The data tables of the corpus .xls files as Apache POI's record layer reads their TABLE records.

    /usr/bin/python3 tools/oracles/poi-data-tables.py [--update] [FOLDER...]

FOLDERs default to ../shared/corpus/excel/files and formats/files. tools/oracles/PoiDataTables.java
(Debian's libapache-poi-java and JDK) lists each file's TABLE records; they are written, 1-based, as
what the workbook file's GetDataTables and GetDataTableInfo answer for them:

    file NAME                                       every BIFF8 file POI read
    table NAME SHEET TOP LEFT BOTTOM RIGHT ROWINPUT COLINPUT

ROWINPUT and COLINPUT are "ROW,COL" or "-". A table of two inputs has the first input cell of the
record as its row input and the second as its column input; a table of one input has the first as
its row input when the record says so (flag 0x04), else as its column input; an input marked deleted
(flags 0x10 and 0x20) is "-". With --update the lines replace tests/data/WorkbookFile/poi-data-tables.txt,
which the test DataTablesCorpus.TheTablesPoiReads compares with; without it they are printed.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
EXPECTED = os.path.join(ROOT, "tests", "data", "WorkbookFile", "poi-data-tables.txt")
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar"]


def is_biff8(path):
    try:
        ole = olefile.OleFileIO(path)
    except Exception:
        return False
    if not ole.exists("Workbook"):
        return False
    head = ole.openstream("Workbook").read(8)
    return len(head) == 8 and head[0:2] == b"\x09\x08" and head[4:6] == b"\x00\x06"


def cell(row, col):
    return "%d,%d" % (row + 1, col + 1)


def lines_of(poi_output):
    lines, name = [], None
    for line in poi_output.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "file":
            name = rest
            lines.append("file " + name)
        elif kind == "error":
            # A file POI cannot read says nothing of its tables.
            lines.pop()
        elif kind == "table":
            sheet, r1, c1, r2, c2, flags, in1r, in1c, in2r, in2c = (int(v) for v in rest.split())
            first = "-" if flags & 0x10 else cell(in1r, in1c)
            second = "-" if flags & 0x20 else cell(in2r, in2c)
            if flags & 0x08:
                row_input, col_input = first, second
            elif flags & 0x04:
                row_input, col_input = first, "-"
            else:
                row_input, col_input = "-", first
            lines.append("table %s %d %d %d %d %d %s %s" % (name, sheet + 1, r1 + 1, c1 + 1, r2 + 1, c2 + 1,
                                                            row_input, col_input))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folders", nargs="*", default=[os.path.join(CORPUS, "excel", "files"),
                                                  os.path.join(CORPUS, "formats", "files")])
    ap.add_argument("--update", action="store_true")
    args = ap.parse_args()
    files = sorted((os.path.join(f, n) for f in args.folders for n in os.listdir(f)
                    if n.lower().endswith(".xls") and is_biff8(os.path.join(f, n))), key=os.path.basename)
    with tempfile.TemporaryDirectory() as build:
        cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
        subprocess.run(["javac", "-nowarn", "-d", build, "-cp", cp, os.path.join(HERE, "PoiDataTables.java")],
                       check=True, capture_output=True)
        out = subprocess.run(["java", "-cp", cp, "PoiDataTables"] + files, capture_output=True, check=True,
                             timeout=1200)
    lines = lines_of(out.stdout.decode("utf-8"))
    tables = sum(1 for line in lines if line.startswith("table "))
    text = "\n".join(lines) + "\n"
    if args.update:
        with open(EXPECTED, "w", encoding="utf-8") as f:
            f.write(text)
        print("%d files, %d tables written to %s" % (len(lines) - tables, tables, EXPECTED))
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
