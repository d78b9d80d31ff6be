#!/usr/bin/python3
# Makes the species-list and ecology workbooks of the end-to-end application tests:
#   species.xlsx (openpyxl) and ecology.xlsx (xlsxwriter), then species.xls and ecology.xls
#   converted from them by LibreOffice.
# Run from this folder: /usr/bin/python3 make_workbooks.py
import datetime
import os
import subprocess

import openpyxl
import xlsxwriter

here = os.path.dirname(os.path.abspath(__file__))

# Species list: a notes sheet first (and active), then PLOTBASE.
wb = openpyxl.Workbook()
notes = wb.active
notes.title = "Notes"
notes["A1"] = "not this one"
s = wb.create_sheet("PLOTBASE")
s.append(["SPECIES_NR", "ABBREVIAT", "AUTHOR", "NATIVENAME", "SYNONYM", "VALID_NR"])
s.append([1, "Abies alba", "Mill.", "Weißtanne", False, 1])
s.append([2, "Pinus picea", "L.", None, "y", 1])
s.append([3, "Festuca rubra subsp. commutata", None, None, "FALSE", 3])
s.append([4, "Festuca fallax", None, None, "TRUE", 3])
wb.active = 0
wb.save(os.path.join(here, "species.xlsx"))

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

# LibreOffice stores a logical cell of an .xls as the formula =FALSE(), which the species list
# rightly refuses (species-libreoffice.xls shows that); Gnumeric writes a plain logical cell as
# Excel does.
subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", "/tmp", os.path.join(here, "species.xlsx")],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.replace("/tmp/species.xls", os.path.join(here, "species-libreoffice.xls"))
subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", os.path.join(here, "species.xlsx"),
                os.path.join(here, "species.xls")], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", here, os.path.join(here, "ecology.xlsx")],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
