#!/usr/bin/python3
"""Opens the binary workbooks of the shared corpus and of tests/data whose sheets hold drawings with
their escher data damaged, and checks that a drawing costs its objects from the damage on and
nothing else.

    /usr/bin/python3 scripts/escher-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--per-sheet N] [--limit N] [--jobs N] [--keep DIR] [--verbose] [FILE...]

FILE... takes those workbooks in place of the corpus and tests/data.

A sheet's drawing is the escher data that its MSODRAWING records, their CONTINUE records and the
CONTINUE records behind its OBJ and TXO records carry, as one stream. Every drawing of every BIFF8
workbook is written in two kinds of variant:

  long   one escher container (the drawing's root, its patriarch, each shape of the patriarch, each
         container inside a shape, and every group of shapes however deep) states a length that runs
         4096 bytes past the drawing's data
  cut    the drawing's data stops where a shape starts (a shape of the patriarch or of a group at
         any depth): the record that holds that point is cut there and the drawing's later escher
         records go (the OBJ and TXO records of the lost shapes stay, as a writer that stopped short
         leaves them)

--per-sheet N takes at most N variants of each kind from a drawing (the root and the patriarch
always, and up to N groups besides), spread evenly over it.

The objects a variant must keep: a container that states more than its parent holds is read to
its parent's end, and a shape or group that begins a record inside it ends it, so every object
stays; where the data stops, the damage begins at that shape, and the objects before it stay: every
shape that arrived whole, and every group whose own shape and at least one member stayed (with the
members that stayed). Objects are counted at every depth, groups and the shapes in them alike (by
shape id).

A variant passes when tabulo-dump (--cells) opens it with every cell of the original; the objects
it must keep are all there, and no object comes that the original lacks (a cut, or a shape stating
more, keeps exactly those objects); the load makes one report, naming the drawing record of the
sheet, its stream position and the sheet, and one report of the NOTE record of each comment whose box
went with the damage (a comment that keeps its cell and author but no text and no box), naming the
sheet (those of a sheet told together, "and N more"); every object kept keeps its text, or a report says the text is left out; no report says
position -1 or passes on a platform "Range check error"; and its model is the original's or it reports something (scripts/silence.py:
a variant whose model differs from the original's and that reports nothing is a silent loss, a
failure, counted apart as well). With the sanitizer build (--dump build/test/tools/tabulo-dump) a
variant whose run writes an AddressSanitizer or UndefinedBehaviorSanitizer report is counted apart.

Not part of CI; the closing note of the change gives the figures. Exit status 1 when a variant fails
(a silent loss among them, which the summary's "silent losses" count gives apart), 0 otherwise; the
summary goes to standard output.
"""
import argparse
import atexit
import collections
import glob
import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
brs = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(brs)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402 - the sweeps' judge of silent losses

MSODRAWING, OBJ, TXO, CONTINUE, BOF, EOF, NOTE = 0xEC, 0x5D, 0x1B6, 0x3C, 0x809, 0x0A, 0x1C
SP_CONTAINER, SPGR_CONTAINER, SP = 0xF004, 0xF003, 0xF00A
PAST = 4096


# ---------------------------------------------------------------------------------------------
# Drawings of a workbook stream

class Shape:
    """A shape of a drawing, or a group: where its container starts and ends, where its own shape
    container ends (a group's first child; the shape itself otherwise), its shape id, and a group's
    members in order."""

    def __init__(self, start, end, own_end, shape_id, members=None):
        self.start, self.end, self.own_end, self.id = start, end, own_end, shape_id
        self.members = members if members is not None else []

    def kept(self, damage):
        """The shape ids of this object and its members that stay when the data is damaged from
        offset damage on."""
        if self.end <= damage:
            return self.ids()
        if not self.members or self.own_end > damage:
            return []
        members = [m.kept(damage) for m in self.members]
        if not any(members):
            return []
        return [self.id] + [i for m in members for i in m]

    def ids(self):
        return [self.id] + [i for m in self.members for i in m.ids()]


class Drawing:
    """The escher data of one sheet: pieces (record index, body offset, length) in the order the
    loader reads them, and the tree's headers."""

    def __init__(self, stream, sheet, pieces):
        self.stream, self.sheet, self.pieces = stream, sheet, pieces
        self.data = b"".join(stream.data[stream.records[i][0] + 4 + off:stream.records[i][0] + 4 + off + n]
                             for i, off, n in pieces)
        # (offset, depth, is container, type, length) of every header, containers opened.
        self.headers = []
        self._walk(0, len(self.data), 0)
        # The patriarch's shapes (its own one left out), groups holding their members.
        self.shapes = []
        patriarch = next((h for h in self.headers if h[1] == 1 and h[3] == SPGR_CONTAINER and h[2]), None)
        if patriarch:
            self.shapes = self._members(patriarch[0] + 8, min(len(self.data), patriarch[0] + 8 + patriarch[4]), 2)

    def _walk(self, start, end, depth):
        q = start
        while q + 8 <= end:
            pre, rtype, size = struct.unpack_from("<HHI", self.data, q)
            container = (pre & 0xF) == 0xF
            self.headers.append((q, depth, container, rtype, size))
            if container and depth < 64:
                self._walk(q + 8, min(end, q + 8 + size), depth + 1)
            q += 8 + size

    def _members(self, start, end, depth):
        """The shapes and groups of a group's body after its own shape."""
        out = []
        q = start
        first = True
        while q + 8 <= end and depth < 64:
            pre, rtype, size = struct.unpack_from("<HHI", self.data, q)
            stop = min(end, q + 8 + size)
            if not first and rtype == SP_CONTAINER:
                out.append(Shape(q, q + 8 + size, q + 8 + size, self._shape_id(q + 8, stop)))
            elif not first and rtype == SPGR_CONTAINER and (pre & 0xF) == 0xF:
                own = None
                if q + 16 <= stop:
                    opre, otype, osize = struct.unpack_from("<HHI", self.data, q + 8)
                    if otype == SP_CONTAINER:
                        own = (q + 16 + osize, self._shape_id(q + 16, min(stop, q + 16 + osize)))
                if own:
                    out.append(Shape(q, q + 8 + size, own[0], own[1], self._members(q + 8, stop, depth + 1)))
            q += 8 + size
            first = False
        return out

    def all_shapes(self):
        """Every shape and group at every depth, in the order of the data."""
        out = []

        def walk(shapes):
            for x in shapes:
                out.append(x)
                walk(x.members)
        walk(self.shapes)
        return out

    def kept(self, damage):
        return [i for x in self.shapes for i in x.kept(damage)]

    def _shape_id(self, start, end):
        q = start
        while q + 8 <= end:
            pre, rtype, size = struct.unpack_from("<HHI", self.data, q)
            if rtype == SP and q + 12 <= end:
                return struct.unpack_from("<I", self.data, q + 8)[0]
            q += 8 if (pre & 0xF) == 0xF else 8 + size
        return None

    def locate(self, offset):
        """(piece index, offset in the record body) of an offset of the escher data."""
        at = 0
        for k, (i, off, n) in enumerate(self.pieces):
            if offset < at + n:
                return k, off + offset - at
            at += n
        return len(self.pieces), 0


def txo_spill(body, chain):
    """How many of a TXO's CONTINUE records (their bodies in chain) hold its text and runs; the ones
    after carry escher data."""
    if len(body) < 14:
        return 0
    chars = body[10] | (body[11] << 8)
    runs = (body[12] | (body[13] << 8)) if chars > 0 else 0
    k = 0
    while chars > 0 and k < len(chain):
        if not chain[k]:
            break
        width = 2 if chain[k][0] & 1 else 1
        chars -= min(chars, (len(chain[k]) - 1) // width)
        k += 1
    while runs > 0 and k < len(chain):
        runs -= min(runs, len(chain[k]))
        k += 1
    return k


def drawings(stream):
    """The drawings of the sheets (sections at depth 1) of a BIFF8 workbook stream."""
    by_sheet = collections.OrderedDict()
    contexts = stream.contexts()
    records = stream.records
    body = lambda i: stream.data[records[i][0] + 4:records[i][0] + 4 + records[i][2]]
    last = None
    j = 0
    while j < len(contexts):
        i, context, sheet, depth = contexts[j]
        rid = records[i][1]
        if depth != 1 or context == "globals" or sheet is None:
            if depth == 1:
                last = None
            j += 1
            continue
        pieces = by_sheet.setdefault(sheet, [])
        if rid == MSODRAWING:
            pieces.append((i, 0, records[i][2]))
            last = "escher"
        elif rid == CONTINUE:
            if last in ("escher", "obj"):
                pieces.append((i, 0, records[i][2]))
                last = "escher"
        elif rid == OBJ:
            last = "obj"
        elif rid == TXO:
            chain = []
            k = j + 1
            while k < len(contexts) and records[contexts[k][0]][1] == CONTINUE:
                chain.append(body(contexts[k][0]))
                k += 1
            keep = txo_spill(body(i), chain)
            for m in range(j + 1 + keep, k):
                pieces.append((contexts[m][0], 0, records[contexts[m][0]][2]))
            last = "escher" if k > j + 1 + keep else None
            j = k
            continue
        elif rid == BOF and depth == 1:
            last = None
        else:
            last = None
        j += 1
    # An embedded chart's substream (depth 2) between an OBJ and its CONTINUE keeps "obj": the
    # records of depth 2 were passed over above without changing it.
    return [Drawing(stream, sheet, pieces) for sheet, pieces in by_sheet.items() if pieces]


# ---------------------------------------------------------------------------------------------
# Variants

def rewrite(stream, changes, dropped):
    """The stream with record bodies replaced (changes: record index -> body) and records dropped,
    the BOUNDSHEET offsets following their sheets."""
    out = bytearray()
    new_pos = {}
    for i, (pos, rid, size) in enumerate(stream.records):
        new_pos[pos] = len(out)
        if i in dropped:
            continue
        b = changes.get(i, stream.data[pos + 4:pos + 4 + size])
        out += struct.pack("<HH", rid, len(b)) + b
    end = stream.records[-1][0] + 4 + stream.records[-1][2] if stream.records else 0
    out += stream.data[end:]
    for where, target in stream.boundsheets:
        at = new_pos[where]
        struct.pack_into("<I", out, at + 4, new_pos.get(target, target))
    return bytes(out)


def long_variant(d, header):
    """The container at header states a length past the drawing's data."""
    offset = header[0]
    size = len(d.data) - (offset + 8) + PAST
    field = struct.pack("<I", size)
    changes = {}
    for b in range(4):
        k, at = d.locate(offset + 4 + b)
        i = d.pieces[k][0]
        body = changes.get(i) or bytearray(d.stream.data[d.stream.records[i][0] + 4:
                                                         d.stream.records[i][0] + 4 + d.stream.records[i][2]])
        body[at] = field[b]
        changes[i] = body
    return rewrite(d.stream, {i: bytes(b) for i, b in changes.items()}, set())


def cut_variant(d, offset):
    """The drawing's data stops at offset: the record holding it is cut there, later pieces go."""
    k, at = d.locate(offset)
    changes, dropped = {}, set()
    i, off, n = d.pieces[k]
    if at == 0:
        dropped.add(i)
    else:
        pos = d.stream.records[i][0]
        changes[i] = d.stream.data[pos + 4:pos + 4 + at]
    for i2, _, _ in d.pieces[k + 1:]:
        dropped.add(i2)
    # A CONTINUE kept behind a dropped MSODRAWING would lose its record: it goes too.
    return rewrite(d.stream, changes, dropped)


def spread(items, n):
    """At most n of the items, spread evenly over them, first and last included."""
    if len(items) <= n:
        return list(items)
    if n <= 1:
        return list(items[:n])
    return [items[round(k * (len(items) - 1) / (n - 1))] for k in range(n)]


def variants(d, per_sheet):
    """(kind, where, make, the shape ids that must stay, whether exactly those stay) of a drawing."""
    out = []
    everything = [i for x in d.shapes for i in x.ids()]
    containers = [h for h in d.headers if h[2] and h[1] <= 3]
    # The root and the patriarch always; the shapes and what they hold spread over the drawing;
    # every group besides, however deep.
    chosen = containers[:2] + spread(containers[2:], max(0, per_sheet - 2))
    groups = [h for h in d.headers if h[2] and h[3] == SPGR_CONTAINER and h[1] >= 2 and h not in chosen]
    chosen += spread(groups, per_sheet)
    for h in sorted(chosen):
        # Every shape begins a record of its own: a container stating more is read to its parent's
        # end, and the shapes after it, which begin their records inside it, end it. Every shape
        # arrived whole.
        whole, exact = everything, False
        out.append(("long", "0x%04X at %d" % (h[3], h[0]), lambda h=h: long_variant(d, h), whole, exact))
    for x in spread(d.all_shapes(), per_sheet):
        out.append(("cut", "shape %s at %d" % (x.id, x.start), lambda x=x: cut_variant(d, x.start),
                    d.kept(x.start), True))
    return out


# ---------------------------------------------------------------------------------------------

def run(tool, path):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:halt_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    try:
        p = subprocess.run([tool, "--cells", path], capture_output=True, timeout=300, env=env)
    except subprocess.TimeoutExpired:
        return {"error": {"message": "the reader hung"}}, [], None
    err = p.stderr.decode("utf-8", "replace")
    sanitizer = next((ln[:200] for ln in err.split("\n") if brs.SANITIZER.search(ln.encode())), None)
    try:
        # The document is the first line, ended by "\n" alone: a text in it may hold U+0085 or
        # U+2028, which splitlines() would end it at too.
        doc = json.loads(p.stdout.decode("utf-8", "replace").split("\n")[0])
    except (IndexError, json.JSONDecodeError):
        doc = {"error": {"message": "the reader crashed"}}
    reports = doc.get("reports") or []
    return doc, reports, sanitizer


def objects_of(doc, sheet):
    """The shape ids of the objects of a sheet, groups and the shapes in them alike."""
    out = []

    def walk(objects):
        for o in objects:
            out.append(o.get("shapeId"))
            walk(o.get("children") or [])
    for s in doc.get("sheets") or []:
        if s["index"] - 1 == sheet:
            walk((s.get("drawings") or {}).get("objects") or [])
    return out


def texts_of(doc, sheet):
    """The text of each object of a sheet that shows one, by shape id."""
    out = {}

    def walk(objects):
        for o in objects:
            if o.get("text"):
                out[o.get("shapeId")] = o["text"]
            walk(o.get("children") or [])
    for s in doc.get("sheets") or []:
        if s["index"] - 1 == sheet:
            walk((s.get("drawings") or {}).get("objects") or [])
    return out


def comment_boxes(doc, sheet):
    """The comments of a sheet that keep their box."""
    for s in doc.get("sheets") or []:
        if s["index"] - 1 == sheet:
            return sum(1 for c in s.get("comments") or [] if c.get("box"))
    return 0


def fresh_reports(base_reports, reports):
    """The reports a variant makes beyond its original's, each of the original's taken once. They are
    matched without their stream positions: a cut moves the records after it, and the damage a
    fixture holds already is told of the same record at its new place."""
    def key(r):
        return re.sub(r"position \d+", "position N", r.get("message") or "")
    left = collections.Counter(key(r) for r in base_reports)
    new = []
    for r in reports:
        if left[key(r)] > 0:
            left[key(r)] -= 1
        else:
            new.append(r)
    return new


def sources(corpus, files=None):
    found = []
    if files:
        paths = list(files)
    else:
        paths = [p for _, p in brs.corpus_workbooks(corpus)]
        paths += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "**", "*.xls"), recursive=True))
    import olefile
    for path in paths:
        try:
            if not olefile.isOleFile(path):
                continue
            with olefile.OleFileIO(path) as ole:
                names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
                if "workbook" not in names:
                    continue
                s = brs.Stream(path, names["workbook"], ole.openstream(names["workbook"]).read(), True)
        except Exception:  # a file the oracle cannot read brings no drawings
            continue
        if s.generation == "biff8" and not s.encrypted and any(rid == MSODRAWING for _, rid, _ in s.records):
            found.append(s)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--per-sheet", type=int, default=1000, help="variants of each kind per drawing")
    ap.add_argument("--limit", type=int, default=0, help="workbooks taken (0: all)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", help="folder that keeps the variants that fail")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("files", nargs="*", help="workbooks to take instead of the corpus and tests/data")
    args = ap.parse_args()
    streams = sources(args.corpus, args.files)
    if args.limit:
        streams = streams[:args.limit]
    tmp = tempfile.mkdtemp(prefix="escher-sweep-")
    atexit.register(shutil.rmtree, tmp, True)
    counts = collections.Counter()
    tally = silence.Tally()
    failures = []
    sanitized = []
    # (seconds, the original's seconds, variant) of the slowest variants run.
    slowest = []
    for s in streams:
        name = os.path.relpath(s.path, os.path.dirname(ROOT)) if s.path.startswith(ROOT) else os.path.basename(s.path)
        original = os.path.join(tmp, "original.xls")
        brs.write(s, s.data, original)
        started = time.monotonic()
        base, base_reports, _ = run(args.dump, original)
        base_took = time.monotonic() - started
        if "error" in base:
            counts["originals refused"] += 1
            continue
        # A workbook whose drawings are damaged already (the fixtures of that damage) cannot show one
        # damage at a time.
        if any(r.get("record") in (0x00EB, MSODRAWING, 0x0866) for r in base_reports):
            counts["originals with damaged drawings"] += 1
            continue
        cells = brs.cell_values(base)
        jobs = []
        for d in drawings(s):
            before = objects_of(base, d.sheet)
            for kind, where, make, whole, exact in variants(d, args.per_sheet):
                jobs.append((d, kind, where, make, whole, exact, before))

        def check(job, n):
            d, kind, where, make, whole, exact, before = job
            path = os.path.join(tmp, "v%d-%d.xls" % (os.getpid(), n))
            brs.write(s, make(), path)
            started = time.monotonic()
            doc, reports, sanitizer = run(args.dump, path)
            took = time.monotonic() - started
            problems = []
            verdict, where_first = silence.judge(base, doc)
            if sanitizer:
                problems.append("sanitizer: " + sanitizer)
            if "error" in doc:
                problems.append("refused: " + doc["error"].get("message", ""))
            else:
                if brs.cell_values(doc) != cells:
                    problems.append("cells differ")
                after = objects_of(doc, d.sheet)
                kept = [o for o in before if o in set(whole)]
                missing = [o for o in kept if o not in after]
                extra = [o for o in after if o not in before]
                if missing:
                    problems.append("objects lost before the damage: %s" % missing[:5])
                if extra:
                    problems.append("objects the original lacks: %s" % extra[:5])
                # An object kept whole keeps its text, or a report says the text is left out.
                texts_before, texts_after = texts_of(base, d.sheet), texts_of(doc, d.sheet)
                lost_texts = [o for o in kept if o in after and o in texts_before and texts_after.get(o) != texts_before[o]]
                if lost_texts and not any("text" in r.get("message", "") for r in reports):
                    problems.append("objects keep no text of their own, untold: %s" % lost_texts[:5])
                if exact and len(after) != len(kept):
                    problems.append("%d objects kept, %d lie before the damage" % (len(after), len(kept)))
                if verdict == "silent":
                    problems.append("silent loss: the model differs at %s and the load reports nothing" % where_first)
                # The reports the original makes too (damage elsewhere in a test fixture) are not the
                # variant's.
                new = fresh_reports(base_reports, reports)
                # A comment whose shape goes with the damage is told by its NOTE record as well, once.
                notes = [r for r in new if r.get("record") == NOTE]
                drawing_reports = [r for r in new if r.get("record") != NOTE]
                boxes_lost = comment_boxes(base, d.sheet) - comment_boxes(doc, d.sheet)
                # Reports of one kind of record in a sheet are told together: "(and N more ...)".
                notes_told = sum(1 + int((re.search(r"\(and (\d+) more", r.get("message", "")) or [0, 0])[1])
                                 for r in notes)
                if len(drawing_reports) != 1 or notes_told != boxes_lost:
                    problems.append("%d reports where 1 and %d of NOTE records belong: %s" % (
                        len(new), boxes_lost, "; ".join(r.get("message", "")[:120] for r in new)))
                for r in notes:
                    if r.get("sheet") != d.sheet + 1 or "no comment shape" not in r.get("message", ""):
                        problems.append("NOTE report of sheet %s: %s" % (r.get("sheet"), r.get("message", "")[:120]))
                for r in drawing_reports:
                    if "Range check" in r.get("message", ""):
                        problems.append("report of a platform range error: " + r.get("message", "")[:160])
                    if r.get("position") in (None, -1) or r.get("sheet") in (None, -1):
                        problems.append("report without its place: " + r.get("message", "")[:160])
                    elif r.get("sheet") != d.sheet + 1 or r.get("record") != MSODRAWING:
                        problems.append("report names record 0x%04X of sheet %s: %s" % (
                            r.get("record", 0), r.get("sheet"), r.get("message", "")[:120]))
            if problems and args.keep:
                os.makedirs(args.keep, exist_ok=True)
                os.replace(path, os.path.join(args.keep, "%s.%s.%s.xls" % (
                    os.path.basename(s.path), kind, where.replace(" ", "_"))))
            elif os.path.exists(path):
                os.remove(path)
            # The verdict, not the model: the models of a workbook's hundreds of variants at once
            # would not fit in memory.
            return job, problems, (verdict, where_first), "error" not in doc, bool(sanitizer), took

        started = time.monotonic()
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            # Each result is taken as it comes, so that a long run shows its failures at once.
            for (d, kind, where, *_), problems, (verdict, where_first), opened, sanitizer, took in pool.map(
                    lambda a: check(*a), [(job, n) for n, job in enumerate(jobs)]):
                label = "%s sheet %d %s %s" % (name, d.sheet + 1, kind, where)
                tally.count(label, verdict, where_first)
                counts[kind] += 1
                counts[kind + " opened"] += opened
                counts[kind + " passed"] += not problems
                slowest.append((took, base_took, label))
                if sanitizer:
                    sanitized.append(label)
                if problems:
                    failures.append("%s: %s" % (label, "; ".join(problems)))
                    print("FAIL " + failures[-1], flush=True)
                elif args.verbose:
                    print("ok %s (%.1f s)" % (label, took), flush=True)
        counts["workbooks"] += 1
        counts["drawings"] += len({id(j[0]) for j in jobs})
        # A long run shows each workbook as it ends: a run that seems to stand still is one slow
        # workbook, or one slow variant (the slowest are listed at the end).
        print("workbook %s: %d variants in %.0f s, %d failed so far" % (
            name, len(jobs), time.monotonic() - started, len(failures)), flush=True)
        slowest = sorted(slowest, reverse=True)[:10]
    for line in failures:
        print("FAIL " + line)
    for line in sanitized:
        print("SANITIZER " + line)
    total = counts["long"] + counts["cut"]
    print("workbooks %d, drawings %d, variants %d (long %d, cut %d)" % (
        counts["workbooks"], counts["drawings"], total, counts["long"], counts["cut"]))
    for kind in ("long", "cut"):
        if counts[kind]:
            print("  %s: opened %d (%.1f%%), passed %d (%.1f%%)" % (
                kind, counts[kind + " opened"], 100.0 * counts[kind + " opened"] / counts[kind],
                counts[kind + " passed"], 100.0 * counts[kind + " passed"] / counts[kind]))
    print(tally.summary())
    print("sanitizer reports: %d" % len(sanitized))
    for took, base_took, label in slowest[:5]:
        print("slowest: %.1f s (its original %.1f s) %s" % (took, base_took, label))
    if counts["originals with damaged drawings"]:
        print("workbooks left out, their drawings damaged already: %d" % counts["originals with damaged drawings"])
    if counts["originals refused"]:
        print("originals refused: %d" % counts["originals refused"])
    return 1 if tally.counts["silent"] or failures or sanitized else 0


if __name__ == "__main__":
    sys.exit(main())
