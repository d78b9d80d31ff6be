#!/usr/bin/python3
"""Makes edit-objects.xlsx, the sheet the range-edit tests move pictures on. Sheet1 holds one
picture (background.png, 64x48 pixels: two rows and a part of a third, one column) for each way an object
follows its cells:

- B5: moves and sizes with the cells (object_position 1);
- B10: moves but keeps its size (object_position 2);
- B15: neither moves nor sizes (object_position 3);
- F2: moves and sizes, beside the others (for column edits and moves).

Sheet2 holds objects that deletions remove and copies carry: a picture over C3:D5, a text box
from C10, a comment on F3 and a button from F10. Sheet3 holds a chart, which copies refuse.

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

ws2 = wb.add_worksheet("Sheet2")
for r in range(20):
    ws2.write_number(r, 0, r + 1)
ws2.insert_image("C3", PICTURE, {"object_position": 1})
ws2.insert_textbox("C10", "a text box")
ws2.write_comment("F3", "a comment", {"author": "tabulo"})
ws2.insert_button("F10", {"caption": "Press", "macro": "pressed"})

ws3 = wb.add_worksheet("Sheet3")
ws3.write_column("A1", [1, 2, 3])
chart = wb.add_chart({"type": "column"})
chart.add_series({"values": "=Sheet3!$A$1:$A$3"})
ws3.insert_chart("C2", chart)
wb.close()
