#!/usr/bin/python3
"""Makes nested-groups-small.xls: a spreadsheet written here saved as .xls by LibreOffice, sheet
"Groups" with two cells and 11 shapes in 5 groups nested 3 deep, each shape and group in its own
MSODRAWING record with its OBJ record after it, as LibreOffice writes them:

  Lone                         a rectangle of the sheet
  G1   r, e, G1a (r, e)
  G2   r, G2a (e, G2aa (r, e, r)), e     G2 ends with a shape after its groups

scripts/escher-length-sweep.py changes the lengths of its containers and drops its last shapes;
a few of those variants are fixtures of their own, each written from the base (--base makes the
base again with LibreOffice):

  nested-small-group-longer.xls   G1 states 8 bytes more: its end lies in the header of G2
  nested-small-group-shorter.xls  G2a states 100 bytes less: its end lies in its group G2aa
  nested-small-shape-shorter.xls  the last shape of G2 states 8 bytes less: its client data falls
                                  outside it
  nested-small-root-shorter.xls   the drawing's root states 8 bytes less than its data
  nested-small-drop2.xls          the last two shapes gone with their OBJ records

nested-small.tsv lists for each the record the load reports (its id and stream position) and the
drawing objects (groups and the shapes in them each count) the library keeps and LibreOffice
shows (scripts/escher-length-sweep.py --lo asks it; the base has 16).

    /usr/bin/python3 tests/data/Drawings/make_nested_small.py [--base]
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_nested_groups as ng  # noqa: E402 - the namespaces of the other nested-group base

TARGET = os.path.join(HERE, "nested-groups-small.xls")


def shapes():
    count = [0]

    def shape(kind, x, y):
        count[0] += 1
        style = "red" if kind == "rect" else "green"
        return ('<draw:%s draw:name="S%d" draw:style-name="%s" svg:x="%.2fcm" svg:y="%.2fcm" svg:width="0.8cm" '
                'svg:height="0.5cm"/>' % (kind, count[0], style, x, y))

    def group(name, *parts):
        return '<draw:g draw:name="%s">%s</draw:g>' % (name, "".join(parts))

    lone = shape("rect", 1, 1)
    g1 = group("G1", shape("rect", 1, 3), shape("ellipse", 2, 3),
               group("G1a", shape("rect", 1, 4), shape("ellipse", 2, 4)))
    g2 = group("G2", shape("rect", 6, 3),
               group("G2a", shape("ellipse", 6, 4),
                     group("G2aa", shape("rect", 6, 5), shape("ellipse", 7, 5), shape("rect", 8, 5))),
               shape("ellipse", 9, 3))
    assert count[0] == 11
    return lone + g1 + g2


def make_base():
    ng.write_base(shapes(), "nested-groups-small", TARGET)


# (file, how, the escher record (type, index) whose record is reported, objects the library keeps,
# objects LibreOffice shows)
VARIANTS = [
    ("nested-small-group-longer.xls", ("grow", 0xF003, 1, 8), (0xF003, 3), 16, 25),
    ("nested-small-group-shorter.xls", ("grow", 0xF003, 4, -100), (0xF003, 5), 16, 15),
    ("nested-small-shape-shorter.xls", ("grow", 0xF004, -1, -8), (0xF004, -1), 16, 15),
    ("nested-small-root-shorter.xls", ("grow", 0xF002, 0, -8), (0xF002, 0), 16, 16),
    ("nested-small-drop2.xls", ("drop", 2), None, 14, 14),
]


def main():
    if "--base" in sys.argv:
        make_base()
    import make_damaged_drawings as dd
    base = dd.read_records(TARGET)
    carriers = dd.sheet_drawings(base)
    data = b"".join(base[i][1] for i in carriers)
    headers = ng.headers(data)
    rows = []
    def carrier_of(offset):
        at = 0
        for i in carriers:
            if offset < at + len(base[i][1]):
                return i
            at += len(base[i][1])

    for name, how, told, ours, theirs in VARIANTS:
        r = [list(x) for x in base]
        if how[0] == "grow":
            _, rtype, n, delta = how
            offset = [q for q, t in headers if t == rtype][n]
            ng.grow_at(r, carriers, offset, delta)
            # The report names the record where the lengths first disagree with the data.
            reported = carrier_of([q for q, t in headers if t == told[0]][told[1]])
        else:
            # The last shapes begin their own records, each with its OBJ after it.
            first = carriers[-how[1]]
            drop = [i for i in range(first, len(r)) if r[i][0] in (dd.MSODRAWING, dd.OBJ)]
            drop = [i for i in drop if i < next(k for k in range(first, len(r)) if r[k][0] == 0x000A)]
            for i in reversed(drop):
                del r[i]
            reported = carriers[-how[1] - 1]
        at = dd.write(r, name)
        rows.append((name, "0x%04X" % dd.MSODRAWING, at[reported], ours, theirs))
    with open(os.path.join(HERE, "nested-small.tsv"), "w") as f:
        f.write("# file\treported record\tits stream position\tdrawing objects kept\tshown by LibreOffice\n")
        for row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
