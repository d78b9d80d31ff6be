#!/usr/bin/python3
"""Makes the damaged encrypted packages of the package tests from agile-sha1.xlsx (beside this
script), into the folder cut/. Its compound file: the header, the FAT (sector 0), the directory
(sector 1), "EncryptionInfo" (4096 bytes, sectors 2-9), then "EncryptedPackage" (22344 bytes: an
8-byte package size of 22322, then the ciphertext, sectors 10-53).

- info-cut.xlsx: the file ends 464 bytes into "EncryptionInfo", inside its XML descriptor;
- package-cut-at-start.xlsx: the file ends where "EncryptedPackage" begins;
- package-cut.xlsx: the file ends 4368 bytes into "EncryptedPackage";
- package-size-too-large.xlsx: whole, but the package size says 22344 bytes, more than the
  22336 bytes of ciphertext after it.

msoffcrypto-tool decrypts none of the cut files to the workbook; it does decrypt the last one, whose
size field it does not hold against the ciphertext (the script checks both). The library refuses all
four, naming the stream and what it lacks. Run with Debian's interpreter from
this folder: /usr/bin/python3 make_cut_packages.py (the output is the same byte for byte on every
run).
"""
import io
import os
import struct
import zipfile

import msoffcrypto
import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "cut")
PASSWORD = "P\u00e4ssw\u00f6rd 1"
SECTOR = 512


def sector_at(n):
    return SECTOR * (n + 1)


def decrypts_to_workbook(data):
    """Whether msoffcrypto-tool decrypts the bytes to a zip that holds the workbook."""
    try:
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        office.load_key(password=PASSWORD)
        plain = io.BytesIO()
        office.decrypt(plain)
        return "xl/workbook.xml" in zipfile.ZipFile(plain).namelist()
    except Exception:
        return False


def main():
    with open(os.path.join(HERE, "agile-sha1.xlsx"), "rb") as f:
        source = f.read()
    ole = olefile.OleFileIO(io.BytesIO(source))
    info, package = (ole.direntries[ole._find(n)] for n in ("EncryptionInfo", "EncryptedPackage"))
    assert (info.isectStart, info.size, package.isectStart, package.size) == (2, 4096, 10, 22344)
    assert struct.unpack_from("<Q", source, sector_at(10))[0] == 22322
    assert decrypts_to_workbook(source)

    too_large = bytearray(source)
    struct.pack_into("<Q", too_large, sector_at(10), 22344)
    variants = {
        "info-cut.xlsx": source[:sector_at(2) + 464],
        "package-cut-at-start.xlsx": source[:sector_at(10)],
        "package-cut.xlsx": source[:sector_at(10) + 4368],
        "package-size-too-large.xlsx": bytes(too_large),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in variants.items():
        assert decrypts_to_workbook(data) == (name == "package-size-too-large.xlsx"), name
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
