#!/usr/bin/python3
"""Writes a whole workbook whose relationships lead to parts the library keeps without reading
them, each with the relationship type and content type real writers give it, for the check that
a whole file loads without a single report (scripts/whole-file-reports.py reads every workbook of
tests/data) and for the tests of what the load keeps.

    /usr/bin/python3 tests/data/WholeParts/make_fixtures.py

related-parts.xlsx starts as python3-xlsxwriter writes a dynamic-array formula (the workbook part
relates xl/metadata.xml through the sheetMetadata type), a comment and a protected range titled
"r1"; then zipfile adds, as current spreadsheet programs write them:
- a threaded comment related from the sheet, and the persons part from the workbook;
- the rich-data parts of an in-cell picture (rich values, their structures and types, and the
  list of their pictures, which relates the picture itself);
- a sheet custom property: <customPr r:id> in the sheet, its data in xl/customProperty1.bin;
- the shared-workbook revision parts: the headers (which relate one revision log) and the user
  names;
- another writer's in-cell picture part, which relates its picture;
- a relationship of a third party's own type from the sheet to a part of its own content type.

related-parts-unnamed.xlsx is the same package damaged on purpose: the workbook's relationship to
the persons part is gone, so no relationship names that part (tests/data/damaged-fixtures.txt).
"""
import io
import os
import re
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "related-parts.xlsx")
UNNAMED = os.path.join(HERE, "related-parts-unnamed.xlsx")

# The 1x1 red PNG of the other fixtures.
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8cf"
                    "c0000003010100c9fe92ef0000000049454e44ae426082")

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
OFFICE_RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
IMAGE_REL = OFFICE_RELS + "image"
PKG_RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

PERSON_ID = "{3E6B1C7A-6B47-4A5B-9C2E-2D1C33D5A0F1}"
THREAD_ID = "{9A0F5C2E-41D3-4C8B-B1A7-6F0E3D2C1B4A}"

# Parts related from the workbook part: (path, relationship type, content type, content).
WORKBOOK_PARTS = [
    ("xl/persons/person.xml", "http://schemas.microsoft.com/office/2017/10/relationships/person",
     "application/vnd.ms-excel.person+xml",
     '<personList xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments" '
     'xmlns:x="%s"><person displayName="Ana Lima" id="%s" userId="ana@example.org" providerId="None"/>'
     '</personList>' % (MAIN, PERSON_ID)),
    ("xl/richData/rdrichvalue.xml", "http://schemas.microsoft.com/office/2017/06/relationships/rdRichValue",
     "application/vnd.ms-excel.rdrichvalue+xml",
     '<rvData xmlns="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata" count="1">'
     '<rv s="0"><v>0</v><v>5</v></rv></rvData>'),
    ("xl/richData/rdrichvaluestructure.xml",
     "http://schemas.microsoft.com/office/2017/06/relationships/rdRichValueStructure",
     "application/vnd.ms-excel.rdrichvaluestructure+xml",
     '<rvStructures xmlns="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata" count="1">'
     '<s t="_localImage"><k n="_rvRel:LocalImageIdentifier" t="i"/><k n="CalcOrigin" t="i"/></s></rvStructures>'),
    ("xl/richData/rdRichValueTypes.xml", "http://schemas.microsoft.com/office/2017/06/relationships/rdRichValueTypes",
     "application/vnd.ms-excel.rdrichvaluetypes+xml",
     '<rvTypesInfo xmlns="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata2" '
     'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x" '
     'xmlns:x="%s"><global><keyFlags><key name="_Self"><flag name="ExcludeFromFile" value="1"/>'
     '</key></keyFlags></global></rvTypesInfo>' % MAIN),
    ("xl/richData/richValueRel.xml", "http://schemas.microsoft.com/office/2022/10/relationships/richValueRel",
     "application/vnd.ms-excel.richvaluerel+xml",
     '<richValueRels xmlns="http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel" '
     'xmlns:r="%s"><rel r:id="rId1"/></richValueRels>' % OFFICE_RELS.rstrip("/")),
    ("xl/revisions/revisionHeaders.xml", OFFICE_RELS + "revisionHeaders",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.revisionHeaders+xml",
     '<headers xmlns="%s" xmlns:r="%s" guid="{5B2A3C1D-0E9F-4A8B-8C7D-6E5F4A3B2C1D}" lastGuid="'
     '{5B2A3C1D-0E9F-4A8B-8C7D-6E5F4A3B2C1D}" shared="1" diskRevisions="1" revisionId="1" version="2">'
     '<header guid="{5B2A3C1D-0E9F-4A8B-8C7D-6E5F4A3B2C1D}" dateTime="2024-05-02T10:00:00" '
     'maxSheetId="2" userName="Ana Lima" r:id="rId1"><sheetIdMap count="1"><sheetId val="1"/>'
     '</sheetIdMap></header></headers>' % (MAIN, OFFICE_RELS.rstrip("/"))),
    ("xl/revisions/userNames.xml", OFFICE_RELS + "usernames",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.userNames+xml",
     '<users xmlns="%s" xmlns:r="%s" count="1"><userInfo guid="{1C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F}" '
     'name="Ana Lima" id="1" dateTime="2024-05-02T10:00:00"/></users>' % (MAIN, OFFICE_RELS.rstrip("/"))),
    ("xl/cellimages.xml", "http://www.wps.cn/officeDocument/2020/cellImage",
     "application/vnd.wps-officedocument.cellimage+xml",
     '<etc:cellImages xmlns:etc="http://www.wps.cn/officeDocument/2017/etCustomData" '
     'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s"><etc:cellImage><xdr:pic>'
     '<xdr:nvPicPr><xdr:cNvPr id="2" name="ID_0A1B2C3D4E5F"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
     '<a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm>'
     '<a:off x="0" y="0"/><a:ext cx="9525" cy="9525"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
     '</xdr:spPr></xdr:pic></etc:cellImage></etc:cellImages>' % OFFICE_RELS.rstrip("/")),
]

# Parts the kept parts relate in turn: (source, path, relationship type, content type, content).
BELOW = [
    ("xl/richData/richValueRel.xml", "xl/media/image-rich.png", IMAGE_REL, "image/png", PNG),
    ("xl/revisions/revisionHeaders.xml", "xl/revisions/revisionLog1.xml", OFFICE_RELS + "revisionLog",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.revisionLog+xml",
     '<revisions xmlns="%s" xmlns:r="%s"><rcc rId="1" sId="1"><nc r="A5" t="n"><v>7</v></nc></rcc></revisions>'
     % (MAIN, OFFICE_RELS.rstrip("/"))),
    ("xl/cellimages.xml", "xl/media/image-cell.png", IMAGE_REL, "image/png", PNG),
]

# Parts related from the sheet.
SHEET_PARTS = [
    ("xl/threadedComments/threadedComment1.xml",
     "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
     "application/vnd.ms-excel.threadedcomments+xml",
     '<ThreadedComments xmlns="http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments" '
     'xmlns:x="%s"><threadedComment ref="C1" dT="2024-05-02T10:00:00.00" personId="%s" id="%s">'
     '<text>Check the total</text></threadedComment></ThreadedComments>' % (MAIN, PERSON_ID, THREAD_ID)),
    ("xl/customProperty1.bin", OFFICE_RELS + "customProperty",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.customProperty",
     "reviewed".encode("utf-16-le")),
    ("xl/vendor/annotations1.xml", "http://schemas.example.org/2023/relationships/annotations",
     "application/vnd.example-annotations+xml",
     '<annotations xmlns="http://schemas.example.org/2023/annotations"><note cell="A1">seed</note></annotations>'),
]


def rels_part(rels):
    out = XML_HEAD + '<Relationships xmlns="%s">' % PKG_RELS_NS
    for rid, t, target in rels:
        out += '<Relationship Id="%s" Type="%s" Target="%s"/>' % (rid, t, target)
    return out + "</Relationships>"


def add_rels(text, rels):
    """The relationships part with more relationships, each given a free id."""
    ids = set(re.findall(r'Id="([^"]+)"', text))
    given = []
    n = 1
    for t, target in rels:
        while "rId%d" % n in ids:
            n += 1
        ids.add("rId%d" % n)
        given.append("rId%d" % n)
        text = text.replace("</Relationships>", '<Relationship Id="%s" Type="%s" Target="%s"/></Relationships>'
                            % (given[-1], t, target))
    return text, given


def relative(source, path):
    return os.path.relpath(path, os.path.dirname(source)).replace(os.sep, "/")


def write_base():
    buf = io.BytesIO()
    wb = xlsxwriter.Workbook(buf, {"in_memory": True})
    ws = wb.add_worksheet("Data")
    ws.write_column(0, 0, [3, 1, 2])
    ws.write_dynamic_array_formula("B1:B3", "=A1:A3*2")
    ws.write(0, 2, 6)
    ws.write_comment("C1", "[Threaded comment]\nCheck the total", {"author": "Ana Lima"})
    ws.protect()
    ws.unprotect_range("A1:A3", "r1")
    wb.close()
    return buf.getvalue()


def main():
    base = zipfile.ZipFile(io.BytesIO(write_base()))
    files = {name: base.read(name) for name in base.namelist()}
    order = list(base.namelist())
    assert "xl/metadata.xml" in files, "xlsxwriter wrote no dynamic-array metadata"

    types = files["[Content_Types].xml"].decode()
    defaults = set(re.findall(r'Default Extension="([^"]+)"', types))

    def add_part(path, content_type, data):
        nonlocal types
        files[path] = data.encode() if isinstance(data, str) else data
        order.append(path)
        ext = path.rsplit(".", 1)[-1]
        if content_type.startswith("image/") or ext == "bin":
            if ext not in defaults:
                types = types.replace("<Override", '<Default Extension="%s" ContentType="%s"/><Override'
                                      % (ext, content_type), 1)
                defaults.add(ext)
        else:
            types = types.replace("</Types>", '<Override PartName="/%s" ContentType="%s"/></Types>'
                                  % (path, content_type))

    workbook_rels = files["xl/_rels/workbook.xml.rels"].decode()
    for path, rel, ct, data in WORKBOOK_PARTS:
        if not isinstance(data, bytes):
            data = XML_HEAD + data
        add_part(path, ct, data)
        workbook_rels, _ = add_rels(workbook_rels, [(rel, relative("xl/workbook.xml", path))])
    files["xl/_rels/workbook.xml.rels"] = workbook_rels.encode()

    for source, path, rel, ct, data in BELOW:
        if not isinstance(data, bytes):
            data = XML_HEAD + data
        add_part(path, ct, data)
        folder, name = os.path.split(source)
        rels = folder + "/_rels/" + name + ".rels"
        files[rels] = rels_part([("rId1", rel, relative(source, path))]).encode()
        order.append(rels)

    sheet = "xl/worksheets/sheet1.xml"
    sheet_rels_name = "xl/worksheets/_rels/sheet1.xml.rels"
    sheet_rels = files[sheet_rels_name].decode()
    given = {}
    for path, rel, ct, data in SHEET_PARTS:
        add_part(path, ct, data if isinstance(data, bytes) else XML_HEAD + data)
        sheet_rels, ids = add_rels(sheet_rels, [(rel, relative(sheet, path))])
        given[path] = ids[0]
    files[sheet_rels_name] = sheet_rels.encode()
    # The custom property stands where the sheet's order puts it: before its drawings.
    text = files[sheet].decode()
    custom = '<customProperties><customPr name="ReviewState" r:id="%s"/></customProperties>' % given[
        "xl/customProperty1.bin"]
    for follower in ("<drawing ", "<legacyDrawing ", "<tableParts", "<extLst", "</worksheet>"):
        if follower in text:
            text = text.replace(follower, custom + follower, 1)
            break
    if 'xmlns:r="' not in text[:text.index(">", text.index("<worksheet"))]:
        text = text.replace("<worksheet ", '<worksheet xmlns:r="%s" ' % OFFICE_RELS.rstrip("/"), 1)
    files[sheet] = text.encode()
    files["[Content_Types].xml"] = types.encode()

    write(OUT, order, files)
    unnamed = dict(files)
    rels = files["xl/_rels/workbook.xml.rels"].decode()
    unnamed["xl/_rels/workbook.xml.rels"] = re.sub(r'<Relationship [^>]*Target="persons/person.xml"/>', "",
                                                    rels).encode()
    assert unnamed["xl/_rels/workbook.xml.rels"] != files["xl/_rels/workbook.xml.rels"]
    write(UNNAMED, order, unnamed)


def write(path, order, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for name in order:
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 2, 10, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, files[name])
    print("wrote", path)


if __name__ == "__main__":
    main()
