#!/usr/bin/python3
"""What python3-olefile and zipfile read of a workbook's macro project, against what the library
gave (test_WorkbookFile, SheetFeaturesCorpus.*).

    vba_storage_oracle.py ORIGINAL PROJECT [KEPT]

ORIGINAL is the workbook. PROJECT is the file the library's GetVbaProject gave: for a package,
its bytes must equal the package's xl/vbaProject.bin; for a binary workbook, it is a compound
file whose streams must equal, by path and bytes, the streams under the workbook's
_VBA_PROJECT_CUR storage. KEPT (binary workbooks) is the kept compound file after RemoveVbaProject
and RemoveUserNames: every other stream of the workbook, but the Workbook stream (kept empty, to
be written anew), must be there byte for byte, and none of the removed ones.

Prints one line "ok N" (N: the streams or bytes compared) or "differs: ..." lines.
"""
import hashlib
import sys
import zipfile

import olefile


def streams(path, under=None):
    ole = olefile.OleFileIO(path)
    out = {}
    for entry in ole.listdir(streams=True, storages=False):
        if under is not None:
            if not entry or entry[0] != under:
                continue
            key = "/".join(entry[1:])
        else:
            key = "/".join(entry)
        out[key] = ole.openstream(entry).read()
    ole.close()
    return out


def main():
    original, project = sys.argv[1], sys.argv[2]
    kept = sys.argv[3] if len(sys.argv) > 3 else None
    problems = []
    if not olefile.isOleFile(original):
        with zipfile.ZipFile(original) as z:
            expected = z.read("xl/vbaProject.bin")
        with open(project, "rb") as f:
            got = f.read()
        if hashlib.sha1(expected).hexdigest() != hashlib.sha1(got).hexdigest():
            problems.append("project bytes %d, package part %d" % (len(got), len(expected)))
        compared = len(expected)
    else:
        expected = streams(original, "_VBA_PROJECT_CUR")
        got = streams(project)
        for name in sorted(set(expected) | set(got)):
            if expected.get(name) != got.get(name):
                problems.append("stream %s: %s bytes expected, %s given" % (
                    name, len(expected.get(name, b"")) if name in expected else "no",
                    len(got.get(name, b"")) if name in got else "no"))
        compared = len(expected)
        if kept:
            removed = ("_VBA_PROJECT_CUR", "User Names")
            whole = {k: v for k, v in streams(original).items()
                     if k.split("/")[0] not in removed and k != "Workbook"}
            after = {k: v for k, v in streams(kept).items() if k != "Workbook"}
            for name in sorted(set(whole) | set(after)):
                if whole.get(name) != after.get(name):
                    problems.append("kept stream %s differs" % name)
            compared += len(whole)
    if problems:
        for p in problems:
            print("differs: " + p)
    else:
        print("ok %d" % compared)


if __name__ == "__main__":
    main()
