#!/usr/bin/python3
"""The autofilter of every worksheet of the packages given, as python3-openpyxl reads it
(auto_filter.ref), for test_WorkbookFile (SheetFeaturesCorpus.AutoFilterRanges):

    autofilter_oracle.py FILE...

One line per worksheet: the file name, the 1-based sheet index in workbook order and the ref
("-" without a filter), tab-separated. A file openpyxl refuses gives "FILE<TAB>error".
openpyxl lists chart sheets among the sheets but they carry no filter: their index counts, their
line says "-". A one-cell ref is widened to the "A1:A1" form the comparison uses.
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
            af = getattr(ws, "auto_filter", None)
            ref = af.ref if af is not None and af.ref else "-"
            if ref != "-" and ":" not in ref:
                ref = ref + ":" + ref
            print("%s\t%d\t%s" % (name, i, ref.replace("$", "")))


if __name__ == "__main__":
    main()
