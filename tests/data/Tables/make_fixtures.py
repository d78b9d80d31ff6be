#!/usr/bin/python3
"""Makes the table fixtures of tests/data/Tables (run from anywhere with Debian's python3).

xlsxwriter_tables.xlsx  tables with header and totals rows, every totals function, calculated
                        columns, styles, autofilter on and off, structured references in cells
openpyxl_tables.xlsx    tables written by openpyxl (styles, a totals row with a custom formula)
names.xlsx              four sheets whose table parts are edited with zipfile so that the display
                        names collide (Sales/sales, Table3/Table7/Table3, Report/Report, a name
                        that differs from its display name), with a single-cell table of id 12
table_styles.xlsx       openpyxl_tables.xlsx with custom table styles: a repeated element type, an
                        element without dxfId, an unknown type, and Style1 beside STYLE1
pivots.xlsx             pivot caches and tables made by hand (see pivots())
pivot_extensions.xlsx   pivot caches listed by the workbook's extensions (see pivot_extensions())
bad_table.xlsx          a table whose column formula does not parse and a table whose ref lies
                        outside the sheet, and a single-cell table outside the sheet
column_ids.xlsx         a package made by hand whose table T has a repeated and a missing column id,
                        with structured references to its columns in cells, its own column and
                        totals formulas, a defined name, a conditional format and a validation,
                        and a second table written as T too (see column_ids())
"""
import io
import os
import re
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.worksheet.table import Table, TableFormula, TableStyleInfo

HERE = os.path.dirname(os.path.abspath(__file__))


def xlsxwriter_tables(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Data")
    functions = ["sum", "min", "max", "average", "count", "count_nums", "std_dev", "var"]
    columns = [{"header": "Label", "total_string": "Totals"}]
    for i, f in enumerate(functions):
        columns.append({"header": "F%d" % (i + 1), "total_function": f})
    data = [["r%d" % r] + [r * 10 + c for c in range(len(functions))] for r in range(1, 5)]
    ws.add_table("B2:J7", {"name": "Totals", "columns": columns, "data": data, "total_row": True,
                           "style": "Table Style Medium 9"})
    ws.add_table("B10:E14", {
        "name": "Calc", "style": "Table Style Light 1", "autofilter": False, "banded_rows": False,
        "first_column": True, "last_column": True, "banded_columns": True,
        "data": [[1, 2], [3, 4], [5, 6], [7, 8]],
        "columns": [{"header": "Qty"}, {"header": "Price"},
                    {"header": "Amount", "formula": "Calc[[#This Row],[Qty]]*Calc[[#This Row],[Price]]"},
                    {"header": "Share", "formula": "Calc[[#This Row],[Amount]]/SUM(Calc[Amount])"}]})
    ws.add_table("G10:H12", {"name": "Plain", "header_row": False, "style": None,
                             "data": [[1, 2], [3, 4], [5, 6]]})
    ws2 = wb.add_worksheet("Use")
    ws2.write_formula("A1", "=SUM(Totals[F1])")
    ws2.write_formula("A2", "=Calc[[#Headers],[Price]]")
    ws2.write_formula("A3", "=COUNTA(Totals[#All])")
    ws2.write_formula("A4", "=SUM(Calc[[Qty]:[Price]])")
    wb.close()


def openpyxl_tables(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet"
    rows = [["Name", "Count", "Weight"], ["a", 1, 2.5], ["b", 2, 3.5], ["c", 3, 4.5]]
    for r in rows:
        ws.append(r)
    t = Table(displayName="Stock", ref="A1:C4")
    t.tableStyleInfo = TableStyleInfo(name="TableStyleMedium2", showRowStripes=True, showColumnStripes=False)
    ws.add_table(t)
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            ws.cell(row=r + 8, column=c + 5, value=v)
    t2 = Table(displayName="Second", ref="E8:G12", totalsRowCount=1)
    t2._initialise_columns()
    for c, header in zip(t2.tableColumns, rows[0]):
        c.name = header
    t2.tableColumns[0].totalsRowLabel = "Sum"
    t2.tableColumns[1].totalsRowFunction = "custom"
    t2.tableColumns[1].totalsRowFormula = TableFormula(attr_text="SUM(Second[Count])*2")
    t2.tableColumns[2].totalsRowFunction = "countNums"
    ws.add_table(t2)
    wb.save(path)


def rewrite(path, edit):
    """Rewrites the package at path with edit(name, bytes) -> bytes applied to every entry."""
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            z.writestr(info, edit(info.filename, data))


def add_single_cells(path, sheet_number, cells):
    """Gives a sheet a singleXmlCells part with the cells (id, r)."""
    part = "xl/tables/tableSingleCells%d.xml" % sheet_number
    body = "".join('<singleXmlCell id="%s" r="%s" connectionId="0"><xmlCellPr id="1" uniqueName="v%s">'
                   '<xmlPr mapId="1" xpath="/root/v" xmlDataType="string"/></xmlCellPr></singleXmlCell>'
                   % (i, r, i) for i, r in cells)
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<singleXmlCells xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%s'
           '</singleXmlCells>' % body)
    rels_name = "xl/worksheets/_rels/sheet%d.xml.rels" % sheet_number
    rel = ('<Relationship Id="rIdSC" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
           'relationships/tableSingleCells" Target="../tables/tableSingleCells%d.xml"/>' % sheet_number)

    def edit(name, data):
        if name == rels_name:
            return data.replace(b"</Relationships>", rel.encode() + b"</Relationships>")
        if name == "[Content_Types].xml":
            return data.replace(b"</Types>", (
                '<Override PartName="/%s" ContentType="application/vnd.openxmlformats-officedocument.'
                'spreadsheetml.tableSingleCells+xml"/></Types>' % part).encode())
        return data

    rewrite(path, edit)
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr(part, xml)


def names(path):
    wb = xlsxwriter.Workbook(path)
    plan = [("S1", [("Sales", "B2:C4"), ("Table3", "E2:F4"), ("Report", "H2:I4")]),
            ("S2", [("Table7", "B2:C4"), ("sales", "E2:F4")]),
            ("S3", [("Report", "B2:C4"), ("Table3", "E2:F4")]),
            ("S4", [("Odd", "B2:C4"), ("Inner", "B3:C5")])]
    n = 0
    for sheet, tables in plan:
        ws = wb.add_worksheet(sheet)
        for name, ref in tables:
            n += 1
            ws.add_table(ref, {"name": "Tab_%d" % n, "columns": [{"header": "A"}, {"header": "B"}]})
    wb.close()
    # xlsxwriter refuses names that collide: put the wanted display names in afterwards, in the
    # order the tables were written (table1.xml, table2.xml, ...).
    wanted = [t for _, tables in plan for t, _ in tables]

    def edit(name, data):
        m = re.match(r"xl/tables/table(\d+)\.xml$", name)
        if not m:
            return data
        n = int(m.group(1))
        want = wanted[n - 1]
        text = data.decode("utf-8")
        # The table named Odd keeps a name that differs from its display name; Inner overlaps it.
        text = re.sub(r' name="[^"]*"', ' name="%s"' % ("Different" if want == "Odd" else want), text, count=1)
        text = re.sub(r' displayName="[^"]*"', ' displayName="%s"' % want, text, count=1)
        return text.encode("utf-8")

    rewrite(path, edit)
    add_single_cells(path, 4, [(12, "K5")])


def bad_table(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Bad")
    ws.add_table("B2:C5", {"name": "BadFormula", "columns": [{"header": "A"}, {"header": "B", "formula": "BadFormula[[#This Row],[A]]*2"}]})
    ws.add_table("E2:F5", {"name": "OutOfSheet", "columns": [{"header": "A"}, {"header": "B"}]})
    wb.close()

    def edit(name, data):
        if name == "xl/tables/table1.xml":
            return data.replace(b"BadFormula[[#This Row],[A]]*2", b"SUM((1,")
        if name == "xl/tables/table2.xml":
            return data.replace(b'ref="E2:F5"', b'ref="E2:F1048577"')
        return data

    rewrite(path, edit)
    add_single_cells(path, 1, [(3, "XFE1"), (4, "D9")])


STYLES = (
    '<dxfs count="2"><dxf><font><b/></font></dxf><dxf><fill><patternFill><bgColor rgb="FFFF0000"/></patternFill>'
    '</fill></dxf></dxfs>'
    '<tableStyles count="2" defaultTableStyle="Style1" defaultPivotStyle="PivotStyleLight16">'
    '<tableStyle name="Style1" pivot="0" count="5"><tableStyleElement type="wholeTable" dxfId="1"/>'
    '<tableStyleElement type="wholeTable" dxfId="0"/><tableStyleElement type="headerRow"/>'
    '<tableStyleElement type="firstRowStripe" size="2" dxfId="0"/><tableStyleElement type="bogus" dxfId="0"/>'
    '</tableStyle><tableStyle name="STYLE1"><tableStyleElement type="totalRow" dxfId="1"/></tableStyle>'
    '</tableStyles>')


def styles(source, path):
    """openpyxl_tables.xlsx with two custom table styles (and the two formats they use)."""
    import shutil
    shutil.copyfile(source, path)

    def edit(name, data):
        if name != "xl/styles.xml":
            return data
        return re.sub(rb'<tableStyles [^>]*/>', STYLES.encode(), data)

    rewrite(path, edit)


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/></Types>' % CT)


def rels(items):
    return ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>'
            % (PKG, "".join('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % i for i in items)))


def pivots(path):
    """A package made by hand: four pivot caches (a worksheet source with a connection id and the
    attributes that are not kept, an external source, an empty scenario source, a consolidation
    whose range set has only i1 and sheet) and two pivot tables, one of them naming no cache."""
    caches = [
        '<cacheSource type="worksheet" connectionId="4"><worksheetSource ref="A1:B3" sheet="Data"/></cacheSource>',
        '<cacheSource type="external" connectionId="2"/>',
        '<cacheSource type="scenario"/>',
        '<cacheSource type="consolidation"><consolidation autoPage="0"><pages count="1"><page count="1">'
        '<pageItem name="x"/></page></pages><rangeSets count="1"><rangeSet i1="0" sheet="Data"/>'
        '<other/></rangeSets></consolidation></cacheSource>',
    ]
    files = {
        "[Content_Types].xml": CONTENT_TYPES,
        "_rels/.rels": rels([("rId1", REL, "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
        '</sheets><pivotCaches>%s</pivotCaches></workbook>'
        % (MAIN, REL, "".join('<pivotCache cacheId="%d" r:id="rIdC%d"/>' % (i + 1, i + 1) for i in range(4))),
        "xl/_rels/workbook.xml.rels": rels([("rId1", REL, "worksheet", "worksheets/sheet1.xml")] + [
            ("rIdC%d" % (i + 1), REL, "pivotCacheDefinition", "pivotCache/pivotCacheDefinition%d.xml" % (i + 1))
            for i in range(4)]),
        "xl/worksheets/sheet1.xml": '<worksheet xmlns="%s"><sheetData/></worksheet>' % MAIN,
        "xl/worksheets/_rels/sheet1.xml.rels": rels([
            ("rId1", REL, "pivotTable", "../pivotTables/pivotTable1.xml"),
            ("rId2", REL, "pivotTable", "../pivotTables/pivotTable2.xml")]),
        "xl/pivotTables/pivotTable1.xml": '<pivotTableDefinition xmlns="%s" name="P1" cacheId="1" '
        'dataCaption="Values" updatedVersion="6"><location ref="D2:E5" firstHeaderRow="1" firstDataRow="1" '
        'firstDataCol="1"/><pivotFields count="0"/></pivotTableDefinition>' % MAIN,
        "xl/pivotTables/pivotTable2.xml": '<pivotTableDefinition xmlns="%s" name="P2" cacheId="99" '
        'dataCaption="Values"><location ref="G2"/></pivotTableDefinition>' % MAIN,
    }
    for i, source in enumerate(caches):
        files["xl/pivotCache/pivotCacheDefinition%d.xml" % (i + 1)] = (
            '<pivotCacheDefinition xmlns="%s" xmlns:r="%s" r:id="rId1" refreshOnLoad="1" createdVersion="6" '
            'upgradeOnRefresh="1" recordCount="2">%s<cacheFields count="0"/></pivotCacheDefinition>'
            % (MAIN, REL, source))
    write_package(path, files)


def write_package(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, text)


X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
X15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"


def pivot_extensions(path):
    """A package made by hand whose workbook lists pivot caches in its extensions: cache 1 in
    pivotCaches, 2 in {876F7934-...} (x14), 3 in {841E416B-...} (x15, the uri in lower case), 4 in
    the timeline extension {A2CB5862-...}, beside a timelineCachePivotCaches of the x14 namespace
    (cache 5, not read) and an extension of another kind (kept); a pivot table names cache 4, one
    names cache 2, which only an extension list holds."""
    ext = (
        '<extLst>'
        '<ext uri="{876F7934-8845-4945-9796-88D515C7AA90}" xmlns:x14="%s"><x14:pivotCaches>'
        '<pivotCache cacheId="2" r:id="rIdC2"/></x14:pivotCaches></ext>'
        '<ext uri="{841e416b-1ef1-43b6-ab56-02d37102cbd5}" xmlns:x15="%s"><x15:pivotCaches>'
        '<pivotCache cacheId="3" r:id="rIdC3"/></x15:pivotCaches></ext>'
        '<ext uri="{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}" xmlns:x15="%s" xmlns:x14="%s">'
        '<x14:timelineCachePivotCaches><pivotCache cacheId="5" r:id="rIdC5"/></x14:timelineCachePivotCaches>'
        '<x15:timelineCachePivotCaches><pivotCache cacheId="4" r:id="rIdC4"/></x15:timelineCachePivotCaches>'
        '</ext>'
        '<ext uri="{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}" xmlns:x15="%s"><x15:timelineCacheRefs/></ext>'
        '</extLst>' % (X14, X15, X15, X14, X15))
    files = {
        "[Content_Types].xml": CONTENT_TYPES,
        "_rels/.rels": rels([("rId1", REL, "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
        '</sheets><pivotCaches><pivotCache cacheId="1" r:id="rIdC1"/></pivotCaches>%s</workbook>' % (MAIN, REL, ext),
        "xl/_rels/workbook.xml.rels": rels([("rId1", REL, "worksheet", "worksheets/sheet1.xml")] + [
            ("rIdC%d" % i, REL, "pivotCacheDefinition", "pivotCache/pivotCacheDefinition%d.xml" % i)
            for i in range(1, 6)]),
        "xl/worksheets/sheet1.xml": '<worksheet xmlns="%s"><sheetData/></worksheet>' % MAIN,
        "xl/worksheets/_rels/sheet1.xml.rels": rels([
            ("rId1", REL, "pivotTable", "../pivotTables/pivotTable1.xml"),
            ("rId2", REL, "pivotTable", "../pivotTables/pivotTable2.xml")]),
        "xl/pivotTables/pivotTable1.xml": '<pivotTableDefinition xmlns="%s" name="Timeline" cacheId="4">'
        '<location ref="D2:E5" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/></pivotTableDefinition>' % MAIN,
        "xl/pivotTables/pivotTable2.xml": '<pivotTableDefinition xmlns="%s" name="Extended" cacheId="2">'
        '<location ref="G2"/></pivotTableDefinition>' % MAIN,
    }
    for i in range(1, 6):
        files["xl/pivotCache/pivotCacheDefinition%d.xml" % i] = (
            '<pivotCacheDefinition xmlns="%s" xmlns:r="%s" r:id="rId1"><cacheSource type="worksheet">'
            '<worksheetSource ref="A1:B%d" sheet="Data"/></cacheSource><cacheFields count="0"/>'
            '</pivotCacheDefinition>' % (MAIN, REL, i + 1))
    write_package(path, files)


def column_ids(path):
    """Sheet One holds T (A1:C5, a totals row) whose columns A and B both have the id 3 and whose
    column C has none; C is calculated from B, and the totals row sums B. Sheet Two holds a second
    table written with the name T (A1:B5) whose columns are B and D, D calculated from its own B, with
    a totals formula of its own; the cells of Two, inside and beside its table, name T and so mean the
    first T, and their values are computed so. Every column's values tell it from the others (A
    1..3, B 10..30, C 20..60; Two's B 5..7, D 11..31)."""
    def cell(ref, value, formula=None, text=False):
        f = "<f>%s</f>" % formula if formula else ""
        if text:
            return '<c r="%s" t="str">%s<v>%s</v></c>' % (ref, f, value)
        return '<c r="%s">%s<v>%s</v></c>' % (ref, f, value)

    def inline(ref, text):
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)

    def sheet(rows, extra="", after=""):
        body = "".join('<row r="%d">%s</row>' % (r, "".join(cells)) for r, cells in rows)
        return ('<worksheet xmlns="%s" xmlns:r="%s"><sheetData>%s</sheetData>%s%s'
                '<tableParts count="1"><tablePart r:id="rIdT"/></tableParts></worksheet>' % (MAIN, REL, body, extra,
                                                                                           after))

    one_rows = [(1, [inline("A1", "A"), inline("B1", "B"), inline("C1", "C"),
                     cell("E1", 60, "SUM(T[B])"), cell("F1", 6, "SUM(T[A])")])]
    for r, (a, b) in enumerate([(1, 10), (2, 20), (3, 30)], start=2):
        one_rows.append((r, [cell("A%d" % r, a), cell("B%d" % r, b), cell("C%d" % r, b * 2, "T[[#This Row],[B]]*2")]))
    one_rows[1][1].append(cell("E2", 120, "SUM(T[C])"))
    one_rows[2][1].append(cell("E3", "B", "T[[#Headers],[B]]", text=True))
    one_rows[3][1].append(cell("E4", 66, "SUM(T[[A]:[B]])"))
    one_rows.append((5, [inline("A5", "Total"), cell("C5", 60, "SUM(T[B])"), cell("E5", 60, "BSum")]))
    validation = ('<dataValidations count="1"><dataValidation type="custom" allowBlank="1" sqref="G1">'
                  '<formula1>G1&lt;SUM(T[B])</formula1></dataValidation></dataValidations>')
    conditional = ('<conditionalFormatting sqref="E1"><cfRule type="expression" priority="1">'
                   '<formula>SUM(T[B])&gt;50</formula></cfRule></conditionalFormatting>')
    two_rows = [(1, [inline("A1", "B"), inline("B1", "D"), cell("D1", 60, "SUM(T[B])")])]
    # The cells of Two name T, which means the first T: their values are those of its column B.
    for r, b in enumerate([5, 6, 7], start=2):
        two_rows.append((r, [cell("A%d" % r, b), cell("B%d" % r, (r - 1) * 10 + 1, "T[[#This Row],[B]]+1")]))
    two_rows.append((5, [inline("A5", "Total"), cell("B5", 60, "SUM(T[B])")]))
    table_one = ('<table xmlns="%s" id="1" name="T" displayName="T" ref="A1:C5" totalsRowCount="1">'
                 '<tableColumns count="3"><tableColumn id="3" name="A" totalsRowLabel="Total"/>'
                 '<tableColumn id="3" name="B"/><tableColumn name="C" totalsRowFunction="custom">'
                 '<calculatedColumnFormula>T[[#This Row],[B]]*2</calculatedColumnFormula>'
                 '<totalsRowFormula>SUM(T[B])</totalsRowFormula></tableColumn></tableColumns>'
                 '<tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>' % MAIN)
    table_two = ('<table xmlns="%s" id="2" name="T" displayName="T" ref="A1:B5" totalsRowCount="1">'
                 '<tableColumns count="2"><tableColumn id="1" name="B" totalsRowLabel="Total"/>'
                 '<tableColumn id="2" name="D" totalsRowFunction="custom">'
                 '<calculatedColumnFormula>T[[#This Row],[B]]+1</calculatedColumnFormula>'
                 '<totalsRowFormula>SUM(T[D])</totalsRowFormula></tableColumn></tableColumns>'
                 '<tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>' % MAIN)
    sheet_ct = CT + "worksheet+xml"
    table_ct = CT + "table+xml"
    types = CONTENT_TYPES.replace("</Types>", "".join(
        '<Override PartName="/%s" ContentType="%s"/>' % item for item in [
            ("xl/worksheets/sheet1.xml", sheet_ct), ("xl/worksheets/sheet2.xml", sheet_ct),
            ("xl/tables/table1.xml", table_ct), ("xl/tables/table2.xml", table_ct)]) + "</Types>")
    files = {
        "[Content_Types].xml": types,
        "_rels/.rels": rels([("rId1", REL, "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="One" sheetId="1" r:id="rId1"/>'
        '<sheet name="Two" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="BSum">SUM(T[B])'
        '</definedName></definedNames></workbook>' % (MAIN, REL),
        "xl/_rels/workbook.xml.rels": rels([("rId1", REL, "worksheet", "worksheets/sheet1.xml"),
                                            ("rId2", REL, "worksheet", "worksheets/sheet2.xml")]),
        "xl/worksheets/sheet1.xml": sheet(one_rows, conditional, validation),
        "xl/worksheets/_rels/sheet1.xml.rels": rels([("rIdT", REL, "table", "../tables/table1.xml")]),
        "xl/tables/table1.xml": table_one,
        "xl/worksheets/sheet2.xml": sheet(two_rows),
        "xl/worksheets/_rels/sheet2.xml.rels": rels([("rIdT", REL, "table", "../tables/table2.xml")]),
        "xl/tables/table2.xml": table_two,
    }
    write_package(path, files)


def main():
    xlsxwriter_tables(os.path.join(HERE, "xlsxwriter_tables.xlsx"))
    openpyxl_tables(os.path.join(HERE, "openpyxl_tables.xlsx"))
    styles(os.path.join(HERE, "openpyxl_tables.xlsx"), os.path.join(HERE, "table_styles.xlsx"))
    names(os.path.join(HERE, "names.xlsx"))
    bad_table(os.path.join(HERE, "bad_table.xlsx"))
    pivots(os.path.join(HERE, "pivots.xlsx"))
    pivot_extensions(os.path.join(HERE, "pivot_extensions.xlsx"))
    column_ids(os.path.join(HERE, "column_ids.xlsx"))


if __name__ == "__main__":
    main()
