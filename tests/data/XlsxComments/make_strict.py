#!/usr/bin/python3
"""Writes strict.xlsx, an ISO strict package (purl.oclc.org namespaces) whose comments tie to
DrawingML shapes by shapeId (run with Debian's python3):

  /usr/bin/python3 tests/data/XlsxComments/make_strict.py

Sheet "Strict":
- A1 "First" by Ann, shapeId 2: the shape "Comment 1" (twoCellAnchor B1:D4, offsets) draws it;
- C5 "Hidden one" by Bob, shapeId 3: the hidden shape "Comment 2" (F5:H9);
- D7 "Same shape" by Cy, shapeId 3 again: the first comment of a shape id stays, so it is dropped;
- E9 "No shape" by Ann, shapeId 9: no shape has that id, so it is dropped;
- the rectangle "Rectangle 4" (id 4, no comment) stays a drawing object;
- the VML part holds a button and a comment shape for A1: in a strict package comments do not take
  their boxes from VML, while the button is a control as in any package.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
S = "http://purl.oclc.org/ooxml/spreadsheetml/main"
R = "http://purl.oclc.org/ooxml/officeDocument/relationships"
XDR = "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"
A = "http://purl.oclc.org/ooxml/drawingml/main"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/><Override PartName="/xl/comments1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"/></Types>"""


def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">' % PR +
            "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, R, t, target) for i, t, target in items) +
            "</Relationships>")


WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="%s" xmlns:r="%s" conformance="strict"><sheets><sheet name="Strict" sheetId="1" r:id="rId1"/></sheets></workbook>""" % (S, R)

SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="%s" xmlns:r="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData><drawing r:id="rId1"/><legacyDrawing r:id="rId2"/></worksheet>""" % (S, R)


def anchor(shape_id, name, c1, r1, c2, r2, hidden=False, look=""):
    return ('<xdr:twoCellAnchor><xdr:from><xdr:col>%d</xdr:col><xdr:colOff>19050</xdr:colOff><xdr:row>%d</xdr:row>'
            '<xdr:rowOff>9525</xdr:rowOff></xdr:from><xdr:to><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff>'
            '<xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr>'
            '<xdr:cNvPr id="%d" name="%s"%s/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>%s</xdr:spPr></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>'
            % (c1, r1, c2, r2, shape_id, name, ' hidden="1"' if hidden else "", look))


# The fill and outline of the first comment's shape, which its box takes.
LOOK = ('<a:solidFill><a:srgbClr val="FFCC00"/></a:solidFill>'
        '<a:ln w="25400"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>')


DRAWING = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s">' % (XDR, A) +
           anchor(2, "Comment 1", 1, 0, 3, 3, look=LOOK) + anchor(3, "Comment 2", 5, 4, 7, 8, hidden=True) +
           anchor(4, "Rectangle 4", 10, 10, 12, 14) + "</xdr:wsDr>")

COMMENTS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<comments xmlns="%s"><authors><author>Ann</author><author>Bob</author><author>Cy</author></authors><commentList>
<comment ref="A1" authorId="0" shapeId="2"><text><r><t>First</t></r></text></comment>
<comment ref="C5" authorId="1" shapeId="3"><text><r><t>Hidden one</t></r></text></comment>
<comment ref="D7" authorId="2" shapeId="3"><text><r><t>Same shape</t></r></text></comment>
<comment ref="E9" authorId="0" shapeId="9"><text><r><t>No shape</t></r></text></comment>
</commentList></comments>""" % S

VML = """<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">
<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe"/>
<v:shape id="_x0000_s1025" type="#_x0000_t202" style="visibility:visible" fillcolor="#ffffe1"><v:textbox><div>First</div></v:textbox>
<x:ClientData ObjectType="Note"><x:Anchor>5, 15, 10, 2, 7, 6, 14, 10</x:Anchor><x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>
<v:shape id="_x0000_s1026" type="#_x0000_t201" fillcolor="buttonFace [67]"><v:textbox><div>Press</div></v:textbox>
<x:ClientData ObjectType="Button"><x:Anchor>1, 0, 20, 0, 3, 0, 22, 0</x:Anchor><x:FmlaMacro>[0]!Pressed</x:FmlaMacro></x:ClientData></v:shape>
</xml>"""


def main():
    path = os.path.join(HERE, "strict.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", rels(("rId1", "officeDocument", "xl/workbook.xml")))
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", rels(("rId1", "worksheet", "worksheets/sheet1.xml")))
        z.writestr("xl/worksheets/sheet1.xml", SHEET)
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels",
                   rels(("rId1", "drawing", "../drawings/drawing1.xml"), ("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
                        ("rId3", "comments", "../comments1.xml")))
        z.writestr("xl/drawings/drawing1.xml", DRAWING)
        z.writestr("xl/drawings/vmlDrawing1.vml", VML)
        z.writestr("xl/comments1.xml", COMMENTS)
    print(path)


if __name__ == "__main__":
    main()
