#!/usr/bin/python3
"""Makes the data of bench_drawings_load: shapes1k.xls and shapes10k.xls, workbooks of one sheet
holding 1,000 and 10,000 drawing objects (text boxes and small pictures, alternately, each in its
own cell range), written by python3-xlsxwriter and saved as .xls by LibreOffice headless; and
xshapes1k.xlsx and xshapes10k.xlsx, the same counts of pictures (one image repeated) and shapes
(rectangles, ellipses and text boxes with fill, line and text) as python3-xlsxwriter writes them.

    /usr/bin/python3 bench/make_drawings_data.py /tmp/benchdata

Write the data outside the checkout. Needs soffice (libreoffice-calc-nogui).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import xlsxwriter


def png(seed):
    """A 4 x 4 PNG whose colour depends on the seed, so that pictures do not all share one entry."""
    raw = b"".join(b"\x00" + bytes([seed % 256, (seed * 7) % 256, (seed * 13) % 256]) * 4 for _ in range(4))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def make(folder, count):
    name = "shapes%dk" % (count // 1000)
    with tempfile.TemporaryDirectory() as tmp:
        xlsx = os.path.join(tmp, name + ".xlsx")
        book = xlsxwriter.Workbook(xlsx)
        sheet = book.add_worksheet("Shapes")
        for i in range(count):
            row, col = (i // 10) * 3, (i % 10) * 3
            sheet.write(row, col, i)
            if i % 2 == 0:
                sheet.insert_textbox(row, col + 1, "Box %d" % i, {"width": 120, "height": 40})
            else:
                import io
                sheet.insert_image(row, col + 1, "p%d.png" % i, {"image_data": io.BytesIO(png(i % 200))})
        book.close()
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", folder, xlsx], check=True,
                       capture_output=True, timeout=3600)
    print(os.path.join(folder, name + ".xls"))


def make_xlsx(folder, count):
    import io
    name = os.path.join(folder, "xshapes%dk.xlsx" % (count // 1000))
    book = xlsxwriter.Workbook(name)
    sheet = book.add_worksheet("Shapes")
    image = png(7)
    for i in range(count):
        row, col = (i // 10) * 3, (i % 10) * 3
        if i % 2 == 0:
            sheet.insert_image(row, col, "same.png", {"image_data": io.BytesIO(image)})
        else:
            sheet.insert_textbox(row, col, "Shape %d" % i,
                                 {"width": 120, "height": 40, "fill": {"color": "#FFCC00"},
                                  "line": {"color": "#0000FF", "width": 1.5},
                                  "font": {"bold": i % 4 == 1, "size": 10}})
    book.close()
    print(name)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for n in (1000, 10000):
        make_xlsx(out, n)
    if "--xlsx-only" not in sys.argv:
        for n in (1000, 10000):
            make(out, n)
