"""Makes charts-libreoffice.xls: nine charts written by xlsxwriter and saved as .xls by
LibreOffice, a second writer of chart substreams next to Excel's; and
formatted-charts-libreoffice.xls: the charts of tests/data/XlsxCharts/formatted-charts.xlsx, whose
series, axes, titles, legend, plot area and chart area carry their own fills, lines and fonts,
saved as .xls by LibreOffice.

    /usr/bin/python3 tests/data/Charts/make_chart_fixture.py [OUTPUT_FOLDER]

Column, bar, line, pie, area, scatter, radar and doughnut charts and a second column chart over
the cells of one worksheet: 15 series, three of them with a linear trendline (which the .xls form
keeps as a series of its own below its parent).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def build(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Data")
    sheet.write_row(0, 0, ["Plot", "Cover", "Height", "Count"])
    rows = [["P1", 10, 4.5, 3], ["P2", 25, 3.0, 7], ["P3", 40, 6.5, 2], ["P4", 15, 2.0, 9], ["P5", 30, 5.5, 4]]
    for r, values in enumerate(rows, start=1):
        sheet.write_row(r, 0, values)

    def series(col, trendline=False):
        letter = "BCD"[col - 1]
        s = {"name": "=Data!$%s$1" % letter, "categories": "=Data!$A$2:$A$6",
             "values": "=Data!$%s$2:$%s$6" % (letter, letter)}
        if trendline:
            s["trendline"] = {"type": "linear"}
        return s

    def scatter(col, trendline=False):
        s = series(col, trendline)
        s["categories"] = "=Data!$C$2:$C$6"
        return s

    charts = [
        ("column", [series(1, True), series(2)]),
        ("bar", [series(1), series(3)]),
        ("line", [series(2, True), series(3)]),
        ("pie", [series(1)]),
        ("area", [series(1), series(3)]),
        ("scatter", [scatter(2, True), scatter(3)]),
        ("radar", [series(1), series(2)]),
        ("doughnut", [series(3)]),
        ("column", [series(2)]),
    ]
    for i, (kind, all_series) in enumerate(charts):
        chart = book.add_chart({"type": kind})
        for s in all_series:
            chart.add_series(s)
        chart.set_title({"name": kind})
        sheet.insert_chart(8 + (i // 3) * 16, (i % 3) * 8, chart)
    book.close()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    tmp = tempfile.mkdtemp(prefix="charts-")
    try:
        xlsx = os.path.join(tmp, "charts-libreoffice.xlsx")
        build(xlsx)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "xls", "--outdir", tmp, xlsx], check=True, capture_output=True)
        shutil.copy(os.path.join(tmp, "charts-libreoffice.xls"), os.path.join(out, "charts-libreoffice.xls"))
        formatted = os.path.join(HERE, "..", "XlsxCharts", "formatted-charts.xlsx")
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "xls", "--outdir", tmp, formatted], check=True, capture_output=True)
        shutil.copy(os.path.join(tmp, "formatted-charts.xls"), os.path.join(out, "formatted-charts-libreoffice.xls"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
