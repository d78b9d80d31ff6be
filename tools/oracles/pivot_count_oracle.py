#!/usr/bin/python3
"""The pivot tables of every sheet of the workbooks given, counted without the library, for
test_WorkbookFile (SheetFeaturesCorpus.PivotTableCounts):

    pivot_count_oracle.py FILE...

A BIFF8 workbook (python3-olefile): the SXVIEW records (0x00B0) of each sheet substream, the
substreams found through the BOUNDSHEET offsets of the globals. A package (python3-openpyxl): the
pivot tables of each worksheet. One line per sheet that has any: the file name, the 1-based
sheet index and the count, tab-separated. A file neither reads gives "FILE<TAB>error".
"""
import os
import struct
import sys
import warnings

import olefile
import openpyxl


def binary_counts(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook").read()
    ole.close()
    pos = 0
    offsets = []
    # The globals: BOUNDSHEET records up to the first EOF.
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if rid == 0x0085 and size >= 4:
            offsets.append(struct.unpack_from("<I", data, pos + 4)[0])
        pos += 4 + size
        if rid == 0x000A:
            break
    counts = {}
    for index, start in enumerate(offsets, start=1):
        pos, depth, n = start, 0, 0
        while pos + 4 <= len(data):
            rid, size = struct.unpack_from("<HH", data, pos)
            pos += 4 + size
            if rid == 0x0809:
                depth += 1
            elif rid == 0x000A:
                depth -= 1
                if depth <= 0:
                    break
            elif rid == 0x00B0 and depth == 1:
                n += 1
        if n:
            counts[index] = n
    return counts


def package_counts(path):
    wb = openpyxl.load_workbook(path)
    return {i: len(ws._pivots) for i, ws in enumerate(wb._sheets, start=1) if getattr(ws, "_pivots", None)}


def main():
    warnings.simplefilter("ignore")
    for path in sys.argv[1:]:
        name = os.path.basename(path)
        try:
            counts = binary_counts(path) if olefile.isOleFile(path) else package_counts(path)
        except Exception:
            print("%s\terror" % name)
            continue
        for sheet, n in sorted(counts.items()):
            print("%s\t%d\t%d" % (name, sheet, n))


if __name__ == "__main__":
    main()
