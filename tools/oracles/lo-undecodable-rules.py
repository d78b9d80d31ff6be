#!/usr/bin/python3
"""What a formula left out must not move, against LibreOffice: the fixtures of
tests/data/WorkbookFile/make_undecodable_rules.py.

undecodable-cf-positions.xls: the conditional-format rules at the first cell of each block (A1 to
F1), as LibreOffice gives them (operator and first formula of each entry of the cell's conditional
format) and as ours keeps them with RecoveryMode off (the dump: the block over that cell, each
rule's operator, first formula and priority). LibreOffice keeps a rule it cannot read with an
empty formula, as ours does in recovery mode; without it ours leaves such a rule out, and a block
left without rules. So the rules of ours must be LibreOffice's rules that have a formula, with the
same operators and formulas, and a block of LibreOffice's whose rules are all empty must be missing
on ours. LibreOffice reads neither CFEX nor CF12 records: blocks 4 to 6 are ours only, and its
operators are those of the CF records themselves, which the fixture's CFEX records repeat; the
priorities, which only the CFEX records give, are printed.

damaged-cf-positions.xls: the same for CF and CF12 records the record check leaves out (cut short,
a formula length past the record, shorter than the header): the rules that remain keep their
operators, formulas and priorities.

undecodable-results.xls: every cell as LibreOffice reads it, as our normal open keeps it and as our
read events hand it over in virtual mode (tabulo-dump --virtual): the two of ours must agree on
every cell; LibreOffice computes the formulas it cannot read anew (or shows an error), which is
printed, not counted.

Usage: /usr/bin/python3 tools/oracles/lo-undecodable-rules.py build/test/tools/tabulo-dump
Needs Debian's libreoffice-calc-nogui and python3-uno; not run in CI. Exit status 1 when the
operators of the rules both sides keep differ, or when our two opens differ.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from lo_office import OfficeSession  # noqa: E402

DATA = os.path.join(HERE, "..", "..", "tests", "data", "WorkbookFile")
# LibreOffice's ConditionOperator by our operator code (1 to 8); FORMULA for expression rules.
LO_OPERATORS = {1: "BETWEEN", 2: "NOT_BETWEEN", 3: "EQUAL", 4: "NOT_EQUAL", 5: "GREATER", 6: "LESS",
                7: "GREATER_EQUAL", 8: "LESS_EQUAL"}
OUR_OPERATORS = {"between": 1, "notBetween": 2, "equal": 3, "notEqual": 4, "greaterThan": 5, "lessThan": 6,
                 "greaterThanOrEqual": 7, "lessThanOrEqual": 8}


def dump(tool, path, *extra):
    out = subprocess.run([tool, *extra, path], capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[0])


def lo_rules(doc):
    sheet = doc.Sheets.getByIndex(0)
    out = {}
    for col in range(6):
        entries = sheet.getCellByPosition(col, 0).ConditionalFormat
        rules = []
        for i in range(entries.Count):
            e = entries.getByIndex(i)
            rules.append((e.Operator.value, e.Formula1))
        out["%s1" % chr(ord("A") + col)] = rules
    return out


def our_rules(doc):
    out = {}
    for block in doc["sheets"][0].get("conditionalFormats") or []:
        first = block["ranges"][0].split(":")[0].replace("$", "")
        rules = []
        for r in block["rules"]:
            op = r.get("operator")
            code = OUR_OPERATORS.get(op, op) if isinstance(op, str) else op
            rules.append((LO_OPERATORS.get(code, "FORMULA"), r.get("formula1"), r.get("priority")))
        out[first] = rules
    return out


def cells(doc):
    out = {}
    for cell in doc["sheets"][0].get("cells") or []:
        if cell["type"] in ("blank", "empty"):
            continue
        out[cell["ref"]] = (cell["type"], cell.get("value"), cell.get("formula"))
    return out


def lo_cells(doc):
    sheet = doc.Sheets.getByIndex(0)
    out = {}
    for r in range(3):
        for c in range(8):
            cell = sheet.getCellByPosition(c, r)
            kind = cell.Type.value
            if kind == "EMPTY":
                continue
            shown = cell.String if kind == "TEXT" else cell.Value
            if kind == "FORMULA":
                shown = "%s -> %r (error %d)" % (cell.Formula, cell.String, cell.Error)
            out["%s%d" % (chr(ord("A") + c), r + 1)] = (kind, shown)
    return out


def compare_rules(office, tool, name):
    """Prints the rules of each side at A1 to F1; False when the rules with a formula differ."""
    path = os.path.join(DATA, name)
    doc = office.load_hidden(path)
    theirs = lo_rules(doc)
    doc.close(True)
    ours = our_rules(dump(tool, path))
    print("%s: blocks LibreOffice %d, ours %d; rules LibreOffice %d, ours %d"
          % (name, sum(1 for r in theirs.values() if r), len(ours), sum(len(r) for r in theirs.values()),
             sum(len(r) for r in ours.values())))
    agree = 0
    same = True
    for where in sorted(set(theirs) | set(ours)):
        lo, mine = theirs.get(where, []), ours.get(where, [])
        print("  %s LibreOffice %s" % (where, lo or "(none)"))
        print("  %s ours        %s" % (where, mine or "(none)"))
        if not lo:
            continue
        readable = [(op, f) for op, f in lo if f]
        kept = [(op, (f or "").lstrip("=")) for op, f, _ in mine]
        if readable == kept:
            agree += 1
        else:
            same = False
            print("  %s differs: LibreOffice's rules with a formula %s, ours %s" % (where, readable, kept))
    print("  blocks LibreOffice reads whose readable rules ours keeps alike: %d of %d"
          % (agree, sum(1 for r in theirs.values() if r)))
    return same


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    office = OfficeSession("undecodable-rules")
    failed = False
    try:
        for name in ("undecodable-cf-positions.xls", "damaged-cf-positions.xls"):
            if not compare_rules(office, tool, name):
                failed = True
        path = os.path.join(DATA, "undecodable-results.xls")
        doc = office.load_hidden(path)
        theirs = lo_cells(doc)
        doc.close(True)
        normal, virtual = cells(dump(tool, path, "--cells")), cells(dump(tool, path, "--cells", "--virtual"))
        same = sum(1 for k in normal if virtual.get(k) == normal[k])
        print("undecodable-results.xls: cells LibreOffice %d, ours %d normal, %d virtual; normal and virtual "
              "agree on %d" % (len(theirs), len(normal), len(virtual), same))
        if normal != virtual:
            failed = True
        for where in sorted(set(theirs) | set(normal) | set(virtual)):
            print("  %s LibreOffice %s; ours %s; virtual %s" % (where, theirs.get(where), normal.get(where),
                                                                 virtual.get(where)))
    finally:
        office.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
