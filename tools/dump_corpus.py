#!/usr/bin/python3
"""Dumps every workbook of some folders once, so that the checks that read the same workbooks take
their documents from one run instead of starting the tool again each.

    /usr/bin/python3 tools/dump_corpus.py --dump PATH --out FOLDER [--jobs N] FILE|FOLDER...

Each workbook (folders are walked; the extensions of scripts/formula-read-back.py) is opened by
`tabulo-dump --cells --tokens --check-formulas` (with the password of the passwords.tsv beside its
folder, as tools/dump-compare.py finds it). FOLDER (made anew) gets one JSON file a workbook, named
after a digest of its real path: `path` (that path), `doc` (the document, or null when the tool
printed none), `status` (the tool's exit status, null after a timeout) and `stderr` (the end of
what it printed there of that workbook).

The tool dumps many workbooks in one run (one document a line), and most of a run of the
sanitized tool on a small workbook is its start and the leak check at its end, so the workbooks go
to it in batches, one batch per job at a time; a workbook of a batch that ends without its
document (a crash, a timeout) is dumped again alone, so that it alone carries what went wrong.
Other scripts call `dump_many(dump, paths, args, jobs)` the same way for other options.

The checks that take `--dumps FOLDER` (tools/dump-compare.py, scripts/formula-read-back.py,
tools/poi-drawings.py, tools/oracles/xlsx-chart-properties.py) look their workbooks up there with
`lookup(FOLDER, path)`, and run the tool themselves for a workbook the folder does not hold.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXTENSIONS = (".xls", ".xlt", ".xlsx", ".xlsm", ".xltx", ".xltm", ".xlw", ".pxl")
ARGS = ["--cells", "--tokens", "--check-formulas"]


def password_of(path, cache={}):
    """The password of the passwords.tsv beside the file or in the parent of its folder (the
    corpus keeps one for each of its folders); entries that are notes in parentheses say why a
    file cannot open at all, and give none, as does the header line ("file<TAB>password")."""
    folder = os.path.dirname(os.path.abspath(path))
    if folder not in cache:
        table = {}
        for place in (os.path.dirname(folder), folder):
            tsv = os.path.join(place, "passwords.tsv")
            if os.path.exists(tsv):
                with open(tsv, encoding="utf-8") as f:
                    for line in f.read().splitlines():
                        parts = line.split("\t")
                        if len(parts) >= 2 and parts[1] and not parts[1].startswith("(") and parts[:2] != ["file", "password"]:
                            table[parts[0]] = parts[1]
        cache[folder] = table
    return cache[folder].get(os.path.basename(path))


def workbooks(paths):
    out = []
    for path in paths:
        if os.path.isfile(path):
            out.append(path)
            continue
        for folder, dirs, names in sorted(os.walk(path)):
            dirs.sort()
            out += [os.path.join(folder, n) for n in sorted(names) if n.lower().endswith(EXTENSIONS)]
    return out


def run_batch(dump, paths, args, password, timeout):
    """{path as given: entry} of the workbooks one run of the tool printed a document of."""
    cmd = [dump] + args + (["--password", password] if password else []) + list(paths)
    try:
        run = subprocess.run(cmd, capture_output=True, timeout=timeout, env=dict(os.environ, LC_ALL="C.UTF-8"))
    except subprocess.TimeoutExpired:
        return {}
    errors = run.stderr.decode("utf-8", "replace").split("\n")
    found = {}
    # Split at "\n" alone: a text of the document may hold U+0085 or U+2028.
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        try:
            doc = json.loads(line) if line.strip() else None
        except ValueError:
            doc = None
        if isinstance(doc, dict) and doc.get("file") in paths and doc["file"] not in found:
            found[doc["file"]] = doc
    entries = {}
    for path, doc in found.items():
        # The tool says of each workbook "FILE: message"; a refused one gives status 1 alone.
        mine = "\n".join(e for e in errors if e.startswith(path + ": "))
        status = 1 if "error" in doc else 0
        entries[path] = {"path": os.path.realpath(path), "doc": doc, "status": status, "stderr": mine[-2000:]}
    if len(paths) == 1 and paths[0] in entries:
        entries[paths[0]]["status"] = run.returncode
        entries[paths[0]]["stderr"] = run.stderr.decode("utf-8", "replace")[-2000:]
    elif len(paths) == 1:
        entries[paths[0]] = {"path": os.path.realpath(paths[0]), "doc": None, "status": run.returncode,
                             "stderr": run.stderr.decode("utf-8", "replace")[-2000:]}
    return entries


def dump_many(dump, paths, args, jobs, batch=12, timeout=600, password=password_of):
    """{real path: entry} of every workbook of paths, dumped with args (and each one's password)."""
    groups = {}
    for path in paths:
        groups.setdefault(password(path), []).append(path)
    batches = []
    for pw, group in groups.items():
        # Batches small enough to keep every job busy to the end.
        size = max(1, min(batch, len(group) // (jobs * 3) or 1))
        batches += [(pw, group[i:i + size]) for i in range(0, len(group), size)]

    def one(item):
        pw, group = item
        entries = run_batch(dump, group, args, pw, timeout * len(group))
        for path in group:
            if path not in entries:
                alone = run_batch(dump, [path], args, pw, timeout)
                entries[path] = alone.get(path) or {"path": os.path.realpath(path), "doc": None, "status": None,
                                                     "stderr": "timeout"}
        return entries

    out = {}
    with ThreadPoolExecutor(jobs) as pool:
        for entries in pool.map(one, batches):
            for entry in entries.values():
                out[entry["path"]] = entry
    return out


def entry_name(path):
    return hashlib.sha1(os.path.realpath(path).encode("utf-8")).hexdigest() + ".json"


def lookup(folder, path):
    """The entry of a workbook, or None when there is no folder or it does not hold the workbook."""
    if not folder:
        return None
    try:
        with open(os.path.join(folder, entry_name(path)), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    files = workbooks([p for p in args.paths if os.path.exists(p)])
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    failed = 0
    for path, entry in dump_many(args.dump, files, ARGS, args.jobs).items():
        with open(os.path.join(args.out, entry_name(path)), "w", encoding="utf-8") as f:
            json.dump(entry, f, ensure_ascii=False)
        failed += entry["doc"] is None
    print("dumped %d workbooks into %s (%d without a document)" % (len(files), args.out, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
