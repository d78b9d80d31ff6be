#!/usr/bin/python3
"""Makes stray-pointers.xls: a BIFF8 workbook written record by record, one sheet "Data", whose
formulas hold a ptgExp or ptgTbl where no cell's formula can be one, or no tokens at all, or end
before their token length:

  B1      a FORMULA 1 + ptgExp(B1) (the pointer among other tokens), stored 11
  B2      a FORMULA of token length 0, stored 12
  B3      a FORMULA cut right before its token length (cell, XF, value, options and chain whole),
          stored as a text result that the STRING record after it gives: "cut"
  C1:C2   a shared formula (C1 a lone ptgExp at itself) whose SHRFMLA holds 1 + ptgExp(A1),
          stored 21 and 22
  D1:D2   an array formula whose ARRAY holds a lone ptgTbl, stored 31 and 32
  F1:F2   an array formula whose ARRAY has token length 0, stored 41 and the text "forty-two"
  G1:G2   a shared formula whose SHRFMLA has token length 0, stored 51 and 52
  H1      =Stray+1 (stored 61), where the defined name Stray holds a lone ptgExp(A1)

As in the other fixtures of make_undecodable_formulas.py, A1:A3 hold 1, 2, 3 and E1 the text
"after", read after everything else.

Run with Debian's interpreter: /usr/bin/python3 make_stray_pointers.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_damaged_formulas import number_result, record, text_result  # noqa: E402
from make_undecodable_formulas import exp, formula, string, workbook  # noqa: E402

ONE = bytes([0x1E, 1, 0])
ADD = bytes([0x03])


def table(row, col):
    return bytes([0x02]) + struct.pack("<HH", row, col)


def shrfmla(first, last, col, tokens):
    return record(0x04BC, struct.pack("<HHBBBBH", first, last, col, col, 0, 2, len(tokens)) + tokens)


def array(first, last, col, tokens):
    return record(0x0221, struct.pack("<HHBBHIH", first, last, col, col, 0, 0, len(tokens)) + tokens)


def cells():
    out = formula(0, 1, number_result(11.0), ONE + exp(0, 1) + ADD)
    out += formula(1, 1, number_result(12.0), b"")
    cut = formula(2, 1, text_result(), ONE)
    out += record(0x0006, cut[4:4 + 20])
    out += string("cut")
    out += formula(0, 2, number_result(21.0), exp(0, 2), options=0x0008)
    out += shrfmla(0, 1, 2, ONE + exp(0, 0) + ADD)
    out += formula(1, 2, number_result(22.0), exp(0, 2), options=0x0008)
    out += formula(0, 3, number_result(31.0), exp(0, 3))
    out += array(0, 1, 3, table(0, 3))
    out += formula(1, 3, number_result(32.0), exp(0, 3))
    out += formula(0, 5, number_result(41.0), exp(0, 5))
    out += array(0, 1, 5, b"")
    out += formula(1, 5, text_result(), exp(0, 5))
    out += string("forty-two")
    out += formula(0, 6, number_result(51.0), exp(0, 6), options=0x0008)
    out += shrfmla(0, 1, 6, b"")
    out += formula(1, 6, number_result(52.0), exp(0, 6), options=0x0008)
    out += formula(0, 7, number_result(61.0), bytes([0x23, 1, 0, 0, 0]) + ONE + ADD)
    return out


def main():
    pieces = [([("Stray", exp(0, 0))], cells(), b"")]
    with open(os.path.join(HERE, "stray-pointers.xls"), "wb") as f:
        f.write(workbook(pieces))


if __name__ == "__main__":
    main()
