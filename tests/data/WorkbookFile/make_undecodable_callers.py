#!/usr/bin/python3
"""Makes the fixtures of formulas that cannot be read, one for each reader of binary formulas
beside the cells, names and rules of BIFF8:

  undecodable-chart.xls    tests/data/Charts/charts-libreoffice.xls (charts LibreOffice saved as
                           .xls) with the first token of the values link (AI record) of its first
                           series changed to 0x1A, a token no binary formula holds
  undecodable-control.xls  tests/data/Drawings/form-controls.xls (form controls LibreOffice saved
                           as .xls) with the first token of the check box's cell link (the OBJ
                           record's FtCblsFmla) changed to 0x1A
  undecodable-biff5.xls    a BIFF5 workbook ("Book" stream) written record by record, sheet "Data":
                             A1 1                 B1 =A1+1 (2)
                             C1 tokens 0x3F (42)  D1 tokens 0x3F with a text result, "kept"
                             E1:E2 a shared formula whose tokens start with 0x3F (5, 6)
                             F1:F2 an array formula whose tokens start with 0x3F (7, 8)
                             G1 =Good (5)         H1 =Bad (9)    I1 "after"
                           and the names Bad (tokens 0x3F) and Good (=5), in that order
  undecodable-biff4.xls    a BIFF4 worksheet stream written record by record:
                             A1 1   B1 =A1+1 (2)   C1 tokens 0x3F (42)   D1 =Good (5)   E1 "after"
                           and the names Bad (tokens 0x3F) and Good (=5)
  undecodable.pxl          a Pocket Excel (version 2) workbook written record by record, sheet
                           "Sheet1": A1 1, B1 =A1+1 (2), C1 tokens 0x3F (42), D1 "after", and
                           the name Bad (tokens 0x3F)

0x3F is a token none of the older generations converts (0x1A is one they know: a sheet
reference of BIFF2 to BIFF4). tools/oracles/lo-undecodable-callers.py compares the cells of the
.xls files with LibreOffice's.

Run with Debian's interpreter: /usr/bin/python3 make_undecodable_callers.py
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests

UNSUPPORTED_OLD = 0x3F


def record(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def records(stream):
    """(offset of the body, id, body) of every record of a BIFF stream."""
    p = 0
    while p + 4 <= len(stream):
        rid, length = struct.unpack_from("<HH", stream, p)
        yield p + 4, rid, stream[p + 4:p + 4 + length]
        p += 4 + length


def patched_workbook(source, target, find):
    """Copies source with one byte of its Workbook stream replaced: find(stream) gives the offset."""
    ole = olefile.OleFileIO(source)
    stream = bytearray(ole.openstream("Workbook").read())
    ole.close()
    at = find(bytes(stream))
    assert stream[at] != 0x1A
    stream[at] = 0x1A
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data)
    ole = olefile.OleFileIO(target, write_mode=True)
    ole.write_stream("Workbook", bytes(stream))
    ole.close()


def first_values_link(stream):
    # AI: link id (1 = values), reference type (2 = a formula over cells), flags, format, cce.
    for at, rid, body in records(stream):
        if rid == 0x1051 and body[0] == 1 and body[1] == 2 and struct.unpack_from("<H", body, 6)[0] > 0:
            return at + 8
    raise RuntimeError("no values link")


def check_box_link(stream):
    # OBJ of object type 11 (check box): the FtCblsFmla subrecord (0x14) holds the cell link:
    # the token count, four reserved bytes, the tokens.
    for at, rid, body in records(stream):
        if rid != 0x005D or struct.unpack_from("<H", body, 4)[0] != 11:
            continue
        q = 0
        while q + 4 <= len(body):
            ft, cb = struct.unpack_from("<HH", body, q)
            if ft == 0x14:
                return at + q + 4 + 6
            q += 4 + cb
    raise RuntimeError("no check box")


# ---------------------------------------------------------------------------------------------
# BIFF5

def biff5_string(text, count16=False):
    raw = text.encode("cp1252")
    return (struct.pack("<H", len(raw)) if count16 else bytes([len(raw)])) + raw


def biff5_formula(col, result, tokens, row=0, xf=15):
    return record(0x0006, struct.pack("<HHH", row, col, xf) + result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)


def number(value):
    return struct.pack("<d", value)


def text_result():
    return bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])


def biff5_name(name, tokens):
    # Options, shortcut, name length, token length, reserved, sheet (0: the workbook), the lengths
    # of the menu, description, help and status texts; the name; the tokens.
    return record(0x0018, struct.pack("<HBBHHHBBBB", 0, 0, len(name), len(tokens), 0, 0, 0, 0, 0, 0)
                  + name.encode("cp1252") + tokens)


def biff5_globals_head():
    """A BIFF5 globals substream up to its one BOUNDSHEET ("Data", offset 0 to be patched): BOF,
    code page, window, five fonts, fifteen style XFs and one cell XF (index 15), the Normal style.
    Returns the bytes and where the BOUNDSHEET record starts."""
    globals_ = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0005, 0x0DBB, 0x07CC))
    globals_ += record(0x0042, struct.pack("<H", 1252))  # CODEPAGE
    globals_ += record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 0x4000, 0x2000, 0x38, 0, 0, 1, 600))  # WINDOW1
    font = struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + biff5_string("Arial")
    for _ in range(5):
        globals_ += record(0x0031, font)
    # XF: font, format, type and protection, alignment, rotation and used attributes, fill, borders.
    style_xf = struct.pack("<HHHHII", 0, 0, 0xFFF5, 0x20, 0x000020C0, 0)
    cell_xf = struct.pack("<HHHHII", 0, 0, 0x0001, 0x20, 0x000020C0, 0)
    for _ in range(15):
        globals_ += record(0x00E0, style_xf)
    globals_ += record(0x00E0, cell_xf)
    globals_ += record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF))  # STYLE Normal
    boundsheet_at = len(globals_)
    globals_ += record(0x0085, struct.pack("<IH", 0, 0) + biff5_string("Data"))
    return globals_, boundsheet_at


def biff5():
    bad = bytes([UNSUPPORTED_OLD, 0, 0, 0])
    sheet = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0x0DBB, 0x07CC))
    sheet += record(0x0200, struct.pack("<HHHHH", 0, 2, 0, 9, 0))  # DIMENSIONS A1:I2
    sheet += record(0x0203, struct.pack("<HHHd", 0, 0, 15, 1.0))  # NUMBER A1
    sheet += biff5_formula(1, number(2.0), bytes([0x44, 0, 0xC0, 0, 0x1E, 1, 0, 0x03]))  # =A1+1
    sheet += biff5_formula(2, number(42.0), bad)
    sheet += biff5_formula(3, text_result(), bad)
    sheet += record(0x0207, biff5_string("kept", True))  # STRING
    exp_e = bytes([0x01]) + struct.pack("<HH", 0, 4)
    sheet += biff5_formula(4, number(5.0), exp_e)
    # SHRFMLA E1:E2: first and last row, first and last column, reserved, token length, tokens.
    sheet += record(0x04BC, struct.pack("<HHBBHH", 0, 1, 4, 4, 0x0200, len(bad)) + bad)
    sheet += biff5_formula(4, number(6.0), exp_e, row=1)
    exp_f = bytes([0x01]) + struct.pack("<HH", 0, 5)
    sheet += biff5_formula(5, number(7.0), exp_f)
    # ARRAY F1:F2: the range, options, reserved, token length, tokens.
    sheet += record(0x0221, struct.pack("<HHBBHIH", 0, 1, 5, 5, 0, 0, len(bad)) + bad)
    sheet += biff5_formula(5, number(8.0), exp_f, row=1)
    sheet += biff5_formula(6, number(5.0), bytes([0x43]) + struct.pack("<H", 2) + bytes(12))  # =Good
    sheet += biff5_formula(7, number(9.0), bytes([0x43]) + struct.pack("<H", 1) + bytes(12))  # =Bad
    sheet += record(0x0204, struct.pack("<HHH", 0, 8, 15) + biff5_string("after", True))  # LABEL I1
    sheet += record(0x023E, struct.pack("<HHHI", 0x06B6, 0, 0, 64))  # WINDOW2
    sheet += record(0x000A, b"")

    globals_, boundsheet_at = biff5_globals_head()
    globals_ += biff5_name("Bad", bad)
    globals_ += biff5_name("Good", bytes([0x1E, 5, 0]))
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Book", bytes(stream))])


# ---------------------------------------------------------------------------------------------
# BIFF4

def biff4():
    bad = bytes([UNSUPPORTED_OLD, 0, 0, 0])
    out = record(0x0409, struct.pack("<HHH", 0x0000, 0x0010, 0))
    out += record(0x0042, struct.pack("<H", 1252))
    out += record(0x0231, struct.pack("<HHH", 200, 0, 0x7FFF) + biff5_string("Arial"))
    out += record(0x041E, struct.pack("<H", 0) + biff5_string("General"))
    # XF: font, format, type and protection, alignment, used attributes, fill, borders.
    out += record(0x0443, bytes([0, 0]) + struct.pack("<H", 0x0001) + bytes([0, 0xF8]) + struct.pack("<H", 0) + bytes(4))
    # NAME: options, reserved, shortcut, name length, token length (u16), name, tokens.
    for name, tokens in [("Bad", bad), ("Good", bytes([0x1E, 5, 0]))]:
        out += record(0x0218, bytes([0, 0, 0, len(name)]) + struct.pack("<H", len(tokens)) + name.encode() + tokens)
    out += record(0x0203, struct.pack("<HHHd", 0, 0, 0, 1.0))

    def formula(col, value, tokens):
        return record(0x0406, struct.pack("<HHHdHH", 0, col, 0, value, 0, len(tokens)) + tokens)

    out += formula(1, 2.0, bytes([0x44, 0, 0xC0, 0, 0x1E, 1, 0, 0x03]))
    out += formula(2, 42.0, bad)
    out += formula(3, 5.0, bytes([0x43]) + struct.pack("<H", 2) + bytes(8))  # =Good
    out += record(0x0204, struct.pack("<HHH", 0, 4, 0) + biff5_string("after", True))
    out += record(0x000A, b"")
    return out


# ---------------------------------------------------------------------------------------------
# Pocket Excel

def pxl():
    def rec(pid, body):
        return bytes([pid]) + body

    def text(s):
        return s.encode("utf-16-le")

    bad = bytes([UNSUPPORTED_OLD, 0, 0, 0])
    out = rec(9, struct.pack("<HH", 270, 5))
    out += rec(66, struct.pack("<H", 1252))
    out += rec(49, struct.pack("<HHB", 200, 0, 0x02) + bytes([0]) + struct.pack("<HHBBBB", 400, 0, 0, 0, 0, 0)
               + bytes([5])) + text("Arial")
    xf = bytearray(22)
    xf[10] = 0x10
    xf[14] = 0xFF
    out += rec(224, bytes(xf))
    out += rec(133, bytes([0, 6])) + text("Sheet1")
    # NAME: option word, name length, token length, sheet word; the name; the tokens.
    out += rec(24, struct.pack("<HBHH", 0, 3, len(bad), 0xFFFF)) + text("Bad") + bad
    out += rec(10, b"")
    out += rec(9, struct.pack("<HH", 270, 0x10))
    out += rec(3, struct.pack("<HBHd", 0, 0, 0, 1.0))
    # FORMULA: row, column, XF, result, options byte, token length; the tokens.
    tokens = bytes([0x44, 0x00, 0xC0, 0x00, 0x1E, 1, 0, 0x03])
    out += rec(6, struct.pack("<HBHdBH", 0, 1, 0, 2.0, 0, len(tokens))) + tokens
    out += rec(6, struct.pack("<HBHdBH", 0, 2, 0, 42.0, 0, len(bad))) + bad
    out += rec(4, struct.pack("<HBHH", 0, 3, 0, 5)) + text("after")
    out += rec(10, b"")
    return out


def main():
    patched_workbook(os.path.join(HERE, "..", "Charts", "charts-libreoffice.xls"),
                     os.path.join(HERE, "undecodable-chart.xls"), first_values_link)
    patched_workbook(os.path.join(HERE, "..", "Drawings", "form-controls.xls"),
                     os.path.join(HERE, "undecodable-control.xls"), check_box_link)
    for name, data in [("undecodable-biff5.xls", biff5()), ("undecodable-biff4.xls", biff4()),
                       ("undecodable.pxl", pxl())]:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
