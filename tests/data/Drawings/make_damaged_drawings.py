#!/usr/bin/python3
"""Makes the fixtures of drawings whose escher data cannot be read, each from damaged-drawings-base.xls
with one record changed:

  damaged-drawings-base.xls  a package written with xlsxwriter and saved as .xls by LibreOffice
                             (--base makes it again): sheet "Data" with cells A1:D6, a comment on B2
                             and on D4, a picture, an embedded column chart and a text box, in that
                             order in its drawing; sheet "More" with two cells and a comment
  drawing-past-end.xls       the shape container of the picture (the third shape) states 4096 bytes
                             more than its drawing holds
  drawing-root-past-end.xls  the drawing's root container (DgContainer) states 4096 bytes more than
                             the drawing holds, as some writers leave it
  patriarch-past-end.xls     the patriarch group (SpgrContainer) states 4096 bytes more than the
                             root container holds
  drawing-longer.xls         the MSODRAWING record of the chart's shape 8 zero bytes longer
  drawing-header-cut.xls     the MSODRAWING record of the second comment's shape 3 bytes shorter, so
                             that the header of its last escher record is cut (the comment whose
                             shape goes is told as well, by its NOTE record)
  drawing-continue-cut.xls   the MSODRAWING record of the text box split in two, its second half in
                             a CONTINUE record, which is 16 bytes shorter
  drawing-continue.xls       the same split without damage: it reads as the base does
  group-past-end.xls         the picture's entry in the picture store (MSODRAWINGGROUP) states 4096
                             bytes more than the store holds
  group-longer.xls           the MSODRAWINGGROUP record 8 zero bytes longer
  anchor-column.xls          the high byte of the picture anchor's first column set to 0xE9: the
                             anchor names column index 59,688 and more
  hfpicture-group.xls        the picture store also given to the header pictures: an HFPICTURE record
                             after the MSODRAWINGGROUP holding its escher data behind the 14-byte
                             prefix, whose BSE entry states 4096 bytes more than the store holds;
                             sheet "Data" has a header picture ("LH") in an HFPICTURE record before
                             its EOF that shows picture 1 of that store
  hfpicture-short.xls        the same, the workbook's HFPICTURE record cut to 10 bytes, inside its
                             prefix
  hfpicture-whole.xls        the same without damage: the header picture shows picture 1

Records whose length changes move the records after them: the stream offsets of the BOUNDSHEET
records follow. The workbook stream alone goes into the new compound file.

damaged-drawings.tsv lists for each damaged fixture the record the load reports (its id, its stream
position in the fixture and the sheet, 0 for the workbook globals) and the drawing objects the
library keeps on sheet "Data" (the base keeps 5), and the number of reports the load makes. tools/oracles/lo-damaged-drawings.py checks that
LibreOffice opens every fixture with the cells of the base.

    /usr/bin/python3 tests/data/Drawings/make_damaged_drawings.py [--base]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests

BASE = os.path.join(HERE, "damaged-drawings-base.xls")
PICTURE = os.path.join(HERE, "..", "WorkbookFile", "background.png")
MSODRAWINGGROUP, MSODRAWING, OBJ, CONTINUE, HFPICTURE, BOUNDSHEET, BOF = 0xEB, 0xEC, 0x5D, 0x3C, 0x866, 0x85, 0x809


def make_base():
    import xlsxwriter
    with tempfile.TemporaryDirectory() as tmp:
        package = os.path.join(tmp, "damaged-drawings-base.xlsx")
        wb = xlsxwriter.Workbook(package)
        ws = wb.add_worksheet("Data")
        rows = [["Item", "Count", "Price", "Note"], ["Apple", 3, 1.5, "red"], ["Pear", 5, 2.25, "green"],
                ["Plum", 7, 0.75, "blue"], ["Fig", 2, 4.0, "brown"]]
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                ws.write(r, c, v)
        ws.write_formula(5, 1, "=SUM(B2:B5)", None, 17)
        ws.write_comment("B2", "First comment")
        ws.insert_image("F2", PICTURE, {"x_scale": 0.5, "y_scale": 0.5})
        chart = wb.add_chart({"type": "column"})
        chart.add_series({"values": "=Data!$B$2:$B$5", "categories": "=Data!$A$2:$A$5"})
        ws.insert_chart("F12", chart)
        ws.insert_textbox("B10", "A text box")
        ws.write_comment("D4", "Second comment")
        more = wb.add_worksheet("More")
        more.write(0, 0, "after")
        more.write(1, 1, 42)
        more.write_comment("A1", "Comment on More")
        wb.close()
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", tmp, package], check=True, capture_output=True)
        shutil.copyfile(os.path.join(tmp, "damaged-drawings-base.xls"), BASE)


def read_records(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook").read()
    ole.close()
    out, pos = [], 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        out.append([rid, bytes(data[pos + 4:pos + 4 + size])])
        pos += 4 + size
    return out


def positions(records):
    out, pos = [], 0
    for _, body in records:
        out.append(pos)
        pos += 4 + len(body)
    return out


def write(records, name):
    """Writes the records as the workbook stream of a new compound file, the BOUNDSHEET offsets
    pointing at their sheets' BOF records again. The base's BOUNDSHEETs name its BOFs in order."""
    at = positions(records)
    sheet_bofs, depth = [], 0
    for i, (rid, _) in enumerate(records):
        if rid == BOF:
            if depth == 0 and i > 0:
                sheet_bofs.append(at[i])
            depth += 1
        elif rid == 0x000A:
            depth -= 1
    n = 0
    for rec in records:
        if rec[0] == BOUNDSHEET:
            rec[1] = struct.pack("<I", sheet_bofs[n]) + rec[1][4:]
            n += 1
    stream = b"".join(struct.pack("<HH", rid, len(body)) + body for rid, body in records)
    stream += b"\0" * max(0, 4096 - len(stream))
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(compound_file([("Workbook", stream)]))
    return positions(records)


def escher_headers(body):
    """(offset, version, type, length) of every escher record in a record body, containers opened."""
    out, q = [], 0
    while q + 8 <= len(body):
        pre, rtype, size = struct.unpack_from("<HHI", body, q)
        out.append((q, pre & 0xF, rtype, size))
        q += 8 if (pre & 0xF) == 0xF else 8 + size
    return out


def sheet_drawings(records):
    """Indexes of the MSODRAWING records of the first sheet."""
    out, depth, section = [], 0, 0
    for i, (rid, _) in enumerate(records):
        if rid == BOF:
            depth += 1
            if depth == 1:
                section += 1
        elif rid == 0x000A:
            depth -= 1
        elif rid == MSODRAWING and depth == 1 and section == 2:
            out.append(i)
    return out


def shape_record(records, n):
    """Index of the MSODRAWING record of the first sheet that starts the n-th shape (1-based) with a
    shape container (0xF004) at its start: the first record holds the patriarch and shape 1."""
    starts = [i for i in sheet_drawings(records) if escher_headers(records[i][1])[0][2] == 0xF004]
    return starts[n - 2]


def grow_length(body, offset, delta):
    body = bytearray(body)
    struct.pack_into("<I", body, offset + 4, struct.unpack_from("<I", body, offset + 4)[0] + delta)
    return bytes(body)


def escher(pre, rtype, body):
    return struct.pack("<HHI", pre, rtype, len(body)) + body


def header_picture_drawing():
    """A sheet's header and footer drawing holding one picture named "LH" that shows picture 1 of
    the workbook's header picture store, behind the HFPICTURE prefix (flag 1: a sheet drawing)."""
    name = "LH\0".encode("utf-16-le")
    # pib (0x104, a store position) and wzName (0x380, complex: its bytes follow the table).
    opt = struct.pack("<HI", 0x4104, 1) + struct.pack("<HI", 0x8380, len(name)) + name
    patriarch_shape = escher(0xF, 0xF004, escher(1, 0xF009, b"\0" * 16) + escher(2, 0xF00A, struct.pack("<II", 1025, 5)))
    picture = escher(0xF, 0xF004, escher(0x4B2, 0xF00A, struct.pack("<II", 1026, 0xA00)) + escher(0x23, 0xF00B, opt)
                     + escher(0, 0xF010, struct.pack("<II", 1000, 500)))
    tree = escher(0xF, 0xF002, escher(0x10, 0xF008, struct.pack("<II", 2, 1026))
                  + escher(0xF, 0xF003, patriarch_shape + picture))
    return struct.pack("<HH8xBx", HFPICTURE, 0, 0x01) + tree


def main():
    if "--base" in sys.argv:
        make_base()
    base = read_records(BASE)
    rows = []

    def variant(name, records, index, sheet, objects, reports=1):
        at = write(records, name)
        rows.append((name, "0x%04X" % records[index][0], at[index], sheet, objects, reports))

    # The drawing of sheet "Data": shapes 1 and 2 the comments, 3 the picture, 4 the chart, 5 the
    # text box (the patriarch's own shape comes first in the first record).
    picture = shape_record(base, 3)
    r = [list(x) for x in base]
    r[picture][1] = grow_length(r[picture][1], 0, 4096)
    variant("drawing-past-end.xls", r, picture, 1, 5)

    first = sheet_drawings(base)[0]
    r = [list(x) for x in base]
    r[first][1] = grow_length(r[first][1], 0, 4096)
    # Reported with the sheet's last drawing record, after which the data stops.
    variant("drawing-root-past-end.xls", r, sheet_drawings(r)[-1], 1, 5)

    patriarch = next(q for q, _, rtype, _ in escher_headers(base[first][1]) if rtype == 0xF003)
    r = [list(x) for x in base]
    r[first][1] = grow_length(r[first][1], patriarch, 4096)
    variant("patriarch-past-end.xls", r, first, 1, 5)

    chart = shape_record(base, 4)
    r = [list(x) for x in base]
    r[chart][1] += b"\0" * 8
    variant("drawing-longer.xls", r, chart, 1, 5)

    comment2 = shape_record(base, 2)
    r = [list(x) for x in base]
    r[comment2][1] = r[comment2][1][:-3]
    variant("drawing-header-cut.xls", r, comment2, 1, 4, reports=2)

    box = shape_record(base, 5)
    r = [list(x) for x in base]
    body = r[box][1]
    r[box][1] = body[:200]
    r.insert(box + 1, [CONTINUE, body[200:]])
    write(r, "drawing-continue.xls")
    r[box + 1][1] = r[box + 1][1][:-16]
    variant("drawing-continue-cut.xls", r, box, 1, 4)

    group = next(i for i, (rid, _) in enumerate(base) if rid == MSODRAWINGGROUP)
    bse = next(q for q, _, rtype, _ in escher_headers(base[group][1]) if rtype == 0xF007)
    r = [list(x) for x in base]
    r[group][1] = grow_length(r[group][1], bse, 4096)
    # The picture's shape then names a picture the store lacks: reported too.
    variant("group-past-end.xls", r, group, 0, 5, 2)

    r = [list(x) for x in base]
    r[group][1] += b"\0" * 8
    variant("group-longer.xls", r, group, 0, 5)

    # ClientAnchor (0xF010): flags, then the first column at 2 (low byte, high byte).
    r = [list(x) for x in base]
    anchor = next(q for q, _, rtype, _ in escher_headers(r[picture][1]) if rtype == 0xF010)
    body = bytearray(r[picture][1])
    body[anchor + 8 + 3] = 0xE9
    r[picture][1] = bytes(body)
    variant("anchor-column.xls", r, picture, 1, 5)

    # HFPICTURE: the future-record header (its id, no flags, 8 reserved bytes), the flag byte (bit 1:
    # it holds a drawing group), a reserved byte, then the escher data.
    prefix = struct.pack("<HH8xBx", HFPICTURE, 0, 0x02)
    r = [list(x) for x in base]
    r.insert(group + 1, [HFPICTURE, prefix + grow_length(base[group][1], bse, 4096)])
    data_eof = next(i for i in range(sheet_drawings(r)[-1], len(r)) if r[i][0] == 0x000A)
    r.insert(data_eof, [HFPICTURE, header_picture_drawing()])
    whole = [list(x) for x in r]
    whole[group + 1][1] = prefix + base[group][1]
    write(whole, "hfpicture-whole.xls")
    # The sheet's header picture then shows a picture the store lacks: it goes, reported too.
    variant("hfpicture-group.xls", r, group + 1, 0, 5, 2)
    r[group + 1][1] = r[group + 1][1][:10]
    variant("hfpicture-short.xls", r, group + 1, 0, 5, 2)

    with open(os.path.join(HERE, "damaged-drawings.tsv"), "w") as f:
        f.write("# file\treported record\tits stream position\tsheet (0: globals)\tdrawing objects of sheet Data"
                "\treports\n")
        for row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
