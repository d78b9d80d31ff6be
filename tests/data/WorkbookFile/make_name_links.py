#!/usr/bin/python3
"""Makes name-links.xlsx, a workbook whose chart and form controls reach their data through
defined names, for the tests of deleting and renumbering names:

- sheet "Data": numbers in A1:A3, labels in B1:B3, E1 holding =SUM(vals); a column chart whose
  series takes its values from the name vals and its categories from cats; a list box whose input
  range is the name items and whose linked cell is pick, and a check box linked to flag;
- sheet "Local": one cell, and the name alpha scoped to the sheet.

The names are written in the order alpha, cats, flag, items, pick, vals, so that deleting the
sheet "Local" (and with it alpha, which nothing uses) moves every other name up by one. cats,
flag, items and pick are used by the chart and the controls alone.

Written here as XML (Excel's layout of a chart part, a legacy drawing and control-properties
parts), so the script needs nothing beyond the standard library:

    /usr/bin/python3 tests/data/WorkbookFile/make_name_links.py [OUTPUT_FOLDER]
"""
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

NAMES = [("alpha", 1, "Local!$A$1"), ("cats", None, "Data!$B$1:$B$3"), ("flag", None, "Data!$D$2"),
         ("items", None, "Data!$B$1:$B$3"), ("pick", None, "Data!$D$1"), ("vals", None, "Data!$A$1:$A$3")]


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, REL, t, target) for i, t, target in items)
    return DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % body


CONTENT_TYPES = DECL + (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
    '<Override PartName="/xl/charts/chart1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>'
    '<Override PartName="/xl/ctrlProps/ctrlProp1.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
    '<Override PartName="/xl/ctrlProps/ctrlProp2.xml" ContentType="application/vnd.ms-excel.controlproperties+xml"/>'
    '</Types>')


def workbook():
    names = "".join('<definedName name="%s"%s>%s</definedName>' % (n, ' localSheetId="%d"' % s if s is not None else "", f)
                    for n, s, f in NAMES)
    return DECL + ('<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                   '<sheet name="Local" sheetId="2" r:id="rId2"/></sheets><definedNames>%s</definedNames></workbook>'
                   % (MAIN, REL, names))


def data_sheet():
    rows = "".join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="inlineStr"><is><t>P%d</t></is></c>%s</row>'
                   % (r, r, r * 10, r, r, '<c r="E1"><f>SUM(vals)</f><v>60</v></c>' if r == 1 else "")
                   for r in (1, 2, 3))
    controls = "".join(
        '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="%d" r:id="rIdC%d" name="%s">'
        '<controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0"><anchor moveWithCells="1"><from>'
        '<xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to>'
        '<xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></to></anchor>'
        '</controlPr></control></mc:Choice><mc:Fallback><control shapeId="%d" r:id="rIdC%d" name="%s"/></mc:Fallback>'
        '</mc:AlternateContent>' % (sid, k, name, c1, r1, c2, r2, sid, k, name)
        for k, sid, name, c1, r1, c2, r2 in ((1, 1025, "List Box 1", 6, 1, 8, 6), (2, 1026, "Check Box 2", 6, 7, 8, 8)))
    return DECL + (
        '<worksheet xmlns="%s" xmlns:r="%s" xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
        'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
        '<dimension ref="A1:E3"/><sheetData>%s</sheetData>'
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        '<drawing r:id="rIdD"/><legacyDrawing r:id="rIdVml"/><controls>%s</controls></worksheet>' % (MAIN, REL, rows, controls))


LOCAL_SHEET = DECL + ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>' % MAIN)

DRAWING = DECL + (
    '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<xdr:twoCellAnchor><xdr:from><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
    '<xdr:to><xdr:col>16</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
    '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>'
    '<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic>'
    '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">'
    '<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="%s" r:id="rId1"/>'
    '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>' % REL)


def chart():
    cats = "".join('<c:pt idx="%d"><c:v>P%d</c:v></c:pt>' % (i, i + 1) for i in range(3))
    vals = "".join('<c:pt idx="%d"><c:v>%d</c:v></c:pt>' % (i, (i + 1) * 10) for i in range(3))
    return DECL + (
        '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s"><c:chart><c:plotArea><c:layout/>'
        '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
        '<c:ser><c:idx val="0"/><c:order val="0"/>'
        '<c:cat><c:strRef><c:f>cats</c:f><c:strCache><c:ptCount val="3"/>%s</c:strCache></c:strRef></c:cat>'
        '<c:val><c:numRef><c:f>vals</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="3"/>%s'
        '</c:numCache></c:numRef></c:val></c:ser>'
        '<c:axId val="1"/><c:axId val="2"/></c:barChart>'
        '<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea><c:plotVisOnly val="1"/></c:chart></c:chartSpace>'
        % (REL, cats, vals))


def vml():
    shapes = [
        (1025, "List", "6, 0, 1, 0, 8, 0, 6, 0", "<x:FmlaLink>pick</x:FmlaLink><x:FmlaRange>items</x:FmlaRange><x:SelType>Single</x:SelType>"),
        (1026, "Checkbox", "6, 0, 7, 0, 8, 0, 8, 0", "<x:FmlaLink>flag</x:FmlaLink>"),
    ]
    body = "".join(
        '<v:shape id="_x0000_s%d" type="#_x0000_t201" style="position:absolute;width:100pt;height:20pt;z-index:%d" '
        'filled="f" stroked="f"><x:ClientData ObjectType="%s"><x:Anchor>%s</x:Anchor><x:AutoFill>False</x:AutoFill>'
        '<x:AutoLine>False</x:AutoLine>%s</x:ClientData></v:shape>' % (sid, k + 1, kind, anchor, extra)
        for k, (sid, kind, anchor, extra) in enumerate(shapes))
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/>'
            '</o:shapelayout><v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">'
            '<v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" o:connecttype="rect"/></v:shapetype>%s</xml>' % body)


def ctrl_prop(attrs):
    return DECL + '<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" %s/>' % attrs


def build(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", workbook())
        z.writestr("xl/_rels/workbook.xml.rels",
                   rels([("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml")]))
        z.writestr("xl/worksheets/sheet1.xml", data_sheet())
        z.writestr("xl/worksheets/sheet2.xml", LOCAL_SHEET)
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels",
                   rels([("rIdD", "drawing", "../drawings/drawing1.xml"), ("rIdVml", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
                         ("rIdC1", "ctrlProp", "../ctrlProps/ctrlProp1.xml"), ("rIdC2", "ctrlProp", "../ctrlProps/ctrlProp2.xml")]))
        z.writestr("xl/drawings/drawing1.xml", DRAWING)
        z.writestr("xl/drawings/_rels/drawing1.xml.rels", rels([("rId1", "chart", "../charts/chart1.xml")]))
        z.writestr("xl/charts/chart1.xml", chart())
        z.writestr("xl/drawings/vmlDrawing1.vml", vml())
        z.writestr("xl/ctrlProps/ctrlProp1.xml", ctrl_prop('objectType="List" dx="16" fmlaLink="pick" fmlaRange="items" sel="0"'))
        z.writestr("xl/ctrlProps/ctrlProp2.xml", ctrl_prop('objectType="CheckBox" fmlaLink="flag" lockText="1"'))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    build(os.path.join(out, "name-links.xlsx"))


if __name__ == "__main__":
    main()
