#!/usr/bin/python3
"""Workbooks that each hold values the reader once refused the whole file over; every one of them
must open with all its cells, each unusable value read as its default and reported once:

  whole-open-styles.xlsx     an openpyxl workbook whose styles part is written by hand: a font with
                             <b val="-7"/>, <sz val="150%"/> and a colour with theme="150%"; a font
                             whose colour has an rgb of 40,000 characters and another <b val="-7"/>;
                             a number format whose numFmtId is "#REF!"; cell formats with
                             applyFont="#REF!" and numFmtId="#REF!"; the Normal style with
                             xfId="150%"
  whole-open-strings.xlsx    an openpyxl workbook whose shared strings part holds a rich string whose
                             run properties are <b val="-7"/>, <sz val="150%"/> and a colour with
                             theme="150%", whose sheet holds an inline string with the same run
                             properties, and whose comment on A1 has a run with them too
  whole-open-structref.xlsx  an xlsxwriter workbook with a table T (columns Name and Pop) and
                             =SUM(T[Pop]) in D1 (cached 30), edited so that the table and its header
                             cell name the column Pop2
  whole-open-structref-bodies.xlsx
                             an xlsxwriter workbook with a table T (columns Name, Pop, Pop2 and Calc,
                             whose column formula T[[#This Row],[Pop]:] ends in a separator) and, in
                             E1:E6 with their cached values, =SUM(T[[Pop]:]), =SUM(T[[Pop]x[Pop2]]),
                             =SUM(T[#Nonsense]), =SUM(T[[#This Row],[Pop]) with a bracket left open,
                             =T[[Pop']] whose item never closes, and the sound =SUM(T[Pop2]); the name
                             Bad refers to SUM(T[[Pop]:])

Run with Debian's interpreter: /usr/bin/python3 make_whole_open_values.py (needs python3-openpyxl
python3-xlsxwriter and, for the package editor it shares with make_whole_open.py, python3-olefile).
"""
import io
import os
import re

import openpyxl
import xlsxwriter
from openpyxl.comments import Comment

from make_whole_open import edited  # the package editor of the other whole-open fixtures

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def with_sheet_data(xml, rows):
    start = xml.index("<sheetData")
    end = xml.index("</sheetData>") + len("</sheetData>") if "</sheetData>" in xml else xml.index("/>", start) + 2
    return xml[:start] + "<sheetData>" + rows + "</sheetData>" + xml[end:]


def plain_openpyxl(note=None):
    plain = io.BytesIO()
    wb = openpyxl.Workbook()
    wb.active.title = "Sheet1"
    wb.active["A1"] = 1
    if note:
        wb.active["A1"].comment = Comment(note, "me")
    wb.save(plain)
    return plain


STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<styleSheet xmlns="%s">'
    '<numFmts count="2"><numFmt numFmtId="#REF!" formatCode="0.0"/><numFmt numFmtId="164" formatCode="0.000"/>'
    '</numFmts>'
    '<fonts count="3">'
    '<font><sz val="11"/><name val="Calibri"/></font>'
    '<font><b val="-7"/><sz val="150%%"/><color theme="150%%"/><name val="Arial"/></font>'
    '<font><b val="-7"/><i/><sz val="12"/><color rgb="%s"/><name val="Arial"/></font>'
    '</fonts>'
    '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
    '</fills>'
    '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="4">'
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="#REF!"/>'
    '<xf numFmtId="#REF!" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1" applyNumberFormat="1"/>'
    '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    '</cellXfs>'
    '<cellStyles count="1"><cellStyle name="Normal" xfId="150%%" builtinId="0"/></cellStyles>'
    '</styleSheet>' % (MAIN, "W" * 40000))


def styles():
    rows = ('<row r="1"><c r="A1" s="1"><v>1.5</v></c><c r="B1" s="2"><v>2.5</v></c>'
            '<c r="C1" s="3"><v>3.5</v></c></row>')
    edited(plain_openpyxl(), os.path.join(HERE, "whole-open-styles.xlsx"),
           {"xl/styles.xml": lambda _: STYLES, "xl/worksheets/sheet1.xml": lambda xml: with_sheet_data(xml, rows)})


BAD_RUN = '<rPr><b val="-7"/><sz val="150%"/><color theme="150%"/><rFont val="Arial"/></rPr>'


def strings():
    shared = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
              '<sst xmlns="%s" count="2" uniqueCount="2"><si><t>plain</t></si>'
              '<si><r><t>start </t></r><r>%s<t>bold</t></r></si></sst>' % (MAIN, BAD_RUN))
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
            '<c r="C1" t="inlineStr"><is><r><t>inline </t></r><r>%s<t>run</t></r></is></c></row>' % BAD_RUN)

    def content_types(xml):
        override = ('<Override PartName="/xl/sharedStrings.xml" '
                    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
        return xml if "sharedStrings" in xml else xml.replace("</Types>", override + "</Types>")

    def workbook_rels(xml):
        rel = ('<Relationship Id="rIdStrings" Target="sharedStrings.xml" '
               'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"/>')
        return xml.replace("</Relationships>", rel + "</Relationships>")

    def comments(xml):
        assert xml.count("<text><t>note</t></text>") == 1
        return xml.replace("<text><t>note</t></text>", "<text><r><t>a </t></r><r>%s<t>note</t></r></text>" % BAD_RUN)

    edited(plain_openpyxl("note"), os.path.join(HERE, "whole-open-strings.xlsx"),
           {"xl/worksheets/sheet1.xml": lambda xml: with_sheet_data(xml, rows), "xl/comments/comment1.xml": comments,
            "[Content_Types].xml": content_types, "xl/_rels/workbook.xml.rels": workbook_rels},
           {"xl/sharedStrings.xml": shared})


def struct_ref():
    plain = io.BytesIO()
    wb = xlsxwriter.Workbook(plain)
    ws = wb.add_worksheet("Sheet1")
    ws.add_table("A1:B3", {"name": "T", "columns": [{"header": "Name"}, {"header": "Pop"}],
                           "data": [["north", 10], ["south", 20]]})
    ws.write_formula("D1", "=SUM(T[Pop])", None, 30)
    wb.close()

    def table(xml):
        assert xml.count('name="Pop"') == 1
        return xml.replace('name="Pop"', 'name="Pop2"')

    def shared(xml):
        assert xml.count("<t>Pop</t>") == 1
        return xml.replace("<t>Pop</t>", "<t>Pop2</t>")

    edited(plain, os.path.join(HERE, "whole-open-structref.xlsx"),
           {"xl/tables/table1.xml": table, "xl/sharedStrings.xml": shared})


BODIES = [("=SUM(T[[Pop]:])", 30), ("=SUM(T[[Pop]x[Pop2]])", 61), ("=SUM(T[#Nonsense])", 0),
          ("=SUM(T[[#This Row],[Pop])", 7), ("=T[[Pop']]", 9), ("=SUM(T[Pop2])", 32)]


def struct_ref_bodies():
    plain = io.BytesIO()
    wb = xlsxwriter.Workbook(plain)
    ws = wb.add_worksheet("Sheet1")
    ws.add_table("A1:D3", {"name": "T", "columns": [
        {"header": "Name"}, {"header": "Pop"}, {"header": "Pop2"},
        {"header": "Calc", "formula": "=T[[#This Row],[Pop]:]"}],
        "data": [["north", 10, 11], ["south", 20, 21]]})
    for row, (formula, cached) in enumerate(BODIES):
        # Written as placeholders: the writer would read the bodies it is handed.
        ws.write_formula(row, 4, "=PLACEHOLDER%d()" % row, None, cached)
    wb.define_name("Bad", "=SUM(T[[Pop]:])")
    wb.close()

    def sheet(xml):
        for row, (formula, _) in enumerate(BODIES):
            placeholder = "<f>_xlfn.PLACEHOLDER%d()</f>" % row if "_xlfn." in xml else "<f>PLACEHOLDER%d()</f>" % row
            assert xml.count(placeholder) == 1, placeholder
            xml = xml.replace(placeholder, "<f>%s</f>" % formula[1:].replace("&", "&amp;"))
        # The column's cells with the cached values a spreadsheet had shown.
        for ref, value in (("D2", 10), ("D3", 20)):
            xml = re.sub(r'(<c r="%s"[^>]*>)<f>([^<]*)</f><v>[^<]*</v>' % ref, r"\1<f>\2</f><v>%d</v>" % value, xml)
        return xml

    edited(plain, os.path.join(HERE, "whole-open-structref-bodies.xlsx"), {"xl/worksheets/sheet1.xml": sheet})


def main():
    styles()
    strings()
    struct_ref()
    struct_ref_bodies()


if __name__ == "__main__":
    main()
