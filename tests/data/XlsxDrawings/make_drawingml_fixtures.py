"""Makes the DrawingML fixtures of the xlsx drawing tests (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxDrawings/make_drawingml_fixtures.py

python3-xlsxwriter writes the workbooks; the drawing parts are then edited in the package where
xlsxwriter has no option for what a test needs:
- scheme-colors.xlsx: text boxes whose fills, lines and text use the scheme colours tx1, bg1, tx2,
  bg2 and the style placeholder phClr (with the style handing accent2 to the fill and accent6 to
  the line).
- fonts-effects.xlsx: text boxes with run fonts (typeface, size, bold, italic) and shapes whose
  spPr carries an effect list (outer shadow, glow, soft edges; inner shadow and blur) beside the
  effect reference of their style.
- wmf-bare.xlsx: a picture whose part is a WMF without the 22-byte placeable header, as
  LibreOffice stores metafiles, and a text box filled with the same picture.
- unknown-picture.xlsx: the same workbook with bytes of no picture kind in the picture's part.
- fill-and-pictures.xlsx: a text box filled with a picture of its own, anchored before two
  pictures (red and blue PNGs), so that the tables holding a picture and those holding pictures
  count differently.
"""

import io
import os
import re
import struct
import zipfile

import xlsxwriter
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def rewrite(path, edit):
    """Rewrites the package at path, each part through edit(name, bytes) -> (name, bytes)."""
    with zipfile.ZipFile(path) as z:
        parts = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in parts:
            name, data = edit(info.filename, data)
            out = zipfile.ZipInfo(name, date_time=info.date_time)
            out.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(out, data)


def fixed_date(wb):
    import datetime
    wb.set_properties({"created": datetime.datetime(2024, 1, 1)})


def scheme_colors():
    path = os.path.join(HERE, "scheme-colors.xlsx")
    wb = xlsxwriter.Workbook(path)
    fixed_date(wb)
    ws = wb.add_worksheet("Boxes")
    ws.insert_textbox("B2", "Text one", {"fill": {"color": "#111111"}, "line": {"color": "#222222"},
                                         "font": {"color": "#333333"}})
    ws.insert_textbox("F2", "Text two", {"fill": {"color": "#444444"}, "line": {"color": "#555555"}})
    ws.insert_textbox("B12", "Placeholder", {"fill": {"color": "#666666"}, "line": {"color": "#777777"}})
    wb.close()

    def scheme(name):
        return b'<a:schemeClr val="' + name + b'"/>'

    swaps = {b"111111": b"bg1", b"222222": b"tx1", b"333333": b"tx1", b"444444": b"tx2", b"555555": b"bg2",
             b"666666": b"phClr", b"777777": b"phClr"}

    def edit(name, data):
        if name != "xl/drawings/drawing1.xml":
            return name, data
        for rgb, val in swaps.items():
            data = data.replace(b'<a:srgbClr val="' + rgb + b'"/>', scheme(val))
        # The third box's style hands accent6 to its line and accent2 to its fill.
        boxes = data.split(b"<xdr:style>")
        third = boxes[3]
        third = re.sub(rb'<a:lnRef idx="0">.*?</a:lnRef>', b'<a:lnRef idx="1">' + scheme(b"accent6") + b"</a:lnRef>",
                       third, count=1)
        third = re.sub(rb'<a:fillRef idx="0">.*?</a:fillRef>',
                       b'<a:fillRef idx="1">' + scheme(b"accent2") + b"</a:fillRef>", third, count=1)
        boxes[3] = third
        return name, b"<xdr:style>".join(boxes)

    rewrite(path, edit)


def fonts_effects():
    path = os.path.join(HERE, "fonts-effects.xlsx")
    wb = xlsxwriter.Workbook(path)
    fixed_date(wb)
    ws = wb.add_worksheet("Styles")
    ws.insert_textbox("B2", "Georgia bold", {"font": {"name": "Georgia", "size": 14, "bold": True}})
    ws.insert_textbox("F2", "Courier italic", {"font": {"name": "Courier New", "size": 9, "italic": True}})
    ws.insert_textbox("B12", "Shadow and glow", {"fill": {"color": "#FFFFFF"}})
    ws.insert_textbox("F12", "Inner and blur", {"fill": {"color": "#EEEEEE"}})
    wb.close()
    effects = [
        b'<a:effectLst><a:glow rad="63500"><a:schemeClr val="accent1"/></a:glow>'
        b'<a:outerShdw blurRad="50800" dist="38100" dir="2700000" algn="tl" rotWithShape="0">'
        b'<a:prstClr val="black"><a:alpha val="40000"/></a:prstClr></a:outerShdw>'
        b'<a:softEdge rad="12700"/></a:effectLst>',
        b'<a:effectLst><a:blur rad="25400"/><a:innerShdw blurRad="63500" dist="50800" dir="13500000">'
        b'<a:srgbClr val="000000"><a:alpha val="50000"/></a:srgbClr></a:innerShdw></a:effectLst>',
    ]

    def edit(name, data):
        if name != "xl/drawings/drawing1.xml":
            return name, data
        shapes = data.split(b"</xdr:spPr>")
        # Boxes three and four: the effect list closes their shape properties.
        shapes[2] = shapes[2] + effects[0]
        shapes[3] = shapes[3] + effects[1]
        data = b"</xdr:spPr>".join(shapes)
        return name, data.replace(b'<a:effectRef idx="0">', b'<a:effectRef idx="2">', 1)

    rewrite(path, edit)


def bare_wmf():
    """A WMF of one rectangle: the 18-byte metafile header and four records, no placeable header."""
    records = [
        struct.pack("<IHhh", 5, 0x020B, 0, 0),          # SetWindowOrg
        struct.pack("<IHhh", 5, 0x020C, 100, 200),      # SetWindowExt
        struct.pack("<IHhhhh", 7, 0x041B, 90, 190, 10, 10),  # Rectangle
        struct.pack("<IH", 3, 0x0000),                  # EOF
    ]
    body = b"".join(records)
    words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 0, 7, 0)
    return header + body


def wmf_picture(name, wmf):
    path = os.path.join(HERE, name)
    png = io.BytesIO()
    Image.new("RGB", (8, 8), (0, 128, 0)).save(png, format="PNG")
    png.seek(0)
    wb = xlsxwriter.Workbook(path)
    fixed_date(wb)
    ws = wb.add_worksheet("Metafile")
    ws.insert_image("B2", "shape.png", {"image_data": png})
    ws.insert_textbox("F2", "Picture fill", {"fill": {"color": "#ABCDEF"}})
    wb.close()

    def edit(name, data):
        if name == "xl/drawings/drawing1.xml":
            fill = b'<a:solidFill><a:srgbClr val="ABCDEF"/></a:solidFill>'
            assert fill in data
            r = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"
            return name, data.replace(fill, b'<a:blipFill><a:blip xmlns:r="' + r + b'" r:embed="rId1"/>'
                                            b'<a:stretch><a:fillRect/></a:stretch></a:blipFill>')
        if name == "xl/media/image1.png":
            return "xl/media/image1.wmf", wmf
        if name == "xl/drawings/_rels/drawing1.xml.rels":
            return name, data.replace(b"image1.png", b"image1.wmf")
        if name == "[Content_Types].xml":
            return name, data.replace(b'<Default Extension="png" ContentType="image/png"/>',
                                      b'<Default Extension="wmf" ContentType="image/x-wmf"/>')
        return name, data

    rewrite(path, edit)


def png_bytes(rgb):
    out = io.BytesIO()
    Image.new("RGB", (4, 4), rgb).save(out, format="PNG")
    return out.getvalue()


def fill_and_pictures():
    path = os.path.join(HERE, "fill-and-pictures.xlsx")
    wb = xlsxwriter.Workbook(path)
    fixed_date(wb)
    ws = wb.add_worksheet("Pictures")
    ws.insert_textbox("B2", "Filled", {"fill": {"color": "#ABCDEF"}})
    ws.insert_image("F2", "red.png", {"image_data": io.BytesIO(png_bytes((255, 0, 0)))})
    ws.insert_image("F12", "blue.png", {"image_data": io.BytesIO(png_bytes((0, 0, 255)))})
    wb.close()
    r = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"

    def edit(name, data):
        if name == "xl/drawings/drawing1.xml":
            fill = b'<a:solidFill><a:srgbClr val="ABCDEF"/></a:solidFill>'
            assert fill in data
            data = data.replace(fill, b'<a:blipFill><a:blip xmlns:r="' + r + b'" r:embed="rIdFill"/>'
                                      b'<a:stretch><a:fillRect/></a:stretch></a:blipFill>')
            # The text box's anchor first, before the pictures'.
            anchors = re.findall(rb"<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>", data, re.S)
            box = [a for a in anchors if b"txBox" in a]
            assert len(anchors) == 3 and len(box) == 1
            start = data.index(anchors[0])
            end = data.index(anchors[-1]) + len(anchors[-1])
            ordered = box + [a for a in anchors if a is not box[0]]
            return name, data[:start] + b"".join(ordered) + data[end:]
        if name == "xl/drawings/_rels/drawing1.xml.rels":
            rel = (b'<Relationship Id="rIdFill" Type="' + r + b'/image" Target="../media/fill.png"/>')
            return name, data.replace(b"</Relationships>", rel + b"</Relationships>")
        return name, data

    rewrite(path, edit)
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        out = zipfile.ZipInfo("xl/media/fill.png", date_time=(1980, 1, 1, 0, 0, 0))
        out.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(out, png_bytes((0, 160, 0)))


if __name__ == "__main__":
    scheme_colors()
    fonts_effects()
    wmf_picture("wmf-bare.xlsx", bare_wmf())
    wmf_picture("unknown-picture.xlsx", b"These bytes are no picture of any kind." * 2)
    fill_and_pictures()
