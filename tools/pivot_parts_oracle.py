"""What a package's pivot parts and query-table parts hold, read with zipfile and python3-lxml (an
oracle apart from the library's XML reader), in the form the dump's kept texts are compared in.
Used by dump-compare.py.

Every element is compared as exclusive canonical XML (C14N): the same element written with other
prefixes, other namespace declarations, attribute quotes or empty-element forms compares equal.
The dump's texts are parsed inside an element that declares the namespaces of the part's root,
as the texts stand inside that root when they are written back.

  pivotCaches  per (list, cacheId): the root's attributes as the model keeps them (invalid="true"
               first, then all but id, invalid, refreshOnLoad and upgradeOnRefresh, in order) and
               the children kept as text: every child of pivotCacheDefinition but a cacheSource,
               whose children other than worksheetSource and consolidation stand in its place
               (a cacheSource of type "external" is kept whole)
  pivotTables  per (sheet, name): the root's attributes as kept (all but those four) and every
               child of pivotTableDefinition but location
  queryTables  per (sheet, table displayName): the root of the query-table part of a table part
               that has exactly one
"""
import posixpath
import zipfile

from lxml import etree

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
REL_NS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "http://purl.oclc.org/ooxml/officeDocument/relationships")
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
X15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"
EXT_LISTS = {"{876F7934-8845-4945-9796-88D515C7AA90}": 1, "{841E416B-1EF1-43B6-AB56-02D37102CBD5}": 2}
TIMELINE_CACHES = "{A2CB5862-8E78-49C6-8D9D-AF26E26ADB89}"
DROPPED = ("id", "invalid", "refreshOnLoad", "upgradeOnRefresh")


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else None


def canonical(element):
    return etree.tostring(element, method="c14n", exclusive=True).decode("utf-8")


def canonical_text(text, nsmap):
    """A kept text as canonical XML, read inside an element that declares nsmap."""
    decls = "".join(' xmlns%s="%s"' % (":" + p if p else "", u) for p, u in nsmap.items())
    wrapper = etree.fromstring(("<wrap%s>%s</wrap>" % (decls, text)).encode("utf-8"))
    return canonical(wrapper[0])


def attribute_texts(root, cache):
    kept = ["invalid=true"] if cache else []
    for name, value in root.attrib.items():
        if local(name) not in DROPPED:
            kept.append("%s=%s" % (name, value))
    return kept


class Package:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = set(self.zip.namelist())

    def xml(self, part):
        return etree.fromstring(self.zip.read(part)) if part in self.names else None

    def rels(self, part):
        """(id, type's last segment, target part) of the part's relationships, in file order."""
        folder, name = posixpath.split(part)
        root = self.xml(posixpath.join(folder, "_rels", name + ".rels"))
        result = []
        for r in root if root is not None else []:
            if r.get("TargetMode") == "External":
                continue
            target = r.get("Target", "")
            target = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            result.append((r.get("Id"), r.get("Type", "").rsplit("/", 1)[-1], target))
        return result


def workbook_part(pkg):
    for _id, kind, target in pkg.rels(""):
        if kind == "officeDocument":
            return target
    return None


def rel_id(element):
    for ns in REL_NS:
        v = element.get("{%s}id" % ns)
        if v is not None:
            return v
    return None


def cache_elements(workbook):
    """(list, pivotCache element) of the workbook's lists, as the model reads them."""
    for child in workbook:
        if local(child.tag) == "pivotCaches":
            for c in child:
                if local(c.tag) == "pivotCache":
                    yield 0, c
        elif local(child.tag) == "extLst":
            for ext in child:
                uri = (ext.get("uri") or "").upper()
                for block in ext:
                    if uri == TIMELINE_CACHES and block.tag == "{%s}timelineCachePivotCaches" % X15:
                        which = 0
                    elif uri in EXT_LISTS and local(block.tag) == "pivotCaches":
                        which = EXT_LISTS[uri]
                    else:
                        continue
                    for c in block:
                        if local(c.tag) == "pivotCache":
                            yield which, c


def cache_view(root):
    kept = []
    for child in root:
        if not isinstance(child.tag, str):
            continue
        if local(child.tag) == "cacheSource" and child.get("type") != "external":
            kept += [canonical(c) for c in child
                     if isinstance(c.tag, str) and local(c.tag) not in ("worksheetSource", "consolidation")]
        else:
            kept.append(canonical(child))
    return {"attributes": attribute_texts(root, True), "kept": kept}


def table_view(root):
    kept = [canonical(c) for c in root if isinstance(c.tag, str) and local(c.tag) != "location"]
    return {"attributes": attribute_texts(root, False), "kept": kept}


def view(path):
    """{"pivotCaches": {(list, id): ...}, "pivotTables": {(sheet, name): ...},
    "queryTables": {(sheet, displayName): canonical root}, "nsmaps": {...}}"""
    pkg = Package(path)
    wb_part = workbook_part(pkg)
    out = {"pivotCaches": {}, "pivotTables": {}, "queryTables": {}, "nsmaps": {}}
    wb = pkg.xml(wb_part) if wb_part else None
    if wb is None:
        return out
    targets = {rid: target for rid, _kind, target in pkg.rels(wb_part)}
    for which, c in cache_elements(wb):
        part = targets.get(rel_id(c))
        root = pkg.xml(part) if part else None
        if root is None or local(root.tag) != "pivotCacheDefinition":
            continue
        key = (which, int(c.get("cacheId", "-1")))
        out["pivotCaches"][key] = cache_view(root)
        out["nsmaps"][("cache",) + key] = dict(root.nsmap)
    sheets = [s for s in wb if local(s.tag) == "sheets"]
    for index, s in enumerate(sheets[0] if sheets else [], start=1):
        part = targets.get(rel_id(s))
        if not part:
            continue
        for _rid, kind, target in pkg.rels(part):
            if kind == "pivotTable":
                root = pkg.xml(target)
                if root is not None and local(root.tag) == "pivotTableDefinition":
                    out["pivotTables"][(index, root.get("name", ""))] = table_view(root)
                    out["nsmaps"][("table", index, root.get("name", ""))] = dict(root.nsmap)
            elif kind == "table":
                table = pkg.xml(target)
                queries = [t for _r, k, t in pkg.rels(target) if k == "queryTable"]
                if table is not None and len(queries) == 1:
                    query = pkg.xml(queries[0])
                    if query is not None:
                        out["queryTables"][(index, table.get("displayName", ""))] = canonical(query)
    return out


def dump_view(doc, theirs):
    """The dump's side of the comparison, its texts made canonical with the namespaces of the
    part each stands in."""
    ours = {"pivotCaches": {}, "pivotTables": {}, "queryTables": {}}

    def kept(texts, nsmap):
        try:
            return [canonical_text(t, nsmap) for t in texts]
        except etree.XMLSyntaxError as e:
            return ["<not XML: %s>" % e]

    for c in doc.get("pivotCaches") or []:
        key = (c.get("list", 0), c["id"])
        nsmap = theirs["nsmaps"].get(("cache",) + key, {None: MAIN})
        ours["pivotCaches"][key] = {"attributes": c.get("attributes"), "kept": kept(c.get("kept") or [], nsmap)}
    for s in doc["sheets"]:
        for t in (s.get("pivotTables") or {}).get("tables") or []:
            if "kept" not in t:
                continue
            nsmap = theirs["nsmaps"].get(("table", s["index"], t["name"]), {None: MAIN})
            ours["pivotTables"][(s["index"], t["name"])] = {"attributes": t.get("attributes"),
                                                            "kept": kept(t["kept"], nsmap)}
        for t in s.get("tables") or []:
            if t.get("queryTableXml") is not None:
                ours["queryTables"][(s["index"], t["displayName"])] = kept([t["queryTableXml"]], {})[0]
    return ours
