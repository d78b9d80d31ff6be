# Prints the notes python3-xlrd reads from .xls files, one line per note in sheet, row and column
# order:  C sheet-index row col author-UTF-16LE-hex text-UTF-16LE-hex
import sys
import xlrd


def hex16(s):
    return (s or "").encode("utf-16-le").hex()


for path in sys.argv[1:]:
    wb = xlrd.open_workbook(path)
    for si, ws in enumerate(wb.sheets()):
        for (r, c), note in sorted(ws.cell_note_map.items()):
            print("C", si, r, c, hex16(note.author), hex16(note.text))
