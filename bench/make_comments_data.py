#!/usr/bin/python3
"""Makes the data of bench_comments_load: workbooks of one sheet holding 2,000, 10,000, 20,000 and
100,000 cell comments (each with its author and a short text of its own), written by
python3-xlsxwriter as comments2k.xlsx ... comments100k.xlsx and saved as comments2k.xls ...
comments100k.xls by LibreOffice headless.

    /usr/bin/python3 bench/make_comments_data.py /tmp/benchdata [--no-xls] [COUNT...]

Write the data outside the checkout. The .xls copies need soffice (libreoffice-calc-nogui);
--no-xls makes the packages only. COUNTs (in thousands) make only those workbooks.
"""
import os
import subprocess
import sys

import xlsxwriter


def make(folder, count, xls):
    name = "comments%dk" % (count // 1000)
    xlsx = os.path.join(folder, name + ".xlsx")
    book = xlsxwriter.Workbook(xlsx)
    sheet = book.add_worksheet("Notes")
    for i in range(count):
        row, col = i // 20, i % 20
        sheet.write(row, col, i)
        sheet.write_comment(row, col, "Note %d on row %d" % (i, row + 1), {"author": "Author %d" % (i % 7)})
    book.close()
    print(xlsx)
    if xls:
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", folder, xlsx], check=True,
                       capture_output=True, timeout=3600)
        print(os.path.join(folder, name + ".xls"))


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    out = args[0] if args else "."
    os.makedirs(out, exist_ok=True)
    counts = [int(a) * 1000 for a in args[1:]] or [2000, 10000, 20000, 100000]
    for n in counts:
        make(out, n, "--no-xls" not in sys.argv)
