"""Writes BIFF2, BIFF3 and BIFF4 worksheets with NOTE records (run with Debian's python3):

  /usr/bin/python3 tests/data/OldBiff/make_note_fixtures.py [--check]

Each takes the committed bare worksheet stream of its generation (biffN_styles.xls) and puts
before its EOF:
- a short note at B2;
- a note of 3000 characters at C5, in a first NOTE record of 2048 characters and a follow-up
  record (row 0xFFFF) with the rest;
- a note with characters of Windows-1252 beyond ASCII at A1;
- a second note at B2 that replaces the first.
Writes notes-biff2.xls, notes-biff3.xls and notes-biff4.xls. With --check, prints what xlrd reads
of each (cell and text), the independent reading the tests compare with.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

LONG = "Long note " + "0123456789" * 299


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def note(row, col, text):
    data = text.encode("cp1252")
    first, rest = data[:2048], data[2048:]
    out = rec(0x001C, struct.pack("<HHH", row, col, len(data)) + first)
    while rest:
        piece, rest = rest[:2048], rest[2048:]
        out += rec(0x001C, struct.pack("<HHH", 0xFFFF, 0, len(piece)) + piece)
    return out


def records(stream):
    pos = 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        yield pos, rid, size
        pos += 4 + size


def with_notes(stream):
    notes = note(1, 1, "First note") + note(4, 2, LONG) + note(0, 0, "Caf\u00e9 \u20ac 5") + note(1, 1, "Second note")
    for pos, rid, size in records(stream):
        if rid == 0x000A:
            return stream[:pos] + notes + stream[pos:]
    raise SystemExit("no EOF record")


def main():
    for n in (2, 3, 4):
        with open(os.path.join(HERE, "biff%d_styles.xls" % n), "rb") as f:
            stream = f.read()
        out = os.path.join(HERE, "notes-biff%d.xls" % n)
        with open(out, "wb") as f:
            f.write(with_notes(stream))
        if "--check" in sys.argv:
            import xlrd
            book = xlrd.open_workbook(out)
            sheet = book.sheet_by_index(0)
            for (r, c), o in sorted(sheet.cell_note_map.items()):
                print(os.path.basename(out), xlrd.cellname(r, c), len(o.text), o.text[:20])


if __name__ == "__main__":
    main()
