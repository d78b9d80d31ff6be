#!/usr/bin/python3
"""Which binary workbooks carry a macro project, as python3-olefile and a plain walk of the workbook
stream's first substream see them (test_WorkbookFile, SheetFeaturesCorpus.*).

    macro_flag_oracle.py FILE_OR_FOLDER...

Prints one line per compound-file workbook: its file name, then "storage" or "-" (a
_VBA_PROJECT_CUR or _VBA_PROJECT storage at the root), then "project" or "-" (an OBPROJ record,
0x00D3, among the globals' records, i.e. before the first EOF), then "nomacros" or "-" (an
OBNOMACROS record, 0x01BD, there), separated by tabs. Record headers stay readable in encrypted
workbooks, so those are listed too. Files that are not compound files, or have no workbook stream,
are left out.
"""
import os
import struct
import sys

import olefile

OBPROJ = 0x00D3
OBNOMACROS = 0x01BD
EOF = 0x000A


def globals_ids(data):
    ids = set()
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        ids.add(rid)
        if rid == EOF:
            break
        pos += 4 + size
    return ids


def describe(path):
    try:
        if not olefile.isOleFile(path):
            return None
        ole = olefile.OleFileIO(path)
    except (OSError, ValueError):
        return None
    stream = next((s for s in ("Workbook", "Book") if ole.exists(s)), None)
    if stream is None:
        return None
    storage = ole.exists("_VBA_PROJECT_CUR") or ole.exists("_VBA_PROJECT")
    ids = globals_ids(ole.openstream(stream).read())
    return "\t".join([os.path.basename(path), "storage" if storage else "-",
                      "project" if OBPROJ in ids else "-", "nomacros" if OBNOMACROS in ids else "-"])


def main(args):
    paths = []
    for arg in args:
        if os.path.isdir(arg):
            paths += sorted(os.path.join(arg, n) for n in os.listdir(arg) if n.lower().endswith(".xls"))
        else:
            paths.append(arg)
    for path in paths:
        line = describe(path)
        if line:
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
