"""Makes legacy-colors.xlsx, the fixture of DrawingML colours that carry a legacy palette index
(run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxDrawings/make_legacy_colors.py

python3-xlsxwriter writes a sheet of four text boxes and a column chart of four series; their
solid fills are then given the attribute a14:legacySpreadsheetColorIndex, as Excel writes it on
shapes that come from a binary workbook, and the styles part a palette in which entry 10 (palette
colour 3, red by default) is 123456:

  fill val   legacy index   what a reader should take
  000000     8              palette colour 1: 000000
  FFFFFF     9              palette colour 2: FFFFFF
  FF0000     10             palette colour 3 as the workbook changed it: 123456
  334455     64             no palette colour (the system's foreground): the val, 334455

Text box i and series i use the i-th row of the table.
"""

import datetime
import os
import sys
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from xlsx_drawings_oracle import DEFAULT_PALETTE  # noqa: E402 - the palette of a workbook without its own
PATH = os.path.join(HERE, "legacy-colors.xlsx")
A14 = b'xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main"'
CASES = [(b"000000", 8), (b"FFFFFF", 9), (b"FF0000", 10), (b"334455", 64)]


def palette():
    colors = list(DEFAULT_PALETTE)
    colors[10] = "123456"
    rows = "".join('<rgbColor rgb="FF%s"/>' % c for c in colors)
    return ("<colors><indexedColors>%s</indexedColors></colors>" % rows).encode()


def with_legacy(data):
    for rgb, index in CASES:
        data = data.replace(b'<a:srgbClr val="' + rgb + b'"/>',
                            b'<a:srgbClr val="' + rgb + b'" ' + A14 + b' a14:legacySpreadsheetColorIndex="' +
                            str(index).encode() + b'"/>')
    return data


def edit(name, data):
    if name.startswith("xl/drawings/drawing") or name.startswith("xl/charts/chart"):
        return with_legacy(data)
    if name == "xl/styles.xml":
        return data.replace(b"</styleSheet>", palette() + b"</styleSheet>")
    return data


def main():
    wb = xlsxwriter.Workbook(PATH)
    wb.set_properties({"created": datetime.datetime(2024, 1, 1)})
    ws = wb.add_worksheet("Colours")
    for i, (rgb, index) in enumerate(CASES):
        ws.insert_textbox(1 + 6 * i, 1, "Index %d" % index,
                          {"fill": {"color": "#" + rgb.decode()}, "line": {"none": True}})
    ws.write_row("H1", ["a", "b", "c", "d"])
    for r in range(1, 4):
        ws.write_row(r, 7, [r, r + 1, r + 2, r + 3])
    chart = wb.add_chart({"type": "column"})
    for i, (rgb, _) in enumerate(CASES):
        col = chr(ord("H") + i)
        chart.add_series({"name": "=Colours!$%s$1" % col, "values": "=Colours!$%s$2:$%s$4" % (col, col),
                          "fill": {"color": "#" + rgb.decode()}, "border": {"none": True}})
    ws.insert_chart("J6", chart)
    wb.close()
    with zipfile.ZipFile(PATH) as z:
        parts = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(PATH, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in parts:
            out = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            out.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(out, edit(info.filename, data))


if __name__ == "__main__":
    main()
