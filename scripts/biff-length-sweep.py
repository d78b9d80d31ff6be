#!/usr/bin/python3
"""Changes the length of every record of the binary workbooks of our own bases in place, and counts
the variants that are told, refused or silently lose what the whole file holds.

    /usr/bin/python3 scripts/biff-length-sweep.py [--dump build/rel/tools/tabulo-dump]
        [--virtual] [--recovery] [--charts] [--every N] [--limit N] [--jobs N] [--keep DIR] [--list]
        [FILE ...]

Every record of each base (the corpus's files of every binary generation and the fixtures of
tests/data: raw BIFF2-4 worksheets, BIFF5 and BIFF8 workbook streams in compound files, with
charts on sheets and on sheets of their own, Pocket Excel) gets another length in its header
while its bytes stay where they are: its body length less 2, less 1, plus 1, plus 4, half and 0
(each once, none below 0). The records after it stay at their places, so the stream reads them
from inside the damaged record's body or from the bytes after it: the framing is lost until the
reader finds it again. A record of a compound file's stream changes in the file as it stands (the
other streams stay), so each variant is judged against the base itself. A Pocket Excel record has
no length field: its fixed part gets shorter or longer (bytes taken out at its end, or zeros put
in), the records after it moved along.

Each variant is read by tabulo-dump (--cells; --virtual reads in virtual mode, --recovery with the
file's recovery mode on; the base is read the same way) and judged by scripts/silence.py: "whole"
(the same model), "told" (it differs, and a report says so), "silent" (it differs, nothing
reported) or "refused"; a Pocket Excel variant that differs untold while its records still take
its bytes to an EOF at its end is "as written" (pxl_frames_whole: another well-formed file). Besides:

- no later sheet lost: when the damaged record lies in a sheet's substream (or in the globals after
  a sheet's BOUNDSHEET), every later sheet (every sheet whose BOUNDSHEET comes before the damaged
  record) keeps its cells with their values, since its place stands in its whole BOUNDSHEET; a
  refusal of a workbook damaged inside a sheet loses them all;
- reports in their fields: every report of a variant names its record, its stream position and its
  sheet in the report's fields ("unfielded" otherwise);
- the bases themselves open whole and without a report (but those scripts/whole-file-reports.known
  lists, which tell what the library leaves out by design);
- with the sanitizer build (--dump build/test/tools/tabulo-dump) a run that writes a sanitizer
  report counts apart, whatever the dump says.

--charts takes only the records of the chart substreams embedded in sheets (the charts on a
worksheet's drawing), the selection the chart section's unwinding is proved on, with the corpus's
workbooks that hold such charts as bases too (CHART_BASES). A variant damaged inside an embedded
chart costs that chart at most: every other sheet, and the chart's sheet but for that chart and its
drawing object, stay as the whole file has them ("beyond its chart" otherwise; a refusal is one
too); --every N takes every Nth variant (a sample for the sanitizer build). Files given on the command line replace the
bases.

The summary goes to standard output: per mode the variants, whole, told, silent, refused, later
sheets lost, unfielded reports and sanitizer reports, then each failure. Exit status 1 when a
variant is silent, loses a later sheet, holds an unfielded report, makes a sanitizer report or
crashes, or a base does not open whole without reports; 0 otherwise.

Other scripts use the variants: `variants(path)` (see there) gives them as bytes.
"""
import argparse
import collections
import json
import os
import re
import struct
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402

brs = silence.load_script("biff_record_sweep", "biff-record-sweep.py")
wfr = silence.load_script("whole_file_reports", "whole-file-reports.py")

CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
# The bases: every binary generation, charts embedded in sheets and on sheets of their own, notes,
# styles and column defaults of the older generations, Pocket Excel of both versions.
BASES = [
    os.path.join(CORPUS, "formats", "files", name)
    for name in ("biff2.xls", "biff3.xls", "biff4.xls", "biff5.xls", "biff5-1904.xls")
] + [
    os.path.join(ROOT, "tests", "data", name)
    for name in ("OldBiff/biff2_column_defaults.xls", "OldBiff/biff2_styles.xls", "OldBiff/biff3_styles.xls",
                 "OldBiff/biff4_styles.xls", "OldBiff/notes-biff2.xls", "OldBiff/notes-biff3.xls",
                 "OldBiff/notes-biff4.xls", "OldBiff/pxl_v1.pxl", "OldBiff/pxl_v2.pxl",
                 "Biff5Load/biff7-chart.xls", "Biff5Load/biff7.xls", "Biff/lo-biff8.xls", "Biff/xlwt.xls",
                 "Charts/charts-libreoffice.xls", "Charts/formatted-charts-libreoffice.xls")
]

# The corpus's workbooks with charts embedded in sheets, bases of --charts besides those above.
CHART_BASES = [
    os.path.join(CORPUS, "excel", "files", "apachepoi_%s.xls" % name)
    for name in ("SimpleChart", "15573", "49096", "50939", "26100", "44861", "49581")
]

OLE_MAGIC = bytes.fromhex("D0CF11E0A1B11AE1")
DELTAS = ("-2", "-1", "+1", "+4", "half", "0")


def new_length(size, how):
    if how == "half":
        return size // 2
    if how == "0":
        return 0
    return size + int(how)


# ---------------------------------------------------------------------------------------------
# Where a stream's bytes lie in its compound file

def stream_places(path, data):
    """(the name of the workbook stream, its bytes, a list giving each stream byte's offset in the
    file), or None for a file that is no compound file."""
    import olefile
    if not data.startswith(OLE_MAGIC):
        return None
    ole = olefile.OleFileIO(path)
    try:
        names = {"/".join(e).lower(): "/".join(e) for e in ole.listdir()}
        key = "workbook" if "workbook" in names else "book" if "book" in names else None
        if not key:
            return None
        name = names[key]
        entry = ole.direntries[ole._find(name)]
        stream = ole.openstream(name).read()
        sector = ole.sectorsize

        def chain(start, table):
            out, seen = [], set()
            while start not in (0xFFFFFFFE, 0xFFFFFFFF) and start < len(table) and start not in seen:
                seen.add(start)
                out.append(start)
                start = table[start]
            return out

        if entry.size < ole.minisectorcutoff:
            ole.loadminifat()
            root = [(s + 1) * sector + k for s in chain(ole.root.isectStart, ole.fat) for k in range(sector)]
            places = [root[m * ole.minisectorsize + k] for m in chain(entry.isectStart, ole.minifat)
                      for k in range(ole.minisectorsize)]
        else:
            places = [(s + 1) * sector + k for s in chain(entry.isectStart, ole.fat) for k in range(sector)]
        return name, stream, places[:len(stream)]
    finally:
        ole.close()


# ---------------------------------------------------------------------------------------------
# Pocket Excel records: one id byte, a fixed part by kind and version, texts and tokens after it

PXL_FIXED = {1: (5, 5), 3: (13, 13), 4: (7, 7), 5: (7, 7), 6: (16, 16), 7: (2, 2), 8: (8, 8), 9: (4, 4),
             10: (0, 0), 24: (5, 7), 29: (9, 9), 30: (1, 1), 37: (4, 4), 47: (14, 14), 49: (15, 15),
             61: (4, 4), 62: (3, 5), 65: (9, 9), 66: (2, 2), 85: (6, 6), 125: (6, 9), 133: (2, 2),
             140: (4, 4), 224: (22, 22)}


def pxl_records(data):
    """(position, id, fixed part's length, whole length) of the records of a Pocket Excel file."""
    out, pos, version = [], 0, 0
    while pos < len(data):
        rid = data[pos]
        if rid not in PXL_FIXED:
            break
        if version == 0 and rid == 9 and pos + 3 <= len(data):
            version = 2 if struct.unpack_from("<H", data, pos + 1)[0] >= 270 else 1
        fixed = PXL_FIXED[rid][1 if version >= 2 else 0]
        body = data[pos + 1:pos + 1 + fixed]
        if len(body) < fixed:
            break
        char = 2 if version >= 2 else 1
        word = lambda at: struct.unpack_from("<H", body, at)[0]
        extra = 0
        if rid == 4:
            extra = word(5) * char
        elif rid == 7:
            extra = (word(0) if version >= 2 else body[0]) * char
        elif rid == 6:
            extra = word(14)
        elif rid == 24:
            p = 2 if version >= 2 else 0
            extra = body[p] * char + word(p + 1)
        elif rid == 49:
            extra = body[14] * char
        elif rid == 133:
            extra = body[1] * char
        elif rid == 30:
            extra = body[0] * char
        out.append((pos, rid, fixed, 1 + fixed + extra))
        pos += 1 + fixed + extra
        if rid == 10 and pos >= len(data):
            break
    return out


def pxl_frames_whole(data):
    """Whether the records of a Pocket Excel file take its bytes to the end, the last an EOF: such a
    file holds exactly those records, since no record states a length that could be off. A variant
    that frames so is another well-formed file (a record's fixed part taken from the bytes of the
    records after it), and its model is the file as written."""
    records = pxl_records(data)
    return bool(records) and records[-1][1] == 10 and records[-1][0] + records[-1][3] == len(data)


# ---------------------------------------------------------------------------------------------
# The variants

class Variant:
    """One record of a base with another length: where it lies, what it is, and the file's bytes;
    chart: for a record of a chart embedded in a sheet, which of the sheet's embedded charts holds
    it (0 the first), else None."""
    __slots__ = ("base", "index", "rid", "position", "size", "how", "length", "context", "sheet", "depth",
                 "chart", "data")

    def __init__(self, **kw):
        for k, v in kw.items():
            setattr(self, k, v)

    def label(self):
        return "%s %s(0x%04X)@%d %d->%d" % (os.path.basename(self.base), brs.NAMES.get(self.rid, ""), self.rid,
                                           self.position, self.size, self.length)


def base_records(path):
    """(kind, stream, records with their contexts, boundsheets) of a base: kind "pxl", "raw" or
    "ole"; each record (index, position, id, size, context, sheet index or None, depth)."""
    with open(path, "rb") as f:
        data = f.read()
    if path.lower().endswith(".pxl"):
        sheet, out = -1, []
        for i, (pos, rid, fixed, whole) in enumerate(pxl_records(data)):
            if rid == 9 and i > 0:
                sheet += 1
            out.append((i, pos, rid, fixed, "globals" if sheet < 0 else "sheet", None if sheet < 0 else sheet, 1))
        return "pxl", None, out, data
    places = stream_places(path, data)
    if places:
        name, stream, where = places
        s = brs.Stream(path, name, stream, True)
    else:
        s = brs.Stream(path, None, data, False)
    contexts = s.contexts()
    out = []
    for i, context, sheet, depth in contexts:
        pos, rid, size = s.records[i]
        out.append((i, pos, rid, size, context, sheet, depth))
    return ("ole" if places else "raw"), (s, places[2] if places else None), out, data


def variants(path, charts=False):
    """Every length variant of a base, as Variant objects holding the whole file's bytes: each
    record's length less 2, less 1, plus 1, plus 4, half and 0 (each new length once). charts:
    only the records of chart substreams embedded in sheets."""
    kind, stream, records, data = base_records(path)
    # The embedded charts of each sheet in stream order, each from its BOF.
    charts_begun, chart_of = collections.Counter(), None
    for index, pos, rid, size, context, sheet, depth in records:
        if context == "chart" and depth == 2 and rid == 0x0809:
            chart_of = charts_begun[sheet]
            charts_begun[sheet] += 1
        elif not (context == "chart" and depth >= 2):
            chart_of = None
        if charts and chart_of is None:
            continue
        seen = {size}
        for how in DELTAS:
            length = new_length(size, how)
            if length < 0 or length in seen or length > 0xFFFF:
                continue
            seen.add(length)
            if kind == "pxl":
                body_end = pos + 1 + size
                out = data[:body_end - max(0, size - length)] + b"\0" * max(0, length - size) + data[body_end:]
            else:
                field = struct.pack("<H", length)
                out = bytearray(data)
                where = stream[1]
                for k in range(2):
                    out[(where[pos + 2 + k] if where else pos + 2 + k)] = field[k]
                out = bytes(out)
            yield Variant(base=path, index=index, rid=rid, position=pos, size=size, how=how, length=length,
                          context=context, sheet=sheet, depth=depth, chart=chart_of, data=out)


def boundsheet_places(path):
    """The stream positions of a base's BOUNDSHEET records, in sheet order."""
    kind, stream, _, _ = base_records(path)
    return [where for where, _ in stream[0].boundsheets] if kind == "ole" else []


# ---------------------------------------------------------------------------------------------
# Judging

def later_sheets(v, sheet_count, boundsheets_before):
    """The sheets a variant must keep whole: those after the damaged sheet, or, for a record of the
    globals, those whose BOUNDSHEET lies before it."""
    if v.context == "globals" and v.depth == 1:
        return [k for k in boundsheets_before if k < sheet_count]
    if v.sheet is None or v.sheet < 0:
        return []
    return list(range(v.sheet + 1, sheet_count))


def sheet_cells(doc, k):
    sheets = doc.get("sheets") or []
    if k >= len(sheets):
        return None
    return {c["ref"]: (c.get("type"), json.dumps(c.get("value")), c.get("formula"))
            for c in sheets[k].get("cells") or []}


def beyond_chart(v, original, doc):
    """Where a variant damaged inside an embedded chart differs from the whole file outside that
    chart (None: nowhere): every other sheet whole, and the chart's sheet whole but for that chart
    (kept, changed, or left out) and its drawing object."""
    if "error" in doc:
        return "refused"
    whole, mine = silence.model_of(original), silence.model_of(doc)
    sheets, own = whole.get("sheets") or [], mine.get("sheets") or []
    if len(sheets) != len(own):
        return "$.sheets"
    for k, (a, b) in enumerate(zip(sheets, own)):
        if k != v.sheet:
            where = silence.first_difference(a, b, "$.sheets[%d]" % k)
            if where:
                return where
            continue
        rest = lambda s: {key: value for key, value in s.items() if key not in ("charts", "drawings")}
        where = silence.first_difference(rest(a), rest(b), "$.sheets[%d]" % k)
        if where:
            return where
        charts, kept = list(a.get("charts") or []), list(b.get("charts") or [])
        shape = charts[v.chart].get("shapeId") if v.chart < len(charts) else None
        if len(kept) == len(charts) and v.chart < len(kept):
            del kept[v.chart]
        if v.chart < len(charts):
            del charts[v.chart]
        if silence.first_difference(charts, kept):
            return "$.sheets[%d].charts (another chart)" % k
        objects = lambda s: [o for o in ((s.get("drawings") or {}).get("objects") or [])
                             if o.get("shapeId") != shape]
        if silence.first_difference(objects(a), objects(b)):
            return "$.sheets[%d].drawings (another object)" % k
    rest = lambda d: {key: value for key, value in d.items() if key != "sheets"}
    return silence.first_difference(rest(whole), rest(mine))


def run(args, bases):
    mode_args = (["--recovery"] if args.recovery else [])
    brs.MODE_ARGS[:] = mode_args
    failures = []
    originals = {}
    for path in bases:
        doc, report = brs.dump(args.dump, [path], virtual=args.virtual)[0]
        originals[path] = doc
        # A whole base may tell what the library leaves out by design (scripts/whole-file-reports.known).
        told = wfr.judge([dict(doc, file=path)], damaged=set())
        if told or report:
            failures.append(("base", os.path.basename(path), "the base does not open whole without reports: %s" % (
                told[0][1] if told else report)))
    selected = [v for path in bases for v in variants(path, args.charts)]
    selected = selected[::max(args.every, 1)][:args.limit]
    if args.list:
        for v in selected:
            print(v.label())
        return 0
    boundsheets = {path: boundsheet_places(path) for path in bases}

    tmp = tempfile.mkdtemp(prefix="length-sweep-")

    def judge_batch(start):
        batch = selected[start:start + args.batch]
        names = []
        for i, v in enumerate(batch):
            names.append(os.path.join(tmp, "v%06d%s" % (start + i, os.path.splitext(v.base)[1])))
            with open(names[-1], "wb") as f:
                f.write(v.data)
        out = []
        for v, (doc, report), name in zip(batch, brs.dump(args.dump, names, virtual=args.virtual), names):
            original = originals[v.base]
            if not v.data.startswith(OLE_MAGIC) and "error" not in doc:
                # A file of one worksheet names its sheet after the file.
                for mine, theirs in zip(doc.get("sheets") or [], original.get("sheets") or []):
                    mine["name"] = theirs.get("name")
            verdict, where = silence.judge(original, doc)
            if verdict == "silent" and v.base.lower().endswith(".pxl") and pxl_frames_whole(v.data):
                verdict = "as written"
            if verdict == "refused" and doc["error"].get("kind") == "crash":
                verdict = "crashed"
            lost = []
            if "error" not in original:
                before = [k for k, where in enumerate(boundsheets[v.base]) if where < v.position]
                for k in later_sheets(v, len(original.get("sheets") or []), before):
                    if "error" in doc or sheet_cells(doc, k) != sheet_cells(original, k):
                        lost.append(k + 1)
            unfielded = brs.unfielded_reports(doc) if "error" not in doc else []
            beyond = beyond_chart(v, original, doc) if v.chart is not None and "error" not in original else None
            keep = verdict in ("silent", "crashed") or lost or unfielded or report or beyond
            if args.keep and keep:
                os.makedirs(args.keep, exist_ok=True)
                os.replace(name, os.path.join(args.keep, "%s-%d-%s%s" % (
                    os.path.basename(v.base), v.position, v.length, os.path.splitext(v.base)[1])))
            elif os.path.exists(name):
                os.unlink(name)
            message = doc["error"].get("message", "")[:200] if "error" in doc else ""
            out.append((v, verdict, where, lost, unfielded, report, message, beyond))
        return out

    results = []
    with ThreadPoolExecutor(args.jobs) as pool:
        for chunk in pool.map(judge_batch, range(0, len(selected), args.batch)):
            results.extend(chunk)
    try:
        os.rmdir(tmp)
    except OSError:
        pass

    counts = collections.Counter()
    by_base = collections.defaultdict(collections.Counter)
    for v, verdict, where, lost, unfielded, report, message, beyond in results:
        counts[verdict] += 1
        by_base[os.path.basename(v.base)][verdict] += 1
        if lost:
            counts["later sheet lost"] += 1
            by_base[os.path.basename(v.base)]["later sheet lost"] += 1
        if unfielded:
            counts["unfielded"] += 1
        if report:
            counts["sanitizer"] += 1
        if verdict == "silent":
            failures.append(("silent", v.label(), "first difference at %s" % where))
        elif verdict == "crashed":
            failures.append(("crashed", v.label(), message))
        if lost:
            failures.append(("later sheet lost", v.label(), "sheets %s%s" % (lost, (": " + message) if message else "")))
        if unfielded:
            failures.append(("unfielded", v.label(), unfielded[0][:160]))
        if report:
            failures.append(("sanitizer", v.label(), report))
        if beyond:
            counts["beyond its chart"] += 1
            failures.append(("beyond its chart", v.label(), beyond + ((": " + message) if message else "")))
    mode = "+".join(["virtual"] * args.virtual + ["recovery"] * args.recovery) or "plain"
    print("length sweep (%s%s, %s): %d bases, variants %d: whole %d, told %d, silent %d, refused %d, crashed %d; "
          "as written %d; later sheet lost %d, unfielded %d, sanitizer %d%s" % (
              mode, ", charts" if args.charts else "", os.path.relpath(args.dump, ROOT), len(bases), len(results),
              counts["whole"], counts["told"], counts["silent"], counts["refused"], counts["crashed"],
              counts["as written"], counts["later sheet lost"], counts["unfielded"], counts["sanitizer"],
              ", beyond its chart %d" % counts["beyond its chart"] if args.charts else ""))
    print("by base (variants / whole / told / silent / refused / later sheet lost):")
    for base in sorted(by_base):
        c = by_base[base]
        print("  %-36s %6d %6d %6d %6d %6d %6d" % (base, sum(c[k] for k in ("whole", "told", "silent", "refused",
                                                                            "crashed")),
                                                   c["whole"], c["told"], c["silent"], c["refused"],
                                                   c["later sheet lost"]))
    if args.refusals:
        for v, verdict, where, lost, unfielded, report, message, beyond in results:
            if verdict == "refused":
                print("refused\t%s\t%s" % (v.label(), message))
    shapes = collections.Counter()
    for kind, label, what in failures:
        shapes[kind] += 1
        if shapes[kind] <= args.show:
            print("%s\t%s\t%s" % (kind, label, what))
    for kind, n in shapes.items():
        if n > args.show:
            print("... %d %s in all" % (n, kind))
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*", help="bases in place of the default ones")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--virtual", action="store_true", help="read every workbook in virtual mode")
    ap.add_argument("--recovery", action="store_true", help="read every workbook with the file's recovery mode on")
    ap.add_argument("--charts", action="store_true", help="only the records of chart substreams embedded in sheets")
    ap.add_argument("--every", type=int, default=1, help="take every Nth variant")
    ap.add_argument("--limit", type=int, default=1 << 30, help="at most this many variants")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--keep", help="copy the variants that fail into this folder")
    ap.add_argument("--list", action="store_true", help="list the variants only")
    ap.add_argument("--refusals", action="store_true", help="list every refusal with its message")
    ap.add_argument("--show", type=int, default=40, help="failures of each kind listed")
    args = ap.parse_args()
    bases = [os.path.abspath(f) for f in args.files] or [
        b for b in BASES + (CHART_BASES if args.charts else []) if os.path.exists(b)]
    return run(args, bases)


if __name__ == "__main__":
    sys.exit(main())
