#!/usr/bin/python3
"""Workbooks that each hold one element the reader once refused the whole file over, or read
wrongly; every one of them must open with all its cells:

  whole-open-validations.xlsx  an xlsxwriter workbook whose sheet gains, edited in with zipfile:
                               an x14 list validation over a deleted range (xm:sqref "#REF!"), an
                               x14 list validation over C1, a list validation over B1 whose literal
                               list is 300 characters long, and a validation over A1 whose prompt
                               holds a character reference for a line feed ("first&#10;second")
                               and whose error text holds a raw line feed, carriage return and tab
  whole-open-pagesetup.xlsx    an openpyxl workbook whose page setup is written the way LibreOffice
                               writes it: paperSize="9" scale="80" orientation="landscape" with
                               usePrinterDefaults="false"
  whole-open-chart-links.xlsx  an xlsxwriter line chart over Sheet1!B1:B3, edited: the first
                               series' values name the workbook name graph_names as Excel writes it
                               for dynamic charts ("[0]!graph_names"), the second series' values
                               name a sheet of another book by its file name in brackets
                               ("'[book.xlsx]Sheet0'!$A$1:$B$1")
  whole-open-cells.xlsx        an openpyxl workbook whose sheet data is written by hand with row
                               and cell attributes that cannot be used (styles that are no number
                               or name no format, types that are no type or do not fit the value,
                               row numbers and cell references that place nothing, formula
                               settings that are no flag, no range, no shared index), and whose
                               workbook part holds an AlternateContent whose choice requires an
                               undeclared prefix before a fallback
  whole-open-props.xls         the workbook stream of ../Biff/lo-biff8.xls with a SummaryInformation
                               stream made by hand whose property 0 is stored as a plain string
                               (VT_LPSTR) before a title and an author
  props-damaged.xls            the same workbook stream with a SummaryInformation stream whose title
                               and author stand around three values that cannot be read: a string
                               whose byte count is -100, a vector of 2147483632 elements and a
                               string of 5000 bytes in a stream far shorter

Run with Debian's interpreter: /usr/bin/python3 make_whole_open.py (needs python3-openpyxl,
python3-xlsxwriter and python3-olefile).
"""
import io
import os
import struct
import sys
import zipfile

import olefile
import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests


def edited(source, target, edits, added=None):
    """Copies the package source to target, each part named in edits passed through its function,
    the parts of added (name: text) written after them."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename in edits:
                data = edits[item.filename](data.decode("utf-8")).encode("utf-8")
            zout.writestr(item, data)
        for name, text in (added or {}).items():
            zout.writestr(name, text.encode("utf-8"))


X14_VALIDATIONS = (
    '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
    'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
    '<x14:dataValidations count="2" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
    '<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1">'
    '<x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>#REF!</xm:sqref></x14:dataValidation>'
    '<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1">'
    '<x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>C1</xm:sqref></x14:dataValidation>'
    '</x14:dataValidations></ext></extLst>')

LONG_LIST = ",".join("item%03d" % i for i in range(38))  # 303 characters


def validations():
    path = os.path.join(HERE, "whole-open-validations.xlsx")
    plain = io.BytesIO()
    wb = xlsxwriter.Workbook(plain)
    ws = wb.add_worksheet("Sheet1")
    for row, (a, b, c) in enumerate([("alpha", 1, "x"), ("beta", 2, "y"), ("gamma", 3, "z")]):
        ws.write(row, 0, a)
        ws.write(row, 1, b)
        ws.write(row, 2, c)
    lists = wb.add_worksheet("Lists")
    for row, text in enumerate(["x", "y", "z"]):
        lists.write(row, 0, text)
    wb.close()

    def sheet(xml):
        main = ('<dataValidations count="2">'
                '<dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1" '
                'prompt="first&#10;second" error="one\ntwo\r\nthree\tfour" sqref="A1">'
                '<formula1>"alpha,beta,gamma"</formula1></dataValidation>'
                '<dataValidation type="list" allowBlank="1" sqref="B1">'
                '<formula1>"%s"</formula1></dataValidation></dataValidations>' % LONG_LIST)
        # Both go where the schema puts them: validations after the sheet data (and before the
        # page margins), the extension list last.
        xml = xml.replace("<pageMargins", main + "<pageMargins", 1)
        return xml.replace("</worksheet>", X14_VALIDATIONS + "</worksheet>", 1)

    edited(plain, path, {"xl/worksheets/sheet1.xml": sheet})


def page_setup():
    path = os.path.join(HERE, "whole-open-pagesetup.xlsx")
    plain = io.BytesIO()
    wb = openpyxl.Workbook()
    wb.active.title = "Sheet1"
    wb.active["A1"] = "paper"
    wb.active["B1"] = 9
    wb.save(plain)
    lo = ('<pageSetup paperSize="9" scale="80" fitToWidth="1" fitToHeight="1" pageOrder="downThenOver" '
          'orientation="landscape" blackAndWhite="false" draft="false" cellComments="none" '
          'horizontalDpi="300" verticalDpi="300" copies="1" usePrinterDefaults="false"/>')

    def sheet(xml):
        # The page setup follows the page margins.
        assert "<pageSetup" not in xml
        start = xml.index("<pageMargins")
        end = xml.index("/>", start) + 2
        return xml[:end] + lo + xml[end:]

    edited(plain, path, {"xl/worksheets/sheet1.xml": sheet})


def chart_links():
    path = os.path.join(HERE, "whole-open-chart-links.xlsx")
    plain = io.BytesIO()
    wb = xlsxwriter.Workbook(plain)
    ws = wb.add_worksheet("Sheet1")
    for row, (a, b, c) in enumerate([("one", 10, 4), ("two", 20, 5), ("three", 30, 6)]):
        ws.write(row, 0, a)
        ws.write(row, 1, b)
        ws.write(row, 2, c)
    wb.define_name("graph_names", "=Sheet1!$B$1:$B$3")
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"name": "dynamic", "categories": "=Sheet1!$A$1:$A$3", "values": "=Sheet1!$B$1:$B$3"})
    chart.add_series({"name": "other book", "categories": "=Sheet1!$A$1:$A$3", "values": "=Sheet1!$C$1:$C$3"})
    ws.insert_chart("E2", chart)
    wb.close()

    def chart_part(xml):
        assert xml.count("<c:f>Sheet1!$B$1:$B$3</c:f>") == 1 and xml.count("<c:f>Sheet1!$C$1:$C$3</c:f>") == 1
        xml = xml.replace("<c:f>Sheet1!$B$1:$B$3</c:f>", "<c:f>[0]!graph_names</c:f>")
        return xml.replace("<c:f>Sheet1!$C$1:$C$3</c:f>", "<c:f>'[book.xlsx]Sheet0'!$A$1:$B$1</c:f>")

    edited(plain, path, {"xl/charts/chart1.xml": chart_part})


CELLS = (
    '<sheetData>'
    # Styles: no number, negative, past the formats.
    '<row r="1"><c r="A1" s="#REF!"><v>1</v></c><c r="B1" s="-7"><v>2</v></c><c r="C1" s="999"><v>3</v></c></row>'
    # A row number that is no number: the row after row 1. Types that are none, or do not fit.
    '<row r="#REF!"><c r="A2" t="#REF!"><v>4</v></c><c r="B2" t="b"><v>maybe</v></c>'
    '<c r="C2" t="n"><v>text</v></c><c r="D2" t="150%"><v>words</v></c><c r="E2" t="d"><v>never</v></c></row>'
    # Row settings and references that place nothing: the next row, the next column.
    '<row r="150%" ht="#REF!" hidden="-7" outlineLevel="x" customHeight="maybe">'
    '<c r="150%"><v>5</v></c><c r="#REF!"><v>6</v></c><c r="E3"><v>7</v></c><c r=""><v>8</v></c></row>'
    # Formulas: an array over no range, a shared formula without a usable index, a flag that is no
    # flag, a type that is none, an error result that is no error.
    '<row r="5"><c r="A5"><f t="array" ref="#REF!">1+1</f><v>2</v></c>'
    '<c r="B5"><f t="shared" si="-7">A5*2</f><v>4</v></c><c r="C5"><f ca="maybe">1+2</f><v>3</v></c>'
    '<c r="D5"><f t="150%">2+2</f><v>4</v></c><c r="E5" t="e"><f>1/0</f><v>oops</v></c></row>'
    '</sheetData>')

ALTERNATE = (
    '<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
    '<mc:Choice Requires="zz"><workbookPr date1904="1"/></mc:Choice>'
    '<mc:Fallback><workbookPr/></mc:Fallback></mc:AlternateContent>')


def cells():
    path = os.path.join(HERE, "whole-open-cells.xlsx")
    plain = io.BytesIO()
    wb = openpyxl.Workbook()
    wb.active.title = "Sheet1"
    wb.active["A1"] = 1
    wb.save(plain)

    def sheet(xml):
        start = xml.index("<sheetData")
        end = xml.index("</sheetData>") + len("</sheetData>")
        return xml[:start] + CELLS + xml[end:]

    def workbook(xml):
        # In place of the workbook's own properties, which stand before the book views.
        start = xml.index("<workbookPr")
        end = xml.index("/>", start) + 2
        return xml[:start] + ALTERNATE + xml[end:]

    edited(plain, path, {"xl/worksheets/sheet1.xml": sheet, "xl/workbook.xml": workbook})


def property_set(properties):
    """A SummaryInformation stream of one section holding (id, bytes of type and value) pairs."""
    values = b""
    table = b""
    offset = 8 + 8 * len(properties)
    for pid, data in properties:
        data += b"\0" * (-len(data) % 4)
        table += struct.pack("<II", pid, offset + len(values))
        values += data
    section = struct.pack("<II", 8 + len(table) + len(values), len(properties)) + table + values
    fmtid = bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9")
    header = struct.pack("<HHI", 0xFFFE, 0, 0x00020A05) + b"\0" * 16 + struct.pack("<I", 1)
    return header + fmtid + struct.pack("<I", 48) + section


def lpstr(text):
    data = text.encode("cp1252") + b"\0"
    return struct.pack("<II", 30, len(data)) + data


def props():
    source = os.path.join(HERE, "..", "Biff", "lo-biff8.xls")
    with olefile.OleFileIO(source) as ole:
        workbook = ole.openstream("Workbook").read()
    stream = property_set([
        (0, lpstr("not a dictionary")),
        (1, struct.pack("<IhH", 2, 1252, 0)),
        (2, lpstr("Whole title")),
        (4, lpstr("Whole author")),
    ])
    stream = stream.ljust(4096, b"\0")
    workbook = workbook.ljust(4096, b"\0")
    with open(os.path.join(HERE, "whole-open-props.xls"), "wb") as f:
        f.write(compound_file([("Workbook", workbook), ("\x05SummaryInformation", stream)]))


def props_damaged():
    source = os.path.join(HERE, "..", "Biff", "lo-biff8.xls")
    with olefile.OleFileIO(source) as ole:
        workbook = ole.openstream("Workbook").read()
    stream = property_set([
        (1, struct.pack("<IhH", 2, 1252, 0)),
        (2, lpstr("Damaged title")),
        (3, struct.pack("<Ii", 30, -100) + b"abcd"),
        (5, struct.pack("<II", 0x1003, 0x7FFFFFF0) + b"\0" * 8),
        (6, struct.pack("<II", 30, 5000) + b"abcd"),
        (4, lpstr("Damaged author")),
    ])
    stream = stream.ljust(4096, b"\0")
    workbook = workbook.ljust(4096, b"\0")
    with open(os.path.join(HERE, "props-damaged.xls"), "wb") as f:
        f.write(compound_file([("Workbook", workbook), ("\x05SummaryInformation", stream)]))


def main():
    validations()
    page_setup()
    chart_links()
    cells()
    props()
    props_damaged()


if __name__ == "__main__":
    main()
