#!/usr/bin/python3
"""Makes the zip fixtures of the package-layer tests with Python's zipfile.
Run from this folder: /usr/bin/python3 make_zips.py"""
import io, zipfile

TEXT = b"<root>" + b"".join(b"<row r=\"%d\"><c>%d</c></row>" % (i, i * i) for i in range(200)) + b"</root>"
FIXED_DATE = (2020, 2, 29, 13, 45, 30)


def info(name, method):
    zi = zipfile.ZipInfo(name, FIXED_DATE)
    zi.compress_type = method
    return zi


# Stored and deflated entries, a name written with a backslash, and two entries of one name.
with zipfile.ZipFile("methods.zip", "w") as z:
    z.writestr(info("stored.xml", zipfile.ZIP_STORED), TEXT)
    z.writestr(info("deflated.xml", zipfile.ZIP_DEFLATED), TEXT)
    z.writestr(info("Dir\\Back.txt", zipfile.ZIP_DEFLATED), b"backslash")
    z.writestr(info("empty.txt", zipfile.ZIP_DEFLATED), b"")
    z.writestr(info("bzip2.bin", zipfile.ZIP_BZIP2), TEXT)
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        z.writestr(info("twice.txt", zipfile.ZIP_STORED), b"first")
        z.writestr(info("twice.txt", zipfile.ZIP_STORED), b"second")


# Written to a stream that cannot seek: sizes and CRCs follow the data in descriptors.
class NoSeek(io.RawIOBase):
    def __init__(self):
        self.buf = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.buf += b
        return len(b)
    def seekable(self):
        return False

sink = NoSeek()
with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open(info("descriptor.xml", zipfile.ZIP_DEFLATED), "w") as f:
        f.write(TEXT)
    with z.open(info("stored-descriptor.xml", zipfile.ZIP_STORED), "w") as f:
        f.write(TEXT)
open("descriptors.zip", "wb").write(bytes(sink.buf))


# Names outside ASCII: one in IBM437 without the UTF-8 flag ("\u00fc" is byte 0x81), as older
# writers did, and one in UTF-8 with the flag, as zipfile writes today.
class Ibm437Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits

with zipfile.ZipFile("names.zip", "w", zipfile.ZIP_DEFLATED) as z:
    zi = Ibm437Info("\u00fcber.txt", FIXED_DATE)
    zi.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(zi, b"ibm437")
    z.writestr(info("pr\u00e8s/\u20ac.txt", zipfile.ZIP_DEFLATED), b"utf-8")


# Every size, offset and count in ZIP64 fields: the limits are lowered while writing.
saved = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 16, 1
try:
    with zipfile.ZipFile("zip64.zip", "w", zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        z.writestr(info("first.xml", zipfile.ZIP_DEFLATED), TEXT)
        z.writestr(info("second.xml", zipfile.ZIP_STORED), TEXT[:100])
finally:
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved

# A comment of the largest size, and an archive with no entries at all (22 bytes).
with zipfile.ZipFile("comment.zip", "w") as z:
    z.comment = b"c" * 65535
    z.writestr(info("a.txt", zipfile.ZIP_STORED), b"a")
with zipfile.ZipFile("empty.zip", "w") as z:
    pass
