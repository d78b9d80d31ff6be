# Prints the cell values python3-xlrd reads from .xls files, one line per item:
#   F name / D datemode / S sheet-name-hex / C row col kind value / X error
# Kinds: N number (repr), T text (UTF-16LE hex), B boolean, E error code. Empty and blank cells
# are left out.
import sys
import xlrd


def hex16(s):
    return s.encode("utf-16-le").hex()


for path in sys.argv[1:]:
    print("F", path.rsplit("/", 1)[-1])
    try:
        book = xlrd.open_workbook(path, on_demand=False)
    except Exception as e:  # noqa: BLE001 - the oracle reports and goes on
        print("X", type(e).__name__)
        continue
    print("D", book.datemode)
    for sheet in book.sheets():
        print("S", hex16(sheet.name))
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                t = cell.ctype
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    print("C", r, c, "N", repr(float(cell.value)))
                elif t == xlrd.XL_CELL_TEXT:
                    print("C", r, c, "T", hex16(cell.value))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    print("C", r, c, "B", int(cell.value))
                elif t == xlrd.XL_CELL_ERROR:
                    print("C", r, c, "E", int(cell.value))
