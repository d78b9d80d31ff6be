#!/usr/bin/python3
"""Writes the small workbooks whose model dumps tests/Dump compares with expected documents.

    /usr/bin/python3 tests/data/Dump/make_fixtures.py

- names-openpyxl.xlsx (python3-openpyxl): three sheets, one hidden and one very hidden, the second
  active; workbook and sheet names, a hidden name, a print area and print titles; column widths,
  a hidden and an outlined column; a custom-height, a hidden and an outlined row; a number, a
  text, a boolean, an error, a blank with a style and formulas with cached results.
- chart-xlsxwriter.xlsx (python3-xlsxwriter): a worksheet and a chart sheet, the chart sheet
  active, frozen panes, the 1904 date system.
- names-libreoffice.xls: names-openpyxl.xlsx saved by LibreOffice as BIFF8 (skipped with a note
  when soffice is missing; the committed file stays).
"""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlsxwriter
from openpyxl.styles import Font
from openpyxl.workbook.defined_name import DefinedName

HERE = os.path.dirname(os.path.abspath(__file__))


def names_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = 42.5
    ws["B1"] = "text é"
    ws["C1"] = True
    ws["D1"] = "=1/0"
    ws["A2"] = 1
    ws["B2"] = 2
    ws["C2"] = "=A2+B2"
    ws["D2"].font = Font(bold=True)  # a styled blank
    ws["A3"] = "=SUM(A1:A2)"
    ws.column_dimensions["A"].width = 20
    ws.column_dimensions["B"].hidden = True
    ws.column_dimensions["C"].outline_level = 1
    ws.row_dimensions[2].height = 30
    ws.row_dimensions[3].hidden = True
    ws.row_dimensions[4].outline_level = 2
    ws.print_area = "A1:D3"
    ws.print_title_rows = "1:1"
    hidden = wb.create_sheet("Hidden")
    hidden.sheet_state = "hidden"
    hidden["A1"] = "h"
    very = wb.create_sheet("Very Hidden")
    very.sheet_state = "veryHidden"
    wb.active = 0
    wb.defined_names.append(DefinedName("Total", attr_text="Data!$A$3"))
    wb.defined_names.append(DefinedName("Secret", attr_text="Data!$B$1:$B$2", hidden=True))
    wb.defined_names.append(DefinedName("Local", attr_text="'Very Hidden'!$A$1", localSheetId=2))
    wb.save(path)


def chart_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path, {"date_1904": True})
    ws = wb.add_worksheet("Values")
    for i, v in enumerate([3, 5, 2, 8]):
        ws.write_number(i, 0, v)
    ws.write_formula(4, 0, "=SUM(A1:A4)", None, 18)
    ws.freeze_panes(1, 0)
    ws.set_column(0, 0, 12)
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Values!$A$1:$A$4"})
    cs = wb.add_chartsheet("Chart")
    cs.set_chart(chart)
    cs.activate()
    wb.close()


def libreoffice_xls(source, path):
    soffice = shutil.which("soffice")
    if not soffice:
        print("soffice missing: %s left as it is" % os.path.basename(path))
        return
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([soffice, "-env:UserInstallation=file://" + tmp + "/profile", "--headless", "--convert-to",
                        "xls:MS Excel 97", "--outdir", tmp, source], check=True, capture_output=True)
        shutil.copy(os.path.join(tmp, os.path.splitext(os.path.basename(source))[0] + ".xls"), path)


if __name__ == "__main__":
    names_openpyxl(os.path.join(HERE, "names-openpyxl.xlsx"))
    chart_xlsxwriter(os.path.join(HERE, "chart-xlsxwriter.xlsx"))
    libreoffice_xls(os.path.join(HERE, "names-openpyxl.xlsx"), os.path.join(HERE, "names-libreoffice.xls"))
