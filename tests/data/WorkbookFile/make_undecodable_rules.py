#!/usr/bin/python3
"""Makes two BIFF8 workbooks (record by record, one sheet "Data", A1:A3 = 1, 2, 3) in which binary
formulas start with a token no binary formula holds (ptg 0x1A), where what is left out must not
move what comes after it:

  undecodable-cf-positions.xls  conditional formats whose rules are extended by CFEX records, which
      name their rule by its position in the block (priorities p, operators by name):
        block 1 (CONDFMT) A1:A3  CF equal <bad>; CF less than 2; CFEX rule 0 (equal, p1);
                                 CFEX rule 1 (less, p2)
        block 2 (CONDFMT) B1:B3  CF equal <bad>, its only rule; CFEX rule 0 (p3)
        block 3 (CONDFMT) C1:C3  preceded by its CFEX rule 1 (p5); CF formula <bad>; CF =1=1
        block 4 (CONDFMT12) D1:D3  CF12 formula <bad> (p1); CF12 =1=1 (p4); CFEX rule 1 (p6);
                                   then a CFEX announcing that the next CF12 belongs to block 4
        block 5 (CONDFMT12) E1:E3  CF12 formula <bad> (p7: the one block 4 was promised);
                                   CF12 =2=2 (p8)
        block 6 (CONDFMT12) F1:F3  CF12 formula <bad> (p9), its only rule
  undecodable-results.xls  formulas of <bad> tokens with each kind of stored result, read after a
      good one: B1 =A1+1 (2), C1 <bad> (42), D1 <bad> with the text "kept" from its STRING record,
      E1 <bad> (TRUE), F1 <bad> (#DIV/0!), G1 the text "after"

  damaged-cf-positions.xls  the same positions where CF and CF12 records are damaged (left out by
      the record check, whatever RecoveryMode says):
        block 1 (CONDFMT) A1:A3  CF whose formula length runs past its record; CF less than 2;
                                 CFEX rule 0 (equal, p1); CFEX rule 1 (less, p2)
        block 2 (CONDFMT) B1:B3  CF of 4 bytes (shorter than its header); CF =1=1;
                                 CFEX rule 0 (p3); CFEX rule 1 (p4)
        block 3 (CONDFMT12) C1:C3  CF12 cut inside its DXF block; CF12 =1=1 (p5);
                                   CFEX rule 1 (p6)

tools/oracles/lo-undecodable-rules.py compares them with LibreOffice.

Run with Debian's interpreter: /usr/bin/python3 make_undecodable_rules.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, HERE)
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
from make_damaged_formulas import bof, globals_head, number_result, record, text_result, unicode_string  # noqa: E402

BAD = bytes([0x1A, 0, 0, 0, 0])  # the token the decoder cannot read, then a few bytes of nothing
ONE_EQUALS_ONE = bytes([0x1E, 1, 0, 0x1E, 1, 0, 0x0B])
TWO_EQUALS_TWO = bytes([0x1E, 2, 0, 0x1E, 2, 0, 0x0B])
INT_2 = bytes([0x1E, 2, 0])
EQUAL, LESS = 3, 6
NO_CHANGE = struct.pack("<IH", 0x003FFFFF, 0)  # a DXFN that sets nothing


def frt(rid):
    return struct.pack("<HH", rid, 0) + b"\0" * 8


def ranges(first_row, last_row, col):
    return struct.pack("<HHHHH", 1, first_row, last_row, col, col)


def condfmt(block_id, col, rule_count, cf12=False):
    # Rule count, block id above the recalculation bit, bounding range, range list.
    body = struct.pack("<HHHHHH", rule_count, block_id << 1, 0, 2, col, col) + ranges(0, 2, col)
    return record(0x0879, frt(0x0879) + body) if cf12 else record(0x01B0, body)


def cf(kind, op, tokens):
    return record(0x01B1, struct.pack("<BBHH", kind, op, len(tokens), 0) + NO_CHANGE + tokens)


def cf12(tokens, priority):
    # Type 2 (formula), no DXF, formula 1, no formula 2, no active formula, stop-if-true clear,
    # priority, template 0 with its 16 parameter bytes.
    body = frt(0x087A) + struct.pack("<BBHH", 2, 0, len(tokens), 0) + struct.pack("<IH", 0, 0) + tokens
    body += struct.pack("<H", 0) + struct.pack("<BHHB", 0, priority, 0, 16) + b"\0" * 16
    return record(0x087A, body)


def cfex(block_id, rule, op, priority):
    # Not a CF12: block id, rule index, operator, template 0, priority, flags, no DXF, 16 template
    # parameter bytes.
    body = frt(0x087B) + struct.pack("<IHHBBHBB", 0, block_id, rule, op, 0, priority, 0, 0) + bytes([16]) + b"\0" * 16
    return record(0x087B, body)


def cfex_next_cf12(block_id):
    return record(0x087B, frt(0x087B) + struct.pack("<IH", 1, block_id))


def cf_positions():
    recs = condfmt(1, 0, 2) + cf(1, EQUAL, BAD) + cf(1, LESS, INT_2)
    recs += cfex(1, 0, EQUAL, 1) + cfex(1, 1, LESS, 2)
    recs += condfmt(2, 1, 1) + cf(1, EQUAL, BAD) + cfex(2, 0, EQUAL, 3)
    recs += cfex(3, 1, 0, 5) + condfmt(3, 2, 2) + cf(2, 0, BAD) + cf(2, 0, ONE_EQUALS_ONE)
    recs += condfmt(4, 3, 2, cf12=True) + cf12(BAD, 1) + cf12(ONE_EQUALS_ONE, 4) + cfex(4, 1, 0, 6)
    recs += cfex_next_cf12(4)
    recs += condfmt(5, 4, 2, cf12=True) + cf12(BAD, 7) + cf12(TWO_EQUALS_TWO, 8)
    recs += condfmt(6, 5, 1, cf12=True) + cf12(BAD, 9)
    return b"", recs


def damaged_cf_positions():
    past = cf(1, EQUAL, INT_2)
    past = past[:4 + 2] + struct.pack("<H", 40) + past[4 + 4:]  # cce1 40 of the 3 bytes there
    recs = condfmt(1, 0, 2) + past + cf(1, LESS, INT_2)
    recs += cfex(1, 0, EQUAL, 1) + cfex(1, 1, LESS, 2)
    recs += condfmt(2, 1, 2) + record(0x01B1, bytes([2, 0, 0, 0])) + cf(2, 0, ONE_EQUALS_ONE)
    recs += cfex(2, 0, 0, 3) + cfex(2, 1, 0, 4)
    cut = cf12(ONE_EQUALS_ONE, 9)
    cut = record(0x087A, cut[4:4 + 20])  # the header and the start of the DXF block's size
    recs += condfmt(3, 2, 2, cf12=True) + cut + cf12(ONE_EQUALS_ONE, 5) + cfex(3, 1, 0, 6)
    return b"", recs


def formula(col, result, tokens):
    return record(0x0006, struct.pack("<HHH", 0, col, 15) + result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)


def results():
    def special(kind, value):
        return bytes([kind, 0, value, 0, 0, 0, 0xFF, 0xFF])

    cells = formula(1, number_result(2.0), bytes([0x24, 0, 0, 0, 0xC0, 0x1E, 1, 0, 0x03]))  # =A1+1
    cells += formula(2, number_result(42.0), BAD)
    cells += formula(3, text_result(), BAD) + record(0x0207, unicode_string("kept"))
    cells += formula(4, special(1, 1), BAD)  # TRUE
    cells += formula(5, special(2, 0x07), BAD)  # #DIV/0!
    cells += record(0x0204, struct.pack("<HHH", 0, 6, 15) + unicode_string("after"))  # LABEL G1
    return cells, b""


def workbook(cells, features):
    sheet = bof(0x0010)
    sheet += record(0x0200, struct.pack("<IIHHH", 0, 3, 0, 7, 0))  # DIMENSIONS A1:G3
    for row in range(3):
        sheet += record(0x0203, struct.pack("<HHHd", row, 0, 15, row + 1.0))  # NUMBER A1:A3
    sheet += cells
    sheet += record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)  # WINDOW2
    sheet += features
    sheet += record(0x000A, b"")

    globals_ = globals_head()
    boundsheet_at = len(globals_)
    globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", 4, 0) + b"Data")
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Workbook", bytes(stream))])


def main():
    for name, (cells, features) in [("undecodable-cf-positions.xls", cf_positions()),
                                    ("undecodable-results.xls", results()),
                                    ("damaged-cf-positions.xls", damaged_cf_positions())]:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(workbook(cells, features))


if __name__ == "__main__":
    main()
