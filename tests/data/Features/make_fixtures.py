#!/usr/bin/python3
"""Makes the conditional-format and data-validation fixtures of tests/data/Features:

- cf-xlsxwriter.xlsx: every rule type python3-xlsxwriter writes, over one and several ranges
  (cell value with each operator, expression, 2- and 3-point colour scales, data bars in the 2007
  form and the 2010 form with its x14 extension, icon sets with reverse and icons only, top/bottom
  n and percent, above/below average with standard deviations, unique and duplicate values, the
  four text rules, blanks and errors, each time period).
- dv-xlsxwriter.xlsx: validations of every kind (whole, decimal, literal and range lists, date,
  time, text length, custom; prompts, error styles, IME modes; a list drawn from another sheet).
- cf-xlsxwriter.xls, dv-xlsxwriter.xls: the same saved as .xls by LibreOffice headless (when
  soffice is installed; the files are committed).
- x14-handmade.xlsx: a package written with zipfile holding the x14 form of validations and an
  icon set with custom icons, which no tool here writes; x14-damaged.xlsx the same with rules that
  cannot load beside one that can.

    /usr/bin/python3 tests/data/Features/make_fixtures.py
"""
import datetime
import os
import shutil
import subprocess
import tempfile
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def conditional_formats(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Rules")
    red = wb.add_format({"font_color": "#9C0006", "bg_color": "#FFC7CE"})
    green = wb.add_format({"font_color": "#006100", "bg_color": "#C6EFCE", "bold": True})
    border = wb.add_format({"border": 1, "border_color": "#FF0000", "num_format": "0.00%"})
    for r in range(40):
        for c in range(26):
            ws.write(r, c, (r * 7 + c * 3) % 17 - 4)
    col = 0

    def target(rows=10, several=False):
        nonlocal col
        letter = xlsxwriter.utility.xl_col_to_name(col)
        col += 1
        first = "%s1:%s%d" % (letter, letter, rows)
        if several:
            return first + " %s20:%s25" % (letter, letter)
        return first

    operators = [("between", 2, 6), ("not between", 2, 6), ("equal to", 3, None), ("not equal to", 3, None),
                 ("greater than", 5, None), ("less than", 0, None), ("greater than or equal to", 5, None),
                 ("less than or equal to", 0, None)]
    for i, (op, a, b) in enumerate(operators):
        opts = {"type": "cell", "criteria": op, "format": red if i % 2 else green}
        if b is None:
            opts["value"] = a
        else:
            opts["minimum"], opts["maximum"] = a, b
        ws.conditional_format(target(several=i == 0).split()[0], opts)
    # Several ranges in one block: xlsxwriter takes them through multi_range.
    ws.conditional_format("J1:J10", {"type": "cell", "criteria": ">", "value": "$A$1", "format": red,
                                      "multi_range": "J1:J10 J20:J25"})
    col = 10
    ws.conditional_format(target(), {"type": "formula", "criteria": "=MOD(ROW(),2)=0", "format": green,
                                     "stop_if_true": True})
    ws.conditional_format(target(), {"type": "formula", "criteria": "=$A1>B$2", "format": border})
    ws.conditional_format(target(), {"type": "2_color_scale"})
    ws.conditional_format(target(), {"type": "3_color_scale", "min_color": "#63BE7B", "mid_color": "#FFEB84",
                                     "max_color": "#F8696B", "mid_type": "percentile", "mid_value": 40})
    ws.conditional_format(target(), {"type": "data_bar", "bar_color": "#638EC6"})
    ws.conditional_format(target(), {"type": "data_bar", "data_bar_2010": True, "bar_color": "#FF555A",
                                     "bar_negative_color": "#00B050", "bar_axis_position": "middle",
                                     "bar_axis_color": "#0070C0", "bar_border_color": "#7030A0",
                                     "bar_direction": "right", "min_type": "num", "min_value": -2,
                                     "max_type": "formula", "max_value": "$A$1*2"})
    ws.conditional_format(target(), {"type": "data_bar", "bar_solid": True, "bar_no_border": True,
                                     "bar_only": True, "min_length": 5, "max_length": 80})
    ws.conditional_format(target(), {"type": "icon_set", "icon_style": "3_arrows"})
    ws.conditional_format(target(), {"type": "icon_set", "icon_style": "4_red_to_black", "reverse_icons": True})
    ws.conditional_format(target(), {"type": "icon_set", "icon_style": "5_quarters", "icons_only": True,
                                     "icons": [{"criteria": ">=", "type": "number", "value": 8},
                                               {"criteria": ">", "type": "percent", "value": 60},
                                               {"criteria": ">=", "type": "percentile", "value": 40},
                                               {"criteria": ">=", "type": "formula", "value": "$A$2"}]})
    ws.conditional_format(target(), {"type": "top", "value": 3, "format": red})
    ws.conditional_format(target(), {"type": "bottom", "value": 10, "criteria": "%", "format": green})
    ws.conditional_format(target(), {"type": "average", "criteria": "above", "format": red})
    ws.conditional_format(target(), {"type": "average", "criteria": "below", "format": red})
    ws.conditional_format(target(), {"type": "average", "criteria": "equal or above", "format": red})
    ws.conditional_format(target(), {"type": "average", "criteria": "2 std dev below", "format": green})
    ws.conditional_format(target(several=True).split()[0], {"type": "unique", "format": red,
                                                            "multi_range": "Z1:Z10 Z20:Z25"})
    ws2 = wb.add_worksheet("Text")
    for r in range(30):
        ws2.write(r, 0, "abc"[r % 3] + "x" * (r % 4))
        ws2.write(r, 1, None if r % 5 == 0 else r)
        ws2.write_formula(r, 2, "=1/%d" % (r % 3))
        ws2.write_datetime(r, 3, datetime.datetime(2024, 1, 1) + datetime.timedelta(days=r - 15),
                           wb.add_format({"num_format": "yyyy-mm-dd"}))
    ws2.conditional_format("A1:A30", {"type": "duplicate", "format": red})
    ws2.conditional_format("E1:E10", {"type": "text", "criteria": "containing", "value": "ab", "format": red})
    ws2.conditional_format("F1:F10", {"type": "text", "criteria": "not containing", "value": "x", "format": red})
    ws2.conditional_format("G1:G10", {"type": "text", "criteria": "begins with", "value": "b", "format": red})
    ws2.conditional_format("H1:H10", {"type": "text", "criteria": "ends with", "value": "xx", "format": red})
    ws2.conditional_format("B1:B30", {"type": "blanks", "format": green})
    ws2.conditional_format("I1:I30", {"type": "no_blanks", "format": green})
    ws2.conditional_format("C1:C30", {"type": "errors", "format": red})
    ws2.conditional_format("J1:J30", {"type": "no_errors", "format": red})
    periods = ["yesterday", "today", "tomorrow", "last 7 days", "last week", "this week", "next week",
               "last month", "this month", "next month"]
    for i, p in enumerate(periods):
        letter = xlsxwriter.utility.xl_col_to_name(11 + i)
        ws2.conditional_format("%s1:%s30" % (letter, letter), {"type": "time_period", "criteria": p,
                                                              "format": green})
    wb.close()


def validations(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Validations")
    lists = wb.add_worksheet("Lists")
    for i, v in enumerate(["red", "green", "blue"]):
        lists.write(i, 0, v)
    ws.data_validation("A1:A10", {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 10,
                                  "input_title": "Whole", "input_message": "1 to 10",
                                  "error_title": "Wrong", "error_message": "Not 1 to 10"})
    ws.data_validation("B1:B10", {"validate": "decimal", "criteria": ">", "value": 0.5, "error_type": "warning"})
    ws.data_validation("C1:C10", {"validate": "list", "source": ["open", "high", "close"]})
    ws.data_validation("D1:D10", {"validate": "list", "source": "=$E$1:$E$3", "dropdown": False})
    ws.data_validation("E5:E10", {"validate": "list", "source": "=Lists!$A$1:$A$3",
                                  "error_type": "information", "ignore_blank": False})
    ws.data_validation("F1:F10", {"validate": "date", "criteria": "between",
                                  "minimum": datetime.date(2024, 1, 1), "maximum": datetime.date(2024, 12, 31)})
    ws.data_validation("G1:G10", {"validate": "time", "criteria": "<",
                                  "value": datetime.time(12, 0), "show_input": False})
    ws.data_validation("H1:H10", {"validate": "length", "criteria": "<=", "value": 5, "show_error": False})
    ws.data_validation("I1:I10", {"validate": "custom", "value": "=ISTEXT(I1)"})
    ws.data_validation("J1:J5", {"validate": "any", "input_title": "Note", "input_message": "Anything goes"})
    ws.data_validation("K1:K10", {"validate": "integer", "criteria": "not between", "minimum": "=$A$1",
                                  "maximum": "=$A$2"})
    ws.data_validation("L1:L10", {"validate": "integer", "criteria": "==", "value": 3})
    ws.data_validation("M1:M10", {"validate": "integer", "criteria": "!=", "value": 3})
    ws.data_validation("N1:N10", {"validate": "integer", "criteria": ">=", "value": 3})
    ws.data_validation("O1:O10", {"validate": "integer", "criteria": "<", "value": 3})
    # Several ranges of one element, and two touching ranges that merge.
    ws.data_validation("P1:P5", {"validate": "integer", "criteria": ">", "value": 0,
                                 "other_cells": [[5, 15, 9, 15], [2, 17, 3, 17]]})
    wb.close()
    # IME modes are not written by xlsxwriter: add them to the part afterwards.
    patch(path, "xl/worksheets/sheet1.xml",
          lambda x: x.replace(b'sqref="B1:B10"', b'imeMode="hiragana" sqref="B1:B10"')
                     .replace(b'sqref="H1:H10"', b'imeMode="off" sqref="H1:H10"'))


def patch(path, member, change):
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == member:
                data = change(data)
            dst.writestr(item, data)
    os.replace(tmp, path)


CONTENT_TYPES = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'''
ROOT_RELS = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'''
WORKBOOK = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="X14" sheetId="1" r:id="rId1"/><sheet name="Lists" sheetId="2" r:id="rId2"/></sheets></workbook>'''
WORKBOOK_RELS = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>'''
STYLES = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs><dxfs count="1"><dxf><font><b/><color rgb="FF9C0006"/></font></dxf></dxfs></styleSheet>'''
# The x14 forms: validations whose list comes from another sheet, a main validation merged with
# its neighbour, an icon set with custom icons, an extension rule without a main rule (its own
# block), an extension data bar tied to its main rule, an extension text rule with its formulas,
# and an extension rule with an inline dxf.
SHEET1 = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main" mc:Ignorable="x14ac"><sheetFormatPr defaultRowHeight="12.75"/><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>
<conditionalFormatting sqref="B2:B10"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst><ext uri="{B025F937-C7B1-47D3-B67F-A62EFF666E3E}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:id>{00000000-0001-0000-0000-000000000001}</x14:id></ext></extLst></cfRule></conditionalFormatting>
<conditionalFormatting sqref="C2:C10"><cfRule type="beginsWith" dxfId="0" priority="2" operator="beginsWith" text="ab"><formula>LEFT(C2,2)="ab"</formula></cfRule></conditionalFormatting>
{damaged}<dataValidations count="2" xWindow="70000" yWindow="12"><dataValidation type="whole" operator="greaterThan" allowBlank="1" showInputMessage="1" sqref="A1:A5 A6:A10"><formula1>0</formula1></dataValidation><dataValidation type="list" sqref="B2"><formula1>"a,b,c"</formula1></dataValidation></dataValidations>
<extLst><ext uri="{78c0d931-6437-407d-a8ee-f0aad7539e65}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:cfRule type="dataBar" id="{00000000-0001-0000-0000-000000000001}"><x14:dataBar minLength="0" maxLength="100" border="1" negativeBarBorderColorSameAsPositive="0" axisPosition="middle" direction="rightToLeft"><x14:cfvo type="autoMin"/><x14:cfvo type="num"><xm:f>B$1*2</xm:f></x14:cfvo><x14:borderColor rgb="FF638EC6"/><x14:negativeFillColor rgb="FFFF0000"/><x14:negativeBorderColor rgb="FFFF0000"/><x14:axisColor rgb="FF000000"/></x14:dataBar></x14:cfRule><xm:sqref>B2:B10</xm:sqref></x14:conditionalFormatting><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:cfRule type="iconSet" priority="6" id="{00000000-0001-0000-0000-000000000002}"><x14:iconSet iconSet="3Stars" custom="1" reverse="1"><x14:cfvo type="percent"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type="percent"><xm:f>33</xm:f></x14:cfvo><x14:cfvo type="formula" gte="0"><xm:f>E2*2</xm:f></x14:cfvo><x14:cfIcon iconSet="3Flags" iconId="0"/><x14:cfIcon iconSet="NoIcons" iconId="0"/><x14:cfIcon iconSet="5Boxes" iconId="4"/></x14:iconSet></x14:cfRule><xm:sqref>E2:E10 G2:G4</xm:sqref></x14:conditionalFormatting><x14:conditionalFormatting xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:cfRule type="containsText" priority="7" operator="containsText" id="{00000000-0001-0000-0000-000000000003}"><xm:f>NOT(ISERROR(SEARCH($F$1,F3)))</xm:f><xm:f>$F$1</xm:f><x14:dxf><font><i/><color rgb="FF0000FF"/></font><fill><patternFill><bgColor rgb="FFFFFF00"/></patternFill></fill></x14:dxf></x14:cfRule><xm:sqref>F3:F9</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:dataValidations count="2" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main" disablePrompts="1" xWindow="70000" yWindow="12"><x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1" errorStyle="warning" imeMode="fullKatakana" promptTitle="Pick" prompt="From the list"><x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>H2:H10 J2</xm:sqref></x14:dataValidation><x14:dataValidation type="custom"><x14:formula1><xm:f>Lists!A1=H5</xm:f></x14:formula1><xm:sqref>B2:C3</xm:sqref></x14:dataValidation></x14:dataValidations></ext><ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:sparklineGroups/></ext></extLst></worksheet>'''
# Rules that cannot load (a formula the parser refuses, a value point of an unknown type) beside one
# that can: only x14-damaged.xlsx holds them, since openpyxl refuses the whole file.
DAMAGED = '''<conditionalFormatting sqref="D2:D4"><cfRule type="cellIs" dxfId="0" priority="3" operator="greaterThan"><formula>XYZ(</formula></cfRule><cfRule type="colorScale" priority="4"><colorScale><cfvo type="bogus"/><cfvo type="max"/><color rgb="FFFF0000"/><color rgb="FF00FF00"/></colorScale></cfRule><cfRule type="expression" dxfId="0" priority="5"><formula>$A$1&gt;0</formula></cfRule></conditionalFormatting>
'''
SHEET2 = b'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetFormatPr defaultRowHeight="12.75"/><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>red</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>green</t></is></c></row><row r="3"><c r="A3" t="inlineStr"><is><t>blue</t></is></c></row></sheetData></worksheet>'''


def handmade(path, damaged):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/worksheets/sheet1.xml", SHEET1.replace("{damaged}", DAMAGED if damaged else "").encode("utf-8"))
        z.writestr("xl/worksheets/sheet2.xml", SHEET2)


def to_xls(paths):
    if not shutil.which("soffice"):
        print("soffice not found: the .xls fixtures are left as they are")
        return
    profile = tempfile.mkdtemp(prefix="lo-fixtures-")
    for p in paths:
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile, "--convert-to", "xls",
                        "--outdir", HERE, p], check=True, capture_output=True, timeout=300)
    shutil.rmtree(profile, ignore_errors=True)


def main():
    cf = os.path.join(HERE, "cf-xlsxwriter.xlsx")
    dv = os.path.join(HERE, "dv-xlsxwriter.xlsx")
    conditional_formats(cf)
    validations(dv)
    handmade(os.path.join(HERE, "x14-handmade.xlsx"), False)
    handmade(os.path.join(HERE, "x14-damaged.xlsx"), True)
    to_xls([cf, dv])


if __name__ == "__main__":
    main()
