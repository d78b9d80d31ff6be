#!/usr/bin/python3
"""LibreOffice's optimal column width beside Excel's stored width and ours, for the best-fit columns
that the corpus autofit test compares. A third opinion per column: where LibreOffice agrees with
Excel and not with us, our fitting rule is off for that column; where it agrees with us and not
with Excel, Excel's width was not fitted to the texts the column holds now (a stale best-fit flag).

    TABULO_AUTOFIT_VERBOSE=1 build/test/tests/test_WorkbookFile --gtest_filter=AutofitCorpus.* > fit.log
    /usr/bin/python3 tools/oracles/lo-best-fit.py fit.log [--corpus DIR] [--misses-only]

Each "col hit|miss FILE!SHEET:COL excel E ours O ..." line of the log names a column. The file is
opened in LibreOffice (headless, python3-uno, a profile of its own); the column's imported width
and, after asking for its optimal width, the optimal width are read in 1/100 mm. LibreOffice's
optimal width is turned into Excel's units by the column's own ratio (Excel's stored width over the
imported width), so no unit rule of either side enters the comparison. Two widths agree within
256 units or 5 %. Prints per column excel / ours / LibreOffice and a verdict, then the counts per
verdict. LibreOffice measures with the same substitute faces as we do, so for fonts without a
metric-compatible face here (Verdana, Consolas, Tahoma, MS Gothic...) its agreement with us says
nothing about Excel.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

from lo_office import OfficeSession

LINE = re.compile(r"^col (hit|miss) (\S+?)!(\d+):(\d+) excel (-?\d+) ours (-?\d+)(.*)$")




class Office(OfficeSession):
    def __init__(self):
        super().__init__("bestfit", None)

    def widths(self, path, cols):
        """{(sheet, col): (imported, optimal)} in 1/100 mm; sheet and col 1-based."""
        doc = self.load_hidden(path)
        out = {}
        try:
            for sheet, col in cols:
                if sheet > doc.Sheets.Count:
                    continue
                column = doc.Sheets.getByIndex(sheet - 1).Columns.getByIndex(col - 1)
                imported = column.Width
                column.OptimalWidth = True
                out[(sheet, col)] = (imported, column.Width)
        finally:
            doc.close(True)
        return out



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "../../../shared/corpus/excel/files"))
    ap.add_argument("--misses-only", action="store_true")
    a = ap.parse_args()
    columns = defaultdict(list)
    for line in open(a.log, encoding="utf-8", errors="replace"):
        m = LINE.match(line.rstrip("\n"))
        if not m or (a.misses_only and m.group(1) == "hit"):
            continue
        columns[m.group(2)].append((int(m.group(3)), int(m.group(4)), int(m.group(5)), int(m.group(6)),
                                    m.group(1), m.group(7).strip()))
    office = Office()
    verdicts = defaultdict(int)
    try:
        for name in sorted(columns):
            try:
                got = office.widths(os.path.join(a.corpus, name), [(s, c) for s, c, *_ in columns[name]])
            except Exception as e:  # a file LibreOffice cannot open
                print("%s: not opened (%s)" % (name, e))
                continue
            for sheet, col, excel, ours, kind, longest in columns[name]:
                if (sheet, col) not in got or got[(sheet, col)][0] <= 0:
                    continue
                imported, optimal = got[(sheet, col)]
                lo = round(excel * optimal / imported)
                # Within a character, or 5 % for long texts (a few pixels a word add up).
                near_excel = abs(lo - excel) <= max(256, 0.05 * excel)
                near_ours = abs(lo - ours) <= max(256, 0.05 * ours)
                verdict = ("all agree" if near_excel and near_ours else
                           "LibreOffice with Excel" if near_excel else
                           "LibreOffice with ours" if near_ours else "all differ")
                verdicts[(kind, verdict)] += 1
                print("%-5s %-40s %d!%-3d excel %6d ours %6d LibreOffice %6d  %-22s %s" %
                      (kind, name, sheet, col, excel, ours, lo, verdict, longest))
    finally:
        office.close()
    print()
    for (kind, verdict), n in sorted(verdicts.items()):
        print("%-5s %-22s %d" % (kind, verdict, n))


if __name__ == "__main__":
    sys.exit(main())
