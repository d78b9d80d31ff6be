#!/usr/bin/python3
"""Writes the packages of the damaged-parts tests: one small deflated workbook, and copies of it in
which one part's compressed data is damaged, one part is missing, one relationship names no part
or a part the package lacks, one sheet's relationships part is not well-formed, or one part is lost
whole. The damage of
the third sheet ("sheet3") lies in its row 145, within the first block an XML reader reads.

    /usr/bin/python3 make_damaged_parts.py        (from any folder; writes beside this script)

Each package is written with zipfile, deflated (zlib level 6), its entries in a fixed order with a
fixed date, so that every run gives the same bytes. The damage is one byte of an entry's deflate
data turned into its complement; the byte is the first, from the chosen place on, whose change
makes Python's raw inflater stop with an error, so that the part cannot be inflated past it (the
directory's CRC is left as it was). One more package (damaged-sheet3-checksum.xlsx) has a
changed byte that still inflates: its third sheet is deflated in stored blocks (level 0), and one
bit of the value of C150 is flipped in them, so that it inflates to its end, well-formed, into
other text ("74" for "75") that only the CRC-32 tells of (Python's zipfile finds the bad CRC).
tools/oracles/lo-damaged-parts.py opens the packages in LibreOffice and prints what it shows.

The sound workbook (damaged-none.xlsx): sheet "Data" holds A1 = "n", B1 = "t", A2 = 1, B2 = "a",
A3 = 2, B3 = "b" and the table "T1" over A1:B3; sheet "Notes" holds A1 = 5 with a comment
"look"; sheet "Big" holds 300 rows of A = the row number, B = "r" and the row number (shared),
C = the row number halved. It has a theme of its own (read, as the workbook part names a later
default theme version than the built-in one) and core properties (a title).

A whole part lost: empty, its declaration alone, cut inside its first tag, its deflate data failing
in its first byte (the reserved block type) or stored under a compression method no reader knows
(99); and a stray "<" inside the first start tag of a sheet's relationships part, or that tag's "<"
lost. The first sheet names its table and its printer settings by relationship ids: two variants
lose those relationships (the relationships part left out, or its ids changed). One variant
(damaged-no-workbook-pr.xlsx) is whole: its workbook part has no workbookPr.

One byte changed in a part that stays well-formed (its checksum right): a root in another namespace,
an element or attribute name the format does not give, a relationship of another type, two
attributes without white space between them, bytes that are not UTF-8; a sheet's name or state
that cannot be used, a tag whose "<" is changed, read as text between two elements or before an
element's first child, and the name of an attribute of the relationships namespace damaged.
"""
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
BIG_ROWS = 300

STRINGS = ["n", "t", "a", "b", "look"] + ["r%d" % i for i in range(1, BIG_ROWS + 1)]


def rels(*items):
    return DECL + '<Relationships xmlns="%s">\n%s</Relationships>\n' % (
        PKG_REL, "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>\n' % item for item in items))


def big_sheet():
    rows = []
    for r in range(1, BIG_ROWS + 1):
        rows.append('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d" t="s"><v>%d</v></c><c r="C%d"><v>%s</v></c></row>\n'
                    % (r, r, r, r, STRINGS.index("r%d" % r), r, repr(r / 2)))
    return DECL + '<worksheet xmlns="%s" xmlns:r="%s">\n<sheetData>\n%s</sheetData>\n</worksheet>\n' % (
        MAIN, REL, "".join(rows))


VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
       'xmlns:x="urn:schemas-microsoft-com:office:excel">\n'
       '<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">'
       '<v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>\n'
       '<v:shape id="_x0000_s1025" type="#_x0000_t202" style="position:absolute;margin-left:60pt;margin-top:2pt;'
       'width:100pt;height:50pt;z-index:1;visibility:hidden" fillcolor="#ffffe1" o:insetmode="auto">'
       '<v:textbox/><x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/>'
       '<x:Anchor>1, 15, 0, 2, 3, 15, 3, 16</x:Anchor><x:AutoFill>False</x:AutoFill>'
       '<x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>\n'
       '</xml>\n')

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
COLORS = [("dk1", "000000"), ("lt1", "FFFFFF"), ("dk2", "44546A"), ("lt2", "E7E6E6"), ("accent1", "4472C4"),
          ("accent2", "ED7D31"), ("accent3", "A5A5A5"), ("accent4", "FFC000"), ("accent5", "5B9BD5"),
          ("accent6", "70AD47"), ("hlink", "0563C1"), ("folHlink", "954F72")]
SOLID = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>'
THEME = (DECL + '<a:theme xmlns:a="%s" name="Damaged parts">\n<a:themeElements>\n<a:clrScheme name="Parts">%s</a:clrScheme>\n'
         '<a:fontScheme name="Parts"><a:majorFont><a:latin typeface="Cambria"/><a:ea typeface=""/><a:cs typeface=""/>'
         '</a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
         '</a:fontScheme>\n<a:fmtScheme name="Parts"><a:fillStyleLst>%s%s%s</a:fillStyleLst>'
         '<a:lnStyleLst><a:ln w="6350">%s</a:ln><a:ln w="12700">%s</a:ln><a:ln w="19050">%s</a:ln></a:lnStyleLst>'
         '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>'
         '<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>%s%s%s</a:bgFillStyleLst>'
         '</a:fmtScheme>\n</a:themeElements>\n</a:theme>\n'
         % ((A, "".join('<a:%s><a:srgbClr val="%s"/></a:%s>' % (n, v, n) for n, v in COLORS)) + (SOLID,) * 9))

PARTS = [
    ("[Content_Types].xml", DECL +
     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\n'
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>\n'
     '<Default Extension="xml" ContentType="application/xml"/>\n'
     '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>\n'
     '<Default Extension="bin" ContentType="%sprinterSettings"/>\n'
     '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>\n'
     '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>\n'
     '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="%sworksheet+xml"/>\n'
     '<Override PartName="/xl/worksheets/sheet3.xml" ContentType="%sworksheet+xml"/>\n'
     '<Override PartName="/xl/tables/table1.xml" ContentType="%stable+xml"/>\n'
     '<Override PartName="/xl/comments1.xml" ContentType="%scomments+xml"/>\n'
     '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/>\n'
     '<Override PartName="/xl/styles.xml" ContentType="%sstyles+xml"/>\n'
     '<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>\n'
     '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>\n'
     '</Types>\n' % ((CT,) * 9)),
    ("_rels/.rels", rels(("rId1", REL, "officeDocument", "xl/workbook.xml"),
                         ("rId2", PKG_REL, "metadata/core-properties", "docProps/core.xml"))),
    ("docProps/core.xml", DECL +
     '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
     'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Damaged parts</dc:title>'
     '<dc:creator>make_damaged_parts.py</dc:creator></cp:coreProperties>\n'),
    ("xl/workbook.xml", DECL +
     '<workbook xmlns="%s" xmlns:r="%s">\n<workbookPr defaultThemeVersion="164011"/>\n<sheets>\n'
     '<sheet name="Data" sheetId="1" r:id="rId1"/>\n'
     '<sheet name="Notes" sheetId="2" r:id="rId2"/>\n'
     '<sheet name="Big" sheetId="3" r:id="rId3"/>\n'
     '</sheets>\n</workbook>\n' % (MAIN, REL)),
    ("xl/_rels/workbook.xml.rels", rels(("rId1", REL, "worksheet", "worksheets/sheet1.xml"),
                                        ("rId2", REL, "worksheet", "worksheets/sheet2.xml"),
                                        ("rId3", REL, "worksheet", "worksheets/sheet3.xml"),
                                        ("rId4", REL, "sharedStrings", "sharedStrings.xml"),
                                        ("rId5", REL, "styles", "styles.xml"),
                                        ("rId6", REL, "theme", "theme/theme1.xml"))),
    ("xl/theme/theme1.xml", THEME),
    ("xl/styles.xml", DECL +
     '<styleSheet xmlns="%s">\n'
     '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>\n'
     '<fills count="2"><fill><patternFill patternType="none"/></fill>'
     '<fill><patternFill patternType="gray125"/></fill></fills>\n'
     '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>\n'
     '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>\n'
     '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>\n'
     '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>\n'
     '</styleSheet>\n' % MAIN),
    ("xl/sharedStrings.xml", DECL + '<sst xmlns="%s" count="%d" uniqueCount="%d">\n%s</sst>\n' % (
        MAIN, len(STRINGS), len(STRINGS), "".join("<si><t>%s</t></si>\n" % s for s in STRINGS))),
    ("xl/worksheets/sheet1.xml", DECL +
     '<worksheet xmlns="%s" xmlns:r="%s">\n<sheetData>\n'
     '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>\n'
     '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="s"><v>2</v></c></row>\n'
     '<row r="3"><c r="A3"><v>2</v></c><c r="B3" t="s"><v>3</v></c></row>\n'
     '</sheetData>\n<pageSetup paperSize="9" orientation="portrait" r:id="rId2"/>\n'
     '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>\n'
     '</worksheet>\n' % (MAIN, REL)),
    ("xl/worksheets/_rels/sheet1.xml.rels", rels(("rId1", REL, "table", "../tables/table1.xml"),
                                                 ("rId2", REL, "printerSettings",
                                                  "../printerSettings/printerSettings1.bin"))),
    ("xl/printerSettings/printerSettings1.bin", "printer settings of make_damaged_parts.py"),
    ("xl/tables/table1.xml", DECL +
     '<table xmlns="%s" id="1" name="T1" displayName="T1" ref="A1:B3" totalsRowShown="0">\n'
     '<autoFilter ref="A1:B3"/>\n<tableColumns count="2"><tableColumn id="1" name="n"/>'
     '<tableColumn id="2" name="t"/></tableColumns>\n'
     '<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" '
     'showColumnStripes="0"/>\n</table>\n' % MAIN),
    ("xl/worksheets/sheet2.xml", DECL +
     '<worksheet xmlns="%s" xmlns:r="%s">\n<sheetData>\n'
     '<row r="1"><c r="A1"><v>5</v></c></row>\n'
     '</sheetData>\n<legacyDrawing r:id="rId2"/>\n</worksheet>\n' % (MAIN, REL)),
    ("xl/worksheets/_rels/sheet2.xml.rels", rels(("rId1", REL, "comments", "../comments1.xml"),
                                                 ("rId2", REL, "vmlDrawing", "../drawings/vmlDrawing1.vml"))),
    ("xl/comments1.xml", DECL +
     '<comments xmlns="%s"><authors><author>make_damaged_parts.py</author></authors>\n'
     '<commentList><comment ref="A1" authorId="0"><text><t>look</t></text></comment></commentList>\n'
     '</comments>\n' % MAIN),
    ("xl/drawings/vmlDrawing1.vml", VML),
    ("xl/worksheets/sheet3.xml", big_sheet()),
]


def replaced(old, new):
    def change(text):
        assert text.count(old) == 1, old
        return text.replace(old, new)
    return change


class ChangedInPlace:
    """The part deflated in stored blocks, one bit of the last byte of mark flipped in its data."""

    def __init__(self, mark, bit):
        self.mark = mark
        self.bit = bit


class FirstBytes:
    """The part's deflate data made to fail in its first byte: the block type of its first block is
    the reserved one, so that nothing of it inflates."""


class UnknownMethod:
    """The part stored (level 0 would still deflate) under compression method 99, which no reader knows."""


def whole(text):
    """The part's content replaced by text, whatever it was."""
    return lambda _: text


def cut_after(mark):
    def change(text):
        assert text.count(mark) == 1, mark
        return text[:text.index(mark) + len(mark)]
    return change


# name: (part, change of its text; None leaves the part out; a number damages its deflate data
# from that fraction of it on)
VARIANTS = {
    "none": (None, None),
    # Compressed data that cannot be inflated: the styles, the third sheet in its middle and at its
    # start, a sheet's relationships, and what the package cannot be read without.
    "styles": ("xl/styles.xml", 0.5),
    "sheet3": ("xl/worksheets/sheet3.xml", 0.5),
    "sheet3-start": ("xl/worksheets/sheet3.xml", 0.0),
    "sheet1-rels": ("xl/worksheets/_rels/sheet1.xml.rels", 0.3),
    "comments": ("xl/comments1.xml", 0.3),
    "workbook": ("xl/workbook.xml", 0.3),
    "workbook-rels": ("xl/_rels/workbook.xml.rels", 0.3),
    "content-types": ("[Content_Types].xml", 0.3),
    # A changed byte that inflates into other text, well-formed: only the CRC tells of it.
    "sheet3-checksum": ("xl/worksheets/sheet3.xml", ChangedInPlace('<c r="C150"><v>75', 0x01)),
    # Parts missing, relationships without a target or to no part.
    "no-table": ("xl/tables/table1.xml", None),
    "no-comments": ("xl/comments1.xml", None),
    "no-sheet2": ("xl/worksheets/sheet2.xml", None),
    "table-no-target": ("xl/worksheets/_rels/sheet1.xml.rels", replaced(' Target="../tables/table1.xml"', "")),
    "table-wrong-target": ("xl/worksheets/_rels/sheet1.xml.rels", replaced("table1.xml", "table9.xml")),
    # Relationships without a target beside the sheets': the package's to its core properties, the
    # workbook's to a custom XML part. Each costs only what it would lead to.
    "properties-no-target": ("_rels/.rels", replaced(' Target="docProps/core.xml"', "")),
    "custom-xml-no-target": ("xl/_rels/workbook.xml.rels", replaced(
        "</Relationships>", '<Relationship Id="rId9" Type="%s/customXml"/>\n</Relationships>' % REL)),
    # A sheet's relationships part that is not well-formed.
    "sheet2-rels-cut": ("xl/worksheets/_rels/sheet2.xml.rels", cut_after('<Relationship Id="rId1" Type')),
    # A whole part lost: empty, its declaration alone, cut inside its root's start tag; its data
    # failing in its first byte, or under a compression method no reader knows. Each costs the part
    # alone, told naming it; only what the package cannot be read without refuses it, naming the
    # part and the place.
    "sheet3-empty": ("xl/worksheets/sheet3.xml", whole("")),
    "sheet3-declaration": ("xl/worksheets/sheet3.xml", whole(DECL)),
    "sheet3-first-tag": ("xl/worksheets/sheet3.xml", whole(DECL + "<w")),
    "sheet3-first-bytes": ("xl/worksheets/sheet3.xml", FirstBytes()),
    "sheet3-method": ("xl/worksheets/sheet3.xml", UnknownMethod()),
    "comments-empty": ("xl/comments1.xml", whole("")),
    "comments-first-tag": ("xl/comments1.xml", whole(DECL + "<c")),
    "table-declaration": ("xl/tables/table1.xml", whole(DECL)),
    "vml-empty": ("xl/drawings/vmlDrawing1.vml", whole("")),
    # The comment's shape lost with its legacy drawing, missing, cut inside the shape or its data
    # damaged: the comment's text lives whole in the comments part.
    "no-vml": ("xl/drawings/vmlDrawing1.vml", None),
    "vml-cut": ("xl/drawings/vmlDrawing1.vml", cut_after("<x:Anchor>1, 15, 0")),
    "vml": ("xl/drawings/vmlDrawing1.vml", 0.5),
    "theme-declaration": ("xl/theme/theme1.xml", whole(DECL)),
    "theme-first-tag": ("xl/theme/theme1.xml", whole(DECL + "<a")),
    "no-theme": ("xl/theme/theme1.xml", None),
    "core-declaration": ("docProps/core.xml", whole(DECL)),
    "workbook-first-tag": ("xl/workbook.xml", whole(DECL + "<w")),
    "workbook-rels-empty": ("xl/_rels/workbook.xml.rels", whole("")),
    # The second sheet's relationship id changed: the workbook names an id its relationships lack.
    "workbook-rels-sheet-id": ("xl/_rels/workbook.xml.rels", replaced('Id="rId2"', 'Id="rId2X"')),
    "content-types-first-tag": ("[Content_Types].xml", whole(DECL + "<T")),
    # A stray "<" inside the first start tag of a sheet's relationships part: the comments and their
    # shapes it leads to are lost, told naming the relationships part and the place.
    "sheet2-rels-stray-lt": ("xl/worksheets/_rels/sheet2.xml.rels", replaced('Id="rId1" Type=', 'Id="rId1" <Type=')),
    # The "<" of that tag lost: the tag reads as text between the elements, and what it led to is lost.
    "sheet2-rels-lost-lt": ("xl/worksheets/_rels/sheet2.xml.rels", replaced('<Relationship Id="rId1"', 'Relationship Id="rId1"')),
    # A sheet naming relationships (its table's and its printer settings') that its relationships
    # part lacks, or that has no relationships part: each id is told with the sheet and its place.
    "no-sheet1-rels": ("xl/worksheets/_rels/sheet1.xml.rels", None),
    "sheet1-rels-other-ids": ("xl/worksheets/_rels/sheet1.xml.rels", lambda text: text.replace('Id="rId', 'Id="rIdX')),
    # Whole: a workbook part without workbookPr still has its theme read from the package.
    "no-workbook-pr": ("xl/workbook.xml", replaced('<workbookPr defaultThemeVersion="164011"/>\n', "")),
    # One byte changed, the part well-formed and its checksum right: a root element in another
    # namespace than its relationship expects (the sheet, its comments, the theme), an element or
    # attribute name the format does not give (the legacy drawing's element, a relationship's Id),
    # a relationship of another type, two attributes without white space between them, and bytes
    # that are not UTF-8. Each is told naming the part and the place.
    "sheet2-root-namespace": ("xl/worksheets/sheet2.xml", replaced('<worksheet xmlns="%s"' % MAIN,
                                                                     '<worksheet xmlns="%sX"' % MAIN)),
    "comments-root-namespace": ("xl/comments1.xml", replaced('<comments xmlns="%s"' % MAIN,
                                                             '<comments xmlns="%sX"' % MAIN)),
    "theme-root-namespace": ("xl/theme/theme1.xml", replaced('<a:theme xmlns:a="%s"' % A, '<a:theme xmlns:a="%sX"' % A)),
    "sheet2-legacy-name": ("xl/worksheets/sheet2.xml", replaced("<legacyDrawing ", "<legacyDrawinX ")),
    "sheet2-rels-comments-type": ("xl/worksheets/_rels/sheet2.xml.rels", replaced("/comments\"", "/commentX\"")),
    "sheet2-rels-id-name": ("xl/worksheets/_rels/sheet2.xml.rels", replaced('Id="rId2"', 'IX="rId2"')),
    "sheet1-attributes-joined": ("xl/worksheets/sheet1.xml", replaced('paperSize="9" orientation', 'paperSize="9"\u00dforientation')),
    "sst-not-utf8": ("xl/sharedStrings.xml", lambda text: text.encode("utf-8").replace(b"<t>look</t>", b"<t>lo\xffk</t>")),
    # A sheet's name attribute damaged (the sheet stays, with no name), a name no sheet may have,
    # a visibility that is none of the three, a table style's attribute damaged, and an element's
    # "<" changed, which leaves its tag as text between two elements.
    "workbook-sheet-name-attribute": ("xl/workbook.xml", replaced('<sheet name="Notes"', '<sheet nXme="Notes"')),
    "workbook-sheet-name-invalid": ("xl/workbook.xml", replaced('<sheet name="Notes"', '<sheet name="No[es"')),
    # A changed byte that gives the second sheet the first one's name: the sheet stays, with its cells,
    # under a name of its own.
    "workbook-sheet-name-duplicate": ("xl/workbook.xml", replaced('<sheet name="Notes"', '<sheet name="Data"')),
    "workbook-sheet-state": ("xl/workbook.xml", replaced('<sheet name="Big"', '<sheet state="hiXden" name="Big"')),
    "table-style-attribute": ("xl/tables/table1.xml", replaced("showRowStripes", "showRowStripeX")),
    "sheet1-stray-text": ("xl/worksheets/sheet1.xml", replaced("<pageSetup ", "XpageSetup ")),
    "styles-first-child-text": ("xl/styles.xml", replaced('<cellStyles count="1"><cellStyle ',
                                                         '<cellStyles count="1">XcellStyle ')),
    # The printer settings' target changed to a part the package lacks: with the relationships
    # part's checksum right that is a missing part (an error under the default settings); with the
    # checksum failing it is the damage's, and costs the printer settings alone.
    "sheet1-rels-printer-missing": ("xl/worksheets/_rels/sheet1.xml.rels", replaced("printerSettings1.bin",
                                                                                   "printerSettings0.bin")),
    "sheet1-rels-checksum-missing": ("xl/worksheets/_rels/sheet1.xml.rels",
                                     ChangedInPlace("../printerSettings/printerSettings1", 0x01)),
    # The second sheet's relationship id emptied while its relationship stays: the sheet stays,
    # empty, told where the workbook writes it (its part besides, as one nothing leads to).
    "workbook-sheet-id-empty": ("xl/workbook.xml", replaced('<sheet name="Notes" sheetId="2" r:id="rId2"/>',
                                                            '<sheet name="Notes" sheetId="2" r:id=""/>')),
    # The name of the attribute that names the printer settings' relationship damaged.
    "sheet1-relationship-attribute": ("xl/worksheets/sheet1.xml", replaced(' r:id="rId2"/>', ' r:Xd="rId2"/>')),
}


def damage_at(data, fraction):
    """The place of the first byte, from fraction of the data on, whose complement makes raw inflation
    stop with an error (rather than produce other bytes or end early)."""
    for at in range(int(len(data) * fraction), len(data)):
        changed = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
        try:
            d = zlib.decompressobj(-15)
            d.decompress(changed)
            d.flush()
            if not d.eof:
                return at
        except zlib.error:
            return at
    raise AssertionError("no damaging byte")


def write(name, part, change):
    path = os.path.join(HERE, "damaged-%s.xlsx" % name)
    damage = None
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for entry, text in PARTS:
            level = 6
            if entry == part:
                if change is None:
                    continue
                if isinstance(change, (float, ChangedInPlace, FirstBytes, UnknownMethod)):
                    damage = (entry, change)
                    level = 0 if isinstance(change, (ChangedInPlace, UnknownMethod)) else level
                else:
                    text = change(text)
            info = zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text if isinstance(text, bytes) else text.encode("utf-8"), compresslevel=level)
    if damage and isinstance(damage[1], ChangedInPlace):
        with zipfile.ZipFile(path) as z:
            info = z.getinfo(damage[0])
        with open(path, "r+b") as f:
            raw = f.read()
            at = raw.index(damage[1].mark.encode(), info.header_offset) + len(damage[1].mark) - 1
            assert raw.count(damage[1].mark.encode()) == 1
            f.seek(at)
            f.write(bytes([raw[at] ^ damage[1].bit]))
        with zipfile.ZipFile(path) as z:
            assert z.testzip() == damage[0], "the changed part must fail its CRC"
    elif damage and isinstance(damage[1], UnknownMethod):
        with zipfile.ZipFile(path) as z:
            info = z.getinfo(damage[0])
        with open(path, "r+b") as f:
            raw = bytearray(f.read())
            assert struct.unpack("<H", raw[info.header_offset + 8:info.header_offset + 10])[0] == 8
            raw[info.header_offset + 8:info.header_offset + 10] = struct.pack("<H", 99)
            central = raw.index(b"PK\x01\x02")
            while struct.unpack("<I", raw[central + 42:central + 46])[0] != info.header_offset:
                central = raw.index(b"PK\x01\x02", central + 4)
            raw[central + 10:central + 12] = struct.pack("<H", 99)
            f.seek(0)
            f.write(raw)
    elif damage:
        with zipfile.ZipFile(path) as z:
            info = z.getinfo(damage[0])
        with open(path, "r+b") as f:
            f.seek(info.header_offset)
            header = f.read(30)
            start = info.header_offset + 30 + struct.unpack("<H", header[26:28])[0] + struct.unpack("<H", header[28:30])[0]
            f.seek(start)
            data = f.read(info.compress_size)
            if isinstance(damage[1], FirstBytes):
                # BTYPE 11: no deflate block has it.
                f.seek(start)
                f.write(bytes([data[0] | 0x06]))
                try:
                    assert zlib.decompressobj(-15).decompress(data[:0] + bytes([data[0] | 0x06]) + data[1:]) == b""
                except zlib.error:
                    pass
            else:
                at = damage_at(data, damage[1])
                f.seek(start + at)
                f.write(bytes([data[at] ^ 0xFF]))


def main():
    for name, (part, change) in VARIANTS.items():
        write(name, part, change)


if __name__ == "__main__":
    main()
