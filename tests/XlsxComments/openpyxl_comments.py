# Prints the comments python3-openpyxl reads from packages, one line per comment in sheet, row and
# column order:  C sheet-index row col author-UTF-16LE-hex text-UTF-16LE-hex
import sys
import openpyxl


def hex16(s):
    return (s or "").encode("utf-16-le").hex()


for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    for si, ws in enumerate(wb.worksheets):
        for (r, c), cell in sorted(ws._cells.items()):
            if cell.comment is not None:
                print("C", si, r - 1, c - 1, hex16(cell.comment.author), hex16(cell.comment.text))
