#!/usr/bin/python3
"""A whole workbook loads without a single report.

    /usr/bin/python3 scripts/whole-file-reports.py [--dump build/rel/tools/tabulo-dump] [--modes M,...]
        [--jobs N] [--dumps FOLDER] [FILE|FOLDER...]

Opens every workbook under the folders given (by default the corpus, `../shared/corpus/excel/files`
and `formats/files`, and `tests/data`) with `tabulo-dump` and fails on any report of a load, and on
any whole file the library refuses. The damaged fixtures of `tests/data`, made so on purpose by
their scripts, are left out: `tests/data/damaged-fixtures.txt` lists them, one
`FOLDER/NAME<TAB>why` a line. A report a whole file still gets while its fault is being mended
elsewhere is listed in `scripts/whole-file-reports.known` (`NAME<TAB>start of the message<TAB>why`):
it is printed apart and does not fail the run; a listed report that no longer comes is printed too,
so that the list shrinks.

A run of the tool that reported more than its document (a sanitizer's finding, a crash at its end)
fails the run too, named with its file. Modes as in formula-read-back.py: `plain`, `recovery`
(RecoveryMode on), `virtual`. With --dumps
the plain mode takes the documents of tools/dump_corpus.py's folder where it holds the workbook
(CTest's `whole_file_reports` reads the corpus dumps so); the tool dumps the rest in batches.

The sweeps that dump these files anyway (tools/dump-compare.py, scripts/formula-read-back.py) can
judge their own documents without running the tool again:

    import importlib.util ...   # load this file as a module
    failures = module.judge(documents)

where each document is a tabulo-dump document (`file`, `reports`; an error document counts as a
refusal). `judge` returns (file, what) pairs, `what` being a report's message or "refused: ...".
"""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import dump_corpus  # noqa: E402 - the documents of a run that dumped the corpus once
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
DEFAULT_PATHS = [os.path.join(CORPUS, "excel", "files"), os.path.join(CORPUS, "formats", "files"),
                 os.path.join(ROOT, "tests", "data")]
DAMAGED_LIST = os.path.join(ROOT, "tests", "data", "damaged-fixtures.txt")
KNOWN_LIST = os.path.join(ROOT, "scripts", "whole-file-reports.known")
MODE_ARGS = {"plain": [], "recovery": ["--recovery"], "virtual": ["--virtual"]}


def read_table(path, fields):
    """The lines of a tab-separated list (comments and blank lines skipped), each cut into fields."""
    rows = []
    if not os.path.isfile(path):
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) < fields:
                raise SystemExit("%s: a line needs %d fields separated by tabs: %r" % (path, fields, line))
            rows.append(parts[:fields])
    return rows


def damaged_fixtures(path=DAMAGED_LIST):
    """The damaged fixtures as paths under tests/data ("Biff/truncated-formula.xls")."""
    return {row[0] for row in read_table(path, 2)}


def known_reports(path=KNOWN_LIST):
    """(file name, start of the message) of the reports known on whole files."""
    return [(row[0], row[1]) for row in read_table(path, 3)]


def _ends_with(path, tail):
    path = path.replace(os.sep, "/")
    return path == tail or path.endswith("/" + tail)


def judge(documents, damaged=None, known=None):
    """The failures of the documents: (file, what) for every report of a whole file and every whole
    file refused. `damaged` (paths under tests/data) and `known` ((file name, message start)) default
    to the committed lists. Known reports are left out; `judge.known_seen` keeps the ones met."""
    damaged = damaged_fixtures() if damaged is None else damaged
    known = known_reports() if known is None else known
    failures, seen = [], set()
    for doc in documents:
        name = doc.get("file", "")
        if any(_ends_with(name, d) for d in damaged):
            continue
        if "error" in doc:
            told = ["refused: " + str(doc["error"].get("message"))]
        else:
            told = [report.get("message", "") for report in doc.get("reports") or []]
        for message in told:
            hit = next((k for k in known if os.path.basename(name) == k[0] and message.startswith(k[1])), None)
            if hit:
                seen.add(hit)
                continue
            failures.append((name, message))
    judge.known_seen = seen
    return failures


judge.known_seen = set()


def untold_damage(documents, damaged=None):
    """The damaged fixtures among the documents that loaded without a single report: their damage
    went untold."""
    damaged = damaged_fixtures() if damaged is None else damaged
    return [doc.get("file", "") for doc in documents
            if any(_ends_with(doc.get("file", ""), d) for d in damaged)
            and "error" not in doc and not doc.get("reports")]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--modes", default="plain")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--dumps", help="a folder of tools/dump_corpus.py: its documents serve the plain mode")
    ap.add_argument("paths", nargs="*")
    args = ap.parse_args()
    files = dump_corpus.workbooks(args.paths or [p for p in DEFAULT_PATHS if os.path.isdir(p)])
    damaged = damaged_fixtures()
    whole = [p for p in files if not any(_ends_with(p, d) for d in damaged)]
    hurt = [p for p in files if p not in whole]
    known = known_reports()
    failed = False
    for mode in [m for m in args.modes.split(",") if m]:
        entries = {}
        for path in files:
            entry = dump_corpus.lookup(args.dumps, path) if mode == "plain" else None
            if entry is not None:
                entries[path] = entry
        rest = [path for path in files if path not in entries]
        dumped = dump_corpus.dump_many(args.dump, rest, MODE_ARGS[mode], args.jobs, password=dump_corpus.password_of)
        for path in rest:
            entries[path] = dumped.get(os.path.realpath(path))
        docs = []
        found = dump_corpus.findings(entries.values())
        for path in files:
            entry = entries[path]
            if entry is None or entry["doc"] is None:
                why = (entry or {}).get("stderr") or "no document"
                docs.append({"file": path, "error": {"message": "tabulo-dump printed no document: " + why[-300:]}})
            else:
                docs.append(dict(entry["doc"], file=path))
        failures = judge(docs, damaged, known)
        untold = untold_damage(docs, damaged)
        print("%-8s workbooks %d, whole files with a report or refused %d, reports %d; damaged fixtures %d, "
              "loaded without a report %d" % (mode, len(whole), len({f for f, _ in failures}), len(failures),
                                               len(hurt), len(untold)))
        for name, what in failures:
            print("  %s\t%s" % (os.path.relpath(name), what))
        for name, finding in found:
            print("  %s\ttabulo-dump reported: %s" % (os.path.relpath(name), finding))
        for name in untold:
            print("  %s\tdamaged on purpose, yet loaded without a report" % os.path.relpath(name))
        for name, start in known:
            state = "still told" if (name, start) in judge.known_seen else "no longer told: remove it from the list"
            print("  known (%s): %s\t%s" % (state, name, start))
        failed = failed or bool(failures) or bool(untold) or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
