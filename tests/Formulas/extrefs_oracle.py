# Prints, for each workbook given, the SUPBOOK kinds and EXTERNSHEET entries python3-xlrd reads:
# FILE <tab> name <tab> kinds (S self, E external book, A add-in, L DDE/OLE link) <tab> entries
# ("supbook,first,last" joined by ";"). Files xlrd cannot open are left out.
import os
import sys

import xlrd

KINDS = {1: "S", 2: "E", 3: "A", 4: "L"}

for path in sys.argv[1:]:
    try:
        book = xlrd.open_workbook(path, on_demand=True, logfile=open(os.devnull, "w"))
    except Exception:
        continue
    kinds = "".join(KINDS.get(t, "?") for t in getattr(book, "_supbook_types", []))
    entries = ";".join("%d,%d,%d" % e for e in book._externsheet_info)
    print("FILE\t%s\t%s\t%s" % (os.path.basename(path), kinds, entries))
