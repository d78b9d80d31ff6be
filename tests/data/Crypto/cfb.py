"""A minimal compound file writer for the fixture scripts of this folder."""
import struct


def compound_file(streams):
    """A version 3 compound file; every stream is at least 4096 bytes (no mini stream)."""
    sector = 512
    fat = [0xFFFFFFFD, 0xFFFFFFFE]  # sector 0 the FAT, sector 1 the directory
    body = b""
    starts = []
    for _, data in streams:
        assert len(data) >= 4096
        data = data + b"\0" * (-len(data) % sector)
        n = len(data) // sector
        first = len(fat)
        starts.append(first)
        fat += [first + k + 1 for k in range(n - 1)] + [0xFFFFFFFE]
        body += data
    assert len(fat) <= 128
    fat += [0xFFFFFFFF] * (128 - len(fat))

    def entry(name, kind, child, right, start, size):
        n = (name + "\0").encode("utf-16-le") if name else b""
        return (n.ljust(64, b"\0") + struct.pack("<HBB", len(n), kind, 1)
                + struct.pack("<III", 0xFFFFFFFF, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16
                + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFF, 0xFFFFFFFE, 0)
    for i, (name, data) in enumerate(streams):
        right = i + 2 if i + 1 < len(streams) else 0xFFFFFFFF
        directory += entry(name, 2, 0xFFFFFFFF, right, starts[i], len(data))
    directory = directory.ljust(sector, b"\0")
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
              + struct.pack("<I", 0) + b"\xff" * 4 * 108)
    assert len(header) == 512
    return header + struct.pack("<128I", *fat) + directory + body
