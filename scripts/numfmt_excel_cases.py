#!/usr/bin/python3
"""Extracts (value, number format, date system, displayed text) for every numeric cell of the
shared corpus workbooks, reading the cells with xlrd (.xls) and openpyxl (.xlsx) and the displayed
text from the CSV files that Excel saved. Writes one TSV line per cell to stdout:
file, sheet, row, column, value (repr), date1904 (0/1), format, expected text.
Used by the NumberFormat corpus test as an oracle of what Excel displays."""
import csv
import io
import os
import sys
import warnings

warnings.filterwarnings("ignore")

CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus")
EXCEL = os.path.join(CORPUS, "excel")


def read_expected(name, sheet):
    path = os.path.join(EXCEL, "expected", "%s.%d.csv" % (name, sheet))
    if not os.path.exists(path):
        return None
    raw = open(path, "rb").read().decode("latin-1")
    return list(csv.reader(io.StringIO(raw, newline="")))


def clean(text):
    return "".join(c if ord(c) < 128 else "_" for c in text)


def align(cells, texts, rows):
    """Excel saves a sheet from the first row and column of its used range; finds that origin by
    matching the text cells against the saved text."""
    if not cells and not texts:
        return 0, 0
    rs = [r for r, c, *_ in cells] + [r for r, c, _ in texts]
    cs = [c for r, c, *_ in cells] + [c for r, c, _ in texts]
    best, origin = -1, (0, 0)
    for dr in sorted({0, min(rs)}):
        for dc in sorted({0, min(cs)}):
            score = 0
            for r, c, t in texts:
                rr, cc = r - dr, c - dc
                if 0 <= rr < len(rows) and 0 <= cc < len(rows[rr]) and rows[rr][cc] == clean(t):
                    score += 1
            if score > best:
                best, origin = score, (dr, dc)
    return origin


def emit_all(name, sheet, cells, texts, d1904, rows):
    dr, dc = align(cells, texts, rows)
    for r, c, value, fmt in cells:
        emit(name, sheet, r - dr, c - dc, value, d1904, fmt, rows)


def emit(name, sheet, r, c, value, d1904, fmt, rows):
    if r < 0 or c < 0 or r >= len(rows) or c >= len(rows[r]):
        return
    exp = rows[r][c]
    key = (float(value), d1904, fmt, exp)
    if key in SEEN:
        return
    SEEN.add(key)
    # A few files repeat one format over many thousands of cells; a sample of each is enough.
    per = (name, fmt)
    COUNT[per] = COUNT.get(per, 0) + 1
    if COUNT[per] > 300:
        return
    if "\t" in fmt or "\n" in fmt or "\t" in exp or "\n" in exp:
        return
    sys.stdout.write("%s\t%d\t%d\t%d\t%r\t%d\t%s\t%s\n" % (name, sheet, r, c, float(value), d1904, fmt, clean(exp)))


def do_xls(name, path):
    import xlrd
    try:
        book = xlrd.open_workbook(path, formatting_info=True)
    except Exception:
        return
    d1904 = book.datemode
    for si in range(book.nsheets):
        rows = read_expected(name, si)
        if rows is None:
            continue
        sh = book.sheet_by_index(si)
        cells, texts = [], []
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    texts.append((r, c, cell.value))
                if cell.ctype not in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    continue
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key].format_str
                cells.append((r, c, cell.value, fmt))
        emit_all(name, si, cells, texts, d1904, rows)


def do_xlsx(name, path):
    import openpyxl
    try:
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception:
        return
    d1904 = 1 if wb.epoch.year == 1904 else 0
    import datetime
    from openpyxl.utils.datetime import to_excel
    for si, ws in enumerate(wb.worksheets):
        rows = read_expected(name, si)
        if rows is None:
            continue
        cells, texts = [], []
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                if isinstance(v, str):
                    texts.append((cell.row - 1, cell.column - 1, v))
                    continue
                if isinstance(v, bool) or v is None:
                    continue
                if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                    try:
                        v = to_excel(v, wb.epoch)
                    except Exception:
                        continue
                if not isinstance(v, (int, float)):
                    continue
                cells.append((cell.row - 1, cell.column - 1, v, cell.number_format or "General"))
        emit_all(name, si, cells, texts, d1904, rows)


SEEN = set()
COUNT = {}


def main():
    protected = set()
    pw = os.path.join(EXCEL, "passwords.tsv")
    if os.path.exists(pw):
        for line in open(pw, encoding="utf-8").read().splitlines()[1:]:
            protected.add(line.split("\t")[0])
    for name in sorted(os.listdir(os.path.join(EXCEL, "files"))):
        if name in protected:
            continue
        path = os.path.join(EXCEL, "files", name)
        low = name.lower()
        if low.endswith(".xls"):
            do_xls(name, path)
        elif low.endswith(".xlsx") or low.endswith(".xlsm"):
            do_xlsx(name, path)


main()
