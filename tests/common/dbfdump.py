#!/usr/bin/env python3
"""Prints a dBASE table as dbfread reads it, for the tests: one line with the version byte and the
code page mark, one line per field (name type length decimals), then one JSON line per record with
the values in field order. Output is UTF-8."""
import json
import sys

from dbfread import DBF

table = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
print('version=0x%02X codepage=0x%02X records=%d' % (table.header.dbversion, table.header.language_driver,
                                                     len(table)))
for f in table.fields:
    print('field %s %s %d %d' % (f.name, f.type, f.length, f.decimal_count))
for record in table:
    print(json.dumps(list(record.values()), ensure_ascii=False))
