#!/usr/bin/python3
"""Makes the data of bench_tables_load: tables10k.xlsx, a workbook of one sheet with 10,000 tables
of two columns and two data rows each. Their display names repeat in groups ("Sales", "sales",
"Table1", ...) so that most must be made unique, and every tenth table has a calculated column
that names its own table.

    /usr/bin/python3 bench/make_tables_data.py /tmp/benchdata

Write the data outside the checkout.
"""
import os
import sys
import zipfile

COUNT = int(os.environ.get("TABLES", "10000"))
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
WANTED = ["Sales", "sales", "Table1", "Report", "Data7"]


def col(n):
    s = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def main():
    out = os.path.join(sys.argv[1] if len(sys.argv) > 1 else ".", "tables10k.xlsx")
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
                   'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/'
                   'xml"/></Types>')
        z.writestr("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="T" sheetId="1" '
                   'r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (PKG, REL))
        parts, rels = [], []
        for i in range(COUNT):
            row = (i // 100) * 4 + 1
            c = (i % 100) * 3
            ref = "%s%d:%s%d" % (col(c), row, col(c + 1), row + 2)
            name = WANTED[i % len(WANTED)]
            formula = ('<calculatedColumnFormula>%s[[#This Row],[A]]*2</calculatedColumnFormula>' % name
                       if i % 10 == 0 else "")
            z.writestr("xl/tables/table%d.xml" % (i + 1),
                       '<table xmlns="%s" id="%d" name="%s" displayName="%s" ref="%s"><autoFilter ref="%s"/>'
                       '<tableColumns count="2"><tableColumn id="1" name="A"/><tableColumn id="2" name="B">%s'
                       '</tableColumn></tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/>'
                       '</table>' % (MAIN, i + 1, name, name, ref, ref, formula))
            parts.append('<tablePart r:id="rId%d"/>' % (i + 1))
            rels.append('<Relationship Id="rId%d" Type="%s/table" Target="../tables/table%d.xml"/>' % (i + 1, REL, i + 1))
        z.writestr("xl/worksheets/sheet1.xml", '<worksheet xmlns="%s" xmlns:r="%s"><sheetData/><tableParts count="%d">'
                   '%s</tableParts></worksheet>' % (MAIN, REL, COUNT, "".join(parts)))
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", '<Relationships xmlns="%s">%s</Relationships>'
                   % (PKG, "".join(rels)))
    print(out)


if __name__ == "__main__":
    main()
