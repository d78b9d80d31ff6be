#!/usr/bin/python3
"""Writes formatted-charts.xlsx (python3-xlsxwriter): charts whose series, axes, titles, legend,
plot area and chart area carry their own fills (solid, gradient, pattern, none), lines (colour,
width, dash, none) and fonts (typeface, size, bold, italic), for the chart-properties oracle.

Run with Debian's interpreter: /usr/bin/python3 tests/data/XlsxCharts/make_formatted_charts.py
"""
import os

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    wb = xlsxwriter.Workbook(os.path.join(HERE, "formatted-charts.xlsx"))
    ws = wb.add_worksheet("Data")
    ws.write_row(0, 0, ["Cat", "A", "B"])
    for i in range(5):
        ws.write_row(i + 1, 0, ["c%d" % (i + 1), i + 1, 5 - i])
    cats = "=Data!$A$2:$A$6"

    column = wb.add_chart({"type": "column"})
    column.add_series({"name": "=Data!$B$1", "categories": cats, "values": "=Data!$B$2:$B$6",
                       "fill": {"color": "#3366CC"}, "border": {"color": "#112233", "width": 2.25, "dash_type": "dash"}})
    column.add_series({"name": "=Data!$C$1", "categories": cats, "values": "=Data!$C$2:$C$6",
                       "gradient": {"colors": ["#FF0000", "#00FF00"]}, "border": {"none": True}})
    column.set_title({"name": "Formatted", "name_font": {"name": "Arial", "size": 14, "bold": True, "color": "#800000"}})
    column.set_x_axis({"name": "Category", "name_font": {"name": "Georgia", "size": 9, "italic": True},
                       "num_font": {"name": "Courier New", "size": 8}, "line": {"color": "#999999", "width": 1.5}})
    column.set_y_axis({"num_font": {"size": 11, "bold": True}, "line": {"none": True},
                       "major_gridlines": {"visible": True, "line": {"color": "#DDDDDD", "width": 0.5}}})
    column.set_plotarea({"fill": {"color": "#FFFFCC"}, "border": {"color": "#0000FF", "width": 1}})
    column.set_chartarea({"pattern": {"pattern": "percent_10", "fg_color": "#C0C0C0", "bg_color": "#FFFFFF"},
                          "border": {"color": "#000000"}})
    column.set_legend({"font": {"name": "Verdana", "size": 10}})
    ws.insert_chart("E2", column)

    line = wb.add_chart({"type": "line"})
    line.add_series({"categories": cats, "values": "=Data!$B$2:$B$6", "line": {"color": "#FF6600", "width": 3.5},
                     "marker": {"type": "square", "fill": {"color": "#00CC00"}, "border": {"color": "#003300"}}})
    line.set_title({"name": "=Data!$B$1", "name_font": {"size": 12}})
    line.set_plotarea({"fill": {"none": True}})
    line.set_y_axis({"num_font": {"name": "Times New Roman", "size": 7}})
    ws.insert_chart("E20", line)
    wb.close()


if __name__ == "__main__":
    main()
