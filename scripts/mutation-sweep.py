#!/usr/bin/python3
"""Opens every package of the shared corpus and of tests/data mutated attribute by attribute, and
counts the variants that still open with all their cells.

    /usr/bin/python3 scripts/mutation-sweep.py --dump build/rel/tools/tabulo-dump [--corpus DIR]
        [--limit N] [--jobs N] [--list-refusals] [--keep DIR] [--last]

It runs every variant unless --limit N caps them (the first N).

With the test build's tool (--dump build/test/tools/tabulo-dump, built with AddressSanitizer and
UndefinedBehaviorSanitizer) the sweep also watches what the sanitizers report: a variant whose
reading draws a report (a read of freed memory, a leak, undefined behaviour) is counted apart from
the refusals, with the report's first line, whatever the tool printed; so are the packages as they
are. ASAN_OPTIONS and UBSAN_OPTIONS are those of the environment, else leaks are looked for and
undefined behaviour stops the tool.

For every attribute of every part kind of a package (workbook, sheets, drawings, charts, comments,
styles, shared strings, theme, tables, external links, pivot tables, pivot cache definitions and
document properties), by the kind of part, the element's name and the attribute's name, the first
place it is written in the packages (in file order) is replaced in turn by an empty text, "#REF!",
a percentage ("150%"), a negative number ("-7") and a very long text, each one variant. With
--last the last place of the attribute in that same part is mutated as well (a later column of a
table part, the last cell of a sheet), where the reader already holds what the elements before it
gave. A variant opens whole when tabulo-dump reads it with the same sheets and, on each, the same
stored cells as the package it was made from (a variant of a sheet's name: the same cells on the
sheet in its place, whatever it is now called). A variant that is refused, or that loses cells, is listed with its
message; one whose mutated element is part of the workbook's own structure (the sheet list of the
workbook part, the cells of a sheet part) is counted apart, since those may end the load.

Then every part of those kinds, and the relationships and content-types parts, is made not
well-formed in turn, in the first packages that hold a part of its kind (--breaks N of them per
kind, 40 by default): "drop-end" drops the end tag standing in the middle of the part, "cut" cuts
the part inside the tag that stands in its middle, "cut-early" inside its second tag. Such a variant
opens right when it has the same sheets and, on each sheet, the same stored cells as its package,
except that a broken sheet part may have lost cells (never gained any); the refusals that are right
are those of a broken workbook part, relationships part or content-types part, which the package
cannot be read without; a broken part the load keeps as its bytes without reading it (a part of a
relationship no reader takes) reads as written where its kept size is smaller by the bytes the
break dropped. The figures are given apart.

Whatever else is judged, every variant is judged against its package by scripts/silence.py: a
model that differs from the package's (anything the dump shows) with no report is a silent loss,
a failure; the sweep prints their count and the first of them. An attribute given another value
may be no loss: where every difference of the model shows the new value as the file now writes it
(the text itself, a kept XML text with the old value replaced by it, the number "-7", kept XML bytes
grown by exactly the value's change of length) the variant is counted "as written"; an empty value
whose model is that of the same element without the attribute (a variant made for each empty one,
not counted itself) is counted "read as absent", as every getter reads an empty value, where that
variant without the attribute is told of nothing and drops nothing the package has (an element
dropped for want of a required attribute is never hidden so). The element's name lets the judge
apply the format's own types (colour transforms without bounds, crops by any percentage). Both are
counted apart and never hide any other difference: a value the reader could not use and replaced
by a default, or an element it dropped for it, stays a silent loss unless a report tells it.

Beside its own variants the sweep runs the changed-byte variants of scripts/changed_bytes.py: one
byte replaced by an "X" and by its complement at every byte of each part's root start tag, of every
start tag that names a relationship, of every relationship, and of each part's first and last 64
bytes, each judged by scripts/silence.py alone (a value changed as written is no loss). They are
many (about two million over the corpus and tests/data): --changes-every N runs a sample spread
over every package and part, --changes-only runs them alone, --no-changes none.

Not part of CI (a few thousand variants take minutes); the closing note of the change gives the
figures. The summary goes to standard output; the exit status is 1 on any failure: a variant silent or
told of another part than the one changed, a sanitizer report, a report on a whole package, a part
made not well-formed whose cells differ or whose refusal is not right, and a failure of the changed
bytes or the names set.
"""
import argparse
import collections
import html
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
import zlib
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MUTATIONS = [("empty", ""), ("ref", "#REF!"), ("percent", "150%"), ("negative", "-7"), ("long", "W" * 40000)]
# Kinds of part, by name (part names ignore case); VML drawings are no XML a package reader must
# take whole.
PART_KINDS = [(re.compile(pattern, re.I), kind) for pattern, kind in [
    (r"^xl/workbook\.xml$", "workbook"),
    (r"^xl/worksheets/[^/]+\.xml$", "sheet"),
    (r"^xl/chartsheets/[^/]+\.xml$", "sheet"),
    (r"^xl/drawings/[^/]+\.xml$", "drawing"),
    (r"^xl/charts/chart[^/]*\.xml$", "chart"),
    (r"^xl/comments[^/]*\.xml$", "comment"),
    (r"^xl/styles\.xml$", "styles"),
    (r"^xl/sharedStrings\.xml$", "sharedStrings"),
    (r"^xl/theme/[^/]+\.xml$", "theme"),
    (r"^xl/tables/[^/]+\.xml$", "table"),
    (r"^xl/externalLinks/[^/]+\.xml$", "externalLink"),
    (r"^xl/pivotTables/[^/]+\.xml$", "pivotTable"),
    (r"^xl/pivotCache/pivotCacheDefinition[^/]*\.xml$", "pivotCacheDefinition"),
    (r"^docProps/[^/]+\.xml$", "docProps"),
]]
# Parts made not well-formed, beside the kinds above: what the package is found through.
BREAK_KINDS = PART_KINDS + [(re.compile(pattern, re.I), kind) for pattern, kind in [
    (r"(^|/)_rels/[^/]*\.rels$", "relationships"),
    (r"^\[Content_Types\]\.xml$", "contentTypes"),
]]
# Broken parts whose refusal is right: the package cannot be read past them.
REFUSING_KINDS = {"workbook", "relationships", "contentTypes"}
END_TAG = re.compile(rb"</[A-Za-z_][\w.\-:]*\s*>")
START_TAG = re.compile(rb"<[A-Za-z_][\w.\-:]*[\s/>]")

# Elements of the workbook's own structure: the sheet list, the cells and what places them.
STRUCTURE = {
    "workbook": {"sheet", "sheets", "workbook", "fileVersion", "workbookPr"},
    "sheet": {"worksheet", "sheetData", "row", "c", "v", "f", "is", "t", "r"},
}
TAG = re.compile(rb"<([A-Za-z_][\w.\-]*(?::[\w.\-]+)?)(\s[^<>]*?)?/?>", re.S)
ATTR = re.compile(rb"([A-Za-z_][\w.\-]*(?::[\w.\-]+)?)\s*=\s*(\"[^\"]*\"|'[^']*')", re.S)
MAX_SIZE = 1 << 20  # larger packages take long to dump many times over, and bring no new elements


def part_kind(name):
    for pattern, kind in PART_KINDS:
        if pattern.match(name):
            return kind
    return None


def packages(corpus):
    encrypted = set()
    pw = os.path.join(corpus, "excel", "passwords.tsv")
    if os.path.exists(pw):
        with open(pw, encoding="utf-8") as f:
            encrypted = {line.split("\t")[0] for line in f}
    found = []
    for base in (os.path.join(corpus, "excel", "files"), os.path.join(ROOT, "tests", "data")):
        for folder, _, files in sorted(os.walk(base)):
            for name in sorted(files):
                if name.lower().endswith((".xlsx", ".xlsm")) and name not in encrypted:
                    path = os.path.join(folder, name)
                    if os.path.getsize(path) <= MAX_SIZE and zipfile.is_zipfile(path):
                        found.append(path)
    return found


def attribute_sites(path):
    """(kind, element, attribute, part, value start, value end, attribute start) for each attribute of
    the parts swept; the attribute runs from its start to the value's closing quote."""
    try:
        with zipfile.ZipFile(path) as z:
            names = [(i.filename, part_kind(i.filename)) for i in z.infolist()]
            for name, kind in names:
                if not kind:
                    continue
                data = z.read(name)
                for tag in TAG.finditer(data):
                    if not tag.group(2):
                        continue
                    element = tag.group(1).split(b":")[-1].decode()
                    for att in ATTR.finditer(data, tag.start(2), tag.end(2)):
                        qname = att.group(1).decode()
                        if qname == "xmlns" or qname.startswith("xmlns:"):
                            continue
                        yield kind, element, qname, name, att.start(2) + 1, att.end(2) - 1, att.start(1)
    except (zipfile.BadZipFile, OSError):
        return


def break_kind(name):
    for pattern, kind in BREAK_KINDS:
        if pattern.match(name):
            return kind
    return None


def break_sites(path):
    """(kind, part, breaking, start, end) for each way a part of the package is made not well-formed:
    the bytes from start to end are replaced by nothing (an end tag dropped) or the part ends at
    start (cut)."""
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                kind = break_kind(info.filename)
                if not kind:
                    continue
                data = z.read(info.filename)
                ends = list(END_TAG.finditer(data))
                if ends:
                    m = ends[len(ends) // 2]
                    yield kind, info.filename, "drop-end", m.start(), m.end()
                starts = list(START_TAG.finditer(data))
                if starts:
                    m = starts[len(starts) // 2]
                    cut = m.start() + max(2, (m.end() - m.start()) // 2)
                    yield kind, info.filename, "cut", cut, len(data)
                if len(starts) > 1:
                    m = starts[1]
                    yield kind, info.filename, "cut-early", m.start() + 2, len(data)
    except (zipfile.BadZipFile, OSError):
        return


_PART_CACHE = {}


def original_value(path, part, start, end):
    """The attribute's value as the package writes it (entities decoded)."""
    if (path, part) not in _PART_CACHE:
        with zipfile.ZipFile(path) as z:
            _PART_CACHE[(path, part)] = z.read(part)
    return html.unescape(_PART_CACHE[(path, part)][start:end].decode("utf-8", "replace"))


def kept_as_broken(whole, doc, part, lost):
    """Whether every difference of a broken part's variant (lost: the bytes it dropped) is that part kept
    as its bytes, unread (a part kept for a relationship no reader takes), lost bytes smaller: what it
    keeps is what the file holds, and the load cannot know it is broken."""
    import silence  # found on the path main() sets
    found = silence.differences(silence.model_of(whole), silence.model_of(doc), limit=100)
    if not found or len(found) >= 100:
        return False
    name = part.split("/")[-1].lower()
    for path, old, now in found:
        m = re.fullmatch(r"\$\.keptParts((?:\[\d+\]\.parts)*\[\d+\])\.size", path)
        node = silence.at_path(silence.model_of(whole), "$.keptParts" + m.group(1)) if m else None
        target = (node or {}).get("name") or (node or {}).get("target") or ""
        if not m or not isinstance(old, int) or not isinstance(now, int) or old - now != lost:
            return False
        if not target.lower().endswith(name):
            return False
    return True


def shorten(value):
    """A value of the dump as JSON text, cut when long."""
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 300 else text[:300] + "...(%d)" % len(text)


def write_variant(source, part, start, end, value, target):
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == part:
                data = data[:start] + value.encode() + data[end:]
            zout.writestr(item, data)


def cell_sets(doc):
    """Per sheet (index, name): the set of stored cell references; None for an error document."""
    if "error" in doc:
        return None
    return {(s["index"], s["name"]): {c["ref"] for c in (s.get("cells") or [])} for s in doc.get("sheets") or []}


def by_index(sets):
    return {index: cells for (index, _), cells in sets.items()}


SANITIZER_REPORT = re.compile(r"ERROR: \w*Sanitizer: [^\n]*|runtime error: [^\n]*|\w*Sanitizer:DEADLYSIGNAL")
SANITIZER_ENV = dict(os.environ)
SANITIZER_ENV.setdefault("ASAN_OPTIONS", "detect_leaks=1")
SANITIZER_ENV.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")


def sanitizer_report(stderr):
    """The first line of the first sanitizer report in a tool's error output, or None."""
    found = SANITIZER_REPORT.search(stderr.decode("utf-8", "replace"))
    return found.group(0)[:200] if found else None


def dump(tool, files, timeout=600):
    """(document, sanitizer report or None) for each file, in order; a crash, a timeout or a sanitizer
    report reruns the batch one file at a time, so that each report has its file."""
    report = None
    try:
        run = subprocess.run([tool, "--cells"] + files, capture_output=True, timeout=timeout, env=SANITIZER_ENV)
        report = sanitizer_report(run.stderr)
        # One document a line, split at "\n" alone: a text in it may hold U+0085 or U+2028, which
        # splitlines() would split at too.
        docs = [json.loads(line) for line in run.stdout.decode("utf-8", "replace").split("\n") if line.strip()]
        if len(docs) == len(files) and (report is None or len(files) == 1):
            return [(d, report) for d in docs]
    except (subprocess.TimeoutExpired, json.JSONDecodeError):
        pass
    if len(files) == 1:
        return [({"error": {"kind": "crash", "code": None, "message": "the reader crashed or hung"}}, report)]
    return [d for f in files for d in dump(tool, [f], timeout=300)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--limit", type=int, default=0, help="at most this many variants (0: every one)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list-refusals", action="store_true")
    ap.add_argument("--keep", help="copy the variants that fail into this folder")
    ap.add_argument("--breaks", type=int, default=40,
                    help="make the parts of each kind not well-formed in this many packages (0: none)")
    ap.add_argument("--last", action="store_true",
                    help="also mutate the last place of each attribute in the part of its first place, where what "
                         "the reader keeps of the elements before it is at stake")
    ap.add_argument("--silent-details", help="write every silent variant's differences to this file, one JSON "
                    "object a line")
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    import changed_bytes
    import silence
    changed_bytes.add_arguments(ap)
    args = ap.parse_args()

    sources = []
    for path in packages(args.corpus):
        # Packages whose own entries do not read are damage fixtures: no variant can be written
        # from them, and the damage sweep covers them.
        try:
            with zipfile.ZipFile(path) as z:
                for name in z.namelist():
                    z.read(name)
            sources.append(path)
        except (zipfile.BadZipFile, zlib.error, OSError, EOFError, NotImplementedError, RuntimeError):
            pass
    dumped = dump(args.dump, sources)
    originals = dict(zip(sources, (cell_sets(d) for d, _ in dumped)))
    whole_docs = {path: d for path, (d, _) in zip(sources, dumped)}
    original_reports = [(os.path.basename(path), report) for path, (_, report) in zip(sources, dumped) if report]
    base_failures, _ = silence.whole_base_failures(dumped, ROOT)
    if args.changes_only or args.names_only:
        failed = changed_bytes.run_from_args(args, sources, whole_docs, dump, args.jobs)
        return silence.exit_status({"whole packages with reports": len(base_failures),
                                    "sanitizer reports in the packages": len(original_reports),
                                    "changed bytes and names": failed})
    seen = set()
    variants = []
    for path in sources:
        if originals[path] is None:
            continue  # the package itself does not open: nothing to compare against
        last = {}  # key: the last place in the part of the first place, when that is another one
        for kind, element, attribute, part, start, end, attribute_start in attribute_sites(path):
            key = (kind, element, attribute)
            if key in last and last[key][0] == part:
                last[key] = (part, start, end, attribute_start)
            if key in seen:
                continue
            seen.add(key)
            last[key] = (part, None, None, None)
            # The same element without the attribute, which the empty value is compared with: in
            # the batch of the variants after it.
            variants.append((path, kind, element, attribute, part, attribute_start, end + 1, "absent", ""))
            for mutation, value in MUTATIONS:
                variants.append((path, kind, element, attribute, part, start, end, mutation, value))
        if args.last:
            for (kind, element, attribute), (part, start, end, attribute_start) in last.items():
                if start is not None:
                    variants.append((path, kind, element, attribute, part, attribute_start, end + 1, "absent@last", ""))
                    for mutation, value in MUTATIONS:
                        variants.append((path, kind, element, attribute, part, start, end, mutation + "@last", value))
    if args.limit:
        variants = variants[:args.limit]
    # The parts made not well-formed: in the first packages holding a part of each kind.
    packages_of_kind = collections.Counter()
    for path in sources:
        if originals[path] is None or not args.breaks:
            continue
        kinds_here = set()
        for kind, part, breaking, start, end in break_sites(path):
            if packages_of_kind[kind] >= args.breaks:
                continue
            kinds_here.add(kind)
            variants.append((path, kind, "(part)", breaking, part, start, end, "break", ""))
        packages_of_kind.update(kinds_here)

    # Batches start at a variant without its attribute, so that the variants compared with it are
    # dumped with it.
    starts = [i for i, v in enumerate(variants) if i == 0 or not v[7].startswith(("empty", "ref", "percent",
                                                                                "negative", "long"))]
    batches, first = [], 0
    for i in starts[1:] + [len(variants)]:
        if i - first >= args.batch or i == len(variants):
            batches.append((first, i))
            first = i
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        def run(bounds):
            batch = variants[bounds[0]:bounds[1]]
            files = []
            for i, (path, kind, element, attribute, part, start, end, mutation, value) in enumerate(batch):
                target = os.path.join(tmp, "v%05d%s" % (bounds[0] + i, os.path.splitext(path)[1]))
                write_variant(path, part, start, end, value, target)
                files.append(target)
            docs = dump(args.dump, files)
            for f in files:
                if not args.keep:
                    os.unlink(f)
            # Judged here, so that only what the judgement needs is kept of each document.
            judged = []
            absent = None
            for variant, (doc, report), file in zip(batch, docs, files):
                path, kind, element, attribute, part, start, end, mutation, value = variant
                if mutation.startswith("absent"):
                    absent = None if report else doc
                    continue
                verdict = where = None
                differences = []
                if not report:
                    written = None if mutation == "break" else (original_value(path, part, start, end), value)
                    verdict, where = silence.judge(whole_docs[path], doc, written,
                                                   absent if mutation.startswith("empty") else None, element,
                                                   part=part)
                    if verdict == "silent" and mutation == "break" and \
                            kept_as_broken(whole_docs[path], doc, part, end - start):
                        verdict = "as written"
                    if verdict == "silent" and args.silent_details:
                        differences = [[p, shorten(w), shorten(v)] for p, w, v in silence.differences(
                            silence.model_of(whole_docs[path]), silence.model_of(doc), limit=5)]
                kept = {"cells": cell_sets(doc), "error": doc.get("error"), "verdict": verdict, "where": where,
                        "differences": differences}
                judged.append((variant, (kept, report), file))
            return judged

        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, batches):
                results.extend(chunk)
        # Apart: a part made not well-formed loses what it held, while an attribute given another
        # value may read as that value, well told by nothing (a sheet renamed "#REF!").
        tally = silence.Tally()
        break_tally = silence.Tally()
        whole = 0
        breaks = collections.Counter()  # (kind, outcome) of the parts made not well-formed
        failures = collections.Counter()
        sanitized = collections.Counter()
        listed = []
        details = []
        for (path, kind, element, attribute, part, start, end, mutation, value), (doc, report), file in results:
            # Whatever else is judged: a model that differs from the package's, with no report.
            label = "%s %s %s/@%s %s" % (os.path.basename(path), part, element, attribute, mutation)
            verdict = doc["verdict"]
            if verdict:
                (break_tally if mutation == "break" else tally).count(label, verdict, doc["where"])
            if verdict in ("silent", "told elsewhere"):
                listed.append((False, os.path.basename(path), part, "%s/@%s" % (element, attribute), mutation,
                               "%s at %s" % ("silent loss" if verdict == "silent" else verdict, doc["where"])))
                if args.silent_details:
                    details.append({"package": os.path.basename(path), "part": part, "kind": kind, "element": element,
                                    "attribute": attribute, "mutation": mutation, "differences": doc["differences"]})
            if report:
                # Whatever the tool printed: memory it should not have touched was touched.
                sanitized[re.sub(r"0x[0-9a-f]+|\d+", "N", report)[:120]] += 1
                listed.append((False, os.path.basename(path), part, "%s/@%s" % (element, attribute), mutation,
                               "sanitizer: " + report))
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    os.replace(file, os.path.join(args.keep, os.path.basename(file)))
                continue
            cells = doc["cells"]
            if mutation == "break":
                original = originals[path]
                if cells is None:
                    message = doc["error"]["message"]
                    outcome = "refused (right)" if kind in REFUSING_KINDS else "refused"
                elif cells == original or (kind == "sheet" and cells.keys() == original.keys() and
                                           all(cells[k] <= original[k] for k in cells)):
                    outcome = "opens"
                    message = ""
                else:
                    outcome = "cells differ"
                    message = "cells differ"
                breaks[(kind, outcome)] += 1
                if outcome not in ("opens", "refused (right)"):
                    listed.append((False, os.path.basename(path), part, "(part)", attribute, message[:160]))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        os.replace(file, os.path.join(args.keep, os.path.basename(file)))
                continue
            structural = element in STRUCTURE.get(kind, ())
            original = originals[path]
            if cells is not None and (kind, element, attribute) == ("workbook", "sheet", "name"):
                # The sheet's name is what was changed: its cells are compared by its place alone.
                cells, original = by_index(cells), by_index(original)
            if cells is not None and cells == original:
                whole += 1
                continue
            if cells is None:
                message = doc["error"]["message"]
                why = "refused: %s" % re.sub(r"\d+", "N", message)[:90]
            else:
                message = "cells differ"
                why = "cells differ"
            failures[("structure" if structural else "element", why)] += 1
            listed.append((structural, os.path.basename(path), part, "%s/@%s" % (element, attribute), mutation,
                           message[:160]))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                os.replace(file, os.path.join(args.keep, os.path.basename(file)))

    broken = sum(breaks.values())
    total = len(results) - broken
    reports = sum(sanitized.values())
    print("packages %d, element/attribute kinds %d, variants %d" % (len(sources), len(seen), total))
    print("open whole: %d of %d (%.2f%%)" % (whole, total, 100.0 * whole / max(total, 1)))
    structural = sum(n for (k, _), n in failures.items() if k == "structure")
    print("failing on the workbook's own structure: %d; on another element: %d" %
          (structural, total - whole - structural - reports))
    print("sanitizer reports: %d in the variants, %d in the packages as they are" % (reports, len(original_reports)))
    for why, n in sanitized.most_common():
        print("  %5d  sanitizer %s" % (n, why))
    for name, report in original_reports:
        print("  package %s: %s" % (name, report))
    for (k, why), n in failures.most_common():
        print("  %5d  %-9s %s" % (n, k, why))
    if broken:
        right = sum(n for (_, o), n in breaks.items() if o in ("opens", "refused (right)"))
        print("parts made not well-formed: %d variants; open keeping what was read, or refused rightly: %d "
              "(%.2f%%)" % (broken, right, 100.0 * right / broken))
        for kind in sorted({k for k, _ in breaks}):
            print("  %-22s %s" % (kind, ", ".join("%s %d" % (o, n) for (k, o), n in sorted(breaks.items())
                                                     if k == kind)))
    print("parts made not well-formed, " + break_tally.summary())
    print("attributes given another value, " + tally.summary())
    if args.silent_details:
        with open(args.silent_details, "w", encoding="utf-8") as f:
            for d in details:
                f.write(json.dumps(d, ensure_ascii=False, default=str) + "\n")
    if args.list_refusals:
        for s, name, part, where, mutation, message in sorted(listed):
            print("%s\t%s\t%s\t%s\t%s\t%s" % ("structure" if s else "element", name, part, where, mutation, message))
    failed = changed_bytes.run_from_args(args, sources, whole_docs, dump, args.jobs)
    return silence.exit_status({
        "silent": tally.counts["silent"] + break_tally.counts["silent"],
        "told of another part": tally.counts["told elsewhere"] + break_tally.counts["told elsewhere"],
        "sanitizer reports": reports + len(original_reports),
        "whole packages with reports": len(base_failures),
        "parts made not well-formed read wrongly": broken - right if broken else 0,
        "changed bytes and names": failed})


if __name__ == "__main__":
    sys.exit(main())
