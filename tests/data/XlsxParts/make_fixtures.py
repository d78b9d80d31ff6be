#!/usr/bin/python3
"""Writes the hand-made package whose kept parts tests/XlsxLoad and tools/dump-compare.py compare
with python3-openpyxl's external-link model and a python3-lxml reading of the parts.

    /usr/bin/python3 tests/data/XlsxParts/make_fixtures.py

parts-handmade.xlsx (python zipfile), one sheet whose A1 refers to the first linked book:
- three external links: a book ("file:///C:/Dir/Caf%C3%A9%20b.xlsx") with two sheets, two names and
  cached cells of every type (a number, a number without type, a Boolean, an error, a text, a date
  of 1 March 2020, an empty value, an inline string), and the cells the loader leaves out and
  reports (a column past the last, a number, a date and a Boolean that do not convert); a DDE
  link; an OLE link (openpyxl refuses cells and rows without reference: the unit tests have them);
- custom XML parts in the encodings a part may have: UTF-8 with a byte-order mark and no
  declaration, UTF-16LE starting FF FE 3C 00, windows-1252 declared in single quotes, an
  encoding no converter knows, a part of 4 bytes, and a part without property part; the property
  parts name item ids and schemas;
- a custom data part with its data part;
- an XML-maps part: a schema with an embedded schema document, a map with a data binding and a
  map without one;
- a connections part: dbPr, olapPr, webPr with three tables, textPr with fields (decimal written
  empty, no fileType) and parameters of each value kind;
- workbook extensions naming a slicer cache (2009/9 and 2010/11 lists) and a timeline cache, and
  one no reader takes;
- package relationships: a thumbnail, a ribbon customisation, web-extension task panes whose
  parts relate back to each other, and a part of a type no reader takes that relates to a part
  relating back to it.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
DS = "http://schemas.openxmlformats.org/officeDocument/2006/customXml"


def rels(*items):
    body = "".join('<Relationship Id="%s" Type="%s" Target="%s"%s/>' % (i, t, target, ' TargetMode="External"'
                                                                     if external else "")
                   for i, t, target, external in items)
    return '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (PR, body)


def item_props(item_id, *schemas):
    refs = "".join('<ds:schemaRef ds:uri="%s"/>' % s for s in schemas)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="no"?><ds:datastoreItem ds:itemID="%s" '
            'xmlns:ds="%s"><ds:schemaRefs>%s</ds:schemaRefs></ds:datastoreItem>' % (item_id, DS, refs))


EXTERNAL_BOOK = """<?xml version="1.0" encoding="UTF-8"?>
<externalLink xmlns="{main}" xmlns:r="{r}"><externalBook r:id="rId1"><sheetNames><sheetName val="Data"/>
<sheetName val="Other"/></sheetNames><definedNames><definedName name="Book" refersTo="=Data!$A$1"/>
<definedName name="Local" sheetId="0" refersTo="=Data!$B$1"/></definedNames><sheetDataSet>
<sheetData sheetId="0"><row r="1"><cell r="A1"><v>1</v></cell><cell r="B1" t="n"><v>2.5</v></cell>
<cell r="C1" t="b"><v>1</v></cell><cell r="D1" t="e"><v>#N/A</v></cell><cell r="E1" t="str"><v>text é</v></cell>
<cell r="F1" t="d"><v>2020-03-01T00:00:00</v></cell><cell r="G1"><v></v></cell>
<cell r="J1" t="inlineStr"><v></v></cell></row>
<row r="3"><cell r="XFE3"><v>7</v></cell><cell r="A3"><v>abc</v></cell><cell r="B3" t="d"><v>not a date</v></cell>
<cell r="C3" t="b"><v>yes</v></cell><cell r="D3"><v>8</v></cell></row>
</sheetData><sheetData sheetId="1"><row r="2"><cell r="B2" t="str"><v>other</v></cell></row></sheetData>
<sheetData sheetId="5"><row r="1"><cell r="A1"><v>9</v></cell></row></sheetData>
</sheetDataSet></externalBook></externalLink>""".format(main=MAIN, r=R)

DDE_LINK = """<?xml version="1.0" encoding="UTF-8"?>
<externalLink xmlns="{main}"><ddeLink ddeService="Excel" ddeTopic="Book1"><ddeItems><ddeItem name="R1C1" advise="1"/>
</ddeItems></ddeLink></externalLink>""".format(main=MAIN)

OLE_LINK = """<?xml version="1.0" encoding="UTF-8"?>
<externalLink xmlns="{main}" xmlns:r="{r}"><oleLink progId="Word.Document.8" r:id="rId1"><oleItems>
<oleItem name="Item" icon="1"/></oleItems></oleLink></externalLink>""".format(main=MAIN, r=R)

XML_MAPS = """<?xml version="1.0" encoding="UTF-8"?>
<MapInfo xmlns="{main}" SelectionNamespaces="xmlns:ns1='urn:parts'"><Schema ID="Schema1" Namespace="urn:parts"
 SchemaRef="" SchemaLanguage="xsd"><xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema"
 targetNamespace="urn:parts"><xsd:element name="root" type="xsd:string"/></xsd:schema></Schema>
<Schema ID="Schema2"/><Map ID="1" Name="root_Map" RootElement="root" SchemaID="Schema1"
 ShowImportExportValidationErrors="false" AutoFit="true" Append="false" PreserveSortAFLayout="true"
 PreserveFormat="true"><DataBinding DataBindingName="bind" FileBinding="true" ConnectionID="3"
 FileBindingName="data.xml" DataBindingLoadMode="1"><root xmlns="urn:parts">x</root></DataBinding></Map>
<Map ID="2" Name="bare" RootElement="root" SchemaID="Schema2"/></MapInfo>""".format(main=MAIN)

CONNECTIONS = """<?xml version="1.0" encoding="UTF-8"?>
<connections xmlns="{main}"><connection id="1" name="db" description="A database" type="1" refreshedVersion="3"
 minRefreshableVersion="300" background="1" saveData="1" credentials="stored" keepAlive="1" interval="15"
 sourceFile="C:\\data\\db.mdb" odcFile="db.odc" reconnectionMethod="2" savePassword="1" refreshOnLoad="1">
<dbPr connection="Provider=Test;" command="SELECT 1" serverCommand="srv" commandType="3"/></connection>
<connection id="2" name="cube" type="5" new="1" deleted="0" onlyUseConnectionFile="1" singleSignOnId="sso"
 credentials="none"><dbPr connection="OLAP" command="cube"/><olapPr local="1" localConnection="local.cub"
 localRefresh="0" sendLocale="1" rowDrillCount="500" serverFill="0" serverNumberFormat="0" serverFont="0"
 serverFontColor="0"/></connection>
<connection id="3" name="web" type="4" credentials="prompt"><webPr xml="1" sourceData="1" parsePre="1"
 consecutive="1" firstRow="1" xl97="1" textDates="1" xl2000="1" url="http://example.com/q" post="a=1"
 htmlTables="1" htmlFormat="rtf" editPage="1"><tables count="3"><m/><s v="Table1"/><x v="2"/></tables></webPr>
<parameters count="5"><parameter name="p1" parameterType="value" double="1.5" sqlType="6"/>
<parameter name="p2" parameterType="value" boolean="1"/><parameter name="p3" parameterType="value" integer="42"/>
<parameter name="p4" parameterType="value" string="abc" refreshOnChange="1"/>
<parameter name="p5" parameterType="cell" cell="Sheet1!$A$1" prompt="Which?"/></parameters></connection>
<connection id="4" name="text" type="6"><textPr prompt="0" characterSet="65001" firstRow="2"
 sourceFile="C:\\t.csv" delimited="0" decimal="" thousands=" " tab="0" space="1" comma="1" semicolon="1"
 consecutive="1" qualifier="singleQuote" delimiter="|"><textFields count="3"><textField type="text"/>
<textField type="skip" position="4"/><textField position="9"/></textFields></textPr></connection>
</connections>""".format(main=MAIN)

WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="{main}" xmlns:r="{r}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>
<externalReferences><externalReference r:id="rId11"/><externalReference r:id="rId12"/>
<externalReference r:id="rId13"/></externalReferences><calcPr calcId="191029"/><extLst>
<ext uri="{{BBE1A952-AA13-448e-AADC-164F8A28A991}}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">
<x14:slicerCaches><x14:slicerCache r:id="rId50"/></x14:slicerCaches></ext>
<ext uri="{{46BE6895-7355-4a93-B00E-2C351335B9C9}}" xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">
<x15:slicerCaches xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:slicerCache r:id="rId51"/>
</x15:slicerCaches></ext>
<ext uri="{{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}}" xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">
<x15:timelineCacheRefs><x15:timelineCacheRef r:id="rId52"/></x15:timelineCacheRefs></ext>
<ext uri="{{00000000-0000-0000-0000-0000000000AA}}"><kept/></ext></extLst></workbook>""".format(main=MAIN, r=R)

SHEET = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="{main}"><sheetFormatPr defaultRowHeight="15" customHeight="1"/><sheetData><row r="1"><c r="A1"><f>[1]Data!A1</f><v>1</v></c>
<c r="B1"><f>SUM([1]Other!B2:B3)</f><v>0</v></c></row></sheetData></worksheet>""".format(main=MAIN)

CT = "http://schemas.openxmlformats.org/package/2006/content-types"
OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def package():
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="%s">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="bin" ContentType="application/octet-stream"/>'
             '<Default Extension="jpeg" ContentType="image/jpeg"/>'
             '<Override PartName="/xl/workbook.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
             '<Override PartName="/xl/worksheets/sheet1.xml" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
             '%s</Types>') % (CT, "".join(
                 '<Override PartName="/xl/externalLinks/externalLink%d.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/>' % i for i in (1, 2, 3)))
    custom = [
        (b"\xef\xbb\xbf<root>\xc3\xa9</root>", item_props("{6C1C1FE0-2B0A-4F3B-9D3E-00A1B2C3D4E5}", "urn:one")),
        ('<?xml version="1.0" encoding="UTF-16"?><root>\u00e9</root>'.encode("utf-16-le").join([b"\xff\xfe", b""]),
         item_props("{11111111-2222-3333-4444-555555555555}", "urn:two", "urn:three")),
        ("<?xml version='1.0' encoding='windows-1252'?><root>\u00e9\u20ac</root>".encode("cp1252"),
         item_props("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")),
        (b'<?xml version="1.0" encoding="x-no-such-encoding"?><root>\xc3\xa9</root>',
         '<?xml version="1.0"?><other xmlns="urn:x"/>'),
        (b"<a/>", item_props("{00000000-0000-0000-0000-000000000001}")),
        (b"<root>no properties</root>", None),
    ]
    files = {
        "[Content_Types].xml": types,
        "_rels/.rels": rels(("rId1", OD + "officeDocument", "xl/workbook.xml", False),
                            ("rId2", PR + "/metadata/thumbnail", "docProps/thumbnail.jpeg", False),
                            ("rId3", "http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization",
                             "userCustomization/customUI.xml", False),
                            ("rId4", "http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes",
                             "xl/webextensions/taskpanes.xml", False),
                            ("rId5", "http://example.com/relationships/kept", "custom/kept.bin", False),
                            ("rId6", "http://example.com/relationships/away", "http://example.com/", True)),
        "docProps/thumbnail.jpeg": b"\xff\xd8\xff\xd9",
        "userCustomization/customUI.xml": '<customUI xmlns="http://schemas.microsoft.com/office/2006/01/customui"/>',
        "xl/webextensions/taskpanes.xml": '<wetp:taskpanes xmlns:wetp="http://schemas.microsoft.com/office/'
                                          'webextensions/taskpanes/2010/11"/>',
        "xl/webextensions/_rels/taskpanes.xml.rels": rels(
            ("rId1", "http://schemas.microsoft.com/office/2011/relationships/webextension", "webextension1.xml", False)),
        "xl/webextensions/webextension1.xml": '<we:webextension xmlns:we="http://schemas.microsoft.com/office/'
                                              'webextensions/webextension/2010/11"/>',
        "xl/webextensions/_rels/webextension1.xml.rels": rels(
            ("rId1", "http://example.com/relationships/back", "taskpanes.xml", False)),
        "custom/kept.bin": b"kept",
        "custom/_rels/kept.bin.rels": rels(("rId1", "http://example.com/relationships/child", "child.bin", False)),
        "custom/child.bin": b"child",
        "custom/_rels/child.bin.rels": rels(("rId1", "http://example.com/relationships/back", "kept.bin", False)),
        "xl/workbook.xml": WORKBOOK,
        "xl/_rels/workbook.xml.rels": rels(
            ("rId1", OD + "worksheet", "worksheets/sheet1.xml", False),
            ("rId11", OD + "externalLink", "externalLinks/externalLink1.xml", False),
            ("rId12", OD + "externalLink", "externalLinks/externalLink2.xml", False),
            ("rId13", OD + "externalLink", "externalLinks/externalLink3.xml", False),
            ("rId20", OD + "xmlMaps", "xmlMaps.xml", False),
            ("rId21", OD + "connections", "connections.xml", False),
            ("rId50", "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
             "slicerCaches/slicerCache1.xml", False),
            ("rId51", "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
             "slicerCaches/slicerCache2.xml", False),
            ("rId52", "http://schemas.microsoft.com/office/2011/relationships/timelineCache",
             "timelineCaches/timelineCache1.xml", False),
            ("rId30", "http://schemas.microsoft.com/office/2007/relationships/customDataProps",
             "customData/itemProps1.xml", False),
            *[("rId4%d" % i, OD + "customXml", "../customXml/item%d.xml" % (i + 1), False)
              for i in range(len(custom))]),
        "xl/worksheets/sheet1.xml": SHEET,
        "xl/slicerCaches/slicerCache1.xml": '<slicerCacheDefinition xmlns="http://schemas.microsoft.com/office/'
                                            'spreadsheetml/2009/9/main" name="Slicer_A" sourceName="A"/>',
        "xl/slicerCaches/slicerCache2.xml": '<slicerCacheDefinition xmlns="http://schemas.microsoft.com/office/'
                                            'spreadsheetml/2009/9/main" name="Slicer_B" sourceName="B"/>',
        "xl/timelineCaches/timelineCache1.xml": '<timelineCacheDefinition xmlns="http://schemas.microsoft.com/'
                                                'office/spreadsheetml/2010/11/main" name="NativeTimeline_D"/>',
        "xl/externalLinks/externalLink1.xml": EXTERNAL_BOOK,
        "xl/externalLinks/_rels/externalLink1.xml.rels": rels(
            ("rId1", OD + "externalLinkPath", "file:///C:/Dir/Caf%C3%A9%20b.xlsx", True)),
        "xl/externalLinks/externalLink2.xml": DDE_LINK,
        # openpyxl takes the first relationship of every link part as its file; a DDE link has
        # none of its own, and the loader reads none.
        "xl/externalLinks/_rels/externalLink2.xml.rels": rels(
            ("rId9", OD + "externalLinkPath", "Book1", True)),
        "xl/externalLinks/externalLink3.xml": OLE_LINK,
        "xl/externalLinks/_rels/externalLink3.xml.rels": rels(
            ("rId1", OD + "oleObject", "file:///C:/doc.docx", True)),
        "xl/xmlMaps.xml": XML_MAPS,
        "xl/connections.xml": CONNECTIONS,
        "xl/customData/itemProps1.xml": '<customDataProps xmlns="urn:data"/>',
        "xl/customData/_rels/itemProps1.xml.rels": rels(
            ("rId1", "http://schemas.microsoft.com/office/2007/relationships/customData", "data1.bin", False)),
        "xl/customData/data1.bin": b"\x00\x01\x02data",
    }
    for i, (data, props) in enumerate(custom, 1):
        files["customXml/item%d.xml" % i] = data
        if props is not None:
            files["customXml/itemProps%d.xml" % i] = props
            files["customXml/_rels/item%d.xml.rels" % i] = rels(
                ("rId1", OD + "customXmlProps", "itemProps%d.xml" % i, False))
    with zipfile.ZipFile(os.path.join(HERE, "parts-handmade.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


if __name__ == "__main__":
    package()
