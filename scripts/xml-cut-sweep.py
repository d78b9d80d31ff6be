#!/usr/bin/python3
"""Cuts XML parts of the packages of the shared corpus and of tests/data short, at tag boundaries
and inside tags, and checks what each cut package reads as.

    /usr/bin/python3 scripts/xml-cut-sweep.py --dump build/rel/tools/tabulo-dump [--corpus DIR]
        [--per-part N] [--limit N] [--jobs N] [--list] [--keep DIR]

Every XML part of every package (worksheets, shared strings, styles, drawings, comments, tables,
document properties, ..., and the workbook part, the relationships parts and [Content_Types].xml)
is cut in turn: right after its root start tag, after start tags, after end tags and inside tags
(--per-part places per part, spread evenly over the part; all of them with 0). A cut variant reads
right when either
- it opens with the same sheets, every cell of the package that is still there has the same type
  and value, no cell is new, and every cell that lies wholly before the cut of a cut sheet part is
  there; a cell that names a string of a cut shared-strings part may read empty (or go), and a cut
  sheet part may lose the cells after the cut; or
- it is refused, the part being the workbook part, a relationships part or the content types, with
  a message that names the part.
With the test build's tool (built with the sanitizers) a sanitizer report counts as a failure. Not
part of CI; the figures go to the closing note of a change. Exit status 0 always.
"""
import argparse
import collections
import importlib.util
import os
import re
import sys
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("mutation_sweep", os.path.join(ROOT, "scripts", "mutation-sweep.py"))
ms = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ms)

TAG = re.compile(rb"<(/?)([A-Za-z_][\w.\-:]*)([^>]*)>")
CELL = re.compile(rb"<(?:\w+:)?c\s[^>]*?\br=\"([A-Z]+[0-9]+)\"[^>]*?(/>|>.*?</(?:\w+:)?c>)", re.S)
SHEET = re.compile(rb"<(?:\w+:)?sheet\s[^>]*?>")
ATT = re.compile(rb"([\w:]+)\s*=\s*\"([^\"]*)\"")


def cut_kind(name):
    if re.search(r"(^|/)_rels/[^/]*\.rels$", name):
        # The package's and the workbook's relationships lead to the parts; a refusal there is right.
        return "relationships" if name in ("_rels/.rels", "xl/_rels/workbook.xml.rels") else "partRelationships"
    kind = ms.break_kind(name)
    if kind:
        return kind
    return "other" if name.lower().endswith((".xml", ".rels")) and not name.lower().endswith(".vml") else None


def cut_sites(data, per_part):
    """(how, offset) for the places a part is cut at: the root's start tag first."""
    tags = [m for m in TAG.finditer(data) if not m.group(2).startswith((b"?", b"!"))]
    if not tags:
        return []
    root = tags[0]
    sites = [("after-root-start", root.end())]
    rest = []
    for m in tags[1:-1]:
        rest.append(("after-end" if m.group(1) else "after-start", m.end()))
        rest.append(("inside-tag", m.start() + max(2, (m.end() - m.start()) // 2)))
    if per_part and len(rest) > per_part:
        step = len(rest) / per_part
        rest = [rest[int(i * step)] for i in range(per_part)]
    return sites + rest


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


def empty(cell):
    return cell[0] == "blank" or cell[1] in ("", None)


def judge(kind, part, data, offset, sheet_index, original, doc):
    """None when the variant reads right, else why not."""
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
        before = {m.group(1).decode() for m in CELL.finditer(data) if m.end() <= offset}
    for index, was in original.items():
        now = cells[index]
        for ref, cell in now.items():
            old = was.get(ref)
            if old is None:
                return "a cell is new: %s" % ref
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--per-part", type=int, default=6, help="cut places per part beside the root's (0: all)")
    ap.add_argument("--limit", type=int, default=100000, help="at most this many variants")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true", help="list the variants that read wrongly")
    ap.add_argument("--keep", help="copy the variants that read wrongly into this folder")
    args = ap.parse_args()

    sources = ms.packages(args.corpus)
    dumped = ms.dump(args.dump, sources)
    originals = {p: cells_of(d) for p, (d, _) in zip(sources, dumped)}
    variants = []
    for path in sources:
        if originals[path] is None:
            continue
        with zipfile.ZipFile(path) as z:
            sheets = sheet_parts(z)
            for info in z.infolist():
                kind = cut_kind(info.filename)
                if not kind:
                    continue
                data = z.read(info.filename)
                for how, offset in cut_sites(data, args.per_part):
                    variants.append((path, kind, info.filename, how, offset, sheets.get(info.filename)))
    variants = variants[:args.limit]

    results = []
    with tempfile.TemporaryDirectory() as tmp:
        def run(first):
            batch = variants[first:first + args.batch]
            files = []
            for i, (path, kind, part, how, offset, _) in enumerate(batch):
                target = os.path.join(tmp, "c%06d%s" % (first + i, os.path.splitext(path)[1]))
                with zipfile.ZipFile(path) as z:
                    size = len(z.read(part))
                ms.write_variant(path, part, offset, size, "", target)
                files.append(target)
            docs = ms.dump(args.dump, files)
            return list(zip(batch, docs, files))

        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, range(0, len(variants), args.batch)):
                results.extend(chunk)

        outcomes = collections.Counter()
        failures = collections.Counter()
        listed = []
        data_cache = {}
        for (path, kind, part, how, offset, sheet_index), (doc, report), file in results:
            if report:
                why = "sanitizer: " + report
            else:
                key = (path, part)
                if key not in data_cache:
                    with zipfile.ZipFile(path) as z:
                        data_cache[key] = z.read(part) if kind == "sheet" else b""
                why = judge(kind, part, data_cache[key], offset, sheet_index, originals[path], doc)
            if why is None:
                outcomes[(kind, "refused" if "error" in doc else "opens")] += 1
                if os.path.exists(file):
                    os.unlink(file)
                continue
            outcomes[(kind, "wrong")] += 1
            failures[(kind, how, re.sub(r"[A-Z]+[0-9]+|\d+(\.\d+)?", "N", why)[:100])] += 1
            listed.append((os.path.basename(path), part, how, offset, why[:200]))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                os.replace(file, os.path.join(args.keep, os.path.basename(file)))
            elif os.path.exists(file):
                os.unlink(file)

    total = len(results)
    wrong = sum(n for (_, o), n in outcomes.items() if o == "wrong")
    print("packages %d, cut variants %d; read right %d (%.2f%%), wrongly %d" %
          (len(sources), total, total - wrong, 100.0 * (total - wrong) / max(total, 1), wrong))
    for kind in sorted({k for k, _ in outcomes}):
        print("  %-22s %s" % (kind, ", ".join("%s %d" % (o, n) for (k, o), n in sorted(outcomes.items()) if k == kind)))
    for (kind, how, why), n in failures.most_common(40):
        print("  %5d  %-14s %-16s %s" % (n, kind, how, why))
    if args.list:
        for row in sorted(listed):
            print("\t".join(str(x) for x in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
