#!/usr/bin/python3
"""Cuts XML parts of the packages of the shared corpus and of tests/data short, at tag boundaries
and inside tags, and checks what each cut package reads as.

    /usr/bin/python3 scripts/xml-cut-sweep.py --dump build/rel/tools/tabulo-dump [--corpus DIR]
        [--per-part N] [--distinct-above N] [--edges N] [--limit N] [--every N [--every-from K]]
        [--shuffle SEED] [--from N] [--stop-after SECONDS] [--jobs N] [--kinds K,...] [--progress N]
        [--list] [--keep DIR]

It runs every variant unless asked for fewer: --limit N (the first N), --every N (a share), --from K
(from the Kth on: goes on from a run that stopped), --stop-after.

Every XML part of every package (worksheets, shared strings, styles, drawings, comments, tables,
document properties, ..., and the workbook part, the relationships parts and [Content_Types].xml)
is cut in turn: right after its root start tag, after start tags, after end tags and inside tags
(--per-part places per part, spread evenly over the part; all of them with 0). A part with more
places than --distinct-above (a large sheet repeats a few shapes of rows and cells) is cut at every
distinct kind of place, told apart by the tag before the cut and the tag after it (name, start or
end, empty or not), twice each, and at 2,000 places spread evenly besides. Every part is also cut
at every byte of its first and last --edges bytes (64 by default): empty, inside or right after
the declaration, inside the root's start tag, inside its last tags. Once per part, a
"<" that starts no tag and a reference to no entity are put in between two elements: those
variants read right when every cell reads as in the whole file and one report names the part, line
and column. A cut variant reads right when either
- it opens with the same sheets, every cell of the package that is still there has the same type
  and value, no cell is new, and every cell that lies wholly before the cut of a cut sheet part is
  there; a cell that names a string of a cut shared-strings part may read empty (or go), and a cut
  sheet part may lose the cells after the cut (the cells an array formula read before the cut
  spans keep its formula, with no value read for them); or
- it is refused, the part being the workbook part, a relationships part or the content types, with
  a message that names the part.
Beside its own variants the sweep runs the changed-byte variants of scripts/changed_bytes.py: one
byte replaced by an "X" and by its complement at every byte of each part's root start tag, of every
start tag that names a relationship, of every relationship, and of each part's first and last 64
bytes, each judged by scripts/silence.py alone (a value changed as written is no loss). They are
many (about two million over the corpus and tests/data): --changes-every N runs a sample spread
over every package and part, --changes-only runs them alone, --no-changes none.

With the test build's tool (built with the sanitizers) a sanitizer report counts as a failure. Not
part of CI; the figures go to the closing note of a change. The exit status is 1 on any failure: a
variant read wrongly, a variant silent or told of another part than the cut one, a sanitizer
report, a report on a whole package, and a failure of the changed bytes or the names set.

The load's reports (the dump's "reports" key) are counted as well: a report that names no part
of the package, and a report of a part that stops being well-formed without its line and column,
are listed with the variant (--list) and counted apart, and so is a refusal whose message gives no
line and column.

Whatever else is judged, every variant is judged against its whole package by scripts/silence.py:
a model that differs from the package's (anything the dump shows) with no report is a silent loss,
a failure; the sweep prints their count and the first of them.
"""
import argparse
import bisect
import collections
import importlib.util
import os
import random
import re
import sys
import tempfile
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("mutation_sweep", os.path.join(ROOT, "scripts", "mutation-sweep.py"))
ms = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ms)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402
import changed_bytes  # noqa: E402
import forked_pool  # noqa: E402

TAG = re.compile(rb"<(/?)([A-Za-z_][\w.\-:]*)([^>]*)>")
CELL = re.compile(rb"<(?:\w+:)?c\s[^>]*?\br=\"([A-Z]+[0-9]+)\"[^>]*?(/>|>.*?</(?:\w+:)?c>)", re.S)
SHEET = re.compile(rb"<(?:\w+:)?sheet\s[^>]*?>")
ATT = re.compile(rb"([\w:]+)\s*=\s*\"([^\"]*)\"")


# The variants are written as the changed-byte ones are: the part deflated anew, the other
# entries copied as they stand.
write_cut = changed_bytes.write_part


def cut_kind(name):
    if re.search(r"(^|/)_rels/[^/]*\.rels$", name):
        # The package's and the workbook's relationships lead to the parts; a refusal there is right.
        return "relationships" if name in ("_rels/.rels", "xl/_rels/workbook.xml.rels") else "partRelationships"
    kind = ms.break_kind(name)
    if kind:
        return kind
    return "other" if name.lower().endswith((".xml", ".rels")) and not name.lower().endswith(".vml") else None


def edge_sites(data, edges, taken=()):
    """(how, offset) for a cut at every byte of the part's first and last edges bytes: empty, inside
    or right after the declaration, inside the root's start tag, and inside the last tags. Offsets
    in taken are cut already."""
    if not edges:
        return []
    n = len(data)
    offsets = sorted((set(range(min(edges, n))) | set(range(max(n - edges, 0), n))) - set(taken))
    return [("head-byte" if offset < edges else "tail-byte", offset) for offset in offsets]


def cut_sites(data, per_part, distinct_above=0, edges=0):
    """(how, offset) for the places a part is cut at: the root's start tag first, then the tag
    boundaries and places inside tags, then every byte of the part's edges."""
    tags = [m for m in TAG.finditer(data) if not m.group(2).startswith((b"?", b"!"))]
    if not tags:
        return edge_sites(data, edges)
    root = tags[0]
    sites = [("after-root-start", root.end())]
    rest = []
    kinds = []
    for i, m in enumerate(tags[1:-1], 1):
        after = tags[i + 1]
        shape = (m.group(1), m.group(2), m.group(3).endswith(b"/"), after.group(1), after.group(2))
        rest.append(("after-end" if m.group(1) else "after-start", m.end()))
        rest.append(("inside-tag", m.start() + max(2, (m.end() - m.start()) // 2)))
        kinds += [shape, shape]
    if per_part and len(rest) > per_part:
        step = len(rest) / per_part
        rest = [rest[int(i * step)] for i in range(per_part)]
    elif distinct_above and len(rest) > distinct_above:
        seen = collections.Counter()
        chosen = set(int(i * len(rest) / 2000) for i in range(2000))
        for i, site in enumerate(rest):
            key = (site[0], kinds[i])
            seen[key] += 1
            if seen[key] <= 2:
                chosen.add(i)
        rest = [rest[i] for i in sorted(chosen)]
    # Stray input between two elements, once per part, in the middle: read past with a report.
    between = [m.end() for m in tags[1:-1] if (m.group(1) or m.group(3).endswith(b"/")) and data[m.end():m.end() + 1] == b"<"]
    if between:
        at = between[len(between) // 2]
        rest += [("stray-lt", at), ("entity-between", at)]
    cut = {offset for how, offset in sites + rest if how not in INSERTED}
    return sites + rest + edge_sites(data, edges, cut)


# What each kind of stray input puts in at its place.
INSERTED = {"stray-lt": b"<", "entity-between": b"&bogus;"}


def variant_content(data, how, offset):
    if how in INSERTED:
        return data[:offset] + INSERTED[how] + data[offset:]
    return data[:offset]


def sheet_parts(z):
    """Part name -> sheet index, from the workbook part and its relationships."""
    try:
        wb = z.read("xl/workbook.xml")
        rels = z.read("xl/_rels/workbook.xml.rels")
    except KeyError:
        return {}
    targets = {}
    for m in re.finditer(rb"<(?:\w+:)?Relationship\s[^>]*>", rels):
        atts = dict(ATT.findall(m.group(0)))
        target = atts.get(b"Target", b"").decode()
        target = target[1:] if target.startswith("/") else "xl/" + target
        targets[atts.get(b"Id", b"").decode()] = os.path.normpath(target)
    out = {}
    for i, m in enumerate(SHEET.finditer(wb)):
        for k, v in ATT.findall(m.group(0)):
            if k.endswith(b":id"):
                out[targets.get(v.decode(), "")] = i + 1  # as the dump counts sheets
    return out


def cells_of(doc):
    """Sheet index -> {ref: (type, value)}; None for an error document."""
    if "error" in doc:
        return None
    return {s["index"]: {c["ref"]: (c.get("type"), c.get("value")) for c in (s.get("cells") or [])}
            for s in doc.get("sheets") or []}


def formulas_of(doc):
    """Sheet index -> {ref: formula text} of the cells that have one."""
    return {s["index"]: {c["ref"]: c["formula"] for c in (s.get("cells") or []) if c.get("formula")}
            for s in doc.get("sheets") or []}


def kept_as_cut(whole, doc, data, content):
    """Whether every difference of a variant's model is a part the load keeps as its bytes without
    reading them (a part kept for a relationship no reader takes, a custom XML item), shown as the
    variant now holds them: its size, and its text where the model gives it. What it keeps is what
    the file holds. A part kept for a relationship no reader takes that lost more than white space
    from its end is not excused so: the reader looks at its end, and such a cut is to be told."""
    found = silence.differences(silence.model_of(whole), silence.model_of(doc), limit=100)
    if not found or len(found) >= 100:
        return False
    codec = {b"\xff\xfe": "utf-16-le", b"\xfe\xff": "utf-16-be"}.get(content[:2], "utf-8")
    text = content.decode(codec, "replace")
    for path, old, now in found:
        if path.startswith("$.keptParts") and data.startswith(content) and data[len(content):].strip():
            return False
        if path.endswith(".size") and old == len(data) and now == len(content):
            continue
        if path.endswith(".text") and isinstance(now, str) and isinstance(old, str) and \
                old.startswith(now.rstrip("\ufffd")) and text.startswith(now.rstrip("\ufffd")):
            continue
        return False
    return True


_CELLS_PLACED = {}


def cells_placed(part, data):
    """(where each cell's element ends, its reference) of a sheet part, in file order; found once
    per part, since every cut of the part asks."""
    key = (part, len(data), hash(data))
    if key not in _CELLS_PLACED:
        found = [(m.end(), m.group(1).decode()) for m in CELL.finditer(data)]
        _CELLS_PLACED[key] = ([e for e, _ in found], [r for _, r in found])
    return _CELLS_PLACED[key]


def empty(cell):
    return cell[0] == "blank" or cell[1] in ("", None)


# What the reader says of a part it keeps unread whose end shows it cut.
KEPT_CUT = "The part is kept as it stands, cut short."


def placed_reports(doc, part):
    """The reports of a document that name the part and a line."""
    return [r for r in doc.get("reports") or [] if isinstance(r, dict) and (r.get("part") or "").lstrip("/") == part
            and r.get("line") is not None]


def judge_stray(part, original, doc, before):
    """Stray input is read past: every cell as in the whole file, and one report more than the
    whole file gives naming the part and the place (none for a part that is not read as XML,
    settled at the end: "untold")."""
    cells = cells_of(doc)
    if cells is None:
        return "refused: " + re.sub(r"\d+", "N", doc["error"].get("message") or "")[:100]
    if cells != original:
        return "the cells differ"
    told = len(placed_reports(doc, part)) - before
    if told == 1 or (told == 0 and before):
        return None  # a part already told of for the same kind of input is told of once
    return "untold" if told == 0 else "%d more reports name the part and the place" % told


def judge(kind, part, data, offset, sheet_index, original, doc, how="", before=0):
    """None when the variant reads right, else why not."""
    if how in INSERTED:
        return judge_stray(part, original, doc, before)
    cells = cells_of(doc)
    if cells is None:
        message = doc["error"].get("message") or ""
        if kind not in ms.REFUSING_KINDS:
            return "refused: " + re.sub(r"\d+", "N", message)[:100]
        if part not in message and "/" + part not in message:
            return "refused without naming the part: " + message[:100]
        return None
    if cells.keys() != original.keys():
        return "sheets differ"
    before = set()
    if kind == "sheet" and sheet_index is not None:
        ends, refs = cells_placed(part, data)
        before = set(refs[:bisect.bisect_right(ends, offset)])
    formulas = formulas_of(doc)
    for index, was in original.items():
        now = cells[index]
        cut_here = kind == "sheet" and index == sheet_index
        # The cells an array formula read before the cut spans: they hold its formula whatever
        # the part said of them after the cut, with no value read.
        spanned = {formulas[index][ref] for ref in before if ref in formulas[index]} if cut_here else set()
        for ref, cell in now.items():
            old = was.get(ref)
            if old is None:
                return "a cell is new: %s" % ref
            if cell[0] == old[0] and cut_here and ref not in before and formulas[index].get(ref) in spanned:
                continue
            if cell != old and not (kind == "sharedStrings" and old[0] == "text" and empty(cell)):
                return "a cell changed: %s %s -> %s" % (ref, old, cell)
        lost = [ref for ref in was if ref not in now]
        for ref in lost:
            if kind == "sheet" and index == sheet_index and ref not in before:
                continue
            if kind == "sharedStrings" and was[ref][0] == "text":
                continue
            return "a cell is lost: %s" % ref
    return None


PLACE = re.compile(r"line \d+, column \d+")
BREAK_TEXT = re.compile(r"end of the xml file|Invalid XML file|not well-formed|Namespace not found", re.I)


def report_faults(doc, names):
    """Why each report of a dumped document falls short: it names no part of the package, or it
    tells of a break without its line and column."""
    out = []
    for r in doc.get("reports") or []:
        if isinstance(r, str):
            r = {"message": r}
        message = r.get("message") or ""
        part = (r.get("part") or "").lstrip("/")
        if not part and not any(n in message for n in names):
            out.append("no part: " + message[:160])
        elif BREAK_TEXT.search(message) and (r.get("line") is None or r.get("column") is None):
            out.append("a break with no place: " + message[:160])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--per-part", type=int, default=6, help="cut places per part beside the root's (0: all)")
    ap.add_argument("--distinct-above", type=int, default=0,
                    help="a part with more places is cut at each distinct kind of place (0: never)")
    ap.add_argument("--limit", type=int, default=0, help="at most this many variants (0: every one)")
    ap.add_argument("--shuffle", type=int, help="run the variants in an order drawn with this seed")
    ap.add_argument("--from", dest="first", type=int, default=0,
                    help="start at this variant of the (drawn) order: goes on from a run that stopped")
    ap.add_argument("--stop-after", type=float, default=0,
                    help="start no batch after this many seconds, and sum up what ran (0: run all)")
    ap.add_argument("--every", type=int, default=1, help="only every Nth variant (a sample spread over the parts)")
    ap.add_argument("--every-from", type=int, default=0, help="with --every, the first variant taken")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true", help="list the variants that read wrongly")
    ap.add_argument("--kinds", help="only the parts of these kinds (comma-separated: sheet,comment,...)")
    ap.add_argument("--edges", type=int, default=64,
                    help="also cut every part at every byte of its first and last N bytes (0: none)")
    ap.add_argument("--progress", type=int, default=0, help="tell on stderr after every N variants")
    ap.add_argument("--keep", help="copy the variants that read wrongly into this folder")
    changed_bytes.add_arguments(ap)
    args = ap.parse_args()

    sources = []
    for path in ms.packages(args.corpus):
        # Packages whose own entries do not inflate are damage fixtures: the cuts could not be
        # written back, and the damage sweep covers them.
        try:
            with zipfile.ZipFile(path) as z:
                for name in z.namelist():
                    z.read(name)
            sources.append(path)
        except (zipfile.BadZipFile, zlib.error, OSError, EOFError, NotImplementedError, RuntimeError) as e:
            print("left out, entries do not read: %s (%s)" % (os.path.relpath(path, ROOT), str(e)[:80]))
    dumped = ms.dump(args.dump, sources)
    originals = {p: cells_of(d) for p, (d, _) in zip(sources, dumped)}
    whole_docs = {p: {"reports": d.get("reports")} for p, (d, _) in zip(sources, dumped)}
    # The whole documents, for the judge of silence: a variant whose model differs and that
    # reports nothing is a silent loss.
    whole_models = {p: d for p, (d, _) in zip(sources, dumped)}
    base_failures, base_sanitized = silence.whole_base_failures(dumped, ROOT)
    if args.changes_only or args.names_only:
        failed = changed_bytes.run_from_args(args, sources, whole_models, ms.dump, args.jobs)
        return silence.exit_status({"whole packages with reports": len(base_failures),
                                    "sanitizer reports in the packages": base_sanitized,
                                    "changed bytes and names": failed})
    # The faulty reports of the whole files: a variant that repeats one is counted apart.
    whole_faults = {}
    for p, (d, _) in zip(sources, dumped):
        with zipfile.ZipFile(p) as z:
            whole_faults[p] = set(report_faults(d, [n for n in z.namelist() if not n.endswith("/")]))
            for fault in sorted(whole_faults[p]):
                print("whole file %s: report %s" % (os.path.relpath(p, ROOT), fault))
    variants = []
    for path in sources:
        if originals[path] is None:
            continue
        with zipfile.ZipFile(path) as z:
            sheets = sheet_parts(z)
            for info in z.infolist():
                kind = cut_kind(info.filename)
                if not kind or (args.kinds and kind not in args.kinds.split(",")):
                    continue
                data = z.read(info.filename)
                for how, offset in cut_sites(data, args.per_part, args.distinct_above, args.edges):
                    variants.append((path, kind, info.filename, how, offset, sheets.get(info.filename)))
    if args.every > 1:
        # A sample spread over every package and part: each variant from the nth on, in every nth.
        variants = variants[args.every_from % args.every::args.every]
    if args.limit:
        variants = variants[:args.limit]
    if args.shuffle is not None:
        random.Random(args.shuffle).shuffle(variants)
    total_variants = len(variants)
    variants = variants[args.first:]
    started = time.monotonic()

    names_of = {}
    parts_of = {}
    for path, _, part, _, _, _ in variants:
        if path not in parts_of:
            with zipfile.ZipFile(path) as z:
                names_of[path] = [n for n in z.namelist() if not n.endswith("/")]
                parts_of[path] = {n: z.read(n) for n in names_of[path] if cut_kind(n)}

    outcomes = collections.Counter()
    failures = collections.Counter()
    faulty = collections.Counter()
    listed = []
    counts = collections.Counter()
    told_parts = set()
    untold_stray = []
    untold_cuts = []
    tally = silence.Tally()
    with tempfile.TemporaryDirectory() as tmp:
        def run(first):
            """Writes, dumps and judges one batch in a worker; gives back the verdicts alone."""
            if args.stop_after and time.monotonic() - started > args.stop_after:
                return []
            batch = variants[first:first + args.batch]
            files = []
            for i, (path, kind, part, how, offset, _) in enumerate(batch):
                target = os.path.join(tmp, "c%07d%s" % (first + i, os.path.splitext(path)[1]))
                write_cut(path, part, variant_content(parts_of[path][part], how, offset), target)
                files.append(target)
            docs = ms.dump(args.dump, files)
            out = []
            for (path, kind, part, how, offset, sheet_index), (doc, report), file in zip(batch, docs, files):
                faults = report_faults(doc, names_of[path])
                if report:
                    why = "sanitizer: " + report
                else:
                    data = parts_of[path][part] if kind == "sheet" else b""
                    why = judge(kind, part, data, offset, sheet_index, originals[path], doc, how,
                                len(placed_reports(whole_docs[path], part)))
                verdict, where = silence.judge(whole_models[path], doc, part=part)
                if verdict == "silent" and kept_as_cut(whole_models[path], doc, parts_of[path][part],
                                                       variant_content(parts_of[path][part], how, offset)):
                    verdict = "as written"
                places = (len(doc.get("reports") or []),) + silence.unplaced(doc) \
                    if "error" not in doc and silence.is_package(doc) else None
                error = doc["error"].get("message") or "" if "error" in doc else None
                # A part kept unread is told cut only by its end, which shows nothing of its
                # middle: stray input there is no more read than in a part nobody reads.
                placed = any(KEPT_CUT not in (r.get("message") or "") for r in placed_reports(doc, part))
                part_told = any(isinstance(r, dict) and (r.get("part") or "").lstrip("/") == part
                                for r in doc.get("reports") or [])
                out.append(((path, kind, part, how, offset), report, why, verdict, where, places, faults, error,
                            placed, part_told, len(doc.get("reports") or [])))
                if why is not None and why != "untold" and args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    os.replace(file, os.path.join(args.keep, "%s-%s-%d%s" % (
                        os.path.splitext(os.path.basename(path))[0], part.replace("/", "_"), offset,
                        os.path.splitext(path)[1])))
                elif os.path.exists(file):
                    os.unlink(file)
            return out

        done = 0
        for results in forked_pool.map_forked(run, range(0, len(variants), args.batch), args.jobs):
            for (path, kind, part, how, offset), report, why, verdict, where, places, faults, error, placed, \
                    part_told, reports in results:
                label = "%s %s %s@%d" % (os.path.relpath(path, ROOT), part, how, offset)
                tally.count(label, verdict, where)
                if verdict in ("silent", "told elsewhere") or (why is not None and why != "untold") or report:
                    # Told at once as well, so that a run stopped before its end still shows them.
                    print("failing: %s: %s" % (label, report or why or "%s at %s" % (verdict, where)),
                          file=sys.stderr, flush=True)
                if places:
                    tally.count_places(label, *places)
                if verdict in ("silent", "told elsewhere"):
                    listed.append((os.path.basename(path), part, how, offset,
                                   "silent loss" if verdict == "silent" else verdict))
                elif verdict == "refused" and not PLACE.search(error):
                    counts["refusals without a place"] += 1
                    listed.append((os.path.basename(path), part, how, offset,
                                   "refused with no line and column: " + error[:160]))
                counts["variants"] += 1
                counts["reports"] += reports
                counts["sanitizer"] += 1 if report else 0
                for fault in faults:
                    if fault in whole_faults[path]:
                        counts["whole-file faults"] += 1
                        continue
                    faulty[(kind, re.sub(r"\d+", "N", fault)[:120])] += 1
                    listed.append((os.path.basename(path), part, how, offset, "report: " + fault[:200]))
                if how not in INSERTED and placed:
                    told_parts.add((path, part))
                if why == "untold":
                    untold_stray.append((path, kind, part, how, offset))
                elif why is None:
                    outcomes[(kind, "refused" if error is not None else "opens")] += 1
                    if error is None and how not in INSERTED and not part_told:
                        # Opened with no report of the cut part: a part not read as XML, or a
                        # break nobody told of (settled at the end).
                        untold_cuts.append((path, kind, part, how, offset))
                else:
                    outcomes[(kind, "wrong")] += 1
                    failures[(kind, how, re.sub(r"[A-Z]+[0-9]+|\d+(\.\d+)?", "N", why)[:100])] += 1
                    listed.append((os.path.basename(path), part, how, offset, why[:200]))
            done += len(results)
            if args.progress and done // args.progress != (done - len(results)) // args.progress:
                print("... %d of %d" % (done, len(variants)), file=sys.stderr, flush=True)

    # Stray input that nobody told of is right only in a part that no cut of it is told of either:
    # a part kept as it stands, or one the load does not read.
    for path, kind, part, how, offset in untold_stray:
        if (path, part) in told_parts:
            outcomes[(kind, "wrong")] += 1
            failures[(kind, how, "read past with no report")] += 1
            listed.append((os.path.basename(path), part, how, offset, "read past with no report"))
        else:
            outcomes[(kind, "opens, not read as XML")] += 1
    # A cut part that opens with no report: right when no cut of it is told of (it is not read as
    # XML, or only a piece of it that the cut left whole is); counted apart otherwise.
    for path, kind, part, how, offset in untold_cuts:
        told = (path, part) in told_parts
        outcomes[(kind, "opens untold, other cuts told" if told else "opens untold")] += 1
        if told:
            listed.append((os.path.basename(path), part, how, offset, "opens with no report of the part"))
    total = counts["variants"]
    reports = counts["reports"]
    sanitized = counts["sanitizer"]
    wrong = sum(n for (_, o), n in outcomes.items() if o == "wrong")
    print("packages %d, cut variants %d of %d; read right %d (%.2f%%), wrongly %d" %
          (len(sources), total, total_variants, total - wrong, 100.0 * (total - wrong) / max(total, 1), wrong))
    for kind in sorted({k for k, _ in outcomes}):
        print("  %-22s %s" % (kind, ", ".join("%s %d" % (o, n) for (k, o), n in sorted(outcomes.items()) if k == kind)))
    for (kind, how, why), n in failures.most_common(40):
        print("  %5d  %-14s %-16s %s" % (n, kind, how, why))
    print("reports %d; naming no part, or a break with no place: %d (and %d the whole file gives too); "
          "sanitizer reports %d" % (reports, sum(faulty.values()), counts["whole-file faults"], sanitized))
    for (kind, fault), n in faulty.most_common(20):
        print("  %5d  %-14s %s" % (n, kind, fault))
    print("refusals naming no line and column: %d" % counts["refusals without a place"])
    print(tally.summary())
    if args.list:
        for row in sorted(listed):
            print("\t".join(str(x) for x in row))
    failed = changed_bytes.run_from_args(args, sources, whole_models, ms.dump, args.jobs)
    return silence.exit_status({
        "read wrongly": wrong,
        "silent": tally.counts["silent"],
        "told of another part": tally.counts["told elsewhere"],
        "sanitizer reports": sanitized + base_sanitized,
        "whole packages with reports": len(base_failures),
        "changed bytes and names": failed})


if __name__ == "__main__":
    sys.exit(main())
