"""The autofilter, sort, scenario, query-table and data-connection records of a BIFF8 workbook's
sheets, counted by walking the Workbook stream with olefile (an oracle apart from the library's
record reader). Used by dump-compare.py.

Per worksheet (in BOUNDSHEET order), outside custom views (USERSVIEWBEGIN .. USERSVIEWEND):
  columns          the AUTOFILTERINFO count (-1 without one)
  filterRecords    AUTOFILTER records, and AUTOFILTER12 records marked as an autofilter's
                   (0xFFFFFFFF at offset 40) whose range (offset 4) is the range of the sheet's
                   built-in _FilterDatabase name
  filterMode       whether FILTERMODE is there
  sort             whether SORT or a SORTDATA of kind 0 is there
  queryTables      QSI records
  scenarios        SCENARIO records
  dataConnections  DCON, DCONNAME, DCONBIN and DCONREF records
  tableFeatures    FEATHDR11, FEAT11, FEAT12 and LIST12 records, AUTOFILTER12 records not marked as
                   an autofilter's, and SORTDATA records of kind 1, counted by id ("0x0872")
and per custom view its AUTOFILTERINFO count (views).

In the globals substream (globals_pivot_records): the pivot records counted by id, as the dump's
pivotRecords gives them: pivot cache records (SXSTRING, SXEXT, SXADDL, 0x0881, SXTBL, SXTBRGIITM,
SXTBPG, SXSTREAMID, SXVS), SXVIEW and the view records, the query records 0x0802-0x0807 and
0x080A, and DCONREF, DCONNAME and DCONBIN.
"""
import struct

import olefile

BOF, EOF, BOUNDSHEET = 0x0809, 0x000A, 0x0085
USERSVIEWBEGIN, USERSVIEWEND = 0x01AA, 0x01AB


def records(data, at):
    while at + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, at)
        yield rid, data[at + 4:at + 4 + size]
        at += 4 + size


def workbook_stream(path):
    if not olefile.isOleFile(path):
        return None
    with olefile.OleFileIO(path) as ole:
        for name in ("Workbook", "Book"):
            if ole.exists(name):
                return ole.openstream(name).read()
    return None


GLOBALS_PIVOT_IDS = frozenset(
    [0x00CD, 0x00DC, 0x0864, 0x0881, 0x00D0, 0x00D1, 0x00D2, 0x00D5, 0x00E3, 0x00B0,
     0x00B1, 0x00B2, 0x00B4, 0x00B5, 0x00B6, 0x00C5, 0x00F0, 0x00F1, 0x00F2, 0x00F4, 0x00F5, 0x00F7,
     0x00FB, 0x0100, 0x080C, 0x080D, 0x080E, 0x080F, 0x0810, 0x0802, 0x0803, 0x0804, 0x0805, 0x0806,
     0x0807, 0x080A, 0x0051, 0x0052, 0x01B5])


NAME = 0x0018


def widened(ref):
    """A BIFF8 reference (first row, last row, first column, last column) as the model widens it:
    the last row or column of the BIFF8 sheet stands for the model's."""
    r1, r2, c1, c2 = ref
    return (r1, 1048575 if r2 == 0xFFFF else r2, c1, 16383 if c2 == 0xFF else c2)


def filter_database(body):
    """{sheet index: widened range} of a NAME record that is the built-in _FilterDatabase of a
    sheet's scope and refers to one area or cell; {} for any other."""
    if len(body) < 16:
        return {}
    options, _key, cch, cce, _ixals, itab = struct.unpack_from("<HBBHHH", body, 0)
    if not options & 0x20 or cch != 1 or itab == 0:
        return {}
    at = 14
    wide = body[at] & 1
    name = struct.unpack_from("<H", body, at + 1)[0] if wide else body[at + 1]
    at += 2 + wide
    if name != 0x0D or cce < 7 or len(body) < at + cce:
        return {}
    ptg = body[at]
    if ptg in (0x3B, 0x5B, 0x7B) and cce >= 11:
        r1, r2, c1, c2 = struct.unpack_from("<4H", body, at + 3)
        return {itab - 1: widened((r1, r2, c1 & 0x3FFF, c2 & 0x3FFF))}
    if ptg in (0x3A, 0x5A, 0x7A):
        r, c = struct.unpack_from("<2H", body, at + 3)
        return {itab - 1: (r, r, c & 0x3FFF, c & 0x3FFF)}
    return {}


def biff8_stream(path):
    """The Workbook stream of a BIFF8 workbook; None for other files."""
    data = workbook_stream(path)
    if data is None or len(data) < 8:
        return None
    rid, body = next(records(data, 0))
    if rid != BOF or struct.unpack_from("<H", body, 0)[0] != 0x0600:
        return None
    return data


def globals_pivot_records(path):
    """The pivot records of a BIFF8 workbook's globals counted by id ("0x00D5"); None for other
    files."""
    data = biff8_stream(path)
    if data is None:
        return None
    counts = {}
    for rid, body in records(data, 0):
        if rid == EOF:
            break
        if rid in GLOBALS_PIVOT_IDS:
            key = "0x%04X" % rid
            counts[key] = counts.get(key, 0) + 1
    return counts


def sheets(path):
    """A list of (name, counts) for the worksheets of a BIFF8 workbook; None for other files."""
    data = biff8_stream(path)
    if data is None:
        return None
    bound, filter_ranges = [], {}
    for rid, body in records(data, 0):
        if rid == BOUNDSHEET and len(body) >= 8:
            bound.append((struct.unpack_from("<I", body, 0)[0], body[5]))
        if rid == NAME:
            filter_ranges.update(filter_database(body))
        if rid == EOF:
            break
    result = []
    for index, (offset, kind) in enumerate(bound):
        if kind != 0:  # worksheets and dialog sheets only
            result.append(None)
            continue
        c = {"columns": -1, "filterRecords": 0, "filterMode": False, "sort": False, "queryTables": 0,
             "scenarios": 0, "dataConnections": 0, "views": [], "tableFeatures": {}}
        depth, in_view = 0, False
        for rid, body in records(data, offset):
            if rid == BOF:
                depth += 1
                continue
            if rid == EOF:
                depth -= 1
                if depth == 0:
                    break
                continue
            if depth != 1:
                continue
            if rid == USERSVIEWBEGIN:
                in_view = True
                c["views"].append(-1)
            elif rid == USERSVIEWEND:
                in_view = False
            elif rid == 0x009D and len(body) >= 2:
                if in_view:
                    c["views"][-1] = struct.unpack_from("<H", body, 0)[0]
                else:
                    c["columns"] = struct.unpack_from("<H", body, 0)[0]
            elif rid == 0x009E and not in_view:
                c["filterRecords"] += 1
            elif rid == 0x087E and body[40:44] == b"\xff\xff\xff\xff":
                if len(body) >= 12 and filter_ranges.get(index) == widened(struct.unpack_from("<4H", body, 4)):
                    c["filterRecords"] += 1
            elif (rid in (0x0871, 0x0872, 0x0877, 0x0878, 0x087E) or
                  (rid == 0x0895 and len(body) >= 14 and (struct.unpack_from("<H", body, 12)[0] >> 3) & 7 == 1)):
                key = "0x%04X" % rid
                c["tableFeatures"][key] = c["tableFeatures"].get(key, 0) + 1
            elif rid == 0x009B:
                c["filterMode"] = True
            elif rid == 0x0090:
                c["sort"] = True
            elif rid == 0x0895 and len(body) >= 14 and (struct.unpack_from("<H", body, 12)[0] >> 3) & 7 == 0:
                c["sort"] = True
            elif rid == 0x01AD:
                c["queryTables"] += 1
            elif rid == 0x00AF:
                c["scenarios"] += 1
            elif rid in (0x0050, 0x0051, 0x0052, 0x01B5):
                c["dataConnections"] += 1
        result.append(c)
    return result
