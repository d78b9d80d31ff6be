#!/usr/bin/python3
"""Seeds of fuzz/text_measure: rich texts in cell formats (see the target's header for the layout)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(flags=0, rotation=0, indent=0, font=0, size20=220, col_width=2340, row_twips=300, modes=0x61,
         runs=(), text=""):
    out = bytes([flags])
    if not flags & 2:
        out += bytes([rotation])
    out += bytes([indent, font]) + struct.pack("<HHH", size20, col_width, row_twips) + bytes([modes, len(runs)])
    for first, rfont, rsize, style in runs:
        out += struct.pack("<HBHB", first, rfont, rsize, style)
    return out + text.encode("utf-16-le")


SEEDS = {
    "plain": seed(text="Plain text in Calibri"),
    "wrapped": seed(flags=1, text="Words that wrap inside a narrow column, line after line after line"),
    "long-word": seed(flags=1, col_width=300, text="Averyveryverylongwordwithoutanyblanksatall"),
    "breaks": seed(text="one\ntwo\r\nthree\n\n"),
    "turned": seed(rotation=45, font=1, size20=200, text="Turned by 45 degrees"),
    "clockwise": seed(rotation=135, font=3, text="Clockwise"),
    "stacked": seed(flags=2, font=2, text="Stacked\nletters"),
    "runs": seed(flags=1 | 8, font=0, runs=((0, 1, 200, 1), (5, 2, 480, 2), (12, 5, 160, 3)),
                 text="Rich text in three fonts, one of them missing"),
    "box": seed(flags=4, font=2, size20=180, modes=0x9B, text="A comment box sized for its note"),
    "surrogates": seed(flags=1, col_width=100, text="\U0001F600\U0001F601 pairs"),
    "odd-sizes": seed(font=6, size20=0xFFFF, indent=15, runs=((3, 7, 0, 0), (1, 0, 9000, 1)), text="sizes"),
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "text_measure")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
