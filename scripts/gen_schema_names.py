#!/usr/bin/python3
"""Writes the lists of names the SpreadsheetML schema gives at a few places, for the readers that
tell a damaged name from one the library only does not model:
  Source/XlsAdapter/Xlsx/SchemaNames.inc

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
    text = make()
    if "--check" in sys.argv[1:]:
        try:
            with open(TARGET, encoding="utf-8") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print("%s differs from what scripts/gen_schema_names.py makes" % os.path.relpath(TARGET, ROOT))
        sys.exit(0 if same else 1)
    with open(TARGET, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
