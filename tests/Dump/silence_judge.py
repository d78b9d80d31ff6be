#!/usr/bin/python3
"""The damage sweeps' judge (scripts/silence.py) takes a difference without a report for no loss
only where the changed bytes prove it: each rule below is met by the change it stands for and
refused for a near miss, which stays a silent loss.

    /usr/bin/python3 tests/Dump/silence_judge.py
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import silence  # noqa: E402


LINK = {"range": "A1", "type": "url", "target": "http://example.org/", "textMark": "", "description": "",
        "targetFrame": "", "tooltip": None}
THEME = {"name": "Office Theme", "colorScheme": "Office", "isDefault": True}
FORMULA = "'Top Six'!$A$1:$B$2+Data!$A$1"


def workbook(names=("Data", "Top Six"), formula=FORMULA, link=None, theme=None, **more):
    """A dump document: two sheets, the first with one hyperlink, a defined name, a theme."""
    doc = {"file": "x.xlsx", "reports": [],
           "sheets": [{"name": n, "hyperlinks": [dict(LINK, **(link or {}))] if i == 0 else []}
                      for i, n in enumerate(names)],
           "definedNames": [{"name": "Area", "formula": formula}], "theme": dict(THEME, **(theme or {}))}
    doc.update(more)
    return doc



def book(file, sheets=("Sheet0",), cached=None, names=()):
    return {"kind": "external", "file": file, "sheets": list(sheets), "names": list(names), "cachedCells": cached}


SELF = {"kind": "self", "file": None, "sheets": [], "names": [], "cachedCells": None}
CACHE = [[{"ref": "A1", "type": "number", "value": 1}]]
BOOKS = [book("book-a.xlsx", cached=CACHE), SELF, book("book-b.xlsx")]

EXTENSION = '<extLst><ext uri="{1}"><x14:pivot/></ext></extLst>'

NAME = {"name": "items", "scope": 0, "hidden": False, "formula": "Data!$B$1:$B$3", "comment": ""}


def tables(names, reports=()):
    """A dump document with one sheet holding tables of these names."""
    return {"file": "x.xlsx", "reports": list(reports),
            "sheets": [{"name": "Data", "tables": [{"name": n, "displayName": n} for n in names]}]}


def extent(refs, dimensions, columns):
    """A dump document with one sheet holding cells at refs, its extent as given."""
    return {"file": "x.xlsx", "reports": [],
            "sheets": [{"name": "Data", "dimensions": dimensions, "colCount": columns, "cellColCount": columns,
                        "cells": [{"ref": r, "type": "number", "value": 1} for r in refs]}]}


def tables_on_two(names, totals):
    """A dump document with a table on each of two sheets, the second's column totalled by totals."""
    return {"file": "x.xlsx", "reports": [],
            "sheets": [{"name": "A", "tables": [{"name": names[0], "displayName": names[0]}]},
                       {"name": "B", "tables": [{"name": names[1], "displayName": names[1],
                                                 "columns": [{"totalsFormula": totals}]}]}]}


def takes(written, taken, part="/xl/tables/table7.xml"):
    return {"message": 'The table "%s" of %s takes the name "%s": another table has its name. Its own column '
                       'formulas name it by the new name.' % (written, part, taken), "part": part, "line": 2,
            "column": 1}


# (what, whole document, variant document, written (old, new value), markup (old, new character),
# the verdict)
CASES = [
    # A cached cell's reference changed: its column is the new letters', its row the row element's.
    ("a cached cell moved to the column its new letters give",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1},
                                                          {"ref": "B1", "type": "number", "value": 2}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "B1", "type": "number", "value": 2},
                                                          {"ref": "X1", "type": "number", "value": 1}]])]),
     ("A1", "X1"), None, "as written"),
    ("a cached cell whose row digits changed keeps the row element's row",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "AX1", "type": "number", "value": 1}]])]),
     ("A1", "AX1"), None, "as written"),
    # A reference that lost its row digits, or holds something else among them, is no reference: the
    # reader tells it, so a variant that shows it untold at its letters' column is a silent loss.
    ("a cached cell whose reference lost its row digits, moved untold",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "AX1", "type": "number", "value": 1}]])]),
     ("A1", "AX"), None, "silent"),
    ("a cached cell whose reference holds a byte among its row digits, moved untold",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "X1", "type": "number", "value": 1}]])]),
     ("A12", "X1X"), None, "silent"),
    ("a sheet's cell moved to the place its new reference gives",
     extent(["A1", "B1"], "A1:B1", 2), extent(["B1", "X1"], "B1:X1", 24), ("A1", "X1"), None, "as written"),
    ("a sheet's cell moved elsewhere than its new reference says",
     extent(["A1", "B1"], "A1:B1", 2), extent(["B1", "Y1"], "B1:Y1", 25), ("A1", "X1"), None, "silent"),
    ("a cached cell moved elsewhere than its new letters say",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "Y1", "type": "number", "value": 1}]])]),
     ("A1", "X1"), None, "silent"),
    ("a cached cell moved with its value changed",
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "A1", "type": "number", "value": 1}]])]),
     workbook(externalReferences=[book("b.xlsx", cached=[[{"ref": "X1", "type": "number", "value": 2}]])]),
     ("A1", "X1"), None, "silent"),
    ("a sheet renamed, its references read '#REF!'", workbook(),
     workbook(("Data", "Top SiX"), "'#REF!'!$A$1:$B$2+Data!$A$1"), ("Top Six", "Top SiX"), None, "as written"),
    ("a bare reference to a renamed sheet", workbook(),
     workbook(("DaXa", "Top Six"), "'Top Six'!$A$1:$B$2+'#REF!'!$A$1"), ("Data", "DaXa"), None, "as written"),
    ("a lost reference to a renamed sheet keeps its error", workbook(formula="Data!#REF!"),
     workbook(("DaXa", "Top Six"), "#REF!"), ("Data", "DaXa"), None, "as written"),
    ("a formula's text that names no sheet any more", workbook(),
     workbook(formula="'Top Six'!$A$1:$B$2+'#REF!'!$A$1"), (FORMULA, "'Top Six'!$A$1:$B$2+DaXa!$A$1"), None,
     "as written"),
    ("a formula's text naming a sheet that is there, lost", workbook(),
     workbook(formula="'Top Six'!$A$1:$B$2+'#REF!'!$A$1"), (FORMULA, "'Top Six'!$A$1:$B$2+Data!$A$2"), None,
     "silent"),
    ("a reference to a sheet not renamed lost", workbook(),
     workbook(("DaXa", "Top Six"), "'#REF!'!$A$1:$B$2+'#REF!'!$A$1"), ("Data", "DaXa"), None, "silent"),
    ("a sheet renamed to another name than the bytes give", workbook(),
     workbook(("Data", "Top SiY"), "'#REF!'!$A$1:$B$2+Data!$A$1"), ("Top Six", "Top SiX"), None, "silent"),
    ("a hyperlink's target no longer a URL", workbook(), workbook(link={"type": "file", "target": "http:X/example.org/"}),
     ("http://example.org/", "http:X/example.org/"), None, "as written"),
    ("a hyperlink's kind that its new target does not give", workbook(),
     workbook(link={"type": "workbook", "target": "http:X/example.org/"}),
     ("http://example.org/", "http:X/example.org/"), None, "silent"),
    ("a hyperlink that loses its tooltip besides", workbook(),
     workbook(link={"type": "file", "target": "http:X/example.org/", "tooltip": ""}),
     ("http://example.org/", "http:X/example.org/"), None, "silent"),
    ("a target shown as a path, one character changed alike", workbook(externalReferences=[{"file": "\\P\\Hospice"}]),
     workbook(externalReferences=[{"file": "\\P\\HosXice"}]), ("/P/Hospice", "/P/HosXice"), None, "as written"),
    ("a target's slash changed, shown as a back slash", workbook(externalReferences=[{"file": "\\P\\Hospice"}]),
     workbook(externalReferences=[{"file": "\\PXHospice"}]), ("/P/Hospice", "/PXHospice"), None, "as written"),
    ("a target shown as a path, another character changed", workbook(externalReferences=[{"file": "\\P\\Hospice"}]),
     workbook(externalReferences=[{"file": "\\P\\HoXpice"}]), ("/P/Hospice", "/P/HosXice"), None, "silent"),
    ("a theme renamed is no default one", workbook(), workbook(theme={"name": "Xffice Theme", "isDefault": False}),
     ("Office Theme", "Xffice Theme"), None, "as written"),
    ("a theme no longer default with its name whole", workbook(), workbook(theme={"isDefault": False}),
     ("Office Theme", "Xffice Theme"), None, "silent"),
    ("a name kept as text in an extension list", workbook(kept=[EXTENSION]),
     workbook(kept=[EXTENSION.replace("pivot", "piXot")]), None, ("v", "X"), "as written"),
    ("a name kept as text outside an extension list", workbook(kept=['<cacheFields count="0"/>']),
     workbook(kept=['<cacheFielXs count="0"/>']), None, ("d", "X"), "silent"),
    ("a link's target renamed, a formula naming the old book by its file name",
     workbook(externalReferences=BOOKS),
     workbook(externalReferences=[book("book-X.xlsx", cached=CACHE), SELF, book("book-a.xlsx"), book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "as written"),
    ("a link's target renamed, the formulas' book numbers follow the inserted reference",
     workbook(formula="SUM([1]Sheet0!A1)+[2]Sheet0!A1+[1]Sheet0!B1", externalReferences=BOOKS),
     workbook(formula="SUM([2]Sheet0!A1)+[3]Sheet0!A1+[1]Sheet0!B1",
              externalReferences=[book("book-X.xlsx", cached=CACHE), SELF, book("book-a.xlsx"), book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "as written"),
    ("a link's target renamed, a formula's other book now the inserted one",
     workbook(formula="SUM([1]Sheet0!A1)+[2]Sheet0!A1", externalReferences=BOOKS),
     workbook(formula="SUM([2]Sheet0!A1)+[2]Sheet0!A1",
              externalReferences=[book("book-X.xlsx", cached=CACHE), SELF, book("book-a.xlsx"), book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "silent"),
    ("a link's target renamed, a reference to another book added",
     workbook(externalReferences=BOOKS),
     workbook(externalReferences=[book("book-X.xlsx", cached=CACHE), SELF, book("book-c.xlsx"), book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "silent"),
    ("a link's target renamed, the old book added with a sheet the link did not give",
     workbook(externalReferences=BOOKS),
     workbook(externalReferences=[book("book-X.xlsx", cached=CACHE), SELF, book("book-a.xlsx", ("Other",)),
                                  book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "silent"),
    ("a link's target renamed, its cached cells lost besides",
     workbook(externalReferences=BOOKS),
     workbook(externalReferences=[book("book-X.xlsx"), SELF, book("book-a.xlsx"), book("book-b.xlsx")]),
     ("book-a.xlsx", "book-X.xlsx"), None, "silent"),
    ("a range of sheets starting at a renamed sheet reads '#REF!' there", workbook(formula="SUM(Data:Other!A1)"),
     workbook(("DaXa", "Top Six"), "SUM('#REF!:Other'!A1)"), ("Data", "DaXa"), None, "as written"),
    ("a range of sheets ending at a renamed sheet reads '#REF!' there", workbook(formula="SUM(Other:Data!A1)"),
     workbook(("DaXa", "Top Six"), "SUM('Other:#REF!'!A1)"), ("Data", "DaXa"), None, "as written"),
    ("a range of sheets that loses the sheet it does not name", workbook(formula="SUM(Other:Data!A1)"),
     workbook(("DaXa", "Top Six"), "SUM('#REF!:Data'!A1)"), ("Data", "DaXa"), None, "silent"),
    ("a text naming a name the file does not define, held as a name without formula",
     workbook(definedNames=[NAME]), workbook(definedNames=[NAME, dict(NAME, name="iteXs", formula="")]),
     ("items", "iteXs"), None, "as written"),
    ("a name without formula that the changed text does not name", workbook(definedNames=[NAME]),
     workbook(definedNames=[NAME, dict(NAME, name="other", formula="")]), ("items", "iteXs"), None, "silent"),
    ("a name the changed text names, given a formula", workbook(definedNames=[NAME]),
     workbook(definedNames=[NAME, dict(NAME, name="iteXs")]), ("items", "iteXs"), None, "silent"),
    ("a name renamed as written, its old name still named by formulas",
     workbook(definedNames=[NAME]), workbook(definedNames=[dict(NAME, name="iXems"), dict(NAME, name="items", formula="")]),
     ("items", "iXems"), None, "as written"),
    ("a name renamed as written, its old name given a formula",
     workbook(definedNames=[NAME]), workbook(definedNames=[dict(NAME, name="iXems"), dict(NAME, name="items")]),
     ("items", "iXems"), None, "silent"),
    ("a name renamed otherwise than written",
     workbook(definedNames=[NAME]), workbook(definedNames=[dict(NAME, name="iYems"), dict(NAME, name="items", formula="")]),
     ("items", "iXems"), None, "silent"),
    # A formula's text changed to name an add-in function, or a name or sheet of a linked book.
    ("a function no longer known, held as an add-in's",
     workbook(externalReferences=[book("b.xlsx")]),
     workbook(externalReferences=[book("b.xlsx"), {"kind": "addIn", "file": None, "sheets": [], "names": ["SXM"],
                                                   "cachedCells": None}]),
     ("SUM([1]Sheet0!B2:B3)", "SXM([1]Sheet0!B2:B3)"), None, "as written"),
    ("an add-in's function the changed text does not call",
     workbook(externalReferences=[book("b.xlsx")]),
     workbook(externalReferences=[book("b.xlsx"), {"kind": "addIn", "file": None, "sheets": [], "names": ["SXM"],
                                                   "cachedCells": None}]),
     ("SUM([1]Sheet0!B2:B3)", "SUM([1]Sheet0!B2:SXM)"), None, "silent"),
    ("a linked book's name and sheet the changed text names",
     workbook(externalReferences=[book("b.xlsx", names=("Local",))]),
     workbook(externalReferences=[book("b.xlsx", sheets=("Sheet0", "Xheet"), names=("Local", "B2XB3"))]),
     ("SUM([1]Sheet0!B2:B3)", "SUM([1]Xheet!B2XB3)"), None, "as written"),
    ("a linked book's sheet the changed text names, with no cached cells",
     workbook(externalReferences=[book("b.xlsx", cached=CACHE)]),
     workbook(externalReferences=[book("b.xlsx", sheets=("Sheet0", "Xheet"), cached=CACHE + [[]])]),
     ("SUM([1]Sheet0!B2:B3)", "SUM([1]Xheet!B2:B3)"), None, "as written"),
    ("a linked book's sheet the changed text names, with cached cells",
     workbook(externalReferences=[book("b.xlsx", cached=CACHE)]),
     workbook(externalReferences=[book("b.xlsx", sheets=("Sheet0", "Xheet"), cached=CACHE + CACHE)]),
     ("SUM([1]Sheet0!B2:B3)", "SUM([1]Xheet!B2:B3)"), None, "silent"),
    ("a book the changed text names by its file name, numbered as the others",
     workbook(externalReferences=[book("b.xlsx")], formula="SUM([1]Sheet0!B2:B3)"),
     workbook(externalReferences=[book("b.xlsx"), book("X", sheets=("Sheet0",))], formula="SUM([2]Sheet0!B2:B3)"),
     ("SUM([1]Sheet0!B2:B3)", "SUM([X]Sheet0!B2:B3)"), None, "as written"),
    ("a book the changed text names by its file name, with a name of it",
     workbook(externalReferences=[SELF], formula="[0]!Pressed"),
     workbook(externalReferences=[SELF, book("X", sheets=(), names=("Pressed",))], formula="[1]!Pressed"),
     ("[0]!Pressed", "[X]!Pressed"), None, "as written"),
    ("a macro of the workbook now named in a book the changed text names by its file name",
     workbook(definedNames=[dict(NAME, name="Pressed", formula="")], externalReferences=[]),
     workbook(definedNames=[], externalReferences=[book("X", sheets=(), names=("Pressed",))]),
     ("[0]!Pressed", "[X]!Pressed"), None, "as written"),
    ("a name with a formula gone beside a changed text",
     workbook(definedNames=[NAME]), workbook(definedNames=[]), ("items", "itXms"), None, "silent"),
    ("a book the changed text names by its file name, numbered as another",
     workbook(externalReferences=[book("b.xlsx")], formula="SUM([1]Sheet0!B2:B3)"),
     workbook(externalReferences=[book("b.xlsx"), book("X", sheets=("Sheet0",))], formula="SUM([3]Sheet0!B2:B3)"),
     ("SUM([1]Sheet0!B2:B3)", "SUM([X]Sheet0!B2:B3)"), None, "silent"),
    ("a linked book's sheet the changed text does not name",
     workbook(externalReferences=[book("b.xlsx")]),
     workbook(externalReferences=[book("b.xlsx", sheets=("Sheet0", "Other"))]),
     ("SUM([1]Sheet0!B2:B3)", "SUM([1]Xheet0!B2:B3)"), None, "silent"),
    ("a table renamed for its name's duplicate keeps its own once the other is renamed",
     tables_on_two(("T", "T_2"), "SUM(T_2[D])"), tables_on_two(("X", "T"), "SUM(T[D])"), ("T", "X"), None, "as written"),
    ("a table renamed for its name's duplicate, its formula naming another",
     tables_on_two(("T", "T_2"), "SUM(T_2[D])"), tables_on_two(("X", "T"), "SUM(Q[D])"), ("T", "X"), None, "silent"),
    ("a sheet renamed for its name's duplicate keeps its own once the other is renamed",
     workbook(("Data", "Data2"), "Data!$A$1"), workbook(("DXta", "Data"), "Data!$A$1"),
     ("Data", "DXta"), None, "as written"),
    ("a sheet whose name changed with no duplicate gone",
     workbook(("Data", "Data2"), "Data!$A$1"), workbook(("DXta", "Other"), "Data!$A$1"),
     ("Data", "DXta"), None, "silent"),
    ("a table keeps the name another table took from it", tables(("Report", "Report2"), [takes("Report", "Report2")]),
     tables(("RXport", "Report")), ("Report", "RXport"), None, "as written"),
    ("a cell moved as written moves its sheet's extent", extent(["A1", "C3"], "A1:C3", 3),
     extent(["A1", "X3"], "A1:X3", 24), ("C3", "X3"), None, "as written"),
    ("a sheet's extent other than its cells give", extent(["A1", "C3"], "A1:C3", 3),
     extent(["A1", "X3"], "A1:Y3", 24), ("C3", "X3"), None, "silent"),
    ("a book's file URI changed in its scheme, shown as the path it now is",
     workbook(externalReferences=[{"kind": "external", "file": "C:\\Dir\\b.xlsx"}]),
     workbook(externalReferences=[{"kind": "external", "file": "fileX\\\\\\C:\\Dir\\b.xlsx"}]),
     ("file:///C:/Dir/b.xlsx", "fileX///C:/Dir/b.xlsx"), None, "as written"),
    ("a book's file URI with an escape broken, the rest of the sequence shown as written",
     workbook(externalReferences=[{"kind": "external", "file": "C:\\Dir\\b\u00e9.xlsx"}]),
     workbook(externalReferences=[{"kind": "external", "file": "C:\\Dir\\bXC3%A9.xlsx"}]),
     ("file:///C:/Dir/b%C3%A9.xlsx", "file:///C:/Dir/bXC3%A9.xlsx"), None, "as written"),
    ("a difference with a report is told", workbook(),
     workbook(("Data", "Top SiY"), reports=[{"message": "x"}]), ("Top Six", "Top SiX"), None, "told"),
]

ORPHAN = {"message": "The package holds the part /xl/charts/chart1.xml, which nothing read leads to",
          "part": "/xl/charts/chart1.xml", "line": None, "column": None}
IN_DRAWING = {"message": "An element is not allowed here", "part": "/xl/drawings/drawing1.xml", "line": 2,
              "column": 7}
IN_SHEET = {"message": "A relationship is missing", "part": "/xl/worksheets/sheet1.xml", "line": 2, "column": 7}



def kept(*children):
    """A kept part custom/kept.bin with one part below it, custom/child.bin, holding children."""
    child = {"type": "child", "source": "", "target": "child.bin", "contentType": "application/octet-stream",
             "size": 5, "parts": list(children)}
    return [{"type": "kept", "source": "", "target": "custom/kept.bin", "contentType": "application/octet-stream",
             "size": 4, "parts": [child]}]


WAY_BACK = {"type": "back", "source": "", "target": "kept.bin", "contentType": "", "size": 0, "parts": []}
WAY_ON = {"type": "on", "source": "", "target": "other.bin", "contentType": "", "size": 0, "parts": []}

# With the damaged part: (what, whole document, variant document, damaged part, the verdict)
PART_CASES = [
    ("a drawing's reference damaged, told as an orphaned chart alone", workbook(),
     workbook(("Data", "Top SiX"), reports=[ORPHAN]), "xl/drawings/drawing1.xml", "told elsewhere"),
    ("the orphan told beside a report of the drawing", workbook(),
     workbook(("Data", "Top SiX"), reports=[ORPHAN, IN_DRAWING]), "xl/drawings/drawing1.xml", "told"),
    ("a relationships part's damage told with the part it belongs to", workbook(),
     workbook(("Data", "Top SiX"), reports=[IN_SHEET]), "xl/worksheets/_rels/sheet1.xml.rels", "told"),
    ("a report the whole file gives too tells no damage", workbook(reports=[IN_DRAWING]),
     workbook(("Data", "Top SiX"), reports=[IN_DRAWING]), "xl/drawings/drawing1.xml", "silent"),
    ("a report the whole file gives too, naming the variant's file, tells no damage",
     workbook(reports=[dict(IN_DRAWING, message="A cell does not convert (book.xlsx)")]),
     workbook(("Data", "Top SiX"), reports=[dict(IN_DRAWING, message="A cell does not convert (v00012.xlsx)")]),
     "xl/drawings/drawing1.xml", "silent"),
    ("another part's relationships told as damaged", workbook(),
     workbook(("Data", "Top SiX"), reports=[IN_SHEET]), "xl/drawings/_rels/drawing1.xml.rels", "told elsewhere"),
    ("a removed relationships part that led only back to a part kept anyway", workbook(keptParts=kept(WAY_BACK)),
     workbook(keptParts=kept()), "custom/_rels/child.bin.rels", "as written"),
    ("a removed relationships part that led on to a part the tree does not hold", workbook(keptParts=kept(WAY_ON)),
     workbook(keptParts=kept()), "custom/_rels/child.bin.rels", "silent"),
    ("a way back lost below another part than the removed relationships part's", workbook(keptParts=kept(WAY_BACK)),
     workbook(keptParts=kept()), "custom/_rels/kept.bin.rels", "silent"),
    ("a way back lost and a sheet changed besides", workbook(keptParts=kept(WAY_BACK)),
     workbook(("Data", "Top SiX"), keptParts=kept()), "custom/_rels/child.bin.rels", "silent"),
]

STRUCTURED = {"message": "1 structured reference names a column that its table does not have",
              "part": "/xl/worksheets/sheet1.xml", "line": 2, "column": 7}


def table(column, reports=(), protected=True):
    return {"file": "x.xlsx", "reports": list(reports),
            "sheets": [{"name": "Data", "tables": [{"columns": [{"name": column}]}],
                        "protection": {"contents": protected}}]}


# With the damaged part, the written value and the variant without the attribute: (what, whole
# document, variant document, damaged part, written, absent document, the verdict)
WRITTEN_PART_CASES = [
    ("a column renamed as written, the formulas naming its old name told with their sheet", table("City"),
     table("CiXy", [STRUCTURED]), "xl/tables/table1.xml", ("City", "CiXy"), None, "as written"),
    ("a column renamed otherwise than written, told with the sheet alone", table("City"),
     table("CiYy", [STRUCTURED]), "xl/tables/table1.xml", ("City", "CiXy"), None, "told elsewhere"),
    ("a table's fresh name renumbered, told with its own part",
     tables(("Table7", "Table8"), [takes("Table3", "Table8")]), tables(("Xable7", "Table4"), [takes("Table3", "Table4")]),
     "xl/tables/table4.xml", ("Table7", "Xable7"), None, "as written"),
    ("a table's fresh name other than the report of its own part gives",
     tables(("Table7", "Table8"), [takes("Table3", "Table8")]), tables(("Xable7", "Table5"), [takes("Table3", "Table4")]),
     "xl/tables/table4.xml", ("Table7", "Xable7"), None, "told elsewhere"),
    ("an empty value read as the attribute left out, where the whole file has a report of its own",
     table("City", [IN_DRAWING]), table("City", [IN_DRAWING], False), "xl/worksheets/sheet1.xml", ("1", ""),
     table("City", [IN_DRAWING], False), "read as absent"),
    ("an empty value read as the attribute left out, which is told of something new",
     table("City", [IN_DRAWING]), table("City", [IN_DRAWING], False), "xl/worksheets/sheet1.xml", ("1", ""),
     table("City", [IN_DRAWING, IN_SHEET], False), "silent"),
]


# The formula sweep's proofs from a record's own bytes (scripts/biff-formula-sweep.py): each holds for
# the change it stands for and not for a near miss.
formula_sweep = silence.load_script("biff_formula_sweep", "biff-formula-sweep.py")


class Stream:
    """Records of a stream as the sweep holds them: (position, id, size) over the data."""

    def __init__(self, records):
        self.data, self.records = b"", []
        for rid, body in records:
            self.records.append((len(self.data), rid, len(body)))
            self.data += bytes(4) + body


def cells(*refs):
    return {"sheets": [{"cells": [{"ref": r} for r in refs]}]}


def names_found(before, after):
    return [("$.definedNames[0].formula", before, after)]


# A shared formula TEXT(C2, B2) at A2: C2 (ptgRefN), a space before the next token, B2, TEXT.
TEXT_TOKENS = bytes.fromhex("4c000002c0194000014c000001c0413000")
TEXT_AREA = bytes.fromhex("4d000002c0194000014c000001c0413000")
# A2+1 at A3 (ptgRefN, ptgInt, ptgAdd): the area takes the whole formula.
SUM_TOKENS = bytes.fromhex("4cffff00c01e010003")
SUM_AREA = bytes.fromhex("4dffff00c01e010003")
# A name 'Bad'!$A$3:$EI$5 (ptgArea3d through EXTERNSHEET entry 4), its last column word made relative.
NAME_TOKENS = bytes.fromhex("3b04000200040000008a00")
NAME_WRAPPED = bytes.fromhex("3b04000200040000008ad9")
# A name through entry 1 (sheet 0) changed to entry 0, which names sheet 0xFFFF of the workbook itself.
XTI_TOKENS = bytes.fromhex("3b010000009d0000001800")
XTI_LOST = bytes.fromhex("3b000000009d0000001800")
STREAM = Stream([(0x0085, bytes(8)), (0x01AE, bytes.fromhex("01000104")),
                 (0x0017, bytes.fromhex("0200" "0000ffffffff" "000000000000"))])

PROOFS = [
    ("a reference turned area swallowing a space", formula_sweep.swallowing_area,
     ([("$.sheets[0].cells[0].formula", "TEXT(C2, B2)", "TEXT(Z$1:$A$49155,B2)")], cells("A2"), TEXT_TOKENS, TEXT_AREA),
     True),
    ("a reference turned area keeping the space it swallowed", formula_sweep.swallowing_area,
     ([("$.sheets[0].cells[0].formula", "TEXT(C2, B2)", "TEXT(Z$1:$A$49155, B2)")], cells("A2"), TEXT_TOKENS, TEXT_AREA),
     False),
    ("a reference turned area that is the whole formula", formula_sweep.swallowing_area,
     ([("$.sheets[0].cells[0].formula", "A260+1", "$AE$1048576:$A$49153")], cells("A261"), SUM_TOKENS, SUM_AREA),
     True),
    ("an area whose last row is not the larger grid's", formula_sweep.swallowing_area,
     ([("$.sheets[0].cells[0].formula", "A260+1", "$AE$65536:$A$49153")], cells("A261"), SUM_TOKENS, SUM_AREA),
     False),
    ("a name's column made relative wraps round the grid", formula_sweep.name_reference_changed,
     (names_found("'Bad'!$A$3:$EI$5", "'Bad'!$A$3:XAQ5"), NAME_TOKENS, NAME_WRAPPED), True),
    ("a name's column made relative, read without the wrap", formula_sweep.name_reference_changed,
     (names_found("'Bad'!$A$3:$EI$5", "'Bad'!$A$3:EI5"), NAME_TOKENS, NAME_WRAPPED), False),
    ("a name's index now naming a deleted sheet", formula_sweep.sheet_lost_by_xti,
     (names_found("'Data one'!$A$1:$Y$158", "'#REF!'!$A$1:$Y$158"), XTI_TOKENS, XTI_LOST, STREAM), True),
    ("a name's index naming a deleted sheet, its cells changed besides", formula_sweep.sheet_lost_by_xti,
     (names_found("'Data one'!$A$1:$Y$158", "'#REF!'!$A$1:$Y$159"), XTI_TOKENS, XTI_LOST, STREAM), False),
    ("a name's index naming a sheet that is there", formula_sweep.sheet_lost_by_xti,
     (names_found("'Data one'!$A$1:$Y$158", "'#REF!'!$A$1:$Y$158"), XTI_LOST, XTI_TOKENS, STREAM), False),
]


def main():
    failed = 0
    for what, whole, variant, written, markup, expected in CASES:
        verdict, _ = silence.judge(whole, variant, written, markup=markup)
        if verdict != expected:
            failed += 1
            print("FAIL %s: %s, expected %s" % (what, verdict, expected))
    for what, whole, variant, part, expected in PART_CASES:
        verdict, _ = silence.judge(whole, variant, part=part)
        if verdict != expected:
            failed += 1
            print("FAIL %s: %s, expected %s" % (what, verdict, expected))
    for what, whole, variant, part, written, absent, expected in WRITTEN_PART_CASES:
        verdict, _ = silence.judge(whole, variant, written, absent, part=part)
        if verdict != expected:
            failed += 1
            print("FAIL %s: %s, expected %s" % (what, verdict, expected))
    for what, proof, args, expected in PROOFS:
        if bool(proof(*args)) != expected:
            failed += 1
            print("FAIL %s: proved %s, expected %s" % (what, not expected, expected))
    total = len(CASES) + len(PART_CASES) + len(WRITTEN_PART_CASES) + len(PROOFS)
    print("%d of %d judge cases right" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
