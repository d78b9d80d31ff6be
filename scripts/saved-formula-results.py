#!/usr/bin/python3
"""Counts, over workbooks that spreadsheet programs saved, the formula cells whose result the
library reads as not stored and the workbooks that ask to be recalculated in full when opened:
what the species tool refuses as formulas no program calculated. Every count should be 0.

    /usr/bin/python3 scripts/saved-formula-results.py --dump build/test/tools/tabulo-dump \\
        [--libreoffice N] ../shared/corpus/excel/files

With --libreoffice N the N workbooks with the most formulas are also saved by LibreOffice as .xlsx
and .xls (in a temporary folder) and counted too. Exits 1 when a count is not 0."""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def dump(tool, path):
    r = subprocess.run([tool, "--cells", path], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    try:
        doc = json.loads(lines[0]) if lines else None
    except json.JSONDecodeError:
        return None
    return doc if isinstance(doc, dict) and "sheets" in doc else None


def count(tool, paths, label):
    books = formulas = unsaved = 0
    recalculated = []
    by_formulas = []
    for path in paths:
        doc = dump(tool, path)
        if doc is None:
            continue
        books += 1
        if (doc.get("calculation") or {}).get("fullCalcOnLoad"):
            recalculated.append(path)
        n = 0
        for sheet in doc["sheets"]:
            for cell in sheet.get("cells") or []:
                if "formula" not in cell:
                    continue
                n += 1
                if cell.get("value") is None and cell.get("type") == "blank":
                    unsaved += 1
                    print(f"{path} {sheet.get('name')}!{cell['ref']}: ={cell['formula']} has no stored result")
        formulas += n
        if n:
            by_formulas.append((n, path))
    for path in recalculated:
        print(f"{path}: asks to be recalculated in full when opened")
    print(f"{label}: {books} workbooks, {formulas} formula cells, {unsaved} without a stored result, "
          f"{len(recalculated)} asking for a full recalculation")
    return unsaved + len(recalculated), sorted(by_formulas, reverse=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--libreoffice", type=int, default=0)
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, n) for n in os.listdir(p) if n.lower().endswith((".xls", ".xlsx", ".xlsm")))
        else:
            files.append(p)
    failures, by_formulas = count(args.dump, files, "as written")
    if args.libreoffice:
        chosen = [p for _, p in by_formulas[: args.libreoffice]]
        with tempfile.TemporaryDirectory() as tmp:
            saved = []
            for ext in ("xlsx", "xls"):
                out = os.path.join(tmp, ext)
                os.makedirs(out)
                subprocess.run(["soffice", "--headless", "--convert-to", ext, "--outdir", out] + chosen,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
                saved += sorted(os.path.join(out, n) for n in os.listdir(out))
            more, _ = count(args.dump, saved, "saved by LibreOffice")
            failures += more
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
