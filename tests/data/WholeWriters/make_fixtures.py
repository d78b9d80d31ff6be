#!/usr/bin/python3
"""Writes whole workbooks as three independent writers save them, for the check that a whole file
loads without a single report (scripts/whole-file-reports.py reads every workbook of tests/data):
data validations of every type, error style, operator and input mode, conditional formats (cell
comparisons, time periods, icon sets, colour scales, and data bars with every direction and axis
position), tables, drawings (a picture, a text box, a chart), comments (with their VML shapes),
document properties (core, extended and custom) and page setups. The package sweeps run their names
set over these three workbooks, so each holds every kind of part its writer writes.

    /usr/bin/python3 tests/data/WholeWriters/make_fixtures.py

- xlsxwriter.xlsx by python3-xlsxwriter;
- openpyxl.xlsx by python3-openpyxl;
- libreoffice.xlsx: xlsxwriter.xlsx opened and saved again by LibreOffice (soffice --headless
  --convert-to xlsx), which writes every part its own way; left as it was when soffice is absent.
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlsxwriter
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, IconSetRule, Rule
from openpyxl.styles.differential import DifferentialStyle
from openpyxl.styles import Font
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableStyleInfo

HERE = os.path.dirname(os.path.abspath(__file__))

VALIDATION_TYPES = ["integer", "decimal", "list", "date", "time", "length", "custom", "any"]
CRITERIA = ["between", "not between", "equal to", "not equal to", "greater than", "less than",
            "greater than or equal to", "less than or equal to"]
ERROR_TYPES = ["stop", "warning", "information"]
# xlsxwriter writes "left" and "right" as leftToRight and rightToLeft and leaves the defaults
# (context, automatic) unwritten; LibreOffice writes them out.
DIRECTIONS = ["", "left", "right"]
AXIS_POSITIONS = ["", "middle", "none"]
# The 1x1 red PNG every drawing holds.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8cf"
                    "c00000030101 00c9fe92ef0000000049454e44ae426082".replace(" ", ""))


def write_xlsxwriter(path, png):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    for r in range(40):
        ws.write_row(r, 0, [r, r * 2 - 20, "t%d" % r, r / 4])
    for i, kind in enumerate(VALIDATION_TYPES):
        options = {"validate": kind}
        if kind in ("integer", "decimal", "length"):
            options.update(criteria=CRITERIA[i % len(CRITERIA)], minimum=1, maximum=10)
            if "between" not in options["criteria"]:
                options = {"validate": kind, "criteria": options["criteria"], "value": 5}
        elif kind == "list":
            options["source"] = ["a", "b", "c"]
        elif kind == "date":
            options.update(criteria="between", minimum=__import__("datetime").date(2020, 1, 1),
                           maximum=__import__("datetime").date(2021, 1, 1))
        elif kind == "time":
            options.update(criteria="greater than", value=__import__("datetime").time(6, 0))
        elif kind == "custom":
            options["value"] = "=A1>0"
        options["error_type"] = ERROR_TYPES[i % 3]
        options["input_title"] = "Input %d" % i
        options["input_message"] = "A value of %s" % kind
        ws.data_validation(i, 5, i, 5, options)
    for i, criteria in enumerate(CRITERIA):
        fmt = wb.add_format({"bg_color": "#FFC7CE"})
        if "between" in criteria:
            ws.conditional_format(0, 6 + i, 9, 6 + i, {"type": "cell", "criteria": criteria, "minimum": 2,
                                                        "maximum": 6, "format": fmt})
        else:
            ws.conditional_format(0, 6 + i, 9, 6 + i, {"type": "cell", "criteria": criteria, "value": 4,
                                                        "format": fmt})
    ws.conditional_format("A20:A29", {"type": "3_color_scale"})
    ws.conditional_format("B20:B29", {"type": "icon_set", "icon_style": "5_ratings"})
    ws.conditional_format("C20:C29", {"type": "time_period", "criteria": "yesterday",
                                      "format": wb.add_format({"bold": True})})
    column = 0
    for direction in DIRECTIONS:
        for axis in AXIS_POSITIONS:
            ws.conditional_format(30, column, 39, column, {"type": "data_bar", "data_bar_2010": True,
                                                           "bar_direction": direction,
                                                           "bar_axis_position": axis})
            column += 1
    ws.set_landscape()
    ws.set_paper(9)
    ws.fit_to_pages(1, 0)
    ws.print_area("A1:D40")
    ws.repeat_rows(0)
    ws.set_header("&CPage &P of &N")
    ws.set_margins(left=0.5, right=0.5)
    ws.hide_gridlines(0)
    tables = wb.add_worksheet("Tables")
    tables.add_table("A1:C5", {"data": [[1, "a", 0.5], [2, "b", 1.5], [3, "c", 2.5], [4, "d", 3.5]],
                               "columns": [{"header": "n"}, {"header": "t"}, {"header": "v"}],
                               "total_row": False, "style": "Table Style Medium 9"})
    tables.add_table("E1:F4", {"autofilter": False, "header_row": True,
                               "columns": [{"header": "x"}, {"header": "y"}]})
    drawn = wb.add_worksheet("Drawings")
    drawn.insert_image("B2", "one.png", {"image_data": __import__("io").BytesIO(png)})
    drawn.insert_textbox("E2", "A text box", {"width": 200, "height": 60})
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Data!$A$1:$A$10", "name": "n"})
    drawn.insert_chart("B10", chart)
    drawn.set_portrait()
    drawn.set_print_scale(80)
    ws.write_comment("A1", "A note on the first cell", {"author": "Ann"})
    ws.write_comment("C3", "Another, wider", {"author": "Bob", "x_scale": 2, "visible": True})
    wb.set_properties({"title": "Whole", "author": "Writers", "keywords": "sweep", "company": "Tabulo"})
    wb.set_custom_property("Checked", True)
    wb.set_custom_property("Count", 7)
    wb.set_custom_property("Owner", "Ann")
    wb.close()


def write_openpyxl(path, png_path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, 41):
        ws.append([r, r * 2 - 20, "t%d" % r, r / 4])
    kinds = ["whole", "decimal", "list", "date", "time", "textLength", "custom", None]
    operators = ["between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual",
                 "lessThanOrEqual"]
    modes = ["noControl", "off", "on", "disabled", "hiragana", "fullKatakana", "halfKatakana", "fullAlpha"]
    for i, kind in enumerate(kinds):
        dv = DataValidation(type=kind, operator=operators[i], errorStyle=ERROR_TYPES[i % 3], imeMode=modes[i],
                            formula1='"a,b"' if kind == "list" else ("A1>0" if kind == "custom" else "1"),
                            formula2=None if kind in ("list", "custom", None) else "10", allow_blank=True)
        dv.add("F%d" % (i + 1))
        ws.add_data_validation(dv)
    red = DifferentialStyle(font=Font(color="9C0006"))
    for i, op in enumerate(operators):
        formula = ["2", "6"] if "etween" in op else ["4"]
        ws.conditional_formatting.add("G%d:G%d" % (i * 3 + 1, i * 3 + 3), CellIsRule(operator=op, formula=formula,
                                                                                      font=Font(bold=True)))
    ws.conditional_formatting.add("A20:A29", ColorScaleRule(start_type="min", start_color="F8696B",
                                                            end_type="max", end_color="63BE7B"))
    ws.conditional_formatting.add("B20:B29", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    ws.conditional_formatting.add("C20:C29", DataBarRule(start_type="min", end_type="max", color="638EC6"))
    ws.conditional_formatting.add("D20:D29", Rule(type="timePeriod", timePeriod="lastWeek", dxf=red,
                                                  formula=["AND(TODAY()-ROUNDDOWN(D20,0)>=(WEEKDAY(TODAY())),"
                                                           "TODAY()-ROUNDDOWN(D20,0)<(WEEKDAY(TODAY())+7))"]))
    ws.page_setup.orientation = "landscape"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.print_options.gridLines = True
    ws.print_title_rows = "1:1"
    ws.oddHeader.center.text = "Data"
    tables = wb.create_sheet("Tables")
    tables.append(["n", "t", "v"])
    for r in range(1, 5):
        tables.append([r, "t%d" % r, r / 2])
    table = Table(displayName="Numbers", ref="A1:C5")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    tables.add_table(table)
    drawn = wb.create_sheet("Drawings")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=10))
    drawn.add_chart(chart, "B10")
    try:
        from openpyxl.drawing.image import Image
        drawn.add_image(Image(png_path), "B2")
    except ImportError:
        pass  # openpyxl reads pictures through PIL; without it the sheet keeps its chart alone
    drawn.page_setup.orientation = "portrait"
    drawn.page_setup.scale = 80
    from openpyxl.comments import Comment
    ws["A1"].comment = Comment("A note on the first cell", "Ann")
    ws["C3"].comment = Comment("Another, wider", "Bob", width=300)
    wb.properties.title = "Whole"
    wb.properties.creator = "Writers"
    try:
        from openpyxl.packaging.custom import BoolProperty, IntProperty, StringProperty
        wb.custom_doc_props.append(BoolProperty(name="Checked", value=True))
        wb.custom_doc_props.append(IntProperty(name="Count", value=7))
        wb.custom_doc_props.append(StringProperty(name="Owner", value="Ann"))
    except ImportError:
        pass  # custom properties came with openpyxl 3.1
    wb.save(path)


def resave_libreoffice(source, path):
    soffice = shutil.which("soffice")
    if not soffice:
        print("soffice not found: %s left as it was" % os.path.basename(path))
        return
    with tempfile.TemporaryDirectory() as out:
        profile = "-env:UserInstallation=file://" + os.path.join(out, "profile")
        subprocess.run([soffice, profile, "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                        os.path.join(out, "saved"), source], check=True, capture_output=True, timeout=300)
        shutil.copyfile(os.path.join(out, "saved", os.path.basename(source)), path)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        png_path = os.path.join(scratch, "one.png")
        with open(png_path, "wb") as f:
            f.write(PNG)
        write_xlsxwriter(os.path.join(HERE, "xlsxwriter.xlsx"), PNG)
        write_openpyxl(os.path.join(HERE, "openpyxl.xlsx"), png_path)
        source = os.path.join(scratch, "libreoffice.xlsx")
        shutil.copyfile(os.path.join(HERE, "xlsxwriter.xlsx"), source)
        resave_libreoffice(source, os.path.join(HERE, "libreoffice.xlsx"))


if __name__ == "__main__":
    main()
