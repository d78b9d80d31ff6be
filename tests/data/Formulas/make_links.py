# Builds links.xls (and links.xlsx, LibreOffice's own .xlsx of that .xls) in this folder:
# three sheets with formulas over every operator, 3D references across sheets, workbook and
# sheet-scoped names, print areas and print titles, and references and a name through another
# workbook (book.xls, made first). The workbooks are written as flat ODF text and converted with
# LibreOffice: run "python3 make_links.py" here with soffice on the path.
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
"""
TAIL = "</office:spreadsheet></office:body></office:document>\n"


def cell(v):
    if isinstance(v, str) and v.startswith("of:"):
        return '<table:table-cell table:formula="%s"/>' % v.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
    if isinstance(v, (int, float)):
        return '<table:table-cell office:value-type="float" office:value="%s"/>' % v
    if v is None:
        return "<table:table-cell/>"
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v


def sheet(name, rows, extra="", attrs=""):
    out = ['<table:table table:name="%s"%s>' % (name, attrs)]
    for r in rows:
        out.append("<table:table-row>" + "".join(cell(v) for v in r) + "</table:table-row>")
    out.append(extra)
    out.append("</table:table>")
    return "\n".join(out)


# The copy of another workbook's sheet that a document keeps for its references to it.
def cached(url, name, rows):
    source = ('<table:table-source xlink:type="simple" xlink:href="%s" table:table-name="%s" '
              'table:mode="copy-results-only"/>' % (url, name))
    return sheet("'%s'#%s" % (url, name), [[source]] and rows, extra="", attrs="").replace(
        ">", ">" + source, 1)


def write(path, body):
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEAD + body + TAIL)


def convert(src, fmt, outdir):
    subprocess.run(["soffice", "--headless", "--convert-to", fmt, "--outdir", outdir, src], check=True,
                   stdout=subprocess.DEVNULL)


work = tempfile.mkdtemp()
try:
    write(os.path.join(work, "book.fods"),
          sheet("Sheet1", [[10, 20], [30, 40]]) + sheet("Prices", [[1.5], [2.5]]) +
          '<table:named-expressions><table:named-range table:name="Tax" table:base-cell-address="$Sheet1.$A$1"'
          ' table:cell-range-address="$Sheet1.$B$2"/></table:named-expressions>')
    convert(os.path.join(work, "book.fods"), "xls", work)
    book = "file://" + os.path.join(work, "book.xls")

    data = [
        [1, 2, 3, "of:=A1+B1*C1", "of:=(A1+B1)*C1", "of:=-A1^2", "of:=A1%"],
        [4, 5, 6, "of:=A2-B2/C2", "of:=A2&\"x\"\"y\"", "of:=A2<>B2", "of:=A2>=B2"],
        [7, 8, 9, "of:=SUM([.A1:.C3])", "of:=SUM([.A1:.B2]![.B2:.C3])", "of:=SUM([.A1:.A3]~[.C1:.C3])",
         "of:=IF([.A1]>0;\"pos\";\"neg\")"],
        ["of:=['Other Sheet'.A1]+[$Third.B2]", "of:=SUM([$Data.A1:$Third.A1])", "of:=Rate*2", "of:=SUM(Block)",
         "of:=['" + book + "'#$Sheet1.A1]", "of:=SUM(['" + book + "'#$Prices.A1:.A2])", "of:={1;2|3;4}"],
        ["of:=VLOOKUP(A1;[.A1:.C3];2;FALSE())", "of:=ROUND(1.25;1)+0.1", "of:=#N/A", "of:=ISERROR([.A1])",
         "of:=COUNTIF([.A1:.C3];\">4\")", "of:=Across", "of:=SUMPRODUCT([.A1:.A3]*[.B1:.B3])"],
    ]
    names = ('<table:named-expressions>'
             '<table:named-range table:name="Rate" table:base-cell-address="$Data.$A$1" table:cell-range-address="$Data.$B$1"/>'
             '<table:named-range table:name="Block" table:base-cell-address="$Data.$A$1" table:cell-range-address="$Data.$A$1:.$C$3"/>'
             '<table:named-range table:name="Across" table:base-cell-address="$Data.$A$1" table:cell-range-address="$Data.$A$1:$Third.$A$1"/>'
             '<table:named-range table:name="Outside" table:base-cell-address="$Data.$A$1" table:cell-range-address="\'' + book + '\'#$Sheet1.$A$1:.$B$2"/>'
             '<table:named-expression table:name="Twice" table:base-cell-address="$Data.$A$1" table:expression="of:=[$Data.$B$1]*2"/>'
             '</table:named-expressions>')
    local = ('<table:named-expressions>'
             '<table:named-range table:name="Local" table:base-cell-address="$\'Other Sheet\'.$A$1" table:cell-range-address="$\'Other Sheet\'.$A$2:.$B$3"/>'
             '<table:named-range table:name="Rate" table:base-cell-address="$\'Other Sheet\'.$A$1" table:cell-range-address="$\'Other Sheet\'.$C$1"/>'
             '</table:named-expressions>')
    other = [[11, 12, 0.5], [13, 14], [15, 16], ["of:=SUM(Local)", "of:=Rate", "of:=[$Data.A1]*Rate"]]
    third = [[100, 200], [300, 400], ["of:=SUM([$Data.A1:$'Other Sheet'.B2])", "of:=[$Data.C3]"]]
    write(os.path.join(work, "links.fods"),
          sheet("Data", data, attrs=' table:print-ranges="$Data.$A$1:.$G$5"') +
          sheet("Other Sheet", other, local, attrs=' table:print-ranges="$\'Other Sheet\'.$A$1:.$C$4"') +
          sheet("Third", third) + cached(book, "Sheet1", [[10, 20], [30, 40]]) +
          cached(book, "Prices", [[1.5], [2.5]]) + names)
    convert(os.path.join(work, "links.fods"), "xls", work)
    shutil.copy(os.path.join(work, "links.xls"), os.path.join(HERE, "links.xls"))
    convert(os.path.join(HERE, "links.xls"), "xlsx", HERE)
finally:
    shutil.rmtree(work)
