#!/usr/bin/python3
"""What tabulo-csv and tabulo-dump say of a load that left something out.

    tool_reports.py --csv TABULO_CSV --dump TABULO_DUMP --whole FILE... --damaged FILE...
                    [--cut FILE:BYTES...] [--doctype PACKAGE...]

Every --damaged file, every --cut file cut to its first BYTES bytes and every --doctype package
whose shared strings are given a document type declaration (both written to a temporary folder),
must open: both tools exit 0, and each says on stderr, one line per report, "FILE: ..."
for every report the load made; tabulo-dump lists the same lines, in the same order, under its
"reports" key, and tabulo-csv prints the same ones. A --whole file gives no line on stderr and an
empty "reports". Prints one line per file and exits 1 on the first difference.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import zipfile


def run(cmd):
    p = subprocess.run(cmd, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def check(args, path, damaged):
    fails = []
    rc, out, err = run([args.dump, path])
    if rc != 0:
        return ["tabulo-dump exit %d: %s" % (rc, err.strip()[:300])]
    doc = json.loads(out)
    keys = list(doc)
    if keys[-1] != "reports":
        fails.append("the last key is %r" % keys[-1])
    messages = [r["message"] for r in doc.get("reports") or []]
    lines = err.splitlines()
    if lines != ["%s: %s" % (path, m) for m in messages]:
        fails.append("stderr of tabulo-dump is not the document's reports:\n  %r\n  %r" % (lines[:3], messages[:3]))
    if any("\n" in m or "\r" in m for m in messages):
        fails.append("a report of more than one line")
    for r in doc.get("reports") or []:
        if list(r) != ["kind", "message", "part", "record", "sheet", "position", "line", "column", "entry", "sector"]:
            fails.append("the keys of a report: %r" % list(r))
            break
    if damaged and not messages:
        fails.append("no report")
    if not damaged and messages:
        fails.append("reports for a whole file: %r" % messages[:3])
    rc, _, cerr = run([args.csv, path])
    if rc != 0:
        fails.append("tabulo-csv exit %d" % rc)
    if cerr.splitlines() != lines:
        fails.append("stderr of tabulo-csv differs:\n  %r\n  %r" % (cerr.splitlines()[:3], lines[:3]))
    print("%s\t%d reports%s" % (os.path.basename(path), len(messages), "\tFAIL" if fails else ""))
    return fails


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--csv", required=True)
    ap.add_argument("--dump", required=True)
    ap.add_argument("--whole", nargs="*", default=[])
    ap.add_argument("--damaged", nargs="*", default=[])
    ap.add_argument("--cut", nargs="*", default=[], help="FILE:BYTES")
    ap.add_argument("--doctype", nargs="*", default=[])
    args = ap.parse_args()
    failed = False
    with tempfile.TemporaryDirectory(prefix="tool-reports-") as tmp:
        cases = [(f, False) for f in args.whole] + [(f, True) for f in args.damaged]
        for cut in args.cut:
            source, size = cut.rsplit(":", 1)
            with open(source, "rb") as f:
                data = f.read()[: int(size)]
            path = os.path.join(tmp, "%s-cut-%s%s" % (os.path.splitext(os.path.basename(source))[0], size,
                                                      os.path.splitext(source)[1]))
            with open(path, "wb") as f:
                f.write(data)
            cases.append((path, True))
        for source in args.doctype:
            path = os.path.join(tmp, "doctype-" + os.path.basename(source))
            with zipfile.ZipFile(source) as zin, zipfile.ZipFile(path, "w") as zout:
                for info in zin.infolist():
                    data = zin.read(info.filename)
                    if info.filename == "xl/sharedStrings.xml":
                        end = data.index(b"?>") + 2
                        data = data[:end] + b"<!DOCTYPE sst [<!ENTITY e \"x\">]>" + data[end:]
                    zout.writestr(info, data)
            cases.append((path, True))
        for path, damaged in cases:
            for fail in check(args, path, damaged):
                print("  " + fail)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
