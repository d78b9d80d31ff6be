#!/usr/bin/python3
"""Builds the Model record fixtures.

A workbook with several sheets (hidden and very hidden ones, column widths and outlines, row
heights and outlines, frozen and split panes, zooms, selections, a chosen active sheet) is written
with openpyxl and converted to .xls by LibreOffice and by Gnumeric. From each .xls the "Workbook"
stream is taken with olefile and the records the sheet directory, column and row settings and
windows are made of are cut out into NAME.records (the same framing: u16 id, u16 length, body;
BOF and EOF keep the sheet boundaries). xlrd (formatting_info=True) reads the .xls and writes
what it sees into NAME.expected, one fact per line, for the tests to compare with.

Run from anywhere: /usr/bin/python3 tests/data/Model/make_fixtures.py
"""
import os
import shutil
import struct
import sys
import tempfile

import openpyxl
import xlrd
from openpyxl.worksheet.views import Pane, Selection

from xls_fixture_tools import convert, records

HERE = os.path.dirname(os.path.abspath(__file__))

# Records kept: BOF, EOF, WINDOW1, BOUNDSHEET, TABID, BOOKEXT, RECALCID, COLINFO, ROW, GUTS,
# DEFAULTROWHEIGHT, WINDOW2, SCL, PLV, PANE, SELECTION, XF (for the XF numbering), CONTINUE.
KEEP = {0x0809, 0x000A, 0x003D, 0x0085, 0x013D, 0x0863, 0x01C1, 0x007D, 0x0208, 0x0080, 0x0225,
        0x023E, 0x00A0, 0x088B, 0x0041, 0x001D, 0x00E0}
CONTINUE = {0x003C, 0x0812, 0x0875}


def build_source(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Species"
    ws["A1"] = "name"
    ws["B1"] = "code"
    for r in range(2, 12):
        ws.cell(row=r, column=1, value="taxon %d" % r)
        ws.cell(row=r, column=2, value=r * 10)
    ws.column_dimensions["A"].width = 30
    ws.column_dimensions["C"].hidden = True
    ws.column_dimensions.group("E", "G", outline_level=1, hidden=False)
    ws.row_dimensions[3].height = 30
    ws.row_dimensions[5].hidden = True
    ws.row_dimensions.group(7, 9, outline_level=2, hidden=False)
    ws.freeze_panes = "B2"
    ws.sheet_view.zoomScale = 85

    pb = wb.create_sheet("PLOTBASE")
    pb["A1"] = "SPECIES_NR"
    pb["A2"] = 1
    pb.sheet_view.zoomScale = 150
    pb.sheet_view.selection = [Selection(activeCell="C4", sqref="C4:D6 F8")]
    pb.sheet_view.showGridLines = False

    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = 1
    hidden.sheet_state = "hidden"

    secret = wb.create_sheet("Secret")
    secret["A1"] = 2
    secret.sheet_state = "veryHidden"

    split = wb.create_sheet("Split")
    split["A1"] = 3
    split.sheet_view.pane = Pane(xSplit=2000, ySplit=1500, topLeftCell="D5", activePane="bottomRight", state="split")
    split.sheet_view.showZeros = False

    wb.active = 1
    for s in wb.worksheets:
        s.sheet_view.tabSelected = s.title == "PLOTBASE"
    wb.save(path)


def cut_records(xls, dest):
    out = bytearray()
    keeping = False
    for rid, length, body in records(xls):
        if rid in CONTINUE:
            if keeping:
                out += struct.pack("<HH", rid, length) + body
            continue
        keeping = rid in KEEP
        if keeping:
            # BOUNDSHEET positions point into the original stream; they are kept as they are.
            out += struct.pack("<HH", rid, length) + body
    with open(dest, "wb") as f:
        f.write(out)


def expectations(xls, dest):
    book = xlrd.open_workbook(xls, formatting_info=True)
    lines = []
    for i, sh in enumerate(book.sheets()):
        lines.append("sheet %d %s visibility=%d" % (i, sh.name, sh.visibility))
        lines.append("window %d selected=%d active=%d gridlines=%d zeros=%d frozen=%d" % (
            i, sh.sheet_selected, sh.sheet_visible, sh.show_grid_lines, sh.show_zero_values,
            sh.panes_are_frozen))
        lines.append("pane %d x=%d y=%d top=%d left=%d active=%d" % (
            i, sh.vert_split_pos, sh.horz_split_pos, sh.horz_split_first_visible or 0,
            sh.vert_split_first_visible or 0, sh.split_active_pane or 0))
        lines.append("zoom %d scl=%s normal=%d" % (
            i, -1 if sh.scl_mag_factor is None else sh.scl_mag_factor, sh.cached_normal_view_mag_factor))
        lines.append("defaultrow %d height=%s hidden=%d" % (
            i, -1 if sh.default_row_height is None else sh.default_row_height, sh.default_row_hidden))
        # Columns as runs of equal settings.
        run = None
        for c in sorted(sh.colinfo_map) + [None]:
            ci = sh.colinfo_map.get(c) if c is not None else None
            key = None if ci is None else (ci.width, ci.hidden, ci.outline_level)
            if run and (key != run[2] or c != run[1] + 1):
                lines.append("cols %d %d %d width=%d hidden=%d level=%d" % ((i, run[0], run[1]) + run[2]))
                run = None
            if key is not None:
                run = [run[0], c, key] if run else [c, c, key]
        for r in sorted(sh.rowinfo_map):
            ri = sh.rowinfo_map[r]
            lines.append("row %d %d height=%d hidden=%d level=%d" % (i, r, ri.height, ri.hidden, ri.outline_level))
    with open(dest, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "source.xlsx")
        build_source(src)
        for name, xls in convert(src, tmp).items():
            cut_records(xls, os.path.join(HERE, name + ".records"))
            expectations(xls, os.path.join(HERE, name + ".expected"))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
