#!/usr/bin/python3
"""Makes the fixtures of binary formulas that decode but could not be read back, and of the records
they are read through when those are cut short: BIFF8 workbooks written record by record, one
sheet "Data" holding A1:A3 = 1, 2, 3 and the text "after" in E1, read after everything else.

  xti-past-table.xls     the EXTERNSHEET table has one entry (Data); formulas reach past it:
                           B1 =IF(<entry 5>!G16>999999,1,0)   (stored 0)
                           C1 =SUM(<entry 7>!$A$2:$A$4)       (stored 6)
                           D1 =Data!A1                         (stored 1, through entry 0)
                         the names Bad (=<entry 9>!$A$2:$A$4) and Good (=Data!$A$1); a
                         conditional format on A1:A3 (=<entry 4>!A1>1), a rule of the newer kind
                         on C1:C3 (the same formula) and a validation on A1:A3 (whole numbers
                         between 1 and <entry 4>!A1)
  xti-past-chart.xls     tests/data/Charts/charts-libreoffice.xls with the EXTERNSHEET index of the
                         first 3D token of its first series' values link set to 0x00FF
  externsheet-cut.xls    an EXTERNSHEET that announces three entries and holds one:
                           B1 =Data!A1 (stored 1, entry 0)   C1 =<entry 2>!A1 (stored 1)
                         the name Far (=<entry 1>!$A$1)
  function-counts.xls    calls with a number of arguments their function does not take, and
                         operators without their operands; each cell keeps its stored value:
                           B1 DVAR(1) (10)  B2 DATE(1) (11)  B3 ROUND(1) (12)
                           B4 SUM in a fixed-count token (13)  B5 1+ (14)  B6 a user-defined
                           call without its name (15)  B7 =ROUND(A1,0) (1), readable
                         and a macro sheet "Macro1" whose A1 holds 1+ (16) and B1 =-1 (-1)
  names-cut.xls          NAME records cut short before the end of their name:
                           1 "Rate" cut after "Ra"   2 cut inside its fixed fields   3 Good (=Data!$A$1)
                         B1 =Good (stored 1, name 3)   C1 =Rate*2 (stored 10, name 1)
  names-cut-biff5.xls    the same in BIFF5 ("Book" stream, 8-bit names), and before them the name
                         Long whose token length runs past its record; D1 =Long (stored 7, name 1);
                         F1 a formula whose token length runs past its record (stored 8)

  names-clash.xls        names that a NAME cut short would give the text of another name:
                           1 rate (=Data!$A$1)   2 "rates" cut after "rate"   3 cut inside its fixed
                           fields   4 "Total" cut after "Tot"   5 Tot (=Data!$A$2), after it
                         B1 =SUM(<name 2>) (stored 50)   C1 =SUM(<name 3>) (stored 60)
                         D1 =<name 4> (stored 70)   F1 =Tot (stored 2)   G1 =rate (stored 1)

tools/oracles/lo-formula-checks.py compares them with LibreOffice.

Run with Debian's interpreter: /usr/bin/python3 make_formula_checks.py
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, HERE)
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
from make_damaged_formulas import bof, globals_head, number_result, record, unicode_string  # noqa: E402
from make_undecodable_callers import biff5_formula, biff5_globals_head, biff5_string, records  # noqa: E402
from make_undecodable_formulas import cf12_rule, dv, formula, ranges  # noqa: E402


def ref3d(xti, row, col, ptg=0x3A, relative=True):
    return bytes([ptg]) + struct.pack("<HHH", xti, row, col | (0xC000 if relative else 0))


def area3d(xti, r1, r2, c1, c2, ptg=0x3B):
    return bytes([ptg]) + struct.pack("<HHHHH", xti, r1, r2, c1, c2)


def num(value):
    return bytes([0x1F]) + struct.pack("<d", value)


def integer(value):
    return bytes([0x1E]) + struct.pack("<H", value)


def funcvar(argc, fid, ptg=0x42):
    return bytes([ptg, argc]) + struct.pack("<H", fid)


def name(text, tokens, cut=None):
    """A BIFF8 NAME; cut: the length its body is cut to."""
    head = struct.pack("<HBBHHHBBBB", 0, 0, len(text), len(tokens), 0, 0, 0, 0, 0, 0)
    body = head + b"\0" + text.encode("latin-1") + tokens
    return record(0x0018, body if cut is None else body[:cut])


def workbook(cells, names=b"", features=b"", externsheet=None, more_sheets=()):
    """The Data sheet holding cells and features, the EXTERNSHEET record (default: one entry, Data)
    and the NAME records; more_sheets: (name, BOF kind, body records) of further sheets."""
    def sheet_stream(kind, body, feats=b""):
        s = bof(kind)
        s += record(0x0200, struct.pack("<IIHHH", 0, 8, 0, 5, 0))  # DIMENSIONS A1:E8
        s += body
        s += record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)  # WINDOW2
        s += feats
        s += record(0x000A, b"")
        return s

    data = b""
    for row in range(3):
        data += record(0x0203, struct.pack("<HHHd", row, 0, 15, row + 1.0))  # NUMBER A1:A3
    data += cells
    data += record(0x0204, struct.pack("<HHH", 0, 4, 15) + unicode_string("after"))  # LABEL E1
    sheets = [("Data", 0x0010, sheet_stream(0x0010, data, features))]
    sheets += [(n, k, sheet_stream(k, b)) for n, k, b in more_sheets]

    globals_ = globals_head()
    at = []
    for text, kind, _ in sheets:
        at.append(len(globals_))
        # BOUNDSHEET: position, visibility, type (1: macro sheet), the name.
        globals_ += record(0x0085, struct.pack("<IBB", 0, 0, 1 if kind == 0x0040 else 0)
                           + struct.pack("<BB", len(text), 0) + text.encode("latin-1"))
    globals_ += record(0x01AE, struct.pack("<HH", len(sheets), 0x0401))  # SUPBOOK of this workbook
    if externsheet is None:
        externsheet = record(0x0017, struct.pack("<H", 1) + struct.pack("<HHH", 0, 0, 0))  # Data
    globals_ += externsheet + names
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_)
    for (_, _, body), boundsheet_at in zip(sheets, at):
        struct.pack_into("<I", stream, boundsheet_at + 4, len(stream))
        stream += body
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Workbook", bytes(stream))])


def xti_past_table():
    cells = formula(0, 1, number_result(0.0), ref3d(5, 15, 6, 0x5A) + num(999999.0) + bytes([0x0D])
                    + integer(1) + integer(0) + funcvar(3, 1))
    cells += formula(0, 2, number_result(6.0), area3d(7, 1, 3, 0, 0) + funcvar(1, 4))
    cells += formula(0, 3, number_result(1.0), ref3d(0, 0, 0, 0x5A))
    names = name("Bad", area3d(9, 1, 3, 0, 0)) + name("Good", ref3d(0, 0, 0, relative=False))
    rule = ref3d(4, 0, 0, 0x5A) + integer(1) + bytes([0x0D])
    dxfn = struct.pack("<IH", 0x003FFFFF, 0)  # nothing the rule sets
    feats = record(0x01B0, struct.pack("<HHHHHH", 1, 1 << 1, 0, 2, 0, 0) + ranges((0, 2, 0, 0)))
    feats += record(0x01B1, struct.pack("<BBHH", 2, 0, len(rule), 0) + dxfn + rule)
    frt = struct.pack("<HH", 0x0879, 0) + b"\0" * 8
    feats += record(0x0879, frt + struct.pack("<HHHHHH", 1, 2 << 1, 0, 2, 2, 2) + ranges((0, 2, 2, 2)))
    feats += cf12_rule(rule)
    feats += record(0x01B2, struct.pack("<HIIII", 0, 0, 0, 0xFFFFFFFF, 1))
    whole_number = 0x01 | 0x100  # whole number, blanks allowed, operator between
    feats += dv(whole_number, integer(1), ref3d(4, 0, 0, 0x5A), (0, 2, 0, 0))
    return workbook(cells, names, feats)


def externsheet_cut():
    cells = formula(0, 1, number_result(1.0), ref3d(0, 0, 0, 0x5A))
    cells += formula(0, 2, number_result(1.0), ref3d(2, 0, 0, 0x5A))
    short = record(0x0017, struct.pack("<H", 3) + struct.pack("<HHH", 0, 0, 0))
    return workbook(cells, name("Far", ref3d(1, 0, 0, relative=False)), externsheet=short)


def function_counts():
    one = integer(1)
    calls = [
        (10.0, one + funcvar(1, 47)),               # DVAR takes 3
        (11.0, one + funcvar(1, 65)),               # DATE takes 3
        (12.0, one + funcvar(1, 27)),               # ROUND takes 2
        (13.0, one + bytes([0x41]) + struct.pack("<H", 4)),  # SUM has no fixed count
        (14.0, one + bytes([0x03])),                # an addition of one operand
        (15.0, funcvar(0, 255)),                    # a user-defined call without its name
        (1.0, bytes([0x44, 0, 0, 0, 0xC0]) + integer(0) + funcvar(2, 27)),  # =ROUND(A1,0)
    ]
    cells = b"".join(formula(r, 1, number_result(v), t) for r, (v, t) in enumerate(calls))
    macro = record(0x0006, struct.pack("<HHH", 0, 0, 15) + number_result(16.0) + struct.pack("<HIH", 0, 0, 4)
                   + one + bytes([0x03]))
    macro += record(0x0006, struct.pack("<HHH", 0, 1, 15) + number_result(-1.0) + struct.pack("<HIH", 0, 0, 4)
                    + one + bytes([0x13]))
    return workbook(cells, more_sheets=[("Macro1", 0x0040, macro)])


def names_cut():
    cells = formula(0, 1, number_result(1.0), bytes([0x23]) + struct.pack("<HH", 3, 0))
    cells += formula(0, 2, number_result(10.0), bytes([0x23]) + struct.pack("<HH", 1, 0) + integer(2) + bytes([0x05]))
    names = name("Rate", integer(5), cut=14 + 1 + 2)
    names += name("Cut", integer(6), cut=10)
    names += name("Good", ref3d(0, 0, 0, relative=False))
    return workbook(cells, names)


def names_clash():
    def call(index):
        return bytes([0x23]) + struct.pack("<HH", index, 0)

    cells = formula(0, 1, number_result(50.0), call(2) + funcvar(1, 4))
    cells += formula(0, 2, number_result(60.0), call(3) + funcvar(1, 4))
    cells += formula(0, 3, number_result(70.0), call(4))
    cells += formula(0, 5, number_result(2.0), call(5))
    cells += formula(0, 6, number_result(1.0), call(1))
    names = name("rate", ref3d(0, 0, 0, relative=False))
    names += name("rates", integer(50), cut=14 + 1 + 4)
    names += name("Cut", integer(60), cut=10)
    names += name("Total", integer(70), cut=14 + 1 + 3)
    names += name("Tot", ref3d(0, 1, 0, relative=False))
    return workbook(cells, names)


def biff5_name(text, tokens, cut=None, cce=None):
    body = struct.pack("<HBBHHHBBBB", 0, 0, len(text), len(tokens) if cce is None else cce, 0, 0, 0, 0, 0, 0)
    body += text.encode("cp1252") + tokens
    return record(0x0018, body if cut is None else body[:cut])


def names_cut_biff5():
    sheet = record(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0x0DBB, 0x07CC))
    sheet += record(0x0200, struct.pack("<HHHHH", 0, 3, 0, 6, 0))  # DIMENSIONS A1:F3
    for row in range(3):
        sheet += record(0x0203, struct.pack("<HHHd", row, 0, 15, row + 1.0))

    def name_call(index):
        return bytes([0x43]) + struct.pack("<H", index) + bytes(12)

    sheet += biff5_formula(1, number_result(1.0), name_call(4))  # =Good
    sheet += biff5_formula(2, number_result(10.0), name_call(2) + integer(2) + bytes([0x05]))  # =Rate*2
    sheet += biff5_formula(3, number_result(7.0), name_call(1))  # =Long
    # F1: a formula whose token length runs 40 bytes past its record (stored 8).
    past = biff5_formula(5, number_result(8.0), integer(8))
    sheet += past[:4 + 20] + struct.pack("<H", 43) + past[4 + 22:]
    sheet += record(0x0204, struct.pack("<HHH", 0, 4, 15) + biff5_string("after", True))
    sheet += record(0x023E, struct.pack("<HHHI", 0x06B6, 0, 0, 64))  # WINDOW2
    sheet += record(0x000A, b"")

    globals_, boundsheet_at = biff5_globals_head()
    globals_ += biff5_name("Long", integer(7), cce=40)
    globals_ += biff5_name("Rate", integer(5), cut=14 + 2)
    globals_ += biff5_name("Cut", integer(6), cut=10)
    globals_ += biff5_name("Good", integer(1))
    globals_ += record(0x000A, b"")

    stream = bytearray(globals_ + sheet)
    struct.pack_into("<I", stream, boundsheet_at + 4, len(globals_))
    stream += b"\0" * max(0, 4096 - len(stream))
    return compound_file([("Book", bytes(stream))])


def xti_past_chart(source, target):
    """source with the EXTERNSHEET index of its first values link's leading 3D token set to 0xFF."""
    ole = olefile.OleFileIO(source)
    stream = bytearray(ole.openstream("Workbook").read())
    ole.close()
    for at, rid, body in records(bytes(stream)):
        # AI: link id (1 = values), reference type (2 = a formula over cells), flags, format, cce.
        if rid == 0x1051 and body[0] == 1 and body[1] == 2 and struct.unpack_from("<H", body, 6)[0] > 0:
            first = at + 8
            break
    assert stream[first] & 0x3F in (0x3A, 0x3B), "the link starts with a 3D reference"
    struct.pack_into("<H", stream, first + 1, 0x00FF)
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data)
    ole = olefile.OleFileIO(target, write_mode=True)
    ole.write_stream("Workbook", bytes(stream))
    ole.close()


def main():
    for key, make in [("xti-past-table", xti_past_table), ("externsheet-cut", externsheet_cut),
                      ("function-counts", function_counts), ("names-cut", names_cut),
                      ("names-cut-biff5", names_cut_biff5), ("names-clash", names_clash)]:
        with open(os.path.join(HERE, key + ".xls"), "wb") as f:
            f.write(make())
    xti_past_chart(os.path.join(HERE, "..", "Charts", "charts-libreoffice.xls"), os.path.join(HERE, "xti-past-chart.xls"))


if __name__ == "__main__":
    main()
