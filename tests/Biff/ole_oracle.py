#!/usr/bin/python3
"""Independent view of compound files for the Biff tests, through python3-olefile.

For each file given: a line "FILE<TAB>path<TAB>ole|notole|error", then per stream
"STREAM<TAB>a/b/c<TAB>size<TAB>fnv1a64-hex" (components escaped: characters below 0x20 as \\xNN),
and for the root's "Workbook" and "Book" streams "BIFF<TAB>name<TAB>record count<TAB>fnv1a64-hex"
of the record headers as text ("0809:0010;" per record, while 4 header bytes are left).
"""
import struct
import sys

import olefile


def esc(name):
    return "".join("\\x%02X" % ord(c) if ord(c) < 0x20 else c for c in name)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def main(paths):
    out = sys.stdout
    for path in paths:
        try:
            if not olefile.isOleFile(path):
                out.write("FILE\t%s\tnotole\n" % path)
                continue
            ole = olefile.OleFileIO(path)
        except Exception as e:  # noqa: BLE001 - the test only needs to know it failed
            out.write("FILE\t%s\terror\n" % path)
            continue
        out.write("FILE\t%s\tole\n" % path)
        for parts in ole.listdir(streams=True, storages=False):
            try:
                data = ole.openstream(parts).read()
            except Exception:  # noqa: BLE001
                out.write("STREAM\t%s\t-1\terror\n" % "/".join(esc(p) for p in parts))
                continue
            out.write("STREAM\t%s\t%d\t%s\n" % ("/".join(esc(p) for p in parts), len(data), fnv1a64(data)))
            if len(parts) == 1 and parts[0] in ("Workbook", "Book"):
                pos, text, count = 0, [], 0
                while pos + 4 <= len(data):
                    rid, size = struct.unpack_from("<HH", data, pos)
                    text.append("%04x:%04x;" % (rid, size))
                    count += 1
                    pos += 4 + size
                out.write("BIFF\t%s\t%d\t%s\n" % (parts[0], count, fnv1a64("".join(text).encode())))
        ole.close()


if __name__ == "__main__":
    main(sys.argv[1:])
