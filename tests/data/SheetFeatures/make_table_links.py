#!/usr/bin/python3
"""Fixtures whose charts and form controls link to a table through structured references
(test_WorkbookFile, SheetFeaturesFixtures.RenamedTableRenames*), written by python3-xlsxwriter:

    table-links.xlsx   sheet "Data": table Sales over A1:B4 (Name, Amount) and a column chart
                       whose categories are Sales[Name] and values Sales[Amount]; chart sheet
                       "Chart": a line chart of Sales[Amount]
    table-control-links.xlsx
                       sheet "Data": table Sales over A1:B4 as above; a list box whose input range
                       is Sales[Name] (linked to $D$1) and a drop-down whose input range is
                       Sales[Amount] (linked to $D$2); a text box (xlsxwriter's) showing
                       Sales[[#Headers],[Amount]]

    strict-comment-text-link.xlsx
                       ../XlsxComments/strict.xlsx with a text link naming a table (T[x]) on the
                       drawing shape its first comment takes over, and on a plain rectangle: the
                       first link goes with the shape, the second stays unresolved (no table T)

xlsxwriter writes no form controls, and none of the oracle programs writes a control whose input
range is a structured reference, so the controls of table-control-links.xlsx are added to
xlsxwriter's package here as Excel stores them: a legacy VML drawing with the controls' client
data, one control-properties part each (fmlaRange / fmlaLink as formula texts), and the sheet's
<controls> list.

Run with Debian's interpreter: /usr/bin/python3 make_table_links.py
"""
import os
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "table-links.xlsx"))
    ws = wb.add_worksheet("Data")
    ws.add_table("A1:B4", {"name": "Sales", "columns": [{"header": "Name"}, {"header": "Amount"}],
                           "data": [["a", 1], ["b", 2], ["c", 3]]})
    column = wb.add_chart({"type": "column"})
    column.add_series({"categories": "=Sales[Name]", "values": "=Sales[Amount]"})
    ws.insert_chart("D2", column)
    sheet = wb.add_chartsheet("Chart")
    line = wb.add_chart({"type": "line"})
    line.add_series({"values": "=Sales[Amount]", "name": "=Data!$B$1"})
    sheet.set_chart(line)
    wb.close()
    control_links()
    strict_comment_text_link()


NS_X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
NS_MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
NS_XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CTRL_CT = "application/vnd.ms-excel.controlproperties+xml"
VML_CT = "application/vnd.openxmlformats-officedocument.vmlDrawing"

# shape id, VML object type, anchor (column, offset, row, offset twice), VML client data,
# control-properties attributes, name
CONTROLS = [
    (1025, "List", "3, 0, 1, 0, 5, 0, 6, 0",
     "<x:FmlaLink>$D$1</x:FmlaLink><x:FmlaRange>Sales[Name]</x:FmlaRange>",
     'objectType="List" dx="16" fmlaLink="$D$1" fmlaRange="Sales[Name]" sel="1"', "List Box 1"),
    (1026, "Drop", "6, 0, 1, 0, 8, 0, 2, 0",
     "<x:DropLines>3</x:DropLines><x:FmlaLink>$D$2</x:FmlaLink><x:FmlaRange>Sales[Amount]</x:FmlaRange>",
     'objectType="Drop" dropLines="3" dropStyle="combo" dx="16" fmlaLink="$D$2" fmlaRange="Sales[Amount]" sel="2"',
     "Drop Down 2"),
]


def vml_drawing():
    shapes = []
    for spid, kind, anchor, client, _, _ in CONTROLS:
        shapes.append(
            f'<v:shape id="_x0000_s{spid}" type="#_x0000_t201" style="position:absolute;margin-left:20pt;'
            f'margin-top:20pt;width:100pt;height:20pt;z-index:{spid - 1024}" filled="f" fillcolor="window [65]" '
            f'stroked="f" strokecolor="windowText [64]" o:insetmode="auto"><x:ClientData ObjectType="{kind}">'
            f'<x:Anchor>{anchor}</x:Anchor><x:AutoFill>False</x:AutoFill><x:AutoLine>False</x:AutoLine>'
            f'{client}</x:ClientData></v:shape>')
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel">\n'
            ' <o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>\n'
            ' <v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">'
            '<v:stroke joinstyle="miter"/><v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" '
            'o:connecttype="rect"/><o:lock v:ext="edit" shapetype="t"/></v:shapetype>\n'
            + "\n".join(shapes) + "\n</xml>")


def control_links():
    path = os.path.join(HERE, "table-control-links.xlsx")
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    ws.add_table("A1:B4", {"name": "Sales", "columns": [{"header": "Name"}, {"header": "Amount"}],
                           "data": [["a", 1], ["b", 2], ["c", 3]]})
    ws.insert_textbox("D8", "Amount", {"textlink": "=Sales[[#Headers],[Amount]]"})
    wb.close()
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    entries, rels, types = [], [], []
    for n, (spid, _, _, _, attrs, name) in enumerate(CONTROLS, 1):
        parts[f"xl/ctrlProps/ctrlProp{n}.xml"] = (
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<formControlPr xmlns="{NS_X14}" {attrs}/>'
        ).encode()
        rels.append(f'<Relationship Id="rIdC{n}" Type="{REL}ctrlProp" Target="../ctrlProps/ctrlProp{n}.xml"/>')
        types.append(f'<Override PartName="/xl/ctrlProps/ctrlProp{n}.xml" ContentType="{CTRL_CT}"/>')
        entries.append(f'<mc:AlternateContent xmlns:mc="{NS_MC}"><mc:Choice Requires="x14">'
                       f'<control shapeId="{spid}" r:id="rIdC{n}" name="{name}"><controlPr defaultSize="0" '
                       f'autoLine="0" autoPict="0"><anchor moveWithCells="1"><from><xdr:col>{3 * n}</xdr:col>'
                       f'<xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to>'
                       f'<xdr:col>{3 * n + 2}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row>'
                       f'<xdr:rowOff>0</xdr:rowOff></to></anchor></controlPr></control></mc:Choice><mc:Fallback>'
                       f'<control shapeId="{spid}" r:id="rIdC{n}" name="{name}"/></mc:Fallback>'
                       f'</mc:AlternateContent>')
    parts["xl/drawings/vmlDrawing1.vml"] = vml_drawing().encode()
    rels.append(f'<Relationship Id="rIdVml" Type="{REL}vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>')
    types.append(f'<Default Extension="vml" ContentType="{VML_CT}"/>')
    sheet = parts["xl/worksheets/sheet1.xml"].decode()
    sheet = sheet.replace("<worksheet ", f'<worksheet xmlns:xdr="{NS_XDR}" xmlns:x14="{NS_X14}" ', 1)
    sheet = sheet.replace("<tableParts", '<legacyDrawing r:id="rIdVml"/><controls>' + "".join(entries)
                          + "</controls><tableParts", 1)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode()
    name = "xl/worksheets/_rels/sheet1.xml.rels"
    parts[name] = parts[name].decode().replace("</Relationships>", "".join(rels) + "</Relationships>").encode()
    ct = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = ct.replace("</Types>", "".join(types) + "</Types>").encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            z.writestr(part, data)



def strict_comment_text_link():
    with zipfile.ZipFile(os.path.join(HERE, "..", "XlsxComments", "strict.xlsx")) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    drawing = parts["xl/drawings/drawing1.xml"].decode()
    for shape_id, name in ((2, "Comment 1"), (4, "Rectangle 4")):
        drawing = drawing.replace(f'<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="{shape_id}" name="{name}"/>',
                                  f'<xdr:sp textlink="T[x]"><xdr:nvSpPr><xdr:cNvPr id="{shape_id}" name="{name}"/>', 1)
    assert drawing.count('textlink="T[x]"') == 2
    parts["xl/drawings/drawing1.xml"] = drawing.encode()
    with zipfile.ZipFile(os.path.join(HERE, "strict-comment-text-link.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            z.writestr(part, data)


if __name__ == "__main__":
    main()
