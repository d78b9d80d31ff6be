#!/usr/bin/python3
"""Lists every #include that crosses the library's layers upwards, and every include of a library
header from the programs that may use only the public headers (app/, tools/, bench/ outside
bench/internal). Exits 1 when it finds one.

The layers, lowest first:
  1 base      Source/Core/Foundation, Platform
  2 values    Source/Core/Values, Source/Core/NumberFormat, Source/Core/Formulas
  3 model     Source/XlsAdapter/Model, Formulas, Drawing, Charts, Features
  4 readers   Source/XlsAdapter/Biff, Source/XlsAdapter/Xlsx
  5 file      Source/XlsAdapter/WorkbookFile

The build holds the same rule (each layer compiles against an include root that lacks the folders
above it, and links with only the layers below it); this check also catches what a build would let
through, such as an include by a relative path ("../../XlsAdapter/...").

usage: check-layers.py [ROOT]
"""
import os
import re
import sys

LAYERS = [
    ("base", ["Source/Core/Foundation", "Platform"]),
    ("values", ["Source/Core/Values", "Source/Core/NumberFormat", "Source/Core/Formulas"]),
    ("model", ["Source/XlsAdapter/Model", "Source/XlsAdapter/Formulas", "Source/XlsAdapter/Drawing",
               "Source/XlsAdapter/Charts", "Source/XlsAdapter/Features"]),
    ("readers", ["Source/XlsAdapter/Biff", "Source/XlsAdapter/Xlsx"]),
    ("file", ["Source/XlsAdapter/WorkbookFile"]),
]
# Programs over the public headers (include/tabulo) and their own folder.
PUBLIC_ONLY = ["app", "tools", "bench"]
PUBLIC_EXEMPT = ["bench/internal"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SUFFIXES = (".h", ".hpp", ".cpp", ".inc")


def layer_of(path):
    for level, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                return level
    return None


def under(path, folders):
    return any(path == f or path.startswith(f + "/") for f in folders)


def resolve(root, source, target):
    """The included file's path from the root, or None when it is not a file of the checkout."""
    candidates = [os.path.normpath(os.path.join(os.path.dirname(source), target)), os.path.normpath(target)]
    for c in candidates:
        if not c.startswith("..") and os.path.isfile(os.path.join(root, c)):
            return c
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    findings = []
    scanned = 0
    for top in ["Source", "Platform"] + PUBLIC_ONLY:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                source = os.path.relpath(os.path.join(folder, name), root)
                own = layer_of(source)
                public_only = under(source, PUBLIC_ONLY) and not under(source, PUBLIC_EXEMPT)
                scanned += 1
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, source, m.group(2))
                        if target is None:
                            continue
                        level = layer_of(target)
                        if own is not None and level is not None and level > own:
                            findings.append(f"{source}:{number}: {LAYERS[own][0]} includes {LAYERS[level][0]}: {m.group(2)}")
                        elif public_only and level is not None:
                            findings.append(f"{source}:{number}: uses a library header instead of include/tabulo: {m.group(2)}")
    for line in findings:
        print(line)
    print(f"check-layers: {scanned} files, {len(findings)} crossing includes", file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
