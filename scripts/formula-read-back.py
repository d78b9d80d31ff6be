#!/usr/bin/python3
"""Checks that every formula text the library hands out reads back through its own formula parser.

    /usr/bin/python3 scripts/formula-read-back.py [--dump build/rel/tools/tabulo-dump] [--modes M,...]
        [--jobs N] [--quiet] [--dumps FOLDER] FILE|FOLDER...

Each workbook (folders are walked; .xls, .xlt, .xlsx, .xlsm, .xltx, .xltm, .xlw and .pxl files) is
opened by `tabulo-dump --check-formulas` in each mode: `plain`, `recovery` (the file object's
recovery mode on) and `virtual` (the cells as the read events hand them over). The dump parses
every formula text of cells, defined names, conditional-format and validation rules, table columns,
chart links and drawing objects back for its sheet and cell, and lists the ones that do not parse
(tools/README.md, "formulaCheck"). A `passwords.tsv` beside a folder (or in its parent) gives the
passwords of the encrypted files in it; a file the library refuses counts as not opened.

With --dumps the plain mode takes the documents of tools/dump_corpus.py's folder where it holds the
workbook (a run that dumped the corpus once for several checks), and runs the tool for the rest.

Prints per mode the workbooks opened, the formula texts checked, the share that read back, and
every text that did not; exit status 1 when one did not read back or a run of the tool reported
more than its document (a sanitizer's finding, a crash at its end: named with the file even with
--quiet), 0 otherwise.

Other scripts import `check(dump, files, modes)`, which gives per mode a dict of `opened`,
`formulas`, `readBack`, `unwritten` and `failures` (file, kind, sheet, ref, formula, error), and
`read_back_of(document)`, the same figures of one document of `tabulo-dump --check-formulas`.
"""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import dump_corpus  # noqa: E402 - the documents of a run that dumped the corpus once
EXTENSIONS = (".xls", ".xlt", ".xlsx", ".xlsm", ".xltx", ".xltm", ".xlw", ".pxl")
MODE_ARGS = {"plain": [], "recovery": ["--recovery"], "virtual": ["--virtual", "--cells"]}


def passwords_near(folder):
    found = {}
    for place in (folder, os.path.dirname(folder)):
        path = os.path.join(place, "passwords.tsv")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    parts = line.rstrip("\n").split("\t")
                    if len(parts) >= 2 and parts[1]:
                        found[parts[0]] = parts[1]
    return found


def workbooks(paths):
    """(path, password or None) of each workbook under paths, in a stable order."""
    out = []
    for path in paths:
        if os.path.isfile(path):
            out.append((path, passwords_near(os.path.dirname(os.path.abspath(path))).get(os.path.basename(path))))
            continue
        for folder, dirs, names in sorted(os.walk(path)):
            dirs.sort()
            passwords = passwords_near(folder)
            for name in sorted(names):
                if name.lower().endswith(EXTENSIONS):
                    out.append((os.path.join(folder, name), passwords.get(name)))
    return out


def read_back_of(doc):
    """The figures of one dumped document: None for a file the library refused."""
    check = doc.get("formulaCheck") if isinstance(doc, dict) else None
    if check is None:
        return None
    return check


def check(dump, files, modes=("plain", "recovery", "virtual"), jobs=3, dumps=None):
    results = {}
    for mode in modes:
        totals = {"workbooks": len(files), "opened": 0, "formulas": 0, "readBack": 0, "unwritten": 0,
                  "failures": [], "crashed": [], "findings": []}

        # The corpus dumps are made as the plain mode opens a workbook (with cells and tokens);
        # the rest go to the tool in batches, as the corpus dumps do.
        served = {}
        for path, password in files:
            entry = dump_corpus.lookup(dumps, path) if mode == "plain" else None
            if entry is not None:
                served[path] = (entry["doc"], entry["stderr"], entry.get("finding"))
        passwords = dict(files)
        rest = [path for path, _ in files if path not in served]
        dumped = dump_corpus.dump_many(dump, rest, ["--check-formulas"] + MODE_ARGS[mode], jobs,
                                       password=passwords.get)
        for path in rest:
            entry = dumped.get(os.path.realpath(path))
            served[path] = (entry["doc"], entry["stderr"], entry.get("finding")) if entry else (None, "", None)

        for path, _ in files:
            doc, report, finding = served[path]
            figures = read_back_of(doc)
            if finding:
                totals["findings"].append((path, finding))
            if doc is None:
                totals["crashed"].append((path, report[-300:]))
            if figures is None:
                continue
            totals["opened"] += 1
            totals["formulas"] += figures["formulas"]
            totals["readBack"] += figures["readBack"]
            totals["unwritten"] += figures["unwritten"]
            for f in figures["failures"]:
                totals["failures"].append(dict(f, file=path))
        results[mode] = totals
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--modes", default="plain,recovery,virtual")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--quiet", action="store_true", help="figures only, not every failure")
    ap.add_argument("--dumps", help="a folder of tools/dump_corpus.py: its documents serve the plain mode")
    ap.add_argument("--known", help="a file of texts known not to read back yet, one 'workbook<TAB>formula' a line "
                                    "(the workbook as its path ends): listed apart, they do not fail the run")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    files = workbooks(args.paths)
    results = check(args.dump, files, [m for m in args.modes.split(",") if m], args.jobs, args.dumps)
    known = set()
    if args.known:
        with open(args.known, encoding="utf-8") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    known.add(tuple(line.rstrip("\n").split("\t", 1)))
    def is_known(f):
        return any(f["file"].endswith(k[0]) and f["formula"] == k[1] for k in known if len(k) == 2)
    failed = False
    for mode, t in results.items():
        share = 100.0 * t["readBack"] / t["formulas"] if t["formulas"] else 100.0
        print("%-8s workbooks %d, opened %d, formula texts %d, read back %d (%.2f%%), not written %d, "
              "runs without a document %d" % (mode, t["workbooks"], t["opened"], t["formulas"], t["readBack"], share,
                                              t["unwritten"], len(t["crashed"])))
        known_here = [f for f in t["failures"] if is_known(f)]
        t["failures"] = [f for f in t["failures"] if not is_known(f)]
        if known_here:
            print("  %d known not to read back yet (%s)" % (len(known_here), args.known))
        failed = failed or bool(t["failures"]) or bool(t["crashed"]) or bool(t["findings"])
        for path, finding in t["findings"]:
            print("  tabulo-dump reported: %s: %s" % (os.path.relpath(path), finding))
        if not args.quiet:
            for f in t["failures"]:
                print("  %s\t%s\tsheet %s %s\t%s\t%s" % (os.path.relpath(f["file"]), f["kind"], f["sheet"], f["ref"],
                                                       f["formula"], f["error"]))
            for path, report in t["crashed"]:
                print("  no document: %s %s" % (os.path.relpath(path), report.strip().replace("\n", " | ")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
