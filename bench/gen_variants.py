#!/usr/bin/python3
"""Benchmark workbooks beside those of ../shared/bench/gen_data.py, from the same generator:

    gen_variants.py OUTDIR [scaled] [kinds]

scaled: big2x.xlsx and big4x.xlsx, the rows of big.xlsx twice and four times over (200,000 and
        400,000 rows), to show that memory and time stay linear in the cells.
kinds:  one workbook per column kind of big.xlsx, 100,000 rows of that column alone (the same
        values, from the same seed): kind-numbers.xlsx (integers), kind-shared.xlsx (1,000 pooled
        strings), kind-unique.xlsx (a unique string per row), kind-dates.xlsx, kind-booleans.xlsx,
        kind-formulas.xlsx (=B+C with its cached value, operands left out), and
        kind-empty.xlsx (one number), whose memory is the fixed cost the others are measured above.
"""
import datetime
import importlib.util
import pathlib
import random
import sys

import xlsxwriter

HERE = pathlib.Path(__file__).resolve().parent
GEN = HERE.parent.parent / 'shared' / 'bench' / 'gen_data.py'


def load_generator():
    spec = importlib.util.spec_from_file_location('gen_data', GEN)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def rows(nrows):
    """The values of big.xlsx's rows, drawn in the generator's order from its seed."""
    rng = random.Random(42)
    words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet']
    pool = ['%s-%s-%03d' % (rng.choice(words), rng.choice(words), i) for i in range(1000)]
    base = datetime.date(2000, 1, 1)
    for r in range(nrows):
        a = rng.randint(-1000000, 1000000)
        b = round(rng.uniform(-10000, 10000), 2)
        rng.uniform(-1e6, 1e6)
        d = base + datetime.timedelta(days=rng.randint(0, 9000))
        e = pool[rng.randrange(1000)]
        u = 'row-%07d-%08x' % (r, rng.getrandbits(32))
        g = rng.random() < 0.5
        rng.random()
        rng.randint(0, 100000000)
        yield r, a, b, d, e, u, g


def kind(path, which, nrows=100000):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet('Sheet1')
    fdate = wb.add_format({'num_format': 'yyyy-mm-dd'})
    if which == 'empty':
        ws.write_number(0, 0, 1)
        nrows = 0
    for r, a, b, d, e, u, g in rows(nrows):
        if which == 'numbers':
            ws.write_number(r, 0, a)
        elif which == 'shared':
            ws.write_string(r, 0, e)
        elif which == 'unique':
            ws.write_string(r, 0, u)
        elif which == 'dates':
            ws.write_datetime(r, 0, datetime.datetime(d.year, d.month, d.day), fdate)
        elif which == 'booleans':
            ws.write_boolean(r, 0, g)
        elif which == 'formulas':
            # The formula of big.xlsx's last column, moved to the first: its operands are left out,
            # so that only formula cells are measured.
            ws.write_formula(r, 0, '=B%d+C%d' % (r + 1, r + 1), None, a + b)
    wb.close()


KINDS = ['empty', 'numbers', 'shared', 'unique', 'dates', 'booleans', 'formulas']

if __name__ == '__main__':
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    what = sys.argv[2:] or ['scaled', 'kinds']
    if 'scaled' in what:
        gen = load_generator()
        gen.big(str(out / 'big2x.xlsx'), 200000)
        gen.big(str(out / 'big4x.xlsx'), 400000)
    if 'kinds' in what:
        for k in KINDS:
            kind(str(out / ('kind-%s.xlsx' % k)), k)
