#!/usr/bin/python3
"""Makes sst-empty-continue.xls: a LibreOffice .xls of two sheets of text and numbers in which an
empty CONTINUE record (id 0x003C, no body) follows the complete shared string table, as some
writers leave one. The sheets' stream offsets in the BOUNDSHEET records move by the 4 bytes
inserted; nothing else changes. xlrd and LibreOffice read every cell of it.

Run with Debian's interpreter: /usr/bin/python3 make_sst_tail.py
(needs python3-openpyxl, python3-olefile and soffice from libreoffice-calc-nogui).
"""
import os
import struct
import subprocess
import sys
import tempfile

import olefile
import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests

BOUNDSHEET, SST, CONTINUE = 0x0085, 0x00FC, 0x003C


def records(stream):
    """(offset, id, body) of every record."""
    p = 0
    while p + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, p)
        yield p, rid, stream[p + 4:p + 4 + length]
        p += 4 + length


def with_empty_continue(stream):
    recs = list(records(stream))
    sst = next(i for i, r in enumerate(recs) if r[1] == SST)
    end = sst + 1
    while recs[end][1] == CONTINUE:
        end += 1
    at = recs[end][0]
    out = bytearray(stream[:at]) + struct.pack("<HH", CONTINUE, 0) + stream[at:]
    # Every sheet starts after the globals, so after the record inserted: 4 bytes later.
    for p, rid, body in recs:
        if rid == BOUNDSHEET:
            offset = struct.unpack_from("<I", body)[0]
            assert offset > at
            struct.pack_into("<I", out, p + 4, offset + 4)
    return bytes(out)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Taxa"
        ws.append(["SPECIES_NR", "ABBREVIAT", "AUTHOR"])
        for i in range(1, 41):
            ws.append([i, "Species %d" % i, "Author %d" % (i % 7)])
        other = wb.create_sheet("Plots")
        other.append(["plot", "cover"])
        for i in range(1, 11):
            other.append(["Plot %d" % i, i * 2.5])
        source = os.path.join(tmp, "sst.xlsx")
        wb.save(source)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "xls", "--outdir", tmp, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with olefile.OleFileIO(os.path.join(tmp, "sst.xls")) as ole:
            stream = ole.openstream("Workbook").read()
    stream = with_empty_continue(stream)
    with open(os.path.join(HERE, "sst-empty-continue.xls"), "wb") as f:
        f.write(compound_file([("Workbook", stream.ljust(4096, b"\0"))]))


main()
