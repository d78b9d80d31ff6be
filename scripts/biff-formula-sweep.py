#!/usr/bin/python3
"""Opens the BIFF8 workbooks of the shared corpus with the first formula of each reader of binary
formulas changed, and counts the variants that still open with every cell of the other records
as it was.

    /usr/bin/python3 scripts/biff-formula-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--jobs N] [--list]

The readers of formulas ("caller kinds"): cell FORMULA, SHRFMLA, ARRAY, NAME, conditional-format
rules (CF) and rules of the newer kind (CF12), validations (DV), chart series links (AI), the
formulas of drawing objects (OBJ subrecords: macro, scroll bar, check box, picture and list box
links) and text boxes (TXO). In each workbook stream the first formula of each kind whose token
part is long enough is written three times over, its length unchanged:

  unknown-ptg  its first token is 0x1A, a token no BIFF8 formula holds
  xti-past     its tokens are a ptgRef3d through EXTERNSHEET entry 0xFFF0, past any table
  wrong-count  its tokens are DVAR(1): a tFuncVar of a function that takes 3 arguments

(the last two fill the rest of the token part with tokens that do nothing: attributes of no kind
and parentheses). A variant opens whole when tabulo-dump reads it with every cell of the original
and the same value and type in each, the cell of a mutated FORMULA itself aside (it keeps its value
and may lose its formula). The record framing and the dumping are the record sweep's
(scripts/biff-record-sweep.py); with the sanitizer build (`--dump build/test/tools/tabulo-dump`) a
variant whose run writes a sanitizer report is counted apart.

Not part of CI; the closing note of the change gives the figures. Exit status 0 always.
"""
import argparse
import collections
import importlib.util
import os
import re
import struct
import sys
import tempfile

import olefile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sweep)

MUTATIONS = ["unknown-ptg", "xti-past", "wrong-count"]
XTI_PAST = bytes([0x3A, 0xF0, 0xFF, 0, 0, 0, 0])
WRONG_COUNT = bytes([0x1E, 1, 0, 0x42, 1, 47, 0])  # 1, DVAR with one argument
NOTHING = bytes([0x19, 0x20, 0, 0])  # an attribute of no kind: no token
OBJ_FORMULAS = {0x0004: "macro", 0x000E: "scroll bar", 0x0014: "check box", 0x0009: "picture", 0x0013: "list box"}


def word(body, at):
    return struct.unpack_from("<H", body, at)[0] if 0 <= at and at + 2 <= len(body) else None


def formulas_of(rid, body):
    """(kind, offset of the tokens, cce, own cell or None) of each formula a BIFF8 record holds."""
    n = len(body)
    out = []

    def add(kind, cce_at, tokens, cell=None, mask=0xFFFF):
        cce = word(body, cce_at)
        if cce is not None and tokens + (cce & mask) <= n:
            out.append((kind, tokens, cce & mask, cell))

    if rid == 0x0006 and n >= 22:
        add("FORMULA", 20, 22, struct.unpack_from("<HH", body, 0))
    elif rid == 0x04BC:
        add("SHRFMLA", 8, 10)
    elif rid == 0x0221:
        add("ARRAY", 12, 14)
    elif rid == 0x0018 and n >= 14:
        chars = body[3]
        start = 14 + (1 + chars * (2 if n > 14 and body[14] & 1 else 1) if chars else 0)
        add("NAME", 4, start)
    elif rid == 0x01B1 and n >= 6:
        cce1, cce2 = word(body, 2), word(body, 4)
        if cce1 and cce1 + cce2 <= n - 6:
            add("CF", 2, n - cce1 - cce2)
    elif rid == 0x087A and n >= 22:
        cbdxf = struct.unpack_from("<I", body, 18)[0] & 0xFFFF
        if cbdxf < n:
            add("CF12", 14, 22 + (cbdxf if cbdxf else 2))
    elif rid == 0x01BE:
        p = 4
        for _ in range(4):
            cch = word(body, p)
            if cch is None or p + 2 >= n:
                return out
            p += 3 + cch * (2 if body[p + 2] & 1 else 1)
        add("DV", p, p + 4)
    elif rid == 0x1051 and n >= 8:
        add("AI", 6, 8)
    elif rid == 0x005D:
        p = 0
        while p + 4 <= n:
            ft, cb = struct.unpack_from("<HH", body, p)
            if ft == 0:
                break
            if ft in (0x0004, 0x000E, 0x0014):
                add("OBJ " + OBJ_FORMULAS[ft], p + 4, p + 10, mask=0x7FFF)
            elif ft in (0x0009, 0x0013):
                add("OBJ " + OBJ_FORMULAS[ft], p + 6, p + 12, mask=0x7FFF)
            if ft == 0x0013:
                break  # the list box data runs to the record's end
            p += 4 + cb
    elif rid == 0x01B6 and n >= 24 and word(body, 16):
        add("TXO", 18, 24, mask=0x7FFF)
    return out


def replacement(mutation, original):
    """Token bytes of the same length as original, or None when it is too short for the change."""
    if mutation == "unknown-ptg":
        return bytes([0x1A]) + original[1:] if original else None
    head = XTI_PAST if mutation == "xti-past" else WRONG_COUNT
    if len(original) < len(head):
        return None
    rest = len(original) - len(head)
    return head + NOTHING * (rest // 4) + bytes([0x15]) * (rest % 4)


def mutated(stream, index, tokens, cce, mutation):
    pos, rid, size = stream.records[index]
    at = pos + 4 + tokens
    new = replacement(mutation, stream.data[at:at + cce])
    if new is None:
        return None
    return stream.data[:at] + new + stream.data[at + cce:]


def extra_streams(paths):
    found = []
    for path in paths:
        names = [os.path.join(path, n) for n in sorted(os.listdir(path))] if os.path.isdir(path) else [path]
        for name in names:
            if not name.lower().endswith(".xls") or not olefile.isOleFile(name):
                continue
            try:
                with olefile.OleFileIO(name) as ole:
                    if ole.exists("Workbook"):
                        found.append(sweep.Stream(name, "Workbook", ole.openstream("Workbook").read(), True))
            except Exception:
                continue
    return [s for s in found if s.records and not s.encrypted]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--list", action="store_true", help="list every variant that does not open whole")
    ap.add_argument("--also", nargs="*", default=[],
                    help="more .xls files or folders (the test fixtures hold caller kinds the corpus lacks)")
    args = ap.parse_args()

    sources = [s for s in sweep.streams(args.corpus) + extra_streams(args.also) if s.generation == "biff8"]
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, s in enumerate(sources):
            files.append(os.path.join(tmp, "o%04d.xls" % i))
            sweep.write(s, s.data, files[-1])
        originals = {}
        for s, (doc, report) in zip(sources, sweep.dump(args.dump, files)):
            if sweep.cell_sets(doc) is not None and not report:
                originals[s.path] = doc
        for f in files:
            os.unlink(f)

        variants = []
        kinds = collections.Counter()
        for s in sources:
            if s.path not in originals:
                continue
            contexts = {i: (context, sheet) for i, context, sheet, _ in s.contexts()}
            pending = {m: set() for m in MUTATIONS}  # kinds already taken per mutation
            for index, (pos, rid, size) in enumerate(s.records):
                if index not in contexts:
                    continue
                body = s.data[pos + 4:pos + 4 + size]
                for kind, tokens, cce, cell in formulas_of(rid, body):
                    if cce == 0:
                        continue
                    for mutation in MUTATIONS:
                        if kind in pending[mutation]:
                            continue
                        data = mutated(s, index, tokens, cce, mutation)
                        if data is None:
                            continue
                        pending[mutation].add(kind)
                        kinds[(kind, mutation)] += 1
                        sheet = contexts[index][1]
                        own = {(sheet, sweep.a1(cell[0], cell[1]))} if cell and sheet is not None else set()
                        variants.append((s, kind, mutation, pos, data, own))

        def run(start):
            batch = variants[start:start + args.batch]
            names = []
            for i, (s, _, _, _, data, _) in enumerate(batch):
                names.append(os.path.join(tmp, "v%06d.xls" % (start + i)))
                sweep.write(s, data, names[-1])
            out = sweep.dump(args.dump, names)
            for f in names:
                os.unlink(f)
            return list(zip(batch, out))

        results = []
        with ThreadPoolExecutor(args.jobs) as pool:
            for chunk in pool.map(run, range(0, len(variants), args.batch)):
                results.extend(chunk)

    whole = 0
    sanitizer = []
    failures = collections.Counter()
    per_kind = collections.Counter()
    listed = []
    for (s, kind, mutation, pos, _, own), (doc, report) in results:
        where = "%s @%d" % (os.path.basename(s.path), pos)
        if report:
            sanitizer.append((kind, mutation, where, report))
        original = sweep.cell_values(originals[s.path])
        cells = sweep.cell_sets(doc)
        if cells is None:
            why = "refused: " + re.sub(r"\d+", "N", doc["error"]["message"])[:100]
        else:
            after = sweep.cell_values(doc)
            lost = [k for k in original if k not in own and k not in after]
            changed = [k for k, v in original.items() if k not in own and k in after and after[k] != v]
            own_value = [k for k in own if k in original and (k not in after or after[k][1] != original[k][1])]
            if not lost and not changed and not own_value and not report:
                whole += 1
                continue
            why = "cells lost %d, values changed %d, own value changed %d" % (len(lost), len(changed), len(own_value))
        failures[(kind, mutation, why)] += 1
        per_kind[kind] += 1
        listed.append((kind, mutation, where, why))

    total = len(results)
    print("workbooks %d (BIFF8 streams of %d read), variants %d" % (len(originals), len(sources), total))
    print("variants per caller kind: %s" % ", ".join(
        "%s %d" % (k, sum(n for (kk, _), n in kinds.items() if kk == k)) for k in sorted({k for k, _ in kinds})))
    print("open whole with the other records' cells unchanged: %d of %d (%.2f%%)" %
          (whole, total, 100.0 * whole / max(total, 1)))
    print("sanitizer reports: %d" % len(sanitizer))
    for (kind, mutation, why), n in failures.most_common():
        print("  %4d  %-16s %-12s %s" % (n, kind, mutation, why))
    for kind, mutation, where, report in sanitizer:
        print("sanitizer\t%s\t%s\t%s\t%s" % (kind, mutation, where, report))
    if args.list:
        for item in sorted(listed):
            print("\t".join(item))
    return 0


if __name__ == "__main__":
    sys.exit(main())
