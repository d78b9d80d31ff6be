#!/usr/bin/python3
"""Structured references as LibreOffice reads them, against tabulo-dump's (run from the worktree):

    lo-table-references.py [--dump TABULO_DUMP] FILE...

LibreOffice finds a table's columns by their names, never by the ids of the table part, so what it
reads does not depend on ids that are repeated or missing. For every formula cell and defined name
whose text holds a structured reference ("T[...]"), the text LibreOffice gives (its ";" separators
written ",") is compared with the file form tabulo-dump --cells gives, and LibreOffice computes the
cell again (calculateAll) to tell whether the value stored in the file is the one its references,
read by name, give. One summary line a file, then a line for each difference:

    FILE: N cells with table references, A read alike, V stored values computed again alike;
          M names, B read alike
    FILE<TAB>SHEET!CELL<TAB>LibreOffice's text<TAB>tabulo's text

Texts are compared ignoring letter case: LibreOffice writes specifiers in lower case (#all). A
column LibreOffice cannot find it writes in lower case too and computes as #NAME?; such cells are
counted apart ("K unresolved by LibreOffice") rather than as differences.
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lo_office import OfficeSession  # noqa: E402


# A sheet prefix of LibreOffice's own grammar ($List.$B$3, $'A sheet'.B3) before a cell.
SHEET_PREFIX = re.compile(r"\$?('(?:[^']|'')*'|[^\W\d]\w*)\.(?=\$?[A-Z]{1,3}\$?\d)")


def file_form(formula):
    """LibreOffice's API formula without "=", with "," for its ";", "Sheet!" for its "$Sheet." and
    the constants TRUE and FALSE for its functions TRUE() and FALSE(), outside string constants."""
    text = formula[1:] if formula.startswith("=") else formula
    out, quoted = [], False
    for part in re.split(r'("(?:[^"]|"")*")', text):
        if part.startswith('"'):
            out.append(part)
        else:
            part = part.replace(";", ",").replace("TRUE()", "TRUE").replace("FALSE()", "FALSE")
            out.append(SHEET_PREFIX.sub(r"\1!", part))
    return "".join(out)


def has_reference(text):
    return "[" in text and not text.startswith("[")


def col_name(c):
    name = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


def libreoffice(session, path):
    doc = session.load_hidden(path)
    try:
        cells = {}
        for i in range(doc.Sheets.Count):
            sheet = doc.Sheets.getByIndex(i)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            end = cursor.RangeAddress
            for r in range(end.EndRow + 1):
                for c in range(end.EndColumn + 1):
                    cell = sheet.getCellByPosition(c, r)
                    formula = cell.getFormula()
                    if formula.startswith("=") and has_reference(formula[1:]):
                        cells[(sheet.Name, col_name(c) + str(r + 1))] = [file_form(formula), cell.getString()]
        doc.calculateAll()
        for (name, ref), entry in cells.items():
            entry.append(doc.Sheets.getByName(name).getCellRangeByName(ref).getString())
        names = {n: file_form(doc.NamedRanges.getByName(n).Content) for n in doc.NamedRanges.ElementNames}
        return cells, {n: t for n, t in names.items() if has_reference(t)}
    finally:
        doc.close(True)


def tabulo(dump, path):
    out = subprocess.run([dump, "--cells", path], check=True, capture_output=True).stdout
    model = json.loads(out)
    cells = {}
    for sheet in model.get("sheets", []):
        for cell in sheet.get("cells", []):
            if "formula" in cell:
                cells[(sheet["name"], cell["ref"])] = cell["formula"]
    names = {n["name"]: n.get("formula") for n in model.get("definedNames", [])}
    return cells, names


def main():
    args = sys.argv[1:]
    dump = "build/test/tools/tabulo-dump"
    if len(args) >= 2 and args[0] == "--dump":
        dump, args = args[1], args[2:]
    session = OfficeSession("tablerefs")
    try:
        for path in args:
            base = os.path.basename(path)
            lo_cells, lo_names = libreoffice(session, path)
            our_cells, our_names = tabulo(dump, path)
            alike = computed = unresolved = 0
            differences = []
            for key, (text, stored, again) in sorted(lo_cells.items()):
                ours = our_cells.get(key)
                if again == stored:
                    computed += 1
                if again.startswith("#NAME"):
                    unresolved += 1
                elif ours is not None and ours.lower() == text.lower():
                    alike += 1
                else:
                    differences.append("%s\t%s!%s\t%s\t%s" % (base, key[0], key[1], text, ours))
            names_alike = 0
            for name, text in sorted(lo_names.items()):
                if (our_names.get(name) or "").lower() == text.lower():
                    names_alike += 1
                else:
                    differences.append("%s\tname %s\t%s\t%s" % (base, name, text, our_names.get(name)))
            print("%s: %d cells with table references, %d read alike, %d stored values computed again alike%s; "
                  "%d names, %d read alike" % (base, len(lo_cells), alike, computed,
                                               ", %d unresolved by LibreOffice" % unresolved if unresolved else "",
                                               len(lo_names), names_alike))
            for line in differences:
                print(line)
    finally:
        session.close()


if __name__ == "__main__":
    main()
