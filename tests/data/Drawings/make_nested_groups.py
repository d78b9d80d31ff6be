#!/usr/bin/python3
"""Makes the fixtures of a drawing whose shapes lie in groups of groups, as one writer stores it
(the escher data of every shape after the first in a CONTINUE record behind the object before it),
whole and with its group containers stating more than the data holds:

  nested-groups-base.xls    a spreadsheet written here saved as .xls by LibreOffice (--base makes it
                            again): sheet "Groups" with two cells, a lone rectangle and two groups
                            of groups (G1 holds three shapes and two groups of three; G2 three
                            shapes and two such groups of groups), 31 shapes in 10 groups, each with
                            its OBJ record
  nested-groups.xls         the base with every MSODRAWING record after the first turned into a
                            CONTINUE record behind the OBJ before it: reads as the base does
  nested-groups-long.xls    nested-groups.xls whose drawing root, patriarch and group G2 state 870
                            bytes more than the data holds, as a writer that counted bytes it never
                            wrote leaves them: every shape arrived whole
  nested-groups-cut.xls     nested-groups.xls whose escher data stops 870 bytes before its end, in
                            the last group of G2's second group: the CONTINUE records that held the
                            rest go, their OBJ records stay
  nested-group-past-parent.xls  nested-groups.xls whose last group (G2's second group's second
                            group, the last shape of G2) states 870 bytes more than G2 has left

nested-groups.tsv lists for each damaged fixture the drawing objects the library keeps on sheet
"Groups" (groups and the shapes in them each count, the base keeps 41) and the record the load
reports: its id and its stream position. tools/oracles/lo-damaged-drawings.py --nested compares
the shapes LibreOffice keeps.

    /usr/bin/python3 tests/data/Drawings/make_nested_groups.py [--base]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_damaged_drawings as dd  # noqa: E402 - the writers of the damaged-drawing fixtures

BASE = os.path.join(HERE, "nested-groups-base.xls")
LONGER = 870
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"')


def shapes():
    count = [0]

    def shape(kind, name, x, y):
        style = "red" if kind == "rect" else "green"
        return ('<draw:%s draw:name="%s" draw:style-name="%s" svg:x="%.2fcm" svg:y="%.2fcm" svg:width="0.8cm" '
                'svg:height="0.5cm"/>' % (kind, name, style, x, y))

    def group(name, depth, x, y):
        parts = []
        for i in range(3):
            count[0] += 1
            parts.append(shape("rect" if count[0] % 2 else "ellipse", "%s %d" % (name, count[0]), x + i, y))
        if depth > 0:
            parts.append(group(name + "a", depth - 1, x, y + 1))
            parts.append(group(name + "b", depth - 1, x + 0.3, y + 1 + depth * 1.2))
        return '<draw:g draw:name="%s">%s</draw:g>' % (name, "".join(parts))

    return shape("rect", "Lone", 1, 1) + group("G1", 1, 1, 3) + group("G2", 2, 6, 3)


def write_base(shapes_xml, name, target):
    """Has LibreOffice write SHAPES_XML, the shapes of one sheet, as the .xls TARGET."""
    document = """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="red" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000"/></style:style>
 <style:style style:name="green" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#00ff00"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Groups">
<table:shapes>%s</table:shapes>
<table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"><text:p>3</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
""" % (NS, shapes_xml)
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, name + ".fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", tmp, source], check=True, capture_output=True)
        shutil.copyfile(os.path.join(tmp, name + ".xls"), target)


def make_base():
    write_base(shapes(), "nested-groups-base", BASE)


def kept_objects(data, damage):
    """How many objects (shapes and groups, at every depth) a drawing keeps when its escher data is
    damaged from offset damage on: every shape that arrived whole, and every group whose own shape
    and at least one member stayed."""

    def members(start, end):
        out, q, first = [], start, True
        while q + 8 <= end:
            pre, rtype, size = struct.unpack_from("<HHI", data, q)
            if not first and rtype == 0xF004:
                out.append(1 if q + 8 + size <= damage else 0)
            elif not first and rtype == 0xF003:
                own = struct.unpack_from("<I", data, q + 12)[0]
                inner = members(q + 8, q + 8 + size)
                whole = q + 8 + size <= damage
                out.append(1 + sum(inner) if whole or (q + 16 + own <= damage and any(inner)) else 0)
            q += 8 + size
            first = False
        return out

    # The root's Dg atom, then the patriarch.
    patriarch = 8 + 8 + struct.unpack_from("<I", data, 12)[0]
    return sum(members(patriarch + 8, patriarch + 8 + struct.unpack_from("<I", data, patriarch + 4)[0]))


def headers(data):
    """(offset, type) of every escher record of the data, containers opened."""
    out, q = [], 0
    while q + 8 <= len(data):
        pre, rtype, size = struct.unpack_from("<HHI", data, q)
        out.append((q, rtype))
        q += 8 if (pre & 0xF) == 0xF else 8 + size
    return out


def grow_at(records, carriers, offset, delta):
    """Adds delta to the length field of the escher header at offset of the data the carriers hold."""
    at = 0
    for i in carriers:
        body = records[i][1]
        if offset < at + len(body):
            assert offset - at + 8 <= len(body), "a header across two records"
            records[i][1] = dd.grow_length(body, offset - at, delta)
            return
        at += len(body)
    raise ValueError("offset past the data")


def main():
    if "--base" in sys.argv:
        make_base()
    base = dd.read_records(BASE)
    carriers = dd.sheet_drawings(base)
    # Every MSODRAWING after the first follows an OBJ: it becomes the CONTINUE of that OBJ.
    whole = [list(x) for x in base]
    for i in carriers[1:]:
        assert whole[i - 1][0] == dd.OBJ
        whole[i][0] = dd.CONTINUE
    dd.write(whole, "nested-groups.xls")
    data = b"".join(whole[i][1] for i in carriers)
    groups = [q for q, rtype in headers(data) if rtype == 0xF003]
    # The patriarch, then G1 and its two groups, then G2 with its groups of groups.
    patriarch, g2, last_group = groups[0], groups[4], groups[-1]
    total = kept_objects(data, len(data))
    rows = []

    def variant(name, records, objects):
        # Every report names the drawing's one MSODRAWING record: the rest of its data follows OBJs.
        at = dd.write(records, name)
        rows.append((name, "0x%04X" % dd.MSODRAWING, at[carriers[0]], objects))

    r = [list(x) for x in whole]
    for offset in (0, patriarch, g2):
        grow_at(r, carriers, offset, LONGER)
    variant("nested-groups-long.xls", r, total)

    # The data stops LONGER bytes before its end: the records wholly past that point go, the one
    # holding it is cut there; the OBJ records stay.
    r = [list(x) for x in whole]
    stop = len(data) - LONGER
    at, dropped = 0, []
    for i in carriers:
        n = len(r[i][1])
        if at >= stop:
            dropped.append(i)
        elif at + n > stop:
            r[i][1] = r[i][1][:stop - at]
        at += n
    for i in sorted(dropped, reverse=True):
        del r[i]
    variant("nested-groups-cut.xls", r, kept_objects(data, stop))

    r = [list(x) for x in whole]
    grow_at(r, carriers, last_group, LONGER)
    variant("nested-group-past-parent.xls", r, total)

    with open(os.path.join(HERE, "nested-groups.tsv"), "w") as f:
        f.write("# file\treported record\tits stream position\tdrawing objects of sheet Groups (the base keeps %d)\n"
                % total)
        for row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
