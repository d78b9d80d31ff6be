"""Makes the package fixtures of the form-control, embedded-object and header/footer picture
tests (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxControls/make_fixtures.py

- xw-button.xlsx (python3-xlsxwriter): two buttons with captions and macros (insert_button).
- xw-header-images.xlsx (python3-xlsxwriter): header and footer pictures left, centre and right,
  with different first and even pages.
- controls.xlsx (written here as XML): a sheet whose legacy drawing holds a check box, option
  buttons in a group box, a list box, a drop-down, a spinner, a scroll bar and a label, each with
  its control-properties part, and an embedded object shown as an icon (oleObjects). Each control's
  own anchor repeats its VML anchor, as Excel writes them, but for the label's, which differs.
- controls-drawing.xlsx: controls as Excel 2010 and later keep them: each VML control shape also
  drawn by a shape of the DrawingML drawing that names it (compatExt spid), among ordinary shapes,
  one inside a group; a drawing shape naming no VML shape, one reaching its definition by its own
  shape id, and two naming one VML shape.
- controls-edge.xlsx: two controls with one shape id (the second counts), a control without
  shape id, an embedded object without a picture format, a list box whose selection names items
  far beyond its list, and a picture object without control-properties part.
The pictures are drawn here with python3-pil, so the script needs no other input.
"""

import io
import os
import zipfile

import xlsxwriter
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def png(size, color):
    data = io.BytesIO()
    Image.new("RGB", size, color).save(data, format="PNG")
    return data.getvalue()


def jpeg(size, color):
    data = io.BytesIO()
    Image.new("RGB", size, color).save(data, format="JPEG")
    return data.getvalue()


def buttons():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xw-button.xlsx"))
    ws = wb.add_worksheet()
    ws.insert_button("B2", {"caption": "Press Me", "macro": "say_hello"})
    ws.insert_button("B6", {"caption": "Second", "macro": "say_bye", "width": 120, "height": 40})
    ws.write("A1", 1)
    wb.close()


def header_images():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "xw-header-images.xlsx"))
    ws = wb.add_worksheet()
    ws.write("A1", "pictures in headers and footers")
    red, green, blue = png((40, 20), (200, 0, 0)), png((30, 30), (0, 160, 0)), jpeg((20, 40), (0, 0, 200))
    ws.set_header("&L&G&C&G&R&G", {"image_left": "red.png", "image_data_left": io.BytesIO(red),
                                   "image_center": "green.png", "image_data_center": io.BytesIO(green),
                                   "image_right": "blue.jpg", "image_data_right": io.BytesIO(blue)})
    ws.set_footer("&R&G", {"image_right": "green.png", "image_data_right": io.BytesIO(green)})
    ws2 = wb.add_worksheet("FirstEven")
    ws2.write("A1", "first and even pages")
    ws2.set_header("&C&G", {"image_center": "red.png", "image_data_center": io.BytesIO(red)})
    ws2.set_footer("&L&G", {"image_left": "blue.jpg", "image_data_left": io.BytesIO(blue)})
    wb.close()
    # xlsxwriter writes one header and footer per sheet; the first-page and even-page variants
    # are added to its output by hand (the VML shapes LHFIRST, CHEVEN and their header texts).
    path = os.path.join(HERE, "xw-header-images.xlsx")
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = parts["xl/worksheets/sheet2.xml"].decode()
    sheet = sheet.replace("<headerFooter>", '<headerFooter differentOddEven="1" differentFirst="1">')
    sheet = sheet.replace("</footer>", "</footer><evenHeader>&amp;C&amp;G</evenHeader>"
                          "<firstHeader>&amp;L&amp;G</firstHeader>", 1)
    sheet = sheet.replace("</oddFooter>", "</oddFooter><evenHeader>&amp;C&amp;G</evenHeader>"
                          "<firstHeader>&amp;L&amp;G</firstHeader>", 1)
    parts["xl/worksheets/sheet2.xml"] = sheet.encode()
    vml_name = [n for n in parts if n.startswith("xl/drawings/vmlDrawing") and n.endswith(".vml")]
    for n in vml_name:
        vml = parts[n].decode()
        if 'id="CH"' not in vml:
            continue
        first = vml.index('<v:shape id="CH"')
        end = vml.index("</v:shape>", first) + len("</v:shape>")
        shape = vml[first:end]
        extra = (shape.replace('id="CH"', 'id="CHEVEN"').replace("width:30pt", "width:45pt")
                 + shape.replace('id="CH"', 'id="LHFIRST"'))
        parts[n] = (vml[:end] + extra + vml[end:]).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
NS_X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
NS_XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

SHAPETYPES = """<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">
  <v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" o:connecttype="rect"/>
  <o:lock v:ext="edit" shapetype="t"/></v:shapetype>
 <v:shapetype id="_x0000_t75" coordsize="21600,21600" o:spt="75" o:preferrelative="t" path="m@4@5l@4@11@9@11@9@5xe" filled="f" stroked="f">
  <v:stroke joinstyle="miter"/><o:lock v:ext="edit" aspectratio="t"/></v:shapetype>
"""


def vml_control(spid, object_type, anchor, caption, client, fill="window [65]"):
    text = ""
    if caption is not None:
        text = ('<v:textbox style="mso-direction-alt:auto" o:singleclick="f"><div style="text-align:left">'
                f'<font face="Tahoma" size="160" color="auto">{caption}</font></div></v:textbox>')
    return (f'<v:shape id="_x0000_s{spid}" type="#_x0000_t201" style="position:absolute;margin-left:20pt;'
            f'margin-top:20pt;width:100pt;height:20pt;z-index:{spid - 1024}" filled="f" fillcolor="{fill}" '
            f'stroked="f" strokecolor="windowText [64]" o:insetmode="auto">{text}'
            f'<x:ClientData ObjectType="{object_type}"><x:Anchor>{anchor}</x:Anchor>'
            f'<x:AutoFill>False</x:AutoFill><x:AutoLine>False</x:AutoLine>{client}</x:ClientData></v:shape>')


def vml_picture(spid, anchor, relid):
    return (f'<v:shape id="_x0000_s{spid}" type="#_x0000_t75" style="position:absolute;margin-left:0;'
            f'margin-top:0;width:60pt;height:40pt;z-index:{spid - 1024}" filled="t" fillcolor="window [65]" '
            f'stroked="t" strokecolor="windowText [64]" o:insetmode="auto">'
            f'<v:fill color2="window [65]"/><v:imagedata o:relid="{relid}" o:title=""/>'
            f'<x:ClientData ObjectType="Pict"><x:SizeWithCells/><x:Anchor>{anchor}</x:Anchor>'
            f'<x:CF>Pict</x:CF><x:AutoPict/></x:ClientData></v:shape>')


def vml(shapes):
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel">\n'
            ' <o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>\n'
            + SHAPETYPES + "\n".join(shapes) + "\n</xml>")


def control_entry(spid, rid, name, alternate=True, cells=(1, 1, 3, 2), offsets=(0, 0, 0, 0), size=False):
    """cells: from column and row, to column and row (0-based); offsets in EMU, in that order."""
    inner = f'<control shapeId="{spid}" r:id="{rid}" name="{name}"'
    if not alternate:
        return inner + "/>"
    c1, r1, c2, r2 = cells
    o1, p1, o2, p2 = offsets
    sized = ' sizeWithCells="1"' if size else ""
    return (f'<mc:AlternateContent xmlns:mc="{NS_MC}"><mc:Choice Requires="x14">{inner}>'
            f'<controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0" print="0" macro="[0]!Clicked">'
            f'<anchor moveWithCells="1"{sized}><from><xdr:col>{c1}</xdr:col><xdr:colOff>{o1}</xdr:colOff>'
            f'<xdr:row>{r1}</xdr:row><xdr:rowOff>{p1}</xdr:rowOff></from><to><xdr:col>{c2}</xdr:col>'
            f'<xdr:colOff>{o2}</xdr:colOff><xdr:row>{r2}</xdr:row><xdr:rowOff>{p2}</xdr:rowOff></to></anchor>'
            f'</controlPr></control></mc:Choice><mc:Fallback>{inner}/></mc:Fallback></mc:AlternateContent>')


def vml_cells(anchor):
    """The cells and offsets (EMU) of a VML anchor "c1, dx1, r1, dy1, c2, dx2, r2, dy2" (pixels), as
    Excel writes them again in the control's own anchor."""
    c1, dx1, r1, dy1, c2, dx2, r2, dy2 = (int(v) for v in anchor.split(","))
    return (c1, r1, c2, r2), (dx1 * 9525, dy1 * 9525, dx2 * 9525, dy2 * 9525)


def relationships(rels):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join(f'<Relationship Id="{i}" Type="{REL}{t}" Target="{target}"/>' for i, t, target in rels)
            + "</Relationships>")


def package(path, sheet_children, vml_shapes, extra_parts, sheet_rels, content_types, drawing="", vml_rels=()):
    """vml_rels: the relationships of the VML part itself, which its o:relid attributes name (as
    Excel and python3-xlsxwriter write them, beside the sheet's own)."""
    sheet = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             f'<worksheet xmlns="{NS_MAIN}" xmlns:r="{NS_R}" xmlns:xdr="{NS_XDR}" xmlns:x14="{NS_X14}" '
             f'xmlns:mc="{NS_MC}"><dimension ref="A1:B10"/><sheetData>'
             + "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in range(1, 11))
             + f'</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
             f'{drawing}<legacyDrawing r:id="rIdVml"/>{sheet_children}</worksheet>')
    rels = relationships([("rIdVml", "vmlDrawing", "../drawings/vmlDrawing1.vml")] + list(sheet_rels))
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
          '<Default Extension="png" ContentType="image/png"/>'
          '<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.oleObject"/>'
          '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          + "".join(f'<Override PartName="/{n}" ContentType="{t}"/>' for n, t in content_types)
          + "</Types>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   f'<workbook xmlns="{NS_MAIN}" xmlns:r="{NS_R}"><sheets>'
                   '<sheet name="Controls" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", rels)
        z.writestr("xl/drawings/vmlDrawing1.vml", vml(vml_shapes))
        if vml_rels:
            z.writestr("xl/drawings/_rels/vmlDrawing1.vml.rels", relationships(vml_rels))
        for name, data in extra_parts.items():
            z.writestr(name, data)


def ctrl_prop(attrs):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<formControlPr xmlns="{NS_X14}" {attrs}/>')


CTRL_CT = "application/vnd.ms-excel.controlproperties+xml"


def controls():
    # shape id, VML object type, anchor, caption, VML client data, ctrlProp attributes, name
    items = [
        (1025, "Checkbox", "1, 0, 1, 0, 3, 0, 2, 0", "Check Box 1",
         "<x:Checked>1</x:Checked><x:FmlaLink>$B$1</x:FmlaLink><x:NoThreeD/>",
         'objectType="CheckBox" checked="Checked" fmlaLink="$B$1" lockText="1" noThreeD="1"', "Check Box 1"),
        (1026, "GBox", "4, 0, 1, 0, 7, 0, 6, 0", "Group Box 2", "<x:NoThreeD/>",
         'objectType="GBox" noThreeD="1"', "Group Box 2"),
        (1027, "Radio", "4, 10, 2, 0, 6, 0, 3, 0", "Option 1",
         "<x:Checked>1</x:Checked><x:FmlaLink>$C$1</x:FmlaLink><x:FirstButton/>",
         'objectType="Radio" checked="Checked" firstButton="1" fmlaLink="$C$1" lockText="1"', "Option Button 3"),
        (1028, "Radio", "4, 10, 3, 0, 6, 0, 4, 0", "Option 2", "<x:FmlaLink>$C$2</x:FmlaLink>",
         'objectType="Radio" fmlaLink="$C$2" lockText="1"', "Option Button 4"),
        (1029, "List", "1, 0, 8, 0, 3, 0, 13, 0", None,
         "<x:FmlaLink>$D$1</x:FmlaLink><x:FmlaRange>$A$1:$A$10</x:FmlaRange><x:SelType>Multi</x:SelType>",
         'objectType="List" dx="16" fmlaLink="$D$1" fmlaRange="$A$1:$A$10" multiSel="2,4,2000000000" '
         'seltype="multi" sel="2"', "List Box 5"),
        (1030, "Drop", "4, 0, 8, 0, 6, 0, 9, 0", None,
         "<x:DropLines>5</x:DropLines><x:FmlaLink>$D$2</x:FmlaLink><x:FmlaRange>$A$1:$A$10</x:FmlaRange>",
         'objectType="Drop" dropLines="5" dropStyle="combo" dx="16" fmlaLink="$D$2" fmlaRange="$A$1:$A$10" sel="3"',
         "Drop Down 6"),
        (1031, "Spin", "7, 0, 1, 0, 8, 0, 3, 0", None,
         "<x:Val>4</x:Val><x:Min>2</x:Min><x:Max>40</x:Max><x:Inc>2</x:Inc><x:FmlaLink>$E$1</x:FmlaLink>",
         'objectType="Spin" dx="16" fmlaLink="$E$1" inc="2" max="40" min="2" page="10" val="4"', "Spinner 7"),
        (1032, "Scroll", "8, 0, 1, 0, 9, 0, 6, 0", None,
         "<x:Val>30</x:Val><x:Max>100</x:Max><x:Inc>5</x:Inc><x:Page>20</x:Page><x:FmlaLink>$E$2</x:FmlaLink>",
         'objectType="Scroll" dx="16" fmlaLink="$E$2" inc="5" max="100" page="20" val="30"', "Scroll Bar 8"),
        (1034, "Label", "1, 0, 15, 0, 3, 0, 16, 0", "Label 9", "<x:FmlaLink>$B$1</x:FmlaLink>",
         'objectType="Label" fmlaTxbx="$A$3" lockText="1"', "Label 9"),
    ]
    shapes, children, parts, rels, types = [], [], {}, [], []
    for n, (spid, vtype, anchor, caption, client, attrs, name) in enumerate(items, 1):
        shapes.append(vml_control(spid, vtype, anchor, caption, client))
        cells, offsets = vml_cells(anchor)
        if name == "Label 9":
            # Its own anchor differs from the VML one, and wins: it also sizes with cells.
            cells, offsets = (2, 17, 4, 19), (9525 * 5, 9525 * 3, 9525 * 20, 0)
        children.append(control_entry(spid, f"rIdC{n}", name, cells=cells, offsets=offsets, size=name == "Label 9"))
        parts[f"xl/ctrlProps/ctrlProp{n}.xml"] = ctrl_prop(attrs)
        rels.append((f"rIdC{n}", "ctrlProp", f"../ctrlProps/ctrlProp{n}.xml"))
        types.append((f"xl/ctrlProps/ctrlProp{n}.xml", CTRL_CT))
    # The embedded object: its data part and its icon picture.
    shapes.append(vml_picture(1033, "10, 0, 8, 0, 12, 0, 12, 0", "rIdI1"))
    parts["xl/embeddings/oleObject1.bin"] = b"embedded object data"
    parts["xl/media/image1.png"] = png((32, 32), (250, 200, 0))
    rels.append(("rIdO1", "oleObject", "../embeddings/oleObject1.bin"))
    rels.append(("rIdI1", "image", "../media/image1.png"))
    ole = (f'<oleObjects><mc:AlternateContent xmlns:mc="{NS_MC}"><mc:Choice Requires="x14">'
           '<oleObject progId="Package" dvAspect="DVASPECT_ICON" shapeId="1033" r:id="rIdO1">'
           '<objectPr defaultSize="0" autoPict="0" r:id="rIdI1"><anchor moveWithCells="1"><from><xdr:col>10</xdr:col>'
           '<xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>12</xdr:col>'
           '<xdr:colOff>0</xdr:colOff><xdr:row>12</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor></objectPr>'
           '</oleObject></mc:Choice><mc:Fallback><oleObject progId="Package" dvAspect="DVASPECT_ICON" '
           'shapeId="1033" r:id="rIdO1"/></mc:Fallback></mc:AlternateContent></oleObjects>')
    sheet_children = ole + "<controls>" + "".join(children) + "</controls>"
    package(os.path.join(HERE, "controls.xlsx"), sheet_children, shapes, parts, rels, types,
            vml_rels=[("rIdI1", "image", "../media/image1.png")])


def controls_edge():
    shapes = [
        vml_control(1025, "Checkbox", "1, 0, 1, 0, 3, 0, 2, 0", "Twice", "<x:FmlaLink>$B$1</x:FmlaLink>"),
        vml_control(1026, "List", "1, 0, 4, 0, 3, 0, 8, 0", None, "<x:MultiSel>1,3,2000000000</x:MultiSel>"
                    "<x:FmlaRange>$A$1:$A$5</x:FmlaRange><x:SelType>Multi</x:SelType>"),
        # A picture object whose definition has no control-properties part.
        vml_picture(1027, "5, 0, 1, 0, 7, 0, 5, 0", "rIdI1"),
        # An anchor of seven numbers places nothing: the shape is dropped.
        vml_control(1028, "Checkbox", "1, 0, 9, 0, 3, 0, 10", "Dropped", ""),
    ]
    children = ("<controls>" + control_entry(1025, "rIdC1", "First", False)
                + control_entry(1025, "rIdC2", "Second", False)
                + '<control r:id="rIdC1" name="NoShapeId"/>'
                + control_entry(1026, "rIdC3", "List", False) + "</controls>")
    ole = '<oleObjects><oleObject progId="Paint.Picture" shapeId="1027" r:id="rIdO1"><objectPr r:id="rIdI1"/></oleObject></oleObjects>'
    parts = {
        "xl/ctrlProps/ctrlProp1.xml": ctrl_prop('objectType="CheckBox" checked="Unchecked" fmlaLink="$B$1"'),
        "xl/ctrlProps/ctrlProp2.xml": ctrl_prop('objectType="CheckBox" checked="Mixed" fmlaLink="$B$2"'),
        "xl/ctrlProps/ctrlProp3.xml": ctrl_prop('objectType="List" fmlaRange="$A$1:$A$5" multiSel="1,3,2000000000" seltype="multi"'),
        "xl/embeddings/oleObject1.bin": b"paint",
        "xl/media/image1.png": png((16, 16), (0, 0, 0)),
    }
    rels = [("rIdC1", "ctrlProp", "../ctrlProps/ctrlProp1.xml"), ("rIdC2", "ctrlProp", "../ctrlProps/ctrlProp2.xml"),
            ("rIdC3", "ctrlProp", "../ctrlProps/ctrlProp3.xml"), ("rIdO1", "oleObject", "../embeddings/oleObject1.bin"),
            ("rIdI1", "image", "../media/image1.png")]
    types = [(f"xl/ctrlProps/ctrlProp{n}.xml", CTRL_CT) for n in (1, 2, 3)]
    package(os.path.join(HERE, "controls-edge.xlsx"), ole + children, shapes, parts, rels, types,
            vml_rels=[("rIdI1", "image", "../media/image1.png")])


NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_A14 = "http://schemas.microsoft.com/office/drawing/2010/main"


def drawing_shape(sid, name, cells, spid=None, prst="rect", hidden=False, text=None, child=None):
    """A DrawingML sp; spid names the legacy shape it stands for (as Excel writes it, inside an
    AlternateContent that asks for the 2010 drawing namespace). child: the shape's rectangle in its
    group's coordinates instead of cells."""
    ext = ""
    if spid is not None:
        ext = (f'<a:extLst><a:ext uri="{{63B3BB69-23CF-44E3-9099-C40C66FF867C}}">'
               f'<a14:compatExt spid="_x0000_s{spid}"/></a:ext></a:extLst>')
    xfrm = ""
    if child:
        x, y, cx, cy = child
        xfrm = f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
    body = ""
    if text is not None:
        body = f'<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>{text}</a:t></a:r></a:p></xdr:txBody>'
    sp = (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{sid}" name="{name}"'
          + (' hidden="1"' if hidden else "") + f'>{ext}</xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr>'
          f'<xdr:spPr>{xfrm}<a:prstGeom prst="{prst}"><a:avLst/></a:prstGeom>'
          '<a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></xdr:spPr>' + body + '</xdr:sp>')
    if child:
        return sp
    return anchored(cells, sp, spid is not None)


def anchored(cells, content, alternate):
    c1, r1, c2, r2 = cells
    body = (f'<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>{c1}</xdr:col><xdr:colOff>0</xdr:colOff>'
            f'<xdr:row>{r1}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>{c2}</xdr:col>'
            f'<xdr:colOff>0</xdr:colOff><xdr:row>{r2}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            f'{content}<xdr:clientData/></xdr:twoCellAnchor>')
    if not alternate:
        return body
    return (f'<mc:AlternateContent xmlns:mc="{NS_MC}"><mc:Choice xmlns:a14="{NS_A14}" Requires="a14">'
            f'{body}</mc:Choice><mc:Fallback/></mc:AlternateContent>')


def controls_drawing():
    shapes = [
        vml_control(1025, "Checkbox", "1, 0, 1, 0, 3, 0, 2, 0", "Check Box 1",
                    "<x:Checked>1</x:Checked><x:FmlaLink>$B$1</x:FmlaLink>"),
        vml_control(1026, "Button", "4, 0, 1, 0, 6, 0, 3, 0", "Run",
                    "<x:FmlaMacro>[0]!Clicked</x:FmlaMacro><x:TextHAlign>Center</x:TextHAlign>"),
        vml_control(1027, "Radio", "1, 0, 6, 0, 3, 0, 7, 0", "Option 3", "<x:FmlaLink>$C$1</x:FmlaLink>"),
        vml_control(1028, "Checkbox", "4, 0, 9, 0, 6, 0, 10, 0", "Twice named", "<x:FmlaLink>$C$2</x:FmlaLink>"),
    ]
    # The definitions' anchors are those of their VML shapes, as Excel writes them.
    items = [
        (1025, 'objectType="CheckBox" checked="Checked" fmlaLink="$B$1" lockText="1"', "Check Box 1", (1, 1, 3, 2)),
        (1026, 'objectType="Button" lockText="1"', "Button 2", (4, 1, 6, 3)),
        (1027, 'objectType="Radio" firstButton="1" fmlaLink="$C$1" lockText="1"', "Option Button 3", (1, 6, 3, 7)),
        (1029, 'objectType="Spin" dx="16" fmlaLink="$E$1" inc="1" max="10" min="0" page="10" val="3"', "Spinner 5",
         (8, 10, 9, 12)),
    ]
    children, parts, rels, types = [], {}, [], []
    for n, (spid, attrs, name, cells) in enumerate(items, 1):
        children.append(control_entry(spid, f"rIdC{n}", name, cells=cells))
        parts[f"xl/ctrlProps/ctrlProp{n}.xml"] = ctrl_prop(attrs)
        rels.append((f"rIdC{n}", "ctrlProp", f"../ctrlProps/ctrlProp{n}.xml"))
        types.append((f"xl/ctrlProps/ctrlProp{n}.xml", CTRL_CT))
    group = (f'<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="10" name="Group 10"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="2000000" cy="400000"/>'
             '<a:chOff x="0" y="0"/><a:chExt cx="2000000" cy="400000"/></a:xfrm></xdr:grpSpPr>'
             + drawing_shape(1027, "Option Button 3", None, spid=1027, hidden=True, child=(0, 0, 1000000, 400000))
             + drawing_shape(11, "Oval 11", None, prst="ellipse", child=(1000000, 0, 1000000, 400000))
             + '</xdr:grpSp>')
    objects = [
        drawing_shape(2, "Rectangle 2", (8, 1, 10, 4), text="plain"),
        drawing_shape(1025, "Check Box 1", (1, 12, 3, 13), spid=1025, hidden=True),
        drawing_shape(1026, "Button 2", (4, 12, 6, 13), spid=1026, hidden=True, text="Run"),
        anchored((1, 15, 5, 17), group, True),
        # Names a legacy shape the sheet does not have: an ordinary shape.
        drawing_shape(1030, "Lost 30", (8, 6, 10, 8), spid=1099),
        # No legacy shape id, but a control definition has its shape id.
        drawing_shape(1029, "Spinner 5", (8, 10, 9, 12)),
        # Two shapes naming one legacy shape: the first takes it over.
        drawing_shape(1031, "First of 28", (4, 19, 6, 20), spid=1028, hidden=True),
        drawing_shape(1032, "Second of 28", (4, 21, 6, 22), spid=1028),
    ]
    parts["xl/drawings/drawing1.xml"] = (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<xdr:wsDr xmlns:xdr="{NS_XDR}" '
        f'xmlns:a="{NS_A}">' + "".join(objects) + "</xdr:wsDr>")
    rels.append(("rIdD1", "drawing", "../drawings/drawing1.xml"))
    types.append(("xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml"))
    package(os.path.join(HERE, "controls-drawing.xlsx"), "<controls>" + "".join(children) + "</controls>",
            shapes, parts, rels, types, drawing='<drawing r:id="rIdD1"/>')


if __name__ == "__main__":
    buttons()
    header_images()
    controls()
    controls_edge()
    controls_drawing()
