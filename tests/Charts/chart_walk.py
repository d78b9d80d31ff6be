"""Walks the Workbook stream of a BIFF8 file with olefile and prints every chart block.

For each CHART record (0x1002) up to the END (0x1034) that closes it, one line "block"; then
one line "r ID DEPTH" per record (CHART at depth 0, a BEGIN and the records up to its END one
level deeper); then, for every SIINDEX record (0x1065) that follows the block in the same
substream, "s DIMENSION CELLS" with the number of BLANK, NUMBER, LABEL and BOOLERR records right
after it. CONTINUE records belong to the record before them and are not listed. This is an oracle independent of the library: it reads the records as the stream holds
them and nests them by BEGIN and END alone. With --objects it counts the drawing objects of each
sheet instead.
"""
import struct
import sys

import olefile

BOF, EOF, CHART, BEGIN, END, SIINDEX, CONTINUE = 0x0809, 0x000A, 0x1002, 0x1033, 0x1034, 0x1065, 0x003C
OBJ, TXO = 0x005D, 0x01B6
CELLS = {0x0201, 0x0203, 0x0204, 0x0205}


def records(data):
    pos = 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        yield rid, data[pos + 4:pos + 4 + size]
        pos += 4 + size


def walk(path):
    recs = list(records(olefile.OleFileIO(path).openstream("Workbook").read()))
    ids = [rid for rid, _ in recs]
    out = []
    i = 0
    while i < len(ids):
        if ids[i] != CHART:
            i += 1
            continue
        out.append("block")
        depth = 0
        while i < len(ids):
            rid = ids[i]
            if rid == CONTINUE:
                # The rest of the record before it, not a record of the tree.
                i += 1
                continue
            if rid == BEGIN:
                depth += 1
            out.append("r %d %d" % (rid, depth))
            i += 1
            if rid == END:
                depth -= 1
                if depth == 0:
                    break
        # The series caches of the substream: up to its EOF, nested substreams skipped.
        nested = 0
        while i < len(ids):
            rid = ids[i]
            if rid == BOF:
                nested += 1
            elif rid == EOF:
                if nested == 0:
                    break
                nested -= 1
            elif rid == CHART:
                break
            elif rid == SIINDEX and nested == 0:
                body = recs[i][1]
                dim = struct.unpack_from("<H", body, 0)[0] if len(body) >= 2 else 0
                cells = 0
                while i + 1 < len(ids) and ids[i + 1] in CELLS:
                    cells += 1
                    i += 1
                out.append("s %d %d" % (dim, cells))
            i += 1
    return out


def objects(path):
    """One line "o SUBSTREAM COUNT" per substream after the globals (1-based): its OBJ and TXO
    records, those of the substreams nested in it (embedded charts) left out."""
    out = []
    depth = 0
    substream = 0
    count = 0
    for rid, _ in records(olefile.OleFileIO(path).openstream("Workbook").read()):
        if rid == BOF:
            depth += 1
            if depth == 1:
                count = 0
        elif rid == EOF:
            depth -= 1
            if depth == 0:
                if substream > 0:
                    out.append("o %d %d" % (substream, count))
                substream += 1
        elif rid in (OBJ, TXO) and depth == 1:
            count += 1
    return out


if __name__ == "__main__":
    # chart_walk.py [--objects] FILE...: each file's lines follow a line "file PATH". One run takes
    # every file, since the interpreter's start costs more than the walk of most workbooks.
    objects_mode = sys.argv[1] == "--objects"
    for path in sys.argv[2 if objects_mode else 1:]:
        try:
            lines = objects(path) if objects_mode else walk(path)
        except (OSError, ValueError):
            # Not a compound file with a Workbook stream: no chart blocks.
            lines = []
        print("file " + path)
        for line in lines:
            print(line)
