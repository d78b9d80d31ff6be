"""The workbook-level parts of a package as independent readers see them, in the normalised view of
tools/dump-compare.py (facet -> {key: value}), and the same view of the dump.

Facets: externalLinks (per linked book in order: the target, its sheet names and its names, from
openpyxl's external-link model), linkItems (per DDE or OLE link in order: the application, the
topic or target as a path, and its item names; read from the link parts, openpyxl has no model
for them), externalCells (per linked book, sheet position and cell: the cached
value's type and value, from the same model), documentProperties (the core properties as python3-openpyxl reads them, and the
application, company, manager and template of docProps/app.xml read with ElementTree),
customProperties (each property of docProps/custom.xml: its kind and its value as written).

Normalisations, each for a reason:
- openpyxl parses the core dates; the model keeps them as written: both are compared as
  "YYYY-MM-DDTHH:MM:SSZ", fractions of a second dropped.
- An empty text and a missing one are the same (the dump writes null for both).
- openpyxl reads the core properties only from docProps/core.xml and fills what that part lacks
  with its own defaults (creator "openpyxl", the time of reading): a property the part reached
  through the package relationship does not write counts as missing, and a part elsewhere is read
  with ElementTree. A package without the standard relationship (a strict or misspelled type)
  gives the part its content type declares.
- A link target is compared as a path: without "file:///", its escapes decoded (as UTF-8) and with
  "\\" for "/", which is how the model stores it.
- A sheet of a linked book that the link part does not list but a formula names is added to the
  book's sheets as the formula is read (as for binary files): the model's sheet list is compared up
  to the length of the part's.
- A cached value is compared as the dump types it: no type or "n" a number, "b" a Boolean, "e"
  an error text, "str" a text, "d" an ISO date as the serial of the workbook's date system, an
  empty value a blank; a cell of any other type is not cached. Cells outside the sheet or whose
  value does not convert are left out (the loader reports them).
- The value kinds are named as the dump names them (lpwstr text, r8 double, i4 integer, bool
  boolean, filetime filetime, any other kind other).
"""
import datetime
import urllib.parse
import re
import zipfile
import xml.etree.ElementTree as ET

KINDS = {"lpwstr": "text", "r8": "double", "i4": "integer", "bool": "boolean", "filetime": "filetime"}
PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def _date_text(value):
    if value is None or value == "":
        return None
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    m = re.match(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?Z?$", value)
    return m.group(1) + "Z" if m else value


def _text(value):
    return value if value else None


def _package_part(z, rel_type_suffix):
    try:
        root = ET.fromstring(z.read("_rels/.rels"))
    except KeyError:
        return None
    for r in root.iter(PKG_REL + "Relationship"):
        if r.get("Type", "").endswith(rel_type_suffix):
            name = r.get("Target", "").lstrip("/")
            try:
                return ET.fromstring(z.read(name))
            except (KeyError, ET.ParseError):
                return None
    return None


CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
CORE_TYPE = "application/vnd.openxmlformats-package.core-properties+xml"


def _part_of_content_type(z, content_type):
    """The part [Content_Types].xml declares with the content type, for a package that relates it
    with a type of its own."""
    try:
        types = ET.fromstring(z.read("[Content_Types].xml"))
    except (KeyError, ET.ParseError):
        return None
    for o in types.iter(CT + "Override"):
        if (o.get("ContentType") or "").lower() == content_type:
            try:
                return ET.fromstring(z.read(o.get("PartName", "").lstrip("/")))
            except (KeyError, ET.ParseError):
                return None
    return None


def _local(tag):
    return tag.rsplit("}", 1)[-1]


CORE = (("title", "title"), ("subject", "subject"), ("author", "creator"), ("keywords", "keywords"),
        ("comments", "description"), ("lastSavedBy", "lastModifiedBy"), ("revision", "revision"),
        ("category", "category"), ("created", "created"), ("lastSaved", "modified"), ("lastPrinted", "lastPrinted"))


def openpyxl_items(v, wb, path):
    p = wb.properties
    d = v["documentProperties"]
    with zipfile.ZipFile(path) as z:
        core = _package_part(z, "/metadata/core-properties") or _part_of_content_type(z, CORE_TYPE)
        written = {_local(c.tag): c.text for c in core} if core is not None else {}
        standard = "docProps/core.xml" in z.namelist()
        for key, element in CORE:
            value = getattr(p, element) if standard else written.get(element)
            if element not in written:
                value = None
            d[key] = _date_text(value) if key in ("created", "lastSaved", "lastPrinted") else _text(value)
        app = _package_part(z, "/extended-properties")
        for key, element in (("application", "Application"), ("company", "Company"), ("manager", "Manager"),
                             ("template", "Template")):
            found = None
            if app is not None:
                for child in app:
                    if _local(child.tag) == element:
                        found = _text(child.text)
            d[key] = found
        custom = _package_part(z, "/custom-properties")
        if custom is not None:
            for prop in custom:
                if _local(prop.tag) != "property":
                    continue
                for child in prop:
                    v["customProperties"][prop.get("name")] = (KINDS.get(_local(child.tag), "other"),
                                                               child.text or "")


def dump_items(v, doc):
    props = doc.get("documentProperties")
    if props is None:
        return
    d = v["documentProperties"]
    for key in ("title", "subject", "author", "keywords", "comments", "lastSavedBy", "revision", "category",
                "application", "company", "manager", "template"):
        d[key] = props[key]
    for key in ("created", "lastSaved", "lastPrinted"):
        d[key] = _date_text(props[key])
    for c in props["custom"]:
        v["customProperties"][c["name"]] = (c["type"], c["value"])


def _link_path(target):
    if target.startswith("file:///"):
        target = target[8:]
    return urllib.parse.unquote(target).replace("/", "\\")


def _column(ref):
    col = 0
    for ch in ref.upper():
        if not "A" <= ch <= "Z":
            break
        col = col * 26 + ord(ch) - 64
    return col


def _ref(row, col):
    letters = ""
    while col:
        col, rem = divmod(col - 1, 26)
        letters = chr(65 + rem) + letters
    return "%s%d" % (letters, row)


def _cached_value(t, value, epoch):
    if (value is None or value == "") and t != "inlineStr":
        return ("blank", None)
    try:
        if t in (None, "", "n"):
            return ("number", float(value))
        if t == "b":
            if value in ("1", "true", "on", "0", "false", "off"):
                return ("boolean", value in ("1", "true", "on"))
            return None
        if t == "e":
            return ("error", value)
        if t == "str":
            return ("text", value)
        if t == "d":
            when = datetime.datetime.fromisoformat(value.rstrip("Z"))
            serial = (when - epoch).total_seconds() / 86400
            # The 1900 system counts a 29 February 1900.
            if epoch.year == 1899 and serial >= 60:
                serial += 1
            return ("number", serial)
    except ValueError:
        return None
    return None


def _external_cells(v, index, book, epoch):
    data_set = getattr(book, "sheetDataSet", None)
    if data_set is None:
        return
    count = len(book.sheetNames.sheetName) if book.sheetNames is not None else 0
    for data in data_set.sheetData:
        sheet = data.sheetId
        if sheet is None or not 0 <= int(sheet) < count:
            continue
        for row in data.row:
            r = int(row.r) if row.r is not None else 0
            col = 0
            for cell in row.cell:
                col = _column(cell.r) if cell.r else col + 1
                value = _cached_value(cell.t, cell.v, epoch)
                if value is None or not 1 <= r <= 1048576 or not 1 <= col <= 16384:
                    continue
                v["externalCells"][(index, int(sheet), _ref(r, col))] = value


def _topic(text):
    return _link_path(text)


def openpyxl_links(v, wb):
    epoch = datetime.datetime(1904, 1, 1) if wb.epoch.year == 1904 else datetime.datetime(1899, 12, 31)
    for i, link in enumerate(getattr(wb, "_external_links", [])):
        book = link.externalBook
        if book is None:
            continue
        target = link.file_link.Target if link.file_link is not None else ""
        sheets = tuple(getattr(s, "val", s) for s in book.sheetNames.sheetName) if book.sheetNames is not None else ()
        defined = book.definedNames or []
        defined = getattr(defined, "definedName", defined)
        names = tuple(n.name for n in defined)
        v["externalLinks"][i] = (_link_path(target), sheets, names)
        _external_cells(v, i, book, epoch)


R_NS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


def xml_link_items(v, path):
    """DDE and OLE links, which openpyxl does not read, from the link parts themselves."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        rels_name = "xl/_rels/workbook.xml.rels"
        if "xl/workbook.xml" not in names or rels_name not in names:
            return
        targets = {r.get("Id"): r.get("Target") for r in ET.fromstring(z.read(rels_name)).iter(PKG_REL + "Relationship")}
        links = 0
        for ref in ET.fromstring(z.read("xl/workbook.xml")).iter():
            if _local(ref.tag) != "externalReference":
                continue
            target = targets.get(ref.get(R_NS + "id"), "")
            part = target.lstrip("/") if target.startswith("/") else "xl/" + target
            if part not in names:
                continue
            root = ET.fromstring(z.read(part))
            part_rels = {}
            rels = part.rsplit("/", 1)
            rels = rels[0] + "/_rels/" + rels[1] + ".rels"
            if rels in names:
                part_rels = {r.get("Id"): r.get("Target") for r in ET.fromstring(z.read(rels)).iter(PKG_REL + "Relationship")}
            for link in root:
                kind = _local(link.tag)
                if kind == "ddeLink":
                    items = [i.get("name") for i in link.iter() if _local(i.tag) == "ddeItem"]
                    text = "%s\x03%s" % (link.get("ddeService"), _topic(link.get("ddeTopic") or ""))
                elif kind == "oleLink":
                    items = [i.get("name") for i in link.iter() if _local(i.tag) == "oleItem"]
                    text = "%s\x03%s" % (link.get("progId"), _topic(part_rels.get(link.get(R_NS + "id"), "")))
                else:
                    continue
                v["linkItems"][links] = (text, tuple(items))
                links += 1


def dump_links(v, doc):
    index = 0
    links = 0
    for ref in doc["externalReferences"]:
        if ref["kind"] == "link":
            app, _, topic = ref["file"].partition("\x03")
            v["linkItems"][links] = ("%s\x03%s" % (app, _topic(topic)), tuple(ref["names"]))
            links += 1
        if ref["kind"] != "external":
            continue
        v["externalLinks"][index] = (ref["file"].replace("/", "\\"), tuple(ref["sheets"]), tuple(ref["names"]))
        for sheet, cells in enumerate(ref.get("cachedCells") or []):
            for c in cells:
                v["externalCells"][(index, sheet, c["ref"])] = (c["type"], c["value"])
        index += 1


def restrict_links(ours, theirs):
    """The model's sheets of a linked book up to the number the link part lists (see above)."""
    mine = ours.get("externalLinks", {})
    for k, (file, sheets, names) in theirs.get("externalLinks", {}).items():
        if k in mine:
            mine[k] = (mine[k][0], mine[k][1][:len(sheets)], mine[k][2])
