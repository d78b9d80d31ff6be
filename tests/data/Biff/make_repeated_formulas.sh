#!/usr/bin/env bash
# Makes lo-repeated-formulas.xls: LibreOffice writes logical cells as =TRUE()/=FALSE() formulas
# and gives formulas that do not run down a column each their own FORMULA record. Column A
# alternates TRUE and FALSE, column B repeats =$D$1*2 on every other row, column C holds =D1+1 on
# the same rows (relative: different data in every row); column E holds two runs of TRUE, which
# LibreOffice writes as two shared formulas with the same data. Needs libreoffice-calc-nogui and
# python3-xlsxwriter.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import xlsxwriter
wb = xlsxwriter.Workbook('repeated.xlsx')
ws = wb.add_worksheet('Repeated')
for r in range(8):
    ws.write_boolean(r, 0, r % 2 == 0)
    if r % 2 == 0:
        ws.write_formula(r, 1, '=$D$1*2', None, 10)
        ws.write_formula(r, 2, '=D%d+1' % (r + 1), None, 6 + r)
    else:
        ws.write_number(r, 1, r)
        ws.write_number(r, 2, r)
    ws.write_number(r, 3, 5 + r)
    if r == 3:
        ws.write_number(r, 4, 0)
    else:
        ws.write_boolean(r, 4, True)
wb.close()
PY
soffice --headless --convert-to 'xls:MS Excel 97' repeated.xlsx >/dev/null 2>&1
mv repeated.xls "$here/lo-repeated-formulas.xls"
