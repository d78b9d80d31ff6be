#!/usr/bin/python3
"""Makes the masters-*.xls workbooks: shared, array and table formulas whose first cell, or whose
SHRFMLA, ARRAY or TABLE record, is damaged. BIFF8 files (one sheet "Data" with A1:A3 = 1, 2, 3 and
"after" in E1, as make_undecodable_formulas.py writes them) unless said otherwise:

  B1:B3  a shared formula =A1*2, stored "two" (from the STRING record after B1), 4 and 6
  C1:C2  an array formula {=A1:A2*5}, stored 5 and 10
  D1:D2  a data table of one input cell (A1, by column) =TABLE(,A1), stored 7 and 8
  F1     =A1+1 (stored 2), after all of them

  masters-token.xls   the FORMULA of B1, C1 and D1 starts with a token no formula holds (0x1A)
  masters-cce.xls     the FORMULA of B1, C1 and D1 has a token length 200 bytes past its record
  masters-cut.xls     the FORMULA of B1, C1 and D1 is cut to 13 bytes (its stored value cut too:
                      the cell cannot be read) and B1's STRING goes with it
  masters-records.xls the SHRFMLA, ARRAY and TABLE records are cut short before their formula
                      (SHRFMLA and ARRAY to 8 bytes, TABLE to 12); the first cells are whole
  masters-biff5.xls   a BIFF5 workbook ("Book" stream) with the shared and the array formula of
                      masters-token.xls, the damaged token 0x3F (one no generation converts)
  masters-biff4.xls   a BIFF4 worksheet: C1:C2 an array formula whose ARRAY holds the token 0x3F
                      (the conversion refuses it), stored 5 and 10; D1:D2 a data table whose first
                      cell's formula holds 0x3F, stored 7 and 8; F1 =A1+1 (2); "after" in E1
  empty-text.xls      formulas that cannot be decoded whose stored result is the empty text (result
                      bytes 03 .. FF FF, no STRING record), in the default cell format: B1 a formula
                      of its own, C1:C2 a shared formula, D1:D2 an array formula; F1 =A1+1 (2)

tools/oracles/lo-damaged-masters.py compares the cells with LibreOffice's.

Run with Debian's interpreter: /usr/bin/python3 make_damaged_masters.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, HERE)
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
from make_damaged_formulas import number_result, record, text_result  # noqa: E402
from make_undecodable_callers import biff5_formula, biff5_globals_head, biff5_string  # noqa: E402
from make_undecodable_formulas import A1_PLUS_1, BAD, exp, formula, string, workbook  # noqa: E402

# B1:B3 =A1*2: ptgRefN (row offset 0, column offset -1, both relative), ptgInt 2, ptgMul.
TIMES_2 = bytes([0x2C, 0, 0, 0xFF, 0xC0, 0x1E, 2, 0, 0x05])
# {=A1:A2*5}: ptgArea (array class) $A$1:$A$2, ptgInt 5, ptgMul.
AREA_TIMES_5 = bytes([0x65]) + struct.pack("<HHHH", 0, 1, 0, 0) + bytes([0x1E, 5, 0, 0x05])
EMPTY_TEXT = bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])


def tbl(row, col):
    return bytes([0x02]) + struct.pack("<HH", row, col)


def shrfmla(first, last, col, tokens):
    return record(0x04BC, struct.pack("<HHBBBBH", first, last, col, col, 0, last - first + 1, len(tokens)) + tokens)


def array(first, last, col, tokens):
    return record(0x0221, struct.pack("<HHBBHIH", first, last, col, col, 0, 0, len(tokens)) + tokens)


def table(first, last, col):
    # Options 0: one input cell, for a column; input cell 1 A1; input cell 2 unused.
    return record(0x0236, struct.pack("<HHBBHHHHH", first, last, col, col, 0, 0, 0, 0, 0))


def damaged(rec, how):
    """A master FORMULA record damaged as the file's name says."""
    rid, size = struct.unpack_from("<HH", rec)
    body = bytearray(rec[4:])
    if how == "token":
        body[22] = BAD[0]
    elif how == "cce":
        struct.pack_into("<H", body, 20, size - 22 + 200)
    elif how == "cut":
        body = body[:13]
    return record(rid, bytes(body))


def cut(rec, size):
    return record(struct.unpack_from("<H", rec)[0], rec[4:4 + size])


def masters_cells(how):
    """The cells of B1:D3 and F1; how damages the first cells ("token", "cce", "cut") or the
    SHRFMLA, ARRAY and TABLE records ("records")."""
    first = (lambda rec: damaged(rec, how)) if how != "records" else (lambda rec: rec)
    whole = (lambda rec, size: rec) if how != "records" else cut
    cells = first(formula(0, 1, text_result(), exp(0, 1), options=0x0008))
    cells += whole(shrfmla(0, 2, 1, TIMES_2), 8)
    if how != "cut":
        cells += string("two")
    cells += first(formula(0, 2, number_result(5.0), exp(0, 2)))
    cells += whole(array(0, 1, 2, AREA_TIMES_5), 8)
    cells += first(formula(0, 3, number_result(7.0), tbl(0, 3)))
    cells += whole(table(0, 1, 3), 12)
    cells += formula(0, 5, number_result(2.0), A1_PLUS_1)
    cells += formula(1, 1, number_result(4.0), exp(0, 1), options=0x0008)
    cells += formula(1, 2, number_result(10.0), exp(0, 2))
    cells += formula(1, 3, number_result(8.0), tbl(0, 3))
    cells += formula(2, 1, number_result(6.0), exp(0, 1), options=0x0008)
    return [], cells, b""


def empty_text_cells():
    cells = formula(0, 1, EMPTY_TEXT, BAD)
    cells += formula(0, 2, EMPTY_TEXT, exp(0, 2), options=0x0008)
    cells += shrfmla(0, 1, 2, BAD)
    cells += formula(0, 3, EMPTY_TEXT, exp(0, 3))
    cells += array(0, 1, 3, BAD)
    cells += formula(0, 5, number_result(2.0), A1_PLUS_1)
    cells += formula(1, 2, EMPTY_TEXT, exp(0, 2), options=0x0008)
    cells += formula(1, 3, EMPTY_TEXT, exp(0, 3))
    return [], cells, b""


# ---------------------------------------------------------------------------------------------
# BIFF5

BAD_OLD = bytes([0x3F, 0, 0, 0])


def biff5():
    def f(row, col, result, tokens, options=0):
        body = struct.pack("<HHH", row, col, 15) + result + struct.pack("<HIH", options, 0, len(tokens)) + tokens
        return record(0x0006, body)

    # =A1*2 shared (BIFF5 ptgRefN: row word with the relative flags in its top bits, column byte).
    times_2 = bytes([0x2C, 0, 0xC0, 0xFF, 0x1E, 2, 0, 0x05])
    # {=A1:A2*5}: ptgArea (array class) rows 0-1 (absolute), columns 0-0.
    area_times_5 = bytes([0x65]) + struct.pack("<HHBB", 0, 1, 0, 0) + bytes([0x1E, 5, 0, 0x05])
    sheet = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0x0DBB, 0x07CC))
    sheet += record(0x0200, struct.pack("<HHHHH", 0, 3, 0, 6, 0))  # DIMENSIONS A1:F3
    for row in range(3):
        sheet += record(0x0203, struct.pack("<HHHd", row, 0, 15, row + 1.0))
    sheet += f(0, 1, text_result(), BAD_OLD, options=0x0008)
    sheet += record(0x04BC, struct.pack("<HHBBHH", 0, 2, 1, 1, 0x0300, len(times_2)) + times_2)
    sheet += record(0x0207, biff5_string("two", True))
    sheet += f(0, 2, number_result(5.0), BAD_OLD)
    sheet += record(0x0221, struct.pack("<HHBBHIH", 0, 1, 2, 2, 0, 0, len(area_times_5)) + area_times_5)
    sheet += record(0x0204, struct.pack("<HHH", 0, 4, 15) + biff5_string("after", True))
    sheet += biff5_formula(5, number_result(2.0), bytes([0x44, 0, 0xC0, 0, 0x1E, 1, 0, 0x03]))  # =A1+1
    exp_b, exp_c = bytes([0x01]) + struct.pack("<HH", 0, 1), bytes([0x01]) + struct.pack("<HH", 0, 2)
    sheet += f(1, 1, number_result(4.0), exp_b, options=0x0008)
    sheet += f(1, 2, number_result(10.0), exp_c)
    sheet += f(2, 1, number_result(6.0), exp_b, options=0x0008)
    sheet += record(0x023E, struct.pack("<HHHI", 0x06B6, 0, 0, 64))  # WINDOW2
    sheet += record(0x000A, b"")

    globals_, boundsheet_at = biff5_globals_head()
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Book", bytes(stream))])


# ---------------------------------------------------------------------------------------------
# BIFF4

def biff4():
    out = record(0x0409, struct.pack("<HHH", 0x0000, 0x0010, 0))
    out += record(0x0042, struct.pack("<H", 1252))
    out += record(0x0231, struct.pack("<HHH", 200, 0, 0x7FFF) + biff5_string("Arial"))
    out += record(0x041E, struct.pack("<H", 0) + biff5_string("General"))
    out += record(0x0443, bytes([0, 0]) + struct.pack("<H", 0x0001) + bytes([0, 0xF8]) + struct.pack("<H", 0) + bytes(4))
    for row in range(3):
        out += record(0x0203, struct.pack("<HHHd", row, 0, 0, row + 1.0))

    def f(row, col, value, tokens):
        return record(0x0406, struct.pack("<HHHdHH", row, col, 0, value, 0, len(tokens)) + tokens)

    exp_c = bytes([0x01]) + struct.pack("<HH", 0, 2)
    out += f(0, 2, 5.0, exp_c)
    # ARRAY (BIFF3-4): the range, options, token length, tokens.
    out += record(0x0221, struct.pack("<HHBBHH", 0, 1, 2, 2, 0, len(BAD_OLD)) + BAD_OLD)
    out += f(0, 3, 7.0, BAD_OLD)
    out += table(0, 1, 3)
    out += record(0x0204, struct.pack("<HHH", 0, 4, 0) + biff5_string("after", True))
    out += f(0, 5, 2.0, bytes([0x44, 0, 0xC0, 0, 0x1E, 1, 0, 0x03]))  # =A1+1
    out += f(1, 2, 10.0, exp_c)
    out += f(1, 3, 8.0, tbl(0, 3))
    out += record(0x000A, b"")
    return out


def main():
    for how in ("token", "cce", "cut", "records"):
        with open(os.path.join(HERE, "masters-%s.xls" % how), "wb") as f:
            f.write(workbook([masters_cells(how)]))
    with open(os.path.join(HERE, "empty-text.xls"), "wb") as f:
        f.write(workbook([empty_text_cells()]))
    with open(os.path.join(HERE, "masters-biff5.xls"), "wb") as f:
        f.write(biff5())
    with open(os.path.join(HERE, "masters-biff4.xls"), "wb") as f:
        f.write(biff4())


if __name__ == "__main__":
    main()
