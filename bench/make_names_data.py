#!/usr/bin/python3
"""Makes the data of bench_names_load: names160k.xlsx, a workbook of two small sheets and 160,000
defined names (most of them workbook-wide, every tenth one scoped to the second sheet, in no
particular order of their texts), and names160k.xls with the same names: LibreOffice's .xls of
it, whose NAME records (LibreOffice writes at most 65,535) are replaced by all 160,000.

    /usr/bin/python3 bench/make_names_data.py /tmp/benchdata

Write the data outside the checkout. Needs soffice (libreoffice-calc-nogui) for the .xls.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zipfile

import olefile

COUNT = 160000


def names():
    rng = random.Random(29)
    order = list(range(COUNT))
    # Shuffled, so that the names do not arrive sorted.
    rng.shuffle(order)
    for i in order:
        scope = ' localSheetId="1"' if i % 10 == 0 else ""
        target = "Sheet2" if i % 10 == 0 else "Sheet1"
        row, col = i % 1000 + 1, i % 26
        yield '<definedName name="N%06d_%s"%s>%s!$%s$%d</definedName>' % (i, "ab"[i % 2], scope, target,
                                                                          chr(65 + col), row)


def sheet(value):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
            '<row r="1"><c r="A1"><v>%d</v></c></row></sheetData></worksheet>' % value)


def write_xlsx(path):
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/xl/workbook.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/sheet1.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          '<Override PartName="/xl/worksheets/sheet2.xml" '
          'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          '</Types>')
    root_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
                 '</Relationships>' % rel)
    book_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                 '<Relationship Id="rId2" Type="%s/worksheet" Target="worksheets/sheet2.xml"/>'
                 '</Relationships>' % (rel, rel))
    book = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="%s" xmlns:r="%s"><sheets>'
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/>'
            '</sheets><definedNames>%s</definedNames></workbook>' % (main, rel, "".join(names())))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", root_rels)
        z.writestr("xl/workbook.xml", book)
        z.writestr("xl/_rels/workbook.xml.rels", book_rels)
        z.writestr("xl/worksheets/sheet1.xml", sheet(1))
        z.writestr("xl/worksheets/sheet2.xml", sheet(2))


def name_record(i):
    """A BIFF8 NAME body for name i, with the formula as LibreOffice writes it (ptgRef3d)."""
    text = ("N%06d_%s" % (i, "ab"[i % 2])).encode("latin-1")
    local = i % 10 == 0
    formula = struct.pack("<BHHH", 0x3A, 1 if local else 0, i % 1000, i % 26)
    return (struct.pack("<HBBHHHBBBB", 0, 0, len(text), len(formula), 0, 2 if local else 0, 0, 0, 0, 0)
            + b"\0" + text + formula)


def records(stream):
    p = 0
    while p + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, p)
        yield rid, stream[p + 4:p + 4 + length]
        p += 4 + length


def widen_names(stream):
    """The workbook stream with every NAME record replaced by the 160,000 of the xlsx, the sheet
    offsets of the BOUNDSHEET records moved along. The EXTERNSHEET of LibreOffice's file has
    entry 0 for Sheet1 and entry 1 for Sheet2."""
    order = list(range(COUNT))
    random.Random(29).shuffle(order)
    out, sheets, names_done, in_globals = [], [], False, True
    for rid, body in records(stream):
        if rid == 0x0018 and in_globals:
            if not names_done:
                out += [(0x0018, name_record(i)) for i in order]
                names_done = True
            continue
        if rid == 0x0085:
            sheets.append(len(out))
        if rid == 0x000A:
            in_globals = False
        out.append((rid, body))
    data = bytearray()
    positions = []
    for rid, body in out:
        positions.append(len(data))
        data += struct.pack("<HH", rid, len(body)) + body
    bofs = [positions[k] for k, (rid, _) in enumerate(out) if rid == 0x0809][1:]
    for k, at in zip(sheets, bofs):
        struct.pack_into("<I", data, positions[k] + 4, at)
    return bytes(data)


def compound_file(stream, name="Workbook"):
    """A version 3 compound file holding one stream of at least 4096 bytes."""
    sector = 512
    stream = stream + b"\0" * (-len(stream) % sector)
    data_sectors = len(stream) // sector
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + 1 + data_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    fat = [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFE]
    first = len(fat)
    fat += [first + k + 1 for k in range(data_sectors - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (fat_sectors * 128 - len(fat))

    def entry(text, kind, child, start, size):
        n = (text + "\0").encode("utf-16-le") if text else b""
        return (n.ljust(64, b"\0") + struct.pack("<HBB", len(n), kind, 1)
                + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 36 + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry(name, 2, 0xFFFFFFFF, first, len(stream))
    directory += entry("", 0, 0xFFFFFFFF, 0, 0) * 2
    difat = list(range(fat_sectors)) + [0xFFFFFFFF] * (109 - fat_sectors)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, fat_sectors, fat_sectors, 0, 4096, 0xFFFFFFFE, 0,
                                       0xFFFFFFFE, 0)
              + struct.pack("<109I", *difat))
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + stream


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    xlsx = os.path.join(out, "names160k.xlsx")
    write_xlsx(xlsx)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", tmp, xlsx], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        stream = olefile.OleFileIO(os.path.join(tmp, "names160k.xls")).openstream("Workbook").read()
    with open(os.path.join(out, "names160k.xls"), "wb") as f:
        f.write(compound_file(widen_names(stream)))


main()
