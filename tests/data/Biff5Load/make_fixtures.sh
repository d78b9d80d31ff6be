#!/usr/bin/env bash
# Makes the BIFF5/7 fixtures of the Biff5Load tests from one small workbook (values, texts, notes,
# formulas with 3D references, a name, array constants, IF and CHOOSE, an array formula):
#   biff7.xls          Gnumeric, excel_biff7 ("Book" stream only)
#   biff7-lo8.xls      biff7.xls opened by LibreOffice and saved as BIFF8 (its formula texts are
#                      the reference for the converted BIFF5 formulas)
#   dsf.xls            Gnumeric, excel_dsf (a "Workbook" and a "Book" stream); the Book stream's
#                      "Relevé" is patched to "Xelevé", so a reader that picks it shows so
#   biff7-codepage.xls biff7.xls with CODEPAGE 1251 and the "Courier New" font's character set
#                      set to 128 (Shift-JIS)
#   biff7-chart.xls    biff7.xls with the label in Data!D1 replaced by an OBJ of a chart and a
#                      chart substream (with a nested substream) of the same size
# LibreOffice's "MS Excel 95" filter only imports, so Gnumeric writes every BIFF7 file here.
# Needs gnumeric, libreoffice-calc-nogui, python3-openpyxl and python3-olefile.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import datetime, openpyxl
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for i, v in enumerate([1, 2.5, -3, 1234567.875, 0.1, 1e-7, 123456789012], 1):
    ws.cell(i, 1, v)
ws['B1'] = 'Relevé'
ws['B2'] = 'Ïðèâåò'       # Windows-1252 bytes that read "Привет" in Windows-1251
ws['B3'] = True
ws['B4'] = False
ws['B5'] = datetime.date(2021, 3, 4)
ws['B5'].number_format = 'yyyy-mm-dd'
ws['B6'] = 'Long ' + 'x' * 200
ws['C1'] = '\u201a\xa0'   # Windows-1252 bytes 82 A0: "あ" in Shift-JIS
ws['C1'].font = Font(name='Courier New')
ws['D1'] = 'pad' * 60      # room for the chart of biff7-chart.xls
ws['B1'].comment = Comment('Short note', 'Anna')
ws['B2'].comment = Comment('Long note ' + 'abcdefghij' * 300, 'Anna')
calc = wb.create_sheet('Calc')
for i, f in enumerate([
        '=Data!A1+Data!A2', '=SUM(Data!A1:A5)', '=IF(Data!A1>2,"big","small")',
        '=IF(Data!A2>2,Data!A1*2,Data!A3-1)', '=Rate*2', '=SUM({1,2,3})', '=INDEX({1,2;3,4},2,1)',
        '=CHOOSE(2,"a","b","c")', '=SUM(Data!A:A)', '=A1+A2', '="Plot "&Data!B1', '=1/0',
        '=AND(Data!B3,NOT(Data!B4))', '=ROUND(Data!A4/7,3)', '=COUNTIF(Data!A1:A7,">1")',
        '=SUM(Data!A1:A3)*Rate'], 1):
    calc.cell(i, 1, f)
calc['B1'] = '=Data!A1:A2*2'     # an array formula over B1:B2
calc.formula_attributes['B1'] = {'t': 'array', 'ref': 'B1:B2'}
wb.defined_names.append(DefinedName('Rate', attr_text='Data!$A$2'))
wb.save('source.xlsx')
PY
ssconvert -T Gnumeric_Excel:excel_biff7 source.xlsx biff7.xls 2>/dev/null
ssconvert -T Gnumeric_Excel:excel_dsf source.xlsx dsf.xls 2>/dev/null
mkdir lo && soffice --headless --convert-to 'xls:MS Excel 97' --outdir lo biff7.xls >/dev/null 2>&1
mv lo/biff7.xls biff7-lo8.xls
cp biff7.xls biff7-codepage.xls
cp biff7.xls biff7-chart.xls
/usr/bin/python3 - <<'PY'
import struct, olefile

def records(data):
    p = 0
    while p + 4 <= len(data):
        rid, n = struct.unpack_from('<HH', data, p)
        yield p, rid, data[p + 4:p + 4 + n]
        p += 4 + n

def patch(path, stream, change):
    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream(stream).read())
    change(data)
    ole.write_stream(stream, bytes(data))
    ole.close()

def codepage(data):
    for p, rid, body in records(bytes(data)):
        if rid == 0x0042:
            struct.pack_into('<H', data, p + 4, 1251)
        elif rid == 0x0031 and body[15:15 + body[14]] == b'Courier New':
            data[p + 4 + 12] = 128

def chart(data):
    for p, rid, body in records(bytes(data)):
        if rid == 0x0204 and body[6 + 2:6 + 2 + 9] == b'padpadpad':
            size = 4 + len(body)
            rec = lambda rid, body: struct.pack('<HH', rid, len(body)) + body
            obj = bytearray(36)
            struct.pack_into('<IHH', obj, 0, 1, 5, 1)          # one object, type 5 (chart), id 1
            bof = lambda kind: rec(0x0809, struct.pack('<HHHH', 0x0500, kind, 0, 0))
            sub = (rec(0x005D, bytes(obj)) + bof(0x0020) + rec(0x1001, b'\0\0') + bof(0x0020) +
                   rec(0x1001, b'\0\0') + rec(0x000A, b'') + rec(0x000A, b''))
            # The rest of the room goes to a record no reader keeps.
            sub += rec(0x00FE, bytes(size - len(sub) - 4))
            assert len(sub) == size
            data[p:p + size] = sub
            return
    raise SystemExit('no pad label')

def dsf(data):
    i = data.find(b'Relev\xe9')
    assert i > 0
    data[i] = ord('X')

patch('biff7-codepage.xls', 'Book', codepage)
patch('biff7-chart.xls', 'Book', chart)
patch('dsf.xls', 'Book', dsf)
PY
cp biff7.xls biff7-lo8.xls dsf.xls biff7-codepage.xls biff7-chart.xls "$here/"
