#!/usr/bin/python3
"""Times tabulo-dump against tabulo-csv over the same workbooks: the dump of the model should take
no longer than printing what the active sheet displays. The dump with --cells, which writes a JSON
object for every cell (several times the bytes of the CSV), is timed beside them.

    /usr/bin/python3 bench/dump_vs_csv.py [--bin build/rel/tools] [--runs 5] FILE...

FILEs are the benchmark workbooks of ../shared/bench (gen_data.py writes big.xlsx and big65k.xlsx;
LibreOffice makes big65k.xls of the latter). Build the tools in the release configuration first.
Each command runs --runs times with its output thrown away; the fastest run counts (user + system
CPU seconds of the child, so that other programs on the machine count less). "ratio" is the dump's
time over the CSV's (the run fails when it passes 1), "cells_ratio" that of the dump with cells.
"""
import argparse
import os
import resource
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.devnull, "wb") as null:
        status = subprocess.run(cmd, stdout=null, stderr=subprocess.PIPE).returncode
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return status, cpu


def best(cmd, runs):
    results = [timed(cmd) for _ in range(runs)]
    if any(r[0] != 0 for r in results):
        raise SystemExit("failed: " + " ".join(cmd))
    return min(r[1] for r in results)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("files", nargs="+")
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "rel", "tools"))
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    csv = os.path.join(args.bin, "tabulo-csv")
    dump = os.path.join(args.bin, "tabulo-dump")
    print("%-14s %10s %10s %10s %8s %12s" % ("file", "csv_s", "dump_s", "cells_s", "ratio", "cells_ratio"))
    worst = 0.0
    for f in args.files:
        c = best([csv, f], args.runs)
        d = best([dump, f], args.runs)
        dc = best([dump, "--cells", f], args.runs)
        ratio = d / c if c else 0.0
        worst = max(worst, ratio)
        print("%-14s %10.3f %10.3f %10.3f %8.2f %12.2f" % (os.path.basename(f), c, d, dc, ratio, dc / c if c else 0.0))
    return 0 if worst <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
