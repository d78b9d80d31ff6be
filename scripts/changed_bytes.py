"""The changed-byte variants every package sweep runs beside its own: one byte of a part's text
replaced, by an "X" and by its complement (XOR 0xFF), at every byte of

- the root element's start tag (its name, its namespace declarations and their URIs);
- every start tag that names a relationship (drawing, legacyDrawing, legacyDrawingHF, hyperlink,
  sheet, tablePart, externalReference, a chart reference: any start tag with an attribute of the
  relationships namespace);
- every relationship of every relationships part;
- the first and last EDGE_BYTES bytes of every part (the declaration, the root, the last end tags).

    import changed_bytes            # with scripts/ on sys.path
    tally, counts, listed = changed_bytes.sweep(tool, packages, whole_docs, dump, jobs=3, ...)

Beside them, the names set: in every part of the sweeps' own bases (tests/data/WholeWriters, one
workbook of every part kind from each of three writers), the first and the last byte of every
element name (of the local name too, where a prefix stands before it) and the first byte of every
attribute name (of its local name too), each replaced by an "X": a name the reader may not know at
its place, which it must tell or read as it would without it.

    tally, counts, listed = changed_bytes.sweep(..., names=True)

A variant is judged by scripts/silence.py against its whole package: a model that differs with no
new report naming the damaged part (for a relationships part: it or the part it belongs to) is a
failure, silent or told of another part. Where the byte lies in an attribute value or in an element's text the
judge is given the old and the new text, so that a value that reads as the file now writes it is
"as written", no loss (a well-formed value the reader takes as it stands: only the zip checksum,
which the variant writes anew, could tell of it). Where the byte lies in a name, the judge is given
the old and the new character instead, for an extension list the model keeps as text.
"""
import codecs
import collections
import functools
import html
import os
import re
import struct
import sys
import tempfile
import zipfile
import zlib

import forked_pool
import silence

EDGE_BYTES = 64
TAG = re.compile(rb"<(/?)([A-Za-z_][\w.\-:]*)([^<>]*)>", re.S)
ATTR = re.compile(rb"([A-Za-z_][\w.\-]*(?::[\w.\-]+)?)\s*=\s*(\"[^\"]*\"|'[^']*')", re.S)
REL_TAG = re.compile(rb"<(?:\w+:)?Relationship\b[^>]*>", re.S)
RELATIONSHIPS_NS = (b"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                    b"http://purl.oclc.org/ooxml/officeDocument/relationships")
XMLNS = re.compile(rb"xmlns:([\w.\-]+)\s*=\s*[\"']([^\"']*)[\"']")


def text_part(name):
    """Whether a zip entry is a part of XML text the sweep changes."""
    return not name.endswith("/") and name.lower().endswith((".xml", ".rels", ".vml"))


def relationship_prefixes(data):
    return {m.group(1) for m in XMLNS.finditer(data) if m.group(2) in RELATIONSHIPS_NS}


def site_offsets(name, data, edges=EDGE_BYTES):
    """The offsets of the bytes the sweep changes in a part, in order."""
    offsets = set()
    tags = [m for m in TAG.finditer(data) if not m.group(2).startswith((b"?", b"!"))]
    if tags:
        offsets.update(range(tags[0].start(), tags[0].end()))
    prefixes = relationship_prefixes(data)
    if prefixes:
        for m in tags:
            if m.group(1):
                continue
            if any(a.group(1).split(b":")[0] in prefixes and b":" in a.group(1) for a in ATTR.finditer(m.group(3))):
                offsets.update(range(m.start(), m.end()))
    if name.lower().endswith(".rels"):
        for m in REL_TAG.finditer(data):
            offsets.update(range(m.start(), m.end()))
    n = len(data)
    offsets.update(range(min(edges, n)))
    offsets.update(range(max(n - edges, 0), n))
    return sorted(offsets)


def sites(name, data, edges=EDGE_BYTES):
    """(offset, new byte) of every variant of a part."""
    out = []
    for offset in site_offsets(name, data, edges):
        b = data[offset]
        for new in (ord("X"), b ^ 0xFF):
            if new != b:
                out.append((offset, new))
    return out


def name_offsets(data):
    """The offsets of the names set in a part: the first and last byte of every element name, in start
    and end tags, and the first byte of every attribute name; for a prefixed name, the first byte of
    its local name as well."""
    offsets = set()
    for m in TAG.finditer(data):
        start = m.start(2)
        name = m.group(2)
        offsets.update((start, start + len(name) - 1))
        if b":" in name:
            offsets.add(start + name.index(b":") + 1)
        if m.group(1):
            continue
        for a in ATTR.finditer(data, m.start(3), m.end(3)):
            offsets.add(a.start(1))
            if b":" in a.group(1):
                offsets.add(a.start(1) + a.group(1).index(b":") + 1)
    return sorted(o for o in offsets if data[o] != ord("X"))


NAME_BASES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "data",
                          "WholeWriters")


def name_bases(packages):
    """The packages the names set runs over: the sweeps' own bases."""
    return [p for p in packages if os.path.dirname(os.path.abspath(p)) == NAME_BASES]


# Kinds of part the names set is counted by, by entry name.
PART_KINDS = [(re.compile(pattern, re.I), kind) for pattern, kind in [
    (r"(^|/)_rels/[^/]*\.rels$", "relationships"),
    (r"^\[Content_Types\]\.xml$", "content types"),
    (r"^xl/workbook\.xml$", "workbook"),
    (r"^xl/worksheets/[^/]+\.xml$", "cells"),
    (r"^xl/styles\.xml$", "styles"),
    (r"^xl/sharedStrings\.xml$", "shared strings"),
    (r"^xl/drawings/[^/]+\.vml$", "vml"),
    (r"^xl/drawings/[^/]+\.xml$", "drawings"),
    (r"^xl/charts/[^/]+\.xml$", "charts"),
    (r"^xl/theme/[^/]+\.xml$", "theme"),
    (r"^xl/comments(/[^/]+|[^/]*)\.xml$", "comments"),
    (r"^xl/tables/[^/]+\.xml$", "tables"),
    (r"^xl/externalLinks/[^/]+\.xml$", "external links"),
    (r"^docProps/[^/]+\.xml$", "properties"),
]]


def part_kind(name):
    return next((kind for pattern, kind in PART_KINDS if pattern.search(name)), "other")


def changed(data, offset, new):
    return data[:offset] + bytes([new]) + data[offset + 1:]


def _decoded(raw):
    """Text as the file gives it: UTF-8 with line ends made LF (as XML reads them) and references
    decoded; None when it is not UTF-8."""
    try:
        return html.unescape(raw.decode("utf-8").replace("\r\n", "\n").replace("\r", "\n"))
    except UnicodeDecodeError:
        return None


# Custom XML items: the load keeps their bytes and gives their text decoded as the bytes say, up to the
# first byte that does not decode; an item whose text does not decode whole, or that is no whole XML
# document, is told naming it, so a changed byte reads "as written" only where the whole item decodes.
KEPT_AS_BYTES = re.compile(r"^/?customXml/item\d+\.xml$", re.I)


def reader_encoding(data):
    """The encoding the library reads a part kept as bytes in (a custom XML item): its byte order
    mark or the zero bytes of its first characters, else the encoding its declaration names, else
    UTF-8."""
    if data[:4] == b"\0\0\xfe\xff" or (data[:3] == b"\0\0\0" and data[3:4] != b"\0"):
        return "utf-32-be"
    if data[:4] == b"\xff\xfe\0\0" or (data[:1] != b"\0" and data[1:4] == b"\0\0\0"):
        return "utf-32-le"
    if len(data) >= 5:
        if data[:2] == b"\xfe\xff" and data[2] != 0 or data[0] == 0 and data[1] != 0:
            return "utf-16-be"
        if data[:2] == b"\xff\xfe" and data[2] != 0 or data[0] != 0 and data[1] == 0:
            return "utf-16-le"
    m = re.match(rb"<\?xml[^>]*?encoding\s*=\s*[\"']([A-Za-z0-9._:\-]+)[\"']", data)
    if m:
        try:
            return codecs.lookup(m.group(1).decode("ascii")).name
        except LookupError:
            pass
    return "utf-8"


def _written_kept(data, offset, new, encoding):
    """written() for a part the load keeps as bytes and gives as one text: the whole text before and
    after, decoded as the reader decodes them (None where they do not decode)."""
    try:
        return data.decode(encoding), changed(data, offset, new).decode(reader_encoding(changed(data, offset, new)))
    except UnicodeDecodeError:
        return None


def written(data, offset, new, encoding=None):
    """(old text, new text) of the attribute value or element text the byte lies in, or None when
    it lies in markup (a name, a quote, a "<", the space between attributes) or the new text does
    not decode (which the reader tells of). encoding: that of a part the load keeps as bytes
    (reader_encoding), whose whole text is given, decoded as the reader decodes it; other parts are
    UTF-8."""
    if encoding:
        return _written_kept(data, offset, new, encoding)
    lt = data.rfind(b"<", 0, offset + 1)
    gt = data.rfind(b">", 0, offset)
    if data[offset:offset + 1] in (b"<", b">"):
        return None
    if lt > gt:
        end = data.find(b">", offset)
        if end < 0:
            return None
        for a in ATTR.finditer(data, lt, end + 1):
            start, stop = a.start(2) + 1, a.end(2) - 1
            if start <= offset < stop:
                old = data[start:stop]
                new_value = old[:offset - start] + bytes([new]) + old[offset - start + 1:]
                o, w = _decoded(old), _decoded(new_value)
                return None if o is None or w is None else (o, w)
        return None
    stop = data.find(b"<", offset)
    if stop < 0:
        return None
    old = data[gt + 1:stop]
    new_text = old[:offset - gt - 1] + bytes([new]) + old[offset - gt:]
    o, w = _decoded(old), _decoded(new_text)
    return None if o is None or w is None else (o, w)


@functools.lru_cache(maxsize=None)
def package_bytes(source):
    with open(source, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(source) as z:
        return raw, z.infolist()


def write_part(source, part, data, target):
    """Writes the package with the part's content replaced: the other entries' compressed bytes
    are copied as they stand, the part is deflated anew (with its own checksum). Local headers are
    written from the central directory, without data descriptors."""
    raw, infos = package_bytes(source)
    out = bytearray()
    central = bytearray()
    for info in infos:
        name = info.filename.encode("utf-8")
        flags = 0x800 if not info.filename.isascii() else 0
        if info.filename == part:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            body = c.compress(data) + c.flush()
            method, crc, size = zipfile.ZIP_DEFLATED, zlib.crc32(data), len(data)
        else:
            h = info.header_offset
            n, m = struct.unpack("<HH", raw[h + 26:h + 30])
            begin = h + 30 + n + m
            body = raw[begin:begin + info.compress_size]
            method, crc, size = info.compress_type, info.CRC, info.file_size
        y, mo, d, hh, mi, ss = info.date_time
        dostime = hh << 11 | mi << 5 | ss // 2
        dosdate = max(y - 1980, 0) << 9 | mo << 5 | d
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dostime, dosdate, crc, len(body), size,
                           len(name), 0) + name + body
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, dostime, dosdate, crc,
                               len(body), size, len(name), 0, 0, 0, 0, 0, offset) + name
    where = len(out)
    out += central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos), len(central), where, 0)
    with open(target, "wb") as f:
        f.write(out)


def variants_of(packages, edges=EDGE_BYTES, names=False, part_pattern=None):
    """(package, part, offset, new byte) of every changed-byte variant of the packages, or with names
    of the names set; with part_pattern (a regular expression), only those of the parts whose name
    it finds."""
    out = []
    for path in packages:
        found = []
        try:
            with zipfile.ZipFile(path) as z:
                for info in z.infolist():
                    if not text_part(info.filename) or (part_pattern and not re.search(part_pattern, info.filename)):
                        continue
                    data = z.read(info.filename)
                    if names:
                        found += [(path, info.filename, o, ord("X")) for o in name_offsets(data)]
                    else:
                        found += [(path, info.filename, o, n) for o, n in sites(info.filename, data, edges)]
        except (zipfile.BadZipFile, zlib.error, OSError, EOFError, NotImplementedError, RuntimeError):
            # A package whose own entries do not read is a damage fixture: its parts cannot be
            # written back changed.
            continue
        out += found
    return out


def sweep(tool, packages, whole_docs, dump, jobs=3, batch=40, every=1, every_from=0, limit=None, keep=None,
          progress=None, edges=EDGE_BYTES, names=False, part_pattern=None):
    """Runs the changed-byte variants of the packages (with names, the names set of the own bases
    among them) through tool (dump(tool, files) gives (document, sanitizer report) of each) and
    judges each against whole_docs[package]. Gives the tally, the counts ("variants", "sanitizer",
    and (part kind, verdict)) and the labels of the failing variants and of those with a sanitizer
    report."""
    bases = [p for p in packages if p in whole_docs and "error" not in whole_docs[p]]
    variants = variants_of(name_bases(bases) if names else bases, edges, names, part_pattern)
    if every > 1:
        variants = variants[every_from % every::every]
    if limit is not None:
        variants = variants[:limit]
    parts = {}
    for path, part, _, _ in variants:
        if (path, part) not in parts:
            with zipfile.ZipFile(path) as z:
                parts[(path, part)] = z.read(part)
    tally = silence.Tally()
    counts = collections.Counter()
    listed = []
    with tempfile.TemporaryDirectory() as tmp:
        def run(first):
            chunk = variants[first:first + batch]
            files = []
            for i, (path, part, offset, new) in enumerate(chunk):
                target = os.path.join(tmp, "b%07d%s" % (first + i, os.path.splitext(path)[1]))
                write_part(path, part, changed(parts[(path, part)], offset, new), target)
                files.append(target)
            docs = dump(tool, files)
            results = []
            for (path, part, offset, new), (doc, report), file in zip(chunk, docs, files):
                data = parts[(path, part)]
                w = written(data, offset, new, reader_encoding(data) if KEPT_AS_BYTES.search(part) else None)
                # A name's character changed, for what the model keeps as text.
                markup = (chr(data[offset]), chr(new)) if w is None and data[offset] < 0x80 and new < 0x80 else None
                verdict, where = silence.judge(whole_docs[path], doc, w, markup=markup, part=part)
                # The reports' places are judged here, so that the documents need not be kept.
                places = (len(doc.get("reports") or []),) + silence.unplaced(doc) \
                    if "error" not in doc and silence.is_package(doc) else None
                results.append(((path, part, offset, new), verdict, where, report, places))
                if verdict in ("silent", "told elsewhere") and keep:
                    os.makedirs(keep, exist_ok=True)
                    os.replace(file, os.path.join(keep, "%s-%s-%d-%02X%s" % (
                        os.path.splitext(os.path.basename(path))[0], part.replace("/", "_"), offset, new,
                        os.path.splitext(path)[1])))
                elif os.path.exists(file):
                    os.unlink(file)
            return results

        done = 0
        for results in forked_pool.map_forked(run, range(0, len(variants), batch), jobs):
            for (path, part, offset, new), verdict, where, report, places in results:
                label = "%s %s@%d=%02X" % (os.path.relpath(path), part, offset, new)
                tally.count(label, verdict, where)
                if places:
                    tally.count_places(label, *places)
                counts["variants"] += 1
                counts[(part_kind(part), verdict)] += 1
                if report:
                    counts["sanitizer"] += 1
                    listed.append(label + " sanitizer: " + report)
                if verdict in ("silent", "told elsewhere"):
                    listed.append(label + " %s: first difference at %s" % (verdict, where))
            done += len(results)
            if progress and done // progress != (done - len(results)) // progress:
                print("... %s %d of %d" % ("names" if names else "changed bytes", done, len(variants)),
                      flush=True, file=sys.stderr)
    return tally, counts, listed


VERDICTS = ("silent", "told elsewhere", "told", "refused", "as written", "whole")


def summary(tally, counts, what="changed-byte variants"):
    c = tally.counts
    return ("%s %d: silent %d, told elsewhere %d, told %d, refused %d, whole %d, as written %d; sanitizer reports %d"
            % (what, counts["variants"], c["silent"], c["told elsewhere"], c["told"], c["refused"], c["whole"],
               c["as written"], counts["sanitizer"]))


def by_kind(counts):
    """The verdicts by kind of part, a line each."""
    kinds = sorted({k[0] for k in counts if isinstance(k, tuple)})
    lines = ["  %-15s %s" % ("part kind", " ".join("%14s" % v for v in VERDICTS))]
    for kind in kinds:
        lines.append("  %-15s %s" % (kind, " ".join("%14d" % counts[(kind, v)] for v in VERDICTS)))
    return "\n".join(lines)


def add_arguments(ap):
    """The options every sweep gives the changed-byte variants."""
    ap.add_argument("--no-changes", action="store_true", help="run no changed-byte variants")
    ap.add_argument("--changes-only", action="store_true", help="run the changed-byte variants alone")
    ap.add_argument("--changes-every", type=int, default=1,
                    help="only every Nth changed-byte variant (a sample spread over every package and part)")
    ap.add_argument("--changes-from", type=int, default=0, help="with --changes-every, the first variant taken")
    ap.add_argument("--changes-limit", type=int, help="at most this many changed-byte variants")
    ap.add_argument("--changes-keep", help="copy the silent changed-byte variants into this folder")
    ap.add_argument("--no-names", action="store_true", help="run no variants of the names set")
    ap.add_argument("--names-only", action="store_true",
                    help="run the names set alone (no changed-byte variants, none of the sweep's own)")
    ap.add_argument("--names-every", type=int, default=1,
                    help="only every Nth variant of the names set (a sample, for the sanitizer build)")
    ap.add_argument("--names-from", type=int, default=0, help="with --names-every, the first variant taken")
    ap.add_argument("--names-keep", help="copy the failing variants of the names set into this folder")
    ap.add_argument("--names-list", type=int, default=40, help="list this many failing variants of the names set")
    ap.add_argument("--parts", help="only the changed-byte and names variants of the parts whose name this regular "
                                    "expression finds (the reader a change touched)")


def run_from_args(args, packages, whole_docs, dump, jobs=3):
    """Runs the changed-byte variants and the names set as the options say and prints their figures
    and the first failing ones (nothing of the changed bytes with --no-changes or --names-only,
    nothing of the names with --no-names). Gives the number of failures: variants silent or told of
    another part, and sanitizer reports."""
    failures = 0
    if not args.no_changes and not args.names_only:
        tally, counts, listed = sweep(args.dump, packages, whole_docs, dump, jobs=jobs, every=args.changes_every,
                                      every_from=args.changes_from, limit=args.changes_limit,
                                      keep=args.changes_keep, progress=5000, part_pattern=args.parts)
        print(summary(tally, counts))
        print(tally.summary())
        for line in listed[:40]:
            print("  " + line)
        failures += tally.failures() + counts["sanitizer"]
    if not args.no_names:
        tally, counts, listed = sweep(args.dump, packages, whole_docs, dump, jobs=jobs, every=args.names_every,
                                      every_from=args.names_from, keep=args.names_keep, progress=5000, names=True,
                                      part_pattern=args.parts)
        print(summary(tally, counts, "names set"))
        print(by_kind(counts))
        print(tally.summary())
        for line in listed[:args.names_list]:
            print("  " + line)
        failures += tally.failures() + counts["sanitizer"]
    return failures
