"""The autofilter, sort, scenario, query-table and data-connection records of a BIFF8 workbook's
sheets, counted by walking the Workbook stream with olefile (an oracle apart from the library's
record reader). Used by dump-compare.py.

Per worksheet (in BOUNDSHEET order), outside custom views (USERSVIEWBEGIN .. USERSVIEWEND):
  columns          the AUTOFILTERINFO count (-1 without one)
  filterRecords    AUTOFILTER records, and AUTOFILTER12 records marked as an autofilter's
                   (0xFFFFFFFF at offset 40) once the sheet has an AUTOFILTERINFO
  filterMode       whether FILTERMODE is there
  sort             whether SORT or a SORTDATA of kind 0 is there
  queryTables      QSI records
  scenarios        SCENARIO records
  dataConnections  DCON, DCONNAME, DCONBIN and DCONREF records
and per custom view its AUTOFILTERINFO count (views).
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


def sheets(path):
    """A list of (name, counts) for the worksheets of a BIFF8 workbook; None for other files."""
    data = workbook_stream(path)
    if data is None or len(data) < 8:
        return None
    rid, body = next(records(data, 0))
    if rid != BOF or struct.unpack_from("<H", body, 0)[0] != 0x0600:
        return None
    bound = []
    for rid, body in records(data, 0):
        if rid == BOUNDSHEET and len(body) >= 8:
            bound.append((struct.unpack_from("<I", body, 0)[0], body[5]))
        if rid == EOF:
            break
    result = []
    for offset, kind in bound:
        if kind != 0:  # worksheets and dialog sheets only
            result.append(None)
            continue
        c = {"columns": -1, "filterRecords": 0, "filterMode": False, "sort": False, "queryTables": 0,
             "scenarios": 0, "dataConnections": 0, "views": []}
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
            elif rid == 0x087E and body[40:44] == b"\xff\xff\xff\xff" and c["columns"] >= 0:
                c["filterRecords"] += 1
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
