#!/usr/bin/python3
"""Makes the workbooks of bench/validations_load.cpp in a folder outside the checkout:

- validations20k.xlsx, validations100k.xlsx: one validation whose sqref lists 20,000 (100,000)
  single cells that touch no other (every other row and column), in sheet order;
- validations10k-distinct.xlsx: 10,000 validations with distinct settings (a whole-number bound of
  their own), one cell each.

    /usr/bin/python3 bench/make_validations_data.py /tmp/benchdata
"""
import os
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""
SHEET_HEAD = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/>"""


def cells(n):
    # Every other column from A to S and every other row: no two cells touch.
    for i in range(n):
        yield "%s%d" % ("ACEGIKMOQS"[i % 10], 2 * (i // 10) + 1)


def write(path, validations):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/worksheets/sheet1.xml", SHEET_HEAD + validations + "</worksheet>")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for n, name in ((20000, "validations20k.xlsx"), (100000, "validations100k.xlsx")):
        dv = ('<dataValidations count="1"><dataValidation type="whole" operator="greaterThan" sqref="%s">'
              '<formula1>0</formula1></dataValidation></dataValidations>' % " ".join(cells(n)))
        write(os.path.join(folder, name), dv)
    items = "".join('<dataValidation type="whole" operator="greaterThan" sqref="%s"><formula1>%d</formula1>'
                    '</dataValidation>' % (c, i) for i, c in enumerate(cells(10000)))
    write(os.path.join(folder, "validations10k-distinct.xlsx"),
          '<dataValidations count="10000">%s</dataValidations>' % items)


if __name__ == "__main__":
    main()
