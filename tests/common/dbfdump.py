#!/usr/bin/env python3
"""Prints a dBASE table as an independent reader reads it, for the tests: one line with the version
byte and the code page mark, one line per field (name type length decimals), then one JSON line per
record with the values in field order. Output is UTF-8.

dbfdump.py TABLE [dbfread|dbf]: python3-dbfread (the default) or python3-dbf, the second reader,
whose values are given in dbfread's forms, so that a table both read alike gives the same lines."""
import json
import sys


def dump_dbfread(path):
    from dbfread import DBF
    table = DBF(path, encoding='cp1252', char_decode_errors='strict')
    print('version=0x%02X codepage=0x%02X records=%d' % (table.header.dbversion, table.header.language_driver,
                                                         len(table)))
    for f in table.fields:
        print('field %s %s %d %d' % (f.name, f.type, f.length, f.decimal_count))
    for record in table:
        print(json.dumps(list(record.values()), ensure_ascii=False))


def dump_dbf(path):
    import dbf
    with open(path, 'rb') as f:
        head = f.read(32)
    table = dbf.Table(path, codepage='cp1252')
    table.open(dbf.READ_ONLY)
    try:
        print('version=0x%02X codepage=0x%02X records=%d' % (head[0], head[29], len(table)))
        names = table.field_names
        kinds = []
        for name in names:
            info = table.field_info(name)
            kind = chr(info.field_type) if isinstance(info.field_type, int) else str(info.field_type)
            kinds.append(kind)
            print('field %s %s %d %d' % (name.upper(), kind, info.length, info.decimal))
        for record in table:
            values = []
            for name, kind in zip(names, kinds):
                v = record[name]
                if v is None or (kind == 'L' and v not in (True, False)):
                    v = None
                elif kind == 'L':
                    v = bool(v)
                elif kind == 'C':
                    v = str(v).rstrip(' ')
                elif kind == 'M':
                    v = str(v) if str(v) != '' else None
                elif kind == 'N':
                    v = v if isinstance(v, (int, float)) else None
                values.append(v)
            print(json.dumps(values, ensure_ascii=False))
    finally:
        table.close()


if len(sys.argv) > 2 and sys.argv[2] == 'dbf':
    dump_dbf(sys.argv[1])
else:
    dump_dbfread(sys.argv[1])
