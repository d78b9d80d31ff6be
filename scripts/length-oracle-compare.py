#!/usr/bin/python3
"""Compares the cells each sheet keeps with what LibreOffice and xlrd keep of the same workbook, on
a spread sample of the record-length variants of scripts/biff-length-sweep.py (each record's length
changed in place: less 2, less 1, plus 1, plus 4, half and 0).

    /usr/bin/python3 scripts/length-oracle-compare.py [--dump build/rel/tools/tabulo-dump]
        [--every N] [--limit N] [--jobs N] [--no-libreoffice] [--list] [FILE ...]

The bases of every generation but Pocket Excel take part (the raw BIFF2-4 worksheets, BIFF5 and
BIFF8: xlrd and LibreOffice read them all). Every Nth
variant of them is taken (--every, 25 by default: a spread sample over bases, records and changes);
files given on the command line replace the bases.

Each variant is read three times: by tabulo-dump (--cells), by xlrd and by LibreOffice (soffice
--headless --convert-to csv, every sheet to its own file). A sheet's count is the number of its cells
that show a value: a text other than "", a number, a boolean or an error (for LibreOffice: the
non-empty fields of the sheet's CSV). Sheets are matched by their place in the workbook.

A variant keeps its cells when every sheet holds at least as many as the better of the two oracles
keeps of it, or when a report of the load says why not: a report placed in that sheet (its field
"sheet") or naming it ("sheet N"), or, for a refused workbook, the refusal naming a record by its id
and stream position. Anything else is a failure: listed, and the exit status is 1. An oracle that
refuses the variant counts 0 cells for each sheet.

Not part of CI: LibreOffice takes about a second a variant. The summary (to standard output) gives
the variants judged, the refusals of each reader, the sheets where tabulo keeps fewer cells than an
oracle (told and untold), and the cells kept by each reader over all sheets.
"""
import argparse
import collections
import csv
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402

sweep = silence.load_script("biff_length_sweep", "biff-length-sweep.py")

csv.field_size_limit(1 << 30)


def tabulo_counts(doc):
    """{sheet index (1-based): cells showing a value}, None for a refusal."""
    if "error" in doc:
        return None
    counts = {}
    for s in doc.get("sheets") or []:
        n = 0
        for c in s.get("cells") or []:
            if c.get("type") in (None, "blank", "empty"):
                continue
            value = c.get("value")
            if value is None or value == "":
                continue
            n += 1
        counts[s["index"]] = n
    return counts


def xlrd_counts(path):
    import xlrd
    try:
        book = xlrd.open_workbook(path, on_demand=False, logfile=open(os.devnull, "w"))
    except Exception:  # noqa: BLE001 - any failure of the oracle is its refusal
        return None
    counts = {}
    for k in range(book.nsheets):
        try:
            sheet = book.sheet_by_index(k)
        except Exception:  # noqa: BLE001
            counts[k + 1] = 0
            continue
        n = 0
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if cell.ctype == xlrd.XL_CELL_TEXT and cell.value == "":
                    continue
                n += 1
        counts[k + 1] = n
    return counts


def libreoffice_counts(paths, work):
    """{path: {sheet index: count} or None} for a batch, from one soffice run (each file alone when
    the batch fails)."""
    out = os.path.join(work, "csv")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    profile = "file://" + os.path.join(work, "profile")
    try:
        p = subprocess.run(["soffice", "--headless", "-env:UserInstallation=" + profile, "--convert-to",
                            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                            "--outdir", out] + paths, capture_output=True, timeout=60 + 20 * len(paths))
    except subprocess.TimeoutExpired:
        if len(paths) == 1:
            return {paths[0]: None}
        result = {}
        for path in paths:
            result.update(libreoffice_counts([path], work))
        return result
    result = {path: None for path in paths}
    current = None
    order = collections.defaultdict(list)
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"convert (.*?)(?: as a .*)? (?:->|using filter)", line)
        if m:
            current = m.group(1)
            continue
        m = re.match(r"Writing sheet .* -> (.*)$", line)
        if m and current:
            order[current].append(m.group(1))
    for path in paths:
        files = order.get(path)
        if not files:
            # One sheet: no "Writing sheet" line, the CSV carries the file's name.
            single = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".csv")
            files = [single] if os.path.exists(single) else None
        if not files:
            continue
        counts = {}
        for k, name in enumerate(files):
            n = 0
            if os.path.exists(name):
                with open(name, encoding="utf-8", errors="replace", newline="") as f:
                    for row in csv.reader(f):
                        n += sum(1 for field in row if field != "")
            counts[k + 1] = n
        result[path] = counts
    return result


def told_for(doc, sheet):
    for r in doc.get("reports") or []:
        if r.get("sheet") == sheet:
            return True
        if re.search(r"\bsheets? %d\b" % sheet, r.get("message", "")):
            return True
    return False


def named_refusal(doc):
    message = doc.get("error", {}).get("message", "") if isinstance(doc.get("error"), dict) else str(doc.get("error"))
    return re.search(r"0x[0-9A-F]{4}", message) is not None and "position" in message


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--every", type=int, default=25)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--no-libreoffice", action="store_true")
    ap.add_argument("--list", action="store_true", help="list every variant's counts")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    bases = args.files or [b for b in sweep.BASES if os.path.exists(b)]
    chosen = []
    for base in bases:
        try:
            kind = sweep.base_records(base)[0]
        except Exception:  # noqa: BLE001 - a base the variant maker cannot split
            continue
        # Pocket Excel is read by neither oracle.
        if kind not in ("ole", "raw"):
            continue
        chosen.extend(sweep.variants(base))
    sample = chosen[::max(args.every, 1)]
    if args.limit:
        sample = sample[:args.limit]

    work = tempfile.mkdtemp(prefix="length-oracle-")
    totals = collections.Counter()
    failures = []
    rows = []
    batch_size = 20

    def judge(start):
        batch = sample[start:start + batch_size]
        folder = os.path.join(work, "b%d" % start)
        os.makedirs(folder, exist_ok=True)
        paths = []
        for k, v in enumerate(batch):
            path = os.path.join(folder, "v%d.xls" % k)
            with open(path, "wb") as f:
                f.write(v.data)
            paths.append(path)
        p = subprocess.run([args.dump, "--cells"] + paths, capture_output=True)
        docs = [json.loads(line) for line in p.stdout.decode("utf-8", "replace").split("\n") if line.strip()]
        if len(docs) != len(paths):
            docs = []
            for path in paths:
                q = subprocess.run([args.dump, "--cells", path], capture_output=True)
                lines = [line for line in q.stdout.decode("utf-8", "replace").split("\n") if line.strip()]
                docs.append(json.loads(lines[0]) if lines else {"error": {"message": "the reader crashed"}})
        lo = {} if args.no_libreoffice else libreoffice_counts(paths, folder)
        out = []
        for v, path, doc in zip(batch, paths, docs):
            out.append((v, doc, tabulo_counts(doc), xlrd_counts(path), lo.get(path)))
        shutil.rmtree(folder, ignore_errors=True)
        return out

    with ThreadPoolExecutor(max_workers=max(1, min(args.jobs, 3))) as pool:
        for result in pool.map(judge, range(0, len(sample), batch_size)):
            for v, doc, mine, xl, lo in result:
                totals["variants"] += 1
                totals["tabulo refused"] += mine is None
                totals["xlrd refused"] += xl is None
                totals["libreoffice refused"] += (lo is None) and not args.no_libreoffice
                sheets = set((mine or {}).keys()) | set((xl or {}).keys()) | set((lo or {}).keys())
                label = "%s record %d (0x%04X at %d) %s" % (os.path.basename(v.base), v.index, v.rid, v.position, v.how)
                rows.append((label, mine, xl, lo))
                for s in sorted(sheets):
                    kept = (mine or {}).get(s, 0)
                    best = max((xl or {}).get(s, 0), (lo or {}).get(s, 0))
                    totals["cells tabulo"] += kept
                    totals["cells xlrd"] += (xl or {}).get(s, 0)
                    totals["cells libreoffice"] += (lo or {}).get(s, 0)
                    if kept >= best:
                        totals["sheets at least as full"] += 1
                        continue
                    if mine is None:
                        if named_refusal(doc):
                            totals["sheets fewer, refusal names the record"] += 1
                            continue
                    elif told_for(doc, s):
                        totals["sheets fewer, told"] += 1
                        continue
                    totals["sheets fewer, untold"] += 1
                    failures.append("%s: sheet %d keeps %d cells, xlrd %s, LibreOffice %s" % (
                        label, s, kept, (xl or {}).get(s, "refused" if xl is None else 0),
                        (lo or {}).get(s, "refused" if lo is None else 0)))
    shutil.rmtree(work, ignore_errors=True)

    if args.list:
        for label, mine, xl, lo in rows:
            print("%s: tabulo %s xlrd %s libreoffice %s" % (label, mine, xl, lo))
    print("variants: %d of %d (every %d)" % (totals["variants"], len(chosen), args.every))
    for key in ("tabulo refused", "xlrd refused", "libreoffice refused", "sheets at least as full",
                "sheets fewer, told", "sheets fewer, refusal names the record", "sheets fewer, untold",
                "cells tabulo", "cells xlrd", "cells libreoffice"):
        print("%s: %d" % (key, totals[key]))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
