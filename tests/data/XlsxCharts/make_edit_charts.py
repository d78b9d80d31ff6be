"""Makes charts-edits.xlsx, the charts that sheet edits must carry along: sheet "Data" holds a
column chart over its own cells (series name, categories and values, a data label linked to a
cell, the title linked to a cell), sheet "Plot" a line chart with a trendline over the same cells
of "Data", so that edits of "Data" reach a chart on another sheet.

    /usr/bin/python3 tests/data/XlsxCharts/make_edit_charts.py [OUTPUT_FOLDER]
"""
import os
import sys

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def build(path):
    book = xlsxwriter.Workbook(path)
    data = book.add_worksheet("Data")
    plot = book.add_worksheet("Plot")
    data.write_row(0, 0, ["Plot", "Cover"])
    for r, (name, cover) in enumerate([("P1", 10), ("P2", 25), ("P3", 40), ("P4", 15), ("P5", 30)], start=1):
        data.write_row(r, 0, [name, cover])
    data.write(7, 0, "Cover by plot")

    column = book.add_chart({"type": "column"})
    column.add_series({"name": "=Data!$B$1", "categories": "=Data!$A$2:$A$6", "values": "=Data!$B$2:$B$6",
                       "data_labels": {"value": True, "custom": [{"value": "=Data!$A$2"}]}})
    column.set_title({"name": "=Data!$A$8"})
    data.insert_chart("D2", column)

    line = book.add_chart({"type": "line"})
    line.add_series({"name": "=Data!$B$1", "categories": "=Data!$A$2:$A$6", "values": "=Data!$B$2:$B$6",
                     "trendline": {"type": "linear"}})
    plot.insert_chart("B2", line)
    book.close()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    build(os.path.join(out, "charts-edits.xlsx"))


if __name__ == "__main__":
    main()
