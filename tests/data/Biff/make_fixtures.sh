#!/usr/bin/env bash
# Makes the compound-file fixtures of the Biff tests: one small workbook with document properties
# (title, author, company, dates, user-defined properties), written by LibreOffice (BIFF8; its
# "MS Excel 95" filter only imports),
# Gnumeric (BIFF8, BIFF7 and the dual BIFF5/8 stream) and python3-xlwt.
# Needs libreoffice-calc-nogui, gnumeric, python3-xlsxwriter and python3-xlwt.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import datetime, xlsxwriter
wb = xlsxwriter.Workbook('props.xlsx')
wb.set_properties({'title': 'Vegetation plots', 'subject': 'Relevés', 'author': 'Anna Müller',
    'manager': 'Boss', 'company': 'Plotbase GmbH', 'category': 'Ecology', 'keywords': 'plots, species',
    'comments': 'Test file', 'created': datetime.datetime(2021, 3, 4, 5, 6, 7)})
wb.set_custom_property('Checked by', 'Zoë')
wb.set_custom_property('Plot count', 42)
wb.set_custom_property('Ratio', 2.5)
wb.set_custom_property('Approved', True)
wb.set_custom_property('Surveyed', datetime.datetime(2020, 7, 1, 0, 0, 0))
ws = wb.add_worksheet('PLOTBASE')
ws.write_row(0, 0, ['SPECIES_NR', 'ABBREVIAT'])
for i in range(1, 150):
    ws.write_row(i, 0, [i, 'Species %d' % i])
wb.close()
PY
/usr/bin/python3 - <<'PY'
import xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('PLOTBASE')
for i in range(30):
    ws.write(i, 0, i)
    ws.write(i, 1, 'Species %d' % i)
wb.save('xlwt.xls')
PY
soffice --headless --convert-to 'xls:MS Excel 97' props.xlsx >/dev/null 2>&1
mv props.xls lo-biff8.xls
ssconvert -T Gnumeric_Excel:excel_biff8 props.xlsx gnumeric-biff8.xls 2>/dev/null
ssconvert -T Gnumeric_Excel:excel_biff7 props.xlsx gnumeric-biff7.xls 2>/dev/null
ssconvert -T Gnumeric_Excel:excel_dsf props.xlsx gnumeric-dsf.xls 2>/dev/null
cp lo-biff8.xls gnumeric-biff8.xls gnumeric-biff7.xls gnumeric-dsf.xls xlwt.xls "$here/"
