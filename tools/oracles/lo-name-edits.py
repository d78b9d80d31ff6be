#!/usr/bin/python3
"""Chart series and form-control links that use defined names, after the sheets holding local
names are deleted, against LibreOffice.

For each workbook, each sheet that holds a sheet-scoped name is deleted, one at a time, in
LibreOffice (python3-uno) and through `tabulo-dump --edit "delete-sheets N 1"`. Deleting the sheet
deletes its names that nothing uses and moves every later name up; the links that name a global
name must keep naming it. Compared after each deletion (and on the unedited file, as the floor):
every series' name, values and categories reference and every form control's linked cell and
input range, as sheet-qualified ranges. Our links that name a defined name are taken at the range
the dump's definedNames give that name; LibreOffice's, where it keeps a name, at the range its
named ranges give. The rate is the share of LibreOffice's links that ours equals.

Usage: /usr/bin/python3 tools/oracles/lo-name-edits.py build/test/tools/tabulo-dump [FILE...]
(without files: tests/data/WorkbookFile/name-links.xlsx). LO_NAMES_MISSES=1 lists every
difference. Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI.
"""
import json
import os
import runpy
import subprocess
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
objects = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, "lo-object-edits.py")))
from lo_office import OfficeSession  # noqa: E402


def dump(tool, path, edit=None):
    args = [tool] + (["--edit", edit] if edit else []) + [path]
    r = subprocess.run(args, capture_output=True, text=True)
    return r.stdout.splitlines()[0] if r.returncode == 0 and r.stdout.strip() else None


def resolve(link, names, own_sheet):
    """A link that names a defined name, as the range that name gives; other links as they are."""
    if not isinstance(link, str) or link == "#REF!":
        return link
    key = link.upper()
    # A sheet-scoped name of the link's sheet comes before the global one.
    for scoped in (True, False):
        for n in names:
            if n["name"].upper() == key and (n["scope"] != 0) == scoped and (not scoped or n.get("sheet") == own_sheet):
                return objects.parse_ref(n["formula"], own_sheet)
    return link


def ours(line):
    doc = json.loads(line)
    sheets = [s.get("name", "").upper() for s in doc.get("sheets") or []]
    names = []
    for n in doc.get("definedNames") or []:
        n = dict(n)
        if n.get("scope"):
            n["sheet"] = sheets[n["scope"] - 1] if 0 < n["scope"] <= len(sheets) else None
        names.append(n)
    found = objects.our_objects(line)
    for kind, keys in (("series", ("name", "values", "categories", "bubbleSizes")), ("controls", ("linkedCell", "inputRange"))):
        for o in found[kind]:
            for key in keys:
                o[key] = resolve(o[key], names, o["sheet"])
    return found, doc


def lo_named_ranges(doc):
    out = {}
    ranges = doc.NamedRanges
    for name in ranges.ElementNames:
        out[name.upper()] = ranges.getByName(name).Content
    return out


_plain_lo_range = objects.lo_range


def lo_side(doc):
    """LibreOffice's links; a chart range it keeps as a name ("vals") is taken at the range its
    named ranges give that name."""
    named = lo_named_ranges(doc)

    def lo_range(rep, sheets):
        if rep and rep.strip().upper() in named:
            rep = named[rep.strip().upper()]
        return _plain_lo_range(rep, sheets)

    objects.lo_range = lo_range
    try:
        return objects.lo_objects(doc)
    finally:
        objects.lo_range = _plain_lo_range


def local_name_sheets(line):
    doc = json.loads(line)
    sheets = [s.get("name", "") for s in doc.get("sheets") or []]
    scopes = sorted({n["scope"] for n in doc.get("definedNames") or [] if n.get("scope")})
    return [(k, sheets[k - 1]) for k in scopes if 0 < k <= len(sheets) and len(sheets) > 1]


def main():
    tool = sys.argv[1]
    files = sys.argv[2:] or [os.path.join(HERE, "../../tests/data/WorkbookFile/name-links.xlsx")]
    misses = os.environ.get("LO_NAMES_MISSES") == "1"
    office = OfficeSession("names")
    total = {"none": [0, 0], "delete-sheet": [0, 0]}
    try:
        for path in files:
            base = dump(tool, path)
            if not base:
                print("skipped (the dump refused it):", path)
                continue
            runs = [("none", None, None)] + [("delete-sheet", k, name) for k, name in local_name_sheets(base)]
            for edit, number, sheet in runs:
                line = dump(tool, path, "delete-sheets %d 1" % number if number else None)
                if not line:
                    print("%s %s: the dump refused the edit" % (os.path.basename(path), edit))
                    continue
                doc = office.load_hidden(path)
                try:
                    if sheet:
                        doc.Sheets.removeByName(sheet)
                    theirs = lo_side(doc)
                finally:
                    doc.close(True)
                mine, _ = ours(line)
                compared = objects.pairs(theirs, mine)
                hits = sum(1 for _, lo, us in compared if objects.same(lo, us))
                total[edit][0] += hits
                total[edit][1] += len(compared)
                print("%s %s%s: %d of %d links equal" % (os.path.basename(path), edit,
                                                       " " + sheet if sheet else "", hits, len(compared)))
                if misses:
                    for kind, lo, us in compared:
                        if not objects.same(lo, us):
                            print("   %s: LibreOffice %s, ours %s" % (kind, lo, us))
    finally:
        office.close()
    for edit, (hits, count) in total.items():
        print("%s: %d of %d (%.1f%%)" % (edit, hits, count, 100.0 * hits / count if count else 100.0))


if __name__ == "__main__":
    main()
