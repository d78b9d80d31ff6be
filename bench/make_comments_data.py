#!/usr/bin/python3
"""Makes the data of bench_comments_load: comments2k.xls and comments20k.xls, workbooks of one sheet
holding 2,000 and 20,000 cell comments (each with its author and a short text of its own), written
by python3-xlsxwriter and saved as .xls by LibreOffice headless.

    /usr/bin/python3 bench/make_comments_data.py /tmp/benchdata

Write the data outside the checkout. Needs soffice (libreoffice-calc-nogui).
"""
import os
import subprocess
import sys
import tempfile

import xlsxwriter


def make(folder, count):
    name = "comments%dk" % (count // 1000)
    with tempfile.TemporaryDirectory() as tmp:
        xlsx = os.path.join(tmp, name + ".xlsx")
        book = xlsxwriter.Workbook(xlsx)
        sheet = book.add_worksheet("Notes")
        for i in range(count):
            row, col = i // 20, i % 20
            sheet.write(row, col, i)
            sheet.write_comment(row, col, "Note %d on row %d" % (i, row + 1), {"author": "Author %d" % (i % 7)})
        book.close()
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", folder, xlsx], check=True,
                       capture_output=True, timeout=3600)
    print(os.path.join(folder, name + ".xls"))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for n in (2000, 20000):
        make(out, n)
