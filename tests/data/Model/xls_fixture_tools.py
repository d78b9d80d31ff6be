"""What the .xls fixture scripts of this folder share: converting an openpyxl workbook to .xls with
LibreOffice and with Gnumeric, and walking the records of the converted file's workbook stream."""
import os
import struct
import subprocess

import olefile


def convert(src, tmp):
    out = {}
    lo_dir = os.path.join(tmp, "lo")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                    "--convert-to", "xls", "--outdir", lo_dir, src], check=True, capture_output=True)
    out["libreoffice"] = os.path.join(lo_dir, "source.xls")
    gn = os.path.join(tmp, "gnumeric.xls")
    subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", src, gn], check=True,
                   capture_output=True)
    out["gnumeric"] = gn
    return out


def records(xls):
    """Yields (id, length, body) for each record of the workbook stream, in file order."""
    ole = olefile.OleFileIO(xls)
    data = ole.openstream("Workbook").read()
    ole.close()
    pos = 0
    while pos + 4 <= len(data):
        rid, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        pos += 4 + length
        yield rid, length, body
