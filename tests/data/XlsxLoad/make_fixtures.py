#!/usr/bin/python3
"""Writes the xlsx fixtures of the XlsxLoad tests and, beside each, the cell values that
openpyxl (data_only=True) reads from it: NAME.xlsx and NAME.values.tsv.

Run once from this folder with Debian's interpreter: /usr/bin/python3 make_fixtures.py
(make_fixtures.py formula_columns makes only xlsxwriter_formula_columns.xlsx and its formulas.tsv)
(LibreOffice's soffice makes lo_roundtrip.xlsx from openpyxl_values.xlsx when present.)

A values line is: sheet index, 1-based row, 1-based column, kind, value. Kinds: n number
(repr), s string, b boolean (1/0), e error text, d date-time (serial in the workbook's date
system, as Excel keeps it).
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def serial(value, date1904):
    base = datetime.datetime(1904, 1, 1) if date1904 else datetime.datetime(1899, 12, 30)
    if isinstance(value, datetime.time):
        value = datetime.datetime.combine(base.date(), value)
    elif isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
        value = datetime.datetime.combine(value, datetime.time())
    d = value - base
    return d.days + d.seconds / 86400.0 + d.microseconds / 86400e6


def dump_values(name):
    path = os.path.join(HERE, name + ".xlsx")
    wb = openpyxl.load_workbook(path, data_only=True)
    date1904 = wb.epoch == openpyxl.utils.datetime.CALENDAR_MAC_1904
    lines = []
    for si, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                if v is None:
                    continue
                if isinstance(v, bool):
                    kind, text = "b", "1" if v else "0"
                elif isinstance(v, (int, float)):
                    kind, text = "n", repr(float(v))
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                    kind, text = "d", repr(serial(v, date1904))
                elif c.data_type == "e":
                    kind, text = "e", str(v)
                else:
                    kind, text = "s", str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                lines.append("%d\t%d\t%d\t%s\t%s" % (si, c.row, c.column, kind, text))
    with open(os.path.join(HERE, name + ".values.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def make_openpyxl():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Values"
    ws["A1"] = 42
    ws["A2"] = -0.1
    ws["A3"] = 1e308
    ws["A4"] = 123456789.123
    ws["B1"] = "text"
    ws["B2"] = "line\nbreak"
    ws["B3"] = "  spaced  "
    ws["B4"] = "Ünïcödé €"
    ws["C1"] = True
    ws["C2"] = False
    ws["D1"] = datetime.datetime(2020, 3, 1, 12, 30)
    ws["D2"] = datetime.date(1900, 3, 1)
    ws["E1"] = "#N/A"
    ws["E1"].data_type = "e"
    ws["E2"] = "#DIV/0!"
    ws["E2"].data_type = "e"
    second = wb.create_sheet("Hidden")
    second.sheet_state = "hidden"
    second["A1"] = "on the hidden sheet"
    second.column_dimensions["B"].width = 25
    wb.active = 0
    wb.save(os.path.join(HERE, "openpyxl_values.xlsx"))


def make_xlsxwriter():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xlsxwriter_formulas.xlsx"))
    ws = wb.add_worksheet("Formulas")
    bold = wb.add_format({"bold": True, "font_color": "red", "bg_color": "#FFFF00", "border": 2})
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_number("A1", 2)
    ws.write_number("A2", 3)
    ws.write_formula("B1", "=A1*2", None, 4)
    ws.write_formula("B2", "=A2*2", None, 6)
    ws.write_formula("C1", '="a"&"b"', None, "ab")
    ws.write_formula("C2", "=1/0", None, "#DIV/0!")
    ws.write_formula("C3", "=A1>1", None, True)
    ws.write_array_formula("D1:D3", "{=A1:A3*10}", None, 20)
    ws.write("D2", 30)
    ws.write("D3", 0)
    ws.write_string("E1", "bold", bold)
    ws.write_rich_string("E2", "plain ", bold, "bold", " plain")
    ws.write_datetime("F1", datetime.datetime(2021, 12, 31, 6, 0), date)
    ws.write_boolean("G1", False)
    ws.write_blank("H1", None, bold)
    ws.set_column("J:L", 20)
    wb.add_worksheet("Second").write("A1", "second sheet")
    wb.close()

    wb = xlsxwriter.Workbook(os.path.join(HERE, "xlsxwriter_1904.xlsx"), {"date_1904": True})
    ws = wb.add_worksheet()
    ws.write_datetime("A1", datetime.datetime(2020, 3, 1), wb.add_format({"num_format": "d mmm yyyy"}))
    ws.write_number("A2", 1.5)
    wb.close()


# Parts a spreadsheet writes that the two Python writers cannot: shared formulas, a data table,
# t="d" cells, newer error values, an array formula's members written as plain values.
HANDMADE_SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetFormatPr defaultRowHeight="15"/>
<cols><col min="1" max="2" width="12.5" customWidth="1"/></cols>
<sheetData>
<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c>
<c r="C1" t="d"><v>2020-03-01T00:00:00</v></c><c r="D1" t="e"><f>SEQUENCE(2)+A5:A6</f><v>#SPILL!</v></c>
<c r="E1"><f t="array" ref="E1:E2">A1:A2*3</f><v>3</v></c></row>
<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>4</v></c><c r="C2" t="d"><v>06:00:00</v></c>
<c r="D2" t="e"><v>#CALC!</v></c><c r="E2"><v>6</v></c></row>
<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>6</v></c><c r="C3" t="inlineStr"><is><t>inline</t></is></c>
<c r="D3" t="e"><v>#FIELD!</v></c></row>
<row r="5"><c r="A5"><v>10</v></c><c r="B5"><f t="dataTable" ref="B5:B6" dt2D="0" dtr="0" r1="A1"/><v>20</v></c></row>
<row r="6"><c r="A6"><v>11</v></c><c r="B6"><v>22</v></c></row>
</sheetData>
</worksheet>"""

HANDMADE_WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="0"/>
<workbookProtection workbookPassword="CE4B" lockStructure="1"/>
<bookViews><workbookView activeTab="1"/><workbookView/></bookViews>
<sheets><sheet name="Cells" sheetId="3" r:id="rId1"/><sheet name="Empty" sheetId="1" state="veryHidden" r:id="rId2"/></sheets>
<definedNames><definedName name="Twice">Cells!$B$1:$B$3</definedName>
<definedName name="_xlnm.Print_Area" localSheetId="0">Cells!$A$1:$E$6</definedName></definedNames>
<calcPr calcId="191029" calcMode="manual" iterate="1" iterateCount="50" refMode="R1C1"/>
</workbook>"""

HANDMADE_PARTS = {
    "[Content_Types].xml": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>""",
    "_rels/.rels": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>""",
    "xl/_rels/workbook.xml.rels": """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>
</Relationships>""",
    "xl/workbook.xml": HANDMADE_WORKBOOK,
    "xl/worksheets/sheet1.xml": HANDMADE_SHEET,
    "xl/worksheets/sheet2.xml": """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>""",
}


def to_strict(text):
    return (text.replace("http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                         "http://purl.oclc.org/ooxml/spreadsheetml/main")
            .replace("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                     "http://purl.oclc.org/ooxml/officeDocument/relationships"))


def make_formula_columns():
    """Plain formulas copied down in several columns at once, as a table with formula columns is
    written: cell after cell along each row. Column AH, with B's text, shares its reader slot with
    B (columns 32 apart), E changes its formula halfway down, C skips a row, G has the same
    relative tokens as F before it. Beside it, the formula texts openpyxl reads."""
    name = "xlsxwriter_formula_columns"
    wb = xlsxwriter.Workbook(os.path.join(HERE, name + ".xlsx"))
    ws = wb.add_worksheet("Columns")
    for r in range(1, 41):
        ws.write_number("A%d" % r, r)
        ws.write_formula("B%d" % r, "=A%d*2" % r, None, r * 2)
        if r != 20:
            ws.write_formula("C%d" % r, "=A%d+B%d" % (r, r), None, r * 3)
        ws.write_formula("D%d" % r, "=$A$1+A%d" % r, None, r + 1)
        ws.write_formula("E%d" % r, ("=A%d*2" if r <= 20 else "=A%d*3") % r, None, r * (2 if r <= 20 else 3))
        ws.write_formula("F%d" % r, "=E%d*2" % r, None, r * 4)
        ws.write_formula("G%d" % r, "=F%d*2" % r, None, r * 8)
        ws.write_formula("AH%d" % r, "=A%d*2" % r, None, r * 2)
    wb.close()
    book = openpyxl.load_workbook(os.path.join(HERE, name + ".xlsx"))
    with open(os.path.join(HERE, name + ".formulas.tsv"), "w") as out:
        for row in book.active.iter_rows():
            for c in row:
                if isinstance(c.value, str) and c.value.startswith("="):
                    out.write("%d\t%d\t%s\n" % (c.row, c.column, c.value))


def make_handmade():
    for name, strict in (("handmade", False), ("handmade_strict", True)):
        with zipfile.ZipFile(os.path.join(HERE, name + ".xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
            for part, text in HANDMADE_PARTS.items():
                if strict and not part.startswith("[Content_Types]") and not part.endswith(".rels"):
                    text = to_strict(text)
                elif strict and part.endswith(".rels"):
                    text = text.replace("http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
                                        "http://purl.oclc.org/ooxml/officeDocument/relationships/")
                z.writestr(part, text)


def make_libreoffice():
    soffice = shutil.which("soffice")
    if not soffice:
        return False
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "lo_source.xlsx")
        wb = openpyxl.Workbook()
        ws = wb.active
        for r in range(1, 6):
            ws.cell(r, 1, r)
            ws.cell(r, 2, "=A%d*2" % r)  # LibreOffice writes copied formulas as shared ones
        ws["C1"] = "=SUM(B1:B5)"
        ws["D1"] = "text"
        ws["D2"] = True
        ws["E1"] = datetime.datetime(2019, 7, 14, 18, 0)
        wb.save(src)
        profile = "-env:UserInstallation=file://" + os.path.join(tmp, "profile")
        subprocess.run([soffice, profile, "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                        "--outdir", os.path.join(tmp, "out"), src], check=True, capture_output=True, timeout=180)
        shutil.copy(os.path.join(tmp, "out", "lo_source.xlsx"), os.path.join(HERE, "libreoffice.xlsx"))
    return True


if __name__ == "__main__":
    if sys.argv[1:] == ["formula_columns"]:
        make_formula_columns()
        sys.exit(0)
    make_formula_columns()
    make_openpyxl()
    make_xlsxwriter()
    make_handmade()
    names = ["openpyxl_values", "xlsxwriter_formulas", "xlsxwriter_1904", "handmade"]  # strict: the same values as handmade (openpyxl reads no strict package)
    if make_libreoffice():
        names.append("libreoffice")
    for n in names:
        dump_values(n)
