#!/usr/bin/python3
"""Writes the small packages whose page setups and document properties leave things unstated, or
state them outside their range, or relate a part with a type of its own; tests/WorkbookFile and
tools/dump-compare.py (python3-openpyxl) read them, tools/oracles/lo-stated-defaults.py compares
them with LibreOffice.

    /usr/bin/python3 tests/data/XlsxSettings/make_stated_defaults.py

- pagesetup-stated.xlsx: four sheets whose pageSetup says, in turn: nothing of the orientation
  ("Unstated"); scale="0" and copies="0" beside a landscape orientation, as LibreOffice writes a
  page setup it has no printer for ("ZeroScale"); orientation="default" with the largest scale
  ("Default"); a scale of 401 and 70000 copies ("TooLarge").
- coreprops-strict-type.xlsx: the core-properties part related with the strict namespace's type
  (http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/core-properties).
- coreprops-misspelled-type.xlsx: the same part related with a misspelled type.
Both core-properties parts are docProps/core.xml, declared with their content type.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_DOC = REL + "/officeDocument"
CORE_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
CORE_CT = "application/vnd.openxmlformats-package.core-properties+xml"

PAGE_SETUPS = [
    ("Unstated", '<pageSetup paperSize="9"/>'),
    ("ZeroScale", '<pageSetup paperSize="9" scale="0" orientation="landscape" usePrinterDefaults="0" '
                  'horizontalDpi="300" verticalDpi="300" copies="0"/>'),
    ("Default", '<pageSetup paperSize="9" scale="400" orientation="default" copies="2"/>'),
    ("TooLarge", '<pageSetup paperSize="9" scale="401" orientation="portrait" copies="70000"/>'),
]

CORE = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
        '<dc:title>Plot census</dc:title><dc:creator>Ana Ruiz</dc:creator><cp:keywords>moss</cp:keywords>'
        '<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-17T08:30:00Z</dcterms:created>'
        '</cp:coreProperties>')


# The normal style in Calibri 11, as spreadsheets write it.
STYLES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/>'
          '<scheme val="minor"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/><right/>'
          '<top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" '
          'fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" '
          'borderId="0" xfId="0"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" '
          'builtinId="0"/></cellStyles></styleSheet>' % MAIN)


def sheet_xml(page_setup):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="%s" xmlns:r="%s"><sheetFormatPr defaultRowHeight="15"/><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>%s'
            '</worksheet>' % (MAIN, REL, page_setup))


def write(name, sheets, core_type=None):
    """A package of the sheets (name, page setup) with docProps/core.xml related by core_type."""
    types = ['<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
             '<Default Extension="xml" ContentType="application/xml"/>',
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>',
             '<Override PartName="/xl/styles.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>']
    rels = ['<Relationship Id="rId1" Type="%s" Target="xl/workbook.xml"/>' % OFFICE_DOC]
    if core_type:
        types.append('<Override PartName="/docProps/core.xml" ContentType="%s"/>' % CORE_CT)
        rels.append('<Relationship Id="rId2" Type="%s" Target="docProps/core.xml"/>' % core_type)
    book_sheets = []
    book_rels = ['<Relationship Id="rIdStyles" Type="%s/styles" Target="styles.xml"/>' % REL]
    for i, (sheet, _) in enumerate(sheets, 1):
        types.append('<Override PartName="/xl/worksheets/sheet%d.xml" '
                     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' % i)
        book_sheets.append('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (sheet, i, i))
        book_rels.append('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, REL, i))
    with zipfile.ZipFile(os.path.join(HERE, name), "w", zipfile.ZIP_DEFLATED) as z:
        def put(part, text):
            z.writestr(zipfile.ZipInfo(part, (2024, 5, 17, 8, 30, 0)), text)
        put("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">%s</Types>' % "".join(types))
        put("_rels/.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="%s">%s</Relationships>' % (PKG, "".join(rels)))
        put("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets><calcPr calcId="191029"/></workbook>'
            % (MAIN, REL, "".join(book_sheets)))
        put("xl/styles.xml", STYLES)
        put("xl/_rels/workbook.xml.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="%s">%s</Relationships>' % (PKG, "".join(book_rels)))
        for i, (_, setup) in enumerate(sheets, 1):
            put("xl/worksheets/sheet%d.xml" % i, sheet_xml(setup))
        if core_type:
            put("docProps/core.xml", CORE)


def main():
    write("pagesetup-stated.xlsx", PAGE_SETUPS, CORE_TYPE)
    one = [("Sheet1", "")]
    write("coreprops-strict-type.xlsx", one,
          "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/core-properties")
    write("coreprops-misspelled-type.xlsx", one,
          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-propertis")


if __name__ == "__main__":
    main()
