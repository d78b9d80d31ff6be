#!/usr/bin/python3
"""Makes the cut-stream fixtures: BIFF8 workbooks whose workbook stream ends early, as a copy or a
download that stopped leaves it, each beside the whole workbook it was cut from.

cut-whole.xls is written record by record: globals with two defined names, "Kept" (=First!$A$1)
and "Lost" (=First!$A$2), and three sheets

  First   A1..A400  the numbers 1 to 400
  Second  A1..A20   the numbers 1 to 20
  Third   A1..A20   the numbers 1 to 20; B1 ="" (a formula whose result is the empty string:
          result type 3, which no STRING record follows); then WINDOW2 and EOF

The cuts (the directory always states the length of the stream it holds):

  cut-header.xls      the stream ends 2 bytes into the header of Third's EOF
  cut-boundary.xls    the stream ends right before Third's WINDOW2: Third has no EOF
  cut-padded.xls      the stream ends 7 bytes into the body of Third's A15, and its last sector is
                      padded with zeros
  cut-last-bof.xls    the stream ends 9 bytes into the BOF of Third
  cut-bof-kind.xls    the stream ends 2 bytes into the body of Third's BOF (its version, not its
                      kind), and its last sector is padded with zeros
  cut-second.xls      the stream ends inside Second's A11: Third is left out
  cut-name.xls        the whole stream, but the NAME record of "Lost" ends right after its text
                      (its token length still states 11 bytes of tokens); the records after it
                      move along, as do the sheet offsets
  cut-chart.xls       the workbook stream of ../Charts/charts-libreoffice.xls (LibreOffice, one
                      sheet of cells with nine embedded charts) ending 2 bytes into the header of
                      the 40th record of its third chart's substream

The older generations, cut from the OldBiff fixtures:

  cut-biff5-bof-kind.xls  the Book stream of ../OldBiff/gnumeric_biff7.xls (Gnumeric, BIFF7, sheets
                          "Data", "Other" and "Third") ending 2 bytes into the body of Third's BOF,
                          its last sector padded with zeros
  cut-biff5-last-bof.xls  the same stream ending 5 bytes into the body of Third's BOF
  cut-biff4-header.xls    ../OldBiff/biff4_styles.xls (a bare Excel 4 worksheet stream) ending 2
                          bytes into the header of its EOF
  cut-biff4-padded.xls    the same stream ending before its EOF, with 40 zero bytes after the cut

Run with Debian's interpreter: /usr/bin/python3 make_cut_streams.py (the output is the same byte for
byte on every run).
"""
import os
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "Crypto"))
sys.path.insert(0, os.path.join(HERE, "..", "WorkbookFile"))
from cfb import compound_file  # noqa: E402 - the fixture writer of the encryption tests
# The records of a small BIFF8 workbook, as the damaged-formula fixtures write them.
from make_damaged_formulas import bof, formula, globals_head, record  # noqa: E402

SHEETS = ["First", "Second", "Third"]


def numbers(count):
    return b"".join(record(0x0203, struct.pack("<HHHd", r, 0, 15, float(r + 1))) for r in range(count))


def name(text, tokens):
    """A NAME record of a global name with the given formula tokens."""
    return record(0x0018, struct.pack("<HBBHHHBBBB", 0, 0, len(text), len(tokens), 0, 0, 0, 0, 0, 0)
                  + b"\0" + text.encode("latin-1") + tokens)


def area_of_first(row):
    """ptgRef3d to First!$A$<row + 1> through EXTERNSHEET entry 0."""
    return bytes([0x3A, 0, 0]) + struct.pack("<HH", row, 0)


def workbook():
    """The stream of cut-whole.xls, and where its records stand: {label: position}."""
    at = {}
    g = globals_head()
    boundsheets = []
    for text in SHEETS:
        boundsheets.append(len(g))
        g += record(0x0085, struct.pack("<IBB", 0, 0, 0) + struct.pack("<BB", len(text), 0) + text.encode("latin-1"))
    # SUPBOOK of this workbook and EXTERNSHEET entry 0 pointing at First.
    g += record(0x01AE, struct.pack("<HH", len(SHEETS), 0x0401))
    g += record(0x0017, struct.pack("<HHHH", 1, 0, 0, 0))
    g += name("Kept", area_of_first(0))
    at["Lost"] = len(g)
    g += name("Lost", area_of_first(1))
    g += record(0x000A, b"")

    window2 = record(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 64, 0) + b"\0" * 8)
    sheets = [bof(0x0010) + numbers(400) + window2 + record(0x000A, b""),
              bof(0x0010) + numbers(20) + window2 + record(0x000A, b"")]
    # ="" : the empty string, result type 3 with 0xFFFF in the last two bytes of the result.
    empty_text = bytes([3, 0, 0, 0, 0, 0, 0xFF, 0xFF])
    third = bof(0x0010) + numbers(20) + formula(1, empty_text, bytes([0x17, 0, 0]))
    at["Third WINDOW2"] = len(third)
    third += window2
    at["Third EOF"] = len(third)
    third += record(0x000A, b"")
    sheets.append(third)

    stream = bytearray(g)
    starts = []
    for s in sheets:
        starts.append(len(stream))
        stream += s
    for where, start in zip(boundsheets, starts):
        struct.pack_into("<I", stream, where + 4, start)
    at["Second"] = starts[1]
    at["Third"] = starts[2]
    for key in ("Third WINDOW2", "Third EOF"):
        at[key] += starts[2]
    # Third's A15: the 15th NUMBER after its BOF (20 bytes) of 18 bytes each.
    at["Third A15"] = starts[2] + 20 + 14 * 18
    at["Second A11"] = starts[1] + 20 + 10 * 18
    return bytes(stream), at


def cut_name(stream, position):
    """The stream with the NAME record at position cut right after its text, the records after it
    moved along, and the BOUNDSHEET offsets with them."""
    rid, size = struct.unpack_from("<HH", stream, position)
    body = stream[position + 4:position + 4 + size]
    text_end = 14 + 1 + body[3]
    removed = size - text_end
    out = bytearray(stream[:position] + struct.pack("<HH", rid, text_end) + body[:text_end]
                    + stream[position + 4 + size:])
    pos = 0
    while pos + 4 <= len(out):
        rid, size = struct.unpack_from("<HH", out, pos)
        if rid == 0x0085:
            struct.pack_into("<I", out, pos + 4, struct.unpack_from("<I", out, pos + 4)[0] - removed)
        if rid == 0x000A:
            break
        pos += 4 + size
    return bytes(out)


def padded(data):
    return data + b"\0" * (-len(data) % 512)


def write(name, stream, stream_name="Workbook"):
    assert len(stream) >= 4096  # no mini stream
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(compound_file([(stream_name, stream)]))


def chart_cut():
    """The workbook stream of the LibreOffice chart fixture, cut 2 bytes into the header of the 40th
    record of its third chart substream (the first that lies past the stream's first 4096 bytes)."""
    with olefile.OleFileIO(os.path.join(HERE, "..", "Charts", "charts-libreoffice.xls")) as ole:
        stream = ole.openstream("Workbook").read()
    pos, depth, charts, count = 0, 0, 0, 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        if rid == 0x0809:
            depth += 1
            if depth == 2 and struct.unpack_from("<H", stream, pos + 6)[0] == 0x0020:
                charts += 1
        if charts == 3:
            count += 1
            if count == 40:
                return stream[:pos + 2]
        if rid == 0x000A:
            depth -= 1
        pos += 4 + size
    raise SystemExit("no chart substream in charts-libreoffice.xls")


def records(stream):
    """(id, position) of each record of a BIFF stream."""
    out, pos = [], 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        out.append((rid, pos))
        pos += 4 + size
    return out


def old_generations():
    with olefile.OleFileIO(os.path.join(HERE, "..", "OldBiff", "gnumeric_biff7.xls")) as ole:
        book = ole.openstream("Book").read()
    third = [pos for rid, pos in records(book) if rid == 0x0809][-1]
    for name, data in (("cut-biff5-bof-kind.xls", padded(book[:third + 4 + 2])),
                       ("cut-biff5-last-bof.xls", book[:third + 4 + 5])):
        write(name, data, "Book")
    with open(os.path.join(HERE, "..", "OldBiff", "biff4_styles.xls"), "rb") as f:
        sheet = f.read()
    eof = records(sheet)[-1][1]
    assert sheet[eof:] == struct.pack("<HH", 0x000A, 0)
    for name, data in (("cut-biff4-header.xls", sheet[:eof + 2]), ("cut-biff4-padded.xls", sheet[:eof] + b"\0" * 40)):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


def main():
    stream, at = workbook()
    write("cut-whole.xls", stream)
    write("cut-header.xls", stream[:at["Third EOF"] + 2])
    write("cut-boundary.xls", stream[:at["Third WINDOW2"]])
    write("cut-padded.xls", padded(stream[:at["Third A15"] + 4 + 7]))
    write("cut-last-bof.xls", stream[:at["Third"] + 9])
    write("cut-bof-kind.xls", padded(stream[:at["Third"] + 4 + 2]))
    write("cut-second.xls", stream[:at["Second A11"] + 6])
    write("cut-name.xls", cut_name(stream, at["Lost"]))
    write("cut-chart.xls", chart_cut())
    old_generations()


if __name__ == "__main__":
    main()
