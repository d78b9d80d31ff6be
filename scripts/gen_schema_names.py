#!/usr/bin/python3
"""Writes the names the schemas of the package's parts give, for the readers that tell a damaged name
from one the library only does not model:
  Source/XlsAdapter/Xlsx/SchemaNames.inc  lists of names at a few places, for the readers' own checks
  Source/XlsAdapter/Xlsx/NameTable.inc    the table the XML reader looks every name up in: for each
      element of the SpreadsheetML and the DrawingML family (charts, drawings, themes), the child
      elements and the attributes of no namespace it may hold, and every name each family defines,
      which stands in where no list gives a parent's children (see name_table_lists below)

Each list is the child elements of an element, or its attributes of no namespace, in the schema's
order. Where openpyxl (Debian's python3-openpyxl) describes the element, the list is read from its
descriptor class (__elements__, __attrs__), with the names openpyxl leaves out of it and the schema
has added here by name (ADDED); the worksheet, which openpyxl writes without a descriptor, is listed
here as the schema's CT_Worksheet gives it.

    /usr/bin/python3 scripts/gen_schema_names.py [--check]

With --check nothing is written; the exit status is 1 when the file differs from what this makes."""
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TARGET = os.path.join(ROOT, "Source", "XlsAdapter", "Xlsx", "SchemaNames.inc")
TABLE_TARGET = os.path.join(ROOT, "Source", "XlsAdapter", "Xlsx", "NameTable.inc")

# CT_Worksheet (and the dialog and macro sheets, whose children are a subset of it).
WORKSHEET = ["sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
             "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
             "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
             "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
             "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
             "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
             "extLst"]

# CT_QueryTable's attributes (with those of AG_AutoFormat), which openpyxl does not describe.
QUERY_TABLE = ["name", "headers", "rowNumbers", "disableRefresh", "backgroundRefresh", "firstBackgroundRefresh",
               "refreshOnLoad", "growShrinkType", "fillFormulas", "removeDataOnSave", "disableEdit",
               "preserveFormatting", "adjustColumnWidth", "intermediate", "connectionId", "autoFormatId",
               "applyNumberFormats", "applyBorderFormats", "applyFontFormats", "applyPatternFormats",
               "applyAlignmentFormats", "applyWidthHeightFormats"]

# CT_FormControlPr's attributes (a namespace of a later version), which openpyxl does not describe.
FORM_CONTROL = ["objectType", "checked", "colored", "dropLines", "dropStyle", "dx", "firstButton", "fmlaGroup",
                "fmlaLink", "fmlaRange", "fmlaTxbx", "horiz", "inc", "justLastX", "lockText", "max", "min",
                "multiSel", "noThreeD", "noThreeD2", "page", "sel", "seltype", "textHAlign", "textVAlign", "val",
                "widthMin", "editVal", "multiLine", "verticalBar", "passwordEdit"]

# CT_Map's attributes (an XML map of the workbook), which openpyxl does not describe.
XML_MAP = ["ID", "Name", "RootElement", "SchemaID", "ShowImportExportValidationErrors", "AutoFit", "Append",
           "PreserveSortAFLayout", "PreserveFormat"]

# Names the schema gives that openpyxl's descriptors leave out (it does not write them).
ADDED = {
    "Chartsheet": ["legacyDrawing", "legacyDrawingHF", "extLst"],
    "WorkbookPackage": ["extLst"],
    "CacheDefinition": ["extLst"],
    "TableDefinition": ["extLst"],
    "Table": ["extLst"],
}
ADDED_ATTRIBUTES = {
    "CacheDefinition": ["tupleCache"],
}


def descriptor_lists():
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    from openpyxl.chartsheet.chartsheet import Chartsheet
    from openpyxl.packaging.workbook import ChildSheet, WorkbookPackage
    from openpyxl.pivot.cache import CacheDefinition
    from openpyxl.pivot.table import Location, PivotTableStyle, TableDefinition
    from openpyxl.drawing.fill import BlipFillProperties
    from openpyxl.styles.table import TableStyleList
    from openpyxl.worksheet.controls import Control
    from openpyxl.worksheet.ole import OleObject
    from openpyxl.worksheet.pagebreak import Break
    from openpyxl.workbook.properties import CalcProperties
    from openpyxl.worksheet.header_footer import HeaderFooter
    from openpyxl.worksheet.hyperlink import Hyperlink
    from openpyxl.worksheet.page import PageMargins, PrintPageSetup
    from openpyxl.worksheet.table import Table, TableColumn, TableStyleInfo

    def elements(cls):
        return list(cls.__elements__) + ADDED.get(cls.__name__, [])

    # Attributes of no namespace: a relationship id ("id" in openpyxl's hyperlink and page setup) is
    # r:id, which the readers look up apart.
    def attributes(cls, namespaced=()):
        return [a for a in cls.__attrs__ if a not in namespaced] + ADDED_ATTRIBUTES.get(cls.__name__, [])

    return [
        ("WorksheetChildren", "the children of a worksheet (CT_Worksheet)", WORKSHEET),
        ("ChartsheetChildren", "the children of a chart sheet (CT_Chartsheet)", elements(Chartsheet)),
        ("WorkbookChildren", "the children of the workbook element (CT_Workbook)", elements(WorkbookPackage)),
        ("PageMarginsAttributes", "the attributes of pageMargins (CT_PageMargins)", attributes(PageMargins)),
        ("PageSetupAttributes", "the attributes of a worksheet's pageSetup (CT_PageSetup)",
         attributes(PrintPageSetup, ("id",))),
        ("CalcPrAttributes", "the attributes of calcPr (CT_CalcPr)", attributes(CalcProperties)),
        ("HyperlinkAttributes", "the attributes of a hyperlink (CT_Hyperlink)", attributes(Hyperlink, ("id",))),
        ("SheetAttributes", "the attributes of a workbook's sheet (CT_Sheet)", attributes(ChildSheet, ("id",))),
        ("HeaderFooterAttributes", "the attributes of headerFooter (CT_HeaderFooter)", attributes(HeaderFooter)),
        ("TableAttributes", "the attributes of a table (CT_Table)", attributes(Table)),
        ("TableColumnAttributes", "the attributes of a table's column (CT_TableColumn)", attributes(TableColumn)),
        ("TableStyleInfoAttributes", "the attributes of a table's tableStyleInfo (CT_TableStyleInfo)",
         attributes(TableStyleInfo)),
        # openpyxl's "id" of a pivot table is the relationship it is written under, no attribute.
        ("PivotTableAttributes", "the attributes of a pivot table definition (CT_pivotTableDefinition)",
         attributes(TableDefinition, ("id",))),
        ("PivotTableChildren", "the children of a pivot table definition (CT_pivotTableDefinition)",
         elements(TableDefinition)),
        ("PivotCacheChildren", "the children of a pivot cache definition (CT_PivotCacheDefinition)",
         elements(CacheDefinition)),
        ("QueryTableAttributes", "the attributes of a query table (CT_QueryTable)", QUERY_TABLE),
        ("PivotLocationAttributes", "the attributes of a pivot table's location (CT_Location)", attributes(Location)),
        ("PivotCacheAttributes", "the attributes of a pivot cache definition (CT_PivotCacheDefinition)",
         attributes(CacheDefinition, ("id",))),
        ("TableStylesAttributes", "the attributes of tableStyles (CT_TableStyles)", attributes(TableStyleList)),
        # openpyxl's blip also lists the picture locks' names, which a blip does not take.
        ("BlipAttributes", "the attributes of a:blip of no namespace (CT_Blip)", ["cstate"]),
        ("ControlAttributes", "the attributes of a sheet's control of no namespace (CT_Control)", attributes(Control)),
        ("OleObjectAttributes", "the attributes of a sheet's oleObject of no namespace (CT_OleObject)",
         attributes(OleObject)),
        ("FormControlAttributes", "the attributes of formControlPr (CT_FormControlPr)", FORM_CONTROL),
        ("BreakAttributes", "the attributes of a page break (CT_Break)", attributes(Break)),
        ("BlipFillChildren", "the children of a blipFill (CT_BlipFillProperties)", elements(BlipFillProperties)),
        ("TableChildren", "the children of a table (CT_Table)", elements(Table)),
        ("XmlMapAttributes", "the attributes of an XML map (CT_Map)", XML_MAP),
        # A theme's other attributes are of later namespaces; a pivot cache's reference names its
        # part by r:id.
        ("ThemeAttributes", "the attributes of a theme of no namespace (CT_OfficeStyleSheet)", ["name"]),
        ("PivotCacheReferenceAttributes", "the attributes of a workbook's pivotCache of no namespace (CT_PivotCache)",
         ["cacheId"]),
        ("PivotTableStyleAttributes", "the attributes of a pivot table's pivotTableStyleInfo (CT_PivotTableStyle)",
         attributes(PivotTableStyle)),
    ]


# ---- the table of every element's names ----

# The namespaces of each family: the XML reader checks the names of elements in them. Others (later
# versions' extensions, VML, the package's own parts) pass in silence.
FAMILIES = [
    ("SpreadsheetML", ["http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                       "http://purl.oclc.org/ooxml/spreadsheetml/main"]),
    ("DrawingML", ["http://schemas.openxmlformats.org/drawingml/2006/main",
                   "http://purl.oclc.org/ooxml/drawingml/main",
                   "http://schemas.openxmlformats.org/drawingml/2006/chart",
                   "http://purl.oclc.org/ooxml/drawingml/chart",
                   "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
                   "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
                   "http://schemas.openxmlformats.org/drawingml/2006/picture",
                   "http://purl.oclc.org/ooxml/drawingml/picture"]),
    # Attributes alone: the relationship ids an element of the other families names its parts by.
    ("Relationships", ["http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                       "http://purl.oclc.org/ooxml/officeDocument/relationships"]),
]

# Elements whose children the schema leaves open (xsd:any): an extension's content, a graphic's data.
ANY_CHILDREN = {"ext", "graphicData"}

# Elements openpyxl reads without a descriptor, as the schema gives them: family, element, children,
# attributes of no namespace.
TABLE_ADDED = [
    ("SpreadsheetML", "worksheet", WORKSHEET, []),
    ("SpreadsheetML", "dialogsheet", WORKSHEET, []),
    ("SpreadsheetML", "macrosheet", WORKSHEET, []),
    ("SpreadsheetML", "sheetData", ["row"], []),
    ("SpreadsheetML", "row", ["c", "extLst"],
     ["r", "spans", "s", "customFormat", "ht", "hidden", "customHeight", "outlineLevel", "collapsed", "thickTop",
      "thickBot", "ph"]),
    ("SpreadsheetML", "c", ["f", "v", "is", "extLst"], ["r", "s", "t", "cm", "vm", "ph"]),
    ("SpreadsheetML", "f", [], ["t", "aca", "ref", "dt2D", "dtr", "del1", "del2", "r1", "r2", "ca", "si", "bx"]),
    ("SpreadsheetML", "v", [], []),
    ("SpreadsheetML", "queryTable", ["queryTableRefresh", "extLst"], QUERY_TABLE),
    ("SpreadsheetML", "formControlPr", ["itemLst", "extLst"], FORM_CONTROL),
    ("SpreadsheetML", "Map", ["DataBinding"], XML_MAP),
]


# Names openpyxl's lists of an element leave out, as the schema gives them: family, element, children,
# attributes.
TABLE_EXTENDED = [
    ("SpreadsheetML", "c", [], ["i", "l", "a"]),  # a calculation chain's cell
    ("SpreadsheetML", "xf", [], ["applyNumberFormat", "applyFont", "applyFill", "applyBorder"]),
    ("SpreadsheetML", "fill", ["patternFill", "gradientFill"], []),
    ("SpreadsheetML", "col", [], ["min", "max", "width", "style", "hidden", "bestFit", "customWidth", "phonetic",
                                  "outlineLevel", "collapsed"]),
    ("SpreadsheetML", "sst", ["si", "extLst"], ["count", "uniqueCount"]),
    ("SpreadsheetML", "si", ["t", "r", "rPh", "phoneticPr"], []),
    ("SpreadsheetML", "calcChain", ["c", "extLst"], []),
    ("SpreadsheetML", "sheetView", ["pivotSelection"], []),
]

# The attributes of the relationships namespace (r:id, r:embed, r:link, r:pict of drawings and
# pictures, a hyperlink's r:href and a diagram's r:dm, r:lo, r:qs, r:cs), which openpyxl names apart.
RELATIONSHIP_ATTRIBUTES = ["id", "embed", "link", "pict", "href", "dm", "lo", "qs", "cs"]

# Elements whose lists in openpyxl lack names the schema gives them (colour transforms, a path's
# segments, a chart's data references, extension lists): the names of their family stand in.
OPEN_ADDED = [("DrawingML", t) for t in (
    "srgbClr", "schemeClr", "prstClr", "scrgbClr", "sysClr", "hslClr", "fontRef", "lnRef", "fillRef", "effectRef",
    "buClr", "val", "cat", "xVal", "yVal", "bubbleSize", "printSettings", "spPr", "miter", "cNvSpPr", "dLbl", "dLbls",
    "pt", "blip", "cNvPr", "path", "grpSp", "fld", "anchor")] + [("SpreadsheetML", t) for t in (
    "cfRule", "ignoredError", "oleSize", "pages", "rangeSets")]

# Names a family defines that openpyxl describes nowhere (a theme's, a connection's, an XML map's):
# family, elements, attributes.
FAMILY_ADDED = [
    ("SpreadsheetML",
     ["connections", "connection", "dbPr", "olapPr", "webPr", "textPr", "textFields", "textField", "parameters",
      "parameter", "tables", "m", "s", "x", "queryTableFields", "queryTableField", "queryTableDeletedFields",
      "deletedField", "queryTableRefresh", "MapInfo", "Schema", "Map", "DataBinding", "singleXmlCells",
      "singleXmlCell", "xmlCellPr", "xmlPr", "chartsheet", "ddeLink", "ddeItems", "ddeItem", "values", "value",
      "oleLink", "oleItems", "oleItem", "protectedRange", "securityDescriptor", "page", "pageItem", "rangeSet",
      "extLst", "ext"],
     ["nextId", "unboundColumnsLeft", "unboundColumnsRight", "minimumVersion", "fillFormulas", "DataBindingName",
      "FileBinding", "ConnectionID", "FileBindingName", "DataBindingLoadMode", "SelectionNamespaces",
      "SchemaRef", "Namespace", "SchemaLanguage", "ref", "sqref", "uri",
      # a connection's (CT_Connection, CT_DbPr, CT_OlapPr, CT_WebPr, CT_TextPr, CT_Parameter, CT_TextField)
      "id", "sourceFile", "odcFile", "keepAlive", "interval", "name", "description", "type", "reconnectionMethod",
      "refreshedVersion", "minRefreshableVersion", "savePassword", "new", "deleted", "onlyUseConnectionFile",
      "background", "refreshOnLoad", "saveData", "credentials", "singleSignOnId", "connection", "command",
      "serverCommand", "commandType", "local", "localConnection", "localRefresh", "sendLocale", "rowDrillCount",
      "serverFill", "serverNumberFormat", "serverFont", "serverFontColor", "xml", "sourceData", "parsePre",
      "consecutive", "firstRow", "xl97", "textDates", "xl2000", "url", "post", "htmlTables", "htmlFormat",
      "editPage", "sqlType", "parameterType", "refreshOnChange", "prompt", "boolean", "double", "integer", "string",
      "cell", "fileType", "codePage", "characterSet", "delimited", "decimal", "thousands", "tab", "space", "comma",
      "semicolon", "qualifier", "delimiter", "position",
      # a query table's fields (CT_QueryTableField)
      "dataBound", "rowNumbers", "clipped", "tableColumnId",
      # DDE and OLE links (CT_DdeLink, CT_DdeItem, CT_OleLink, CT_OleItem)
      "ddeService", "ddeTopic", "ole", "advise", "preferPic", "icon", "progId"]),
    ("DrawingML",
     ["theme", "themeElements", "clrScheme", "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
      "accent5", "accent6", "hlink", "folHlink", "fontScheme", "majorFont", "minorFont", "font", "fmtScheme",
      "fillStyleLst", "lnStyleLst", "effectStyleLst", "bgFillStyleLst", "effectStyle", "objectDefaults",
      "extraClrSchemeLst", "extraClrScheme", "custClrLst", "custClr", "spDef", "lnDef", "txDef", "themeManager",
      "themeOverride",
      # the drawing a binary workbook keeps of a shape (an anchor or an object, a down-level copy)
      "anchor", "object", "downRevStg", "xlAnchor",
      # a custom geometry (CT_CustomGeometry2D, CT_Path2D)
      "custGeom", "avLst", "gdLst", "gd", "ahLst", "cxnLst", "cxn", "rect", "pathLst", "path", "moveTo", "lnTo",
      "arcTo", "quadBezTo", "cubicBezTo", "close", "pt", "pos"],
     ["name", "script", "typeface", "panose", "pitchFamily", "charset", "lim", "txBox", "fmla", "l", "t", "r", "b",
      "w", "h", "fill", "stroke", "extrusionOk", "wR", "hR", "stAng", "swAng", "x", "y", "ang"]),
]


def family_of(cls):
    """The family whose names a descriptor class's children and attributes are: charts and drawings
    are DrawingML, the rest SpreadsheetML; None for the package's own parts, of other namespaces."""
    module = cls.__module__
    if module.startswith(("openpyxl.chart", "openpyxl.drawing")):
        return "DrawingML"
    if module.startswith("openpyxl.packaging") and module != "openpyxl.packaging.workbook":
        return None
    if module.startswith("openpyxl.descriptors"):
        return "any"
    return "SpreadsheetML"


def serialisable_classes():
    import importlib
    import inspect
    import pkgutil
    import openpyxl
    from openpyxl.descriptors.serialisable import Serialisable
    classes = set()
    for m in pkgutil.walk_packages(openpyxl.__path__, "openpyxl."):
        try:
            module = importlib.import_module(m.name)
        except Exception:  # modules that need what is not installed describe nothing we read
            continue
        for _, c in inspect.getmembers(module, inspect.isclass):
            if issubclass(c, Serialisable) and c is not Serialisable:
                classes.add(c)
    return Serialisable, sorted(classes, key=lambda c: (c.__module__, c.__name__))


def children_of(cls, serialisable):
    """(tag, what) for each child element a descriptor class gives: what is a descriptor class, "val"
    for an element of a val attribute alone, or None for a leaf."""
    from openpyxl.descriptors.sequence import MultiSequence, MultiSequencePart, NestedSequence
    out = []
    for name in cls.__elements__:
        d = getattr(cls, name, None)
        if isinstance(d, MultiSequence):
            for part_name in dir(cls):
                part = getattr(cls, part_name, None)
                if isinstance(part, MultiSequencePart) and part.store == name:
                    out.append((part_name.lstrip("_"), part.expected_type))
            continue
        tag = name.lstrip("_")
        expected = getattr(d, "expected_type", None)
        kind = type(d).__name__
        if isinstance(d, NestedSequence):
            if isinstance(expected, type) and issubclass(expected, serialisable):
                out.append((tag, ("list", expected)))
            else:
                out.append((tag, None))
        elif isinstance(expected, type) and issubclass(expected, serialisable):
            out.append((tag, expected))
        elif kind.startswith("Nested") and kind not in ("NestedText", "NestedDateTime") or kind == "ValueSequence":
            out.append((tag, "val"))
        else:
            out.append((tag, None))
    return out


def hand_written(cls, serialisable):
    """Whether openpyxl writes or reads the class by hand, so that its lists are not the schema's:
    its names are the family's, and no list of its element's children is made from it."""
    return cls.to_tree is not serialisable.to_tree or cls.from_tree.__func__ is not serialisable.from_tree.__func__


def descriptor_names(cls):
    from openpyxl.descriptors.base import Descriptor
    return {n.lstrip("_") for n in dir(cls) if isinstance(getattr(cls, n, None), Descriptor)}


def name_table_lists():
    """{(family, element): (children, attributes, any_children)} and {family: (elements, attributes)}."""
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    serialisable, classes = serialisable_classes()
    entries = {}

    def entry(family, tag):
        return entries.setdefault((family, tag), (set(), set()))

    def describe(family, tag, what):
        families = ["SpreadsheetML", "DrawingML"] if family == "any" else [family]
        for f in families:
            children, attributes = entry(f, tag)
            if what == "val":
                attributes.add("val")
            elif isinstance(what, tuple):
                item = what[1]
                attributes.add("count")
                if isinstance(item.tagname, str):
                    children.add(item.tagname)
                    describe(f, item.tagname, item)
            elif what is not None:
                children.update(t for t, _ in children_of(what, serialisable))
                attributes.update(a.lstrip("_") for a in what.__attrs__)

    open_elements = set()
    loose = {}
    for cls in classes:
        family = family_of(cls)
        if family is None:
            continue
        if hand_written(cls, serialisable):
            for f in (["SpreadsheetML", "DrawingML"] if family == "any" else [family]):
                e, a = loose.setdefault(f, (set(), set()))
                a.update(x.lstrip("_") for x in cls.__attrs__)
                e.update(descriptor_names(cls) - set(cls.__attrs__))
        for tag, what in children_of(cls, serialisable):
            if isinstance(what, type):
                if family_of(what) is None:
                    continue
                if hand_written(what, serialisable):
                    open_elements.add((family, tag))
            describe(family, tag, what)
        if isinstance(cls.tagname, str):
            if hand_written(cls, serialisable):
                open_elements.add((family, cls.tagname))
            describe(family, cls.tagname, cls)
    for family, tag, children, attributes in TABLE_ADDED:
        c, a = entry(family, tag)
        c.update(children)
        a.update(attributes)
    for family, tag, children, attributes in TABLE_EXTENDED:
        c, a = entry(family, tag)
        c.update(children)
        a.update(attributes)
    defined = {}
    for (family, tag), (children, attributes) in entries.items():
        e, a = defined.setdefault(family, (set(), set()))
        e.add(tag)
        e.update(children)
        a.update(attributes)
    for family, (e, a) in loose.items():
        defined[family][0].update(e)
        defined[family][1].update(a)
    defined["Relationships"] = (set(), set(RELATIONSHIP_ATTRIBUTES))
    for family, elements, attributes in FAMILY_ADDED:
        defined[family][0].update(elements)
        defined[family][1].update(attributes)
    for key in open_elements | set(OPEN_ADDED):
        entries.pop(key, None)
    return entries, defined


def fnv1a(text):
    h = 2166136261
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def make_table():
    entries, defined = name_table_lists()
    family_names = [f for f, _ in FAMILIES]
    names = sorted({n for e, a in defined.values() for n in e | a})
    ids = {n: i + 1 for i, n in enumerate(names)}
    slots = 1
    while slots < 2 * len(names):
        slots *= 2
    table = [0] * slots
    for n in names:
        i = fnv1a(n) & (slots - 1)
        while table[i]:
            i = (i + 1) & (slots - 1)
        table[i] = ids[n]
    out = ["// Generated by scripts/gen_schema_names.py from openpyxl's descriptors and the schema's lists; do\n",
           "// not edit.\n\n"]
    out.append("inline constexpr int32_t FamilyCount = %d;\n" % len(FAMILIES))
    out.append("// The namespaces of each family (family = index + 1).\n")
    out.append("inline constexpr TFamilyUri FamilyUris[] = {\n")
    for k, (family, uris) in enumerate(FAMILIES):
        for u in uris:
            out.append('    {u"%s", %d},\n' % (u, k + 1))
    out.append("};\n\n")
    out.append("inline constexpr int32_t NameCount = %d;\n" % len(names))
    out.append("// Every name, by id (0: none); Defined: bit 2f of an element and bit 2f+1 of an attribute of\n"
               "// family f + 1.\n")
    out.append("inline constexpr TTableName Names[] = {\n    {\"\", 0},\n")
    for n in names:
        bits = 0
        for k, f in enumerate(family_names):
            e, a = defined.get(f, (set(), set()))
            if n in e:
                bits |= 1 << (2 * k)
            if n in a:
                bits |= 1 << (2 * k + 1)
        out.append('    {"%s", %d},\n' % (n, bits))
    out.append("};\n\n")
    out.append("// Open addressing by FNV-1a of the UTF-8 name, linear probing: the id, 0 for an empty slot.\n")
    out.append("inline constexpr uint32_t SlotCount = %d;\n" % slots)
    out.append("inline constexpr uint16_t Slots[] = {\n")
    for i in range(0, slots, 16):
        out.append("    " + ", ".join(str(v) for v in table[i:i + 16]) + ",\n")
    out.append("};\n\n")
    lists = []
    rows = []
    entry_of = {f: {} for f in family_names}
    for (family, tag) in sorted(entries):
        children, attributes = entries[(family, tag)]
        c = sorted(ids[x] for x in children)
        a = sorted(ids[x] for x in attributes)
        begin = len(lists)
        lists.extend(c)
        mid = len(lists)
        lists.extend(a)
        entry_of[family][ids[tag]] = len(rows)
        rows.append((begin, mid, len(lists), 1 if tag in ANY_CHILDREN else 0, family, tag))
    out.append("// The children's ids, then the attributes' ids, of each element, each run in id order.\n")
    out.append("inline constexpr uint16_t Lists[] = {\n")
    for i in range(0, len(lists), 16):
        out.append("    " + ", ".join(str(v) for v in lists[i:i + 16]) + ",\n")
    out.append("};\n\n")
    out.append("// Each element's runs in Lists: children [Begin, Middle), attributes [Middle, End).\n")
    out.append("inline constexpr TTableEntry Entries[] = {\n")
    for begin, mid, end, anyc, family, tag in rows:
        out.append("    {%d, %d, %d, %d}, // %s %s\n" % (begin, mid, end, anyc, family, tag))
    out.append("};\n\n")
    out.append("// The entry of each name as an element of each family; -1 where the table has none.\n")
    out.append("inline constexpr int16_t EntryTable[FamilyCount][NameCount + 1] = {\n")
    for f in family_names:
        row = [entry_of[f].get(i, -1) for i in range(len(names) + 1)]
        out.append("    {\n")
        for i in range(0, len(row), 20):
            out.append("        " + ", ".join(str(v) for v in row[i:i + 20]) + ",\n")
        out.append("    },\n")
    out.append("};\n")
    return "".join(out)


def make():
    out = ["// Generated by scripts/gen_schema_names.py from the schema's lists (openpyxl's descriptors where\n",
           "// it has them); do not edit.\n"]
    for name, what, names in descriptor_lists():
        out.append("\n// %s%s.\n" % (what[0].upper(), what[1:]))
        out.append("inline constexpr std::u16string_view %s[] = {\n" % name)
        line = "   "
        for n in names:
            item = ' u"%s",' % n
            if len(line) + len(item) > 110:
                out.append(line + "\n")
                line = "   "
            line += item
        out.append(line + "\n};\n")
    return "".join(out)


def main():
    outputs = {TARGET: make(), TABLE_TARGET: make_table()}
    if "--check" in sys.argv[1:]:
        stale = 0
        for path, text in outputs.items():
            try:
                with open(path, encoding="utf-8") as f:
                    same = f.read() == text
            except OSError:
                same = False
            if not same:
                print("%s differs from what scripts/gen_schema_names.py makes" % os.path.relpath(path, ROOT))
                stale += 1
        sys.exit(1 if stale else 0)
    for path, text in outputs.items():
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
