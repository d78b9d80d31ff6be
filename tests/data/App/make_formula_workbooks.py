#!/usr/bin/python3
# Makes the species workbooks whose cells are not what they show, for the application tests:
#   species-formulas.xlsx (openpyxl) and species-formulas-xlsxwriter.xlsx: the species list of
#   make_workbooks.py with every SPECIES_NR the formula =ROW()-1, whose result neither writer
#   calculates (openpyxl stores none, xlsxwriter 0; both ask for a recalculation when opened);
#   species-formulas-libreoffice.xlsx and .xls: LibreOffice's saves of species-formulas.xlsx,
#   which hold the calculated results;
#   species-formats.xlsx (xlsxwriter): numbers under formats that show them otherwise, 1234 as
#   "1,234" and the GROUP 2.6 as "3";
#   species.ods: LibreOffice's save of species.xlsx as an OpenDocument spreadsheet.
# Run from this folder after make_workbooks.py: /usr/bin/python3 make_formula_workbooks.py
import os
import subprocess

import openpyxl
import xlsxwriter

here = os.path.dirname(os.path.abspath(__file__))

PLOTBASE = [
    ["SPECIES_NR", "ABBREVIAT", "AUTHOR", "NATIVENAME", "SYNONYM", "VALID_NR"],
    ["=ROW()-1", "Abies alba", "Mill.", "Weißtanne", False, 1],
    ["=ROW()-1", "Pinus picea", "L.", None, "y", 1],
    ["=ROW()-1", "Festuca rubra subsp. commutata", None, None, "FALSE", 3],
    ["=ROW()-1", "Festuca fallax", None, None, "TRUE", 3],
]

wb = openpyxl.Workbook()
notes = wb.active
notes.title = "Notes"
notes["A1"] = "not this one"
s = wb.create_sheet("PLOTBASE")
for row in PLOTBASE:
    s.append(row)
wb.active = 0
wb.save(os.path.join(here, "species-formulas.xlsx"))

book = xlsxwriter.Workbook(os.path.join(here, "species-formulas-xlsxwriter.xlsx"))
book.add_worksheet("Notes").write(0, 0, "not this one")
s = book.add_worksheet("PLOTBASE")
for r, row in enumerate(PLOTBASE):
    for c, value in enumerate(row):
        if isinstance(value, str) and value.startswith("="):
            s.write_formula(r, c, value)
        elif value is not None:
            s.write(r, c, value)
book.close()

book = xlsxwriter.Workbook(os.path.join(here, "species-formats.xlsx"))
s = book.add_worksheet("PLOTBASE")
grouped = book.add_format({"num_format": "#,##0"})
whole = book.add_format({"num_format": "0"})
s.write_row(0, 0, ["SPECIES_NR", "ABBREVIAT", "VALID_NR", "GROUP"])
s.write_number(1, 0, 1234, grouped)
s.write_string(1, 1, "Abies alba")
s.write_number(1, 2, 1234, grouped)
s.write_number(1, 3, 2, whole)
s.write_number(2, 0, 1235, grouped)
s.write_string(2, 1, "Picea abies")
s.write_number(2, 2, 1235, grouped)
s.write_number(2, 3, 2.6, whole)
book.close()

for ext in ("xls", "xlsx"):
    subprocess.run(["soffice", "--headless", "--convert-to", ext, "--outdir", "/tmp",
                    os.path.join(here, "species-formulas.xlsx")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace("/tmp/species-formulas." + ext, os.path.join(here, "species-formulas-libreoffice." + ext))
subprocess.run(["soffice", "--headless", "--convert-to", "ods", "--outdir", here, os.path.join(here, "species.xlsx")],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
