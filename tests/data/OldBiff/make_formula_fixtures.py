#!/usr/bin/python3
"""Makes the formula fixtures of the OldBiff tests. Run once by hand (needs Gnumeric's ssconvert,
LibreOffice's soffice and python3-openpyxl); the outputs are committed:

- gnumeric_biff7.xls: a BIFF7 workbook written by Gnumeric from a source made here, with 3D
  references, sheet ranges, names, array constants, IF/CHOOSE and whole rows and columns.
- formulas/<file>.tsv: for that file and for every BIFF5 workbook of the shared corpus, the formula
  text of each cell as LibreOffice reads the BIFF5 file and writes it to xlsx ("sheet<TAB>cell
  <TAB>formula" without "="). This is the oracle the converted BIFF5 tokens are printed against.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.workbook.defined_name import DefinedName

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus"))
# apachepoi_60284.xls is BIFF5 too, but encrypted.
CORPUS_BIFF5 = ["excel/files/apachepoi_testEXCEL_95.xls",
                "formats/files/biff5.xls", "formats/files/biff5-1904.xls"]

FORMULAS = {
    "D1": "=A1+B1*2", "D2": "=SUM(A1:A5)", "D3": "=Other!A1+Third!A2", "D4": "=SUM(Other:Third!A1:A3)",
    "D5": '=IF(A1>2,"big","small")', "D6": '=CHOOSE(A2,"x","y","z")', "D7": "=SUM({1,2;3,4})",
    "D8": '=INDEX({"a","b","c"},2)', "D9": "=Rate*A1", "D10": "=SUM($A:$A)", "D11": "=SUM(1:1)",
    "D12": '=ROUND(B2,1)&" units"', "D13": "=IF(ISERROR(A1/0),-1,A1)", "D14": "=AVERAGE(Other!A1:A5)",
    "D15": "=MAX(A1,B1,A3,B3)", "D16": "=$A$1*B$2+$A3", "D17": "=Total/2", "D18": "=NOW()", "D19": "=PI()",
    "D20": "=LEN(C1)", "D21": "=IF(A1,IF(A2,1,2),3)", "D22": "=Other!$A$1:$A$3=1", "D23": "=TRUE",
    "D24": "=#N/A", "D25": "=-A1%", "D26": "=A1:A3 B2:B4", "D27": "=SUM(A1,(B1:B2))",
    "D28": "=VLOOKUP(2,A1:B5,2,FALSE)", "D29": "=SUMPRODUCT((A1:A5>2)*B1:B5)", "D30": "=Third!B7",
    "D31": '=IF(C1="text",{1,2,3},{4,5,6})', "D32": "=SUM(Data!A1:B2)",
}


def make_source(path):
    wb = openpyxl.Workbook()
    s1 = wb.active
    s1.title = "Data"
    s2 = wb.create_sheet("Other")
    s3 = wb.create_sheet("Third")
    for r in range(1, 6):
        s1.cell(r, 1, r)
        s1.cell(r, 2, r * 1.5)
        s2.cell(r, 1, 10 * r)
        s3.cell(r, 1, 100 * r)
    s1["C1"] = "text"
    for cell, formula in FORMULAS.items():
        s1[cell] = formula
    wb.defined_names.append(DefinedName("Rate", attr_text="Data!$B$1"))
    wb.defined_names.append(DefinedName("Total", attr_text="SUM(Data!$A$1:$A$5)"))
    wb.save(path)


def formulas_of(xls, tmp):
    out = os.path.join(tmp, "x")
    # A profile of its own, so that other LibreOffice instances on the machine do not interfere.
    profile = "file://" + os.path.join(tmp, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "xlsx",
                    "--outdir", out, xls], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wb = openpyxl.load_workbook(os.path.join(out, os.path.splitext(os.path.basename(xls))[0] + ".xlsx"))
    lines = []
    for ws in wb:
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, str) and c.value.startswith("="):
                    lines.append(f"{ws.title}\t{c.coordinate}\t{c.value[1:]}")
    return lines


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "source.xlsx")
        make_source(src)
        target = os.path.join(HERE, "gnumeric_biff7.xls")
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff7", src, target], check=True)
        os.makedirs(os.path.join(HERE, "formulas"), exist_ok=True)
        for xls in [target] + [os.path.join(CORPUS, f) for f in CORPUS_BIFF5]:
            lines = formulas_of(xls, tmp)
            with open(os.path.join(HERE, "formulas", os.path.basename(xls) + ".tsv"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            print(xls, len(lines), "formulas")
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
