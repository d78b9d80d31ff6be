#!/usr/bin/python3
"""Writes the Pocket Excel fixtures of the OldBiff tests, version 1 (pxl_v1.pxl) and version 2
(pxl_v2.pxl). No tool at hand writes this format, so the records are laid out by hand: a one-byte
id, the fixed body of that id, then texts and formula tokens. Both files hold one sheet:

  A1 3.25 (XF 1: percent, red fill)    B1 "hello"
  A2 TRUE                              B2 =A1+1 (4.25)
  A3 ="ab"&"c" ("abc")                 row 1 is 20 points (version 1) or 300 twips (version 2)

Version 2 also holds the name Rate (=Sheet1!$A$1 as a BIFF5 3D reference) and uses it in C1.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def text(s, version):
    return s.encode("latin-1") if version == 1 else s.encode("utf-16-le")


def rec(pid, body):
    return bytes([pid]) + body


def pxl(version):
    v = 9 if version == 1 else 270
    out = rec(9, struct.pack("<HH", v, 5))
    out += rec(66, struct.pack("<H", 1252))
    # FONT: height, options, colour byte, 9 bytes as BIFF8 (weight, escapement, underline, family,
    # character set, reserved), name length; then the name.
    out += rec(49, struct.pack("<HHB", 200, 0, 0x02) + bytes([0]) + struct.pack("<HHBBBB", 700, 0, 1, 0, 0, 0)
               + bytes([5])) + text("Arial", version)
    out += rec(49, struct.pack("<HHB", 240, 0x0002, 0x80) + bytes([0]) + struct.pack("<HHBBBB", 400, 0, 0, 0, 0, 0)
               + bytes([6])) + text("Tahoma", version)
    out += rec(30, bytes([4])) + text("0.0%", version)
    # XF (22 bytes): font word, format word (version 1: at 4), alignment byte and border-line byte
    # at 10 (version 1: 12), fill colour byte at 14, border colours at 16-19 (version 2).
    def xf(font, fmt, align, lines, fill, borders=(0x80, 0x80, 0x80, 0x80)):
        b = bytearray(22)
        struct.pack_into("<H", b, 0, font)
        struct.pack_into("<H", b, 4 if version == 1 else 2, fmt)
        q = 12 if version == 1 else 10
        b[q] = align
        b[q + 1] = lines
        b[14] = fill
        if version == 2:
            b[16:20] = bytes(borders)
        return rec(224, bytes(b))
    out += xf(0, 0, 0x10, 0, 0xFF)
    out += xf(1, 233, 0x33, 0x0F, 0x02, (0x02, 0x03, 0x80, 0x04))  # right, vertically centred, thin box
    out += rec(133, bytes([0, 6])) + text("Sheet1", version)
    if version == 2:  # NAME: option word, name length, token length, sheet word; name; tokens
        tokens = bytes([0x3A]) + struct.pack("<h", -1) + bytes(8) + struct.pack("<HH", 0, 0) + bytes([0, 0, 0])
        out += rec(24, struct.pack("<HBHH", 0, 4, len(tokens), 0xFFFF)) + text("Rate", version) + tokens
    out += rec(10, b"")
    out += rec(9, struct.pack("<HH", v, 0x10))
    out += rec(37, bytes([1, 0]) + struct.pack("<H", 255))
    if version == 1:
        out += rec(125, struct.pack("<HHH", 1, 64 | 0x4000, 0))
    else:
        out += rec(125, struct.pack("<HHHHB", 1, 2, 3000, 0, 1))
    out += rec(8, struct.pack("<HHBBH", 0, 20 if version == 1 else 300, 1, 0, 0))
    out += rec(3, struct.pack("<HBHd", 0, 0, 1, 3.25))
    out += rec(4, struct.pack("<HBHH", 0, 1, 0, 5)) + text("hello", version)
    out += rec(5, struct.pack("<HBHBB", 1, 0, 0, 1, 0))
    tokens = bytes([0x44, 0x00, 0xC0, 0x00, 0x1E, 1, 0, 0x03])
    out += rec(6, struct.pack("<HBHdBH", 1, 1, 0, 4.25, 0, len(tokens))) + tokens
    if version == 1:
        tokens = bytes([0x17, 2]) + b"ab" + bytes([0x17, 1]) + b"c" + bytes([0x08])
    else:  # strings of version 2 are in the BIFF8 form: count, option byte, characters
        tokens = bytes([0x17, 2, 0]) + b"ab" + bytes([0x17, 1, 0]) + b"c" + bytes([0x08])
    result = bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])
    out += rec(6, struct.pack("<HBH", 2, 0, 0) + result + struct.pack("<BH", 0, len(tokens))) + tokens
    out += rec(7, bytes([3, 0]) if version == 1 else struct.pack("<H", 3))
    out += text("abc", version) if version == 2 else b"abc"
    if version == 2:
        tokens = bytes([0x43, 1, 0] + [0] * 12)  # Rate
        out += rec(6, struct.pack("<HBHdBH", 0, 2, 0, 3.25, 0, len(tokens))) + tokens
    out += rec(62, struct.pack("<HB", 0, 0) + (bytes([0x08, 0x01]) if version == 2 else b""))
    out += rec(29, struct.pack("<HBHBHB", 0, 0, 2, 1, 1, 1))
    out += rec(10, b"")
    return out


def main():
    for version in (1, 2):
        with open(os.path.join(HERE, "pxl_v%d.pxl" % version), "wb") as f:
            f.write(pxl(version))


if __name__ == "__main__":
    main()
