#!/usr/bin/python3
"""Decrypts a protected workbook with msoffcrypto-tool, the oracle of the decryption tests.
Usage: decrypt_oracle.py INPUT PASSWORD OUTPUT [STREAM]
With STREAM (for .xls), OUTPUT receives that stream of the decrypted compound file; without it,
OUTPUT receives the decrypted file itself (for packages, the zip)."""
import io
import sys

import msoffcrypto
import olefile

source, password, target = sys.argv[1], sys.argv[2], sys.argv[3]
office = msoffcrypto.OfficeFile(open(source, "rb"))
office.load_key(password=password)
plain = io.BytesIO()
office.decrypt(plain)
data = plain.getvalue()
if len(sys.argv) > 4:
    data = olefile.OleFileIO(io.BytesIO(data)).openstream(sys.argv[4]).read()
open(target, "wb").write(data)
