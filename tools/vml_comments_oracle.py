"""An independent reading of the comments of package sheets, from their XML: the comments parts
(cell, author, text) and the comment shapes of the VML parts (the columns and rows of x:Anchor,
and whether the style hides them), for the dump comparison's "xml" oracle."""
import posixpath
import re
import zipfile

from lxml import etree

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
STRICT_MAIN = "{http://purl.oclc.org/ooxml/spreadsheetml/main}"
PKG_REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
OFFICE_REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
STRICT_REL = "{http://purl.oclc.org/ooxml/officeDocument/relationships}"
X = "{urn:schemas-microsoft-com:office:excel}"


def _rels(z, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    out = {}
    if path not in z.namelist():
        return out
    for r in etree.fromstring(z.read(path)).iter(PKG_REL + "Relationship"):
        if r.get("TargetMode") == "External":
            continue
        target = r.get("Target")
        full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        out[r.get("Id")] = (r.get("Type").rsplit("/", 1)[-1], full)
    return out


def _sheet_parts(z):
    root_rels = _rels(z, "")
    book = next(t for kind, t in root_rels.values() if kind == "officeDocument")
    rels = _rels(z, book)
    wb = etree.fromstring(z.read(book))
    out = []
    for s in wb.iter(MAIN + "sheet", STRICT_MAIN + "sheet"):
        rid = s.get(OFFICE_REL + "id") or s.get(STRICT_REL + "id")
        out.append(rels.get(rid, (None, None))[1])
    return out


def _text(node):
    # The runs' texts; phonetic runs are no part of the comment.
    return "".join(t.text or "" for t in node.iter() if t.tag.endswith("}t") and not any(
        a.tag.endswith("}rPh") for a in t.iterancestors()))


def view(path):
    """{"commentsPart": {(sheet, cell): (author, text)}, "commentBoxes": {(sheet, cell): (...)}}"""
    parts, boxes = {}, {}
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        for si, part in enumerate(_sheet_parts(z), 1):
            if not part or part not in names:
                continue
            for kind, target in _rels(z, part).values():
                if target not in names:
                    continue
                if kind == "comments":
                    root = etree.fromstring(z.read(target))
                    authors = [a.text or "" for a in root.iter(MAIN + "author", STRICT_MAIN + "author")]
                    for c in root.iter(MAIN + "comment", STRICT_MAIN + "comment"):
                        a = int(c.get("authorId", "-1"))
                        texts = [t for t in c if t.tag.endswith("}text")]
                        parts[(si, c.get("ref"))] = (authors[a] if 0 <= a < len(authors) else "",
                                                     _text(texts[0]) if texts else "")
                elif kind == "vmlDrawing":
                    root = etree.fromstring(z.read(target), etree.XMLParser(recover=True))
                    for shape in root.iter("{urn:schemas-microsoft-com:vml}shape"):
                        data = shape.find(X + "ClientData")
                        if data is None or data.get("ObjectType") != "Note":
                            continue
                        row, col, anchor = data.find(X + "Row"), data.find(X + "Column"), data.find(X + "Anchor")
                        if row is None or col is None or anchor is None:
                            continue
                        n = [int(p.strip() or 0) for p in anchor.text.split(",")]
                        if len(n) != 8:
                            continue
                        style = {k.strip(): v.strip() for k, _, v in
                                 (p.partition(":") for p in (shape.get("style") or "").split(";"))}
                        cell = _cell(int(row.text), int(col.text))
                        boxes[(si, cell)] = (n[0], n[2], n[4], n[6], style.get("visibility") != "hidden")
    # Only the shapes whose comment the comments part has make comments.
    boxes = {k: b for k, b in boxes.items() if k in parts}
    return {"commentsPart": parts, "commentBoxes": boxes}


def _cell(row, col):
    letters = ""
    c = col + 1
    while c:
        c, r = divmod(c - 1, 26)
        letters = chr(65 + r) + letters
    return "%s%d" % (letters, row + 1)


def dump_view(doc):
    parts, boxes = {}, {}
    for si, s in enumerate(doc["sheets"], 1):
        for c in s.get("comments") or []:
            parts[(si, c["cell"])] = (c["author"], c["text"])
            b = c["box"] or {}
            boxes[(si, c["cell"])] = (b.get("col1"), b.get("row1"), b.get("col2"), b.get("row2"), c["visible"])
    return {"commentsPart": parts, "commentBoxes": boxes}
