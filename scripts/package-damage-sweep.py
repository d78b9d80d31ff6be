#!/usr/bin/python3
"""Damages the packages of the shared corpus and of tests/data one part at a time and checks that
each variant opens with what the damage does not reach, or is refused naming a part the package
cannot be read without.

    /usr/bin/python3 scripts/package-damage-sweep.py --dump build/rel/tools/tabulo-dump [--corpus DIR]
        [--packages N] [--limit N] [--kinds K,...] [--shuffle SEED] [--entries REGEX] [--every N [--from K]]
        [--stop-after SECONDS] [--jobs N] [--progress N]
        [--list] [--keep DIR]

It runs every variant unless asked for fewer: --limit N (the first N), --every N (a share), --from K
(from the Kth on, or with --every the first taken), --stop-after.

Six kinds of variant, each package in turn:
- "remove": one zip entry left out (every entry of the package);
- "flip": one byte in the middle of an entry's deflate data turned into its complement (every
  deflated entry), the entry's CRC left as it was;
- "flip-head": the same for every byte of the first 32 of an entry's deflate data (where a damage
  leaves nothing of the part to inflate);
- "no-target": the Target attribute of one internal relationship dropped (every relationship of
  every relationships part);
- "rel-byte": one byte of the first relationship (<Relationship .../>) of a relationships part
  turned into a "<" (a "<" into an "x"), every byte of it in turn;
- "method": one entry given compression method 99, which no reader knows (every entry).
A "flip-head", "rel-byte" and "method" variant is judged as a "flip", a "no-target" of the first
relationship and a "remove" are.

A variant opens right when tabulo-dump --cells gives it the same sheets as its package and every
cell (reference, type and value) of the sheets the damage does not reach equal to the package's.
On the damaged sheet (its part flipped, removed, or no longer named by the workbook's relationship)
cells may be missing; where the damage reaches the shared strings, a text cell may be left out,
blank or empty text, never another type (a flipped strings part may give other text past the
damage, counted with the changes past the damage); a flipped sheet must keep, equal, every cell that ends before the first byte
that inflates otherwise than in the package (found with Python's zlib), and the cells it keeps past
that byte are counted apart ("changed past the damage": the CRC-32 is what tells of those). A
flipped entry that inflates to its end without an error, into other bytes, is told by the zip
reader's CRC-32 check alone: a variant whose cells differ is right as "changed, told by its
checksum" when a report says the part "does not match its checksum" and names it, and is marked
"inflating silently" otherwise. The figures also say how many such variants were told, and whether
any other variant was. A
refusal is right only for a damaged workbook part, package or workbook relationships part, or
content-types part (and a dropped target of the package's relationship to the workbook), and only
when its message names that part. A removed part that the package reads as bytes (a picture, an
embedded object or control and the parts below it) is a missing part: under the file object's
default error settings that refuses the package with "doesn't contain the part" naming it, which is
counted apart as a refusal by the missing-part setting (right when it names the removed part).

With a tabulo-dump whose documents carry the load's reports (a "reports" list whose items are
texts or objects with a "message" and maybe a "part"), the reports that name no part of the package
are counted, apart from those the sound package gives too (they tell of the package, not of the
damage). With the test build's tool (--dump build/test/tools/tabulo-dump) the sanitizers'
reports are counted too, as scripts/mutation-sweep.py does.

Whatever else is judged, every variant is judged against its whole package by scripts/silence.py:
a model that differs from the package's (anything the dump shows) with no report is a silent loss,
a failure; the sweep prints their count and the first of them. The "rel-byte" variants damage XML:
those that open with a model of their own but without a report naming the relationships part with
its line and column, and the refusals that tell of a break without its line and column, are
counted apart.

Beside its own variants the sweep runs the changed-byte variants of scripts/changed_bytes.py: one
byte replaced by an "X" and by its complement at every byte of each part's root start tag, of every
start tag that names a relationship, of every relationship, and of each part's first and last 64
bytes, each judged by scripts/silence.py alone (a value changed as written is no loss). They are
many (about two million over the corpus and tests/data): --changes-every N runs a sample spread
over every package and part, --changes-only runs them alone, --no-changes none.

Not part of CI; the closing note of the change gives the figures. The exit status is 1 on any
failure: a variant that is not right, a variant silent or told of another part than the damaged
one, a sanitizer report, a report on a whole package, and a failure of the changed bytes or the
names set.
"""
import argparse
import collections
import importlib.util
import json
import os
import random
import re
import struct
import sys
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("mutation_sweep", os.path.join(ROOT, "scripts", "mutation-sweep.py"))
sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sweep)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402
import changed_bytes  # noqa: E402
import forked_pool  # noqa: E402

REL_TAG = re.compile(rb"<(?:\w+:)?Relationship\b[^>]*>", re.S)
TARGET = re.compile(rb"\sTarget\s*=\s*(\"[^\"]*\"|'[^']*')")
ATTR = re.compile(rb"([\w:]+)\s*=\s*(\"[^\"]*\"|'[^']*')")
# Flipped variants whose entry inflates to its end without an error, into other bytes: only the
# CRC-32 tells of them.
SILENT = set()
CHECKSUM_TEXT = "does not match its checksum"
# A refusal that tells of a break of a part's XML: it gives the line and column.
BREAK = re.compile(r"not well-formed|Invalid XML file|end of the xml file|Namespace not found", re.I)
RIGHT = ("opens right", "refused naming the part", "refused by the missing-part setting",
         "changed, told by its checksum")
CELL_END = re.compile(rb"<(?:\w+:)?c\b[^>]*?\br\s*=\s*[\"']([A-Z]+[0-9]+)[\"'][^>]*?(?:/>|>.*?</(?:\w+:)?c\s*>)", re.S)


# A relationship's target as a zip entry name, from the source part's entry name.
resolve = silence.resolve_target


def rels_part(entry):
    folder, _, name = entry.rpartition("/")
    return (folder + "/" if folder else "") + "_rels/" + name + ".rels"


def relationships(data):
    """(id, type, target, external) of each relationship."""
    found = []
    for tag in REL_TAG.findall(data):
        attrs = {k.split(b":")[-1].decode(): v[1:-1].decode("utf-8", "replace") for k, v in ATTR.findall(tag)}
        found.append((attrs.get("Id", ""), attrs.get("Type", ""), attrs.get("Target", ""),
                      attrs.get("TargetMode") == "External"))
    return found


class Package:
    """What the sweep needs to know of a package: its entries, the workbook part, and the part of each
    sheet in order."""

    def __init__(self, path):
        self.path = path
        with zipfile.ZipFile(path) as z:
            self.infos = z.infolist()
            self.names = {i.filename.lower(): i.filename for i in self.infos}
            read = lambda name: z.read(self.names[name.lower()]) if name.lower() in self.names else b""
            self.main = ""
            for _, type_, target, _ in relationships(read("_rels/.rels")):
                if type_.endswith("/officeDocument"):
                    self.main = resolve("", target)
                    break
            self.main_rels = rels_part(self.main) if self.main else ""
            by_id = {i: resolve(self.main, t) for i, _, t, ext in relationships(read(self.main_rels)) if not ext}
            rels = relationships(read(self.main_rels))
            self.strings = next((resolve(self.main, t).lower() for _, ty, t, ext in rels
                                 if ty.endswith("/sharedStrings") and not ext), "")
            workbook = read(self.main)
            self.sheets = []
            for tag in re.findall(rb"<(?:\w+:)?sheet\b[^>]*>", workbook):
                attrs = {k.split(b":")[-1].decode(): v[1:-1].decode() for k, v in ATTR.findall(tag)}
                self.sheets.append(by_id.get(attrs.get("id", ""), ""))
            self.data = {i.filename: z.read(i.filename) for i in self.infos}

    def refusing(self):
        """Entries whose damage may refuse the package."""
        return {"[content_types].xml", "_rels/.rels", self.main.lower(), self.main_rels.lower()}


HEAD_BYTES = 32


def variants_of(pkg, kinds=None):
    """(kind, entry, n): n is the relationship of a "no-target", the byte of the deflate data of a
    "flip-head" or of the part of a "rel-byte"."""
    out = []
    for info in pkg.infos:
        out.append(("remove", info.filename, None))
    for info in pkg.infos:
        if info.compress_type == zipfile.ZIP_DEFLATED and info.compress_size > 0:
            out.append(("flip", info.filename, None))
            out += [("flip-head", info.filename, k) for k in range(min(HEAD_BYTES, info.compress_size))
                    if k != info.compress_size // 2]
    for info in pkg.infos:
        if info.filename.lower().endswith(".rels"):
            for n, tag in enumerate(REL_TAG.findall(pkg.data[info.filename])):
                if TARGET.search(tag) and b"External" not in tag:
                    out.append(("no-target", info.filename, n))
            first = REL_TAG.search(pkg.data[info.filename])
            if first:
                out += [("rel-byte", info.filename, k) for k in range(first.start(), first.end())]
    for info in pkg.infos:
        out.append(("method", info.filename, None))
    return [v for v in out if not kinds or v[0] in kinds]


def changed_byte(b):
    """What a "rel-byte" variant puts in place of a byte of the first relationship: a "<" (a stray
    one inside the start tag, or one that starts a tag too early), or for a "<" a letter."""
    return b"x" if b == ord("<") else b"<"


def with_method(raw, info, method):
    """The archive with the entry's compression method (local header and directory) set to method."""
    raw = bytearray(raw)
    raw[info.header_offset + 8:info.header_offset + 10] = struct.pack("<H", method)
    at = raw.rfind(b"PK\x05\x06")
    central = struct.unpack("<I", raw[at + 16:at + 20])[0]
    while raw[central:central + 4] == b"PK\x01\x02":
        n, m, k = struct.unpack("<HHH", raw[central + 28:central + 34])
        if struct.unpack("<I", raw[central + 42:central + 46])[0] == info.header_offset:
            raw[central + 10:central + 12] = struct.pack("<H", method)
            break
        central += 46 + n + m + k
    return bytes(raw)


def data_start(raw, info):
    h = raw[info.header_offset:info.header_offset + 30]
    return info.header_offset + 30 + struct.unpack("<H", h[26:28])[0] + struct.unpack("<H", h[28:30])[0]


def write_variant(pkg, kind, entry, n, target):
    """Writes the variant; for a flip, the offset in the entry's inflated content from which it differs
    from the package's (None when it inflates the same)."""
    if kind == "method":
        with open(pkg.path, "rb") as f:
            raw = f.read()
        info = next(i for i in pkg.infos if i.filename == entry)
        with open(target, "wb") as f:
            f.write(with_method(raw, info, 99))
        return None
    if kind in ("flip", "flip-head"):
        with open(pkg.path, "rb") as f:
            raw = bytearray(f.read())
        info = next(i for i in pkg.infos if i.filename == entry)
        start = data_start(raw, info)
        at = start + (info.compress_size // 2 if n is None else n)
        raw[at] ^= 0xFF
        with open(target, "wb") as f:
            f.write(raw)
        d = zlib.decompressobj(-15)
        out = b""
        failed = False
        try:
            data = bytes(raw[start:start + info.compress_size])
            for k in range(0, len(data), 256):
                out += d.decompress(data[k:k + 256])
        except zlib.error:
            failed = True
        original = pkg.data[entry]
        if not failed and d.eof and out != original:
            SILENT.add(target)
        for i in range(min(len(out), len(original))):
            if out[i] != original[i]:
                return i
        return len(out) if len(out) < len(original) or not d.eof else None
    with zipfile.ZipFile(pkg.path) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            if kind == "remove" and item.filename == entry:
                continue
            data = zin.read(item.filename)
            if kind == "no-target" and item.filename == entry:
                tags = list(REL_TAG.finditer(data))
                m = tags[n]
                data = data[:m.start()] + TARGET.sub(b"", m.group(0), count=1) + data[m.end():]
            if kind == "rel-byte" and item.filename == entry:
                data = data[:n] + changed_byte(data[n]) + data[n + 1:]
            zout.writestr(item, data)
    return None


def sheet_cells(doc):
    if "error" in doc:
        return None
    return [{c["ref"]: (c.get("type"), json.dumps(c.get("value"), sort_keys=True)) for c in (s.get("cells") or [])}
            for s in doc.get("sheets") or []]


def damaged_sheet(pkg, kind, entry, n):
    """The index of the sheet the variant may cost cells, or None."""
    target = entry
    if kind == "rel-byte":
        kind, n = "no-target", 0
    if kind == "no-target":
        rels = relationships(pkg.data[entry])
        source = entry.replace("_rels/", "")[:-5]
        target = resolve(source, rels[n][2]) if n < len(rels) else ""
    lowered = [s.lower() for s in pkg.sheets]
    return lowered.index(target.lower()) if target.lower() in lowered else None


def reaches_strings(pkg, kind, entry, n):
    """Whether the variant damages the shared strings part or drops the workbook's relationship to it."""
    if not pkg.strings:
        return False
    if kind == "rel-byte":
        kind, n = "no-target", 0
    if kind != "no-target":
        return entry.lower() == pkg.strings
    rels = relationships(pkg.data[entry])
    source = entry.replace("_rels/", "")[:-5]
    return entry.lower() == pkg.main_rels.lower() and n < len(rels) and resolve(source, rels[n][2]).lower() == pkg.strings


def emptied(was, now):
    """A text cell whose string is gone: left out, blank, or empty text; never another type."""
    return was[0] == "text" and (now is None or now[0] == "blank" or now == ("text", '""'))


def report_text(r):
    text = r if isinstance(r, str) else (r.get("part") or "") + " " + (r.get("message") or "")
    # The variant's file name stands where the package's did.
    return re.sub(r"[\w.-]+\.xls[xm]\b", "FILE", text)


def names_a_part(text, pkg):
    low = text.lower()
    return any(name in low for name in pkg.names) or "[content_types].xml" in low or "_rels/.rels" in low


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--packages", type=int, default=0, help="only the first N packages (0: all)")
    ap.add_argument("--limit", type=int, default=0, help="at most this many variants (0: every one)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true", help="list the variants that are not right")
    ap.add_argument("--keep", help="copy the variants that are not right into this folder")
    ap.add_argument("--kinds", help="only variants of these kinds (comma-separated: remove,flip,flip-head,"
                                    "no-target,rel-byte,method)")
    ap.add_argument("--shuffle", type=int, help="run the variants in an order drawn with this seed")
    ap.add_argument("--entries", help="only variants of the entries whose name this regular expression finds")
    ap.add_argument("--every", type=int, default=1,
                    help="only every Nth variant (a share spread over every package, kind and part)")
    ap.add_argument("--from", dest="first", type=int, default=0, help="with --every, the first variant taken")
    ap.add_argument("--stop-after", type=float, default=0,
                    help="start no batch after this many seconds, and sum up what ran (0: run all)")
    ap.add_argument("--progress", type=int, default=0, help="tell on stderr after every N variants")
    changed_bytes.add_arguments(ap)
    args = ap.parse_args()
    started = time.monotonic()

    sources = sweep.packages(args.corpus)
    if args.packages:
        sources = sources[:args.packages]
    dumped = sweep.dump(args.dump, sources)
    originals = {}
    sound_reports = {}
    whole_docs = {}
    for path, (doc, _) in zip(sources, dumped):
        cells = sheet_cells(doc)
        if cells is not None:
            originals[path] = cells
            whole_docs[path] = doc
            sound_reports[path] = {report_text(r) for r in doc.get("reports") or []}
    base_failures, base_sanitized = silence.whole_base_failures(dumped, ROOT)
    if args.changes_only or args.names_only:
        failed = changed_bytes.run_from_args(args, sources, whole_docs, sweep.dump, args.jobs)
        return silence.exit_status({"whole packages with reports": len(base_failures),
                                    "sanitizer reports in the packages": base_sanitized,
                                    "changed bytes and names": failed})
    pkgs = {}
    variants = []
    for path in sources:
        if path not in originals:
            continue
        try:
            pkgs[path] = Package(path)
        except (zipfile.BadZipFile, KeyError, OSError, zlib.error, NotImplementedError):
            continue
        for kind, entry, n in variants_of(pkgs[path], args.kinds.split(",") if args.kinds else None):
            if not args.entries or re.search(args.entries, entry):
                variants.append((path, kind, entry, n))
    if args.shuffle is not None:
        random.Random(args.shuffle).shuffle(variants)
    total_variants = len(variants)
    variants = variants[args.first::max(args.every, 1)]
    if args.limit:
        variants = variants[:args.limit]

    total = 0
    with tempfile.TemporaryDirectory() as tmp:
        def run(first):
            """Writes, dumps and judges one batch in a forked worker. Reading a large package's
            documents and their cells is most of a sweep's time, so it is done here, and the worker
            gives back what the judging below needs: the documents' error and reports, their cells
            and the verdict of silence.judge."""
            if args.stop_after and time.monotonic() - started > args.stop_after:
                return []
            batch = variants[first:first + args.batch]
            files, points = [], []
            for i, (path, kind, entry, n) in enumerate(batch):
                target = os.path.join(tmp, "v%06d.xlsx" % (first + i))
                points.append(write_variant(pkgs[path], kind, entry, n, target))
                files.append(target)
            docs = sweep.dump(args.dump, files)
            out = []
            for (path, kind, entry, n), point, (doc, sanitizer), file in zip(batch, points, docs, files):
                verdict, where = silence.judge(whole_docs[path], doc, part=entry)
                places = (len(doc.get("reports") or []),) + silence.unplaced(doc) \
                    if "error" not in doc and silence.is_package(doc) else None
                slim = {k: doc[k] for k in ("error", "reports") if k in doc}
                out.append(((path, kind, entry, n), point, file in SILENT, slim, sheet_cells(doc), sanitizer,
                            verdict, where, places, file))
                if not args.keep:
                    os.unlink(file)
            return out

        # Judged as they come: holding every variant's document at once takes more memory than
        # the machine has on the head flips.
        def windows():
            for chunk in forked_pool.map_forked(run, range(0, len(variants), args.batch), args.jobs):
                yield from chunk

        results = windows()

        outcomes = collections.Counter()
        by_kind = collections.Counter()
        listed = []
        changed_past = 0
        type_changes = 0
        unnamed = collections.Counter()
        retyped = collections.Counter()
        sound_without_part = 0
        strings_emptied = 0
        reports_total = 0
        reports_without_part = 0
        have_reports = False
        sanitized = 0
        silent_total = silent_told = told_elsewhere = 0
        untold = collections.Counter()
        tally = silence.Tally()
        unplaced = collections.Counter()
        for (path, kind, entry, n), point, inflates_silently, doc, cells, sanitizer, verdict, where, places, file \
                in results:
            total += 1
            if args.progress and total % args.progress == 0:
                print("... %d of %d" % (total, len(variants)), file=sys.stderr, flush=True)
            pkg = pkgs[path]
            label = "%s %s %s %s" % (os.path.relpath(path, ROOT), kind, entry, n)
            tally.count(label, verdict, where)
            if places:
                tally.count_places(label, *places)
            if verdict in ("silent", "told elsewhere"):
                listed.append(("silent loss" if verdict == "silent" else verdict, os.path.basename(path), kind, entry,
                               n, ""))
            if kind == "rel-byte" and not sanitizer and verdict == "told":
                # The damage is in XML: some report names the part, its line and its column.
                if not any(isinstance(r, dict) and (r.get("part") or "").lstrip("/").lower() == entry.lower()
                           and r.get("line") and r.get("column") for r in doc["reports"]):
                    unplaced[entry.rsplit("/", 1)[-1]] += 1
                    listed.append(("no report places the damage", os.path.basename(path), kind, entry, n,
                                   "; ".join((r.get("message") if isinstance(r, dict) else r)[:100]
                                             for r in doc["reports"][:2])))
            elif kind == "rel-byte" and "error" in doc and BREAK.search(doc["error"]["message"]) and not re.search(
                    r"line \d+, column \d+", doc["error"]["message"]):
                unplaced["refusal of " + entry.rsplit("/", 1)[-1]] += 1
                listed.append(("refusal names no place", os.path.basename(path), kind, entry, n,
                               doc["error"]["message"][:160]))
            # Whether a report tells that the damaged entry does not match its checksum.
            # (relationships parts go by their entry names, without a leading "/").
            told = not sanitizer and any(
                CHECKSUM_TEXT in report_text(r) and entry.lower() in report_text(r).lower()
                for r in doc.get("reports") or [])
            if inflates_silently:
                silent_total += 1
                silent_told += told
                if not told:
                    untold[re.sub(r"\d+", "N", entry)] += 1
            elif not sanitizer and any(CHECKSUM_TEXT in report_text(r) for r in doc.get("reports") or []):
                told_elsewhere += 1
            if sanitizer:
                sanitized += 1
                outcome, why = "sanitizer", sanitizer
            else:
                for r in doc.get("reports") or []:
                    have_reports = True
                    reports_total += 1
                    text = report_text(r)
                    if not names_a_part(text, pkg):
                        if text in sound_reports[path]:
                            sound_without_part += 1
                            continue
                        reports_without_part += 1
                        unnamed[(kind, re.sub(r"\d+", "N", text)[:150])] += 1
                original = originals[path]
                if cells is None:
                    message = doc["error"]["message"]
                    right = entry.lower() in pkg.refusing() and (kind not in ("no-target", "rel-byte") or entry.lower() in (
                        "_rels/.rels", pkg.main_rels.lower()))
                    named = names_a_part(message, pkg)
                    outcome = "refused naming the part" if right and named else "refused"
                    if (not right and kind == "remove" and "doesn't contain the part" in message
                            and entry.lower() in message.lower()):
                        outcome = "refused by the missing-part setting"
                    why = message[:160]
                elif len(cells) != len(original):
                    outcome, why = "sheets differ", "%d sheets of %d" % (len(cells), len(original))
                else:
                    damaged = damaged_sheet(pkg, kind, entry, n)
                    strings = reaches_strings(pkg, kind, entry, n)
                    bad = []
                    for i, (now, was) in enumerate(zip(cells, original)):
                        for ref, value in now.items():
                            if ref in was and was[ref][0] != value[0] and not (strings and emptied(was[ref], value)):
                                type_changes += 1
                                retyped[(kind, re.sub(r"\d+", "N", entry), "%s>%s" % (was[ref][0], value[0]),
                                         "damaged sheet" if i == damaged else "other sheet")] += 1
                        if i != damaged:
                            if now != was:
                                for ref in set(now) | set(was):
                                    if now.get(ref) == was.get(ref):
                                        continue
                                    if strings and ref in was and emptied(was[ref], now.get(ref)):
                                        strings_emptied += 1
                                        continue
                                    if (strings and point is not None and ref in now and ref in was
                                            and was[ref][0] == now[ref][0] == "text"):
                                        # A string that inflates otherwise before the inflater stops.
                                        changed_past += 1
                                        continue
                                    bad.append("sheet %d %s" % (i, ref))
                                    break
                            continue
                        for ref, value in now.items():
                            if ref not in was or was[ref] != value:
                                if point is None:
                                    bad.append("sheet %d %s" % (i, ref))
                                else:
                                    changed_past += 1
                        if point is not None:
                            # Every cell that ends before the damage stays, equal.
                            xml = pkg.data[entry]
                            for m in CELL_END.finditer(xml):
                                if m.end() > point:
                                    break
                                ref = m.group(1).decode()
                                if ref in was and now.get(ref) != was[ref]:
                                    bad.append("sheet %d %s before the damage" % (i, ref))
                                    break
                    outcome = "opens right" if not bad else "cells differ"
                    why = ", ".join(bad[:4])
            if outcome not in RIGHT and inflates_silently:
                outcome = "changed, told by its checksum" if told else outcome + ", inflating silently"
            outcomes[outcome] += 1
            by_kind[(kind, outcome)] += 1
            if outcome not in RIGHT:
                listed.append((outcome, os.path.basename(path), kind, entry, n, why))
            if args.keep:
                # Only the failing variants are kept: a whole run writes gigabytes of the others.
                if outcome not in RIGHT or verdict in ("silent", "told elsewhere"):
                    os.makedirs(args.keep, exist_ok=True)
                    os.replace(file, os.path.join(args.keep, os.path.basename(file)))
                else:
                    os.unlink(file)

    right = sum(outcomes[o] for o in RIGHT)
    print("packages %d, variants %d of %d" % (len(pkgs), total, total_variants))
    print("right: %d (%.2f%%): %s" % (right, 100.0 * right / max(total, 1), ", ".join("%s %d" % (o, outcomes[o]) for o in RIGHT)))
    for outcome, count in outcomes.most_common():
        if outcome not in RIGHT:
            print("  %-24s %d" % (outcome, count))
    for kind in ("remove", "flip", "flip-head", "no-target", "rel-byte", "method"):
        print("  %-10s %s" % (kind, ", ".join("%s %d" % (o, c) for (k, o), c in sorted(by_kind.items()) if k == kind)))
    print("cells of a flipped sheet changed past the damage: %d; cells of another type than in the package: %d"
          % (changed_past, type_changes))
    print("text cells left empty where the shared strings are damaged, missing or not related: %d" % strings_emptied)
    if have_reports:
        print("reports: %d, naming no part: %d (and %d more that the sound package gives too)"
              % (reports_total, reports_without_part, sound_without_part))
    else:
        print("reports: this tabulo-dump gives none")
    print("flips inflating to their end into other bytes: %d, told by their checksum naming the part: %d; "
          "other variants with a checksum report: %d" % (silent_total, silent_told, told_elsewhere))
    print("sanitizer reports: %d" % sanitized)
    print("changed relationships whose reports name no line and column of the part: %d%s" % (
        sum(unplaced.values()), "".join("\n  %5d  %s" % (c, e) for e, c in unplaced.most_common(10))))
    print(tally.summary())
    if args.list:
        for key, count in retyped.most_common(20):
            print("cells of another type\t%s\t%d" % ("\t".join(key), count))
        for entry, count in untold.most_common():
            print("inflating silently, no checksum report\t%s\t%d" % (entry, count))
        for (kind, text), count in unnamed.most_common():
            print("report naming no part\t%s\t%d\t%s" % (kind, count, text))
        for item in sorted(listed, key=lambda x: tuple(str(v) for v in x)):
            print("\t".join(str(v) for v in item))
    failed = changed_bytes.run_from_args(args, sources, whole_docs, sweep.dump, args.jobs)
    return silence.exit_status({
        "not right": total - right - sanitized,
        "silent": tally.counts["silent"],
        "told of another part": tally.counts["told elsewhere"],
        "sanitizer reports": sanitized + base_sanitized,
        "whole packages with reports": len(base_failures),
        "changed bytes and names": failed})


if __name__ == "__main__":
    sys.exit(main())
