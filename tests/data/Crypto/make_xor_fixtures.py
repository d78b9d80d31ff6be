#!/usr/bin/python3
"""Makes the XOR-obfuscated BIFF8 fixtures. Nothing available here writes XOR obfuscation, so a
plain workbook is written with openpyxl, saved as .xls by LibreOffice (xor-plain.xls), and its
Workbook stream is obfuscated here: a FILEPASS record of type 0 goes after the globals BOF, the
stream offsets that follow it are moved, and every body the format obfuscates is encrypted with
the published XOR method.
  xor-15.xls       password of 15 characters (the longest the method takes)
  xor-default.xls  the default password, which a reader tries by itself
Each result is checked by LibreOffice, which reads it (given the password) to the same cells as
xor-plain.xls. Run from this folder: /usr/bin/python3 make_xor_fixtures.py (needs soffice and, for
the check of the password file, python3-uno)."""
import csv
import datetime
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile
import openpyxl

from cfb import compound_file

PASSWORD_15 = "Fifteen-chars15"
DEFAULT_PASSWORD = "VelvetSweatshop"
PAD = bytes([0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00])

BOF, FILEPASS, BOUNDSHEET, INDEX = 0x0809, 0x002F, 0x0085, 0x020B
PLAIN_RECORDS = {BOF, FILEPASS, 0x00E1, 0x0194, 0x0195, 0x0196, 0x0138}


def make_plain(xlsx):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Species"
    ws.append(["Taxon", "Cover", "Plots", "Seen", "Share"])
    for r in range(2, 260):
        ws.append(["Taxon %03d %s" % (r, "x" * (r % 40)), (r * 37 % 101) / 7.0, r * 3,
                   datetime.date(2020, 1, 1) + datetime.timedelta(days=r), "=B%d*C%d" % (r, r)])
        ws.cell(r, 4).number_format = "yyyy-mm-dd"
        ws.cell(r, 2).number_format = "0.00"
    notes = wb.create_sheet("Notes")
    notes["A1"] = "Grüße aus Zürich"
    notes["A2"] = True
    notes["B2"] = 1234567.891
    notes["B2"].number_format = "#,##0.0"
    wb.save(xlsx)


def rol8(b, n):
    return ((b << n) | (b >> (8 - n))) & 0xFF


def rol16(x):
    out = x >> 15
    x = ((x << 1) | out) & 0xFFFF
    return x ^ 0x1020 if out else x


def xor_verifier(password):
    v = 0
    for k, ch in enumerate(password):
        c = ord(ch) << (k + 1)
        v ^= (c & 0x7FFF) | (c >> 15)
    return v ^ len(password) ^ 0xCE4B


def xor_key(password):
    a, b, r = 0x8000, 0xFFFF, 0
    for ch in reversed(password):
        code = ord(ch) & 0x7F
        for bit in range(8):
            a, b = rol16(a), rol16(b)
            if code >> bit & 1:
                r ^= a
    return b ^ r


def xor_array(password, key):
    raw = bytes(ord(c) & 0xFF for c in password) + PAD
    return [rol8(raw[k] ^ (key & 0xFF if k % 2 == 0 else key >> 8), 2) for k in range(16)]


def records(stream):
    at = 0
    while at + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, at)
        yield rid, at, stream[at + 4:at + 4 + size]
        at += 4 + size


def obfuscate(stream, password):
    key, verifier = xor_key(password), xor_verifier(password)
    array = xor_array(password, key)
    filepass = struct.pack("<HHHHH", FILEPASS, 6, 0, key, verifier)
    shift = len(filepass)
    out = bytearray()
    first = True
    for rid, _, body in records(stream):
        body = bytearray(body)
        # Stream offsets of the records after the insertion move with it.
        if rid == BOUNDSHEET:
            struct.pack_into("<I", body, 0, struct.unpack_from("<I", body, 0)[0] + shift)
        elif rid == INDEX:
            for at in range(12, len(body), 4):
                struct.pack_into("<I", body, at, struct.unpack_from("<I", body, at)[0] + shift)
        out += struct.pack("<HH", rid, len(body))
        if rid not in PLAIN_RECORDS:
            offset = len(out)
            keep = 4 if rid == BOUNDSHEET else 0
            index = (offset + len(body)) % 16
            for k in range(len(body)):
                if k >= keep:
                    body[k] = rol8(body[k] ^ array[index], 5)
                index = (index + 1) % 16
        out += body
        if first:
            out += filepass
            first = False
    return bytes(out)


def libreoffice_csv(path, password, sheet, workdir):
    """The cells of one sheet as LibreOffice reads them, through UNO (which takes a password)."""
    script = os.path.join(workdir, "lo_read.py")
    with open(script, "w") as f:
        f.write(LO_SCRIPT)
    out = subprocess.run(["/usr/bin/python3", script, os.path.abspath(path), password, str(sheet)],
                         check=True, capture_output=True, text=True, cwd=workdir, timeout=300).stdout
    return list(csv.reader(io.StringIO(out)))


LO_SCRIPT = r'''
import csv, subprocess, sys, time, uno
from com.sun.star.beans import PropertyValue
path, password, sheet = sys.argv[1], sys.argv[2], int(sys.argv[3])
office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
    "-env:UserInstallation=file:///tmp/tabulo_xor_lo", "--accept=pipe,name=tabuloxor;urp;"])
ctx = None
resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
    "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
for _ in range(120):
    try:
        ctx = resolver.resolve("uno:pipe,name=tabuloxor;urp;StarOffice.ComponentContext")
        break
    except Exception:
        time.sleep(0.5)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0,
    (prop("Hidden", True), prop("Password", password)))
s = doc.Sheets.getByIndex(sheet)
cur = s.createCursor(); cur.gotoEndOfUsedArea(False)
addr = cur.RangeAddress
w = csv.writer(sys.stdout)
for r in range(addr.EndRow + 1):
    w.writerow([s.getCellByPosition(c, r).String for c in range(addr.EndColumn + 1)])
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait(timeout=60)
'''


def main():
    work = tempfile.mkdtemp(prefix="tabulo_xor_")
    try:
        make_plain(os.path.join(work, "xor-plain.xlsx"))
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file:///tmp/tabulo_xor_lo",
                        "--convert-to", "xls", "--outdir", work, os.path.join(work, "xor-plain.xlsx")],
                       check=True, capture_output=True)
        shutil.copy(os.path.join(work, "xor-plain.xls"), "xor-plain.xls")
        stream = olefile.OleFileIO("xor-plain.xls").openstream("Workbook").read()
        for name, password in (("xor-15.xls", PASSWORD_15), ("xor-default.xls", DEFAULT_PASSWORD)):
            with open(name, "wb") as f:
                f.write(compound_file([("Workbook", obfuscate(stream, password))]))
        for sheet in (0, 1):
            plain = libreoffice_csv("xor-plain.xls", "", sheet, work)
            for name, password in (("xor-15.xls", PASSWORD_15), ("xor-default.xls", "")):
                got = libreoffice_csv(name, password, sheet, work)
                if got != plain:
                    sys.exit("%s sheet %d: LibreOffice reads other cells than from the plain file" % (name, sheet))
        print("checked by LibreOffice")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
