#!/usr/bin/python3
"""Writes the relationship types the package's writers use, for the reader that tells a damaged type
(one character away from one of these) from another writer's own type, which it keeps in silence:
  Source/XlsAdapter/Xlsx/RelationshipTypes.inc    the types, one string a line, each with the
      oracles that give it

The types come from independent sources, recorded with each type in ORACLE_FILE:
- "openpyxl": Debian's python3-openpyxl, the types its package writer and reader name (the
  constants of openpyxl.xml.constants, the rel_type of its part classes, and the short types its
  Relationship(type=...) calls build on the office-document root);
- "libooxlo": LibreOffice's import filters, the full types its OOX library holds as text;
- "workbooks": the types the relationships parts of the committed workbooks hold (the shared
  corpus and tests/data), where neither oracle gives them. A type of these is kept only when it
  lies under a root of the format's writers (the office-document, package and Microsoft roots),
  and when no other type with more workbooks, or of an oracle, is one edit away from it: such a
  type is a fixture's damage, not a type;
- "added": the few types the readers take that none of these gives, listed below (ADDED) with why
  the format has them;
- "strict": the type of the strict family with the role of a transitional one that another source
  gives (office-document and package roots in the strict root, extended and custom properties
  named as the strict family names them).

    /usr/bin/python3 scripts/gen_relationship_types.py [--check] [--oracles]

With --check nothing is written; the exit status is 1 when the table differs from what this makes.
With --oracles the oracles are run again first (openpyxl, libooxlo.so, the workbooks), rewriting
ORACLE_FILE; without it that committed file is read."""
import argparse
import collections
import glob
import os
import re
import sys
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TARGET = os.path.join(ROOT, "Source", "XlsAdapter", "Xlsx", "RelationshipTypes.inc")
ORACLE_FILE = os.path.join(ROOT, "scripts", "relationship-types-oracles.tsv")
OPENPYXL = "/usr/lib/python3/dist-packages/openpyxl"
LIBREOFFICE_OOX = "/usr/lib/libreoffice/program/libooxlo.so"
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")

OFFICE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PACKAGE = "http://schemas.openxmlformats.org/package/2006/relationships/"
MICROSOFT = "http://schemas.microsoft.com/office/"
STRICT_OFFICE = "http://purl.oclc.org/ooxml/officeDocument/relationships/"
WRITER_ROOTS = (OFFICE, PACKAGE, MICROSOFT, STRICT_OFFICE)
# The strict family names these types otherwise than by its root alone.
STRICT_TAILS = {"extended-properties": "extendedProperties", "custom-properties": "customProperties"}

# Types the readers take that no oracle installed here names, each with why the format has it.
ADDED = {
    OFFICE + "dialogsheet": "a dialog sheet of the workbook, beside its worksheets and chartsheets",
    MICROSOFT + "2006/relationships/shapeXml": "a shape's markup written apart from a drawing's alternate content",
    MICROSOFT + "2006/relationships/pictureXml": "a picture's markup written apart, as a shape's is",
    MICROSOFT + "2006/relationships/groupShapeXml": "a group shape's markup written apart, as a shape's is",
    MICROSOFT + "2006/relationships/connectorXml": "a connector's markup written apart, as a shape's is",
}

TYPE = re.compile(r"^https?://[\x21-\x7e]+/relationships/[\x21-\x7e]+$")


def openpyxl_types():
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    import openpyxl.xml.constants as constants
    found = set()
    for value in vars(constants).values():
        if isinstance(value, str) and TYPE.match(value):
            found.add(value)
    # The types its parts are written under: full types, and the short ones its Relationship class
    # puts under the office-document root.
    for path in glob.glob(os.path.join(OPENPYXL, "**", "*.py"), recursive=True):
        if os.sep + "tests" + os.sep in path:
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r"""["'](https?://[^"'\s]+/relationships/[^"'\s]+)["']""", text):
            found.add(m.group(1))
        for m in re.finditer(r"""(?:_rel_type|rel_type)\s*=\s*["']([A-Za-z-]+)["']""", text):
            found.add(OFFICE + m.group(1))
        for m in re.finditer(r"""Relationship\(\s*type\s*=\s*["']([A-Za-z-]+)["']""", text):
            found.add(OFFICE + m.group(1))
        for m in re.finditer(r"""Relationship\(\s*Type\s*=\s*f["']\{PKG_REL_NS\}/([A-Za-z/-]+)["']""", text):
            found.add(PACKAGE + m.group(1))
    return found


def libooxlo_types():
    with open(LIBREOFFICE_OOX, "rb") as f:
        data = f.read()
    found = set()
    for m in re.finditer(rb"[\x21-\x7e]{12,}", data):
        text = m.group(0).decode("ascii")
        if TYPE.match(text) and text.startswith(WRITER_ROOTS):
            found.add(text)
    return found


def workbook_types():
    """Each type of the committed workbooks' relationships parts, with how many workbooks hold it."""
    counts = collections.Counter()
    paths = glob.glob(os.path.join(CORPUS, "**", "*"), recursive=True) + \
        glob.glob(os.path.join(ROOT, "tests", "data", "**", "*"), recursive=True)
    for path in sorted(paths):
        if not path.lower().endswith((".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam")):
            continue
        try:
            z = zipfile.ZipFile(path)
            names = z.namelist()
        except Exception:  # an encrypted or damaged fixture
            continue
        held = set()
        for name in names:
            if not name.lower().endswith(".rels"):
                continue
            try:
                data = z.read(name)
            except Exception:
                continue
            for m in re.finditer(rb"""\bType\s*=\s*["']([^"']*)["']""", data):
                held.add(m.group(1).decode("utf-8", "replace"))
        counts.update(held)
    return counts


def one_edit_apart(a, b):
    if a == b or abs(len(a) - len(b)) > 1:
        return False
    if len(a) == len(b):
        return sum(x != y for x, y in zip(a, b)) == 1
    if len(a) > len(b):
        a, b = b, a
    i = 0
    while i < len(a) and a[i] == b[i]:
        i += 1
    return a[i:] == b[i + 1:]


def strict_form(t):
    for root in (OFFICE, PACKAGE):
        if t.startswith(root):
            tail = t[len(root):]
            return STRICT_OFFICE + STRICT_TAILS.get(tail, tail)
    return None


def run_oracles():
    sources = collections.defaultdict(set)
    for t in openpyxl_types():
        sources[t].add("openpyxl")
    for t in libooxlo_types():
        sources[t].add("libooxlo")
    for t in ADDED:
        sources[t].add("added")
    counts = workbook_types()
    oracle = set(sources)
    for t, n in counts.items():
        if t in oracle or not TYPE.match(t) or not t.startswith(WRITER_ROOTS):
            continue
        if any(one_edit_apart(t, o) for o in oracle) or \
                any(one_edit_apart(t, o) and m > n for o, m in counts.items()):
            continue
        sources[t].add("workbooks")
    with open(ORACLE_FILE, "w", encoding="utf-8", newline="\n") as f:
        f.write("# type\tsources (written by scripts/gen_relationship_types.py --oracles)\n")
        for t in sorted(sources):
            f.write("%s\t%s\n" % (t, ",".join(sorted(sources[t]))))


def read_oracles():
    sources = {}
    with open(ORACLE_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            t, given = line.rstrip("\n").split("\t")
            sources[t] = set(given.split(","))
    return sources


def table_types(sources):
    """Every type of the table, with its sources: the oracles' and workbooks', and their strict forms."""
    types = {t: set(s) for t, s in sources.items()}
    for t in list(sources):
        s = strict_form(t)
        if s:
            types.setdefault(s, set()).add("strict")
    return types


def render(types):
    lines = ["// Generated by scripts/gen_relationship_types.py from scripts/relationship-types-oracles.tsv; do not edit.\n",
             "// The relationship types the package's writers use, each with the sources that give it.\n"]
    for t in sorted(types):
        lines.append('u"%s",  // %s\n' % (t, ", ".join(sorted(types[t]))))
    return "".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--oracles", action="store_true")
    args = ap.parse_args()
    if args.oracles:
        run_oracles()
    text = render(table_types(read_oracles()))
    if args.check:
        with open(TARGET, encoding="utf-8") as f:
            if f.read() != text:
                print("%s differs from what scripts/gen_relationship_types.py makes" % TARGET)
                return 1
        print("the relationship type table is as generated")
        return 0
    with open(TARGET, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
