#!/usr/bin/python3
"""Workbooks whose formulas refer to another workbook, saved as .xlsx by LibreOffice:

  lo-external-link.xlsx         as LibreOffice writes it: [1]Sheet1!A2 with an externalLink part,
                                the other workbook named "Café book.xlsx" (a space and an accented
                                letter, escaped in the link target)
  lo-external-link-nopart.xlsx  the same package without the externalLink part, its relationship
                                and the externalReferences element, each formula naming the other
                                workbook by its URL: ['file:///tmp/book.xlsx']Sheet1!A2, as
                                LibreOffice writes links it keeps no part for

Sheet1 holds in row 1: a text, =[other]A2 (a number, 42), =[other]A3&"!" (a text, "hello!") and
=TRUE(). Run with Debian's interpreter: /usr/bin/python3 make_external_links.py
(needs python3-openpyxl and soffice from libreoffice-calc-nogui).
"""
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
URL = "file:///tmp/book.xlsx"

FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>
<table:table-cell office:value-type="string"><text:p>linked</text:p></table:table-cell>
<table:table-cell table:formula="of:=['{book}'#$Sheet1.A2]" office:value-type="float" office:value="42">
<text:p>42</text:p></table:table-cell>
<table:table-cell table:formula="of:=['{book}'#$Sheet1.A3]&amp;&quot;!&quot;" office:value-type="string"
 office:string-value="hello!"><text:p>hello!</text:p></table:table-cell>
<table:table-cell table:formula="of:=TRUE()" office:value-type="boolean" office:boolean-value="true">
<text:p>TRUE</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
"""


def without_link_part(source, target):
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            name = item.filename
            if name.startswith("xl/externalLinks/"):
                continue
            data = zin.read(name).decode("utf-8")
            if name == "xl/workbook.xml":
                data = re.sub(r"<externalReferences>.*?</externalReferences>", "", data)
            elif name == "xl/_rels/workbook.xml.rels":
                data = re.sub(r'<Relationship [^>]*externalLink[^>]*/>', "", data)
            elif name == "[Content_Types].xml":
                data = re.sub(r'<Override [^>]*externalLink[^>]*/>', "", data)
            elif name.startswith("xl/worksheets/sheet"):
                data = data.replace("[1]Sheet1!", "[&apos;%s&apos;]Sheet1!" % URL)
            zout.writestr(item, data)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "Café book.xlsx")
        wb = openpyxl.Workbook()
        wb.active.title = "Sheet1"
        wb.active["A2"] = 42
        wb.active["A3"] = "hello"
        wb.save(book)
        source = os.path.join(tmp, "lo-external-link.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(FODS.format(book="file://" + book))
        subprocess.run(["soffice", "--headless", "--convert-to", "xlsx", "--outdir", tmp, source], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        made = os.path.join(tmp, "lo-external-link.xlsx")
        shutil.copy(made, os.path.join(HERE, "lo-external-link.xlsx"))
        without_link_part(made, os.path.join(HERE, "lo-external-link-nopart.xlsx"))


main()
