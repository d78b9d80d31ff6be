"""Makes lo-shapes.xlsx and lo-shapes.xls, the LibreOffice fixtures of the drawing tests:

  /usr/bin/python3 tests/data/XlsxDrawings/make_libreoffice_fixtures.py

A flat OpenDocument spreadsheet written here (a rectangle, an ellipse, a right arrow, a connector
between the rectangle and the ellipse, a group inside a group, a text box with two paragraphs of
mixed runs, a cropped picture, and two free forms: a polygon and a closed curve, which a package
keeps as custom outlines and a binary file as not-primitive shapes) is saved by LibreOffice (soffice, headless) as .xlsx and as .xls,
so that both file kinds of the same drawing can be compared.
"""

import base64
import io
import os
import shutil
import subprocess
import tempfile

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')


def png():
    img = Image.new("RGB", (60, 40), (20, 120, 220))
    ImageDraw.Draw(img).ellipse([10, 5, 50, 35], fill=(250, 220, 0))
    data = io.BytesIO()
    img.save(data, format="PNG")
    return base64.b64encode(data.getvalue()).decode()


def document():
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="red" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000" draw:stroke="solid" svg:stroke-color="#0000ff" svg:stroke-width="0.1cm"/></style:style>
 <style:style style:name="green" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#00ff00"/></style:style>
 <style:style style:name="box" style:family="graphic"><style:graphic-properties draw:fill="none" draw:stroke="solid" svg:stroke-color="#000000"/></style:style>
 <style:style style:name="crop" style:family="graphic"><style:graphic-properties fo:clip="rect(0.1cm, 0.2cm, 0.1cm, 0.2cm)"/></style:style>
 <style:style style:name="bold" style:family="text"><style:text-properties fo:font-weight="bold" fo:color="#c00000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Shapes">
<table:shapes>
 <draw:rect draw:id="r1" draw:name="Rectangle" draw:style-name="red" svg:x="1cm" svg:y="1cm" svg:width="3cm" svg:height="2cm"/>
 <draw:ellipse draw:id="e1" draw:name="Ellipse" draw:style-name="green" svg:x="7cm" svg:y="1cm" svg:width="3cm" svg:height="2cm"/>
 <draw:connector draw:name="Connector" draw:type="line" draw:start-shape="r1" draw:start-glue-point="1" draw:end-shape="e1" draw:end-glue-point="3" svg:x1="4cm" svg:y1="2cm" svg:x2="7cm" svg:y2="2cm"/>
 <draw:custom-shape draw:name="Arrow" draw:style-name="green" svg:x="1cm" svg:y="5cm" svg:width="4cm" svg:height="1.5cm"><draw:enhanced-geometry draw:type="right-arrow" svg:viewBox="0 0 21600 21600"/></draw:custom-shape>
 <draw:g draw:name="Outer">
  <draw:rect draw:name="Outer rectangle" draw:style-name="red" svg:x="7cm" svg:y="5cm" svg:width="2cm" svg:height="1cm"/>
  <draw:g draw:name="Inner">
   <draw:ellipse draw:name="Inner ellipse" draw:style-name="green" svg:x="9.5cm" svg:y="5cm" svg:width="1cm" svg:height="1cm"/>
   <draw:rect draw:name="Inner rectangle" draw:style-name="red" svg:x="9.5cm" svg:y="6.5cm" svg:width="1cm" svg:height="1cm"/>
  </draw:g>
 </draw:g>
 <draw:frame draw:name="Text box" draw:style-name="box" svg:x="1cm" svg:y="9cm" svg:width="6cm" svg:height="2cm"><draw:text-box><text:p>First <text:span text:style-name="bold">bold</text:span> words</text:p><text:p>Second paragraph</text:p></draw:text-box></draw:frame>
 <draw:polygon draw:name="Polygon" draw:style-name="red" svg:x="1cm" svg:y="13cm" svg:width="3cm" svg:height="2cm" svg:viewBox="0 0 3000 2000" draw:points="0,2000 1500,0 3000,2000 1500,1200"/>
 <draw:path draw:name="Curve" draw:style-name="green" svg:x="6cm" svg:y="13cm" svg:width="3cm" svg:height="2cm" svg:viewBox="0 0 3000 2000" svg:d="M 0 0 C 1000 2000 2000 0 3000 2000 Z"/>
 <draw:frame draw:name="Cropped picture" draw:style-name="crop" svg:x="8cm" svg:y="9cm" svg:width="3cm" svg:height="2cm"><draw:image><office:binary-data>{png()}</office:binary-data></draw:image></draw:frame>
</table:shapes>
<table:table-column table:number-columns-repeated="12"/>
<table:table-row><table:table-cell office:value-type="string"><text:p>Shapes</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
"""


def main():
    tmp = tempfile.mkdtemp(prefix="lo-fixtures-")
    try:
        source = os.path.join(tmp, "lo-shapes.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document())
        for kind in ("xlsx", "xls"):
            subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                            "--convert-to", kind, "--outdir", HERE, source], check=True, capture_output=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
