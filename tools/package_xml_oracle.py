"""The package parts a workbook keeps, read with zipfile and python3-lxml (an oracle apart from the
library's package and XML readers). Used by dump-compare.py.

  customXml    per custom XML part of the workbook part, in relationship order: its name, size,
               the names of its property parts, the item id and schema uris of the first property
               part's datastoreItem (the id upper-case; None without one), and its text decoded by
               the byte-order mark or the declaration (UTF-8 when neither names a known encoding;
               a byte-order mark stays as U+FEFF); per custom data part: its name, size and the
               names and sizes of its data parts.
  xmlMaps      the MapInfo part: selection namespaces; per schema its four attributes and the
               size of its first child's text; per map its attributes (absent Booleans false,
               numbers 0) and its DataBinding's (the same), the first child's text as its size.
               Sizes are of the text lxml serialises, which writes namespace declarations as the
               model does not: only whether a content is present is compared.
  connections  per connection: name, id, type and which property blocks it has, the tables of
               webPr, the fields of textPr and the parameters' names and value kinds.
  keptParts    per package relationship whose type no loader reads (in document order, task panes
               first): its type, target, size and the tree below it, each part once; in a package
               without the standard core-properties relationship, not the part of the
               core-properties content type, which the model reads as the core properties. Then,
               for each part reached from the workbook part through relationships of the types the
               loaders read (READ_BELOW), in zip order, each relationship of another type to a part
               so far neither reached nor kept, with its tree.
"""
import codecs
import posixpath
import re
import zipfile

from lxml import etree

PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"
CUSTOM_XML = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml",
              "http://purl.oclc.org/ooxml/officeDocument/relationships/customXml")
CUSTOM_XML_PROPS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps",
                    "http://purl.oclc.org/ooxml/officeDocument/relationships/customXmlProps")
DS = ("http://schemas.openxmlformats.org/officeDocument/2006/customXml",
      "http://purl.oclc.org/ooxml/officeDocument/customXml")
CUSTOM_DATA_PROPS = "http://schemas.microsoft.com/office/2007/relationships/customDataProps"
CUSTOM_DATA = "http://schemas.microsoft.com/office/2007/relationships/customData"
TASK_PANES = "http://schemas.microsoft.com/office/2011/relationships/webextensiontaskpanes"
READ = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties",
    CUSTOM_DATA_PROPS, "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
    "http://schemas.microsoft.com/office/2006/relationships/ui/userCustomization",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail",
} | set(CUSTOM_XML)


def _local(tag):
    return etree.QName(tag).localname if isinstance(tag, str) else None


def _resolve(source, target):
    if target.startswith("/"):
        return target.lstrip("/")
    return posixpath.normpath(posixpath.join(posixpath.dirname(source), target))


def _rels(z, part):
    folder, name = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    try:
        root = etree.fromstring(z.read(rels))
    except KeyError:
        return []
    return [(r.get("Type", ""), r.get("Target", ""), r.get("TargetMode") == "External") for r in root.iter(PKG_REL)]


def _main_part(z):
    for t, target, external in _rels(z, ""):
        if t.endswith("/officeDocument") and not external:
            return _resolve("", target)
    return None


def _decode(data):
    """The text by the byte-order mark, then the declaration, as the workbook reads custom XML."""
    enc = "utf-8"
    for bom, name in ((b"\x00\x00\xfe\xff", "utf-32-be"), (b"\xff\xfe\x00\x00", "utf-32-le"),
                      (b"\xfe\xff", "utf-16-be"), (b"\xff\xfe", "utf-16-le"), (b"\xef\xbb\xbf", "utf-8")):
        if len(data) >= 5 and data.startswith(bom):
            enc = name
            break
    head = data[:200].decode(enc, errors="replace").lstrip("\ufeff")
    m = re.match(r"<\?xml[^>]*?encoding\s*=\s*(['\"])([^'\"]+)\1", head)
    if m:
        try:
            declared = codecs.lookup(m.group(2)).name
            # A declaration of UTF-16 or UTF-32 without byte order leaves the order to the mark.
            if declared not in ("utf-16", "utf-32"):
                enc = declared
        except LookupError:
            pass
    return data.decode(enc, errors="replace")


def _custom_xml(z, main):
    out = []
    for t, target, external in _rels(z, main):
        if external or t not in CUSTOM_XML + (CUSTOM_DATA_PROPS,):
            continue
        name = _resolve(main, target)
        data = z.read(name) if name in z.namelist() else b""
        if t == CUSTOM_DATA_PROPS:
            parts = tuple((_resolve(name, pt), len(z.read(_resolve(name, pt))))
                          for ptype, pt, ext in _rels(z, name) if ptype == CUSTOM_DATA and not ext)
            out.append(("data", "/" + name, len(data), parts))
            continue
        props = [_resolve(name, pt) for ptype, pt, ext in _rels(z, name) if ptype in CUSTOM_XML_PROPS and not ext]
        item, schemas = None, ()
        if props:
            root = etree.fromstring(z.read(props[0]))
            if _local(root.tag) == "datastoreItem":
                item = root.get("{%s}itemID" % DS[1]) or root.get("{%s}itemID" % DS[0])
                item = item.upper() if item else None
                schemas = tuple(u for e in root.iter() if _local(e.tag) == "schemaRef"
                                for u in [e.get("{%s}uri" % DS[1]) or e.get("{%s}uri" % DS[0])] if u)
        out.append(("xml", "/" + name, len(data), tuple("/" + p for p in props), item, schemas, _decode(data)))
    return [p for p in out if p[0] == "xml"] + [p for p in out if p[0] == "data"]


def _xml_maps(z, main):
    for t, target, external in _rels(z, main):
        if t.endswith("/xmlMaps") and not external:
            root = etree.fromstring(z.read(_resolve(main, target)))
            break
    else:
        return None
    b = lambda e, n: e.get(n) in ("1", "true")  # noqa: E731
    schemas = tuple((s.get("ID", ""), s.get("SchemaRef", ""), s.get("Namespace", ""), s.get("SchemaLanguage", ""),
                     len(s) > 0) for s in root if _local(s.tag) == "Schema")
    maps = []
    for m in root:
        if _local(m.tag) != "Map":
            continue
        binding = next((d for d in m if _local(d.tag) == "DataBinding"), None)
        bind = ("", False, 0, "", 0, False)
        if binding is not None:
            bind = (binding.get("DataBindingName", ""), b(binding, "FileBinding"), int(binding.get("ConnectionID", 0)),
                    binding.get("FileBindingName", ""), int(binding.get("DataBindingLoadMode", 0)), len(binding) > 0)
        maps.append((int(m.get("ID", 0)), m.get("Name", ""), m.get("RootElement", ""), m.get("SchemaID", ""),
                     b(m, "ShowImportExportValidationErrors"), b(m, "AutoFit"), b(m, "Append"),
                     b(m, "PreserveSortAFLayout"), b(m, "PreserveFormat"), bind))
    return (root.get("SelectionNamespaces", ""), schemas, tuple(maps))


def _connections(z, main):
    for t, target, external in _rels(z, main):
        if t.endswith("/connections") and not external:
            root = etree.fromstring(z.read(_resolve(main, target)))
            break
    else:
        return None
    out = []
    for c in root:
        if _local(c.tag) != "connection":
            continue
        kids = {_local(k.tag): k for k in c}
        tables, fields, params = (), (), ()
        if "webPr" in kids:
            tables = tuple(None if _local(t.tag) == "m" else t.get("v") if _local(t.tag) == "s" else int(t.get("v", 0))
                           for tb in kids["webPr"] if _local(tb.tag) == "tables" for t in tb)
        if "textPr" in kids:
            fields = tuple((f.get("type"), int(f.get("position", 0)))
                           for tf in kids["textPr"] if _local(tf.tag) == "textFields" for f in tf)
        if "parameters" in kids:
            params = tuple((p.get("name", ""), p.get("boolean") is not None, p.get("double") is not None,
                            p.get("integer") is not None, p.get("string", ""), p.get("cell", "") if
                            p.get("string") is None else "") for p in kids["parameters"])
        out.append((c.get("name", ""), int(c.get("id", 0)), int(c.get("type", 0)),
                    tuple(k for k in ("dbPr", "olapPr", "webPr", "textPr", "parameters") if k in kids),
                    tables, fields, params))
    return out


def _tree(z, source, t, target, seen):
    name = _resolve(source, target)
    if name in seen or name not in z.namelist():
        return (t, target, 0, ())
    seen.add(name)
    children = tuple(_tree(z, name, ct, ctarget, seen) for ct, ctarget, ext in _rels(z, name)
                     if not ext and _resolve(name, ctarget) in z.namelist())
    return (t, target, len(z.read(name)), children)


CORE_REL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
CORE_TYPE = "application/vnd.openxmlformats-package.core-properties+xml"


def _content_type(z, name):
    """The content type [Content_Types].xml gives a part: its override, else its extension's."""
    try:
        types = etree.fromstring(z.read("[Content_Types].xml"))
    except (KeyError, etree.XMLSyntaxError):
        return ""
    for o in types:
        if _local(o.tag) == "Override" and (o.get("PartName") or "").lstrip("/").lower() == name.lower():
            return o.get("ContentType") or ""
    ext = name.rsplit(".", 1)[-1].lower()
    for d in types:
        if _local(d.tag) == "Default" and (d.get("Extension") or "").lower() == ext:
            return d.get("ContentType") or ""
    return ""


# The relationship types below the workbook part whose parts the loaders read, or pass over on
# purpose, by the last segment of the type in the office-document family.
READ_BELOW_TAILS = {
    "worksheet", "chartsheet", "dialogsheet", "sharedStrings", "styles", "theme", "drawing", "chart",
    "chartUserShapes", "comments", "vmlDrawing", "table", "queryTable", "tableSingleCells", "pivotTable",
    "pivotCacheDefinition", "pivotCacheRecords", "externalLink", "externalLinkPath", "image", "hyperlink",
    "oleObject", "ctrlProp", "package", "printerSettings", "calcChain", "connections", "xmlMaps",
    "themeOverride", "customXml", "customXmlProps", "officeDocument",
}
READ_BELOW_OTHER = {
    "http://schemas.microsoft.com/office/2011/relationships/chartStyle",
    "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle",
    "http://schemas.microsoft.com/office/2006/relationships/shapeXml",
    "http://schemas.microsoft.com/office/2006/relationships/pictureXml",
    "http://schemas.microsoft.com/office/2006/relationships/groupShapeXml",
    "http://schemas.microsoft.com/office/2006/relationships/connectorXml",
    "http://schemas.microsoft.com/office/2007/relationships/slicerCache",
    "http://schemas.microsoft.com/office/2011/relationships/timelineCache",
    CUSTOM_DATA,
}
OFFICE_ROOTS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
                "http://purl.oclc.org/ooxml/officeDocument/relationships/")


def _read_below(t):
    if t in READ or t in READ_BELOW_OTHER:
        return True
    return any(t.startswith(root) and t[len(root):] in READ_BELOW_TAILS for root in OFFICE_ROOTS)


def _kept_below(z, main, taken):
    """The relationships of types no loader reads from the parts the loaders read, with their trees."""
    names = set(z.namelist())
    reached, todo = {main}, [main]
    while todo:
        part = todo.pop()
        for t, target, ext in _rels(z, part):
            name = _resolve(part, target)
            if not ext and _read_below(t) and name in names and name not in reached:
                reached.add(name)
                todo.append(name)
    out = []
    for source in z.namelist():
        if source not in reached:
            continue
        for t, target, ext in _rels(z, source):
            name = _resolve(source, target)
            if ext or _read_below(t) or name not in names or name in reached or name in taken:
                continue
            seen = set()
            out.append(_tree(z, source, t, target, seen))
            taken |= seen
    return out


def _kept(z):
    rels = [(t, target) for t, target, external in _rels(z, "") if not external and t not in READ]
    # Without the standard relationship, the part whose content type says it holds the core
    # properties is read as them, whatever the type that relates it.
    if not any(t == CORE_REL for t, _, external in _rels(z, "") if not external):
        for t, target in rels:
            name = _resolve("", target)
            if name in z.namelist() and _content_type(z, name).lower() == CORE_TYPE:
                rels.remove((t, target))
                break
    rels = [r for r in rels if r[0] == TASK_PANES] + [r for r in rels if r[0] != TASK_PANES]
    out = []
    taken = set()
    for t, target in rels:
        seen = set()
        out.append(_tree(z, "", t, target, seen))
        taken |= seen
    main = _main_part(z)
    if main is not None and main in z.namelist():
        out += _kept_below(z, main, taken)
    return out


def view(path):
    with zipfile.ZipFile(path) as z:
        main = _main_part(z)
        if main is None:
            return {}
        return {"customXml": {i: v for i, v in enumerate(_custom_xml(z, main))},
                "xmlMaps": {0: _xml_maps(z, main)},
                "connections": {i: v for i, v in enumerate(_connections(z, main) or [])},
                "keptParts": {i: v for i, v in enumerate(_kept(z))}}


def _dump_tree(n):
    return (n["type"], n["target"], n["size"], tuple(_dump_tree(c) for c in n["parts"]))


def dump_view(doc):
    out = {"customXml": {}, "xmlMaps": {0: None}, "connections": {}, "keptParts": {}}
    for i, s in enumerate(doc.get("customXml") or []):
        if s["kind"] == "data":
            out["customXml"][i] = ("data", s["name"], s["size"], tuple((p["name"].lstrip("/"), p["size"])
                                                                     for p in s["properties"]))
        else:
            out["customXml"][i] = ("xml", s["name"], s["size"], tuple(p["name"] for p in s["properties"]),
                                   s.get("itemId"), tuple(s.get("schemaRefs", [])), s.get("text"))
    m = doc.get("xmlMaps")
    if m is not None:
        schemas = tuple((s["id"], s["schemaRef"], s["namespace"], s["schemaLanguage"], s["content"] > 0)
                        for s in m["schemas"])
        maps = tuple((x["id"], x["name"], x["rootElement"], x["schemaId"], x["showImportExportValidationErrors"],
                      x["autoFit"], x["append"], x["preserveSortAFLayout"], x["preserveFormat"],
                      (x["dataBinding"]["dataBindingName"], x["dataBinding"]["fileBinding"],
                       x["dataBinding"]["connectionId"], x["dataBinding"]["fileBindingName"],
                       x["dataBinding"]["dataBindingLoadMode"], x["dataBinding"]["content"] > 0)) for x in m["maps"])
        out["xmlMaps"][0] = (m["selectionNamespaces"], schemas, maps)
    types = {0: None}
    for i, c in enumerate(doc.get("connections") or []):
        blocks = tuple(k for k in ("dbPr", "olapPr", "webPr", "textPr", "parameters") if c.get(k) is not None)
        tables = tuple(c["webPr"]["tables"]) if c.get("webPr") else ()
        names = ("", "text", "MDY", "DMY", "YMD", "MYD", "DYM", "YDM", "skip", "EMD")
        fields = tuple((names[f["type"]] if f["type"] else None, f["position"])
                       for f in c["textPr"]["fields"]) if c.get("textPr") else ()
        params = tuple((p["name"], p["boolean"] is not None, p["double"] is not None, p["integer"] is not None,
                        p["string"], p["cell"]) for p in (c.get("parameters") or []))
        out["connections"][i] = (c["name"], c["id"], c["type"], blocks, tables, fields, params)
    del types
    for i, n in enumerate(doc.get("keptParts") or []):
        out["keptParts"][i] = _dump_tree(n)
    return out
