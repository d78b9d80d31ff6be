#!/usr/bin/python3
"""Makes edit-features.xlsx, the sheet the range-edit tests move conditional formats and
validations on:

- Sheet1 A1:A20 numbers 1..20;
- conditional formats: an expression "$A2>5" over B2:B10, a cell-value rule "greater than D$1"
  over D5:D6 and E5, and an expression "Lim>1" (a name no cell uses) over F1;
- a validation over C3:C8 whose list is "$A$1:$A$3", and a custom one "Only<C1" over G2;
- defined names Lim (=Sheet1!$A$1) and Only (=Sheet1!$A$2), used only by the rules above.

    /usr/bin/python3 tests/data/WorkbookFile/make_edit_features.py
"""
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))

wb = xlsxwriter.Workbook(os.path.join(HERE, "edit-features.xlsx"))
ws = wb.add_worksheet("Sheet1")
for r in range(20):
    ws.write_number(r, 0, r + 1)
red = wb.add_format({"bg_color": "#FFC7CE"})
ws.conditional_format("B2:B10", {"type": "formula", "criteria": "=$A2>5", "format": red})
ws.conditional_format("D5:D6 E5", {"type": "cell", "criteria": ">", "value": "D$1", "format": red,
                                    "multi_range": "D5:D6 E5"})
ws.conditional_format("F1", {"type": "formula", "criteria": "=Lim>1", "format": red})
ws.data_validation("C3:C8", {"validate": "list", "source": "=$A$1:$A$3"})
ws.data_validation("G2", {"validate": "custom", "value": "=Only<C1"})
wb.define_name("Lim", "=Sheet1!$A$1")
wb.define_name("Only", "=Sheet1!$A$2")
wb.close()
