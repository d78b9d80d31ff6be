#!/usr/bin/python3
"""Damages the zip structure of every package of the corpus and judges both sides of each variant.

    /usr/bin/python3 scripts/zip-directory-sweep.py [--dump build/rel/tools/tabulo-dump] [--jobs 3]
        [FOLDER|FILE...]

Variants of each package (by default the .xlsx and .xlsm of ../shared/corpus/excel/files):
- the end of central directory record's entry counts 3 and 1 lower, 1 and 3 higher than the
  directory holds: the model must equal the whole file's and the load must carry exactly one
  report, naming the central directory;
- the signature of the first local header changed: the load either opens and reports that header
  with its offset, or refuses naming the part and the header's offset (a package whose first entry
  is [Content_Types].xml cannot be read without it); a refusal as no workbook at all fails.
Prints the counts and every failure; exits 1 on any.
"""
import argparse
import glob
import json
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(os.path.dirname(ROOT), "shared", "corpus", "excel", "files")
RUN_KEYS = ("file", "reports", "formulaCheck")


def dump(tool, path):
    p = subprocess.run([tool, path], capture_output=True)
    lines = p.stdout.decode("utf-8", "replace").splitlines()
    return json.loads(lines[0]) if lines else {"error": {"message": p.stderr.decode("utf-8", "replace")[-300:]}}


def model(doc):
    return {k: v for k, v in doc.items() if k not in RUN_KEYS}


def judge(tool, folder, path):
    """(variant, what is wrong) for each failing variant of one package."""
    data = open(path, "rb").read()
    if data[:4] != b"PK\x03\x04":
        return []
    whole = dump(tool, path)
    if "error" in whole:
        return []
    name = os.path.basename(path)
    failures = []

    def variant(tag, content):
        out = os.path.join(folder, tag + "." + name)
        with open(out, "wb") as f:
            f.write(content)
        try:
            return dump(tool, out)
        finally:
            os.remove(out)

    end = data.rfind(b"PK\x05\x06")
    count = struct.unpack("<H", data[end + 10:end + 12])[0]
    for delta in (-3, -1, 1, 3):
        if not 0 <= count + delta <= 0xFFFE:
            continue
        damaged = bytearray(data)
        struct.pack_into("<HH", damaged, end + 8, count + delta, count + delta)
        got = variant("count%+d" % delta, bytes(damaged))
        reports = [r["message"] for r in got.get("reports") or []]
        if "error" in got:
            failures.append(("count%+d" % delta, "refused: " + got["error"]["message"][:200]))
        elif model(got) != model(whole):
            failures.append(("count%+d" % delta, "the model differs from the whole file's"))
        elif len(reports) != 1 or "central directory" not in reports[0]:
            failures.append(("count%+d" % delta, "reports: %r" % reports[:3]))
    damaged = bytearray(data)
    damaged[2] = ord("X")
    got = variant("header", bytes(damaged))
    if "error" in got:
        message = got["error"]["message"]
        if "at byte 0" not in message or "local header" not in message:
            failures.append(("first header", "refused without the header's offset: " + message[:200]))
    elif not any("at byte 0" in r["message"] for r in got.get("reports") or []):
        failures.append(("first header", "opened without telling the damaged header"))
    return [(name,) + f for f in failures]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("paths", nargs="*", default=[CORPUS])
    args = ap.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            files += sorted(glob.glob(os.path.join(p, "*.xlsx")) + glob.glob(os.path.join(p, "*.xlsm")))
        else:
            files.append(p)
    with tempfile.TemporaryDirectory() as folder, ThreadPoolExecutor(args.jobs) as pool:
        failures = [f for found in pool.map(lambda p: judge(args.dump, folder, p), files) for f in found]
    print("%d packages, %d variants failed" % (len(files), len(failures)))
    for f in failures:
        print("  %s %s: %s" % f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
