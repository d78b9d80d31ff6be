#!/usr/bin/python3
# Makes the small workbooks of the Open XML reader tests and records what openpyxl reads from them
# and from the xlsx files of the shared corpus.
#   /usr/bin/python3 tests/data/Xlsx/make_oxreader_fixtures.py
import datetime
import glob
import os

import warnings

import openpyxl
import xlsxwriter

warnings.simplefilter('ignore')
here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.normpath(os.path.join(here, '..', '..', '..', '..', 'shared', 'corpus', 'excel', 'files'))


def esc(s):
    return (s or '').replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def make_rich():
    path = os.path.join(here, 'oxreader_rich.xlsx')
    wb = xlsxwriter.Workbook(path)
    wb.set_properties({'title': 'Vegetation plots', 'subject': 'Relevés', 'author': 'Ana Ruiz',
                       'manager': 'J. Braun', 'company': 'Plotbase & Co', 'category': 'Survey',
                       'keywords': 'moss, lichen', 'comments': 'Field season <2024>', 'status': 'Draft',
                       'created': datetime.datetime(2024, 5, 17, 8, 30, 0)})
    ws = wb.add_worksheet()
    bold = wb.add_format({'bold': True})
    italic_red = wb.add_format({'italic': True, 'font_color': '#FF0000', 'font_size': 10.5})
    under = wb.add_format({'underline': 2, 'font_name': 'Courier New', 'font_script': 1})
    ws.write_string(0, 0, 'plain text')
    ws.write_rich_string(1, 0, 'ab', bold, 'cd', italic_red, 'ef')
    ws.write_rich_string(2, 0, bold, 'Bold start', ' then plain')
    ws.write_rich_string(3, 0, 'x ', under, 'sup')
    ws.write_string(4, 0, '  spaces kept  ')
    ws.write_string(5, 0, 'Ünïcødé ✓ 𝄞')
    wb.close()
    return path


def dump_strings(path, out, limit=None):
    wb = openpyxl.load_workbook(path)
    seen = []
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.data_type == 's' and isinstance(c.value, str) and c.value not in seen:
                    seen.append(c.value)
    for v in seen[:limit]:
        out.write('%s\t%s\n' % (os.path.basename(path), esc(v)))


def dump_props(path, out):
    p = openpyxl.load_workbook(path).properties
    out.write('\t'.join([os.path.basename(path)] + [esc(x) for x in (
        p.title, p.subject, p.creator, p.lastModifiedBy, p.description, p.keywords, p.category,
        p.contentStatus)]) + '\n')


rich = make_rich()
with open(os.path.join(here, 'oxreader_rich.strings.tsv'), 'w', encoding='utf-8') as f:
    dump_strings(rich, f)
files = sorted(glob.glob(os.path.join(corpus, '*.xlsx')))
with open(os.path.join(here, 'oxreader_corpus_props.tsv'), 'w', encoding='utf-8') as props, \
        open(os.path.join(here, 'oxreader_corpus_strings.tsv'), 'w', encoding='utf-8') as strings:
    for path in [rich] + files:
        try:
            dump_props(path, props)
            if path != rich:
                dump_strings(path, strings, 40)
        except Exception as e:  # a file openpyxl cannot read has no oracle
            print('skipped', os.path.basename(path), e)
