#!/usr/bin/python3
"""Writes the names the schemas of the package's parts give, for the XML reader that tells a damaged
name from one the library only does not model:
  Source/XlsAdapter/Xlsx/NameTable.inc    the table the XML reader looks every name up in: for each
      element of the SpreadsheetML and the DrawingML family (charts, drawings, themes), the child
      elements and the attributes of no namespace it may hold, and every name each family defines,
      which stands in where no list gives a parent's children (see name_table_lists below); for the
      namespaces of later versions (x14, xm, x14ac, mc), of VML and of custom XML properties, every
      name each defines, as oracles give them (see LATER_FAMILIES)

Each list is the child elements of an element, or its attributes of no namespace, in the schema's
order. Where openpyxl (Debian's python3-openpyxl) describes the element, the list is read from its
descriptor class (__elements__, __attrs__), with the names openpyxl leaves out of it and the schema
has added here by name (ADDED); the worksheet, which openpyxl writes without a descriptor, is listed
here as the schema's CT_Worksheet gives it.

    /usr/bin/python3 scripts/gen_schema_names.py [--check] [--oracles]

With --check nothing is written; the exit status is 1 when the file differs from what this makes.
With --oracles the oracles of the namespaces of later versions and of VML are run again first
(python3-xlsxwriter, LibreOffice's soffice and its libooxlo.so, lxml), rewriting ORACLE_FILE;
without it that committed file is read."""
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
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


def place_lists():
    """(family, element, "children" or "attributes", names) of the elements whose lists are read
    from a descriptor class or listed above, where the table's lists made from openpyxl's children
    leave the element open (openpyxl writes it by hand) or name a relationship id as an attribute
    of no namespace ("id", which is r:id): these lists stand for the element's in the table."""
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
        ("SpreadsheetML", "worksheet", "children", WORKSHEET),
        ("SpreadsheetML", "chartsheet", "children", elements(Chartsheet)),
        ("SpreadsheetML", "workbook", "children", elements(WorkbookPackage)),
        ("SpreadsheetML", "pageMargins", "attributes", attributes(PageMargins)),
        ("SpreadsheetML", "pageSetup", "attributes", attributes(PrintPageSetup, ("id",))),
        ("SpreadsheetML", "calcPr", "attributes", attributes(CalcProperties)),
        ("SpreadsheetML", "hyperlink", "attributes", attributes(Hyperlink, ("id",))),
        ("SpreadsheetML", "sheet", "attributes", attributes(ChildSheet, ("id",))),
        ("SpreadsheetML", "headerFooter", "attributes", attributes(HeaderFooter)),
        ("SpreadsheetML", "table", "attributes", attributes(Table)),
        ("SpreadsheetML", "tableColumn", "attributes", attributes(TableColumn)),
        ("SpreadsheetML", "tableStyleInfo", "attributes", attributes(TableStyleInfo)),
        # openpyxl's "id" of a pivot table is the relationship it is written under, no attribute.
        ("SpreadsheetML", "pivotTableDefinition", "attributes", attributes(TableDefinition, ("id",))),
        ("SpreadsheetML", "pivotTableDefinition", "children", elements(TableDefinition)),
        ("SpreadsheetML", "pivotCacheDefinition", "children", elements(CacheDefinition)),
        ("SpreadsheetML", "queryTable", "attributes", QUERY_TABLE),
        ("SpreadsheetML", "location", "attributes", attributes(Location)),
        ("SpreadsheetML", "pivotCacheDefinition", "attributes", attributes(CacheDefinition, ("id",))),
        ("SpreadsheetML", "tableStyles", "attributes", attributes(TableStyleList)),
        # openpyxl's blip also lists the picture locks' names, which a blip does not take.
        ("DrawingML", "blip", "attributes", ["cstate"]),
        ("SpreadsheetML", "control", "attributes", attributes(Control)),
        ("SpreadsheetML", "oleObject", "attributes", attributes(OleObject)),
        ("X14", "formControlPr", "attributes", FORM_CONTROL),
        ("SpreadsheetML", "brk", "attributes", attributes(Break)),
        ("DrawingML", "blipFill", "children", elements(BlipFillProperties)),
        ("SpreadsheetML", "table", "children", elements(Table)),
        ("SpreadsheetML", "Map", "attributes", XML_MAP),
        # A theme's other attributes are of later namespaces; a pivot cache's reference names its
        # part by r:id.
        ("DrawingML", "theme", "attributes", ["name"]),
        ("SpreadsheetML", "pivotCache", "attributes", ["cacheId"]),
        ("SpreadsheetML", "pivotTableStyleInfo", "attributes", attributes(PivotTableStyle)),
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
# The families whose elements have lists of their own: the table keeps an entry per name for them
# (these and the first of LATER_FAMILIES, whose form controls' properties are listed).
ENTRY_FAMILIES = len(FAMILIES) + 1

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
    ("X14", "formControlPr", ["itemLst", "extLst"], FORM_CONTROL),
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


# ---- the namespaces of later versions and of legacy drawings ----

# No schema of these namespaces is installed here and openpyxl describes none of them. Their names
# come from oracles run by `gen_schema_names.py --oracles`, which writes ORACLE_FILE (committed, so
# that the table regenerates without them):
# - the workbooks python3-xlsxwriter writes through every feature that uses these namespaces (data
#   bars of the 2010 extension with every option, sparklines of every kind and option, rows and
#   defaults that write x14ac, comments, buttons and header pictures in VML), and the same
#   workbooks as LibreOffice saves them again: every element and attribute name each namespace
#   holds in them;
# - the vocabulary of element and attribute names LibreOffice's OOXML import knows, read from the
#   table of token names in its installed library (libooxlo.so). The import knows its names apart
#   from their namespaces, so the vocabulary stands in for every namespace below: a name no schema
#   of any of them defines is told, and a name some schema defines is never told.
# Each namespace gets the names the oracles' files write in it and the vocabulary; no element's
# list of children or attributes is made for them, since the oracles show what they write and not
# all the schema allows (another writer's icon sets or data validations of the extension).
ORACLE_FILE = os.path.join(ROOT, "scripts", "schema-names-oracles.tsv")
LIBREOFFICE_OOX = "/usr/lib/libreoffice/program/libooxlo.so"

# The families of these namespaces: name, the namespaces, where the names come from.
LATER_FAMILIES = [
    # the 2010 extension of SpreadsheetML: data bars, icon sets, sparklines, data validations of
    # an extension list
    ("X14", ["http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"]),
    # the formulas and ranges of an extension's elements (xm:f, xm:sqref)
    ("ExcelMain", ["http://schemas.microsoft.com/office/excel/2006/main"]),
    # attributes a later version adds to SpreadsheetML elements (x14ac:dyDescent)
    ("X14ac", ["http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"]),
    # markup compatibility: mc:Ignorable, mc:AlternateContent and its choices
    ("MarkupCompatibility", ["http://schemas.openxmlformats.org/markup-compatibility/2006"]),
    # VML of legacy drawings: shapes (v:), the Office extensions (o:), the spreadsheet's client data (x:)
    ("Vml", ["urn:schemas-microsoft-com:vml"]),
    ("VmlOffice", ["urn:schemas-microsoft-com:office:office"]),
    ("VmlExcel", ["urn:schemas-microsoft-com:office:excel"]),
    # custom XML data stores' properties: an item's id and the schemas it names (ds:)
    ("CustomXml", ["http://schemas.openxmlformats.org/officeDocument/2006/customXml",
                   "http://purl.oclc.org/ooxml/officeDocument/customXml"]),
]
# Names the oracles' files do not write and LibreOffice does not know, as the schema gives them: the
# form controls' properties (CT_FormControlPr, of the 2010 extension's namespace, whose attributes
# FORM_CONTROL lists), which LibreOffice writes only in part.
LATER_ADDED = {
    "X14": (["formControlPr", "itemLst", "item"], FORM_CONTROL),
}
# What the XML reader checks of each family: 1 its elements, 2 its attributes. Markup
# compatibility's attributes go unchecked: besides mc:Ignorable they say how to keep what an
# older reader skips (mc:PreserveAttributes, mc:ProcessContent, which real files write), and no
# oracle here lists them all; a name they damage changes nothing read.
FAMILY_CHECKS = {"MarkupCompatibility": 1}
# The elements whose content may be elements of no namespace: VML's text box holds HTML
# (CT_Textbox's content is any element of no namespace). Inside another element of a family an
# element of no namespace is none its schema gives (a prefix damaged into the name), and is told.
LOCAL_CONTENT = [("Vml", "textbox")]
# A namespace that a part's mc:Ignorable names is one its readers may skip: its names are not
# checked in that part, so that a later version's addition no oracle here knows (x14ac:knownFonts,
# which Excel writes on every styles part beside the mc:Ignorable that names x14ac) is never told.
# Left out, told of nothing: the revision namespaces (xr, xr2, xr3, ...: the ids a later version
# gives rows, tables and the workbook), which no reader reads, no oracle here writes, and whose
# names LibreOffice's vocabulary lacks (uidLastSave, revisionPtr), so that a check would tell real
# names.


def write_oracle_workbook(path, date_axis=True):
    """A workbook of every xlsxwriter feature that writes the namespaces of LATER_FAMILIES; without
    the sparklines' date axis, which LibreOffice 7.4 fails to open."""
    import datetime
    import io
    import xlsxwriter
    png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415478"
                        "9c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082")
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    for r in range(40):
        ws.write_row(r, 0, [r - 10, r * 2 - 20, r / 4, -r, r, r % 7, r, r, r, r, r, r])
    ws.set_row(3, 30)
    ws.set_row(4, None, None, {"level": 1, "hidden": True})
    ws.set_default_row(18, True)
    bars = [
        {},
        {"bar_solid": True, "bar_color": "#63C384", "bar_negative_color": "#FF0000",
         "bar_border_color": "#000000", "bar_negative_border_color": "#00FF00", "bar_axis_color": "#0000FF",
         "bar_direction": "right", "bar_axis_position": "middle", "min_length": 5, "max_length": 95},
        {"bar_no_border": True, "bar_negative_color_same": True, "bar_negative_border_color_same": True,
         "bar_direction": "left", "bar_axis_position": "none", "bar_only": True},
        {"min_type": "num", "min_value": 1, "max_type": "num", "max_value": 30},
        {"min_type": "percent", "min_value": 10, "max_type": "percentile", "max_value": 90},
        {"min_type": "formula", "min_value": "=$A$1", "max_type": "formula", "max_value": "=$A$2"},
        {"min_type": "min", "max_type": "max"},
    ]
    for i, options in enumerate(bars):
        ws.conditional_format(0, i, 39, i, dict({"type": "data_bar", "data_bar_2010": True}, **options))
    kinds = [{}, {"type": "column"}, {"type": "win_loss"}]
    options = [
        {"markers": True, "high_point": True, "low_point": True, "first_point": True, "last_point": True,
         "negative_points": True, "axis": True, "reverse": True, "weight": 2.25, "style": 12,
         "series_color": "#E965E0", "negative_color": "#FF0000", "markers_color": "#00FF00",
         "first_color": "#0000FF", "last_color": "#00FFFF", "high_color": "#FF00FF", "low_color": "#FFFF00"},
        {"show_hidden": True, "empty_cells": "zero", "max": "group", "min": "group"},
        dict({"empty_cells": "connect", "max": 40, "min": -5}, **({"date_axis": "Data!L1:L10"} if date_axis else {})),
        {"empty_cells": "gaps"},
    ]
    row = 0
    for kind in kinds:
        for more in options:
            ws.add_sparkline(row, 13, dict({"range": "Data!A%d:J%d" % (row + 1, row + 1)}, **kind, **more))
            row += 1
    ws.add_sparkline(row, 13, {"location": ["N20", "N21"], "range": ["Data!A20:J20", "Data!A21:J21"]})
    ws.write_comment("A1", "A note", {"author": "Ann", "visible": True, "color": "#FFCC00",
                                      "font_name": "Arial", "font_size": 9, "x_scale": 2})
    ws.write_comment("C3", "Another")
    ws.insert_button("P2", {"macro": "run", "caption": "Run", "width": 80, "height": 30})
    ws.set_header("&L&G", {"image_left": "left.png", "image_data_left": io.BytesIO(png)})
    ws.data_validation("Q1", {"validate": "list", "source": "=Other!$A$1:$A$3"})
    ws.data_validation("Q2", {"validate": "date", "criteria": "between",
                              "minimum": datetime.date(2020, 1, 1), "maximum": datetime.date(2021, 1, 1)})
    ws.write_dynamic_array_formula("R1:R3", "=SORT(A1:A3)")
    other = wb.add_worksheet("Other")
    other.write_column(0, 0, ["a", "b", "c"])
    other.insert_button("C2", {"caption": "Other"})
    wb.close()


def libreoffice_resave(source, target_dir):
    """The path of source as LibreOffice saves it again, None without soffice."""
    import shutil
    import subprocess
    soffice = shutil.which("soffice")
    if not soffice:
        return None
    profile = "-env:UserInstallation=file://" + os.path.join(target_dir, "profile")
    subprocess.run([soffice, profile, "--headless", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir",
                    os.path.join(target_dir, "saved"), source], check=True, capture_output=True, timeout=300)
    return os.path.join(target_dir, "saved", os.path.basename(source))


def written_names(path, uris):
    """{(uri, kind, name)} of every element and attribute a package's XML parts write in the
    namespaces uris: an attribute of no namespace counts in its element's namespace."""
    import zipfile
    from lxml import etree
    out = set()
    with zipfile.ZipFile(path) as z:
        for entry in z.namelist():
            if not entry.endswith((".xml", ".vml", ".rels")):
                continue
            parser = etree.XMLParser(recover=True, huge_tree=True)
            root = etree.fromstring(z.read(entry), parser)
            if root is None:
                continue
            for e in root.iter():
                if not isinstance(e.tag, str):
                    continue
                q = etree.QName(e)
                if q.namespace in uris:
                    out.add((q.namespace, "element", q.localname))
                for a in e.attrib:
                    qa = etree.QName(a)
                    uri = qa.namespace or q.namespace
                    if uri in uris:
                        out.add((uri, "attribute", qa.localname))
                # The names mc:Ignorable and the like give are prefixes, no names.
    return out


def libreoffice_vocabulary(library=LIBREOFFICE_OOX):
    """The token names of LibreOffice's OOXML import: the longest run of pointers, among the
    library's relative relocations, to names in ascending order (its table of token names)."""
    import re
    import struct
    with open(library, "rb") as f:
        data = f.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = sections[shstrndx][4]

    def section_name(s):
        o = names_at + s[0]
        return data[o:data.index(b"\0", o)].decode()
    by_name = {section_name(s): s for s in sections}
    loaded = [s for s in sections if s[1] != 8 and s[3]]  # not NOBITS, with an address

    def file_offset(address):
        for s in loaded:
            if s[3] <= address < s[3] + s[5]:
                return address - s[3] + s[4]
        return None
    rela = by_name[".rela.dyn"]
    pointers = {}
    for i in range(0, rela[5], 24):
        offset, info, addend = struct.unpack_from("<QQq", data, rela[4] + i)
        if info & 0xFFFFFFFF == 8:  # R_X86_64_RELATIVE
            pointers[offset] = addend
    name = re.compile(rb"^[A-Za-z_][A-Za-z0-9_\-]*$")

    def text_at(address):
        o = file_offset(address)
        if o is None:
            return None
        end = data.find(b"\0", o, o + 200)
        return data[o:end].decode() if end > o and name.match(data[o:end]) else None
    best = []
    done = set()
    for start in sorted(pointers):
        if start in done:
            continue
        run, at = [], start
        while at in pointers:
            t = text_at(pointers[at])
            if t is None:
                break
            done.add(at)
            run.append(t)
            at += 8
        if len(run) > len(best):
            best = run
    ascending = sum(1 for a, b in zip(best, best[1:]) if a < b)
    if len(best) < 1000 or ascending < 0.99 * (len(best) - 1):
        raise SystemExit("no table of token names found in " + library)
    return sorted(set(best))


def run_oracles():
    import tempfile
    uris = {u for _, us in LATER_FAMILIES for u in us}
    rows = set()
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "features.xlsx")
        write_oracle_workbook(path)
        rows |= {(u, k, n, "xlsxwriter") for u, k, n in written_names(path, uris)}
        plain = os.path.join(scratch, "plain.xlsx")
        write_oracle_workbook(plain, date_axis=False)
        saved = libreoffice_resave(plain, scratch)
        if saved is None:
            raise SystemExit("soffice not found: LibreOffice is one of the oracles")
        rows |= {(u, k, n, "libreoffice") for u, k, n in written_names(saved, uris)}
    words = libreoffice_vocabulary()
    out = ["# Names of the namespaces of later versions and of VML, as oracles give them\n",
           "# (/usr/bin/python3 scripts/gen_schema_names.py --oracles): namespace, element or attribute,\n",
           "# name, the oracle; a namespace of * is LibreOffice's vocabulary, whose names stand for every\n",
           "# namespace of them.\n"]
    for u, k, n, source in sorted(rows):
        out.append("%s\t%s\t%s\t%s\n" % (u, k, n, source))
    for w in words:
        out.append("*\tname\t%s\tlibooxlo\n" % w)
    with open(ORACLE_FILE, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))


def oracle_names():
    """{uri: (elements, attributes)} of the namespaces of LATER_FAMILIES, with the vocabulary."""
    written = {}
    vocabulary = set()
    with open(ORACLE_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            uri, kind, name, _ = line.rstrip("\n").split("\t")
            if uri == "*":
                vocabulary.add(name)
                continue
            e, a = written.setdefault(uri, (set(), set()))
            (e if kind == "element" else a).add(name)
    out = {}
    for _, uris in LATER_FAMILIES:
        for u in uris:
            e, a = written.get(u, (set(), set()))
            out[u] = (e | vocabulary, a | vocabulary)
    return out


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
    # An element's list that stands for the element's in the table; the other list of an element
    # the table left open is the family's names (None).
    for family, tag, kind, names in place_lists():
        children, attributes = entries.get((family, tag), (None, None))
        if kind == "children":
            children = set(names)
        else:
            attributes = set(names)
        entries[(family, tag)] = (children, attributes)
        e, a = defined.setdefault(family, (set(), set()))
        e.add(tag)
        (e if kind == "children" else a).update(names)
    later = oracle_names()
    for family, uris in LATER_FAMILIES:
        e, a = defined.setdefault(family, (set(), set()))
        for u in uris:
            e.update(later[u][0])
            a.update(later[u][1])
        e.update(LATER_ADDED.get(family, ((), ()))[0])
        a.update(LATER_ADDED.get(family, ((), ()))[1])
    return entries, defined


def fnv1a(text):
    h = 2166136261
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def make_table():
    entries, defined = name_table_lists()
    families = FAMILIES + LATER_FAMILIES
    family_names = [f for f, _ in families]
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
    out.append("inline constexpr int32_t FamilyCount = %d;\n" % len(families))
    out.append("// The families (the first EntryFamilyCount) whose elements the table gives lists of.\n")
    out.append("inline constexpr int32_t EntryFamilyCount = %d;\n" % ENTRY_FAMILIES)
    out.append("// The namespaces of each family (family = index + 1).\n")
    out.append("inline constexpr TFamilyUri FamilyUris[] = {\n")
    for k, (family, uris) in enumerate(families):
        for u in uris:
            out.append('    {u"%s", %d},\n' % (u, k + 1))
    out.append("};\n")
    out.append("// What the XML reader checks of each family (family = index + 1): 1 its elements, 2 its\n"
               "// attributes.\n")
    out.append("inline constexpr uint8_t FamilyChecks[] = {%s};\n" %
               ", ".join(str(FAMILY_CHECKS.get(f, 3)) for f in family_names))
    out.append("// The elements (family, local name) whose content may be elements of no namespace; inside\n"
               "// another element of a family an element of no namespace is told.\n")
    out.append("inline constexpr TLocalContent LocalContent[] = {%s};\n" %
               ", ".join('{%d, "%s"}' % (family_names.index(f) + 1, tag) for f, tag in LOCAL_CONTENT))
    out.append("// The family of markup compatibility, whose mc:Ignorable names namespaces a reader may skip.\n")
    out.append("inline constexpr uint8_t MarkupCompatibilityFamily = %d;\n\n" %
               (family_names.index("MarkupCompatibility") + 1))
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
    entry_of = {f: {} for f in family_names[:ENTRY_FAMILIES]}
    for (family, tag) in sorted(entries):
        children, attributes = entries[(family, tag)]
        c = sorted(ids[x] for x in children or ())
        a = sorted(ids[x] for x in attributes or ())
        begin = len(lists)
        lists.extend(c)
        mid = len(lists)
        lists.extend(a)
        entry_of[family][ids[tag]] = len(rows)
        open_lists = (1 if tag in ANY_CHILDREN else 0) | (2 if children is None else 0) | (4 if attributes is None else 0)
        rows.append((begin, mid, len(lists), open_lists, family, tag))
    out.append("// The children's ids, then the attributes' ids, of each element, each run in id order.\n")
    out.append("inline constexpr uint16_t Lists[] = {\n")
    for i in range(0, len(lists), 16):
        out.append("    " + ", ".join(str(v) for v in lists[i:i + 16]) + ",\n")
    out.append("};\n\n")
    out.append("// Each element's runs in Lists: children [Begin, Middle), attributes [Middle, End); Open: 1 any\n"
               "// child (an extension's content), 2 its children and 4 its attributes are any its family defines.\n")
    out.append("inline constexpr TTableEntry Entries[] = {\n")
    for begin, mid, end, anyc, family, tag in rows:
        out.append("    {%d, %d, %d, %d}, // %s %s\n" % (begin, mid, end, anyc, family, tag))
    out.append("};\n\n")
    out.append("// The entry of each name as an element of each family; -1 where the table has none.\n")
    out.append("inline constexpr int16_t EntryTable[EntryFamilyCount][NameCount + 1] = {\n")
    for f in family_names[:ENTRY_FAMILIES]:
        row = [entry_of[f].get(i, -1) for i in range(len(names) + 1)]
        out.append("    {\n")
        for i in range(0, len(row), 20):
            out.append("        " + ", ".join(str(v) for v in row[i:i + 20]) + ",\n")
        out.append("    },\n")
    out.append("};\n")
    return "".join(out)


def main():
    if "--oracles" in sys.argv[1:]:
        run_oracles()
    outputs = {TABLE_TARGET: make_table()}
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
