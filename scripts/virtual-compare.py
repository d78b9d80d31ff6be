#!/usr/bin/python3
"""Reads every binary workbook of some folders twice, normally and in virtual mode, and lists the
files whose two reads differ: the same cells with the same values, types and formula texts, or
the same refusal, are expected, and every report of the normal read (record, stream position,
sheet and message) from the virtual read too, so that a damaged workbook tells the same losses in
either mode. The damaged fixtures of tests/data make the second check bite.

    /usr/bin/python3 scripts/virtual-compare.py [--dump build/rel/tools/tabulo-dump] [--jobs N] [DIR|FILE ...]

Without folders it reads the .xls files of the shared corpus and of tests/data. Exit status 1
when a file differs (or a read crashes), 0 otherwise; the summary goes to standard output.
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def files_of(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for base, _, names in os.walk(path):
            for name in sorted(names):
                if name.lower().endswith(".xls"):
                    yield os.path.join(base, name)


def read(tool, path, virtual):
    """The document of one read: {'error': ...} for a refusal, {'crash': ...} when the tool died."""
    try:
        p = subprocess.run([tool, "--cells"] + (["--virtual"] if virtual else []) + [path], capture_output=True,
                           timeout=600)
    except subprocess.TimeoutExpired:
        return {"crash": "the reader hung"}
    # Split at "\n" alone: a text in the document may hold U+0085 or U+2028.
    lines = [ln for ln in p.stdout.decode("utf-8", "replace").split("\n") if ln.strip()]
    if p.returncode not in (0, 1) or len(lines) != 1:
        return {"crash": "exit status %d: %s" % (p.returncode, p.stderr.decode("utf-8", "replace")[-200:])}
    return json.loads(lines[0])


def cells(doc):
    return {(s["index"], c["ref"]): (c.get("type"), json.dumps(c.get("value"), sort_keys=True), c.get("formula"))
            for s in doc.get("sheets") or [] for c in (s.get("cells") or [])}


def reports(doc):
    return {(r.get("record"), r.get("position"), r.get("sheet"), r.get("message")) for r in doc.get("reports") or []}


def difference(doc, vdoc):
    """Why the two reads differ, or None."""
    for d, mode in ((doc, "normal"), (vdoc, "virtual")):
        if "crash" in d:
            return "%s read: %s" % (mode, d["crash"])
    if "error" in doc or "error" in vdoc:
        said = lambda d: "refused: " + d["error"].get("message", "") if "error" in d else "opened"
        if said(doc) == said(vdoc):
            return None
        return "normal %s; virtual %s" % (said(doc)[:160], said(vdoc)[:160])
    before, after = cells(doc), cells(vdoc)
    missing = sorted(reports(doc) - reports(vdoc), key=str)
    if missing:
        return "%d reports of the normal read missing in virtual mode; first %s" % (len(missing), missing[0])
    if before == after:
        return None
    keys = sorted(set(before) | set(after))
    differing = [k for k in keys if before.get(k) != after.get(k)]
    first = differing[0]
    return "%d cells normally, %d virtually, %d differ; first sheet %d %s: %s / %s" % (
        len(before), len(after), len(differing), first[0], first[1], before.get(first), after.get(first))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()
    paths = args.paths or [os.path.join(ROOT, "..", "shared", "corpus"), os.path.join(ROOT, "tests", "data")]
    files = list(files_of(paths))

    def compare(path):
        return path, difference(read(args.dump, path, False), read(args.dump, path, True))

    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(compare, files))
    differ = [(p, why) for p, why in results if why]
    for path, why in differ:
        print("%s\t%s" % (os.path.relpath(path), why))
    print("files %d, reading the same in both modes %d, differing %d" % (len(results), len(results) - len(differ),
                                                                         len(differ)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
