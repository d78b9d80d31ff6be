#!/usr/bin/python3
"""A sanitizer's finding or a crash at the end of a run that dumped many workbooks reaches the
corpus dumps and the checks that read them, laid at the workbook whose own run shows it.

    dump_findings.py --dump TABULO_DUMP WORKBOOK... --refused FILE

Needs the sanitizer build of the tests' tabulo-dump, which plants a fault on a named workbook when
TABULO_DUMP_FAULT says so ("leak:NAME", "crash:NAME"). The workbooks (whole ones) are copied under
names of their own into a temporary folder, enough of them that tools/dump_corpus.py hands them to
the tool in batches, beside a file the library refuses (a run whose exit status 1 its documents
explain). For each case the corpus dumps are made with the fault planted and:
- tools/dump_corpus.py exits 1 and names the faulty workbook with the finding, and only it carries
  one; without a fault it exits 0 and no entry carries one;
- scripts/whole-file-reports.py and scripts/formula-read-back.py (plain mode from the dumps'
  folder, recovery mode from batches of their own) fail naming that workbook; without a fault they
  pass.
Prints one line per case and exits 1 on the first that fails.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COPIES = 12

# (fault planted, the workbook it is planted on (by its copy's number), what its finding says)
CASES = [
    (None, None, None),
    ("leak", 5, "LeakSanitizer"),
    ("crash", 10, "killed by signal 6 after its documents"),
]


def run(cmd, fault):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("TABULO_DUMP_FAULT", None)
    if fault:
        env["TABULO_DUMP_FAULT"] = fault
    p = subprocess.run(cmd, capture_output=True, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def check_case(args, tmp, books, kind, number, says):
    fails = []
    bad = books[number] if kind else None
    fault = "%s:%s" % (kind, os.path.basename(bad)) if kind else None
    out = os.path.join(tmp, "dumps")
    rc, text = run([sys.executable, os.path.join(ROOT, "tools", "dump_corpus.py"), "--dump", args.dump, "--out", out,
                    "--jobs", "1", args.refused_copy] + books, fault)
    if rc != (1 if bad else 0):
        fails.append("dump_corpus.py exit %d:\n%s" % (rc, text[-1500:]))
    if bad and not any(os.path.basename(bad) in line and says in line for line in text.splitlines()):
        fails.append("dump_corpus.py does not name %s with %r:\n%s" % (bad, says, text[-1500:]))
    entries = {}
    for name in glob.glob(os.path.join(out, "*.json")):
        with open(name, encoding="utf-8") as f:
            entry = json.load(f)
        entries[entry["path"]] = entry
    if len(entries) != len(books) + 1 or any(entries[os.path.realpath(b)]["doc"] is None for b in books):
        fails.append("not every workbook has its document: %d entries" % len(entries))
    told = sorted(path for path, e in entries.items() if e.get("finding"))
    if told != ([os.path.realpath(bad)] if bad else []):
        fails.append("findings on %s" % told)
    refused = entries.get(os.path.realpath(args.refused_copy)) or {}
    if "error" not in (refused.get("doc") or {}):
        fails.append("the refused file has no error document")
    readers = [
        ("whole-file-reports", [os.path.join(ROOT, "scripts", "whole-file-reports.py"), "--jobs", "1"]),
        ("formula-read-back", [os.path.join(ROOT, "scripts", "formula-read-back.py"), "--quiet", "--jobs", "1",
                               "--modes", "plain,recovery"]),
    ]
    for name, cmd in readers:
        rc, text = run([sys.executable] + cmd + ["--dumps", out, "--dump", args.dump] + books, fault)
        if rc != (1 if bad else 0):
            fails.append("%s exit %d:\n%s" % (name, rc, text[-1500:]))
        named = [line for line in text.splitlines() if "tabulo-dump reported" in line]
        if bad and (not named or not all(os.path.basename(bad) in line and says in line for line in named)):
            fails.append("%s does not name %s with %r:\n%s" % (name, bad, says, text[-1500:]))
        if name == "formula-read-back" and bad and len(named) != 2:
            fails.append("formula-read-back names it %d times, not once for each mode:\n%s" % (len(named), text))
    return fails


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--refused", required=True)
    ap.add_argument("workbooks", nargs="+")
    args = ap.parse_args()
    failed = False
    with tempfile.TemporaryDirectory(prefix="dump-findings-") as tmp:
        folder = os.path.join(tmp, "books")
        os.makedirs(folder)
        books = []
        for i in range(COPIES):
            source = args.workbooks[i % len(args.workbooks)]
            books.append(os.path.join(folder, "w%02d%s" % (i, os.path.splitext(source)[1])))
            shutil.copyfile(source, books[-1])
        args.refused_copy = os.path.join(tmp, "refused.xls")
        shutil.copyfile(args.refused, args.refused_copy)
        for kind, number, says in CASES:
            fails = check_case(args, tmp, books, kind, number, says)
            what = "%s on %s" % (kind, os.path.basename(books[number])) if kind else "no fault"
            print("%-28s %s" % (what, "ok" if not fails else "FAILED"))
            for f in fails:
                print("  " + f.replace("\n", "\n  "))
            failed = failed or bool(fails)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
