#!/usr/bin/python3
"""Fails when an xlsx reader matches a name that the name table the XML reader checks lacks.

    /usr/bin/python3 scripts/check_reader_names.py

The readers under Source/XlsAdapter/Xlsx match element names by their name ids (`NameId(u"...")`,
name switches) or by comparing a tag's name (`GetLocalName() == u"..."`), and read attributes by
name (`GetAttribute*(u"...")`, `TryGetAttributeUtf8("...")`, ...). Each such name is to be one the
table of scripts/gen_schema_names.py gives (an element or an attribute of a family it holds), so
that what a reader reads is never told as damaged, and a name the XML reader lets pass is one some
reader may read. The names the readers match of the table's namespaces of later versions and of
VML (markup compatibility, the 2010 extension, VML) stand below by the families they are to be in,
since a reader's match does not show its namespace; names of namespaces the table does not check
(the package's own parts, the extensions of other later versions) and keyword values that readers
switch on by name id stand below, each list with its reason: a name on none of them, and not in the
table, fails.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
READERS = os.path.join(ROOT, "Source", "XlsAdapter", "Xlsx")

# Names of namespaces the table does not check, by the namespace they are of.
OTHER_NAMESPACES = {
    # content types and relationships
    "package": {"ContentType", "Extension", "Id", "PartName", "Target", "TargetMode", "Type", "Default", "Override",
                "Relationship", "Relationships", "Types"},
    # core, extended and custom properties, and their variant types
    "properties": {"Application", "Company", "Manager", "Template", "category", "contentStatus", "keywords",
                   "lastModifiedBy", "lastPrinted", "revision", "version", "created", "creator", "modified",
                   "subject", "fmtid", "linkTarget", "pid", "property", "bool", "filetime", "lpwstr", "r8"},
    # a VML fill's first colour, which readers take beside color (VML writes color and color2), and
    # the root of a VML part some writers give
    "vml": {"color1", "vmlDrawing"},
    # the extensions of later versions the table does not check (x15, a14, c14, wetp) and chart
    # drawings' user shapes (cdr)
    "extensions": {"fillColor", "legacySpreadsheetColorIndex", "imgLayer", "imgProps", "compatExt", "webextensionref",
                   "slicerCaches", "timelineCacheRefs", "timelineCachePivotCaches", "hiddenFill", "hiddenLine",
                   "shadowObscured", "invertSolidFillFmt", "ctrlProp", "absSizeAnchor", "relSizeAnchor"},
    # the library's own resources (preset shapes and table styles), read without the check
    "resources": {"presetShapeDefinitons", "presetTableStyles"},
    # the reader's own test of a namespace declaration
    "declarations": {"xmlns"},
}

# Names of the table's families of later versions and of VML that readers match, by the families
# one of which each is to be in.
LATER_NAMES = {
    ("MarkupCompatibility",): {"AlternateContent", "Fallback", "Requires"},
    # the properties of custom XML data stores
    ("CustomXml",): {"datastoreItem", "schemaRef", "schemaRefs"},
    # legacy drawings: comments' shapes, form controls, header pictures
    ("Vml", "VmlOffice", "VmlExcel"): {
        "ObjectType", "alt", "angle", "blacklevel", "chromakey", "color2", "cropbottom", "cropleft", "cropright",
        "croptop", "fillcolor", "gain", "opacity", "relid", "spid", "spt", "strokecolor", "strokeweight", "Anchor",
        "AutoFill", "AutoLine", "AutoPict", "Camera", "Checked", "ClientData", "Column", "DefaultSize", "Disabled",
        "DropLines", "Dx", "FmlaLink", "FmlaMacro", "FmlaPict", "FmlaRange", "FmlaTxbx", "Horiz", "Inc", "LockText",
        "Locked", "MapOCX", "Max", "Min", "MoveWithCells", "MultiSel", "NoThreeD", "NoThreeD2", "Page",
        "PrintObject", "Row", "Sel", "SelType", "SizeWithCells", "TextHAlign", "TextVAlign", "Val", "imagedata",
        "lock", "shapetype", "textbox"},
    # the 2010 extension: data bars and icon sets of conditional formats, form controls' properties
    ("X14",): {"axisPosition", "direction", "gradient", "negativeBarBorderColorSameAsPositive",
               "negativeBarColorSameAsPositive", "axisColor", "borderColor", "cfIcon", "conditionalFormattings",
               "negativeBorderColor", "negativeFillColor", "formControlPr", "checked", "fmlaLink", "fmlaRange",
               "fmlaTxbx", "horiz", "inc", "multiSel", "noThreeD", "objectType", "sel", "seltype"},
}

# Values of attributes that readers switch on by name id (they are no names).
KEYWORD_VALUES = {
    "autoZero", "bar", "billions", "circle", "cone", "coneToMax", "ctr", "cust", "cylinder", "dash", "days",
    "diamond", "dot", "edge", "exp", "filled", "gap", "high", "hundredMillions", "hundredThousands", "hundreds",
    "inBase", "inEnd", "inner", "line", "lineMarker", "log", "low", "maxMin", "midCat", "millions", "months",
    "movingAvg", "none", "out", "outEnd", "percentStacked", "percentage", "poly", "power", "pyramid",
    "pyramidToMax", "smoothMarker", "span", "square", "stack", "stackScale", "stacked", "standard", "star", "stdErr",
    "tenMillions", "tenThousands", "tr", "triangle", "trillions", "years", "center", "centerContinuous", "darkDown",
    "darkGray", "darkGrid", "darkHorizontal", "darkTrellis", "darkUp", "darkVertical", "dashDot", "dashDotDot",
    "dashed", "distributed", "dotted", "general", "gray0625", "gray125", "hair", "justify", "lightDown", "lightGray",
    "lightGrid", "lightHorizontal", "lightTrellis", "lightUp", "lightVertical", "medium", "mediumDashDot",
    "mediumDashDotDot", "mediumDashed", "mediumGray", "slantDashDot", "solid", "thick", "thin", "doubleAccounting",
    "major", "minor", "single", "singleAccounting", "subscript", "superscript", "leaderLines",
}

ATTRIBUTE = re.compile(r'(?:GetAttribute\w*|TryGetAttribute\w*|HasAttribute|AttributeInRange|NoteUnusableValue|'
                       r'GetRelationshipAttribute)\(\s*u?"([^"]*)"')
NAME_ID = re.compile(r'NameId\(u"([^"]+)"\)')
COMPARED = re.compile(r'(?:LocalName\w*\(\)|ElementName\w*\(\)|\bname|\bn|\blocal|\bchild|\btag)\s*[!=]=\s*u?"([^"]+)"')


def table_names():
    """The names of the families with lists of their own, and of each family of later versions."""
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    import gen_schema_names
    _, defined = gen_schema_names.name_table_lists()
    listed = {f for f, _ in gen_schema_names.FAMILIES}
    known = {n for f, (elements, attributes) in defined.items() if f in listed for n in elements | attributes}
    later = {f: elements | attributes for f, (elements, attributes) in defined.items() if f not in listed}
    return known, later


def main():
    known, later = table_names()
    exempt = set(KEYWORD_VALUES)
    for names in OTHER_NAMESPACES.values():
        exempt |= names
    missing = []
    for families, names in LATER_NAMES.items():
        for n in sorted(names):
            if not any(n in later[f] for f in families):
                missing.append("%s: %s" % ("/".join(families), n))
        exempt |= names
    used = set()
    for name in sorted(os.listdir(READERS)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(READERS, name), encoding="utf-8") as f:
            text = f.read()
        for pattern in (ATTRIBUTE, NAME_ID, COMPARED):
            for m in pattern.finditer(text):
                n = m.group(1)
                # A name of another namespace written with its URI, or an extension's id.
                if not n or ":" in n or "{" in n:
                    continue
                used.add(n)
                if n not in known and n not in exempt:
                    line = text.count("\n", 0, m.start()) + 1
                    missing.append("%s:%d: %s" % (name, line, n))
    for m in missing:
        print("not in the name table: " + m)
    later_listed = set().union(*LATER_NAMES.values())
    stale = sorted((exempt - used) | ((exempt - later_listed) & known))
    for n in stale:
        print("listed apart but no reader matches it outside the table: " + n)
    if missing or stale:
        print("add the name the schema gives to scripts/gen_schema_names.py (and run it), or list it here "
              "with its reason")
        return 1
    print("every name the readers match is in the name table (%d names)" % len(used))
    return 0


if __name__ == "__main__":
    sys.exit(main())
