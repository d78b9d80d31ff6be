# Prints the notes python3-xlrd reads from .xls files, one line per note:
#   N sheet-index row col text-as-UTF-16LE-hex
import sys
import xlrd

for path in sys.argv[1:]:
    book = xlrd.open_workbook(path)
    for si, sheet in enumerate(book.sheets()):
        for (r, c), n in sorted(sheet.cell_note_map.items()):
            print("N", si, r, c, n.text.encode("utf-16-le").hex())
