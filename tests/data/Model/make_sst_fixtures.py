#!/usr/bin/python3
"""Builds the shared-string and column fixtures.

A workbook with many distinct strings (so that the string table runs over several CONTINUE
records), strings repeated in several cells, strings with characters above U+00FF that straddle
record ends, a string longer than a record, rich strings, and a few column runs (widths, a hidden
column, an outline group, a format) is written with xlsxwriter and converted to .xls by LibreOffice.
From the "Workbook" stream the records are cut into sst-libreoffice.records:

- a first pseudo-record 0xFFFF whose 4-byte body is the stream offset of the SST record (string
  positions in EXTSST are stream offsets);
- SST with its CONTINUE records, then EXTSST;
- every LABELSST of the first sheet (the cells that hold references to the strings);
- DEFCOLWIDTH and the COLINFO records of the first sheet.

Run from anywhere: /usr/bin/python3 tests/data/Model/make_sst_fixtures.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def build_source(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Strings")
    bold = wb.add_format({"bold": True})
    red = wb.add_format({"font_color": "red", "italic": True})
    grey = wb.add_format({"bg_color": "#DDDDDD"})
    row = 0
    # Plain strings of varying lengths: the table spills over several CONTINUE records.
    for i in range(1400):
        ws.write_string(row, 0, "taxon %d %s" % (i, "x" * (i % 23)))
        row += 1
    # Repeated strings: one entry each, several references.
    for i in range(60):
        ws.write_string(row, 0, "repeated %d" % (i % 7))
        row += 1
    # Wide strings of different lengths so that some of them cross a record end.
    for i in range(300):
        ws.write_string(row, 0, "\u03b1\u03b2\u03b3 %d %s \u4e2d\u6587" % (i, "\u00e9" * (i % 31)))
        row += 1
    # Longer than one record.
    ws.write_string(row, 0, "".join(chr(0x41 + (k % 26)) for k in range(9000)))
    row += 1
    ws.write_string(row, 0, "".join(chr(0x410 + (k % 32)) for k in range(5000)))
    row += 1
    # Rich strings.
    for i in range(40):
        ws.write_rich_string(row, 0, "plain %d " % i, bold, "bold part", " middle ", red, "red italic %d" % i)
        row += 1
    ws.set_column(1, 1, 20)
    ws.set_column(2, 2, None, None, {"hidden": True})
    ws.set_column(4, 6, 12, None, {"level": 1})
    ws.set_column(8, 9, 15, grey)
    wb.close()


def convert(src, tmp):
    lo_dir = os.path.join(tmp, "lo")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                    "--convert-to", "xls", "--outdir", lo_dir, src], check=True, capture_output=True)
    return {"libreoffice": os.path.join(lo_dir, "source.xls")}


def cut_records(xls, dest):
    ole = olefile.OleFileIO(xls)
    data = ole.openstream("Workbook").read()
    ole.close()
    pos = 0
    out = bytearray()
    previous = None
    sheet = -1
    while pos + 4 <= len(data):
        rid, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if rid == 0x0809:
            sheet += 1
        keep = False
        if rid == 0x00FC:
            out += struct.pack("<HHI", 0xFFFF, 4, pos)
            keep = True
        elif rid == 0x003C and previous in (0x00FC, 0x003C):
            keep = True
        elif rid == 0x00FF:
            keep = True
        elif sheet == 1 and rid in (0x00FD, 0x0055, 0x007D):
            keep = True
        if keep:
            out += struct.pack("<HH", rid, length) + body
            previous = rid
        elif rid != 0x003C:
            previous = rid
        pos += 4 + length
    with open(dest, "wb") as f:
        f.write(out)


def main():
    tmp = tempfile.mkdtemp()
    try:
        src = os.path.join(tmp, "source.xlsx")
        build_source(src)
        for name, xls in convert(src, tmp).items():
            cut_records(xls, os.path.join(HERE, "sst-" + name + ".records"))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
