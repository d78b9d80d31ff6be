#!/usr/bin/python3
"""Writes the hand-built Excel 2, 3 and 4 worksheet streams of the OldBiff tests (bare record
streams, as those versions saved them) for the cases no real file covers: BIFF2 XF numbering with
IXFE, FONT with FONTCOLOR, the BIFF2 built-in names, FORMAT records counted from 0, old XF colours
24 and 25, the one-byte function ids of BIFF2 and BIFF3 formulas, the column defaults of BIFF2.

Run by hand; it checks every stream with python3-xlrd before writing it, and with --libreoffice
also prints what LibreOffice shows for it (as CSV).
"""
import os
import struct
import subprocess
import sys
import tempfile

import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(rid, body):
    return struct.pack("<HH", rid, len(body)) + body


def pstr(text, count16=False):
    raw = text.encode("cp1252")
    return (struct.pack("<H", len(raw)) if count16 else bytes([len(raw)])) + raw


def cell2(rid, row, col, attr, payload):
    return rec(rid, struct.pack("<HH", row, col) + bytes(attr) + payload)


def biff2():
    out = rec(0x0009, struct.pack("<HH", 0x0002, 0x0010))
    out += rec(0x0042, struct.pack("<H", 1252))
    out += rec(0x0031, struct.pack("<HH", 200, 0x0000) + pstr("Arial"))
    out += rec(0x0045, struct.pack("<H", 0x7FFF))  # automatic
    out += rec(0x0031, struct.pack("<HH", 240, 0x0005) + pstr("Times New Roman"))  # bold, underlined
    out += rec(0x0045, struct.pack("<H", 2))  # red
    out += rec(0x0031, struct.pack("<HH", 200, 0x0002) + pstr("Courier New"))  # italic
    out += rec(0x0045, struct.pack("<H", 24))  # window text
    for fmt in ["General", "0.00", "yyyy-mm-dd", "0%"]:
        out += rec(0x001E, pstr(fmt))
    # XF: font, not used, format | locked 0x40 | hidden 0x80, alignment | borders | shaded.
    out += rec(0x0043, bytes([0, 0, 0x00 | 0x40, 0x00]))
    out += rec(0x0043, bytes([1, 0, 0x01 | 0x40, 0x03 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80]))  # right, all borders
    out += rec(0x0043, bytes([2, 0, 0x02 | 0x80, 0x02]))  # date, hidden, centred
    out += rec(0x0043, bytes([0, 0, 0x03, 0x01]))  # percent, left
    out += rec(0x0044, struct.pack("<H", 3))
    # NAME: options, ?, shortcut, name length, token length, name, tokens, token length again.
    area = bytes([0x25]) + struct.pack("<HHBB", 0, 2, 0, 1)  # $A$1:$B$3
    for name, tokens in [("Print_Area", area), ("print_area", bytes([0x1E, 1, 0, 0x1E, 2, 0, 0x03]))]:
        out += rec(0x0018, bytes([0, 0, 0, len(name), len(tokens)]) + name.encode() + tokens + bytes([len(tokens)]))
    out += cell2(0x0003, 0, 0, [0, 0, 0], struct.pack("<d", 1.5))
    out += cell2(0x0002, 0, 1, [1, 0, 0], struct.pack("<H", 42))
    out += cell2(0x0004, 1, 0, [2, 0, 0], pstr("h\u00e9llo"))
    out += cell2(0x0005, 1, 1, [0, 0, 0], bytes([1, 0]))
    tokens = bytes([0x44, 0x00, 0xC0, 0x00, 0x44, 0x00, 0xC0, 0x01, 0x03])  # A1+B1
    out += cell2(0x0006, 2, 0, [0, 0, 0], struct.pack("<d", 43.5) + bytes([0, len(tokens)]) + tokens)
    out += cell2(0x0003, 2, 1, [63, 0, 0], struct.pack("<d", 7.0))  # takes the XF of IXFE
    tokens = bytes([0x44, 0x00, 0xC0, 0x00, 0x41, 0x18])  # ABS(A1) with a one-byte function id
    out += cell2(0x0006, 3, 0, [0, 0, 0], struct.pack("<d", 1.5) + bytes([0, len(tokens)]) + tokens)
    out += rec(0x000A, b"")
    return out


def biff2_column_defaults():
    """COLUMNDEFAULT records (the cell attributes of whole columns) before a COLWIDTH of one of
    their columns, and one naming a column past the cells."""
    out = rec(0x0009, struct.pack("<HH", 0x0002, 0x0010))
    out += rec(0x0042, struct.pack("<H", 1252))
    out += rec(0x0031, struct.pack("<HH", 200, 0x0000) + pstr("Arial"))
    out += rec(0x0031, struct.pack("<HH", 240, 0x0001) + pstr("Courier New"))  # bold
    for fmt in ["General", "0.00", "0%"]:
        out += rec(0x001E, pstr(fmt))
    out += rec(0x0043, bytes([0, 0, 0x00 | 0x40, 0x00]))
    out += rec(0x0043, bytes([1, 0, 0x01 | 0x40, 0x03]))  # Courier, 0.00, right
    out += rec(0x0043, bytes([0, 0, 0x02 | 0x40, 0x02]))  # Arial, 0%, centred
    out += rec(0x0055, struct.pack("<H", 8))
    # Columns B..D: XF 1, nothing, XF 2 (the column after the last is 4).
    out += rec(0x0020, struct.pack("<HH", 1, 4) + bytes([1, 0, 0, 0, 0, 0, 2, 0, 0]))
    # A width for column D after its default: the default stays.
    out += rec(0x0024, bytes([3, 3]) + struct.pack("<H", 4000))
    # Column G alone, past the cells: XF 2.
    out += rec(0x0020, struct.pack("<HH", 6, 7) + bytes([2, 0, 0]))
    out += cell2(0x0003, 0, 0, [0, 0, 0], struct.pack("<d", 1.0))
    out += cell2(0x0003, 0, 1, [2, 0, 0], struct.pack("<d", 0.5))
    out += rec(0x000A, b"")
    return out


def xf34(rid, font, fmt, background, borders, alignment=0):
    if rid == 0x0243:  # font, format, type/protection, used attributes, alignment/parent, fill, borders
        body = bytes([font, fmt, 0x01, 0xF8]) + struct.pack("<H", alignment) + struct.pack("<H", background)
    else:  # font, format, type/protection/parent, alignment, used attributes, fill, borders
        body = bytes([font, fmt]) + struct.pack("<H", 0x0001) + bytes([alignment, 0xF8]) + struct.pack("<H", background)
    return rec(rid, body + bytes(borders))


def biff34(version):
    biff3 = version == 3
    out = rec(0x0209 if biff3 else 0x0409, struct.pack("<HHH", 0x0000, 0x0010, 0))
    out += rec(0x0042, struct.pack("<H", 1252))
    out += rec(0x0231, struct.pack("<HHH", 200, 0, 0x7FFF) + pstr("Arial"))
    out += rec(0x0231, struct.pack("<HHH", 220, 1, 10) + pstr("Tahoma"))
    fmt_id = 0x001E if biff3 else 0x041E
    for fmt in ["General", "#,##0", "d-mmm-yy", "[Red]0.0"]:
        out += rec(fmt_id, (b"" if biff3 else struct.pack("<H", 0)) + pstr(fmt))
    xf_id = 0x0243 if biff3 else 0x0443
    solid = 1 | (24 << 6) | (25 << 11)  # solid fill, window text on window background
    out += xf34(xf_id, 0, 0, 0, [0, 0, 0, 0])
    out += xf34(xf_id, 1, 1, solid, [1 | (24 << 3), 2 | (10 << 3), 5 | (12 << 3), 1 | (25 << 3)], 3)
    out += xf34(xf_id, 0, 2, 0, [0, 0, 0, 0], 2)
    out += xf34(xf_id, 0, 3, 0, [0, 0, 0, 0])
    # NAME: options, ?, shortcut, name length, token length (u16), name, tokens.
    area = bytes([0x25]) + struct.pack("<HHBB", 0, 4, 0, 1)
    out += rec(0x0218, bytes([0x20, 0, 0, 1]) + struct.pack("<H", len(area)) + bytes([6]) + area)  # Print_Area
    out += rec(0x0218, bytes([0, 0, 0, 4]) + struct.pack("<H", 3) + b"Rate" + bytes([0x1E, 5, 0]))
    out += rec(0x0203, struct.pack("<HHHd", 0, 0, 1, 1234.5))
    out += rec(0x0203, struct.pack("<HHHd", 0, 1, 2, 40000.0))
    out += rec(0x0204, struct.pack("<HHH", 1, 0, 3) + pstr("caf\u00e9", True))
    out += rec(0x0205, struct.pack("<HHHBB", 1, 1, 0, 0x07, 1))  # #DIV/0!
    if biff3:  # ROUND(A1,0): one-byte function id
        tokens = bytes([0x44, 0x00, 0xC0, 0x00, 0x1E, 0, 0, 0x41, 27])
        out += rec(0x0206, struct.pack("<HHHdHH", 2, 0, 0, 1235.0, 0, len(tokens)) + tokens)
    else:  # SUM(A1:B1,2): a function with a variable argument count
        tokens = bytes([0x25, 0, 0xC0, 0, 0xC0, 0, 1, 0x1E, 2, 0, 0x42, 2, 4, 0])
        out += rec(0x0406, struct.pack("<HHHdHH", 2, 0, 0, 41236.5, 0, len(tokens)) + tokens)
    out += rec(0x000A, b"")
    return out


def check(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    print(path, "BIFF", book.biff_version)
    print("  fonts", [(f.name, f.height, f.bold, f.italic, f.underline_type, f.colour_index) for f in book.font_list])
    print("  formats", sorted((k, v.format_str) for k, v in book.format_map.items() if k < 164 and k not in range(4, 164) or k < 4))
    print("  xfs", [(x.font_index, x.format_key, x.alignment.hor_align, x.protection.cell_locked) for x in book.xf_list])
    print("  names", [(n.name, n.builtin) for n in book.name_obj_list])
    for r in range(sheet.nrows):
        print("  ", [(c.ctype, c.value, c.xf_index) for c in sheet.row(r)])


def main():
    streams = {"biff2_styles.xls": biff2(), "biff3_styles.xls": biff34(3), "biff4_styles.xls": biff34(4),
               "biff2_column_defaults.xls": biff2_column_defaults()}
    for name, data in streams.items():
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(data)
        check(path)
        if "--libreoffice" in sys.argv:
            with tempfile.TemporaryDirectory() as tmp:
                subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/p", "--headless", "--convert-to",
                                "csv", "--outdir", tmp, path], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                print("  LibreOffice:", open(os.path.join(tmp, name[:-4] + ".csv"), encoding="latin-1").read().split("\n"))


if __name__ == "__main__":
    main()
