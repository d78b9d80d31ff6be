#!/usr/bin/python3
# Makes the species-list and ecology workbooks of the end-to-end application tests:
#   species.xlsx (openpyxl) and ecology.xlsx (xlsxwriter); species.xls, the same species list
#   written by python3-xlwt; species-libreoffice.xls and species-libreoffice.xlsx, LibreOffice's
#   saves of species.xlsx (it writes the logical cells as the formulas =FALSE() and =TRUE());
#   ecology.xls, LibreOffice's save of ecology.xlsx.
# Run from this folder: /usr/bin/python3 make_workbooks.py
import datetime
import os
import subprocess

import openpyxl
import xlsxwriter
import xlwt

here = os.path.dirname(os.path.abspath(__file__))

# Species list: a notes sheet first (and active), then PLOTBASE.
NOTES = [["not this one"]]
PLOTBASE = [
    ["SPECIES_NR", "ABBREVIAT", "AUTHOR", "NATIVENAME", "SYNONYM", "VALID_NR"],
    [1, "Abies alba", "Mill.", "Weißtanne", False, 1],
    [2, "Pinus picea", "L.", None, "y", 1],
    [3, "Festuca rubra subsp. commutata", None, None, "FALSE", 3],
    [4, "Festuca fallax", None, None, "TRUE", 3],
]

# Species list: a notes sheet first (and active), then PLOTBASE.
wb = openpyxl.Workbook()
notes = wb.active
notes.title = "Notes"
notes["A1"] = NOTES[0][0]
s = wb.create_sheet("PLOTBASE")
for row in PLOTBASE:
    s.append(row)
wb.active = 0
wb.save(os.path.join(here, "species.xlsx"))

book = xlwt.Workbook()
for name, rows in (("Notes", NOTES), ("PLOTBASE", PLOTBASE)):
    sheet = book.add_sheet(name)
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value)
book.save(os.path.join(here, "species.xls"))

# Ecology database: numbers under number formats, a date, and a column without values.
book = xlsxwriter.Workbook(os.path.join(here, "ecology.xlsx"))
eco = book.add_worksheet("Eco")
one_decimal = book.add_format({"num_format": "0.0"})
day = book.add_format({"num_format": "yyyy-mm-dd"})
eco.write_row(0, 0, ["SPECIES_NR", "L", "moisture", "pH", "Empty", "Seen"])
rows = [
    (1, 7, "wet", 5.5, datetime.date(2024, 5, 17)),
    (22, 8, "fresh", 6, datetime.date(2023, 12, 31)),
    (None, 3, "dry", 7.25, None),
]
for r, (nr, light, moist, ph, seen) in enumerate(rows, start=1):
    if nr is not None:
        eco.write_number(r, 0, nr)
    eco.write_number(r, 1, light)
    eco.write_string(r, 2, moist)
    eco.write_number(r, 3, ph, one_decimal)
    if seen is not None:
        eco.write_datetime(r, 5, datetime.datetime.combine(seen, datetime.time()), day)
book.close()

for ext in ("xls", "xlsx"):
    subprocess.run(["soffice", "--headless", "--convert-to", ext, "--outdir", "/tmp", os.path.join(here, "species.xlsx")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace("/tmp/species." + ext, os.path.join(here, "species-libreoffice." + ext))
subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", here, os.path.join(here, "ecology.xlsx")],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
