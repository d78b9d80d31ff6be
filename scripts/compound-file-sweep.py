#!/usr/bin/python3
"""Opens the compound-file workbooks of the shared corpus with one field of their header or of one
directory entry changed, and says what still opens with every cell of the unchanged file.

    /usr/bin/python3 scripts/compound-file-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--files N] [--every N] [--jobs N] [--list] [--keep DIR]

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
none of them makes the exit status 1; so does a sanitizer report.

Not part of CI; the closing note of the change gives the figures.
"""
import argparse
import collections
import importlib.util
import os
import re
import struct
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The dump runner, cell comparison and sanitizer rules of the record sweep.
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sweep)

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
        workbook = [i for i in self.tree if self.name(i) == stream_name]
        self.workbook_start = self.field(self.entries[workbook[0]] + 116, 4) if workbook else 0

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
            what = "root" if index == 0 else ("workbook" if self.name(index) == self.stream_name else "other")
            for name, off, width, kind in ENTRY:
                for label, value in self.values(base + off, width, kind, index):
                    out.append(("%s entry %s" % (what, name), label, base + off, width, value))
        return out

    def mutated(self, at, width, value):
        data = bytearray(self.data)
        struct.pack_into(FORMAT[width], data, at, value)
        return bytes(data)


def sources(corpus):
    found = []
    for _, path in sweep.corpus_workbooks(corpus):
        try:
            if not olefile.isOleFile(path):
                continue
            with olefile.OleFileIO(path) as ole:
                names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
                key = "workbook" if "workbook" in names else "book" if "book" in names else None
                if not key:
                    continue
                stream = ole.openstream(names[key]).read()
            with open(path, "rb") as f:
                found.append(Source(path, f.read(), names[key], stream))
        except Exception:  # noqa: BLE001 - a file the oracle cannot read is no source
            continue
    return found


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
    args = ap.parse_args()

    found = sources(args.corpus)[:args.files]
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

        variants = [(s, v) for s in found if s.path in originals for v in s.variants()][::args.every]

        def judge(s, doc):
            """(outcome, message) of one variant's document, against the unchanged file's cells."""
            if sweep.cell_sets(doc) is None:
                return "refused", doc["error"]["message"]
            before, after = sweep.cell_values(originals[s.path]), sweep.cell_values(doc)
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
                if args.keep and kind != "whole":
                    os.makedirs(args.keep, exist_ok=True)
                    os.replace(name, os.path.join(args.keep, os.path.basename(name)))
                elif os.path.exists(name):
                    os.unlink(name)
                out.append((os.path.basename(s.path), v, kind, message, report, ole))
            return out

        results = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, range(0, len(variants), args.batch)):
                results.extend(chunk)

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

    total = len(results)
    print("workbooks %d (of %d compound files read), variants %d" % (len(originals), len(found), total))
    for kind in ("whole", "cells changed", "refused"):
        print("%-14s %6d (%.2f%%)" % (kind, outcome[kind], 100.0 * outcome[kind] / max(total, 1)))
    print("index-out-of-bounds messages: %d" % sum(n for (_, m), n in refusals.items() if "Index out of bounds" in m))
    print("refusals naming no directory entry, sector or record: %d" % len(unplaced))
    print("refusals of a file whose workbook stream olefile reads byte for byte: %d" % against[("refused", "same")])
    print("sanitizer reports: %d" % len(sanitizer))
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
    if args.list:
        for item in sorted(listed):
            print("\t".join(item))
    return 1 if unplaced or sanitizer else 0


if __name__ == "__main__":
    sys.exit(main())
