#!/usr/bin/python3
"""Makes edit-objects.xlsx, the sheet the range-edit tests move pictures on. Sheet1 holds one
picture (background.png, 64x48 pixels: two rows and a part of a third, one column) for each way an object
follows its cells:

- B5: moves and sizes with the cells (object_position 1);
- B10: moves but keeps its size (object_position 2);
- B15: neither moves nor sizes (object_position 3);
- F2: moves and sizes, beside the others (for column edits and moves).

    /usr/bin/python3 tests/data/WorkbookFile/make_edit_objects.py
"""
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURE = os.path.join(HERE, "background.png")

wb = xlsxwriter.Workbook(os.path.join(HERE, "edit-objects.xlsx"))
ws = wb.add_worksheet("Sheet1")
for r in range(20):
    ws.write_number(r, 0, r + 1)
ws.insert_image("B5", PICTURE, {"object_position": 1})
ws.insert_image("B10", PICTURE, {"object_position": 2})
ws.insert_image("B15", PICTURE, {"object_position": 3})
ws.insert_image("F2", PICTURE, {"object_position": 1})
wb.close()
