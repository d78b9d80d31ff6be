#!/usr/bin/python3
"""A fixture whose charts link to a table through structured references (test_WorkbookFile,
SheetFeaturesFixtures.RenamedTableRenamesChartLinks), written by python3-xlsxwriter:

    table-links.xlsx   sheet "Data": table Sales over A1:B4 (Name, Amount) and a column chart
                       whose categories are Sales[Name] and values Sales[Amount]; chart sheet
                       "Chart": a line chart of Sales[Amount]

Run with Debian's interpreter: /usr/bin/python3 make_table_links.py
"""
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "table-links.xlsx"))
    ws = wb.add_worksheet("Data")
    ws.add_table("A1:B4", {"name": "Sales", "columns": [{"header": "Name"}, {"header": "Amount"}],
                           "data": [["a", 1], ["b", 2], ["c", 3]]})
    column = wb.add_chart({"type": "column"})
    column.add_series({"categories": "=Sales[Name]", "values": "=Sales[Amount]"})
    ws.insert_chart("D2", column)
    sheet = wb.add_chartsheet("Chart")
    line = wb.add_chart({"type": "line"})
    line.add_series({"values": "=Sales[Amount]", "name": "=Data!$B$1"})
    sheet.set_chart(line)
    wb.close()


if __name__ == "__main__":
    main()
