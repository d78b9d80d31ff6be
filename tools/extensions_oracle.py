"""The extLst children a package keeps verbatim, counted with zipfile and python3-lxml (an oracle
apart from the library's XML reader). Used by dump-compare.py.

  extensions  per (place, uri): the number of children of the extLst of the workbook part
              (place "workbook") and of each worksheet part (place: the sheet's position) that no
              reader takes; a child that is not an ext counts under the uri "". The workbook's
              pivot-cache, slicer-cache and timeline-cache extensions and the sheets' x14
              conditional-format and validation extensions are read into the model, uris
              compared ignoring letter case; an empty extLst is kept whole elsewhere and not
              counted.
"""
import posixpath
import zipfile
from collections import Counter

from lxml import etree

PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
REL_NS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "http://purl.oclc.org/ooxml/officeDocument/relationships")
WORKBOOK_READ = {"{876f7934-8845-4945-9796-88d515c7aa90}", "{841e416b-1ef1-43b6-ab56-02d37102cbd5}",
                 "{a2cb5862-8e78-49c6-8d9d-af26e26adb89}", "{bbe1a952-aa13-448e-aadc-164f8a28a991}",
                 "{46be6895-7355-4a93-b00e-2c351335b9c9}", "{d0ca8ca8-9f24-4464-bf8e-62219dcf47f9}"}
SHEET_READ = {"{78c0d931-6437-407d-a8ee-f0aad7539e65}", "{cce6a557-97bc-4b89-adb6-d9c93caab3df}"}


def _local(tag):
    return etree.QName(tag).localname if isinstance(tag, str) else None


def _rels(z, part):
    folder, name = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    if rels not in z.namelist():
        return {}
    out = {}
    for r in etree.fromstring(z.read(rels)).iter("{%s}Relationship" % PKG_REL):
        target = r.get("Target", "")
        if r.get("TargetMode") == "External":
            continue
        path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        out[r.get("Id")] = (r.get("Type", ""), path)
    return out


def _count(root, taken):
    counts = Counter()
    for lst in root:
        if _local(lst.tag) != "extLst" or len(lst) == 0:
            continue
        for child in lst:
            name = _local(child.tag)
            if name is None:
                continue
            uri = child.get("uri", "") if name == "ext" else ""
            if name == "ext" and uri.lower() in taken:
                continue
            counts[uri] += 1
    return counts


def view(path):
    """{(place, uri): count} of the package at path."""
    out = {}
    with zipfile.ZipFile(path) as z:
        book = next((p for t, p in _rels(z, "").values() if t.endswith("/officeDocument")), None)
        if book is None or book not in z.namelist():
            return out
        root = etree.fromstring(z.read(book))
        for uri, n in _count(root, WORKBOOK_READ).items():
            out[("workbook", uri)] = n
        rels = _rels(z, book)
        sheets = next((c for c in root if _local(c.tag) == "sheets"), [])
        for i, sheet in enumerate(c for c in sheets if _local(c.tag) == "sheet"):
            rid = next((sheet.get("{%s}id" % ns) for ns in REL_NS if sheet.get("{%s}id" % ns)), None)
            target = rels.get(rid)
            if not target or target[1] not in z.namelist():
                continue
            part = etree.fromstring(z.read(target[1]))
            if _local(part.tag) != "worksheet":
                continue
            for uri, n in _count(part, SHEET_READ).items():
                out[(i, uri)] = n
    return out


def dump_view(doc):
    """The same counts from a tabulo-dump document."""
    counts = Counter()
    for e in doc.get("extensions") or []:
        counts[("workbook", e["uri"])] += 1
    for i, s in enumerate(doc["sheets"]):
        for e in s.get("extensions") or []:
            counts[(i, e["uri"])] += 1
    return dict(counts)
