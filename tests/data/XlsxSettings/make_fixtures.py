#!/usr/bin/python3
"""Writes the small workbooks whose sheet settings tests/XlsxLoad and tools/dump-compare.py compare
with python3-openpyxl's reading.

    /usr/bin/python3 tests/data/XlsxSettings/make_fixtures.py

- settings-openpyxl.xlsx (python3-openpyxl): sheet properties (tab colour, code name, outline and
  page-setup flags, sync flags, not published, conditional formats not calculated), a view with
  zoom, frozen panes and a selection, page-layout view, margins, a page setup with every option,
  the six header and footer texts, manual row and column breaks, sheet protection with every flag
  and a hashed password, two protected ranges, an autofilter with a filter column, merged cells,
  hyperlinks to a web address, a mail address, a file and a place in the workbook; a second sheet with split panes, right-to-left and
  page-break preview.
- settings-xlsxwriter.xlsx (python3-xlsxwriter): the same kinds of setting as xlsxwriter writes
  them, a background picture (a PNG made here) and a protection with a legacy password.
- properties-xlsxwriter.xlsx (python3-xlsxwriter): core and extended document properties and
  custom properties of each kind (text, number, integer, Boolean, date).
"""
import datetime
import os
import struct
import zipfile
import zlib

import openpyxl
import xlsxwriter
from openpyxl.worksheet.pagebreak import Break, ColBreak, RowBreak
from openpyxl.worksheet.protection import SheetProtection
from openpyxl.worksheet.views import Pane, Selection, SheetView
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.worksheet.cell_range import MultiCellRange

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height):
    """A small grey PNG, made without an imaging library."""
    raw = b"".join(b"\x00" + b"\x80" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def settings_openpyxl(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Settings"
    for r in range(1, 21):
        for c in range(1, 6):
            ws.cell(r, c, r * c)
    ws.sheet_properties.tabColor = "FF3366CC"
    ws.sheet_properties.codeName = "SettingsCode"
    ws.sheet_properties.syncHorizontal = True
    ws.sheet_properties.syncRef = "B3"
    ws.sheet_properties.transitionEvaluation = True
    ws.sheet_properties.published = False
    ws.sheet_properties.enableFormatConditionsCalculation = False
    ws.sheet_properties.outlinePr.summaryBelow = False
    ws.sheet_properties.outlinePr.applyStyles = True
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.sheet_properties.pageSetUpPr.autoPageBreaks = False
    view = ws.sheet_view
    view.zoomScale = 85
    view.zoomScaleNormal = 85
    view.zoomScalePageLayoutView = 70
    view.showGridLines = False
    view.showZeros = False
    view.tabSelected = True
    view.topLeftCell = "A1"
    ws.freeze_panes = "C4"
    view.selection = [Selection(pane="bottomRight", activeCell="D6", sqref="D6:E8 A10")]
    ws.page_margins.left = 0.5
    ws.page_margins.right = 0.6
    ws.page_margins.top = 1.1
    ws.page_margins.bottom = 1.2
    ws.page_margins.header = 0.25
    ws.page_margins.footer = 0.35
    ps = ws.page_setup
    ps.orientation = "landscape"
    ps.paperSize = 9
    ps.scale = 80
    ps.fitToWidth = 2
    ps.fitToHeight = 3
    ps.firstPageNumber = 5
    ps.useFirstPageNumber = True
    ps.pageOrder = "overThenDown"
    ps.blackAndWhite = True
    ps.draft = True
    ps.cellComments = "atEnd"
    ps.errors = "dash"
    ps.horizontalDpi = 300
    ps.verticalDpi = 200
    ps.copies = 2
    ws.print_options.horizontalCentered = True
    ws.print_options.verticalCentered = True
    ws.print_options.headings = True
    ws.print_options.gridLines = True
    hf = ws.HeaderFooter
    hf.differentOddEven = True
    hf.differentFirst = True
    hf.scaleWithDoc = False
    hf.alignWithMargins = False
    hf.oddHeader.center.text = "Odd &P"
    hf.oddFooter.right.text = "Odd footer"
    hf.evenHeader.left.text = "Even header"
    hf.evenFooter.center.text = "Even &N"
    hf.firstHeader.center.text = "First header"
    hf.firstFooter.left.text = "First footer"
    ws.row_breaks.append(Break(id=10))
    ws.row_breaks.append(Break(id=15))
    ws.col_breaks.append(Break(id=3))
    ws.protection = SheetProtection(sheet=True, objects=True, scenarios=True, formatCells=False,
                                    formatColumns=True, formatRows=False, insertColumns=True, insertRows=False,
                                    insertHyperlinks=True, deleteColumns=False, deleteRows=True,
                                    selectLockedCells=True, sort=False, autoFilter=True, pivotTables=False,
                                    selectUnlockedCells=False)
    ws.protection.set_password("secret")
    ws.auto_filter.ref = "A1:E20"
    ws.auto_filter.add_filter_column(1, ["2", "4"])
    ws.merge_cells("G1:I2")
    ws.merge_cells("G4:G7")
    ws["K1"] = "web"
    ws["K1"].hyperlink = Hyperlink(ref="K1", target="https://example.com/page?q=1", tooltip="Tip",
                                   display="Example")
    ws["K2"] = "mail"
    ws["K2"].hyperlink = "mailto:someone@example.com"
    ws["K3"] = "file"
    ws["K3"].hyperlink = "other.xlsx"
    ws["K4"] = "place"
    ws["K4"].hyperlink = Hyperlink(ref="K4", location="'Second'!B2", display="Go")

    second = wb.create_sheet("Second")
    second["A1"] = 1
    second.sheet_view.rightToLeft = True
    second.sheet_view.view = "pageBreakPreview"
    second.sheet_view.zoomScaleSheetLayoutView = 60
    second.sheet_view.pane = Pane(xSplit=2400, ySplit=1800, topLeftCell="D5", activePane="bottomLeft",
                                  state="split")
    second.sheet_view.selection = [Selection(pane="bottomLeft", activeCell="B7", sqref="B7")]
    second.sheet_properties.tabColor = "FF00B050"
    third = wb.create_sheet("Layout")
    third.sheet_view.view = "pageLayout"
    third.sheet_view.showRuler = False
    third.sheet_view.showWhiteSpace = False
    third.page_setup.orientation = "portrait"
    third.page_setup.errors = "NA"
    wb.save(path)
    # openpyxl writes no protected ranges: they go in after the protection element.
    insert_after(path, "xl/worksheets/sheet1.xml", "<sheetProtection",
                 '<protectedRanges><protectedRange sqref="A1:B2 D4" name="Editable"/>'
                 '<protectedRange sqref="E5:E9" name="Other range" password="CC1A"/></protectedRanges>')


def insert_after(path, part, start, xml):
    with zipfile.ZipFile(path) as z:
        items = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in items:
            if info.filename == part:
                text = data.decode("utf-8")
                at = text.index(start)
                end = text.index(">", at) + 1
                if text[end - 2] != "/":
                    end = text.index(">", text.index("</", end)) + 1
                data = (text[:end] + xml + text[end:]).encode("utf-8")
            z.writestr(info, data)


def settings_xlsxwriter(path, picture):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Writer")
    for r in range(12):
        ws.write_row(r, 0, [r, r * 2, r * 3])
    ws.set_tab_color("#FF9900")
    ws.freeze_panes(1, 2)
    ws.set_zoom(150)
    ws.hide_gridlines(2)
    ws.set_landscape()
    ws.set_paper(5)
    ws.center_horizontally()
    ws.set_margins(left=0.3, right=0.4, top=0.9, bottom=1.0)
    ws.set_header("&LLeft&CCenter&RRight", {"margin": 0.2})
    ws.set_footer("&CPage &P of &N", {"margin": 0.25})
    ws.repeat_rows(0)
    ws.print_row_col_headers()
    ws.fit_to_pages(1, 0)
    ws.set_start_page(3)
    ws.set_print_scale(75)
    ws.set_h_pagebreaks([4, 8])
    ws.set_v_pagebreaks([2])
    ws.protect("abc", {"insert_rows": True, "sort": True, "select_locked_cells": False})
    ws.autofilter(0, 0, 11, 2)
    ws.filter_column(0, "x > 2")
    ws.merge_range("E1:F3", "merged")
    ws.write_url("H1", "https://example.org/", string="site", tip="Screen tip")
    ws.write_url("H2", "internal:Writer!A5", string="inside")
    ws.write_url("H3", r"external:c:\temp\book.xlsx", string="file")
    ws.write_url("H4", "mailto:a@b.example")
    ws.set_background(picture)
    ws.outline_settings(True, False, False, True)
    wb.close()


def properties_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    wb.set_properties({"title": "The title", "subject": "Subject \u00e9", "author": "An Author",
                       "manager": "A Manager", "company": "The Company", "category": "Cat", "keywords": "k1, k2",
                       "comments": "Some comments", "status": "Draft",
                       "created": datetime.datetime(2020, 3, 1, 12, 30, 0)})
    wb.set_custom_property("Text", "some text")
    wb.set_custom_property("Number", 12.5)
    wb.set_custom_property("Integer", 42)
    wb.set_custom_property("Flag", True)
    wb.set_custom_property("When", datetime.datetime(2021, 5, 6, 7, 8, 9))
    wb.add_worksheet("Props").write(0, 0, 1)
    wb.close()


def main():
    settings_openpyxl(os.path.join(HERE, "settings-openpyxl.xlsx"))
    picture = os.path.join(HERE, "background.png")
    with open(picture, "wb") as f:
        f.write(png(16, 8))
    settings_xlsxwriter(os.path.join(HERE, "settings-xlsxwriter.xlsx"), picture)
    properties_xlsxwriter(os.path.join(HERE, "properties-xlsxwriter.xlsx"))


if __name__ == "__main__":
    main()
