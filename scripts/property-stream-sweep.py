#!/usr/bin/python3
"""Opens compound-file workbooks of the shared corpus with their document-property streams
(\\x05SummaryInformation and \\x05DocumentSummaryInformation) cut and changed byte by byte, and
judges what the reader keeps of the properties and what it tells.

    /usr/bin/python3 scripts/property-stream-sweep.py [--dump build/rel/tools/tabulo-dump]
        [--corpus DIR] [--files N] [--only NAME...] [--sample N] [--every N] [--jobs N] [--list] [--keep DIR]

Each .xls of the corpus that is a compound file holding both property streams beside its workbook
stream (encrypted ones and files over 1 MiB left out; the smallest --files N, default 6) is written
again as a compound file of those three streams alone (small streams in the mini stream, as a
writer puts them): that file is the whole one every variant is compared with. Each property stream
is then changed one way at a time:

- "flip": one byte inverted, at every byte of the stream's header and section list, of each
  section's size and count and of each section's property table, and at --sample N bytes (default
  24) spread over the values;
- "cut": the stream ends at that byte (its directory entry states the shorter size), at the same
  places.

--every N takes every Nth variant (for the sanitizer build, `--dump build/test/tools/tabulo-dump`,
whose runs are slower; a variant whose run writes an AddressSanitizer or UndefinedBehaviorSanitizer
report is counted apart).

Every variant is judged by scripts/silence.py against the whole file's dump:

- "whole": the model equals the whole file's;
- "told": it differs, and a report says so; every report on a property stream must carry its
  directory `entry` and its stream `position` in its fields ("unplaced" otherwise);
- "as written": it differs with no report, and the changed streams' standard properties (title
  ... company), read by this script on the format's own terms (see written_values), are what the
  dump shows, and the custom properties are the whole file's: a changed byte of a value that the
  file holds as its new value (a letter of a title, a digit of a time), which no reader could tell
  from the original;
- "silent": any other difference without a report; "refused": the workbook was refused, which a
  property stream never costs.

Beside the verdict, the damage's reach: a property whose table entry and value (up to the next
value of its section, or the section's end) lie wholly apart from the changed byte, before a cut,
in a section whose size, count, code page and dictionary the change leaves alone, and in a stream
whose header and section list it leaves alone, must keep the whole file's value ("beyond" counts
the variants where one does not). A change in the section of the custom properties reaches them
all (their names and values are matched through the dictionary).

The summary goes to standard output: variants, and how many were whole, told, as written, silent,
refused, unplaced, beyond and with a sanitizer report; the exit status is 1 when any variant is
silent, refused, unplaced, beyond or has a sanitizer report. Not part of CI; the closing note of
the change gives the figures.
"""
import argparse
import collections
import datetime
import json
import os
import struct
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402 - the sweeps' judge of silent losses


brs = silence.load_script("biff_record_sweep", "biff-record-sweep.py")

SUMMARY, DOC_SUMMARY = "\x05SummaryInformation", "\x05DocumentSummaryInformation"
# The dump's keys of the standard properties: (stream, section, property id).
STANDARD = {
    "title": (SUMMARY, 0, 2), "subject": (SUMMARY, 0, 3), "author": (SUMMARY, 0, 4),
    "keywords": (SUMMARY, 0, 5), "comments": (SUMMARY, 0, 6), "template": (SUMMARY, 0, 7),
    "lastSavedBy": (SUMMARY, 0, 8), "revision": (SUMMARY, 0, 9), "lastPrinted": (SUMMARY, 0, 11),
    "created": (SUMMARY, 0, 12), "lastSaved": (SUMMARY, 0, 13), "application": (SUMMARY, 0, 18),
    "category": (DOC_SUMMARY, 0, 2), "manager": (DOC_SUMMARY, 0, 14), "company": (DOC_SUMMARY, 0, 15),
}
END = 0xFFFFFFFE
FREE = 0xFFFFFFFF


# ---------------------------------------------------------------------------------------------
# Compound files

def _tree(entries):
    """Left, right and child links of a directory: the streams as a balanced binary tree in the
    format's order (shorter names first, then by upper-case text), all black, under the root."""
    order = sorted(range(1, len(entries)), key=lambda i: (len(entries[i][0]), entries[i][0].upper()))
    links = {i: [FREE, FREE, FREE] for i in range(len(entries))}

    def build(items):
        if not items:
            return FREE
        mid = len(items) // 2
        node = items[mid]
        links[node][0] = build(items[:mid])
        links[node][1] = build(items[mid + 1:])
        return node

    links[0][2] = build(order)
    return links


def compound_file(streams):
    """A version 3 compound file holding the named streams ({name: bytes}) under its root: streams
    under 4096 bytes in the mini stream, the others in sectors of their own."""
    sectors = []  # 512-byte sectors after the header, FAT sectors left out (placed first later)
    chains = []   # (first sector index into `sectors`, count) of each regular chain

    def add_chain(data):
        data = data + b"\0" * (-len(data) % 512)
        first = len(sectors)
        for k in range(0, len(data), 512):
            sectors.append(data[k:k + 512])
        chains.append((first, len(data) // 512))
        return first

    names = list(streams)
    mini_data = b""
    mini_fat = []
    placed = {}
    for name in names:
        data = streams[name]
        if len(data) < 4096:
            if not data:
                placed[name] = (END, 0, True)
                continue
            first = len(mini_data) // 64
            padded = data + b"\0" * (-len(data) % 64)
            count = len(padded) // 64
            mini_fat += [first + k + 1 for k in range(count - 1)] + [END]
            mini_data += padded
            placed[name] = (first, len(data), True)
    entries = [("Root Entry", 5, None, 0)] + [(name, 2, None, len(streams[name])) for name in names]
    # Directory: one entry of 128 bytes each, four a sector.
    dir_sectors = (len(entries) + 3) // 4
    dir_first = len(sectors)
    for _ in range(dir_sectors):
        sectors.append(b"")
    chains.append((dir_first, dir_sectors))
    mini_fat_first = END
    if mini_fat:
        raw = struct.pack("<%dI" % len(mini_fat), *mini_fat)
        mini_fat_first = add_chain(raw)
    mini_fat_count = (len(mini_fat) * 4 + 511) // 512
    root_first = add_chain(mini_data) if mini_data else END
    for name in names:
        if name not in placed:
            placed[name] = (add_chain(streams[name]), len(streams[name]), False)
    n = len(sectors)
    fats = 1
    while fats * 128 < n + fats:
        fats += 1
    assert fats <= 109, "too large for a header-only DIFAT"
    shift = fats  # the FAT sectors come first

    def at(k):
        return k + shift if k not in (END, FREE) else k

    fat = [0xFFFFFFFD] * fats + [FREE] * n
    for first, count in chains:
        for k in range(count):
            fat[first + k + shift] = first + k + 1 + shift if k < count - 1 else END
    fat += [FREE] * (fats * 128 - len(fat))
    links = _tree(entries)

    def entry(i, name, kind, start, size):
        raw = (name + "\0").encode("utf-16-le")
        left, right, child = links[i]
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1)
                + struct.pack("<III", left, right, child) + b"\0" * 36 + struct.pack("<IQ", start, size))

    directory = entry(0, "Root Entry", 5, at(root_first), len(mini_data))
    for i, name in enumerate(names, 1):
        first, size, mini = placed[name]
        directory += entry(i, name, 2, first if mini else at(first), size)
    directory = directory.ljust(dir_sectors * 512, b"\0")
    for k in range(dir_sectors):
        sectors[dir_first + k] = directory[k * 512:(k + 1) * 512]
    difat = list(range(fats)) + [FREE] * (109 - fats)
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, fats, at(dir_first), 0, 4096,
                                        at(mini_fat_first) if mini_fat else END, mini_fat_count if mini_fat else 0,
                                        END, 0)
              + struct.pack("<109I", *difat))
    body = b"".join(s.ljust(512, b"\0") for s in sectors)
    return header + struct.pack("<%dI" % len(fat), *fat) + body


# ---------------------------------------------------------------------------------------------
# Property streams

class PropertyStream:
    """A property-set stream's layout: the byte ranges of its header and section list, and of each
    section's size and count, table and values."""

    def __init__(self, data):
        self.data = data
        self.header_end = 0
        self.sections = []  # (start, end, [(id, entry offset, value start, value end)])
        if len(data) < 28:
            return
        count = struct.unpack_from("<I", data, 24)[0]
        if count > 4:
            return
        self.header_end = 28 + 20 * count
        for s in range(count):
            at = 28 + 20 * s + 16
            if at + 4 > len(data):
                return
            start = struct.unpack_from("<I", data, at)[0]
            if start + 8 > len(data):
                continue
            size, props = struct.unpack_from("<II", data, start)
            end = min(start + size, len(data))
            table = []
            for i in range(min(props, (len(data) - start - 8) // 8)):
                pid, offset = struct.unpack_from("<II", data, start + 8 + 8 * i)
                table.append((pid, start + 8 + 8 * i, start + offset))
            starts = sorted(v for _, _, v in table)
            props_out = []
            for pid, entry_at, value in table:
                later = [v for v in starts if v > value]
                props_out.append((pid, entry_at, value, min(later) if later else end))
            self.sections.append((start, end, props_out))

    def places(self, sample):
        """The bytes every variant kind takes: the header, section lists, sizes, counts and tables
        whole, and sample bytes spread over the values."""
        head = set(range(min(self.header_end, len(self.data))))
        values = []
        for start, _, props in self.sections:
            head.update(range(start, min(start + 8, len(self.data))))
            for _, entry_at, value, value_end in props:
                head.update(range(entry_at, entry_at + 8))
                values.extend(range(value, min(value_end, len(self.data))))
        values = sorted(set(values) - head)
        picked = set(values[int(k * len(values) / sample)] for k in range(sample)) if len(values) > sample else set(values)
        return sorted(p for p in head | picked if p < len(self.data))

    def reached(self, stream, place, cut):
        """The (stream, section, property id) a change at place reaches; None when it reaches the
        whole stream."""
        if place < self.header_end:
            return None
        out = set()
        for k, (start, end, props) in enumerate(self.sections):
            in_section = start <= place < end
            codepage_or_names = any(pid in (0, 1) and (entry_at <= place < entry_at + 8 or value <= place < value_end)
                                    for pid, entry_at, value, value_end in props)
            whole_section = (start <= place < start + 8) or codepage_or_names or (in_section and k == 1)
            for pid, entry_at, value, value_end in props:
                hit = entry_at <= place < entry_at + 8 or value <= place < value_end
                if cut:
                    hit = hit or place < value_end or place < entry_at + 8
                if whole_section or hit or (cut and place < start + 8):
                    out.add((stream, k, pid))
        return out


def standard_values(doc):
    props = doc.get("documentProperties") or {}
    return {key: props.get(key) for key in STANDARD}


def codec(codepage):
    return {65001: "utf-8", 1200: "utf-16-le", 0: "cp1252"}.get(codepage, "cp%d" % codepage)


def written_values(streams):
    """The standard properties as the changed streams write them, read in this script on the
    format's own terms (python3-olefile drops every zero byte of a text, which the format keeps
    but for those at its end): a text of count - 1 bytes without its trailing zeros, decoded with
    the section's code page (1252 without one; bytes the code page cannot decode as the
    replacement character), a file time as 1601-01-01 plus its 100-nanosecond ticks, an integer
    in decimal. None when a standard property's value cannot be read so."""
    out = {key: None for key in STANDARD}
    for stream in (SUMMARY, DOC_SUMMARY):
        data = streams[stream]
        layout = PropertyStream(data)
        if not layout.sections:
            continue
        start, end, props = layout.sections[0]
        values = {pid: value for pid, _, value, _ in props}
        codepage = 1252
        try:
            if 1 in values:
                kind, cp = struct.unpack_from("<IH", data, values[1])
                codepage = cp if kind == 2 else codepage
            "".encode(codec(codepage))
        except (struct.error, LookupError):
            return None
        for key, (where, _, pid) in STANDARD.items():
            if where != stream or pid not in values:
                continue
            try:
                at = values[pid]
                kind = struct.unpack_from("<I", data, at)[0]
                if kind in (8, 30):
                    count = struct.unpack_from("<i", data, at + 4)[0]
                    if count > 1:
                        raw = data[at + 8:at + 8 + count - 1]
                        if len(raw) < count - 1:
                            return None
                        out[key] = raw.rstrip(b"\0").decode(codec(codepage), "replace") or None
                elif kind == 31:
                    count = struct.unpack_from("<i", data, at + 4)[0]
                    if count > 1:
                        raw = data[at + 8:at + 8 + 2 * (count - 1)]
                        while raw.endswith(b"\0\0"):
                            raw = raw[:-2]
                        out[key] = raw.decode("utf-16-le", "replace") or None
                elif kind == 64:
                    ticks = struct.unpack_from("<Q", data, at + 4)[0]
                    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(milliseconds=ticks // 10000)
                    out[key] = t.strftime("%Y-%m-%dT%H:%M:%SZ").rjust(20, "0")
                elif kind == 0:
                    out[key] = None
                elif kind in (2, 3):
                    out[key] = str(struct.unpack_from("<h" if kind == 2 else "<i", data, at + 4)[0])
                else:
                    return None
            except (struct.error, OverflowError, ValueError):
                return None
    return out


def property_reports(doc):
    return [r for r in doc.get("reports") or []
            if "SummaryInformation" in (r.get("message") or "") or "document propert" in (r.get("message") or "")]


def outside_properties(whole, doc):
    a = {k: v for k, v in silence.model_of(whole).items() if k != "documentProperties"}
    b = {k: v for k, v in silence.model_of(doc).items() if k != "documentProperties"}
    return silence.first_difference(a, b)


def kept_beyond(whole, doc, unreached):
    """The first property the damage does not reach whose value the variant does not keep."""
    w, d = whole.get("documentProperties") or {}, doc.get("documentProperties") or {}
    for key, where in STANDARD.items():
        if where in unreached and w.get(key) != d.get(key):
            return key
    return None


# ---------------------------------------------------------------------------------------------

def sources(corpus, count, only=None):
    found = []
    for name, path in brs.corpus_workbooks(corpus):
        if only and name not in only:
            continue
        try:
            if not olefile.isOleFile(path):
                continue
            with olefile.OleFileIO(path) as ole:
                names = {"/".join(e): "/".join(e) for e in ole.listdir()}
                book = "Workbook" if "Workbook" in names else "Book" if "Book" in names else None
                if not book or SUMMARY not in names or DOC_SUMMARY not in names:
                    continue
                streams = {n: ole.openstream(n).read() for n in (book, SUMMARY, DOC_SUMMARY)}
        except Exception:
            continue
        if brs.Stream(path, book, streams[book], True).encrypted:
            continue
        found.append((sum(len(v) for v in streams.values()), name, streams))
    found.sort(key=lambda f: (f[0], f[1]))
    return [(name, streams) for _, name, streams in found[:count]]


def variants(streams, sample):
    for stream in (SUMMARY, DOC_SUMMARY):
        layout = PropertyStream(streams[stream])
        for place in layout.places(sample):
            for kind in ("flip", "cut"):
                data = bytearray(streams[stream])
                if kind == "flip":
                    data[place] ^= 0xFF
                else:
                    del data[place:]
                changed = dict(streams)
                changed[stream] = bytes(data)
                yield stream, place, kind, changed, layout.reached(stream, place, kind == "cut")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--files", type=int, default=6)
    ap.add_argument("--sample", type=int, default=24)
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--only", nargs="*", help="these corpus files (names) in place of the smallest ones")
    ap.add_argument("--list", action="store_true", help="list every variant that fails")
    ap.add_argument("--keep", help="write the failing variants into this folder")
    args = ap.parse_args()

    counts = collections.Counter()
    failures = []
    with tempfile.TemporaryDirectory(prefix="propsweep") as tmp:
        for name, streams in sources(args.corpus, args.files, args.only):
            base = os.path.join(tmp, "whole.xls")
            with open(base, "wb") as f:
                f.write(compound_file(streams))
            (whole, report), = brs.dump(args.dump, [base])
            if "error" in whole or whole.get("reports"):
                print(f"{name}: the whole file is refused or reports: "
                      f"{json.dumps(whole.get('error') or whole.get('reports'))[:300]}")
                counts["whole file fails"] += 1
                continue
            every = [v for k, v in enumerate(variants(streams, args.sample)) if k % args.every == 0]
            paths = []
            for k, (stream, place, kind, changed, reach) in enumerate(every):
                path = os.path.join(tmp, f"v{k}.xls")
                with open(path, "wb") as f:
                    f.write(compound_file(changed))
                paths.append(path)
            batches = [paths[k:k + args.batch] for k in range(0, len(paths), args.batch)]
            with ThreadPoolExecutor(args.jobs) as pool:
                results = [r for batch in pool.map(lambda b: brs.dump(args.dump, b), batches) for r in batch]
            for (stream, place, kind, changed, reach), path, (doc, sanitizer) in zip(every, paths, results):
                counts["variants"] += 1
                label = f"{name} {'SI' if stream == SUMMARY else 'DSI'} {kind} at {place}"
                problems = []
                if sanitizer:
                    counts["sanitizer"] += 1
                    problems.append("sanitizer: " + sanitizer)
                verdict, where = silence.judge(whole, doc)
                if verdict == "silent":
                    mine = written_values(changed)
                    if mine is not None and standard_values(doc) == mine and \
                            (doc.get("documentProperties") or {}).get("custom") == \
                            (whole.get("documentProperties") or {}).get("custom"):
                        verdict = "as written"
                counts[verdict] += 1
                if verdict in ("silent", "refused"):
                    problems.append(f"{verdict}: {where if verdict == 'silent' else doc['error'].get('message')}")
                if verdict != "refused":
                    other = outside_properties(whole, doc)
                    if other:
                        problems.append("differs outside the properties at " + other)
                    unplaced = [r["message"] for r in property_reports(doc)
                                if r.get("entry") is None or r.get("position") is None]
                    if unplaced:
                        counts["unplaced"] += 1
                        problems.append("unplaced: " + unplaced[0][:200])
                    if reach is not None:
                        whole_ids = {(s, k, pid) for (s, k, pid) in STANDARD.values()}
                        lost = kept_beyond(whole, doc, whole_ids - reach)
                        if lost:
                            counts["beyond"] += 1
                            problems.append(f"beyond: {lost} {json.dumps((whole.get('documentProperties') or {}).get(lost))}"
                                            f" -> {json.dumps((doc.get('documentProperties') or {}).get(lost))}")
                if problems:
                    failures.append((label, problems))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        safe = label.replace(" ", "_")
                        with open(os.path.join(args.keep, safe + ".xls"), "wb") as f:
                            f.write(compound_file(changed))
            print(f"{name}: {len(every)} variants", flush=True)

    if args.list:
        for label, problems in failures:
            print(label + ": " + "; ".join(problems))
    keys = ["variants", "whole", "told", "as written", "silent", "refused", "unplaced", "beyond", "sanitizer",
            "whole file fails"]
    print(", ".join(f"{k}: {counts[k]}" for k in keys))
    bad = sum(counts[k] for k in ("silent", "refused", "unplaced", "beyond", "sanitizer", "whole file fails"))
    sys.exit(1 if bad or failures else 0)


if __name__ == "__main__":
    main()
