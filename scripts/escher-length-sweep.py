#!/usr/bin/python3
"""Changes the stated length of every escher container of drawings whose shapes nest in groups, and
drops their last shapes, and checks that each variant keeps every shape that is still whole.

    /usr/bin/python3 scripts/escher-length-sweep.py [--dump build/rel/tools/tabulo-dump] [--jobs N]
        [--lo] [--keep DIR] [--verbose] [--corpus [DIR]] [FILE...]

FILE... takes those workbooks in place of the nested-group fixtures of tests/data/Drawings
(nested-groups-small.xls: 11 shapes in 5 groups nested 3 deep; nested-groups-base.xls: 31 shapes
in 10 groups), both written by LibreOffice, every shape and group starting its own MSODRAWING
record with its OBJ record behind it. --corpus takes every BIFF8 workbook with a sheet drawing of
the shared corpus and of tests/data, as the escher sweep does. A workbook the reader refuses, or
whose own load already reports a drawing record (a fixture of such damage), cannot show one damage
at a time and is counted apart; the other reports of a workbook's own load (a fixture damaged
elsewhere) are taken off each variant's before it is judged.

Variants of every drawing:

  +1 +8 +100 -8 -100   the length of one container (the drawing's root, the patriarch, every
                       group at any depth, every shape) changed by that many bytes (a negative
                       change only where the length holds it)
  past                 the container states 870 bytes more than its parent has left (the root:
                       than the drawing holds)
  drop1 drop2 drop3    the last 1-3 shapes gone with their OBJ records, the containers holding
                       them stating what they did

A variant passes when tabulo-dump (--cells) opens it with every cell of the original; keeps at
least as many drawing objects as LibreOffice shows of it, capped at the original's (objects at every
depth: a group and each shape in it count one each; a group whose members all went, which LibreOffice
shows empty, may be left out where the report counts it among the groups left out), and none the original lacks, none twice; each object kept keeps its text, or a report says the
text is left out; its
load makes exactly one report, naming the MSODRAWING record, its stream position and the sheet,
that says how many shapes and groups the drawing keeps ("keeps N shapes and groups"), beside one
report of the NOTE record of a comment whose box went (of the sheet, "no comment shape"); a drop
variant the table lacks keeps every object but the shapes it drops (and a group that begins among
them, its records dropped with them); and, judged
by scripts/silence.py, its model is the original's or it reports something. With the sanitizer
build (--dump build/test/tools/tabulo-dump) a variant whose run writes an AddressSanitizer or
UndefinedBehaviorSanitizer report fails.

What LibreOffice shows of each variant is read from tests/data/Drawings/nested-lengths-lo.tsv;
--lo opens every variant in LibreOffice (libreoffice-calc-nogui, python3-uno) and writes that
table again. A variant the table lacks must keep all of the original's objects.

Not part of CI; the closing note of a change gives the figures. Exit status 1 when a variant fails.
"""
import argparse
import atexit
import collections
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402 - the sweeps' judge of silent losses


brs = silence.load_script("biff_record_sweep", "biff-record-sweep.py")
es = silence.load_script("escher_sweep", "escher-sweep.py")

DATA = os.path.join(ROOT, "tests", "data", "Drawings")
FIXTURES = [os.path.join(DATA, n) for n in ("nested-groups-small.xls", "nested-groups-base.xls")]
LO_TABLE = os.path.join(DATA, "nested-lengths-lo.tsv")
MSODRAWING, OBJ, TXO, CONTINUE = 0xEC, 0x5D, 0x1B6, 0x3C
DG_CONTAINER, SPGR_CONTAINER, SP_CONTAINER = 0xF002, 0xF003, 0xF004
PAST = 870
DELTAS = (("+1", 1), ("+8", 8), ("+100", 100), ("-8", -8), ("-100", -100))


def set_length(d, offset, size):
    """The stream with the escher header at offset of the drawing's data stating size."""
    field = struct.pack("<I", size)
    changes = {}
    for b in range(4):
        k, at = d.locate(offset + 4 + b)
        i = d.pieces[k][0]
        pos, _, n = d.stream.records[i]
        body = changes.get(i) or bytearray(d.stream.data[pos + 4:pos + 4 + n])
        body[at] = field[b]
        changes[i] = body
    return es.rewrite(d.stream, {i: bytes(b) for i, b in changes.items()}, set())


def drop_start(d, count):
    """Where the drawing's last count shapes begin, or None where it has fewer."""
    leaves = [x for x in d.all_shapes() if not x.members]
    return leaves[-count].start if len(leaves) >= count else None


def drop_kept(d, count):
    """The objects a drop variant leaves: those that begin before its first dropped shape. A group
    that begins after it (the last shapes its members) goes with them: its records are dropped too."""
    start = drop_start(d, count)
    return sum(1 for x in d.all_shapes() if x.start < start)


def drop_last(d, count):
    """The stream without the drawing's last count shapes (each starting its own record) and the
    records after them that carry its data and objects."""
    start = drop_start(d, count)
    if start is None:
        return None
    k, at = d.locate(start)
    if at != 0:
        return None
    start = d.pieces[k][0]
    dropped = set()
    sheet_records = [i for i in range(start, len(d.stream.records))]
    for i in sheet_records:
        rid = d.stream.records[i][1]
        if rid in (MSODRAWING, CONTINUE, OBJ, TXO):
            dropped.add(i)
        elif rid == 0x000A:
            break
    return es.rewrite(d.stream, {}, dropped)


def label(h):
    return {DG_CONTAINER: "root", SPGR_CONTAINER: "group", SP_CONTAINER: "shape"}.get(h[3], "0x%04X" % h[3])


def variants(d):
    """(name, bytes) of every variant of a drawing."""
    out = []
    headers = [h for h in d.headers if h[2] and h[3] in (DG_CONTAINER, SPGR_CONTAINER, SP_CONTAINER)]
    ends = {}
    for h in d.headers:
        ends[h[0]] = h[0] + 8 + h[4]
    for h in headers:
        offset, depth, _, _, size = h
        # The parent: the innermost container before it that holds its start.
        parent_end = len(d.data)
        for p in d.headers:
            if p[2] and p[0] < offset < ends[p[0]] and p[1] == depth - 1:
                parent_end = ends[p[0]]
        name = "%s@%d" % (label(h), offset)
        for tag, delta in DELTAS:
            if size + delta >= 0:
                out.append(("%s%s" % (name, tag), lambda h=h, delta=delta: set_length(d, h[0], h[4] + delta)))
        out.append(("%s past" % name,
                    lambda h=h, parent_end=parent_end: set_length(d, h[0], parent_end - (h[0] + 8) + PAST)))
    for n in (1, 2, 3):
        out.append(("drop%d" % n, lambda n=n: drop_last(d, n)))
    return out


def read_lo_table():
    table = {}
    if os.path.exists(LO_TABLE):
        with open(LO_TABLE) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                fixture, variant, count = line.rstrip("\n").split("\t")
                table[(fixture, variant)] = int(count)
    return table


class LibreOffice:
    """Counts the drawing objects LibreOffice shows on a sheet, at every depth."""

    def __init__(self):
        sys.path.insert(0, os.path.join(ROOT, "tools", "oracles"))
        from lo_office import OfficeSession
        self.office = OfficeSession("escher-lengths")

    def count(self, path, sheet):
        doc = self.office.load_hidden(path)
        if doc is None:
            return -1

        def walk(shapes):
            n = 0
            for i in range(shapes.Count):
                n += 1
                shape = shapes.getByIndex(i)
                if shape.supportsService("com.sun.star.drawing.GroupShape"):
                    n += walk(shape)
            return n
        n = walk(doc.Sheets.getByIndex(sheet).DrawPage)
        doc.close(True)
        return n

    def close(self):
        self.office.close()


def run(tool, path):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:halt_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    try:
        p = subprocess.run([tool, "--cells", path], capture_output=True, timeout=300, env=env)
    except subprocess.TimeoutExpired:
        return {"error": {"message": "the reader hung"}}, None
    err = p.stderr.decode("utf-8", "replace")
    sanitizer = next((ln[:200] for ln in err.split("\n") if brs.SANITIZER.search(ln.encode())), None)
    try:
        doc = json.loads(p.stdout.decode("utf-8", "replace").split("\n")[0])
    except (IndexError, json.JSONDecodeError):
        doc = {"error": {"message": "the reader crashed"}}
    return doc, sanitizer


def read_stream(path):
    import olefile
    with olefile.OleFileIO(path) as ole:
        names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
        return brs.Stream(path, names["workbook"], ole.openstream(names["workbook"]).read(), True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--lo", action="store_true", help="ask LibreOffice and write the table again")
    ap.add_argument("--keep", help="folder that keeps the variants that fail")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--corpus", nargs="?", const=os.path.join(ROOT, "..", "shared", "corpus"),
                    help="every workbook with a drawing of this corpus and of tests/data")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    paths = args.files or FIXTURES
    if args.corpus:
        paths = [s.path for s in es.sources(args.corpus)]
    tmp = tempfile.mkdtemp(prefix="escher-lengths-")
    atexit.register(shutil.rmtree, tmp, True)
    table = {} if args.lo else read_lo_table()
    lo = LibreOffice() if args.lo else None
    tally = silence.Tally()
    counts = collections.Counter()
    failures, sanitized, unknown = [], [], []
    try:
        for path in paths:
            fixture = os.path.basename(path)
            s = read_stream(path)
            original = os.path.join(tmp, "original.xls")
            brs.write(s, s.data, original)
            base, _ = run(args.dump, original)
            if "error" in base and args.corpus:
                counts["originals refused"] += 1
                continue
            if "error" in base or (base.get("reports") and not args.corpus):
                print("FAIL %s: the original %s" % (fixture, "is refused: " + base["error"].get("message", "")
                                                     if "error" in base else "reports: " + base["reports"][0].get("message")))
                return 1
            if any(r.get("record") in (0x00EB, MSODRAWING, 0x0866) for r in base.get("reports") or []):
                counts["originals with damaged drawings"] += 1
                continue
            cells = brs.cell_values(base)
            jobs = []
            for d in es.drawings(s):
                whole = es.objects_of(base, d.sheet)
                # Each variant's bytes are made where it is run: a workbook of thousands of variants
                # would hold them all at once.
                for name, make in variants(d):
                    jobs.append((d, name, make, whole))
            if lo:
                for n, (d, name, make, whole) in enumerate(jobs):
                    data = make()
                    if data is None:
                        continue
                    p = os.path.join(tmp, "lo-%d.xls" % n)
                    brs.write(s, data, p)
                    table[(fixture, name)] = lo.count(p, d.sheet)
                    os.remove(p)

            def check(job, n):
                d, name, make, whole = job
                data = make()
                if data is None:
                    return None
                p = os.path.join(tmp, "v%d.xls" % n)
                brs.write(s, data, p)
                doc, sanitizer = run(args.dump, p)
                problems = []
                if sanitizer:
                    problems.append("sanitizer: " + sanitizer)
                theirs = table.get((fixture, name))
                need = len(whole) if theirs is None else min(theirs, len(whole))
                # Without LibreOffice's count, a variant that drops shapes keeps the others: the
                # dropped ones are not in the file, nor a group that began among them.
                if theirs is None and name.startswith("drop"):
                    need = drop_kept(d, int(name[4:]))
                if "error" in doc:
                    problems.append("refused: " + doc["error"].get("message", "")[:200])
                else:
                    if brs.cell_values(doc) != cells:
                        problems.append("cells differ")
                    ours = es.objects_of(doc, d.sheet)
                    # A group whose members all went is no group: left out and told, where LibreOffice
                    # shows it empty.
                    m = re.search(r"leaves out \d+ shapes? and (\d+) groups?", " ".join(
                        r.get("message", "") for r in doc.get("reports") or []))
                    empty_groups = int(m.group(1)) if m else 0
                    if len(ours) + empty_groups < need:
                        problems.append("keeps %d objects, LibreOffice shows %s (the original %d)" % (
                            len(ours), theirs, len(whole)))
                    # An object kept keeps its text, or a report says the text is left out.
                    texts_before, texts_after = es.texts_of(base, d.sheet), es.texts_of(doc, d.sheet)
                    lost_texts = [o for o in ours if o in texts_before and texts_after.get(o) != texts_before[o]]
                    if lost_texts and not any("text" in r.get("message", "") for r in doc.get("reports") or []):
                        problems.append("objects keep no text of their own, untold: %s" % lost_texts[:5])
                    extra = [o for o in ours if o not in whole]
                    if extra:
                        problems.append("objects the original lacks: %s" % extra[:5])
                    if len(set(ours)) != len(ours):
                        problems.append("an object kept twice")
                    reports = es.fresh_reports(base.get("reports") or [], doc.get("reports") or [])
                    # A comment whose box went with its shape is told by its NOTE record too, as
                    # the escher sweep expects.
                    for r in [r for r in reports if r.get("record") == es.NOTE]:
                        if r.get("sheet") != d.sheet + 1 or "no comment shape" not in r.get("message", ""):
                            problems.append("NOTE report of sheet %s: %s" % (r.get("sheet"), r.get("message", "")[:120]))
                    reports = [r for r in reports if r.get("record") != es.NOTE]
                    if len(reports) != 1:
                        problems.append("%d reports: %s" % (len(reports), " | ".join(
                            r.get("message", "")[:200] for r in reports)))
                    for r in reports:
                        m = r.get("message", "")
                        if r.get("record") != MSODRAWING or r.get("sheet") != d.sheet + 1 or \
                                r.get("position") in (None, -1):
                            problems.append("report without its place (record %s, sheet %s, position %s): %s" % (
                                r.get("record"), r.get("sheet"), r.get("position"), m[:160]))
                        elif "keeps %d shapes and groups" % len(ours) not in m and \
                                not (len(ours) == 0 and "keeps no object" in m):
                            problems.append("report does not count the %d objects kept: %s" % (len(ours), m[:300]))
                        if "Range check" in m:
                            problems.append("report of a platform range error: " + m[:160])
                if problems and args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    shutil.copyfile(p, os.path.join(args.keep, "%s.s%d.%s.xls" % (fixture, d.sheet + 1, name.replace(" ", "_"))))
                os.remove(p)
                # The verdict and the count kept, not the model: a workbook's models at once would
                # not fit in memory.
                return problems, silence.judge(base, doc), len(es.objects_of(doc, d.sheet)) if "error" not in doc \
                    else 0, bool(sanitizer), theirs

            with ThreadPoolExecutor(max_workers=args.jobs) as pool:
                results = list(pool.map(lambda a: check(*a), [(job, n) for n, job in enumerate(jobs)]))
            for (d, name, _, whole), result in zip(jobs, results):
                if result is None:
                    continue
                problems, (verdict, silent_where), kept, sanitizer, theirs = result
                where = "%s sheet %d %s" % (fixture, d.sheet + 1, name)
                tally.count(where, verdict, silent_where)
                counts["variants"] += 1
                counts["passed"] += not problems
                if theirs is None:
                    unknown.append(where)
                if sanitizer:
                    sanitized.append(where)
                if problems:
                    failures.append("%s: %s" % (where, "; ".join(problems)))
                    # Shown at once too: a long run that ends early still shows what failed.
                    print("FAIL " + failures[-1], flush=True)
                elif args.verbose:
                    print("ok %s: %d objects (LibreOffice %s, original %d)" % (where, kept, theirs, len(whole)))
            # A long run shows each workbook as it ends.
            print("workbook %s: %d variants, %d failed so far" % (fixture, len(jobs), len(failures)), flush=True)
    finally:
        if lo:
            lo.close()
    if args.lo:
        with open(LO_TABLE, "w") as f:
            f.write("# fixture\tvariant (scripts/escher-length-sweep.py)\tdrawing objects LibreOffice shows "
                    "on the sheet, at every depth\n")
            for (fixture, name), n in sorted(table.items()):
                f.write("%s\t%s\t%d\n" % (fixture, name, n))
    for line in failures:
        print("FAILED " + line)
    for line in sanitized:
        print("SANITIZER " + line)
    print("variants %d, passed %d, failed %d" % (counts["variants"], counts["passed"], len(failures)))
    if counts["originals refused"]:
        print("workbooks left out, refused whole: %d" % counts["originals refused"])
    if counts["originals with damaged drawings"]:
        print("workbooks left out, their own drawings damaged: %d" % counts["originals with damaged drawings"])
    print(tally.summary())
    print("sanitizer reports: %d" % len(sanitized))
    if unknown:
        print("variants LibreOffice's table lacks (judged against the original): %d" % len(unknown))
    return 1 if failures or tally.counts["silent"] or sanitized else 0


if __name__ == "__main__":
    sys.exit(main())
