#!/usr/bin/python3
"""Makes book-refs.xlsx: an xlsxwriter workbook of one sheet "Sheet1" with the workbook name
vals (Sheet1!$A$1:$B$1), edited with zipfile: the package links one other book, book-a.xlsx
(xl/externalLinks/externalLink1.xml, one sheet "Sheet0"), and the sheet's cells are written by
hand with formulas that name books in the ways writers do:

  A1, B1  the numbers 1 and 2
  A2  SUM('[book-a.xlsx]Sheet0'!A1:B1)     the linked book named by its file, stored result 3
  A3  SUM('[book-b.xlsx]Sheet0'!A1:B1)     a book the package does not link, stored result 5
  A4  SUM([0]!vals)                        the workbook's own book, as Excel writes it for names, 3
  A5  ['file:///dir/source.xlsx']Sheet1!A1 LibreOffice's form of a book by its URL, 9
  A6  [1]Sheet0!A1                         the linked book by its number, 1
  A7  "a"&"b" of type str without a stored value
  A8  1+1 without a stored value
  A9  1+1 with an empty stored value (<v/>)

Run with Debian's interpreter: /usr/bin/python3 make_book_refs.py (needs python3-xlsxwriter).
"""
import os
import re
import tempfile
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
OFFICE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

CELLS = """<sheetData>
<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>
<row r="2"><c r="A2"><f>SUM('[book-a.xlsx]Sheet0'!A1:B1)</f><v>3</v></c></row>
<row r="3"><c r="A3"><f>SUM('[book-b.xlsx]Sheet0'!A1:B1)</f><v>5</v></c></row>
<row r="4"><c r="A4"><f>SUM([0]!vals)</f><v>3</v></c></row>
<row r="5"><c r="A5"><f>['file:///dir/source.xlsx']Sheet1!A1</f><v>9</v></c></row>
<row r="6"><c r="A6"><f>[1]Sheet0!A1</f><v>1</v></c></row>
<row r="7"><c r="A7" t="str"><f>"a"&amp;"b"</f></c></row>
<row r="8"><c r="A8"><f>1+1</f></c></row>
<row r="9"><c r="A9"><f>1+1</f><v/></c></row>
</sheetData>"""

EXTERNAL_LINK = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<externalLink xmlns="%s" xmlns:r="%s"><externalBook r:id="rId1"><sheetNames>'
                 '<sheetName val="Sheet0"/></sheetNames><sheetDataSet><sheetData sheetId="0">'
                 '<row r="1"><cell r="A1"><v>1</v></cell><cell r="B1"><v>2</v></cell></row>'
                 '</sheetData></sheetDataSet></externalBook></externalLink>' % (MAIN, OFFICE_REL))
EXTERNAL_LINK_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                      '<Relationship Id="rId1" Type="%s/externalLinkPath" Target="book-a.xlsx" '
                      'TargetMode="External"/></Relationships>' % OFFICE_REL)


def edit(name, data):
    text = data.decode("utf-8")
    if name == "xl/worksheets/sheet1.xml":
        text = re.sub(r"<sheetData\s*/>|<sheetData>.*</sheetData>", CELLS, text, flags=re.S)
    elif name == "xl/workbook.xml":
        text = text.replace("</sheets>", '</sheets><externalReferences><externalReference r:id="rIdLink1"/>'
                            "</externalReferences>")
    elif name == "xl/_rels/workbook.xml.rels":
        text = text.replace("</Relationships>", '<Relationship Id="rIdLink1" Type="%s/externalLink" '
                            'Target="externalLinks/externalLink1.xml"/></Relationships>' % OFFICE_REL)
    elif name == "[Content_Types].xml":
        text = text.replace("</Types>", '<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType='
                            '"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/></Types>')
    return text.encode("utf-8")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source.xlsx")
        wb = xlsxwriter.Workbook(source)
        ws = wb.add_worksheet("Sheet1")
        ws.write_number("A1", 1)
        wb.define_name("vals", "=Sheet1!$A$1:$B$1")
        wb.close()
        with zipfile.ZipFile(source) as zin, \
                zipfile.ZipFile(os.path.join(HERE, "book-refs.xlsx"), "w", zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                zout.writestr(item, edit(item.filename, zin.read(item.filename)))
            zout.writestr("xl/externalLinks/externalLink1.xml", EXTERNAL_LINK)
            zout.writestr("xl/externalLinks/_rels/externalLink1.xml.rels", EXTERNAL_LINK_RELS)


if __name__ == "__main__":
    main()
