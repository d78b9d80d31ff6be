"""Makes the package fixtures of the xlsx drawing tests (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxDrawings/make_fixtures.py

- xw-images.xlsx (python3-xlsxwriter): PNG, JPEG, BMP and GIF pictures in every positioning mode,
  with offsets and scales; one PNG inserted twice (one picture-store entry); a picture with a
  hyperlink; on a second sheet a picture below rows and columns of other sizes.
- xw-textboxes.xlsx (python3-xlsxwriter): text boxes with fill, line, font, alignment and rotated
  text, and a chart frame.
- op-images.xlsx (python3-openpyxl): pictures in one-cell anchors.
- red-2x2.png: the picture the unit tests put into packages of their own.
The pictures are drawn here with python3-pil, so the script needs no other input.
"""

import io
import os

import openpyxl
import openpyxl.drawing.image
import xlsxwriter
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))


def picture(fmt, size, color):
    img = Image.new("RGB", size, color)
    d = ImageDraw.Draw(img)
    d.rectangle([2, 2, size[0] // 2, size[1] // 2], fill=(255 - color[0], 255 - color[1], 255 - color[2]))
    data = io.BytesIO()
    img.save(data, format=fmt)
    data.seek(0)
    return data


def images():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xw-images.xlsx"))
    ws = wb.add_worksheet("Pictures")
    png = picture("PNG", (40, 30), (200, 30, 30))
    ws.insert_image("B2", "red.png", {"image_data": png})
    ws.insert_image("E2", "blue.jpg", {"image_data": picture("JPEG", (64, 48), (30, 30, 200)),
                                       "x_offset": 15, "y_offset": 7, "object_position": 2})
    ws.insert_image("H2", "green.bmp", {"image_data": picture("BMP", (20, 20), (30, 200, 30)),
                                        "x_scale": 2, "y_scale": 1.5, "object_position": 3})
    ws.insert_image("B10", "grey.gif", {"image_data": picture("GIF", (32, 32), (128, 128, 128)),
                                        "object_position": 1, "description": "A grey square"})
    # The same picture again: the picture store keeps it once.
    ws.insert_image("E10", "red.png", {"image_data": picture("PNG", (40, 30), (200, 30, 30)),
                                       "url": "https://example.com/red", "tip": "Red"})
    ws.insert_image("H10", "decorative.png", {"image_data": picture("PNG", (16, 16), (10, 10, 10)),
                                              "decorative": True})
    other = wb.add_worksheet("Sizes")
    other.set_column("A:A", 30)
    other.set_column("C:C", 2)
    other.set_row(0, 40)
    other.set_row(2, 5)
    other.insert_image("B2", "over.png", {"image_data": picture("PNG", (100, 60), (90, 20, 160)),
                                          "x_offset": 3, "y_offset": 2})
    wb.close()


def textboxes():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xw-textboxes.xlsx"))
    ws = wb.add_worksheet("Boxes")
    ws.insert_textbox("B2", "Plain text")
    ws.insert_textbox("E2", "Filled\nTwo lines", {"fill": {"color": "#FFCC00"}, "line": {"color": "#0000FF", "width": 2.25}})
    ws.insert_textbox("B10", "Big bold", {"font": {"bold": True, "size": 16, "color": "red"},
                                          "align": {"vertical": "middle", "horizontal": "center"}})
    ws.insert_textbox("E10", "Rotated", {"text_rotation": 90, "object_position": 3, "x_offset": 10})
    ws.insert_textbox("H10", "No line", {"line": {"none": True}, "fill": {"none": True},
                                         "description": "Invisible box", "object_position": 2})
    chart = wb.add_chart({"type": "column"})
    ws.write_column("K1", [1, 3, 2])
    chart.add_series({"values": "=Boxes!$K$1:$K$3"})
    ws.insert_chart("B20", chart)
    wb.close()


def openpyxl_images():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Images"
    for i, (cell, color) in enumerate((("A1", (250, 0, 0)), ("D4", (0, 250, 0)), ("B12", (0, 0, 250)))):
        img = openpyxl.drawing.image.Image(picture("PNG", (20 + 10 * i, 20), color))
        ws.add_image(img, cell)
    wb.save(os.path.join(HERE, "op-images.xlsx"))


def small_png():
    with open(os.path.join(HERE, "red-2x2.png"), "wb") as f:
        f.write(picture("PNG", (2, 2), (255, 0, 0)).getvalue())


if __name__ == "__main__":
    small_png()
    images()
    textboxes()
    openpyxl_images()
