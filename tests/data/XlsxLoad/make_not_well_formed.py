#!/usr/bin/python3
"""Writes the packages of the not-well-formed parts tests: one small workbook, and copies of it
in which one part is not well-formed XML (an end tag dropped or changed, the part cut in the middle
of an element, a reference to no entity) or is missing.

    /usr/bin/python3 make_not_well_formed.py        (from any folder; writes beside this script)

Each package is written with zipfile, stored, its entries in a fixed order with a fixed date, so
that every run gives the same bytes. tools/oracles/lo-not-well-formed.py opens them in LibreOffice
and prints what it shows.

The sound workbook (broken-none.xlsx): one sheet, A1 = 1, B1 = "a" and B2 = "x" from the shared
strings, C2 = 0.5 in the cell format 1 (0.00%), A3 = 3; its document title is "Kept".
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

PARTS = [
    ("[Content_Types].xml", DECL +
     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\n'
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>\n'
     '<Default Extension="xml" ContentType="application/xml"/>\n'
     '<Override PartName="/xl/workbook.xml" '
     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>\n'
     '<Override PartName="/xl/worksheets/sheet1.xml" '
     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>\n'
     '<Override PartName="/xl/sharedStrings.xml" '
     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>\n'
     '<Override PartName="/xl/styles.xml" '
     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>\n'
     '<Override PartName="/docProps/core.xml" '
     'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>\n'
     '</Types>\n'),
    ("_rels/.rels", DECL +
     '<Relationships xmlns="%s">\n'
     '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>\n'
     '<Relationship Id="rId2" Type="%s/metadata/core-properties" Target="docProps/core.xml"/>\n'
     '</Relationships>\n' % (PKG_REL, REL, PKG_REL)),
    ("docProps/core.xml", DECL +
     '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
     'xmlns:dc="http://purl.org/dc/elements/1.1/">\n'
     '<dc:title>Kept</dc:title>\n'
     '<dc:subject>Left out when the part breaks before it</dc:subject>\n'
     '<dc:creator>make_not_well_formed.py</dc:creator>\n'
     '</cp:coreProperties>\n'),
    ("xl/workbook.xml", DECL +
     '<workbook xmlns="%s" xmlns:r="%s">\n'
     '<sheets>\n'
     '<sheet name="Data" sheetId="1" r:id="rId1"/>\n'
     '</sheets>\n'
     '</workbook>\n' % (MAIN, REL)),
    ("xl/_rels/workbook.xml.rels", DECL +
     '<Relationships xmlns="%s">\n'
     '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>\n'
     '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>\n'
     '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/>\n'
     '</Relationships>\n' % (PKG_REL, REL, REL, REL)),
    ("xl/styles.xml", DECL +
     '<styleSheet xmlns="%s">\n'
     '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>\n'
     '<fills count="2"><fill><patternFill patternType="none"/></fill>'
     '<fill><patternFill patternType="gray125"/></fill></fills>\n'
     '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>\n'
     '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>\n'
     '<cellXfs count="2">\n'
     '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>\n'
     '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>\n'
     '</cellXfs>\n'
     '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>\n'
     '</styleSheet>\n' % MAIN),
    ("xl/sharedStrings.xml", DECL +
     '<sst xmlns="%s" count="2" uniqueCount="2">\n'
     '<si><t>a</t></si>\n'
     '<si><t>x</t></si>\n'
     '</sst>\n' % MAIN),
    ("xl/worksheets/sheet1.xml", DECL +
     '<worksheet xmlns="%s" xmlns:r="%s">\n'
     '<sheetData>\n'
     '<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row>\n'
     '<row r="2"><c r="B2" t="s"><v>1</v></c><c r="C2" s="1"><v>0.5</v></c></row>\n'
     '<row r="3"><c r="A3"><v>3</v></c></row>\n'
     '</sheetData>\n'
     '<mergeCells count="1"><mergeCell ref="D1:E1"/></mergeCells>\n'
     '</worksheet>\n' % (MAIN, REL)),
]


def replaced(old, new):
    def change(text):
        assert text.count(old) == 1, old
        return text.replace(old, new)
    return change


def cut_after(mark):
    def change(text):
        assert text.count(mark) == 1, mark
        return text[:text.index(mark) + len(mark)]
    return change


# name: (part, change of its text; None leaves the part out)
VARIANTS = {
    "none": (None, None),
    # The sheet: its end tag of sheetData dropped, cut in the middle of a cell's start tag, a
    # reference to no entity in a value, a cell closed by its row's end tag.
    "sheet-no-sheetdata-end": ("xl/worksheets/sheet1.xml", replaced("</sheetData>\n", "")),
    "sheet-cut": ("xl/worksheets/sheet1.xml", cut_after('<c r="C2" s=')),
    "sheet-bad-entity": ("xl/worksheets/sheet1.xml", replaced("<v>0.5</v>", "<v>0&bogus;5</v>")),
    "sheet-mismatched": ("xl/worksheets/sheet1.xml", replaced("<v>3</v></c></row>", "<v>3</v></row>")),
    # The shared strings cut after the first item, and without the second item's end tag.
    "sst-cut": ("xl/sharedStrings.xml", cut_after("<si><t>a</t></si>")),
    "sst-no-si-end": ("xl/sharedStrings.xml", replaced("<si><t>x</t></si>", "<si><t>x</t>")),
    # The styles cut after the first cell format.
    "styles-cut": ("xl/styles.xml", cut_after('<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>')),
    # The document properties cut after the title.
    "core-cut": ("docProps/core.xml", cut_after("<dc:title>Kept</dc:title>")),
    # What a package cannot be read without: refused, naming the part.
    "workbook-cut": ("xl/workbook.xml", cut_after('<sheet name="Data" sheetId')),
    "workbook-rels-cut": ("xl/_rels/workbook.xml.rels", cut_after('<Relationship Id="rId2" Type')),
    "content-types-cut": ("[Content_Types].xml", cut_after('<Override PartName="/xl/workbook.xml" ')),
    "no-package-rels": ("_rels/.rels", None),
    # Cut right after a tag: a row's start tag, the root's start tag of the shared strings and of
    # the workbook part; the shared strings left out while the cells name their strings.
    "sheet-cut-after-row": ("xl/worksheets/sheet1.xml", cut_after('<row r="2">')),
    "sst-cut-after-root": ("xl/sharedStrings.xml", cut_after('count="2" uniqueCount="2">')),
    "workbook-cut-after-root": ("xl/workbook.xml", cut_after('xmlns:r="%s">' % REL)),
    "no-sst": ("xl/sharedStrings.xml", None),
    # Read past with a notice: a "<" that starts no tag before a cell, a reference to no entity
    # between rows, something after the root of the package relationships.
    "sheet-stray-lt": ("xl/worksheets/sheet1.xml", replaced('<c r="B2"', '<<c r="B2"')),
    "sheet-entity-between": ("xl/worksheets/sheet1.xml", replaced('</row>\n<row r="3">', '</row>&bogus;\n<row r="3">')),
    "package-rels-after-root": ("_rels/.rels", replaced("</Relationships>\n", "</Relationships>\n<junk/>\n")),
}


def write(name, part, change):
    path = os.path.join(HERE, "broken-%s.xlsx" % name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for entry, text in PARTS:
            if entry == part:
                if change is None:
                    continue
                text = change(text)
            info = zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))


def main():
    for name, (part, change) in VARIANTS.items():
        write(name, part, change)


if __name__ == "__main__":
    main()
