#!/usr/bin/python3
"""Writes the chart fixtures of this folder with two independent writers.

xlsxwriter-charts.xlsx (python3-xlsxwriter): every chart kind xlsxwriter writes, with stacking,
a combined chart on a secondary axis, a chart sheet, trendlines, error bars, data labels,
markers, a date axis, display units, a data table and deleted legend entries.
openpyxl-charts.xlsx (python3-openpyxl): bubble, surface, 3-D surface, 3-D bar, line, area and
pie, pie of pie, with a 3-D view, floor and walls.

Run with Debian's interpreter: /usr/bin/python3 tests/data/XlsxCharts/make_charts.py
"""
import datetime
import os

import xlsxwriter
from openpyxl import Workbook
from openpyxl.chart import (AreaChart3D, BarChart3D, BubbleChart, LineChart3D, PieChart3D, ProjectedPieChart,
                            Reference, Series, SurfaceChart, SurfaceChart3D)

HERE = os.path.dirname(os.path.abspath(__file__))


def xlsxwriter_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    date_format = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_row(0, 0, ["Cat", "A", "B", "C", "Date", "Open", "High", "Low", "Close"])
    for i in range(6):
        ws.write(i + 1, 0, "c%d" % (i + 1))
        ws.write_row(i + 1, 1, [i + 1, (i + 1) * 2, 10 - i])
        ws.write_datetime(i + 1, 4, datetime.datetime(2024, 1, i + 1), date_format)
        ws.write_row(i + 1, 5, [10 + i, 14 + i, 8 + i, 12 + i])
    cats = "=Data!$A$2:$A$7"

    def add(kind, subtype=None, series=("B",), **extra):
        opts = {"type": kind}
        if subtype:
            opts["subtype"] = subtype
        chart = wb.add_chart(opts)
        for col in series:
            s = {"name": "=Data!$%s$1" % col, "categories": cats, "values": "=Data!$%s$2:$%s$7" % (col, col)}
            s.update(extra)
            chart.add_series(s)
        return chart

    charts = [add("area"), add("area", "stacked", ("B", "C")), add("area", "percent_stacked", ("B", "C")),
              add("bar"), add("bar", "stacked", ("B", "C")), add("column"), add("column", "percent_stacked", ("B", "C")),
              add("line", marker={"type": "diamond", "size": 7}), add("pie"), add("doughnut")]
    for style in ("straight_with_markers", "straight", "smooth_with_markers", "smooth", None):
        charts.append(add("scatter", style))
    for style in (None, "with_markers", "filled"):
        charts.append(add("radar", style))
    stock = wb.add_chart({"type": "stock"})
    for col in ("G", "H", "I"):
        stock.add_series({"categories": "=Data!$E$2:$E$7", "values": "=Data!$%s$2:$%s$7" % (col, col)})
    stock.set_high_low_lines()
    stock.set_up_down_bars()
    stock.set_x_axis({"date_axis": True, "num_format": "dd/mm"})
    charts.append(stock)
    combined = add("column")
    line = wb.add_chart({"type": "line"})
    line.add_series({"categories": cats, "values": "=Data!$C$2:$C$7", "y2_axis": True})
    combined.combine(line)
    charts.append(combined)
    trend = wb.add_chart({"type": "scatter"})
    for t in ({"type": "exponential"}, {"type": "linear", "intercept": 0.5, "display_equation": True,
                                         "display_r_squared": True, "forward": 1, "backward": 0.5},
              {"type": "log"}, {"type": "moving_average", "period": 3}, {"type": "polynomial", "order": 3},
              {"type": "power"}):
        trend.add_series({"categories": "=Data!$B$2:$B$7", "values": "=Data!$C$2:$C$7", "trendline": t})
    charts.append(trend)
    errors = wb.add_chart({"type": "column"})
    for e in ({"type": "fixed", "value": 2}, {"type": "percentage", "value": 5, "end_style": 0},
              {"type": "standard_deviation", "direction": "plus"}, {"type": "standard_error"},
              {"type": "custom", "plus_values": "=Data!$B$2:$B$7", "minus_values": [1, 2, 3, 4, 5, 6]}):
        errors.add_series({"categories": cats, "values": "=Data!$D$2:$D$7", "y_error_bars": e})
    charts.append(errors)
    xy_errors = wb.add_chart({"type": "scatter"})
    xy_errors.add_series({"categories": "=Data!$B$2:$B$7", "values": "=Data!$C$2:$C$7",
                          "x_error_bars": {"type": "fixed", "value": 1}, "y_error_bars": {"type": "fixed", "value": 1}})
    charts.append(xy_errors)
    labels = wb.add_chart({"type": "pie"})
    labels.add_series({"categories": cats, "values": "=Data!$B$2:$B$7",
                       "data_labels": {"value": True, "category": True, "leader_lines": True, "num_format": "0.0",
                                       "custom": [{"value": "First"}, {"delete": True}, {"value": "=Data!$A$1"}]}})
    charts.append(labels)
    dates = wb.add_chart({"type": "line"})
    dates.add_series({"categories": "=Data!$E$2:$E$7", "values": "=Data!$B$2:$B$7"})
    dates.set_x_axis({"date_axis": True, "base_unit": "days", "major_unit": 2, "major_unit_type": "days"})
    dates.set_y_axis({"display_units": "thousands", "min": 0, "max": 20, "log_base": 10, "reverse": True})
    charts.append(dates)
    table = add("column", series=("B", "C"))
    table.set_table({"show_keys": True})
    table.set_legend({"delete_series": [0], "position": "top"})
    table.set_title({"name": "=Data!$B$1"})
    charts.append(table)
    titled = add("bar")
    titled.set_title({"name": "Literal title"})
    titled.set_legend({"none": True})
    charts.append(titled)
    for i, chart in enumerate(charts):
        ws.insert_chart(10 + (i // 4) * 16, (i % 4) * 8, chart)
    sheet = wb.add_chartsheet("ChartSheet")
    sheet.set_chart(add("column", series=("B", "C")))
    wb.close()


def openpyxl_book(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    rows = [("x", "y", "size", "z1", "z2")] + [(i, i * i, 10 - i, i % 3, (i + 1) % 4) for i in range(1, 7)]
    for r in rows:
        ws.append(r)
    data = Reference(ws, min_col=2, min_row=1, max_row=7)
    cats = Reference(ws, min_col=1, min_row=2, max_row=7)
    bubble = BubbleChart()
    s = Series(values=Reference(ws, min_col=2, min_row=2, max_row=7), xvalues=Reference(ws, min_col=1, min_row=2,
               max_row=7), zvalues=Reference(ws, min_col=3, min_row=2, max_row=7), title="bubbles")
    bubble.series.append(s)
    charts = [bubble]
    for cls in (SurfaceChart, SurfaceChart3D):
        c = cls()
        c.add_data(Reference(ws, min_col=4, max_col=5, min_row=1, max_row=7), titles_from_data=True)
        c.set_categories(cats)
        charts.append(c)
    for cls in (BarChart3D, LineChart3D, AreaChart3D, PieChart3D):
        c = cls()
        c.add_data(data, titles_from_data=True)
        c.set_categories(cats)
        charts.append(c)
    of_pie = ProjectedPieChart()
    of_pie.type = "bar"
    of_pie.splitType = "pos"
    of_pie.add_data(data, titles_from_data=True)
    of_pie.set_categories(cats)
    charts.append(of_pie)
    bar3d = charts[3]
    bar3d.view3D.rotX = 20
    bar3d.view3D.rotY = 30
    bar3d.view3D.rAngAx = True
    from openpyxl.chart.shapes import GraphicalProperties
    from openpyxl.chart._3d import Surface
    bar3d.floor = Surface(thickness=0, spPr=GraphicalProperties(solidFill="DDDDDD"))
    bar3d.sideWall = Surface(thickness=0)
    bar3d.backWall = Surface(thickness=0)
    for i, c in enumerate(charts):
        ws.add_chart(c, "H%d" % (2 + i * 16))
    wb.save(path)


if __name__ == "__main__":
    xlsxwriter_book(os.path.join(HERE, "xlsxwriter-charts.xlsx"))
    openpyxl_book(os.path.join(HERE, "openpyxl-charts.xlsx"))
