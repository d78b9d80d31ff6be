# What python3-xlrd reads from links.xls and python3-openpyxl from links.xlsx (LibreOffice's own
# .xlsx of that .xls), one item a line, fields separated by tabs:
#   NAME   name  scope  built-in  formula text        (xlrd name_obj_list, in file order)
#   DEFN   name  scope  formula text                  (openpyxl defined names; scope -1 = workbook)
#   AREA   sheet print area                           (openpyxl)
#   CELL   sheet row  column  formula text without "=" (openpyxl, 0-based row and column)
import sys

import openpyxl
import xlrd

xls, xlsx = sys.argv[1], sys.argv[2]
book = xlrd.open_workbook(xls)
for n in book.name_obj_list:
    print("NAME\t%s\t%d\t%d\t%s" % (n.name, n.scope, n.builtin, n.result.text if n.result else ""))
wb = openpyxl.load_workbook(xlsx)
for dn in wb.defined_names.definedName:
    scope = -1 if dn.localSheetId is None else dn.localSheetId
    print("DEFN\t%s\t%d\t%s" % (dn.name, scope, dn.attr_text))
for ws in wb.worksheets:
    if ws.print_area:
        print("AREA\t%s\t%s" % (ws.title, ",".join(ws.print_area) if isinstance(ws.print_area, list) else ws.print_area))
    for row in ws.iter_rows():
        for c in row:
            if c.data_type == "f":
                print("CELL\t%s\t%d\t%d\t%s" % (ws.title, c.row - 1, c.column - 1, c.value[1:]))
            elif hasattr(c.value, "text"):  # array formula
                print("CELL\t%s\t%d\t%d\t%s" % (ws.title, c.row - 1, c.column - 1, c.value.text[1:]))
