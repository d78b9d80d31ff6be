#!/usr/bin/python3
"""Writes keyword-values.tsv: every value the schema lists for each attribute the package reader
reads as one of a list of keywords, one `CLASS.ATTRIBUTE<TAB>VALUE ...` line each, for the test
that reads every one of them without a report (XlsxWorksheetSettings, EveryKeywordTheSchemaLists).

    /usr/bin/python3 make_keyword_values.py        (from any folder; writes beside this script)

The lists come from openpyxl's descriptors (python3-openpyxl), an independent reader of the same
schema. openpyxl writes a NoneSet's None as no attribute at all; where the schema's type itself has
the value "none" it is added below, and so are the lists of the 2009 extension's data bar, which
openpyxl does not read.
"""
import os

from openpyxl.drawing.geometry import FontReference
from openpyxl.drawing.spreadsheet_drawing import TwoCellAnchor
from openpyxl.formatting.rule import IconSet, Rule
from openpyxl.workbook.properties import CalcProperties
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.page import PrintPageSetup
from openpyxl.worksheet.table import Table
from openpyxl.worksheet.views import Pane, SheetView

HERE = os.path.dirname(os.path.abspath(__file__))

DESCRIBED = [
    (DataValidation, ["type", "errorStyle", "imeMode", "operator"]),
    (Rule, ["type", "operator", "timePeriod"]),
    (IconSet, ["iconSet"]),
    (Pane, ["activePane", "state"]),
    (SheetView, ["view"]),
    (PrintPageSetup, ["orientation", "cellComments", "errors"]),
    (Table, ["tableType"]),
    (CalcProperties, ["calcMode"]),
    (TwoCellAnchor, ["editAs"]),
    (FontReference, ["idx"]),
]

# The schema types that list "none" themselves (ST_DataValidationType, ST_CellComments,
# ST_FontCollectionIndex), and the 2009 data bar's ST_DataBarDirection and ST_DataBarAxisPosition.
SCHEMA_ADDS = {
    "DataValidation.type": ["none"],
    "PrintPageSetup.cellComments": ["none"],
    "FontReference.idx": ["none"],
    "DataBar.direction": ["context", "leftToRight", "rightToLeft"],
    "DataBar.axisPosition": ["automatic", "middle", "none"],
}


def main():
    lines = []
    for cls, names in DESCRIBED:
        for name in names:
            key = "%s.%s" % (cls.__name__, name)
            values = sorted(v for v in getattr(cls, name).values if v is not None)
            values += [v for v in SCHEMA_ADDS.get(key, []) if v not in values]
            lines.append("%s\t%s\n" % (key, " ".join(values)))
    for key in ("DataBar.direction", "DataBar.axisPosition"):
        lines.append("%s\t%s\n" % (key, " ".join(SCHEMA_ADDS[key])))
    with open(os.path.join(HERE, "keyword-values.tsv"), "w", encoding="utf-8") as f:
        f.write("# Written by make_keyword_values.py: CLASS.ATTRIBUTE<TAB>the values the schema lists.\n")
        f.writelines(lines)


if __name__ == "__main__":
    main()
