#!/usr/bin/python3
"""Writes tests/data/WorkbookFile/header-sections.tsv: every distinct header and footer text of the
binary workbooks of the shared corpus (as tabulo-dump reads them) with the left, centre and right
sections that openpyxl's header parser (openpyxl.worksheet.header_footer._split_string, the one
it applies to the texts it loads) gives. test_WorkbookFile compares TExcelFile's section split with
it. A text openpyxl cannot parse gets "-" in the section columns; one it parses as empty in every
section while the text is not (it reads only texts whose sections come in the order L, C, R) keeps
that answer, and the test counts those apart.

    /usr/bin/python3 tools/oracles/header-sections.py [--dump PATH] FOLDER...

Texts are escaped: backslash, tab, CR and LF as \\\\, \\t, \\r, \\n.
"""
import argparse
import json
import os
import subprocess
import sys
import warnings

from openpyxl.worksheet.header_footer import _split_string

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    args = ap.parse_args()
    texts = set()
    for folder in args.paths:
        for name in sorted(os.listdir(folder)):
            if not name.lower().endswith(".xls"):
                continue
            out = subprocess.run([args.dump, os.path.join(folder, name)], capture_output=True,
                                 env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8")
            doc = json.loads(out.splitlines()[0]) if out else None
            if not doc or "error" in doc:
                continue
            for s in doc["sheets"]:
                ps = s.get("pageSetup") or {}
                for key in ("header", "footer", "evenHeader", "evenFooter", "firstHeader", "firstFooter"):
                    if ps.get(key):
                        texts.add(ps[key])
    target = os.path.join(ROOT, "tests", "data", "WorkbookFile", "header-sections.tsv")
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write("# text\tleft\tcenter\tright (openpyxl; made by tools/oracles/header-sections.py)\n")
        for t in sorted(texts):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                parts = _split_string(t)
            cols = [parts[k] or "" for k in ("left", "center", "right")]
            f.write("\t".join([escape(t)] + [escape(c) for c in cols]) + "\n")
    print("wrote %d texts to %s" % (len(texts), target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
