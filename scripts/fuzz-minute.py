#!/usr/bin/python3
"""Runs every libFuzzer target for a while (a minute by default), each seeded with what its replay
test replays (its seeds folder, its tests/data fixtures and its shared-corpus folders, each file
behind the bytes its PREFIX names), at most three at once, and prints each target's time, runs and
findings. Exits non-zero when any target has a finding (crash-*, leak-*, timeout-*, oom-* or a
sanitizer report) or does not run.

The targets come from a libFuzzer build (fuzz/README.md), the seed lists from the CTest list of a
test build that has the replay tests (`ctest --show-only=json-v1`), so the lists stay those of
fuzz/CMakeLists.txt:

    scripts/fuzz-minute.py --fuzz-build build/fuzz --test-build build/test [--seconds 60] [--jobs 3]
                           [--work /tmp/tabulo-fuzz] [TARGET...]

Each target works in WORK/TARGET: seeds/ (the prefixed seeds, remade each run), found/ (what
libFuzzer adds, kept between runs), its log and its findings. Seeds larger than --max-seed bytes
(1 MB by default) are left out: libFuzzer's inputs would otherwise grow to their size and its runs
slow to a crawl on the sanitizer build. libFuzzer counts its time from the start, seeds included:
a target whose seeds alone take longer than --seconds runs none of its own inputs (the line says
how many ran after the seeds); give such a target a smaller --max-seed or more --seconds.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

FINDING_PREFIXES = ("crash-", "leak-", "timeout-", "oom-")
# An input slower than libFuzzer's report threshold (10 s) is kept and named, and is no finding.
SLOW_PREFIX = "slow-unit-"


def seed_lists(test_build):
    out = subprocess.run(["ctest", "--test-dir", test_build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    lists = {}
    for test in json.loads(out)["tests"]:
        name = test["name"]
        if not name.startswith("fuzz_replay_"):
            continue
        command = test["command"]
        target, args = command[1], command[2:]
        items, prefix, optional = [], b"", False
        i = 0
        while i < len(args):
            a = args[i]
            if a == "--prefix":
                prefix = bytes.fromhex(args[i + 1])
                i += 2
                continue
            if a == "--optional":
                optional = True
                i += 1
                continue
            items.append((a, prefix, optional))
            prefix, optional = b"", False
            i += 1
        lists[target] = items
    return lists


def files_of(path):
    if os.path.isfile(path):
        return [path]
    found = []
    for root, _, names in os.walk(path):
        found.extend(os.path.join(root, n) for n in sorted(names))
    return sorted(found)


def write_seeds(items, folder, max_seed):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    count = skipped = 0
    for path, prefix, optional in items:
        if not os.path.exists(path):
            if optional:
                continue
            raise SystemExit("seed path missing: " + path)
        for f in files_of(path):
            if os.path.getsize(f) > max_seed:
                skipped += 1
                continue
            with open(f, "rb") as h:
                data = prefix + h.read()
            with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as h:
                h.write(data)
            count += 1
    return count, skipped


def run_target(target, binary, items, args):
    work = os.path.join(args.work, target)
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        if name.startswith(FINDING_PREFIXES + (SLOW_PREFIX,)):
            os.remove(os.path.join(work, name))
    seeds, found = os.path.join(work, "seeds"), os.path.join(work, "found")
    os.makedirs(found, exist_ok=True)
    count, skipped = write_seeds(items, seeds, args.max_seed)
    log = os.path.join(work, "log.txt")
    start = time.time()
    with open(log, "w") as h:
        rc = subprocess.run([binary, "-max_total_time=%d" % args.seconds, "-timeout=%d" % args.timeout,
                             "-rss_limit_mb=%d" % args.rss_mb, "-print_final_stats=1",
                             "-artifact_prefix=" + work + "/", found, seeds],
                            stdout=h, stderr=subprocess.STDOUT).returncode
    elapsed = time.time() - start
    text = open(log, errors="replace").read()
    runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    inited = re.search(r"#(\d+)\s+INITED", text)
    findings = sorted(n for n in os.listdir(work) if n.startswith(FINDING_PREFIXES))
    slow = sorted(n for n in os.listdir(work) if n.startswith(SLOW_PREFIX))
    sanitizer = re.search(r"==\d+==ERROR: (\w+)|runtime error: .*", text)
    total = int(runs.group(1)) if runs else 0
    return {"target": target, "seconds": elapsed, "runs": total, "rc": rc, "slow": slow,
            "mutated": total - int(inited.group(1)) if inited else 0,
            "seeds": count, "skipped": skipped, "findings": findings,
            "report": sanitizer.group(0)[:160] if sanitizer else ""}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fuzz-build", default="build/fuzz")
    parser.add_argument("--test-build", default="build/test")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=int, default=30, help="seconds one input may take")
    parser.add_argument("--rss-mb", type=int, default=2048)
    parser.add_argument("--max-seed", type=int, default=1 << 20)
    parser.add_argument("--work", default="/tmp/tabulo-fuzz")
    parser.add_argument("targets", nargs="*")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)

    lists = seed_lists(args.test_build)
    targets = args.targets or sorted(lists)
    jobs = []
    for t in targets:
        binary = os.path.join(args.fuzz_build, "fuzz", "fuzz_" + t)
        if t not in lists or not os.path.exists(binary):
            raise SystemExit("no replay seeds or no libFuzzer binary for target " + t)
        jobs.append((t, os.path.abspath(binary), lists[t]))

    results = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for r in pool.map(lambda j: run_target(j[0], j[1], j[2], args), jobs):
            results.append(r)
            print("%-24s %5.0f s %9d runs (%d after the seeds) %5d seeds (%d large left out) rc %d %s%s %s" %
                  (r["target"], r["seconds"], r["runs"], r["mutated"], r["seeds"], r["skipped"], r["rc"],
                   " ".join(r["findings"]) or "no finding", "".join(" (slow: %s)" % n for n in r["slow"]),
                   r["report"]), flush=True)
    failed = [r for r in results if r["findings"] or r["rc"] != 0 or r["report"]]
    print("%d targets, %d with findings: %s" % (len(results), len(failed),
                                                " ".join(r["target"] for r in failed) or "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
