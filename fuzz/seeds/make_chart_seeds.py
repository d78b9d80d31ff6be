#!/usr/bin/python3
"""Writes fuzz/seeds/chart_section/: the chart substreams (BOF of type 0x20 to its EOF) of
tests/data/Charts/charts-libreoffice.xls, each once as a chart sheet (mode byte 0) and once as an
embedded chart (mode byte 1), in the layout fuzz/chart_section.cpp reads; and
fuzz/seeds/xls_load/: the fixture with the length of its first SERIES record stated one byte short,
its bytes left in place, so that the embedded chart fails inside its sheet's drawing. Needs
python3-olefile.

Run from anywhere after changing the fixture: /usr/bin/python3 fuzz/seeds/make_chart_seeds.py"""
import os
import shutil
import struct
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "tests", "data", "Charts", "charts-libreoffice.xls")
OUT = os.path.join(HERE, "chart_section")
XLS_OUT = os.path.join(HERE, "xls_load")


def substreams(data):
    pos, start, depth = 0, None, 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if rid == 0x0809:
            if start is None and size >= 4 and struct.unpack_from("<H", data, pos + 6)[0] == 0x20:
                start, depth = pos, 0
            if start is not None:
                depth += 1
        elif rid == 0x000A and start is not None:
            depth -= 1
            if depth == 0:
                yield data[start:pos + 4]
                start = None
        pos += 4 + size


def first_record(data, wanted):
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        if rid == wanted:
            return pos, size
        pos += 4 + size
    raise SystemExit("no record 0x%04X in the fixture" % wanted)


def failing_chart_seed(data):
    pos, size = first_record(data, 0x1003)
    changed = bytearray(data)
    struct.pack_into("<H", changed, pos + 2, size - 1)
    os.makedirs(XLS_OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "seed.xls")
        shutil.copy(FIXTURE, path)
        ole = olefile.OleFileIO(path, write_mode=True)
        ole.write_stream("Workbook", bytes(changed))
        ole.close()
        shutil.copy(path, os.path.join(XLS_OUT, "libreoffice-charts-series-one-short.xls"))


def main():
    data = olefile.OleFileIO(FIXTURE).openstream("Workbook").read()
    os.makedirs(OUT, exist_ok=True)
    for i, chart in enumerate(substreams(data)):
        for mode in (0, 1):
            with open(os.path.join(OUT, "libreoffice-%d-%s" % (i + 1, "embedded" if mode else "sheet")), "wb") as f:
                f.write(bytes([mode]) + chart)
    failing_chart_seed(data)


if __name__ == "__main__":
    main()
