#!/usr/bin/python3
"""Opens the compound-file workbooks of the shared corpus with one field of their header or of one
directory entry changed, and says what still opens with every cell of the unchanged file.

    /usr/bin/python3 scripts/compound-file-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--files N] [--every N] [--jobs N] [--list] [--keep DIR] [--truncate [--places N]]

Each .xls of the corpus that is a compound file (BIFF8 "Workbook" or BIFF5 "Book"; encrypted ones
left out, as are files over 1 MiB) is written again with one field changed, a few values a field:

- header: every field of the first 76 bytes (signature, versions, byte order, sector shifts,
  reserved bytes, directory/FAT/mini FAT/DIFAT counts and first sectors, transaction signature,
  mini stream cutoff), the first header DIFAT slot and the first free one;
- every directory entry that the tree of the file reaches: name length, object type, colour, left
  and right sibling, child, start sector and stream size.

The values: 0xFFFFFFFF (0xFFFF, 0xFF for narrower fields), an index past the directory (or past
the file for sector numbers), a self-reference (a link to the entry itself; a sector field set to
another chain's first sector), the value + 1, and 0; a value equal to the field's own is skipped.

A variant "opens whole" when tabulo-dump reads it with the cells of the unchanged file, each with
its value; it "opens with cells changed" when the dump differs, and is "refused" with the message
of the error document. Each variant is also read with python3-olefile: does it still find the
workbook stream and read the same bytes? With the sanitizer build (`--dump
build/test/tools/tabulo-dump`) a variant whose run writes an AddressSanitizer or
UndefinedBehaviorSanitizer report is counted apart; --every N takes every Nth variant, for that
slower build.

A refusal "names its place" when its message names a directory entry ("directory entry N"), a
sector ("sector N") or a record of the workbook stream (its id "0xNNNN" and "position N"); a
variant whose signature is changed is no compound file and is not asked to. A refusal that names
none of them makes the exit status 1; so does a sanitizer report. Two rules are counted apart: a
variant of the header's mini FAT fields of a workbook whose stream lies in the regular FAT must
open whole (a mini FAT claim never costs such a stream), and a file that holds a workbook stream
inside an embedded storage must never open with other cells (that stream is never the file's).
A variant that breaks one, or a refusal of a file whose workbook stream olefile reads byte for
byte, makes the exit status 1 as well.

--truncate sweeps files cut short instead: every compound-file .xls of the corpus and of
tests/data is cut at sector boundaries and in the middle of sectors (--places N of them per file,
spread evenly over the file, default 32), and inside the last record of its workbook stream. The
stream then holds its bytes up to the first of its sectors (in chain order) that the cut file does
not hold whole, and the bytes of that sector still there. A variant passes when it opens with
every cell whose record (and the record after it, which may hold its text) lies wholly in those
bytes, each with the value and type of the whole file, and with no cell that the whole file lacks
or holds otherwise (a value made of bytes that are not there; a formula whose text result's STRING
record is cut keeps an empty text); with a report naming the workbook's
directory entry and sector when the file is shorter than the stream, and one naming the record
and its position when a record is cut; or when it is refused naming its place. Sanitizer reports
and refusals that name no place make the exit status 1, as does a variant that fails.

Both sweeps judge every variant by scripts/silence.py against the unchanged file's dump: a
variant whose model differs and that reports nothing is a silent loss, counted and listed (the
field mode also counts them by field and by the dump's first difference), and makes the exit
status 1; --truncate also counts the variants whose reports lack the record, its
stream position or its sheet in their fields.

One difference without a report is no loss, and is counted apart as "as written": the macro
project (the storage _VBA_PROJECT_CUR, kept raw as a compound file of its own) when the changed
file itself reads so. Some changes leave nothing in the file that contradicts them: a stream size
one byte larger that still ends in the stream's last sector, an empty storage typed a stream of no
bytes. For a variant that reports nothing and differs from the unchanged file only under
`$.vbaProject`, the sweep has tabulo-dump write the project it kept (`--macro-project`) and reads
both with python3-olefile: when every stream of the kept project equals, path by path and byte for
byte, the stream olefile reads under _VBA_PROJECT_CUR of the changed file (and there is no other),
the variant is "as written". Any other difference, or one olefile reads otherwise, stays silent.

Not part of CI; the closing note of the change gives the figures.
"""
import argparse
import collections
import importlib.util
import os
import re
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402

# The dump runner, cell comparison and sanitizer rules of the record sweep.
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sweep)

# python3-olefile's streams of a compound file, by path (the macro-project oracle's reader).
_spec = importlib.util.spec_from_file_location("vba_storage_oracle", os.path.join(ROOT, "tools", "oracles", "vba_storage_oracle.py"))
vba_oracle = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(vba_oracle)

MACRO_STORAGE = "_VBA_PROJECT_CUR"

FREE = 0xFFFFFFFF
END = 0xFFFFFFFE

# Header fields: name, offset, width, kind ("sector" fields name a sector, "count" fields count).
HEADER = [
    ("signature", 0, 4, "other"), ("class id", 8, 4, "other"), ("minor version", 24, 2, "other"),
    ("major version", 26, 2, "other"), ("byte order", 28, 2, "other"), ("sector shift", 30, 2, "other"),
    ("mini sector shift", 32, 2, "other"), ("reserved", 34, 4, "other"),
    ("directory sectors", 40, 4, "count"), ("FAT sectors", 44, 4, "count"),
    ("first directory sector", 48, 4, "sector"), ("transaction signature", 52, 4, "other"),
    ("mini stream cutoff", 56, 4, "other"), ("first mini FAT sector", 60, 4, "sector"),
    ("mini FAT sectors", 64, 4, "count"), ("first DIFAT sector", 68, 4, "sector"),
    ("DIFAT sectors", 72, 4, "count"),
]
# Directory entry fields: name, offset, width, kind.
ENTRY = [
    ("name length", 64, 2, "other"), ("object type", 66, 1, "other"), ("colour", 67, 1, "other"),
    ("left sibling", 68, 4, "link"), ("right sibling", 72, 4, "link"), ("child", 76, 4, "link"),
    ("start sector", 116, 4, "start"), ("stream size", 120, 4, "other"),
]
FORMAT = {1: "<B", 2: "<H", 4: "<I"}
PLACE = re.compile(r"directory entry \d+|sector \d+|0x[0-9A-Fa-f]{4}.*position \d+")


class Source:
    """A corpus workbook: its bytes, the layout of its compound file and its workbook stream."""

    def __init__(self, path, data, stream_name, stream):
        self.path, self.data, self.stream_name, self.stream = path, data, stream_name, stream
        self.sectors = (len(data) - 512 + 511) // 512
        difat = struct.unpack_from("<109I", data, 76)
        self.fat = []
        for s in difat:
            if s < 0xFFFFFFFA and 512 * (s + 2) <= len(data):
                self.fat += struct.unpack_from("<128I", data, 512 * (s + 1))
        self.free_difat = next((i for i, s in enumerate(difat) if s == FREE), None)
        # Directory entries: byte offset of each, in directory order.
        self.entries = []
        sector, seen = struct.unpack_from("<I", data, 48)[0], set()
        while sector < len(self.fat) and sector not in seen and 512 * (sector + 2) <= len(data):
            seen.add(sector)
            self.entries += [512 * (sector + 1) + 128 * k for k in range(4)]
            sector = self.fat[sector]
        self.tree = self.reached()
        # The workbook stream is the root's own: an embedded document's storage may hold one of the
        # same name, which the tree may reach first.
        workbook = [i for i in self.root_children() if self.name(i) == stream_name and self.data[self.entries[i] + 66] == 2]
        self.workbook = workbook[0] if workbook else None
        self.workbook_start = self.field(self.entries[self.workbook] + 116, 4) if workbook else 0

    def table(self, first, count):
        """The mini FAT: count sectors from first, along the FAT."""
        out, sector = [], first
        for _ in range(count):
            if sector >= len(self.fat) or 512 * (sector + 2) > len(self.data):
                break
            out += struct.unpack_from("<128I", self.data, 512 * (sector + 1))
            sector = self.fat[sector]
        return out

    @staticmethod
    def chain(table, start, count):
        out = []
        while len(out) < count and start < len(table) and start not in out:
            out.append(start)
            start = table[start]
        return out

    def workbook_entry(self):
        return self.workbook

    def root_children(self):
        """The entries of the root storage's own tree (its child and the siblings from there), in
        directory order."""
        out, stack = set(), [self.field(self.entries[0] + 76, 4)]
        while stack:
            i = stack.pop()
            if i >= len(self.entries) or i in out:
                continue
            out.add(i)
            stack += [self.field(self.entries[i] + 68, 4), self.field(self.entries[i] + 72, 4)]
        return sorted(out)

    def stream_places(self):
        """The file offset of each 64 or 512-byte piece of the workbook stream, in stream order, and the
        piece size."""
        index = self.workbook_entry()
        at = self.entries[index]
        start, size = self.field(at + 116, 4), self.field(at + 120, 4)
        if size >= 4096:
            return [512 * (s + 1) for s in self.chain(self.fat, start, (size + 511) // 512)], 512
        mini_fat = self.table(self.field(60, 4), self.field(64, 4))
        root = self.chain(self.fat, self.field(self.entries[0] + 116, 4), len(self.fat))
        out = []
        for m in self.chain(mini_fat, start, (size + 63) // 64):
            if m // 8 < len(root):
                out.append(512 * (root[m // 8] + 1) + 64 * (m % 8))
        return out, 64

    def held(self, cut):
        """How many bytes of the workbook stream a file cut to cut bytes holds."""
        places, unit = self.stream_places()
        size = len(self.stream)
        for k, at in enumerate(places):
            need = min(unit, size - k * unit)
            if at + need > cut:
                return k * unit + min(max(cut - at, 0), need)
        return size

    def cut_places(self, places):
        """The lengths the file is cut to: sector boundaries and sector middles, places of them spread
        evenly, and the middle and the last byte but one of the workbook stream's last record."""
        spots = sorted({512 * (k + 1) + half for k in range(self.sectors) for half in (0, 256)} - {len(self.data)})
        spots = [c for c in spots if c < len(self.data)]
        if len(spots) > places:
            spots = [spots[(i * (len(spots) - 1)) // (places - 1)] for i in range(places)] if places > 1 else spots[:1]
        stream_places, unit = self.stream_places()
        records = sweep.Stream(self.path, self.stream_name, self.stream, True).records
        if records and len(stream_places) * unit >= len(self.stream):
            pos, _, size = records[-1]
            for offset in (pos + (4 + size) // 2, pos + 4 + size - 1):
                spots.append(stream_places[offset // unit] + offset % unit)
        return sorted(set(c for c in spots if 0 < c < len(self.data)))

    def field(self, at, width):
        return struct.unpack_from(FORMAT[width], self.data, at)[0]

    def name(self, index):
        at = self.entries[index]
        length = self.data[at + 64]
        return self.data[at:at + max(0, length - 2)].decode("utf-16-le", "replace") if 2 <= length <= 64 else ""

    def reached(self):
        """The entries the tree reaches from the root, with their parent: {index: parent}."""
        out, stack = {0: 0}, [0]
        while stack:
            i = stack.pop()
            for off in (68, 72, 76):
                link = self.field(self.entries[i] + off, 4)
                if link < len(self.entries) and link not in out:
                    out[link] = i
                    stack.append(link)
        return out

    def values(self, at, width, kind, index=None):
        """The values a field takes, each with its label."""
        old = self.field(at, width)
        top = (1 << (8 * width)) - 1
        out = [("all ones", top), ("+1", (old + 1) & top), ("zero", 0)]
        if kind == "link":
            out += [("past the directory", len(self.entries) + 0x20), ("self", index),
                    ("cycle to parent", self.tree.get(index, 0))]
        elif kind in ("sector", "start"):
            out += [("past the file", self.sectors + 100)]
            # Another chain's first sector: the workbook's, or the directory's for the workbook.
            first_dir = self.field(48, 4)
            other = self.workbook_start if old != self.workbook_start else first_dir
            out += [("another chain", other)]
        elif kind == "count":
            out += [("past the file", self.sectors + 100)]
        seen, result = set(), []
        for label, value in out:
            if value != old and value not in seen:
                seen.add(value)
                result.append((label, value))
        return result

    def variants(self):
        """(field description, value label, byte offset, width, value) of every variant."""
        out = []
        for name, off, width, kind in HEADER:
            for label, value in self.values(off, width, kind):
                out.append(("header " + name, label, off, width, value))
        for slot in (0, self.free_difat):
            if slot is None:
                continue
            for label, value in self.values(76 + 4 * slot, 4, "sector"):
                out.append(("header DIFAT[%s]" % ("0" if slot == 0 else "free"), label, 76 + 4 * slot, 4, value))
        for index in sorted(self.tree):
            base = self.entries[index]
            if self.data[base + 66] == 0:
                continue
            what = "root" if index == 0 else ("workbook" if index == self.workbook else "other")
            for name, off, width, kind in ENTRY:
                for label, value in self.values(base + off, width, kind, index):
                    out.append(("%s entry %s" % (what, name), label, base + off, width, value))
        return out

    def mutated(self, at, width, value):
        data = bytearray(self.data)
        struct.pack_into(FORMAT[width], data, at, value)
        return bytes(data)


def test_workbooks():
    """The .xls files of tests/data, in path order."""
    base = os.path.join(ROOT, "tests", "data")
    for folder, _, names in sorted(os.walk(base)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if name.lower().endswith(".xls") and os.path.getsize(path) <= sweep.MAX_SIZE:
                yield name, path


def sources(corpus, tests=False):
    found = []
    paths = list(sweep.corpus_workbooks(corpus)) + (list(test_workbooks()) if tests else [])
    for _, path in paths:
        try:
            if not olefile.isOleFile(path):
                continue
            with olefile.OleFileIO(path) as ole:
                names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
                key = "workbook" if "workbook" in names else "book" if "book" in names else None
                if not key:
                    continue
                stream = ole.openstream(names[key]).read()
                embedded = any(len(e) > 1 and e[-1].lower() in ("workbook", "book") for e in ole.listdir())
            with open(path, "rb") as f:
                found.append(Source(path, f.read(), names[key], stream))
            found[-1].embedded = embedded
        except Exception:  # noqa: BLE001 - a file the oracle cannot read is no source
            continue
    return found


def macro_as_written(tool, path, tmp):
    """Whether the macro project tabulo keeps of the file at path holds the streams python3-olefile
    reads under the file's _VBA_PROJECT_CUR, path by path and byte for byte, and no other (no project
    and no such streams agree too)."""
    out = tempfile.mkdtemp(dir=tmp)
    kept = os.path.join(out, os.path.basename(path) + ".vba")
    try:
        subprocess.run([tool, "--macro-project", out, path], capture_output=True, timeout=300)
        expected = vba_oracle.streams(path, MACRO_STORAGE)
        got = vba_oracle.streams(kept) if os.path.exists(kept) else {}
        return got == expected
    except Exception:  # noqa: BLE001 - a file olefile cannot read says nothing for the variant
        return False
    finally:
        if os.path.exists(kept):
            os.unlink(kept)
        os.rmdir(out)


def judge_silence(tool, original, doc, path, tmp):
    """silence.judge's verdict, with a macro project that the changed file itself reads so taken as
    written (see the docstring)."""
    verdict, where = silence.judge(original, doc)
    if verdict != "silent":
        return verdict, where
    found = silence.differences(silence.model_of(original), silence.model_of(doc), limit=1000)
    if found and all(p == "$.vbaProject" or p.startswith("$.vbaProject.") for p, _, _ in found) \
            and macro_as_written(tool, path, tmp):
        return "as written", where
    return verdict, where


# The unchanged file's cells by path: made once, since a workbook of many directory entries has
# hundreds of variants and tens of thousands of cells, and the sweep's threads share one interpreter.
_ORIGINAL_CELLS = {}


def original_cells(path, original):
    if path not in _ORIGINAL_CELLS:
        _ORIGINAL_CELLS[path] = sweep.cell_values(original)
    return _ORIGINAL_CELLS[path]


def same_cells(original, doc):
    """Whether doc holds the unchanged file's sheets with the same cells, compared as parsed (a
    whole number is always written without a decimal point and a cell's type is beside its value,
    so the parsed values tell what the texts tell); False sends the variant to the cell-by-cell
    comparison."""
    def cells(d):
        return [(s.get("index"), s.get("cells") or []) for s in d.get("sheets") or []]
    return cells(original) == cells(doc)


def olefile_reads(path, name, stream):
    """What olefile makes of a variant: "same" (the workbook stream, byte for byte), "other" (found,
    other bytes), "missing" (no such stream in its tree) or "error" (it refuses the file)."""
    try:
        with olefile.OleFileIO(path) as ole:
            if not ole.exists(name):
                return "missing"
            return "same" if ole.openstream(name).read() == stream else "other"
    except Exception:  # noqa: BLE001
        return "error"


def record_cells(s, original):
    """(position, id, end, end of the record after it, cells) of each record of the workbook stream,
    the cells those of the unchanged file that a cell record of a sheet holds."""
    if getattr(s, "record_cells", None) is None:
        stream = sweep.Stream(s.path, s.stream_name, s.stream, True)
        have = set(sweep.cell_values(original))
        records, out = stream.records, []
        for i, context, sheet, _ in stream.contexts():
            pos, rid, size = records[i]
            end = pos + 4 + size
            after = records[i + 1][0] + 4 + records[i + 1][2] if i + 1 < len(records) else end
            cells = set()
            if context == "sheet":
                try:
                    cells = stream.cells_of(i, sheet) & have
                except (ValueError, KeyError):  # a column past any sheet's: no cell of the file
                    pass
            out.append((pos, rid, end, after, cells))
        s.record_cells = out
    return s.record_cells


def expected_cells(s, held, original):
    """The cells of the unchanged file whose record, and the record after it, lie wholly in the first
    held bytes of the workbook stream; those whose own record does; and the record that held cuts
    (position, id), or None. A BOF whose header alone is held is no record cut: the stream ends
    there as it does after the stray bytes behind a last record."""
    required, own, cut = set(), set(), None
    for pos, rid, end, after, cells in record_cells(s, original):
        if pos + 4 <= held < end and not (rid == 0x0809 and held == pos + 4):
            cut = (pos, rid)
        if cells and end <= held:
            own |= cells
            if after <= held:
                required |= cells
    return required, own, cut


def truncate_sweep(args, found, originals, tmp):
    variants = [(s, cut) for s in found for cut in s.cut_places(args.places)][::args.every]

    def judge(s, cut, doc):
        """(outcome, detail) of one cut file's document."""
        held = s.held(cut)
        if sweep.cell_sets(doc) is None:
            message = doc["error"]["message"]
            return ("refused" if PLACE.search(message) else "refused naming nothing"), message[:200]
        original = originals[s.path]
        before, after = original_cells(s.path, original), sweep.cell_values(doc)
        required, own, cut_record = expected_cells(s, held, original)
        lost = sorted(k for k in required if after.get(k) != before[k])
        # A formula whose own record is held and whose STRING, ARRAY, SHRFMLA or TABLE record is cut
        # keeps its stored value without the formula, or its empty text result.
        made_up = sorted(k for k, v in after.items() if k not in required and before.get(k) != v
                         and not (k in own and (v[:2] == ("text", '""') or v[:2] == before.get(k, ())[:2])))
        if lost:
            return "cells lost", "%d of %d cells held lost or changed, first %s" % (len(lost), len(required), lost[0])
        if made_up:
            k = made_up[0]
            return "cells made up", "%d cells the file does not hold, first %s = %s (whole: %s)" % (
                len(made_up), k, after[k], before.get(k))
        reports = doc.get("reports") or []
        entry = s.workbook_entry()
        if held < len(s.stream) and not any(r.get("entry") == entry and r.get("sector") is not None
                                            for r in reports):
            return "unreported", "no report names directory entry %d and a sector (stream held %d of %d)" % (
                entry, held, len(s.stream))
        if cut_record and not any(r.get("record") is not None and r.get("position") is not None
                                  and r["position"] <= cut_record[0] for r in reports):
            return "unreported", "no report names the record 0x%04X at %d that the end cuts" % (
                cut_record[1], cut_record[0])
        return "kept", ""

    def run(start):
        batch = variants[start:start + args.batch]
        names = []
        for i, (s, cut) in enumerate(batch):
            names.append(os.path.join(tmp, "t%06d.xls" % (start + i)))
            with open(names[-1], "wb") as f:
                f.write(s.data[:cut])
        out = []
        for (s, cut), (doc, report), name in zip(batch, sweep.dump(args.dump, names), names):
            kind, detail = judge(s, cut, doc)
            verdict = judge_silence(args.dump, originals[s.path], doc, name, tmp)
            if args.keep and (kind not in ("kept", "refused") or verdict[0] == "silent"):
                os.makedirs(args.keep, exist_ok=True)
                os.replace(name, os.path.join(args.keep, "%s@%d.xls" % (os.path.basename(s.path), cut)))
            elif os.path.exists(name):
                os.unlink(name)
            out.append((s, cut, kind, detail, report, verdict, len(sweep.unfielded_reports(doc))))
        return out

    results = []
    with ThreadPoolExecutor(args.jobs) as pool:
        for chunk in pool.map(run, range(0, len(variants), args.batch)):
            results.extend(chunk)

    tally = silence.Tally()
    for s, cut, _, _, _, (verdict, where), _ in results:
        tally.counts[verdict] += 1
        if verdict == "silent" and len(tally.silent) < tally.keep:
            tally.silent.append(("%s@%d" % (os.path.basename(s.path), cut), where))
    unfielded = sum(1 for r in results if r[6])
    results = [r[:5] for r in results]
    outcome = collections.Counter(kind for _, _, kind, _, _ in results)
    sanitizer = [(s, cut, report) for s, cut, _, _, report in results if report]
    held_whole = sum(1 for s, cut, kind, _, _ in results if kind == "refused" and s.held(cut) == len(s.stream))
    refusals = collections.Counter(re.sub(r"\d+", "N", d)[:150] for _, _, kind, d, _ in results if kind == "refused")
    total = len(results)
    print("truncated files: %d workbooks, variants %d" % (len(found), total))
    for kind in ("kept", "refused", "refused naming nothing", "cells lost", "cells made up", "unreported"):
        print("%-24s %6d (%.2f%%)" % (kind, outcome[kind], 100.0 * outcome[kind] / max(total, 1)))
    print(tally.summary())
    print("variants with reports lacking record, position or sheet in their fields: %d" % unfielded)
    print("refused although the cut leaves the workbook stream whole: %d" % held_whole)
    print("sanitizer reports: %d" % len(sanitizer))
    print("refusals by message:")
    for message, n in refusals.most_common():
        print("  %5d  %s" % (n, message))
    for s, cut, report in sanitizer:
        print("sanitizer\t%s@%d\t%s" % (os.path.basename(s.path), cut, report))
    for s, cut, kind, detail, _ in results:
        if kind not in ("kept", "refused") or (args.list and kind != "kept"):
            print("%s\t%s@%d (of %d, stream held %d of %d)\t%s" % (kind, os.path.basename(s.path), cut, len(s.data),
                                                                   s.held(cut), len(s.stream), detail))
    failed = sum(outcome[k] for k in ("refused naming nothing", "cells lost", "cells made up", "unreported"))
    return 1 if failed or sanitizer or tally.counts["silent"] else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--files", type=int, default=100000, help="at most this many workbooks")
    ap.add_argument("--every", type=int, default=1, help="take every Nth variant")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true", help="list every variant that does not open whole")
    ap.add_argument("--keep", help="copy the variants that do not open whole into this folder")
    ap.add_argument("--truncate", action="store_true", help="cut the files short instead")
    ap.add_argument("--places", type=int, default=32, help="with --truncate: cut places per file")
    args = ap.parse_args()

    found = sources(args.corpus, tests=args.truncate)[:args.files]
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, s in enumerate(found):
            files.append(os.path.join(tmp, "o%04d.xls" % i))
            with open(files[-1], "wb") as f:
                f.write(s.data)
        originals = {}
        for s, (doc, report) in zip(found, sweep.dump(args.dump, files)):
            if sweep.cell_sets(doc) is not None and not report:
                originals[s.path] = doc
        for f in files:
            os.unlink(f)
        if args.truncate:
            return truncate_sweep(args, [s for s in found if s.path in originals], originals, tmp)

        variants = [(s, v) for s in found if s.path in originals for v in s.variants()][::args.every]

        def judge(s, doc):
            """(outcome, message) of one variant's document, against the unchanged file's cells."""
            if "error" in doc:
                return "refused", doc["error"]["message"]
            if same_cells(originals[s.path], doc):
                return "whole", ""
            before, after = original_cells(s.path, originals[s.path]), sweep.cell_values(doc)
            if after == before:
                return "whole", ""
            return "cells changed", "%d of %d cells differ" % (
                sum(1 for k, v in before.items() if after.get(k) != v), len(before))

        def run(start):
            # Judged here, so that only a line per variant is kept, not its document.
            batch = variants[start:start + args.batch]
            names, oracle = [], []
            for i, (s, (field, label, at, width, value)) in enumerate(batch):
                names.append(os.path.join(tmp, "v%06d.xls" % (start + i)))
                with open(names[-1], "wb") as f:
                    f.write(s.mutated(at, width, value))
                oracle.append(olefile_reads(names[-1], s.stream_name, s.stream))
            out = []
            for (s, v), (doc, report), ole, name in zip(batch, sweep.dump(args.dump, names), oracle, names):
                kind, message = judge(s, doc)
                verdict = judge_silence(args.dump, originals[s.path], doc, name, tmp)
                if args.keep and kind != "whole":
                    os.makedirs(args.keep, exist_ok=True)
                    os.replace(name, os.path.join(args.keep, os.path.basename(name)))
                elif os.path.exists(name):
                    os.unlink(name)
                silent.append((os.path.basename(s.path), v, verdict))
                out.append((os.path.basename(s.path), v, kind, message, report, ole))
            return out

        results, silent = [], []
        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, range(0, len(variants), args.batch)):
                results.extend(chunk)

    tally = silence.Tally()
    silent_by = collections.Counter()
    for base, (field, label, at, width, value), (verdict, where) in silent:
        tally.counts[verdict] += 1
        if verdict in ("silent", "as written"):
            silent_by[(verdict, field, re.sub(r"\[\d+\]", "[]", where or ""))] += 1
        if verdict == "silent" and len(tally.silent) < tally.keep:
            tally.silent.append(("%s %s %s @%d=0x%X" % (base, field, label, at, value), where))
    outcome = collections.Counter()
    by_field = collections.defaultdict(collections.Counter)
    against = collections.Counter()
    refusals = collections.Counter()
    sanitizer, listed = [], []
    unplaced = []
    for base, (field, label, at, width, value), kind, message, report, ole in results:
        where = "%s @%d=0x%X" % (base, at, value)
        if report:
            sanitizer.append((field, label, where, report))
        if kind == "refused":
            refusals[(field, re.sub(r"\d+", "N", message)[:160])] += 1
            # Without its signature the input is no compound file: there is no entry to name.
            if field != "header signature" and not PLACE.search(message):
                unplaced.append((field, label, where, message[:200]))
        outcome[kind] += 1
        by_field[field][kind] += 1
        against[(kind, ole)] += 1
        if kind != "whole":
            listed.append((field, label, where, ole, message[:200]))

    # A mini FAT claim never costs a stream of the regular FAT; a stream inside an embedded storage
    # is never the file's workbook.
    by_path = {os.path.basename(x.path): x for x in found}
    mini_claims = [(f, lbl, b, m) for b, (f, lbl, _, _, _), kind, m, _, _ in results
                   if f in ("header first mini FAT sector", "header mini FAT sectors") and kind != "whole"
                   and len(by_path[b].stream) >= 4096]
    as_embedded = [(f, lbl, b, m) for b, (f, lbl, _, _, _), kind, m, _, _ in results
                   if kind == "cells changed" and by_path[b].embedded]
    total = len(results)
    print("workbooks %d (of %d compound files read), variants %d" % (len(originals), len(found), total))
    for kind in ("whole", "cells changed", "refused"):
        print("%-14s %6d (%.2f%%)" % (kind, outcome[kind], 100.0 * outcome[kind] / max(total, 1)))
    print(tally.summary())
    for (verdict, field, where), n in sorted(silent_by.items()):
        print("  %s by field: %-36s %-40s %d" % (verdict, field, where, n))
    print("index-out-of-bounds messages: %d" % sum(n for (_, m), n in refusals.items() if "Index out of bounds" in m))
    print("refusals naming no directory entry, sector or record: %d" % len(unplaced))
    print("refusals of a file whose workbook stream olefile reads byte for byte: %d" % against[("refused", "same")])
    print("sanitizer reports: %d" % len(sanitizer))
    print("mini FAT claims that cost a workbook stream of the regular FAT: %d" % len(mini_claims))
    print("files with an embedded workbook stream opened with other cells: %d" % len(as_embedded))
    print("against olefile (tabulo / olefile reads the workbook stream):")
    for (kind, ole), n in sorted(against.items()):
        print("  %6d  %-14s %s" % (n, kind, ole))
    print("by field (whole / cells changed / refused):")
    for field in sorted(by_field):
        c = by_field[field]
        print("  %-36s %5d %5d %5d" % (field, c["whole"], c["cells changed"], c["refused"]))
    print("refusals by field and message:")
    for (field, message), n in sorted(refusals.items(), key=lambda x: (-x[1], x[0])):
        print("  %5d  %-36s %s" % (n, field, message))
    for field, label, where, report in sanitizer:
        print("sanitizer\t%s\t%s\t%s\t%s" % (field, label, where, report))
    for item in unplaced:
        print("unplaced\t" + "\t".join(item))
    for item in mini_claims:
        print("mini FAT claim\t" + "\t".join(item))
    for item in as_embedded:
        print("embedded\t" + "\t".join(item))
    if args.list:
        for item in sorted(listed):
            print("\t".join(item))
    return 1 if (unplaced or sanitizer or mini_claims or as_embedded or against[("refused", "same")]
                 or tally.counts["silent"]) else 0


if __name__ == "__main__":
    sys.exit(main())
