#!/usr/bin/python3
"""Benchmark workbooks beside those of ../shared/bench/gen_data.py, from the same generator:

    gen_variants.py OUTDIR [scaled] [kinds]

scaled: big2x.xlsx and big4x.xlsx, the rows of big.xlsx twice and four times over (200,000 and
        400,000 rows), to show that memory and time stay linear in the cells.
kinds:  the cost of one cell of each column kind of big.xlsx, apart from the cost of its row:
        kind-rows.xlsx has 100,000 rows of one integer (column A), and each kind-KIND.xlsx the
        same rows with eight cells of that kind beside it in columns B to I (the values of
        big.xlsx's column, from the same seed, varied by column): numbers (integers), shared
        (1,000 pooled strings), unique (a unique string per cell), dates, booleans, formulas
        (=K+L with its cached value, its operands left out); kind-empty.xlsx holds one number:
        the fixed cost of a workbook. Eight cells rather than one, because the allocator rounds
        a row's slot array up: a second slot fits in the room the first one leaves, and one cell
        of a kind would then seem to cost nothing.
"""
import datetime
import importlib.util
import pathlib
import random
import sys

import xlsxwriter

HERE = pathlib.Path(__file__).resolve().parent
# The checkout sits beside shared/; a worktree one level further down finds it by walking up.
GEN = next((d / 'shared' / 'bench' / 'gen_data.py' for d in HERE.parents
            if (d / 'shared' / 'bench' / 'gen_data.py').exists()),
           HERE.parent.parent / 'shared' / 'bench' / 'gen_data.py')


def load_generator():
    found = importlib.util.spec_from_file_location('gen_data', GEN)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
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
        e = rng.randrange(1000)
        u = 'row-%07d-%08x' % (r, rng.getrandbits(32))
        g = rng.random() < 0.5
        rng.random()
        rng.randint(0, 100000000)
        yield r, a, b, d, pool, e, u, g


def kind(path, which, nrows=100000):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet('Sheet1')
    fdate = wb.add_format({'num_format': 'yyyy-mm-dd'})
    if which == 'empty':
        ws.write_number(0, 0, 1)
        nrows = 0
    for r, a, b, d, pool, e, u, g in rows(nrows):
        ws.write_number(r, 0, r + 1)
        if which == 'rows':
            continue
        for k in range(KIND_COLUMNS):
            c = 1 + k
            if which == 'numbers':
                ws.write_number(r, c, a + k)
            elif which == 'shared':
                ws.write_string(r, c, pool[(e + 101 * k) % len(pool)])
            elif which == 'unique':
                ws.write_string(r, c, '%s-%d' % (u, k))
            elif which == 'dates':
                dk = d + datetime.timedelta(days=k)
                ws.write_datetime(r, c, datetime.datetime(dk.year, dk.month, dk.day), fdate)
            elif which == 'booleans':
                ws.write_boolean(r, c, g != (k % 2 == 1))
            elif which == 'formulas':
                ws.write_formula(r, c, '=K%d+L%d' % (r + 1, r + 1), None, a + b + k)
    wb.close()


KIND_COLUMNS = 8
KINDS = ['empty', 'rows', 'numbers', 'shared', 'unique', 'dates', 'booleans', 'formulas']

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
