#!/usr/bin/python3
"""The tables of every worksheet of the packages given, as python3-openpyxl reads them, for
test_WorkbookFile (SheetFeaturesCorpus.TablesEqualOpenpyxl):

    tables_oracle.py FILE...

One line per table in sheet and part order: the file name, the 1-based sheet index, the display
name, the ref, whether it has a header row and a totals row (1 or 0: openpyxl's headerRowCount,
default 1, and totalsRowCount, default 0, the totals row counting only when totalsRowShown is not
false), the style name (empty without one) and the column names joined by "|", tab-separated.
A file openpyxl refuses gives "FILE<TAB>error".
"""
import os
import sys
import warnings

import openpyxl


def main():
    warnings.simplefilter("ignore")
    for path in sys.argv[1:]:
        name = os.path.basename(path)
        try:
            wb = openpyxl.load_workbook(path)
        except Exception:
            print("%s\terror" % name)
            continue
        for i, ws in enumerate(wb._sheets, start=1):
            for t in getattr(ws, "tables", {}).values():
                header = 0 if t.headerRowCount == 0 else 1
                totals = 1 if (t.totalsRowCount or 0) > 0 and t.totalsRowShown is not False else 0
                style = t.tableStyleInfo.name if t.tableStyleInfo is not None and t.tableStyleInfo.name else ""
                columns = "|".join(c.name for c in t.tableColumns)
                print("%s\t%d\t%s\t%s\t%d\t%d\t%s\t%s" % (name, i, t.displayName, t.ref, header, totals, style,
                                                       columns))


if __name__ == "__main__":
    main()
