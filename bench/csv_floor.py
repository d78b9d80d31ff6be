#!/usr/bin/python3
"""tabulo-csv as a whole process against the zlib floor, timed in the same run:

    bench/csv_floor.py TABULO_CSV WORKBOOK [RUNS]

Builds ../shared/bench/zipfloor.c into a temporary folder, then runs, RUNS times in turn (default
7), `zipfloor zlib WORKBOOK <sheet part> [<shared-string part>]` and `TABULO_CSV WORKBOOK` (its
CSV going to /dev/null), and prints the CPU-seconds (user + system, from the kernel's accounting
of each child) of the fastest and the median run of each, and their ratios. CPU time rather than
wall time, so that other programs on a shared machine count as little as they can.
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
# The checkout sits beside shared/; a worktree one level further down finds it by walking up.
ZIPFLOOR = next((d / 'shared' / 'bench' / 'zipfloor.c' for d in HERE.parents
                 if (d / 'shared' / 'bench' / 'zipfloor.c').exists()),
                HERE.parent.parent / 'shared' / 'bench' / 'zipfloor.c')


def cpu_seconds(argv):
    with open(os.devnull, 'wb') as null:
        child = subprocess.Popen(argv, stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit('%s failed (status %d)' % (argv[0], status))
    return usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    csv, workbook = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    parts = ['xl/worksheets/sheet1.xml']
    if 'xl/sharedStrings.xml' in zipfile.ZipFile(workbook).namelist():
        parts.append('xl/sharedStrings.xml')
    with tempfile.TemporaryDirectory() as tmp:
        floor = os.path.join(tmp, 'zipfloor')
        subprocess.run(['gcc', '-O2', str(ZIPFLOOR), '-o', floor, '-lz', '-ldeflate'], check=True)
        times = {'zipfloor zlib': [], 'tabulo-csv': []}
        for _ in range(runs):
            times['zipfloor zlib'].append(cpu_seconds([floor, 'zlib', workbook] + parts))
            times['tabulo-csv'].append(cpu_seconds([csv, workbook]))
    best = {k: min(v) for k, v in times.items()}
    median = {k: statistics.median(v) for k, v in times.items()}
    for k in times:
        print('%-14s best %.3f s  median %.3f s' % (k, best[k], median[k]))
    print('ratio          best %.2f  median %.2f' % (best['tabulo-csv'] / best['zipfloor zlib'],
                                                     median['tabulo-csv'] / median['zipfloor zlib']))


if __name__ == '__main__':
    main()
