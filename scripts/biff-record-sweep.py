#!/usr/bin/python3
"""Opens the binary workbooks of the shared corpus mutated record by record, and counts the
variants that still open with every cell of the records left as they were.

    /usr/bin/python3 scripts/biff-record-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--per-kind N] [--limit N] [--every N] [--jobs N] [--list] [--keep DIR]
        [--cuts [--cut-bytes N] [--chart-records N] [--names N]]

Every record kind of the corpus .xls files (BIFF8 and BIFF5 workbook streams in compound files,
raw BIFF2-4 worksheets), told apart by generation, by the substream it stands in (globals, sheet,
chart, macro sheet) and by its id, is taken from the first N files that hold it (smallest files
first) and written four times over: cut by one byte ("cut-one"), cut to half its length
("cut-half"), 8 zero bytes longer ("longer"), and with one byte of its body inverted ("flip"). The
record's length field always states the new body, so that the records after it stay in step; the
sheet offsets of the BOUNDSHEET records move with the records they point to. A variant opens whole
when tabulo-dump reads it with every cell of the original except those of the mutated record (a
cell record's own cells may go or change, as may the cell of the formula whose text result a STRING
holds, and the cells that take their texts from the SST). The original compared with is the same workbook stream written the
same way (a compound file holding the workbook stream alone).

Each workbook is also cut inside its last record ("end-cut"): the stream ends halfway through the
body of the last record that has one (the records after it, ends of sections, go too), so that the
record's header announces bytes the stream does not hold. The variant opens whole when every cell of
the original but those of the cut record is there with its value; a compound file states the stream's
true length (a cut stream shorter than the mini-stream cutoff is left out of this).

With --virtual every variant is also read in virtual mode, and the two reads are compared: the same
cells with the same values and formula texts, or the same refusal.

With --masters the sweep takes, in place of the first records of each kind, every FORMULA record
that a SHRFMLA, ARRAY or TABLE record follows (the first cell of a shared, array or table formula)
in every workbook, and writes each the same four times: the cells of the range's other records must
keep their values.

With --cuts the sweep cuts the workbook streams short instead: each stream at every byte of its
last three records (header and body; --cut-bytes N spreads at most N cuts over a record), at every
byte of every record header of each chart substream (--chart-records N of them a workbook) and at
every byte of the last sheet's BOF, each with the stream's size at the cut ("cut") and zero-padded
to its 512-byte sector's end ("padded"), the directory stating the size (a stream under 4096 bytes
lies in the mini stream); and every NAME record (--names N of them a workbook) cut to every length
below its own, its header stating the length and the records after it moving along ("name"). A
variant must open (a refusal fails it), keep every sheet that lies wholly before the cut as the
whole stream has it, and, when its model differs from the whole stream's, say so in a report.

Every variant is judged by scripts/silence.py against the whole stream written the same way and
dumped with the same options: a variant whose model differs and that reports nothing is a silent
loss, counted and listed; the reports whose fields lack the record, its stream position or its
sheet are counted too. A "flip" whose every difference the old and new bytes prove, decoded in
this script on their own terms, counts "as written" instead (see "A changed byte shown as
written" below: generic fields, the fields of a few records by their own rules, and formulas as
the formula sweep proves them; a cell record whose row or column changed proves its cells' new
places so, and the first FORMULA of a shared formula its new place with the formula read from
there; a typed result of a FORMULA turned number proves that number; a chart's AREAFORMAT, LINEFORMAT and DATAFORMAT and a picture's stored bytes in the
drawing group prove the fill, line, series format and picture digests the dump shows, and a
one-byte character of a workbook in Mac OS Roman reads by either of Apple's tables, see "Records
whose changed byte shows through the model's reading of them").

A refusal counts as named when its message names a record by its id ("0x00E0") and its stream
position ("position N"). With the sanitizer build (`--dump build/test/tools/tabulo-dump`) a
variant whose run writes an AddressSanitizer or UndefinedBehaviorSanitizer report is counted apart,
whatever the dump says; the run stops at the first report (halt_on_error). --every N takes every
Nth variant of any mode, a spread sample for that slower build. A report of a load (the
dump's `reports`) counts as unplaced when neither its fields nor its message give a record id and
a stream position, when it gives position -1, or when it says "Range check error": those are listed
by their message, numbers left out.

Not part of CI (a few thousand variants take minutes; --cuts with --names 5 about 50,000 variants,
a quarter of an hour on three cores); the closing note of the change gives the figures. With
--recovery every workbook, whole or not, is read with the file's recovery mode on. The summary
gives the silent losses of every read ("silent: N", the virtual reads' with --virtual, which also
counts the variants whose virtual read lacks a report of the normal one); exit status 1 when there
is one, or such a variant, a sanitizer report, a refusal that names no record and position (a crash
or a hang among them), a report without its place, or a virtual read that differs; with --cuts
also when a variant is refused or changes a sheet before its cut; 0 otherwise. The summary goes to
standard output.
"""
import argparse
import collections
import functools
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import olefile
from openpyxl.utils import get_column_letter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402

MUTATIONS = ["cut-one", "cut-half", "longer", "flip"]
MAX_SIZE = 1 << 20  # larger workbooks take long to dump many times over, and bring no new records

# Names of the record kinds, for the listing only.
NAMES = {
    0x0006: "FORMULA", 0x000A: "EOF", 0x000C: "CALCCOUNT", 0x000D: "CALCMODE", 0x000E: "PRECISION",
    0x000F: "REFMODE", 0x0010: "DELTA", 0x0011: "ITERATION", 0x0012: "PROTECT", 0x0013: "PASSWORD",
    0x0014: "HEADER", 0x0015: "FOOTER", 0x0017: "EXTERNSHEET", 0x0018: "NAME", 0x0019: "WINDOWPROTECT",
    0x001A: "VERTICALPAGEBREAKS", 0x001B: "HORIZONTALPAGEBREAKS", 0x001C: "NOTE", 0x001D: "SELECTION",
    0x0022: "DATEMODE", 0x0023: "EXTERNNAME", 0x0026: "LEFTMARGIN", 0x0027: "RIGHTMARGIN",
    0x0028: "TOPMARGIN", 0x0029: "BOTTOMMARGIN", 0x002A: "PRINTHEADERS", 0x002B: "PRINTGRIDLINES",
    0x002F: "FILEPASS", 0x0031: "FONT", 0x003C: "CONTINUE", 0x003D: "WINDOW1", 0x0040: "BACKUP",
    0x0041: "PANE", 0x0042: "CODEPAGE", 0x004D: "PLS", 0x0050: "DCON", 0x0055: "DEFCOLWIDTH",
    0x005C: "WRITEACCESS", 0x005D: "OBJ", 0x005E: "UNCALCED", 0x005F: "SAVERECALC", 0x0060: "TEMPLATE",
    0x0063: "OBJPROTECT", 0x007D: "COLINFO", 0x007F: "IMDATA", 0x0080: "GUTS", 0x0081: "WSBOOL",
    0x0082: "GRIDSET", 0x0083: "HCENTER", 0x0084: "VCENTER", 0x0085: "BOUNDSHEET", 0x0086: "WRITEPROT",
    0x008C: "COUNTRY", 0x008D: "HIDEOBJ", 0x0092: "PALETTE", 0x0099: "STANDARDWIDTH", 0x009B: "FILTERMODE",
    0x009C: "FNGROUPCOUNT", 0x009D: "AUTOFILTERINFO", 0x009E: "AUTOFILTER", 0x00A0: "SCL", 0x00A1: "SETUP",
    0x00AB: "GCW", 0x00BD: "MULRK", 0x00BE: "MULBLANK", 0x00C1: "MMS", 0x00D3: "OBPROJ", 0x00D5: "SXIDSTM",
    0x00D6: "RSTRING", 0x00D7: "DBCELL", 0x00DA: "BOOKBOOL", 0x00DD: "SCENPROTECT", 0x00E0: "XF",
    0x00E1: "INTERFACEHDR", 0x00E2: "INTERFACEEND", 0x00E5: "MERGECELLS", 0x00E9: "BITMAP",
    0x00EB: "MSODRAWINGGROUP", 0x00EC: "MSODRAWING", 0x00ED: "MSODRAWINGSELECTION", 0x00EF: "PHONETICINFO",
    0x00FC: "SST", 0x00FD: "LABELSST", 0x00FF: "EXTSST", 0x013D: "TABID", 0x0160: "USESELFS",
    0x0161: "DSF", 0x01AE: "SUPBOOK", 0x01AF: "PROT4REV", 0x01B0: "CONDFMT", 0x01B1: "CF", 0x01B2: "DVAL",
    0x01B6: "TXO", 0x01B7: "REFRESHALL", 0x01B8: "HLINK", 0x01BA: "CODENAME", 0x01BC: "PROT4REVPASS",
    0x01BE: "DV", 0x01C0: "EXCEL9FILE", 0x01C1: "RECALCID", 0x0200: "DIMENSIONS", 0x0201: "BLANK",
    0x0203: "NUMBER", 0x0204: "LABEL", 0x0205: "BOOLERR", 0x0207: "STRING", 0x0208: "ROW", 0x020B: "INDEX",
    0x0218: "NAME", 0x0221: "ARRAY", 0x0223: "EXTERNNAME", 0x0225: "DEFAULTROWHEIGHT", 0x0231: "FONT",
    0x0236: "TABLE", 0x023E: "WINDOW2", 0x027E: "RK", 0x0293: "STYLE", 0x0406: "FORMULA", 0x041E: "FORMAT",
    0x0443: "XF", 0x04BC: "SHRFMLA", 0x0800: "HLINKTOOLTIP", 0x0809: "BOF", 0x0862: "SHEETEXT",
    0x0863: "BOOKEXT", 0x0866: "HFPICTURE", 0x0867: "FEATHDR", 0x0868: "FEAT", 0x087C: "XFCRC",
    0x087D: "XFEXT", 0x088B: "PLV", 0x088C: "COMPAT12", 0x088D: "DXF", 0x088E: "TABLESTYLES",
    0x0892: "STYLEEXT", 0x0896: "THEME", 0x089A: "MTRSETTINGS", 0x089B: "COMPRESSPICTURES",
    0x089C: "HEADERFOOTER", 0x08A3: "FORCEFULLCALC", 0x0001: "BLANK", 0x0002: "INTEGER", 0x0003: "NUMBER",
    0x0004: "LABEL", 0x0005: "BOOLERR", 0x0007: "STRING", 0x0008: "ROW", 0x0009: "BOF", 0x001E: "FORMAT",
    0x0020: "COLUMNDEFAULT", 0x0021: "ARRAY", 0x0024: "COLWIDTH", 0x0025: "DEFAULTROWHEIGHT",
    0x0043: "XF", 0x0044: "IXFE", 0x0045: "FONTCOLOR", 0x0209: "BOF", 0x0409: "BOF", 0x0243: "XF",
    0x1001: "UNITS", 0x1002: "CHART", 0x1003: "SERIES", 0x1006: "DATAFORMAT", 0x1007: "LINEFORMAT",
    0x1009: "MARKERFORMAT", 0x100A: "AREAFORMAT", 0x100B: "PIEFORMAT", 0x100C: "ATTACHEDLABEL",
    0x100D: "SERIESTEXT", 0x1014: "CHARTFORMAT", 0x1015: "LEGEND", 0x1016: "SERIESLIST", 0x1017: "BAR",
    0x1018: "LINE", 0x1019: "PIE", 0x101A: "AREA", 0x101B: "SCATTER", 0x101C: "CHARTLINE", 0x101D: "AXIS",
    0x101E: "TICK", 0x101F: "VALUERANGE", 0x1020: "CATSERRANGE", 0x1021: "AXISLINEFORMAT",
    0x1022: "CHARTFORMATLINK", 0x1024: "DEFAULTTEXT", 0x1025: "TEXT", 0x1026: "FONTX", 0x1027: "OBJECTLINK",
    0x1032: "FRAME", 0x1033: "BEGIN", 0x1034: "END", 0x1035: "PLOTAREA", 0x103A: "3D", 0x103C: "PICF",
    0x103D: "DROPBAR", 0x103E: "RADAR", 0x103F: "SURF", 0x1040: "RADARAREA", 0x1041: "AXISPARENT",
    0x1043: "LEGENDXN", 0x1044: "SHTPROPS", 0x1045: "SERTOCRT", 0x1046: "AXESUSED", 0x104A: "SERPARENT",
    0x104B: "SERAUXTREND", 0x104E: "IFMT", 0x104F: "POS", 0x1050: "ALRUNS", 0x1051: "AI",
    0x105B: "SERAUXERRBAR", 0x105D: "SERFMT", 0x105F: "3DDATAFORMAT", 0x1060: "FBI", 0x1061: "BOPPOP",
    0x1062: "AXCEXT", 0x1063: "DAT", 0x1064: "PLOTGROWTH", 0x1065: "SIINDEX", 0x1066: "GELFRAME",
    0x1067: "BOPPOPCUSTOM", 0x1068: "FBI2",
}
CELL_IDS = {
    # BIFF3-8 cell records: row, column at the start of the body
    0x0201, 0x0203, 0x0204, 0x0205, 0x027E, 0x00FD, 0x0006, 0x0406, 0x00D6, 0x0206,
    # BIFF2
    0x0001, 0x0002, 0x0003, 0x0004, 0x0005,
}
MULTI_IDS = {0x00BD, 0x00BE}
FORMULA_IDS = {0x0006, 0x0206, 0x0406}
STRING_IDS = {0x0007, 0x0207}
# The records a range's first FORMULA comes before: SHRFMLA, ARRAY and TABLE of every generation.
RANGE_IDS = {0x04BC: "SHRFMLA", 0x00BC: "SHRFMLA", 0x0221: "ARRAY", 0x0021: "ARRAY", 0x0236: "TABLE",
             0x0036: "TABLE", 0x0037: "TABLE"}  # MULRK, MULBLANK: row, first column, ..., last column
SANITIZER = re.compile(rb"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|SUMMARY: UndefinedBehaviorSanitizer")
NAMED = re.compile(r"0x[0-9A-Fa-f]{4}.*position \d+|position \d+.*0x[0-9A-Fa-f]{4}", re.S)


# ---------------------------------------------------------------------------------------------
# Workbook streams

class Stream:
    """A workbook stream split into records: (position, id, body length) in stream order."""

    def __init__(self, path, name, data, ole):
        self.path, self.name, self.data, self.ole = path, name, data, ole
        self.records = []
        pos = 0
        while pos + 4 <= len(data):
            rid, size = struct.unpack_from("<HH", data, pos)
            if pos + 4 + size > len(data):
                break
            self.records.append((pos, rid, size))
            pos += 4 + size
        first = self.records[0] if self.records else (0, 0, 0)
        if first[1] == 0x0809:
            version = struct.unpack_from("<H", data, 4)[0] if first[2] >= 2 else 0
            self.generation = "biff8" if version == 0x0600 else "biff5"
        else:
            self.generation = {0x0009: "biff2", 0x0209: "biff3", 0x0409: "biff4"}.get(first[1], "other")
        # Sheet offsets stored in BOUNDSHEET records (BIFF5 and 8): (record position, sheet BOF position).
        self.boundsheets = [(p, struct.unpack_from("<I", data, p + 4)[0]) for p, rid, size in self.records
                            if rid == 0x0085 and size >= 4 and self.generation in ("biff5", "biff8")]
        self.encrypted = any(rid == 0x002F for _, rid, _ in self.records)

    def contexts(self):
        """(record index, context, sheet index or None, nesting depth) for each record before the end."""
        sheet_of = {bof: i for i, (_, bof) in enumerate(self.boundsheets)}
        stack = []
        out = []
        for i, (pos, rid, size) in enumerate(self.records):
            if rid in (0x0809, 0x0009, 0x0209, 0x0409):
                kind = struct.unpack_from("<H", self.data, pos + 6)[0] if size >= 4 else 0
                context = {0x0005: "globals", 0x0010: "sheet", 0x0020: "chart", 0x0040: "macro"}.get(kind, "other")
                if self.generation in ("biff2", "biff3", "biff4") and not stack:
                    sheet = 0
                else:
                    sheet = sheet_of.get(pos, stack[-1][1] if stack else None)
                stack.append((context, sheet))
            if stack:
                out.append((i, stack[-1][0], stack[-1][1], len(stack)))
            if rid == 0x000A and stack:
                stack.pop()
        return out

    def cells_of(self, index, sheet):
        """The cells (sheet, ref) a cell record holds, from its own body."""
        pos, rid, size = self.records[index]
        body = self.data[pos + 4:pos + 4 + size]
        if sheet is None or len(body) < 4:
            return set()
        row, col = struct.unpack_from("<HH", body, 0)
        if rid in MULTI_IDS and len(body) >= 6:
            last = struct.unpack_from("<H", body, len(body) - 2)[0]
            return {(sheet, a1(row, c)) for c in range(col, max(col, last) + 1)}
        if rid in CELL_IDS:
            return {(sheet, a1(row, col))}
        return set()

    def own_cells(self, index, sheet, contexts):
        """The cells whose values the record holds: a cell record's own; a STRING's, those of the
        formula whose text result it is; the SST's, every cell that takes its text from it."""
        rid = self.records[index][1]
        if rid in STRING_IDS:
            j = index - 1
            while j >= 0 and self.records[j][1] in RANGE_IDS:
                j -= 1
            return self.cells_of(j, sheet) if j >= 0 and self.records[j][1] in FORMULA_IDS else set()
        if rid == 0x00FC:
            return set().union(*[self.cells_of(i, s) for i, _, s, depth in contexts
                                 if depth == 1 and self.records[i][1] == 0x00FD])
        return self.cells_of(index, sheet)

    def last_with_body(self):
        """The index of the last record that has a body, or None."""
        for i in range(len(self.records) - 1, -1, -1):
            if self.records[i][2] > 0:
                return i
        return None

    def mutated(self, index, mutation, seed):
        """The stream with record index mutated, the records after it moved along."""
        pos, rid, size = self.records[index]
        if mutation == "end-cut":
            return self.data[:pos + 4 + size // 2]
        body = bytearray(self.data[pos + 4:pos + 4 + size])
        if mutation == "cut-one":
            body = body[:-1]
        elif mutation == "cut-half":
            body = body[:size // 2]
        elif mutation == "longer":
            body += b"\0" * 8
        elif mutation == "flip":
            at = random.Random(seed).randrange(size)
            body[at] ^= 0xFF
        elif mutation.startswith("cut-to-"):
            body = body[:int(mutation[7:])]
        delta = len(body) - size
        out = bytearray(self.data[:pos] + struct.pack("<HH", rid, len(body)) + bytes(body) + self.data[pos + 4 + size:])
        if delta:
            for where, target in self.boundsheets:
                if where == pos and len(body) < 4:
                    continue  # the offset itself was cut
                at = where + (delta if where > pos else 0)
                struct.pack_into("<I", out, at + 4, target + delta if target > pos else target)
        return bytes(out)


def a1(row, col):
    return "%s%d" % (get_column_letter(col + 1), row + 1)


def compound_file(name, data, exact=False):
    """A version 3 compound file holding one stream (padded to 4096 bytes, so no mini stream); with
    exact, the directory states the stream's own length and the padding lies outside it: a stream
    shorter than 4096 bytes then lies in the mini stream, as a writer puts it."""
    length = len(data)
    mini = exact and length < 4096
    if mini:
        data = data + b"\0" * (-len(data) % 64)
        minis = len(data) // 64
        mini_fat = struct.pack("<128I", *([k + 1 for k in range(minis - 1)] + [0xFFFFFFFE] * bool(minis)
                                          + [0xFFFFFFFF] * (128 - minis)))
    data = data + b"\0" * max(0, (512 if mini else 4096) - len(data))
    data += b"\0" * (-len(data) % 512)
    n = len(data) // 512
    fats = 1
    while fats * 128 < n + fats + 1 + mini:
        fats += 1
    assert fats <= 109, "stream too large for a header-only DIFAT"
    fat = [0xFFFFFFFD] * fats + [0xFFFFFFFE]  # the FAT sectors, then the directory
    if mini:
        fat.append(0xFFFFFFFE)  # the mini FAT
    first = len(fat)
    fat += [first + k + 1 for k in range(n - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (fats * 128 - len(fat))

    def entry(text, kind, child, start, size):
        raw = (text + "\0").encode("utf-16-le")
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1)
                + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 36 + struct.pack("<IQ", start, size))

    size = length if exact else len(data)
    if mini:
        root, own = entry("Root Entry", 5, 1, first, minis * 64), entry(name, 2, 0xFFFFFFFF, 0, size)
    else:
        root, own = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0), entry(name, 2, 0xFFFFFFFF, first, size)
    directory = (root + own).ljust(512, b"\0")
    difat = list(range(fats)) + [0xFFFFFFFF] * (109 - fats)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, fats, fats, 0, 4096, fats + 1 if mini else 0xFFFFFFFE,
                                        1 if mini else 0, 0xFFFFFFFE, 0)
              + struct.pack("<109I", *difat))
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + (mini_fat if mini else b"") + data


def write(stream, data, target, exact=False):
    with open(target, "wb") as f:
        f.write(compound_file(stream.name, data, exact) if stream.ole else data)


def corpus_workbooks(corpus):
    """The paths of the corpus .xls files that open without a password and are small enough to
    read many times over, in name order."""
    encrypted = set()
    for sub in ("excel", "formats"):
        pw = os.path.join(corpus, sub, "passwords.tsv")
        if os.path.exists(pw):
            with open(pw, encoding="utf-8") as f:
                for line in f:
                    fields = line.rstrip("\r\n").split("\t")
                    if len(fields) > 1 and fields[1]:
                        encrypted.add(fields[0])
    for base in (os.path.join(corpus, "excel", "files"), os.path.join(corpus, "formats", "files")):
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            if name.lower().endswith(".xls") and name not in encrypted and os.path.getsize(path) <= MAX_SIZE:
                yield name, path


def streams(corpus):
    found = []
    for name, path in corpus_workbooks(corpus):
        try:
            if olefile.isOleFile(path):
                with olefile.OleFileIO(path) as ole:
                    names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
                    key = "workbook" if "workbook" in names else "book" if "book" in names else None
                    if not key:
                        continue
                    s = Stream(path, names[key], ole.openstream(names[key]).read(), True)
            else:
                with open(path, "rb") as f:
                    s = Stream(path, None, f.read(), False)
        except Exception:  # a file the oracle cannot read brings no records
            continue
        if s.records and s.generation != "other" and not s.encrypted:
            found.append(s)
    found.sort(key=lambda s: (len(s.data), s.path))
    return found


# ---------------------------------------------------------------------------------------------
# Dumping

def cell_sets(doc):
    """{(sheet index, ref)} of a document, None for an error document."""
    if "error" in doc:
        return None
    return {(s["index"] - 1, c["ref"]) for s in doc.get("sheets") or [] for c in (s.get("cells") or [])}


def cell_values(doc):
    """{(sheet index, ref): (type, value, formula text)} of a document."""
    return {(s["index"] - 1, c["ref"]): (c.get("type"), json.dumps(c.get("value")), c.get("formula"))
            for s in doc.get("sheets") or [] for c in (s.get("cells") or [])}


# Options every dump of the run takes (--recovery: the file object's recovery mode on).
MODE_ARGS = []


def run_dump(tool, files, timeout, virtual=False):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:halt_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    try:
        p = subprocess.run([tool, "--cells"] + MODE_ARGS + (["--virtual"] if virtual else []) + files,
                           capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, b"", True
    docs = []
    # One document a line, split at "\n" alone: a text in it may hold U+0085 or U+2028, which
    # splitlines() would split at too.
    for line in p.stdout.decode("utf-8", "replace").split("\n"):
        if line.strip():
            try:
                docs.append(json.loads(line))
            except json.JSONDecodeError:
                return None, p.stderr, False
    return docs, p.stderr, False


def dump(tool, files, timeout=600, virtual=False):
    """(document, sanitizer report or None) of each file; a batch that crashes, hangs or reports is
    rerun one file at a time."""
    docs, err, hung = run_dump(tool, files, timeout, virtual)
    if docs is not None and len(docs) == len(files) and not SANITIZER.search(err):
        return [(d, None) for d in docs]
    if len(files) > 1:
        return [r for f in files for r in dump(tool, [f], 300, virtual)]
    report = None
    if SANITIZER.search(err):
        lines = [ln for ln in err.decode("utf-8", "replace").split("\n") if SANITIZER.search(ln.encode())]
        report = lines[0][:200] if lines else "sanitizer report"
    if docs and len(docs) == 1:
        return [(docs[0], report)]
    message = "the reader hung" if hung else "the reader crashed"
    return [({"error": {"kind": "crash", "code": None, "message": message}}, report)]


def unplaced_reports(doc):
    """The messages of the reports of a document that say neither which record nor where."""
    out = []
    for r in doc.get("reports") or []:
        message, position = r.get("message", ""), r.get("position")
        placed = r.get("record") is not None and position is not None and position >= 0
        if (not placed and not NAMED.search(message)) or "position -1" in message or "Range check error" in message:
            out.append(message)
    return out


def virtual_difference(doc, vdoc):
    """Why the virtual read differs from the normal one, or None: the same refusal, or the same cells
    with the same values."""
    if vdoc is None:
        return None
    if "error" in doc or "error" in vdoc:
        if "error" in doc and "error" in vdoc and doc["error"].get("message") == vdoc["error"].get("message"):
            return None
        said = lambda d: ("refused: " + d["error"].get("message", ""))[:120] if "error" in d else "opened"
        return "normal %s; virtual %s" % (said(doc), said(vdoc))
    before, after = cell_values(doc), cell_values(vdoc)
    if before == after:
        return None
    missing = sorted(set(before) - set(after))
    extra = sorted(set(after) - set(before))
    changed = sorted(k for k in set(before) & set(after) if before[k] != after[k])
    first = (missing or extra or changed)[0]
    return "cells: %d only normal, %d only virtual, %d differ; first %s: %s / %s" % (
        len(missing), len(extra), len(changed), first, before.get(first), after.get(first))


# ---------------------------------------------------------------------------------------------
# Cut streams (--cuts)

BOF_IDS = {0x0809, 0x0009, 0x0209, 0x0409}
NAME_IDS = {0x0018, 0x0218}
SECTOR = 512


def spread(items, cap):
    """At most cap of items, spread evenly over them (all of them when cap is 0)."""
    items = list(items)
    if not cap or len(items) <= cap:
        return items
    if cap == 1:
        return items[:1]
    return [items[(i * (len(items) - 1)) // (cap - 1)] for i in range(cap)]


def cut_variants(s, cap, chart_records, names):
    """(family, label, what makes the stream) of every cut of a stream: the last three records of the
    workbook cut at every byte (header and body), the header of every record of a chart substream,
    the last sheet's BOF, each with the stream's size at the cut ("... cut") and zero-padded to its
    sector's end ("... padded"); and every NAME record cut to every length, its header stating the
    length and the records after it moving along ("name")."""
    out = []
    contexts = s.contexts()
    records = s.records

    def both(family, label, cuts):
        for c in cuts:
            out.append((family + " cut", "%s @%d" % (label, c), ("cut", c, False)))
            # A cut at a sector's end leaves nothing to pad.
            if s.ole and c % SECTOR:
                out.append((family + " padded", "%s @%d" % (label, c), ("cut", c, True)))

    def name(index):
        pos, rid, _ = records[index]
        return "%s(0x%04X)@%d" % (NAMES.get(rid, ""), rid, pos)

    for index, _, _, _ in contexts[-3:]:
        pos, _, size = records[index]
        both("end", name(index), spread(range(pos, pos + 4 + size), cap))
    charts = [i for i, context, _, depth in contexts if context == "chart"]
    for index in spread(charts, chart_records):
        pos = records[index][0]
        both("chart header", name(index), range(pos, pos + 4))
    # A stream cut in its first BOF holds nothing to open.
    sheet_bofs = [i for i, context, _, depth in contexts
                  if depth == 1 and records[i][1] in BOF_IDS and context != "globals" and records[i][0] > 0]
    if sheet_bofs:
        pos, _, size = records[sheet_bofs[-1]]
        both("last BOF", name(sheet_bofs[-1]), range(pos, pos + 4 + size))
    name_records = [i for i, context, _, _ in contexts if records[i][1] in NAME_IDS]
    for index in spread(name_records, names):
        for length in range(records[index][2]):
            out.append(("name", "%s to %d" % (name(index), length), ("name", index, length)))
    return out


def cut_stream(s, how):
    if how[0] == "name":
        return s.mutated(how[1], "cut-to-%d" % how[2], None)
    _, c, padded = how
    data = s.data[:c]
    return data + b"\0" * (-len(data) % SECTOR) if padded else data


def sheet_ends(s):
    """{sheet index: where its substream ends} for the sheets of the stream."""
    ends = {}
    for index, context, sheet, depth in s.contexts():
        if sheet is not None and context != "globals":
            pos, _, size = s.records[index]
            ends[sheet] = max(ends.get(sheet, 0), pos + 4 + size)
    return ends


def named_as_original(s, doc, original):
    """A worksheet file of its own names its sheet after the file: the variant's sheets take the
    names of the original's, so that the judge of silence compares what the files hold."""
    if not s.ole and "error" not in doc:
        for mine, theirs in zip(doc.get("sheets") or [], original.get("sheets") or []):
            mine["name"] = theirs.get("name")


def comparable(sheet):
    """A sheet of a dump as the comparison of the sheets before a cut takes it: which sheet is
    selected follows from the sheets the load keeps."""
    sheet = dict(sheet)
    if isinstance(sheet.get("window"), dict):
        sheet["window"] = {k: v for k, v in sheet["window"].items() if k != "selected"}
    return sheet


def unfielded_reports(doc):
    """The reports of a document whose fields lack the record, its stream position or its sheet (a
    report of the compound file naming its directory entry is placed by that)."""
    out = []
    for r in doc.get("reports") or []:
        if r.get("entry") is not None:
            continue
        if r.get("record") is None or r.get("position") is None or r.get("sheet") is None:
            out.append(r.get("message", ""))
    return out


def cuts_sweep(args, sources, originals, tmp):
    variants = []
    for s in sources:
        if s.path in originals:
            variants += [(s,) + v for v in cut_variants(s, args.cut_bytes, args.chart_records, args.names)]
    variants = variants[::max(args.every, 1)][:args.limit]

    def run(start):
        batch = variants[start:start + args.batch]
        names = []
        for i, (s, _, _, how) in enumerate(batch):
            names.append(os.path.join(tmp, "c%06d.xls" % (start + i)))
            write(s, cut_stream(s, how), names[-1], exact=True)
        out = []
        for (s, family, label, how), (doc, report), f in zip(batch, dump(args.dump, names), names):
            original = originals[s.path]
            named_as_original(s, doc, original)
            verdict, where = silence.judge(original, doc)
            # A cut in the first sheet's BOF leaves no sheet to open: a refusal then is the answer.
            if verdict == "refused" and how[0] == "cut" and not any(
                    end <= how[1] for end in sheet_ends(s).values()):
                verdict = "refused, no sheet before the cut"
            # The sheets wholly before the cut stay as the whole file has them.
            before = []
            if how[0] == "cut" and "error" not in doc:
                for sheet, end in sorted(sheet_ends(s).items()):
                    if end <= how[1] and sheet < len(original.get("sheets") or []):
                        got = (doc.get("sheets") or [])[sheet:sheet + 1]
                        if not got or silence.first_difference(comparable(original["sheets"][sheet]),
                                                               comparable(got[0])):
                            before.append(sheet + 1)
            message = doc["error"]["message"][:200] if "error" in doc else ""
            if args.keep and (verdict in ("silent", "refused") or before):
                os.makedirs(args.keep, exist_ok=True)
                os.replace(f, os.path.join(args.keep, "%s-%s.xls" % (os.path.basename(s.path), start)))
            elif os.path.exists(f):
                os.unlink(f)
            out.append((s, family, label, verdict, where, before, message, report, unfielded_reports(doc)))
        return out

    results = []
    with ThreadPoolExecutor(args.jobs) as pool:
        for chunk in pool.map(run, range(0, len(variants), args.batch)):
            results.extend(chunk)

    tally = silence.Tally()
    by_family = collections.defaultdict(collections.Counter)
    unfielded = collections.Counter()
    unfielded_variants = 0
    for s, family, label, verdict, where, before, message, report, loose in results:
        tally.counts[verdict] = tally.counts.get(verdict, 0) + 1
        by_family[family][verdict] += 1
        if before:
            by_family[family]["sheet before the cut changed"] += 1
        if report:
            by_family[family]["sanitizer"] += 1
        if loose:
            unfielded_variants += 1
            for m in set(loose):
                unfielded[re.sub(r"\d+", "N", m)[:160]] += 1
    total = len(results)
    print("cut streams: %d workbooks, variants %d" % (len({r[0].path for r in results}), total))
    print(tally.summary().split("\n")[0])
    print("refused: %d (and %d with no sheet before the cut); sheets before the cut changed: %d; "
          "sanitizer reports: %d" % (
        tally.counts["refused"], tally.counts.get("refused, no sheet before the cut", 0),
        sum(c["sheet before the cut changed"] for c in by_family.values()),
        sum(c["sanitizer"] for c in by_family.values())))
    print("variants with reports lacking record, position or sheet in their fields: %d" % unfielded_variants)
    print("by family (whole / told / silent / refused / refused with no sheet before / sheet before changed):")
    for family in sorted(by_family):
        c = by_family[family]
        print("  %-20s %6d %6d %6d %6d %6d %6d" % (family, c["whole"], c["told"], c["silent"], c["refused"],
                                                  c["refused, no sheet before the cut"],
                                                  c["sheet before the cut changed"]))
    for s, family, label, verdict, where, before, message, report, _ in results:
        base = os.path.basename(s.path)
        if verdict == "silent":
            print("silent\t%s\t%s %s\tfirst difference at %s" % (base, family, label, where))
        elif verdict == "refused":
            print("refused\t%s\t%s %s\t%s" % (base, family, label, message))
        if before:
            print("before\t%s\t%s %s\tsheets %s" % (base, family, label, before))
        if report:
            print("sanitizer\t%s\t%s %s\t%s" % (base, family, label, report))
    for m, n in unfielded.most_common():
        print("unfielded\t%d\t%s" % (n, m))
    bad = tally.counts["silent"] + tally.counts["refused"] + unfielded_variants + sum(
        c["sheet before the cut changed"] + c["sanitizer"] for c in by_family.values())
    return 1 if bad else 0


# ---------------------------------------------------------------------------------------------

# ---------------------------------------------------------------------------------------------
# A changed byte shown as written (flip)
#
# One inverted byte of a record's body most often makes another valid value: the model shows
# what the file now says, and no reader can tell. Such a variant counts "as written" only when
# every difference between the whole file's model and the variant's is proved from the two
# bodies, decoded here on their own terms (never by the library's rules): a number is a field
# over the changed byte (a byte, word, double word or double, signed or not, an RK number, or a
# run of bits of a word or double word), read the same way from both bodies, in the unit stored
# or in points from twips; a number that became no number (NaN, infinite) shows as null; a
# logical value flipped where every bit of the changed byte flipped; a text differs in one
# character, the old and new byte read as a one-byte or a UTF-16 character, or in the hex digits
# of the changed byte, or in one cell address whose row or column is such a field.
#
# Some fields the model shows through a rule of the format, which a proof takes from the record
# itself, each for its own record kind: a DEFCOLWIDTH's characters as the width the model states
# (at most 255 characters: past that the reader tells), the saved-version byte of a BIFF8 globals
# BOF as the version it names, a BIFF8 page break's entry (1-based, a span's last at the format's
# last column or row reading as the grid's end), a DV range (the format's last row and column at a
# range's end reading as the grid's), the sheet indexes of an EXTERNSHEET entry of the
# workbook's own book (every formula through it naming the sheets the new indexes give, "#REF!"
# for a sheet the workbook lacks), the row index of a ROW record (its height and flags move to the
# row it now names, listed unless they are the sheet's defaults, and the row it named keeps its
# cells as a row of the default height; the row count follows) and the fill of a CFEX record's
# differential format (its pattern and colours by their "not changed" bits, a colour of the
# extended properties in place of the palette index, and a format index of its own). A changed
# byte inside a formula of a BIFF8 record is proved as the formula sweep
# (scripts/biff-formula-sweep.py) proves its changes: the whole stream and the
# variant are dumped again with every formula text compiled back, and the formula sweep's forms
# ("exact", "same change", "other call", "reference error", "wrapped offset", "reserved bits")
# judge them. The summary counts the variants by the form that proved them.

FIELD_FORMS = [(1, "<B"), (1, "<b"), (2, "<H"), (2, "<h"), (4, "<I"), (4, "<i"), (8, "<d")]


def rk_number(raw):
    value = struct.unpack("<d", struct.pack("<Q", (raw & 0xFFFFFFFC) << 32))[0] if not raw & 2 else \
        float(struct.unpack("<i", struct.pack("<I", raw & 0xFFFFFFFC))[0] >> 2)
    return value / 100 if raw & 1 else value


def field_values(old, new, at):
    """Every (old value, new value) a field over byte `at` gives of the two bodies."""
    out = []
    for width, form in FIELD_FORMS:
        for start in range(max(0, at - width + 1), at + 1):
            if start + width > len(old):
                continue
            a, b = struct.unpack_from(form, old, start)[0], struct.unpack_from(form, new, start)[0]
            out.append((a, b))
            if form in ("<H", "<I"):
                bits = width * 8
                for shift in range(bits):
                    for size in range(1, bits - shift + 1):
                        mask = (1 << size) - 1
                        x, y = (a >> shift) & mask, (b >> shift) & mask
                        if x != y:
                            out.append((x, y))
            if form == "<I":
                out.append((rk_number(a), rk_number(b)))
    return out


def same_number(x, y):
    if x is None or y is None:
        return x is None and y is None
    if isinstance(x, float) and not math.isfinite(x):
        return False
    return x == y or (abs(x - y) <= 1e-9 * max(abs(x), abs(y)))


def proves_number(old, new, at, before, after):
    for a, b in field_values(old, new, at):
        nb = None if isinstance(b, float) and not math.isfinite(b) else b
        for scale in (1, 20, 256):
            if same_number(before, a / scale) and (nb is None and after is None or
                                                    nb is not None and same_number(after, nb / scale)):
                return True
    return False


# The code pages a workbook of the corpus states for its one-byte texts.
CODE_PAGES = ["latin-1", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1257", "cp437", "cp850", "mac_roman"]


def byte_chars(byte):
    out = set()
    for page in CODE_PAGES:
        try:
            out.add(bytes([byte]).decode(page))
        except UnicodeDecodeError:
            pass
    return out


NUMBER_OR_REF = re.compile(r"([A-Z]+)?([0-9]+)")


def column_index(letters):
    return functools.reduce(lambda n, c: n * 26 + ord(c) - 64, letters, 0) - 1


def proves_token(old, new, at, before, after):
    """One number, or the row or column of one cell address, of a text changed as a field over the
    changed byte changes: a plain number as it stands, a row or column 1-based."""
    pa, pb = NUMBER_OR_REF.split(before), NUMBER_OR_REF.split(after)
    if len(pa) != len(pb):
        return False
    differ = [i for i, (x, y) in enumerate(zip(pa, pb)) if x != y]
    if len(differ) != 1 or differ[0] % 3 == 0:
        return False
    i = differ[0]
    if i % 3 == 2:
        letters = pa[i - 1] is not None
        return proves_number(old, new, at, int(pa[i]) - letters, int(pb[i]) - letters)
    if pa[i] is None or pb[i] is None:
        return False
    return proves_number(old, new, at, column_index(pa[i]), column_index(pb[i]))


def proves_text(old, new, at, before, after):
    if len(before) == len(after):
        differ = [i for i, (x, y) in enumerate(zip(before, after)) if x != y]
        if len(differ) == 1:
            i = differ[0]
            if before[i] in byte_chars(old[at]) and after[i] in byte_chars(new[at]):
                return True
            # A UTF-16 character whose low or high byte is the changed one.
            for start in (at - 1, at):
                if start >= 0 and start + 2 <= len(old):
                    a = struct.unpack_from("<H", old, start)[0]
                    b = struct.unpack_from("<H", new, start)[0]
                    if ord(before[i]) == a and ord(after[i]) == b:
                        return True
        # The hex digits of the changed byte.
        for case in (str.upper, str.lower):
            x, y = case("%02x" % old[at]), case("%02x" % new[at])
            for i in range(len(before) - 1):
                if before[i:i + 2] == x and after == before[:i] + y + before[i + 2:]:
                    return True
    if proves_token(old, new, at, before, after):
        return True
    # A cell that became a range whose one end it still is: the other end changed so.
    if ":" in after and ":" not in before:
        first, last = after.split(":", 1)
        if first == before:
            return proves_token(old, new, at, before, last)
        if last == before:
            return proves_token(old, new, at, before, first)
    # A name that now needs quotes in the texts naming it.
    if "'" in after and "'" not in before:
        return proves_text(old, new, at, before, after.replace("'", ""))
    return False


def proves(old, new, at, difference, found=()):
    path, before, after = difference
    # A sheet's kind follows from its dialog flag.
    if path.endswith(".kind") and {before, after} == {"worksheet", "dialog"}:
        flag = path[:-len(".kind")] + ".sheetOptions.dialogSheet"
        return any(p == flag and a == (before == "dialog") and b == (after == "dialog") for p, a, b in found)
    if isinstance(before, bool) or isinstance(after, bool):
        return isinstance(before, bool) and isinstance(after, bool) and before != after
    if isinstance(before, (int, float)) and (after is None or isinstance(after, (int, float))):
        return proves_number(old, new, at, before, after)
    if isinstance(before, str) and isinstance(after, str):
        return proves_text(old, new, at, before, after)
    if before is None and isinstance(after, str):
        return proves_text(old, new, at, "%04X" % struct.unpack_from("<H", old, at - at % 2)[0], after) \
            if at - at % 2 + 2 <= len(old) else False
    return False


# Fields whose value the model shows through a rule of the format, decoded here by that rule, each
# for its own record kind: (record ids, generations) -> proof(old body, new body, changed byte,
# difference, models before and after). A difference one of them proves needs no other proof.

def column_width(chars):
    """The width of a column of `chars` characters as the model states it, in 1/256 of a character
    with the cell's padding: the format's default font gives the standard widths of 8 and 10
    characters exactly, every other count (chars + 0.43) * 256 * 1.09."""
    return {8: 2340, 10: 2925}.get(chars, int(math.floor((chars + 0.43) * 256 * 1.09 + 0.5)))


def proves_default_width(old, new, at, difference, models):
    path, before, after = difference
    if not re.match(r"^\$\.sheets\[\d+\]\.defaultColWidth$", path) or len(old) < 2:
        return False
    a, b = struct.unpack_from("<H", old, 0)[0], struct.unpack_from("<H", new, 0)[0]
    # Past 255 characters the reader tells of the width.
    return b <= 255 and before == column_width(a) and after == column_width(b)


def saved_version(body):
    """The version of the program that last saved a BIFF8 workbook, from its globals BOF: the
    byte at offset 13 (0-3 Excel 97 to 2003, 4 2007, 6 2010, 7 2013, 8 2016 up to build 16729,
    every later one 2019 and on)."""
    saved = body[13] if len(body) > 13 else 0
    build = struct.unpack_from("<H", body, 4)[0] if len(body) >= 6 else 0
    if saved <= 3:
        return "v2003"
    return {4: "v2007", 6: "v2010", 7: "v2013"}.get(saved, "v2016" if saved == 8 and build <= 16729 else "v2019")


def proves_saved_version(old, new, at, difference, models):
    path, before, after = difference
    return path == "$.biffVersion" and before == saved_version(old) and after == saved_version(new)


def page_breaks(body, rid):
    """The entries of a BIFF8 page-break record as the model states them: position, first and last
    1-based, a span's last at the format's end (column 255, row 65535) reading as the grid's end."""
    out = []
    count = struct.unpack_from("<H", body, 0)[0] if len(body) >= 2 else 0
    for i in range(count):
        if 2 + 6 * i + 6 > len(body):
            break
        position, first, last = struct.unpack_from("<HHH", body, 2 + 6 * i)
        end = 16384 if rid == 0x001B else 1048576
        out.append({"position": position + 1, "first": first + 1,
                    "last": end if last == (255 if rid == 0x001B else 65535) else last + 1})
    return out


def proves_page_break(rid):
    def proof(old, new, at, difference, models):
        m = re.match(r"^(\$\.sheets\[\d+\]\.pageBreaks\.(rows|columns))\[(\d+)\]\.(position|first|last)$",
                     difference[0])
        if not m or (m.group(2) == "rows") != (rid == 0x001B) or at < 2:
            return False
        entry = (at - 2) // 6
        was, now = page_breaks(old, rid), page_breaks(new, rid)
        if entry >= len(was) or len(was) != len(now):
            return False
        path = m.group(1) + "[%s]" % m.group(3)
        return silence.at_path(models[0], path) == was[entry] and silence.at_path(models[1], path) == now[entry]
    return proof


def range_text(r1, r2, c1, c2):
    """A range of a binary record as the model writes it: the format's last row (65535) and column
    (255) at a range's end read as the grid's last; one cell alone."""
    r2 = 1048575 if r2 == 65535 else r2
    c2 = 16383 if c2 == 255 else c2
    first, last = a1(r1, c1), a1(r2, c2)
    return first if first == last else first + ":" + last


def validation_ranges(body):
    """The ranges of a DV record: their count and Ref8 entries at the body's end."""
    for n in range(1, len(body) // 8 + 1):
        at = len(body) - 2 - 8 * n
        if at < 0:
            break
        if struct.unpack_from("<H", body, at)[0] == n:
            return at, [range_text(*struct.unpack_from("<HHHH", body, at + 2 + 8 * i)) for i in range(n)]
    return None, []


def proves_validation_range(old, new, at, difference, models):
    path, before, after = difference
    if not re.match(r"^\$\.sheets\[\d+\]\.dataValidations\.validations\[\d+\]\.ranges\[\d+\]$", path):
        return False
    start, was = validation_ranges(old)
    start_new, now = validation_ranges(new)
    if start is None or start != start_new or at < start + 2 or len(was) != len(now):
        return False
    i = (at - start - 2) // 8
    return was[i] == before and now[i] == after


def sheet_prefixes(names, first, last):
    """The texts a formula may give a reference through sheets first to last of a workbook whose
    sheets are named `names`: a sheet the workbook lacks reads as "#REF!", two ends apart are
    joined by a colon, quoted or not."""
    def name(i):
        return names[i] if 0 <= i < len(names) else "#REF!"
    text = name(first) if first == last else name(first) + ":" + name(last)
    return {text, "'" + text.replace("'", "''") + "'"}


def proves_extern_sheet(s, old, new, at, difference, models):
    """A sheet index of an EXTERNSHEET entry of the workbook's own book: every formula through the
    entry names the sheets the new index gives (past the workbook's sheets, "#REF!", as a reader
    of the format shows a sheet it lacks)."""
    path, before, after = difference
    if not isinstance(before, str) or not isinstance(after, str) or at < 2 or (at - 2) % 6 < 2:
        return False
    entry = (at - 2) // 6
    if 2 + 6 * entry + 6 > len(old):
        return False
    books = [p for p, rid, size in s.records if rid == 0x01AE]
    book, first, last = struct.unpack_from("<HHH", old, 2 + 6 * entry)
    _, first_new, last_new = struct.unpack_from("<HHH", new, 2 + 6 * entry)
    if book >= len(books) or s.data[books[book] + 6:books[book] + 8] != b"\x01\x04":
        return False
    names = [sheet.get("name") for sheet in models[0].get("sheets") or []][:len(s.boundsheets)]
    for was in sheet_prefixes(names, first, last):
        for now in sheet_prefixes(names, first_new, last_new):
            key = was + "!"
            if any(after == before[:i] + now + "!" + before[i + len(key):] for i in range(len(before))
                   if before.startswith(key, i)):
                return True
    return False



def row_options(body):
    """A BIFF3-8 ROW record as a row of the model: its 0-based row, its height in twips (15 bits)
    and its option byte read as the row's flags (outline level in bits 0-2, collapsed 0x10,
    hidden 0x20, custom height 0x40, formatted 0x80)."""
    row, height, flags = struct.unpack_from("<H", body, 0)[0], struct.unpack_from("<H", body, 6)[0], body[12]
    return row, {"height": height & 0x7FFF, "customHeight": bool(flags & 0x40), "hidden": bool(flags & 0x20),
                 "outlineLevel": flags & 0x07, "collapsed": bool(flags & 0x10)}, flags


def proves_row_moved(s, index, old, new, at, difference, models):
    """A ROW record whose row index changed: the row it named keeps its cells as a row of the
    sheet's default height (not a custom one, as a row without ROW record is), and the row it now
    names takes its height and flags, listed unless they are the sheet's defaults (a default ROW
    record of a row without cells is no row of its own). The row count follows: a row of its own
    counts up to it; a default record past the sheet's content leaves the rows before it."""
    if at > 1 or len(old) < 16 or old[2:] != new[2:]:
        return False
    m = re.match(r"^\$\.sheets\[(\d+)\]\.(rowCount|rows)\b", difference[0])
    if not m:
        return False
    sheet_of = {c[0]: c[2] for c in s.contexts()}
    sheet = sheet_of.get(index)
    if sheet is None or int(m.group(1)) != sheet:
        return False
    was, own, flags = row_options(old)
    now = row_options(new)[0]
    # Another ROW record naming either row would win or lose against this one.
    stated = [row_options(s.data[p + 4:p + 4 + size])[0] for i, (p, rid, size) in enumerate(s.records)
              if rid == 0x0208 and size >= 16 and i != index and sheet_of.get(i) == sheet]
    if was in stated or now in stated:
        return False
    before, after = (mm["sheets"][sheet] for mm in models)
    default = before.get("defaultRowHeight")
    listed = {r["row"] - 1: r for r in before.get("rows") or []}
    entry = listed.pop(was, None)
    if entry is None or now in listed or any(entry[k] != v for k, v in own.items()):
        return False
    plain = (flags & ~0x20) == 0 and not own["hidden"] and own["height"] == default
    if not plain:
        listed[now] = dict(entry, row=now + 1)
    if any(int(c["ref"].lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) == was + 1 for c in after.get("cells") or []):
        listed[was] = {"row": was + 1, "height": default, "customHeight": False, "hidden": False,
                       "outlineLevel": 0, "collapsed": False, "xf": None}
    elif was + 1 >= before["rowCount"]:
        return False  # the count the sheet has without the row: not known from the whole file alone
    count = before["rowCount"]
    count = max(count, now + 1) if not plain else (count if now < count else now)
    return after.get("rows") == [listed[r] for r in sorted(listed)] and after.get("rowCount") == count


def dxf_color(kind, tint, value):
    """A colour of a differential format as the model writes it: "auto", "indexed N" (the palette's
    entry, 1-based: the eight fixed colours 0-7 are its first eight), "#AARRGGBB", "theme N"; None
    for a tint or a kind this proof does not decode."""
    if tint:
        return None
    if kind == 0:
        return "auto"
    if kind == 1:
        return "auto" if value & 0xFF >= 64 else "indexed %d" % ((value & 0xFF) - 7 if value & 0xFF >= 8 else
                                                                 (value & 0xFF) + 1)
    if kind == 2:
        return "#FF%02X%02X%02X" % (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)
    if kind == 3:
        return "theme %d" % (value & 0xFF)
    return None


def dxfn_fill(body, start, size):
    """The fill a DXFN at `start` of a block of `size` bytes states, with the extended properties
    after it: the pattern (fls + 1), foreground and background colour, each None where its "not
    changed" bit is set; a colour an extended property gives (4 foreground, 5 background) in place
    of the palette index. None when the DXFN has no fill block or is cut short."""
    if start + 6 > len(body):
        return None
    flags, flags2 = struct.unpack_from("<IH", body, start)
    at = start + 6
    if flags >> 25 & 1:  # number format: a user format's text, or a built-in's index
        if flags2 & 1:
            at += struct.unpack_from("<H", body, at)[0] if at + 2 <= len(body) else 0
        else:
            at += 2
    at += 118 * (flags >> 26 & 1) + 8 * (flags >> 27 & 1) + 8 * (flags >> 28 & 1)
    if not flags >> 29 & 1 or at + 4 > len(body):
        return None
    w0, w1 = struct.unpack_from("<HH", body, at)
    fill = {"pattern": None if flags >> 16 & 1 else (w0 >> 10 & 0x3F) + 1,
            "fgColor": None if flags >> 17 & 1 else dxf_color(1, 0, w1 & 0x7F),
            "bgColor": None if flags >> 18 & 1 else dxf_color(1, 0, w1 >> 7 & 0x7F)}
    ext = at + 4 + 2 * (flags >> 30 & 1)
    if ext + 8 <= start + size <= len(body):
        count, at = struct.unpack_from("<H", body, ext + 6)[0], ext + 8
        for _ in range(count):
            if at + 4 > start + size:
                return None
            kind, cb = struct.unpack_from("<HH", body, at)
            if kind in (4, 5) and cb >= 12:
                key = "fgColor" if kind == 4 else "bgColor"
                if fill[key] is not None:
                    fill[key] = dxf_color(*struct.unpack_from("<HhI", body, at + 4))
            at += max(cb, 4)
    return fill


def proves_cfex_fill(s, old, new, at, difference, models):
    """A CFEX record's differential format (its DXFN and extended properties) whose fill changed:
    the rule's fill is the one the new bytes state, and its format index one of its own (a rule of
    an equal format shares it, no other does)."""
    path = difference[0]
    m = re.match(r"^(\$\.sheets\[\d+\]\.conditionalFormats\[\d+\]\.rules\[\d+\])\.(dxfId|dxf\.fill\.\w+)$", path)
    if not m or len(old) < 30 or struct.unpack_from("<I", old, 12)[0] != 0 or old[25] != 1:
        return False
    size = struct.unpack_from("<I", old, 26)[0]
    was, now = dxfn_fill(old, 30, size), dxfn_fill(new, 30, size)
    rule = [silence.at_path(mm, m.group(1)) for mm in models]
    if not was or not now or not all(rule) or [r["dxf"]["fill"] for r in rule] != [was, now]:
        return False
    if m.group(2) != "dxfId":
        return True
    if was == now:
        return False  # a format that did not change keeps its index
    rules = [r for sh in models[1].get("sheets") or [] for block in sh.get("conditionalFormats") or []
             for r in block.get("rules") or [] if r]
    return all((r["dxfId"] == rule[1]["dxfId"]) == (r["dxf"] == rule[1]["dxf"]) for r in rules)

RECORD_PROOFS = {
    0x0055: proves_default_width,
    0x001A: proves_page_break(0x001A),
    0x001B: proves_page_break(0x001B),
    0x01BE: proves_validation_range,
}


def flip_as_written(s, index, seed, original, doc, virtual=False):
    """How every difference of a variant whose one body byte was inverted is proved from the old
    and new bodies ("flip"; "flip by the record's rule" where a field needs its record's own
    decoding; "formula ..." where the byte lies in a formula, proved as the formula sweep proves
    its changes), else None."""
    if "error" in doc:
        return None
    pos, rid, size = s.records[index]
    old = s.data[pos + 4:pos + 4 + size]
    at = random.Random(seed).randrange(size)
    new = bytearray(old)
    new[at] ^= 0xFF
    new = bytes(new)
    models = (silence.model_of(original), silence.model_of(doc))
    found = silence.differences(models[0], models[1], limit=1000)
    if not found:
        return None
    if len(found) >= 1000:
        # A cell moved far on a large sheet moves every cell listed after it.
        return "flip of a shared formula's first cell's place" \
            if master_moved(s, index, old, new, at, original, doc) else None
    if all(proves(old, new, at, d, found) for d in found):
        return "flip"
    rule = RECORD_PROOFS.get(rid) if s.generation == "biff8" or rid == 0x0055 else None
    if rid == 0x0809 and index == 0 and s.generation == "biff8":
        rule = proves_saved_version
    if rid == 0x0017 and s.generation == "biff8":
        rule = functools.partial(proves_extern_sheet, s)
    if rid == 0x0208 and s.generation in ("biff3", "biff4", "biff5", "biff8"):
        rule = functools.partial(proves_row_moved, s, index)
    if rid == 0x087B and s.generation == "biff8":
        rule = functools.partial(proves_cfex_fill, s)
    if rule and all(rule(old, new, at, d, models) or proves(old, new, at, d, found) for d in found):
        return "flip by the record's rule"
    own = record_prover(s, index, at, original, doc)
    if own and all(proves(old, new, at, d, found) or own[1](d) for d in found):
        return own[0]
    if cell_moved(s, index, old, new, original, doc, found):
        return "flip of a cell's place"
    if master_moved(s, index, old, new, at, original, doc):
        return "flip of a shared formula's first cell's place"
    how = formula_as_written(s, index, old, new, at, virtual)
    return "formula " + how if how else None


def formula_sweep():
    """The formula sweep, loaded once on first use (it loads this script in turn)."""
    if "module" not in formula_sweep.__dict__:
        formula_sweep.module = silence.load_script("biff_formula_sweep", "biff-formula-sweep.py")
    return formula_sweep.module


# The tabulo-dump every run of the sweep uses (set by main), for the formula proofs' own dumps.
DUMP = []


def formula_as_written(s, index, old, new, at, virtual):
    """A changed byte inside a formula of a BIFF8 record: the whole stream and the variant dumped
    again with every formula text compiled back (--formula-bytes), and the formula sweep's "as
    written" forms judged on them; the form that proves it, or None."""
    if s.generation != "biff8" or not DUMP:
        return None
    fs = formula_sweep()
    pos, rid, _ = s.records[index]
    for kind, tokens, cce, cell, _ in fs.formulas_of(rid, old):
        if not tokens <= at < tokens + cce or fs.formulas_of(rid, new)[:1] != fs.formulas_of(rid, old)[:1]:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            names = [os.path.join(tmp, "whole.xls"), os.path.join(tmp, "flip.xls")]
            write(s, s.data, names[0])
            changed = bytearray(s.data)
            changed[pos + 4 + at] = new[at]
            write(s, bytes(changed), names[1])
            docs, _, _ = fs.run_dump_checking(DUMP[0], names, 600,
                                              MODE_ARGS + (["--virtual"] if virtual else []) + ["--formula-bytes"])
        if not docs or len(docs) != 2:
            return None
        own = set()
        if kind == "FORMULA" and cell:
            sheet = [c[2] for c in s.contexts() if c[0] == index]
            own = {(sheet[0], a1(*cell))} if sheet and sheet[0] is not None else set()
        return fs.as_written(docs[0], docs[1], kind, own, old[tokens:tokens + cce], new[tokens:tokens + cce])
    return None


SHEET_EXTENT = re.compile(r"^\$\.sheets\[(\d+)\]\.(dimensions|rowCount|colCount|cellColCount|rows|cells)\b")


def cell_moved(s, index, old, new, original, doc, found):
    """A cell record whose row or column changed: the variant's cells are the whole file's with the
    record's own cells at the place the new bytes state, and nothing but the sheet's extent and rows
    differs besides."""
    pos, rid, _ = s.records[index]
    if rid not in CELL_IDS | MULTI_IDS or len(old) < 4:
        return False
    sheets = {int(m.group(1)) for m in (SHEET_EXTENT.match(p) for p, _, _ in found) if m}
    if len(sheets) != 1 or not all(SHEET_EXTENT.match(p) for p, _, _ in found):
        return False
    sheet = sheets.pop()

    def places(body):
        row, col = struct.unpack_from("<HH", body, 0)
        last = struct.unpack_from("<H", body, len(body) - 2)[0] if rid in MULTI_IDS else col
        return [a1(row, c) for c in range(col, last + 1)] if last - col < 256 else None

    was, now = places(old), places(new)
    if not was or not now or len(was) != len(now):
        return False
    before = {k[1]: v for k, v in cell_values(original).items() if k[0] == sheet}
    after = {k[1]: v for k, v in cell_values(doc).items() if k[0] == sheet}
    expected = dict(before)
    moved = [expected.pop(ref) for ref in was if ref in expected]
    for ref, value in zip(now, moved):
        expected[ref] = value
    return expected == after


# The first cell of a shared formula points at the formula by the place its SHRFMLA names, and a
# shared formula is read relative to the cell that uses it: a first cell moved by its own row or
# column bytes still finds the formula, and shows it as read from its new place, every relative
# reference moved as far as the cell (wrapping round the grid as a relative offset of the format
# does).
REFERENCE = re.compile(r"(?<![A-Za-z0-9_.\\])(\$?)([A-Z]{1,3})(\$?)([0-9]{1,5})(?![0-9A-Za-z_.(!])")
QUOTED = re.compile(r"(\"(?:[^\"]|\"\")*\"|'(?:[^']|'')*')")
SHARED_IDS = {0x04BC, 0x00BC}


def moved_formula(text, rows, cols):
    """A formula text with every relative reference moved by rows and columns (the format's
    grid of 65536 rows and 256 columns, wrapping round); None where a reference lies outside it."""
    def move(m):
        col, row = column_index(m.group(2)), int(m.group(4)) - 1
        if col >= 256 or not 0 <= row < 65536:
            raise ValueError(m.group(0))
        if not m.group(1):
            col = (col + cols) % 256
        if not m.group(3):
            row = (row + rows) % 65536
        return m.group(1) + get_column_letter(col + 1) + m.group(3) + str(row + 1)
    try:
        return "".join(part if i % 2 else REFERENCE.sub(move, part)
                       for i, part in enumerate(QUOTED.split(text)))
    except ValueError:
        return None


def master_moved(s, index, old, new, at, original, doc):
    """The first FORMULA of a shared formula whose row or column changed: the variant's cells are
    the whole file's with that cell at the place the new bytes state, its value as it was and its
    formula read from there (a cell another record of the sheet states there stands where that
    record comes later, as a cell stated twice does), and nothing but the sheet's extent and rows
    differs besides."""
    pos, rid, _ = s.records[index]
    following = s.records[index + 1][1] if index + 1 < len(s.records) else None
    if rid not in FORMULA_IDS or following not in SHARED_IDS or at >= 4 or len(old) < 4:
        return False
    contexts = s.contexts()
    own = [c[2] for c in contexts if c[0] == index]
    if len(own) != 1 or own[0] is None:
        return False
    sheet = own[0]
    models = [silence.model_of(original), silence.model_of(doc)]
    if len(models[0].get("sheets") or []) != len(models[1].get("sheets") or []) or \
            len(models[0].get("sheets") or []) <= sheet:
        return False
    rest = [dict(m, sheets=[{k: v for k, v in sh.items() if i != sheet or not SHEET_EXTENT.match("$.sheets[%d].%s" % (i, k))}
                            for i, sh in enumerate(m["sheets"])]) for m in models]
    if silence.differences(rest[0], rest[1], limit=1):
        return False
    (row, col), (new_row, new_col) = struct.unpack_from("<HH", old, 0), struct.unpack_from("<HH", new, 0)
    if new_col >= 256:
        return False
    before = {k[1]: v for k, v in cell_values(original).items() if k[0] == sheet}
    after = {k[1]: v for k, v in cell_values(doc).items() if k[0] == sheet}
    was, now = a1(row, col), a1(new_row, new_col)
    if was not in before:
        return False
    expected = dict(before)
    kind, value, formula = expected.pop(was)
    if formula is not None:
        formula = moved_formula(formula, new_row - row, new_col - col)
        if formula is None:
            return False
    later = any(i > index and depth == 1 and c == sheet and (sheet, now) in s.cells_of(i, sheet)
                for i, _, c, depth in contexts) if now in before else False
    if not later:
        expected[now] = (kind, value, formula)
    return expected == after


# ---------------------------------------------------------------------------------------------
# Records whose changed byte shows through the model's reading of them (flip)
#
# Some records state what the model shows only through a reading of several fields: a chart's
# formats (AREAFORMAT, LINEFORMAT, DATAFORMAT), which the dump gives as the fill, line and series
# format of the element they draw, and a picture of the drawing group, whose bytes the dump gives
# as digests. Such a record's old and new bodies are read here as the format lays them out, and a
# difference counts as written only where the old reading is what the whole file's model shows and
# the new reading what the variant's shows. The texts of a workbook in Mac OS Roman read by either
# of Apple's two tables, which differ in two characters.

CHART_WEIGHTS = ["hairline", "narrow", "medium", "wide"]
CHART_DASHES = ["solid", "dash", "dot", "dashDot", "dashDotDot", "none", "darkGray", "mediumGray", "lightGray"]


def body_word(body, at, default):
    return struct.unpack_from("<H", body, at)[0] if at + 2 <= len(body) else default


def chart_rgb(body, at):
    return "%02X%02X%02X" % (body[at], body[at + 1], body[at + 2]) if at + 3 <= len(body) else "000000"


def chart_fill(body):
    """An AREAFORMAT as the dump gives the fill it draws: none while automatic."""
    if body_word(body, 10, 1) & 1:
        return None
    pattern = body_word(body, 8, 0)
    kind = "none" if pattern == 0 else "solid" if pattern == 1 else "pattern"
    solid = kind == "solid"
    return {"kind": kind, "color": chart_rgb(body, 0) if solid else None,
            "colorIndex": body_word(body, 12, 0) if solid else None}


def chart_line(body):
    """A LINEFORMAT as the dump gives the line it draws: none while automatic. Colour index 77 is
    the automatic colour, and the automatic-colour flag makes the index 77."""
    if len(body) < 12:
        return "unread"
    flags, index = body_word(body, 8, 1), body_word(body, 10, 0)
    if flags & 1:
        return None
    auto = bool(flags & 8) or index == 77
    pattern, weight = body_word(body, 4, 0), struct.unpack_from("<h", body, 6)[0] + 1
    return {"visible": pattern != 5, "width": None,
            "weight": CHART_WEIGHTS[weight] if 0 <= weight < 4 else None,
            "color": None if auto else chart_rgb(body, 0), "colorIndex": None if auto else index,
            "dash": CHART_DASHES[pattern] if pattern < len(CHART_DASHES) else None}


CHART_FORMAT_PATH = re.compile(r"^\$\.sheets\[\d+\]\.charts\[\d+\]\.")


def chart_format_prover(rid, old, new):
    """The proof of a chart format record's changed byte, or None for another record."""
    if rid == 0x100A:
        field, reading = ".fill", chart_fill
    elif rid == 0x1007:
        field, reading = ".line", chart_line
    elif rid == 0x1006:
        # A DATAFORMAT for the whole series (point 0xFFFF) made one for a single point: the series
        # has no format of its own any more, and the dump shows no point's.
        if body_word(old, 0, 0) != 0xFFFF or body_word(new, 0, 0xFFFF) == 0xFFFF:
            return None
        return lambda d: bool(CHART_FORMAT_PATH.match(d[0])) and re.search(r"\.series\[\d+\]\.spPr$", d[0]) \
            and d[1] is not None and d[2] is None
    else:
        return None
    before, after = reading(old), reading(new)
    if before == after or "unread" in (before, after):
        return None
    return lambda d: bool(CHART_FORMAT_PATH.match(d[0])) and d[0].endswith(field) and d[1] == before \
        and d[2] == after


BLIP_START = {0xF01D: {0x46A: 17, 0x46B: 33, 0x6E2: 17, 0x6E3: 33}, 0xF01E: {0x6E0: 17, 0x6E1: 33},
              0xF029: {0x6E4: 17, 0x6E5: 33}}


def drawing_group_picture(s, index, at):
    """(store entry, old file, new file) of the picture of the drawing group (MSODRAWINGGROUP and its
    CONTINUE records) whose bytes the changed one lies in, for the kinds whose file is the stored
    bytes (JPEG, PNG, TIFF); None elsewhere."""
    first = index
    while first > 0 and s.records[first][1] == 0x003C:
        first -= 1
    if s.records[first][1] != 0x00EB:
        return None
    data = bytearray()
    flat = None
    k = first
    while k < len(s.records) and s.records[k][1] in (0x00EB, 0x003C):
        pos, _, size = s.records[k]
        if k == index:
            flat = len(data) + at
        data += s.data[pos + 4:pos + 4 + size]
        k += 1
    if flat is None:
        return None
    changed = bytearray(data)
    changed[flat] ^= 0xFF

    def children(start, end):
        while start + 8 <= end:
            ver, kind, length = struct.unpack_from("<HHI", data, start)
            yield start, ver, kind, min(start + 8 + length, end)
            start += 8 + length

    for top, _, kind, end in children(0, len(data)):
        if kind != 0xF000:
            continue
        for store, _, kind2, end2 in children(top + 8, end):
            if kind2 != 0xF001:
                continue
            for entry, (bse, _, kind3, bse_end) in enumerate(children(store + 8, end2)):
                if kind3 != 0xF007 or not bse <= flat < bse_end or bse + 44 > bse_end:
                    continue
                blip = bse + 8 + 36 + data[bse + 8 + 33]
                if blip + 8 > bse_end:
                    return None
                bver, bkind, blength = struct.unpack_from("<HHI", data, blip)
                start_at = BLIP_START.get(bkind, {}).get(bver >> 4)
                body_end = min(blip + 8 + blength, bse_end)
                if start_at is None or flat < blip + 8 + start_at or flat >= body_end:
                    return None
                return entry, bytes(data[blip + 8 + start_at:body_end]), bytes(changed[blip + 8 + start_at:body_end])
    return None


def picture_prover(s, index, at, original, doc):
    """The proof of a changed byte of a picture's stored bytes: the dump shows the picture's MD5 (and
    SHA-1) digests, which must be those of the bytes as the old and new bodies hold them."""
    import hashlib
    found = drawing_group_picture(s, index, at)
    if not found:
        return None
    entry, old, new = found
    store = (original.get("pictureStore") or [], doc.get("pictureStore") or [])
    if entry >= min(len(store[0]), len(store[1])):
        return None
    md5 = (hashlib.md5(old).hexdigest(), hashlib.md5(new).hexdigest())
    sha1 = (hashlib.sha1(old).hexdigest(), hashlib.sha1(new).hexdigest())
    # The whole file's digest of the entry is that of the old bytes: the reading above is the dump's.
    if store[0][entry].get("md5") != md5[0] or store[1][entry].get("md5") != md5[1]:
        return None

    def proof(d):
        path, before, after = d
        if path.endswith(".md5"):
            return (before, after) == md5 and (path == "$.pictureStore[%d].md5" % entry or ".picture." in path)
        if path.endswith(".picture.sha1"):
            return (before, after) == sha1
        return False
    return proof


def older_mac_roman(byte):
    """The characters Apple's first Unicode table of Mac OS Roman gives where the later one (Python's)
    differs: GREEK CAPITAL LETTER DELTA and OMEGA for the increment and ohm signs, as system code-page
    converters still read them."""
    return {0xC6: {"\u0394"}, 0xBD: {"\u03A9"}}.get(byte, set())


def mac_text_prover(s, old, new, at):
    """The proof of a one-byte character of a workbook whose CODEPAGE is Mac OS Roman: one character
    of a text changed, read by either of Apple's tables."""
    pages = [struct.unpack_from("<H", s.data, pos + 4)[0] for pos, rid, size in s.records if rid == 0x0042 and size >= 2]
    if not pages or pages[0] not in (10000, 0x8000):
        return None
    was = byte_chars(old[at]) | older_mac_roman(old[at])
    now = {bytes([new[at]]).decode("mac_roman")} | older_mac_roman(new[at])

    def proof(d):
        path, before, after = d
        if not isinstance(before, str) or not isinstance(after, str) or len(before) != len(after):
            return False
        differ = [i for i, (x, y) in enumerate(zip(before, after)) if x != y]
        return len(differ) == 1 and before[differ[0]] in was and after[differ[0]] in now
    return proof


def record_prover(s, index, at, original, doc):
    """("how", proof of one difference) for a record read here on its own terms, or None."""
    pos, rid, size = s.records[index]
    old = s.data[pos + 4:pos + 4 + size]
    new = bytearray(old)
    new[at] ^= 0xFF
    proof = chart_format_prover(rid, old, bytes(new))
    if proof:
        return "flip of a chart format", proof
    if rid in (0x00EB, 0x003C):
        proof = picture_prover(s, index, at, original, doc)
        if proof:
            return "flip of a picture's bytes", proof
    proof = mac_text_prover(s, old, new, at)
    if proof:
        return "flip of a Mac OS Roman character", proof
    proof = formula_result_prover(s, index, old, bytes(new), at, original)
    if proof:
        return "flip of a formula's stored result", proof
    return None


def formula_result_prover(s, index, old, new, at, original):
    """A FORMULA whose stored result (bytes 6-13) changed from a typed result (bytes 12-13 at
    0xFFFF, the kind at byte 6) to a number: its own cell shows the number bytes 6-13 now hold."""
    rid = s.records[index][1]
    if rid not in FORMULA_IDS or not 6 <= at < 14 or len(old) < 14 or s.generation not in ("biff5", "biff8"):
        return None
    if old[12:14] != b"\xff\xff" or new[12:14] == b"\xff\xff":
        return None
    own = [c[2] for c in s.contexts() if c[0] == index]
    if not own or own[0] is None:
        return None
    ref = a1(*struct.unpack_from("<HH", old, 0))
    number = struct.unpack_from("<d", new, 6)[0]
    cell_path = re.compile(r"^\$\.sheets\[(\d+)\]\.cells\[(\d+)\]\.(type|value)$")

    def proof(difference):
        path, _, after = difference
        m = cell_path.match(path)
        if not m or int(m.group(1)) != own[0] or silence.at_path(original, path.rsplit(".", 1)[0] + ".ref") != ref:
            return False
        if m.group(3) == "type":
            return after == "number"
        return (after is None and not math.isfinite(number)) or (after is not None and same_number(after, number))
    return proof


def differences_text(whole, doc):
    found = silence.differences(silence.model_of(whole), silence.model_of(doc), limit=3)
    return json.dumps(found, ensure_ascii=False)[:400]


def report_keys(doc):
    """The reports of a document as (record, position, sheet, message) for comparing two reads."""
    return {(r.get("record"), r.get("position"), r.get("sheet"), r.get("message"))
            for r in doc.get("reports") or []}


def reports_missing(doc, vdoc):
    """The reports of the normal read that the virtual read of the same variant lacks: a virtual
    read that refuses tells its own way, and is compared by virtual_difference."""
    if "error" in doc or "error" in vdoc:
        return []
    return sorted(report_keys(doc) - report_keys(vdoc), key=str)


def judge_variant(s, index, mutation, seed, original, doc, virtual=False):
    """(verdict, first difference, how a difference was proved as written or None) of a variant:
    silence.judge's, with a changed byte whose every difference the bytes prove counted as
    written."""
    verdict, where = silence.judge(original, doc)
    if verdict == "silent" and mutation == "flip":
        how = flip_as_written(s, index, seed, original, doc, virtual)
        if how:
            return "as written", where, how
    return verdict, where, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--per-kind", type=int, default=3, help="files each record kind is taken from")
    ap.add_argument("--limit", type=int, default=100000, help="at most this many variants")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true",
                    help="list every variant that does not open whole, and those whose untouched cells changed value")
    ap.add_argument("--keep", help="copy the variants that fail into this folder")
    ap.add_argument("--masters", action="store_true",
                    help="every FORMULA that a SHRFMLA, ARRAY or TABLE follows, in place of the first records of each kind")
    ap.add_argument("--virtual", action="store_true",
                    help="read every variant in virtual mode too: the same cells, or the same refusal, no silent "
                         "loss, and every report the normal read gives")
    ap.add_argument("--recovery", action="store_true", help="read every workbook with the file's recovery mode on")
    ap.add_argument("--cuts", action="store_true",
                    help="cut the streams short instead: the last three records at every byte, the record headers "
                         "of chart substreams, the last sheet's BOF, every NAME at every length")
    ap.add_argument("--cut-bytes", type=int, default=0,
                    help="with --cuts: at most this many cuts in each of the last three records (0: every byte)")
    ap.add_argument("--chart-records", type=int, default=0,
                    help="with --cuts: at most this many chart records a workbook, spread (0: all)")
    ap.add_argument("--names", type=int, default=0, help="with --cuts: at most this many NAME records a workbook (0: all)")
    ap.add_argument("--every", type=int, default=1, help="take every Nth variant (a sample for the sanitizer build)")
    args = ap.parse_args()
    if args.recovery:
        MODE_ARGS.append("--recovery")
    DUMP.append(args.dump)

    sources = streams(args.corpus)
    with tempfile.TemporaryDirectory() as tmp:
        # The originals, written the way the variants are.
        files = []
        for i, s in enumerate(sources):
            files.append(os.path.join(tmp, "o%04d.xls" % i))
            write(s, s.data, files[-1], exact=args.cuts)
        originals = {}
        for s, (doc, report) in zip(sources, dump(args.dump, files)):
            if cell_sets(doc) is not None and not report:
                originals[s.path] = doc
        # The virtual reads of the variants are judged against the originals read so too.
        voriginals = {}
        if args.virtual and not args.cuts:
            for s, (doc, report) in zip(sources, dump(args.dump, files, virtual=True)):
                if cell_sets(doc) is not None and not report:
                    voriginals[s.path] = doc
            originals = {k: v for k, v in originals.items() if k in voriginals}
        for f in files:
            os.unlink(f)
        if args.cuts:
            return cuts_sweep(args, sources, originals, tmp)

        taken = collections.Counter()
        variants = []
        for s in sources:
            if s.path not in originals:
                continue
            seen = set()
            contexts = s.contexts()
            last = s.last_with_body()
            if not args.masters and last is not None:
                pos, rid, size = s.records[last]
                if not s.ole or pos + 4 + size // 2 >= 4096:
                    where = [c for c in contexts if c[0] == last]
                    context, sheet, depth = where[0][1:] if where else ("other", None, 0)
                    kind = (s.generation, context, rid)
                    lost = s.own_cells(last, sheet, contexts) if depth == 1 else set()
                    variants.append((s, last, kind, pos, "end-cut", lost))
            for index, context, sheet, depth in contexts:
                pos, rid, size = s.records[index]
                kind = (s.generation, context, rid)
                if args.masters:
                    following = s.records[index + 1][1] if index + 1 < len(s.records) else None
                    if rid not in FORMULA_IDS or following not in RANGE_IDS:
                        continue
                    kind = (s.generation, context, rid, RANGE_IDS[following])
                    taken[kind] += 1
                    lost = s.cells_of(index, sheet) if depth == 1 else set()
                    for mutation in MUTATIONS:
                        variants.append((s, index, kind, pos, mutation, lost))
                    continue
                if kind in seen or taken[kind] >= args.per_kind:
                    continue
                seen.add(kind)
                taken[kind] += 1
                lost = s.own_cells(index, sheet, contexts) if depth == 1 else set()
                for mutation in MUTATIONS:
                    if size == 0 and mutation != "longer":
                        continue
                    variants.append((s, index, kind, pos, mutation, lost))
        variants = variants[::max(args.every, 1)][:args.limit]

        def run(start):
            batch = variants[start:start + args.batch]
            names = []
            for i, (s, index, kind, pos, mutation, _) in enumerate(batch):
                names.append(os.path.join(tmp, "v%06d.xls" % (start + i)))
                write(s, s.mutated(index, mutation, "%s:%d" % (os.path.basename(s.path), pos)), names[-1],
                      exact=mutation == "end-cut")
            out = dump(args.dump, names)
            virtual = dump(args.dump, names, virtual=True) if args.virtual else [(None, None)] * len(names)
            for f in names:
                if not args.keep:
                    os.unlink(f)
            return list(zip(batch, out, virtual, names))

        results = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, range(0, len(variants), args.batch)):
                results.extend(chunk)

        whole = named = 0
        values_differ = 0
        changes = []
        sanitizer = []
        failures = collections.Counter()
        by_mutation = collections.Counter()
        listed = []
        virtual_differ = []
        unplaced = collections.Counter()
        unplaced_variants = 0
        tally = silence.Tally()
        vtally = silence.Tally()
        written_by = collections.Counter()
        silent_listed = []
        told_less = []
        unfielded_variants = 0
        unfielded_listed = []
        for (s, index, kind, pos, mutation, lost), (doc, report), (vdoc, vreport), file in results:
            name = "%s %s %s(0x%04X)" % (kind[0], kind[1], NAMES.get(kind[2], ""), kind[2])
            if len(kind) > 3:
                name += " before %s" % kind[3]
            where = "%s @%d" % (os.path.basename(s.path), pos)
            seed = "%s:%d" % (os.path.basename(s.path), pos)
            label = "%s %s %s" % (name, mutation, where)
            named_as_original(s, doc, originals[s.path])
            verdict, at, how = judge_variant(s, index, mutation, seed, originals[s.path], doc)
            tally.count(label, verdict, at)
            if how:
                written_by[how] += 1
            if verdict == "silent":
                silent_listed.append(("plain", label, differences_text(originals[s.path], doc)))
            if vdoc is not None:
                named_as_original(s, vdoc, voriginals[s.path])
                verdict, at, how = judge_variant(s, index, mutation, seed, voriginals[s.path], vdoc, True)
                vtally.count(label, verdict, at)
                if how:
                    written_by[how + " (virtual)"] += 1
                if verdict == "silent":
                    silent_listed.append(("virtual", label, differences_text(voriginals[s.path], vdoc)))
                missing = reports_missing(doc, vdoc)
                if missing:
                    told_less.append((label, missing[0]))
            loose = unfielded_reports(doc)
            if loose:
                unfielded_variants += 1
                unfielded_listed.append((label, loose[0]))
            if report:
                sanitizer.append((name, mutation, where, report))
            if vreport:
                sanitizer.append((name, mutation + " (virtual)", where, vreport))
            if args.virtual:
                why = virtual_difference(doc, vdoc)
                if why:
                    virtual_differ.append((name, mutation, where, why))
            messages = unplaced_reports(doc) + (unplaced_reports(vdoc) if vdoc else [])
            if messages:
                unplaced_variants += 1
                for m in set(messages):
                    unplaced[(name, re.sub(r"\d+", "N", m)[:160])] += 1
            original = originals[s.path]
            cells = cell_sets(doc)
            if cells is not None and (cell_sets(original) - lost) <= cells:
                whole += 1
                before, after = cell_values(original), cell_values(doc)
                changed = [k for k, v in before.items() if k not in lost and after.get(k) != v]
                if changed:
                    values_differ += 1
                    changes.append((name, mutation, where, "%d cells, first %s: %s -> %s" % (
                        len(changed), changed[0], before[changed[0]], after.get(changed[0]))))
                continue
            by_mutation[mutation] += 1
            if cells is None:
                message = doc["error"]["message"]
                if NAMED.search(message):
                    named += 1
                why = "refused: %s" % re.sub(r"\d+", "N", message)[:100]
            else:
                message = "cells lost: %d" % len(cell_sets(original) - lost - cells)
                why = "cells lost"
            failures[(name, why)] += 1
            listed.append((name, mutation, where, message[:200]))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                os.replace(file, os.path.join(args.keep, os.path.basename(file)))

    total = len(results)
    refused = sum(n for (_, why), n in failures.items() if why.startswith("refused"))
    print("workbooks %d (of %d read), record kinds %d, variants %d" % (len(originals), len(sources), len(taken), total))
    print("open whole: %d of %d (%.2f%%)" % (whole, total, 100.0 * whole / max(total, 1)))
    print("refused: %d (naming the record and its position: %d); opened with cells lost: %d" %
          (refused, named, total - whole - refused))
    print("opened whole with values of untouched cells changed: %d" % values_differ)
    print("sanitizer reports: %d" % len(sanitizer))
    print("end-cut variants: %d" % sum(1 for r in results if r[0][4] == "end-cut"))
    if args.virtual:
        print("virtual mode reads the same: %d of %d" % (total - len(virtual_differ), total))
    print("variants with reports naming no record or position: %d" % unplaced_variants)
    print("variants with reports lacking record, position or sheet in their fields: %d" % unfielded_variants)
    print(tally.summary())
    if args.virtual:
        print("virtual: " + vtally.summary())
        print("virtual mode tells less than the normal open: %d variants" % len(told_less))
    if written_by:
        print("as written: %s" % ", ".join("%s %d" % kv for kv in sorted(written_by.items())))
    silent_total = tally.counts["silent"] + vtally.counts["silent"]
    print("silent: %d" % silent_total)
    print("failing by mutation: %s" % ", ".join("%s %d" % (m, by_mutation[m]) for m in MUTATIONS + ["end-cut"]))
    for (name, why), n in failures.most_common():
        print("  %4d  %-40s %s" % (n, name, why))
    for (name, message), n in unplaced.most_common():
        print("unplaced\t%d\t%s\t%s" % (n, name, message))
    for label, message in unfielded_listed:
        print("unfielded\t%s\t%s" % (label, message))
    for name, mutation, where, report in sanitizer:
        print("sanitizer\t%s\t%s\t%s\t%s" % (name, mutation, where, report))
    for name, mutation, where, why in sorted(virtual_differ):
        print("virtual\t%s\t%s\t%s\t%s" % (name, mutation, where, why))
    for label, missing in told_less:
        print("told less\t%s\t%s" % (label, missing))
    if args.list:
        for name, mutation, where, message in sorted(listed):
            print("%s\t%s\t%s\t%s" % (name, mutation, where, message))
        for name, mutation, where, message in sorted(changes):
            print("values\t%s\t%s\t%s\t%s" % (name, mutation, where, message))
        for mode, label, found in silent_listed:
            print("silent\t%s\t%s\t%s" % (mode, label, found))
    unnamed = refused - named
    if unnamed:
        print("refusals naming no record and position (a crash or hang among them): %d" % unnamed)
    return 1 if (silent_total or told_less or sanitizer or virtual_differ or unplaced_variants or unfielded_variants
                 or unnamed) else 0


if __name__ == "__main__":
    sys.exit(main())
