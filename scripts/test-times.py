#!/usr/bin/python3
"""Prints where a test run's minutes went: the time of each group of tests (their CTest label:
unit, corpus, fuzz, scripts), the ten slowest tests, and the executables that run as shards
(CTest entries AREA/IofN and AREA/Suite.Test, tests/CMakeLists.txt) with the sum of their entries'
times and the slowest entry, from what CTest printed.

    /usr/bin/python3 scripts/test-times.py BUILD_DIR CTEST_OUTPUT

A group's time is the sum of its tests' times: with tests running side by side it is more than
the wall time the group took.
"""
import collections
import json
import re
import subprocess
import sys

LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+\s*(.*?)\s+([\d.]+) sec\s*$")
SHARD = re.compile(r"^([^/]+)/(\d+of\d+|\w+\.\w+)$")
WALL = re.compile(r"^Total Test time \(real\) =\s*([\d.]+) sec")


def labels_of(build_dir):
    out = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"], capture_output=True, text=True)
    labels = {}
    try:
        for test in json.loads(out.stdout).get("tests", []):
            found = [p["value"] for p in test.get("properties", []) if p.get("name") == "LABELS"]
            labels[test["name"]] = found[0][0] if found and found[0] else "other"
    except ValueError:
        pass
    return labels


def main():
    build_dir, log = sys.argv[1], sys.argv[2]
    times = {}
    wall = None
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                times[m.group(1)] = (float(m.group(3)), m.group(2).strip("* "))
            m = WALL.match(line)
            if m:
                wall = float(m.group(1))
    if not times:
        return 0
    labels = labels_of(build_dir)
    groups = collections.defaultdict(lambda: [0, 0.0])
    for name, (secs, _) in times.items():
        g = groups[labels.get(name, "other")]
        g[0] += 1
        g[1] += secs
    print("Tests by group (the sum of their times):")
    for label, (count, secs) in sorted(groups.items(), key=lambda kv: -kv[1][1]):
        print("  %-8s %4d tests %8.0f s" % (label, count, secs))
    slowest = sorted(times.items(), key=lambda kv: -kv[1][0])
    print("The ten slowest tests%s:" % ("; the tests ran %.0f s, the slowest for %.0f%% of them" %
                                        (wall, 100.0 * slowest[0][1][0] / wall) if wall else ""))
    for name, (secs, status) in slowest[:10]:
        print("  %-32s %8.1f s  %s" % (name, secs, status))
    sharded = collections.defaultdict(list)
    for name, (secs, _) in times.items():
        m = SHARD.match(name)
        if m:
            sharded[m.group(1)].append(secs)
    if sharded:
        print("Executables run as several entries (the sum of their times, the slowest entry):")
        for name, secs in sorted(sharded.items(), key=lambda kv: -sum(kv[1])):
            print("  %-24s %3d entries %8.1f s %8.1f s" % (name, len(secs), sum(secs), max(secs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
