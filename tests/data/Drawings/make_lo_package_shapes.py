"""Makes lo-package-shapes.xlsx and lo-package-shapes.xls, fixtures of the drawing tests:

  /usr/bin/python3 tests/data/Drawings/make_lo_package_shapes.py

The package is written here part by part: one sheet whose drawing holds a five-point star, a right
arrow, a rectangular callout (preset shapes whose geometry has adjust values and guides), a free
form (custom geometry with a moving, a line, a curve and a closing path command) and a group of a
star and a rectangle. LibreOffice (soffice, headless) saves it as .xls: it writes the shapes'
geometry as the array properties of their property tables (vertices, segments, guides, handles),
with lengths of its own.
"""

import os
import shutil
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "lo-package-shapes"

A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
XDR = 'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
PKG_REL = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>
</Types>"""

ROOT_RELS = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships {PKG_REL}><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>"""

WORKBOOK = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook {MAIN} {R}><sheets><sheet name="Shapes" sheetId="1" r:id="rId1"/></sheets></workbook>"""

WORKBOOK_RELS = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships {PKG_REL}><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""

SHEET = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet {MAIN} {R}><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Shapes</t></is></c></row></sheetData>
<drawing r:id="rId1"/></worksheet>"""

SHEET_RELS = f"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships {PKG_REL}><Relationship Id="rId1" Type="{REL}/drawing" Target="../drawings/drawing1.xml"/></Relationships>"""


def xfrm(x, y, cx, cy, child=False):
    extra = f'<a:chOff x="{x}" y="{y}"/><a:chExt cx="{cx}" cy="{cy}"/>' if child else ""
    return f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/>{extra}</a:xfrm>'


def sp(shape_id, name, geometry, x, y, cx=1200000, cy=900000, fill="4472C4"):
    return (f'<xdr:sp><xdr:nvSpPr><xdr:cNvPr id="{shape_id}" name="{name}"/><xdr:cNvSpPr/></xdr:nvSpPr>'
            f'<xdr:spPr>{xfrm(x, y, cx, cy)}{geometry}<a:solidFill><a:srgbClr val="{fill}"/></a:solidFill>'
            f'<a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></xdr:spPr></xdr:sp>')


def preset(name, adjust=""):
    return f'<a:prstGeom prst="{name}"><a:avLst>{adjust}</a:avLst></a:prstGeom>'


FREEFORM = ('<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>'
            '<a:pathLst><a:path w="1000" h="800">'
            '<a:moveTo><a:pt x="0" y="800"/></a:moveTo><a:lnTo><a:pt x="500" y="0"/></a:lnTo>'
            '<a:cubicBezTo><a:pt x="700" y="200"/><a:pt x="900" y="400"/><a:pt x="1000" y="800"/></a:cubicBezTo>'
            '<a:close/></a:path></a:pathLst></a:custGeom>')


def anchored(frm, to, body):
    return (f'<xdr:twoCellAnchor><xdr:from><xdr:col>{frm[0]}</xdr:col><xdr:colOff>0</xdr:colOff>'
            f'<xdr:row>{frm[1]}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>{to[0]}</xdr:col>'
            f'<xdr:colOff>0</xdr:colOff><xdr:row>{to[1]}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            f'{body}<xdr:clientData/></xdr:twoCellAnchor>')


def drawing():
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="10" name="Pair"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             f'<xdr:grpSpPr>{xfrm(0, 3000000, 3000000, 1000000, True)}</xdr:grpSpPr>'
             + sp(11, "Inner star", preset("star5"), 0, 3000000, 1200000, 1000000, "FFC000")
             + sp(12, "Inner box", preset("rect"), 1800000, 3000000, 1200000, 1000000, "70AD47")
             + '</xdr:grpSp>')
    anchors = [
        anchored((1, 1), (3, 6), sp(2, "Star", preset("star5"), 0, 0)),
        anchored((4, 1), (6, 6), sp(3, "Arrow", preset("rightArrow", '<a:gd name="adj1" fmla="val 40000"/>'), 0, 0)),
        anchored((7, 1), (9, 6), sp(4, "Callout", preset("wedgeRectCallout"), 0, 0)),
        anchored((1, 8), (3, 13), sp(5, "Freeform", FREEFORM, 0, 0)),
        anchored((4, 8), (9, 13), group),
    ]
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<xdr:wsDr {XDR} {A} {R}>{"".join(anchors)}</xdr:wsDr>'


def main():
    package = os.path.join(HERE, NAME + ".xlsx")
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS),
                           ("xl/workbook.xml", WORKBOOK), ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
                           ("xl/worksheets/sheet1.xml", SHEET), ("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS),
                           ("xl/drawings/drawing1.xml", drawing())):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text)
    tmp = tempfile.mkdtemp(prefix="lo-package-shapes-")
    try:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", HERE, package], check=True, capture_output=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
