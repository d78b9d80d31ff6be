#!/usr/bin/python3
"""Fails when an xlsx reader matches a relationship type that the table of relationship types
(Source/XlsAdapter/Xlsx/RelationshipTypes.inc, made by scripts/gen_relationship_types.py) lacks.

    /usr/bin/python3 scripts/check_relationship_types.py

The readers under Source/XlsAdapter/Xlsx name the types they match as whole URIs in string literals
(u"http://.../relationships/..."), or, in the table of both families' URIs (Namespaces.cpp), as a
tail put after the family's office-document or package root (O + u"relationships/...",
P + u"relationships/...", with the properties' tails named apart). Each such type, in each family,
is to be one the table holds, so that the damage check that compares a file's type with the table
knows every type a reader takes: a type a reader matches and the table lacks would be read when
whole and passed over in silence when one character of it is damaged.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
READERS = os.path.join(ROOT, "Source", "XlsAdapter", "Xlsx")
TABLE = os.path.join(READERS, "RelationshipTypes.inc")

LITERAL = re.compile(r'u"(https?://[^"]*/relationships/[^"]+)"')
TAIL = re.compile(r'\b([OP]) \+ u"relationships/([^"]*)"(?: \+ (\w+))?')
# The roots of Namespaces.cpp's families, and the tails it names by variable.
ROOTS = {
    False: {"O": "http://schemas.openxmlformats.org/officeDocument/2006/",
            "P": "http://schemas.openxmlformats.org/package/2006/"},
    True: {"O": "http://purl.oclc.org/ooxml/officeDocument/", "P": "http://purl.oclc.org/ooxml/officeDocument/"},
}
VARIABLES = {False: {"extended": "extended-properties", "custom": "custom-properties"},
             True: {"extended": "extendedProperties", "custom": "customProperties"}}


def table_types():
    with open(TABLE, encoding="utf-8") as f:
        return set(re.findall(r'^u"([^"]+)"', f.read(), re.M))


def reader_types():
    """(file, line, type) of every type a reader matches."""
    found = []
    for name in sorted(os.listdir(READERS)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(READERS, name), encoding="utf-8") as f:
            text = f.read()
        for m in LITERAL.finditer(text):
            found.append((name, text.count("\n", 0, m.start()) + 1, m.group(1)))
        for m in TAIL.finditer(text):
            for strict in (False, True):
                tail = m.group(2)
                if m.group(3):
                    if m.group(3) not in VARIABLES[strict]:
                        continue
                    tail += VARIABLES[strict][m.group(3)]
                found.append((name, text.count("\n", 0, m.start()) + 1,
                              ROOTS[strict][m.group(1)] + "relationships/" + tail))
    return found


def main():
    known = table_types()
    missing = [(f, line, t) for f, line, t in reader_types() if t not in known]
    for f, line, t in missing:
        print("not in the relationship type table: %s:%d: %s" % (f, line, t))
    if missing:
        print("give the type's source to scripts/gen_relationship_types.py (and run it with --oracles)")
        return 1
    print("every relationship type the readers match is in the table (%d types)" % len(known))
    return 0


if __name__ == "__main__":
    sys.exit(main())
