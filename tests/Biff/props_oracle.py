#!/usr/bin/python3
"""Document properties of compound files for the Biff tests.

Built-in properties come from python3-olefile's get_metadata; the user-defined ones (section 1 of
DocumentSummaryInformation, which olefile does not read) from a short parse of our own.
Output per file: "FILE<TAB>path", then "PROP<TAB>name<TAB>text" and "CUSTOM<TAB>name<TAB>kind<TAB>text",
with \\, CR, LF and TAB escaped as \\\\, \\r, \\n and \\t, and kinds 0 text, 1 float, 2 integer, 3 Boolean, 4 date-time.
"""
import datetime
import struct
import sys

import olefile

FIELDS = ["title", "subject", "author", "keywords", "comments", "last_saved_by", "create_time",
          "last_saved_time", "category", "manager", "company"]
EPOCH = datetime.datetime(1601, 1, 1)


def codec_of(codepage):
    if codepage is None:
        return "cp1252"
    codepage &= 0xFFFF
    return {65001: "utf-8", 1200: "utf-16-le", 10000: "mac_roman"}.get(codepage, "cp%d" % codepage)


def text_of(value, codec):
    if isinstance(value, bytes):
        return value.decode(codec, errors="replace").rstrip("\0")
    if isinstance(value, str):
        return value.rstrip("\0")
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    return str(value)


def custom_properties(data):
    if len(data) < 28 or struct.unpack_from("<I", data, 24)[0] < 2:
        return []
    offset = struct.unpack_from("<I", data, 28 + 20 + 16)[0]
    count = struct.unpack_from("<I", data, offset + 4)[0]
    props = {}
    for i in range(count):
        pid, poff = struct.unpack_from("<II", data, offset + 8 + 8 * i)
        props[pid] = offset + poff
    codepage = 1252
    if 1 in props:
        codepage = struct.unpack_from("<H", data, props[1] + 4)[0]
    codec = codec_of(codepage)
    names = {}
    if 0 in props:
        pos = props[0]
        n = struct.unpack_from("<I", data, pos)[0]
        pos += 4
        for _ in range(n):
            pid, length = struct.unpack_from("<II", data, pos)
            pos += 8
            if codepage == 1200:
                names[pid] = data[pos:pos + 2 * length].decode("utf-16-le").rstrip("\0")
                pos += 2 * length + (2 if (2 * length) % 4 else 0)
            else:
                names[pid] = data[pos:pos + length].decode(codec).rstrip("\0")
                pos += length
    out = []
    for pid, name in names.items():
        pos = props.get(pid)
        if pos is None:
            continue
        vt = struct.unpack_from("<I", data, pos)[0]
        pos += 4
        if vt in (30, 8):
            n = struct.unpack_from("<I", data, pos)[0]
            out.append((name, 0, data[pos + 4:pos + 4 + n].decode(codec).rstrip("\0")))
        elif vt == 31:
            n = struct.unpack_from("<I", data, pos)[0]
            out.append((name, 0, data[pos + 4:pos + 4 + 2 * n].decode("utf-16-le").rstrip("\0")))
        elif vt == 3:
            out.append((name, 2, str(struct.unpack_from("<i", data, pos)[0])))
        elif vt == 5:
            out.append((name, 1, repr(struct.unpack_from("<d", data, pos)[0])))
        elif vt == 11:
            out.append((name, 3, "true" if struct.unpack_from("<H", data, pos)[0] else "false"))
        elif vt == 64:
            ticks = struct.unpack_from("<Q", data, pos)[0]
            when = EPOCH + datetime.timedelta(microseconds=ticks // 10)
            out.append((name, 4, when.strftime("%Y-%m-%dT%H:%M:%SZ")))
    return out


def esc(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def main(paths):
    for path in paths:
        try:
            ole = olefile.OleFileIO(path)
        except Exception:  # noqa: BLE001 - not a compound file
            continue
        print("FILE\t%s" % path)
        meta = ole.get_metadata()
        for field in FIELDS:
            value = getattr(meta, field)
            if value is None:
                continue
            codepage = meta.codepage_doc if field in ("category", "manager", "company") else meta.codepage
            print("PROP\t%s\t%s" % (field, esc(text_of(value, codec_of(codepage)))))
        if ole.exists("\x05DocumentSummaryInformation"):
            data = ole.openstream("\x05DocumentSummaryInformation").read()
            for name, kind, text in custom_properties(data):
                print("CUSTOM\t%s\t%d\t%s" % (esc(name), kind, esc(text)))
        ole.close()


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    main(sys.argv[1:])
