"""Writes the package fixtures with comments (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxComments/make_fixtures.py [--libreoffice | --xls-only]

- xlsxwriter.xlsx (python3-xlsxwriter): comments by three authors on two sheets, shown and
  hidden ones, one on the top-left cell of a merged block, one of 300 characters with line feeds,
  and a comment whose text is rewritten here into three runs (bold, red, plain) in its comments
  part;
- openpyxl.xlsx (python3-openpyxl): comments of two authors with sizes of their own;
- many.xlsx (python3-xlsxwriter): 1,000 comments, in 20 columns of 50 rows.
With --libreoffice, LibreOffice saves each as .xls beside it (xlsxwriter.xls, openpyxl.xls,
many.xls), the binary copies the tests compare the package comments with; --xls-only makes only
those copies, from the packages already here.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.comments import Comment

HERE = os.path.dirname(os.path.abspath(__file__))


def xlsxwriter_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Notes")
    ws.write("A1", "plain")
    ws.write_comment("A1", "Hidden by default", {"author": "Ann"})
    ws.write_comment("C3", "Shown", {"author": "Bob", "visible": True})
    ws.merge_range("E5:G8", "merged", None)
    ws.write_comment("E5", "On a merged block", {"author": "Ann", "x_scale": 1.5})
    ws.write_comment("B10", "Long\n" + "0123456789 " * 27 + "\nend", {"author": "Cy", "y_scale": 3})
    ws.write_comment("D2", "Runs here", {"author": "Bob"})
    other = wb.add_worksheet("Other")
    other.write_comment("Z100", "Far away", {"author": "Cy", "visible": True, "color": "#C0FFC0"})
    wb.close()
    rich_text(path, "Runs here",
              '<r><rPr><b/><sz val="9"/><rFont val="Tahoma"/></rPr><t>Runs</t></r>'
              '<r><rPr><sz val="9"/><color rgb="FFFF0000"/><rFont val="Tahoma"/></rPr><t xml:space="preserve"> he</t></r>'
              '<r><rPr><sz val="9"/><rFont val="Tahoma"/></rPr><t>re</t></r>')


def rich_text(path, plain, runs):
    # The comment's text element gets the runs instead of its one run.
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if re.match(r"xl/comments\d+\.xml", item.filename):
                text = data.decode("utf-8")
                pattern = r"<text>(?:(?!</text>).)*?" + re.escape(plain) + r"(?:(?!</text>).)*?</text>"
                text, n = re.subn(pattern, "<text>" + runs + "</text>", text, flags=re.S)
                data = text.encode("utf-8")
            dst.writestr(item, data)
    shutil.move(tmp, path)


def openpyxl_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 1
    ws["A1"].comment = Comment("By Dee", "Dee")
    c = Comment("Wide and tall", "Eve")
    c.width, c.height = 300, 150
    ws["B2"].comment = c
    ws["H20"].comment = Comment("Last one", "Dee")
    wb.save(path)


def many_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Many")
    for i in range(1000):
        row, col = i % 50, i // 50
        ws.write_comment(row, col, "Comment %d" % (i + 1), {"author": "Author %d" % (i % 7)})
    wb.close()


def main():
    made = []
    for name, make in (("xlsxwriter.xlsx", xlsxwriter_book), ("openpyxl.xlsx", openpyxl_book),
                       ("many.xlsx", many_book)):
        path = os.path.join(HERE, name)
        if "--xls-only" not in sys.argv:
            make(path)
        made.append(path)
    if "--libreoffice" in sys.argv or "--xls-only" in sys.argv:
        with tempfile.TemporaryDirectory() as out:
            # A profile of its own, so that a LibreOffice already running elsewhere is not asked.
            profile = "-env:UserInstallation=file://" + os.path.join(out, "profile")
            for path in made:
                subprocess.run(["soffice", profile, "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", out,
                                path], check=True, capture_output=True, timeout=600)
                base = os.path.splitext(os.path.basename(path))[0]
                shutil.copy(os.path.join(out, base + ".xls"), os.path.join(HERE, base + ".xls"))


if __name__ == "__main__":
    main()
