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
A batch whose run says more than its documents do is dumped again file by file as well: a run
ends with status 0 when every workbook opened and 1 when one was refused, and any other status
(a crash after the last document, a sanitizer's exit status) or a sanitizer's report on stderr
(a leak found at exit, undefined behaviour) belongs to some workbook of the batch. Each entry
carries `finding`: null, or what its own run reported beyond its document (the exit status and the
report's first lines). When no workbook's own run shows what the batch's did, every workbook of the
batch carries the batch's finding, with the batch's files named: nothing a run reports is dropped.
The run fails (status 1) when an entry has a finding, naming each file and its finding; the checks
that read the folder fail on such an entry too. Other scripts call
`dump_many(dump, paths, args, jobs)` the same way for other options, and `dump_one` for one file.

The checks that take `--dumps FOLDER` (tools/dump-compare.py, scripts/formula-read-back.py,
tools/poi-drawings.py, tools/oracles/xlsx-chart-properties.py) look their workbooks up there with
`lookup(FOLDER, path)`, and run the tool themselves for a workbook the folder does not hold.
"""
import argparse
import hashlib
import json
import os
import re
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


# What the sanitizers print of a finding: the heading of a report, its summary, and undefined
# behaviour (which prints only its line when it does not halt).
SANITIZER_LINE = re.compile(r"==\d+==ERROR: \w+Sanitizer|^SUMMARY: \w+Sanitizer|: runtime error: ")
FRAME_LINE = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (.*)$")


def finding_of(status, docs, stderr, paths):
    """What a run of the tool said beyond its documents, or None: its exit status when the
    documents do not explain it, and the lines of a sanitizer's report (with the first frame of
    ours). `docs` are the documents it printed, `paths` the workbooks it was given (their own
    report lines on stderr are theirs, whatever they hold)."""
    said = []
    if status is None:
        said.append("no end within the time allowed")
    elif len(docs) < len(paths):
        said.append("exit status %d, %d of %d documents" % (status, len(docs), len(paths)))
    elif status != (1 if any("error" in d for d in docs) else 0):
        said.append("exit status %d after its documents" % status if status >= 0 else
                    "killed by signal %d after its documents" % -status)
    lines = stderr.split("\n")
    report = []
    for i, line in enumerate(lines):
        if any(line.startswith(p + ": ") for p in paths) or not SANITIZER_LINE.search(line):
            continue
        text = line.split("==ERROR: ", 1)[-1].strip()
        if text in report:
            continue
        report.append(text)
        for frame in lines[i + 1:i + 12]:
            m = FRAME_LINE.match(frame)
            if m and "compiler-rt" not in m.group(1) and "libclang_rt" not in m.group(1) \
                    and not m.group(1).startswith(("malloc", "calloc", "realloc", "operator new")):
                report.append("at " + m.group(1).strip())
                break
    if not said and not report:
        return None
    if not said:
        said.append("exit status %s" % status)
    return ": ".join([", ".join(said)] + (["; ".join(report[:6])] if report else []))


def run_batch(dump, paths, args, password, timeout):
    """({path as given: entry} of the workbooks one run of the tool printed a document of, the
    run's finding or None)."""
    cmd = [dump] + args + (["--password", password] if password else []) + list(paths)
    try:
        run = subprocess.run(cmd, capture_output=True, timeout=timeout, env=dict(os.environ, LC_ALL="C.UTF-8"))
    except subprocess.TimeoutExpired:
        finding = finding_of(None, [], "", paths)
        if len(paths) > 1:
            return {}, finding
        return {paths[0]: {"path": os.path.realpath(paths[0]), "doc": None, "status": None, "stderr": "timeout",
                           "finding": finding}}, finding
    stderr = run.stderr.decode("utf-8", "replace")
    errors = stderr.split("\n")
    found = {}
    # Split at "\n" alone: a text of the document may hold U+0085 or U+2028.
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        try:
            doc = json.loads(line) if line.strip() else None
        except ValueError:
            doc = None
        if isinstance(doc, dict) and doc.get("file") in paths and doc["file"] not in found:
            found[doc["file"]] = doc
    finding = finding_of(run.returncode, list(found.values()), stderr, paths)
    entries = {}
    for path, doc in found.items():
        # The tool says of each workbook "FILE: message"; a refused one gives status 1 alone.
        mine = "\n".join(e for e in errors if e.startswith(path + ": "))
        status = 1 if "error" in doc else 0
        entries[path] = {"path": os.path.realpath(path), "doc": doc, "status": status, "stderr": mine[-2000:],
                         "finding": None}
    if len(paths) == 1:
        entry = entries.get(paths[0]) or {"path": os.path.realpath(paths[0]), "doc": None}
        entry.update(status=run.returncode, stderr=stderr[-2000:], finding=finding)
        entries[paths[0]] = entry
    return entries, finding


def dump_one(dump, path, args, password=None, timeout=600):
    """The entry of one workbook dumped alone (see dump_many)."""
    return run_batch(dump, [path], args, password, timeout)[0][path]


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
        entries, finding = run_batch(dump, group, args, pw, timeout * len(group))
        if len(group) == 1:
            return entries
        # A batch that said more than its documents is dumped again file by file, to learn whose
        # it was; the documents of a batch that said nothing more are each workbook's own.
        again = group if finding else [path for path in group if path not in entries]
        for path in again:
            entries[path] = dump_one(dump, path, args, pw, timeout)
        if finding and not any(entries[path]["finding"] for path in group):
            told = "in one run with %s: %s (not when dumped alone)" % (", ".join(group), finding)
            for path in group:
                entries[path]["finding"] = told
        return entries

    out = {}
    with ThreadPoolExecutor(jobs) as pool:
        for entries in pool.map(one, batches):
            for entry in entries.values():
                out[entry["path"]] = entry
    return out


def findings(entries):
    """[(path, finding)] of the entries whose run reported more than their documents."""
    return sorted((e["path"], e["finding"]) for e in entries if e and e.get("finding"))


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
    entries = dump_many(args.dump, files, ARGS, args.jobs)
    for path, entry in entries.items():
        with open(os.path.join(args.out, entry_name(path)), "w", encoding="utf-8") as f:
            json.dump(entry, f, ensure_ascii=False)
        failed += entry["doc"] is None
    found = findings(entries.values())
    print("dumped %d workbooks into %s (%d without a document, %d with a finding)" %
          (len(files), args.out, failed, len(found)))
    for path, finding in found:
        print("  %s: %s" % (path, finding))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
