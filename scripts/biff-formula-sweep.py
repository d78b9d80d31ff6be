#!/usr/bin/python3
"""Opens the BIFF8 workbooks of the shared corpus with the first formula of each reader of binary
formulas changed, and counts the variants that still open with every cell of the other records
as it was.

    /usr/bin/python3 scripts/biff-formula-sweep.py [--dump build/rel/tools/tabulo-dump] [--corpus DIR]
        [--jobs N] [--random N] [--modes plain,recovery,virtual] [--every N] [--also FILE|DIR ...] [--list]

The readers of formulas ("caller kinds"): cell FORMULA, SHRFMLA, ARRAY, NAME, conditional-format
rules (CF) and rules of the newer kind (CF12), validations (DV), chart series links (AI), the
formulas of drawing objects (OBJ subrecords: macro, scroll bar, check box, picture and list box
links) and text boxes (TXO). In each workbook stream the first formula of each kind whose token
part is long enough is written three times over, its length unchanged:

  unknown-ptg  its first token is 0x1A, a token no BIFF8 formula holds
  xti-past     its tokens are a ptgRef3d through EXTERNSHEET entry 0xFFF0, past any table
  wrong-count  its tokens are DVAR(1): a tFuncVar of a function that takes 3 arguments

(the last two fill the rest of the token part with tokens that do nothing: attributes of no kind
and parentheses), and then:

  exp@N, tbl@N  a ptgExp or ptgTbl (pointing at the formula's own cell, or A1) inserted before its
                N-th token (and after the last), the token length and the record growing by 5
                bytes (the sheet offsets of BOUNDSHEET move along); drawing objects and text boxes,
                whose formulas sit inside subrecords, take the pointer in place of their tokens
                instead (exp-lone, tbl-lone), as every other kind does too
  empty         its token length 0, the token bytes left behind it
  cut-length    the record cut right before its token length
  random/K      one byte of its token part set to a random value (--random variants per kind,
                seeded by the workbook and the record, so that every run makes the same ones)

A variant opens whole when tabulo-dump reads it with every cell of the original
and the same value and type in each, the cell of a mutated FORMULA itself aside (it keeps its value
and may lose its formula). The record framing and the dumping are the record sweep's
(scripts/biff-record-sweep.py); with the sanitizer build (`--dump build/test/tools/tabulo-dump`) a
variant whose run writes a sanitizer report is counted apart. Every variant is read with
`tabulo-dump --check-formulas` in each mode of --modes (plain, recovery: the file object's
recovery mode on, virtual: the cells as the read events hand them over); each mode compares with
the original as that mode reads it. The share of the formula texts that read back through the library's own
parser (scripts/formula-read-back.py) is given per mode.

Each mode also judges every variant by scripts/silence.py against the original read the same way:
a variant whose model differs and that reports nothing is a silent loss, counted (by caller kind
and change too) and listed with the judgements above; so are the variants whose reports lack the record, its stream position or
its sheet in their fields.

Most one-byte changes make another valid formula ($E$6 becomes $CF$6): the model shows what the
file now says, and no reader can tell. Such a variant is counted "as written", apart from the
silent losses, when every difference from the whole file's model is a formula text (of a cell, a
name, a rule, a link) and that text, compiled back by the library's own formula compiler
(`tabulo-dump --formula-bytes`, the read-back check that also gives the BIFF8 tokens each text
compiles to), gives exactly the mutated record's token bytes, not the original ones ("exact"): for
a FORMULA the text of its own cell, for a SHRFMLA each cell's text compiled as a shared formula
based on that cell. Where the compiler writes the formula's other tokens in another form than the
writer of the file did (an operand class, a name called through another table), the text must
compile to the bytes the whole file's text compiles to with the file's own byte change made in them,
everything else alike ("same change"). A one-byte change of the high byte of a reference's column
word, whose bits 8-13 the format reserves and no reader keeps, is judged so with those bits as the
file had them ("reserved bits"). Eight more forms are proved from the bytes, each for one kind of
change only:

  wrapped offset    a SHRFMLA whose one changed byte lies in the operand of a relative reference
                    token (ptgRefN, ptgAreaN; its kind unchanged): each cell's text must be the whole
                    file's with the text of that reference at the cell replaced by the changed
                    one's, both computed here from the token bytes and the cell, the relative parts
                    wrapping round the format's grid of 65,536 rows and 256 columns (which the
                    library's compiler never writes)
  other call        a changed function id: the text must compile to the changed tokens, exactly or
                    as a same change, with the operand class of every token left out and a call of
                    a fixed count stored in a tFuncVar taken as the plain call (the compiler gives
                    the operands the classes the new function takes)
  reference error   a formula of one reference-error token (ptgRefErr, ptgAreaErr) shows "#REF!",
                    which the compiler writes as an error constant
  swallowing area   a SHRFMLA whose one changed byte turns a relative reference (ptgRefN) into a
                    relative area (ptgAreaN) of the same class, which takes the 4 bytes after it as
                    its second corner: those must be whole space attributes (whose spaces leave the
                    text) or the rest of the formula; each cell's text must be the whole file's with
                    the reference's text replaced by the area's, both computed here from the bytes
                    and the cell
  wrapped name reference  a NAME whose one changed byte lies in a row or column word of a reference
                    token (its kind and sheet unchanged): its text must be the whole file's with that
                    reference's text replaced by the changed one's, computed here from the bytes, a
                    relative part being a signed offset from A1 round the model's grid
  sheet lost by index  a NAME whose one changed byte lies in a 3-D reference's EXTERNSHEET index,
                    the new entry (read from the stream's EXTERNSHEET record) naming a sheet of the
                    workbook itself that is none (0xFFFE, 0xFFFF, or past the sheets): its text must
                    be the whole file's with the sheet replaced by '#REF!'
  number as shown   a formula whose one changed byte lies in a number constant (ptgNum): its text
                    must compile to the changed tokens with that constant rounded to the 15
                    significant digits a formula's text shows
  derived values    beside a formula text, the items of a validation's literal list must be its new
                    string apart at NUL characters, and a sheet's AutoFilter range the range of the
                    sheet's new _FilterDatabase name; a derived value alone proves nothing.

Nothing else is let pass: a difference in anything but a
formula text, or a text that compiles to other bytes (a token the decoder changed, dropped or read
as something else), stays silent. The figures give the two apart. With --list each silent variant
is printed with its first differences.

Not part of CI; the closing note of the change gives the figures. The last line gives the silent
losses of every mode together ("silent: N"); exit status 1 when there is one, or a variant's run
writes a sanitizer report, crashes or hangs; 0 otherwise.
"""
import argparse
import collections
import importlib.util
import json
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

import olefile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import silence  # noqa: E402
_spec = importlib.util.spec_from_file_location("biff_record_sweep", os.path.join(ROOT, "scripts", "biff-record-sweep.py"))
sweep = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sweep)

MODE_ARGS = {"plain": [], "recovery": ["--recovery"], "virtual": ["--virtual"]}
MUTATIONS = ["unknown-ptg", "xti-past", "wrong-count", "exp-lone", "tbl-lone", "empty", "cut-length"]
# Kinds whose token length field stands alone, so that tokens can be inserted.
GROWABLE = {"FORMULA", "SHRFMLA", "ARRAY", "NAME", "CF", "CF12", "DV", "AI"}
# Bytes after the ptg byte of each token kind (after folding), for the token boundaries.
PTG_SIZES = {0x01: 4, 0x02: 4, 0x15: 0, 0x16: 0, 0x1C: 1, 0x1D: 1, 0x1E: 2, 0x1F: 8, 0x20: 7, 0x21: 2, 0x22: 3,
             0x23: 4, 0x24: 4, 0x25: 8, 0x26: 6, 0x27: 6, 0x28: 6, 0x29: 2, 0x2A: 4, 0x2B: 8, 0x2C: 4, 0x2D: 8,
             0x2E: 2, 0x2F: 2, 0x39: 6, 0x3A: 6, 0x3B: 10, 0x3C: 6, 0x3D: 10}
for _k in range(0x03, 0x15):
    PTG_SIZES[_k] = 0
XTI_PAST = bytes([0x3A, 0xF0, 0xFF, 0, 0, 0, 0])
WRONG_COUNT = bytes([0x1E, 1, 0, 0x42, 1, 47, 0])  # 1, DVAR with one argument
NOTHING = bytes([0x19, 0x20, 0, 0])  # an attribute of no kind: no token
OBJ_FORMULAS = {0x0004: "macro", 0x000E: "scroll bar", 0x0014: "check box", 0x0009: "picture", 0x0013: "list box"}


def word(body, at):
    return struct.unpack_from("<H", body, at)[0] if 0 <= at and at + 2 <= len(body) else None


def formulas_of(rid, body):
    """(kind, offset of the tokens, cce, own cell or None) of each formula a BIFF8 record holds."""
    n = len(body)
    out = []

    def add(kind, cce_at, tokens, cell=None, mask=0xFFFF):
        cce = word(body, cce_at)
        if cce is not None and tokens + (cce & mask) <= n:
            out.append((kind, tokens, cce & mask, cell, cce_at))

    if rid == 0x0006 and n >= 22:
        add("FORMULA", 20, 22, struct.unpack_from("<HH", body, 0))
    elif rid == 0x04BC:
        add("SHRFMLA", 8, 10)
    elif rid == 0x0221:
        add("ARRAY", 12, 14)
    elif rid == 0x0018 and n >= 14:
        chars = body[3]
        start = 14 + (1 + chars * (2 if n > 14 and body[14] & 1 else 1) if chars else 0)
        add("NAME", 4, start)
    elif rid == 0x01B1 and n >= 6:
        cce1, cce2 = word(body, 2), word(body, 4)
        if cce1 and cce1 + cce2 <= n - 6:
            add("CF", 2, n - cce1 - cce2)
    elif rid == 0x087A and n >= 22:
        cbdxf = struct.unpack_from("<I", body, 18)[0] & 0xFFFF
        if cbdxf < n:
            add("CF12", 14, 22 + (cbdxf if cbdxf else 2))
    elif rid == 0x01BE:
        p = 4
        for _ in range(4):
            cch = word(body, p)
            if cch is None or p + 2 >= n:
                return out
            p += 3 + cch * (2 if body[p + 2] & 1 else 1)
        add("DV", p, p + 4)
    elif rid == 0x1051 and n >= 8:
        add("AI", 6, 8)
    elif rid == 0x005D:
        p = 0
        while p + 4 <= n:
            ft, cb = struct.unpack_from("<HH", body, p)
            if ft == 0:
                break
            if ft in (0x0004, 0x000E, 0x0014):
                add("OBJ " + OBJ_FORMULAS[ft], p + 4, p + 10, mask=0x7FFF)
            elif ft in (0x0009, 0x0013):
                add("OBJ " + OBJ_FORMULAS[ft], p + 6, p + 12, mask=0x7FFF)
            if ft == 0x0013:
                break  # the list box data runs to the record's end
            p += 4 + cb
    elif rid == 0x01B6 and n >= 24 and word(body, 16):
        add("TXO", 18, 24, mask=0x7FFF)
    return out


def boundaries(tokens):
    """Offsets of the token starts and of the end, as far as the token kinds are known."""
    out = []
    p = 0
    while p < len(tokens):
        out.append(p)
        b = tokens[p]
        kind = (b & 0x3F) | 0x20 if b & 0x40 else b & 0x3F
        if kind == 0x17:
            if p + 2 >= len(tokens):
                return out
            p += 3 + tokens[p + 1] * (2 if tokens[p + 2] & 1 else 1)
        elif kind == 0x19:
            if p + 3 >= len(tokens):
                return out
            p += 4 + (2 * (struct.unpack_from("<H", tokens, p + 2)[0] + 1) if tokens[p + 1] & 0x04 else 0)
        elif kind in PTG_SIZES:
            p += 1 + PTG_SIZES[kind]
        else:
            return out
    if p == len(tokens):
        out.append(p)
    return out


def pointer(ptg, cell):
    row, col = cell if cell else (0, 0)
    return struct.pack("<BHH", ptg, row, col)


def replacement(mutation, original, cell=None):
    """Token bytes of the same length as original, or None when it is too short for the change."""
    if mutation in ("exp-lone", "tbl-lone"):
        head = pointer(0x01 if mutation == "exp-lone" else 0x02, cell)
        if len(original) < len(head):
            return None
        rest = len(original) - len(head)
        return head + NOTHING * (rest // 4) + bytes([0x15]) * (rest % 4) if rest else head
    if mutation == "unknown-ptg":
        return bytes([0x1A]) + original[1:] if original else None
    head = XTI_PAST if mutation == "xti-past" else WRONG_COUNT
    if len(original) < len(head):
        return None
    rest = len(original) - len(head)
    return head + NOTHING * (rest // 4) + bytes([0x15]) * (rest % 4)


def with_body(stream, index, body):
    """The stream with record index given a new body, the records after it moved along."""
    pos, rid, size = stream.records[index]
    delta = len(body) - size
    out = bytearray(stream.data[:pos] + struct.pack("<HH", rid, len(body)) + bytes(body) + stream.data[pos + 4 + size:])
    if delta:
        for where, target in stream.boundsheets:
            at = where + (delta if where > pos else 0)
            struct.pack_into("<I", out, at + 4, target + delta if target > pos else target)
    return bytes(out)


def mutated(stream, index, formula, mutation, seed=None):
    kind, tokens, cce, cell, cce_at = formula
    pos, rid, size = stream.records[index]
    body = bytearray(stream.data[pos + 4:pos + 4 + size])
    if mutation == "empty":
        struct.pack_into("<H", body, cce_at, struct.unpack_from("<H", body, cce_at)[0] & ~0x7FFF & 0xFFFF
                         if kind.startswith("OBJ") or kind == "TXO" else 0)
        return with_body(stream, index, body)
    if mutation == "cut-length":
        return with_body(stream, index, body[:cce_at])
    if mutation.startswith("random/"):
        if cce == 0:
            return None
        rng = random.Random(seed)
        body[tokens + rng.randrange(cce)] = rng.randrange(256)
        return with_body(stream, index, body)
    if mutation[:4] in ("exp@", "tbl@"):
        at = tokens + int(mutation[4:])
        ptg = pointer(0x01 if mutation.startswith("exp") else 0x02, cell)
        struct.pack_into("<H", body, cce_at, cce + len(ptg))
        return with_body(stream, index, body[:at] + ptg + body[at:])
    new = replacement(mutation, bytes(body[tokens:tokens + cce]), cell)
    if new is None:
        return None
    body[tokens:tokens + cce] = new
    return with_body(stream, index, body)


def extra_streams(paths):
    found = []
    for path in paths:
        names = [os.path.join(path, n) for n in sorted(os.listdir(path))] if os.path.isdir(path) else [path]
        for name in names:
            if not name.lower().endswith(".xls") or not olefile.isOleFile(name):
                continue
            try:
                with olefile.OleFileIO(name) as ole:
                    if ole.exists("Workbook"):
                        found.append(sweep.Stream(name, "Workbook", ole.openstream("Workbook").read(), True))
            except Exception:
                continue
    return [s for s in found if s.records and not s.encrypted]


def run_dump_checking(tool, files, timeout, extra=()):
    """The record sweep's run of tabulo-dump, with every formula text read back (and the options)."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:halt_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    try:
        p = subprocess.run([tool, "--cells", "--check-formulas"] + list(extra) + files, capture_output=True,
                           timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, b"", True
    docs = []
    # One document a line, split at "\n" alone: a text in it may hold U+0085 or U+2028, which
    # splitlines() would split at too.
    for line in p.stdout.decode("utf-8", "replace").split("\n"):
        if line.strip():
            try:
                docs.append(json.loads(line))
            except json.JSONDecodeError:
                return None, p.stderr, False
    return docs, p.stderr, False


def mutated_tokens(data, stream, index, formula, mutation):
    """The token bytes a variant's mutated formula holds (its data as written), or None when the
    change leaves no whole token part (a length of 0, a record cut before it)."""
    if mutation in ("empty", "cut-length"):
        return None
    _, tokens, cce, _, _ = formula
    pos = stream.records[index][0]
    grown = 5 if mutation[:4] in ("exp@", "tbl@") else 0
    start = pos + 4 + tokens
    return data[start:start + cce + grown]


# The keys under which the dump writes a formula text (a cell's, a name's, a rule's, a link's).
FORMULA_KEY = re.compile(r"\.(formula|formula1|formula2|link|macro|values|categories|title|bubbles|name|text|range)$")


def same_change(before, after, original, changed):
    """Whether compiled bytes `after` are `before` with the change that turned the file's token
    bytes `original` into `changed` made in them: the changed run of bytes (what lies between the
    common start and end of the two) replaced once, everything else alike."""
    a = 0
    while a < min(len(original), len(changed)) and original[a] == changed[a]:
        a += 1
    b = 0
    while b < min(len(original), len(changed)) - a and original[-1 - b] == changed[-1 - b]:
        b += 1
    old, new = original[a:len(original) - b], changed[a:len(changed) - b]
    if not old or len(after) != len(before) - len(old) + len(new):
        return False
    at = before.find(old)
    while at >= 0:
        if after == before[:at] + new + before[at + len(old):]:
            return True
        at = before.find(old, at + 1)
    return False


# Offsets (after the ptg byte) of the high bytes of the column words of each reference token kind
# (after folding): bits 8-13 of a column word are reserved, only bits 14 and 15 (relative row and
# column) mean something.
COLUMN_HIGH_BYTES = {0x24: (4,), 0x2A: (4,), 0x2C: (4,), 0x25: (6, 8), 0x2B: (6, 8), 0x2D: (6, 8),
                     0x3A: (6,), 0x3C: (6,), 0x3B: (8, 10), 0x3D: (8, 10)}


def changed_byte(original, changed):
    """(offset of the one byte a change made, start of the token it lies in), or None when the
    tokens differ in length or in other than one byte, or the token is not found."""
    if len(original) != len(changed):
        return None
    at = [i for i in range(len(original)) if original[i] != changed[i]]
    if len(at) != 1:
        return None
    starts = [b for b in boundaries(original) if b <= at[0]]
    return (at[0], starts[-1]) if starts else None


def without_reserved_bits(original, changed):
    """The changed token bytes with the reserved bits of a changed column word's high byte as the
    file had them, when the change is one such byte; else None."""
    where = changed_byte(original, changed)
    if where is None:
        return None
    at, start = where
    b = original[start]
    folded = (b & 0x3F) | 0x20 if b & 0x40 else b & 0x3F
    if at - start not in COLUMN_HIGH_BYTES.get(folded, ()):
        return None
    out = bytearray(changed)
    out[at] = (changed[at] & 0xC0) | (original[at] & 0x3F)
    return bytes(out)


def number_as_shown(original, changed):
    """The changed token bytes with a changed number constant (ptgNum) as its formula text shows it,
    rounded to 15 significant digits as spreadsheets write a formula's numbers, when the change is one
    byte of such a constant; else None (also for a constant that is no finite number)."""
    where = changed_byte(original, changed)
    if where is None:
        return None
    at, start = where
    if original[start] & 0x3F != 0x1F or not 1 <= at - start <= 8 or start + 9 > len(changed):
        return None
    value = struct.unpack_from("<d", changed, start + 1)[0]
    if value != value or value in (float("inf"), float("-inf")):
        return None
    out = bytearray(changed)
    struct.pack_into("<d", out, start + 1, float("%.15g" % value))
    return bytes(out)


def derived(path, after_model):
    """Whether a difference at `path` is a value the dump derives from a formula text of the same
    model, and equals what that text says: the items of a validation's literal list (its formula
    a string, items apart at NUL characters), or a sheet's AutoFilter range (the range of the
    sheet's _FilterDatabase name, without its sheet and dollar signs). The text itself is judged
    as every other formula text."""
    m = re.match(r"^(.*)\.listItems(\[\d+\])?$", path)
    if m:
        rule = silence.at_path(after_model, m.group(1))
        text = rule.get("formula1") if isinstance(rule, dict) else None
        if not isinstance(text, str) or len(text) < 2 or text[0] != '"' or text[-1] != '"':
            return False
        return rule.get("listItems") == text[1:-1].replace('""', '"').split("\0")
    m = re.match(r"^\$\.sheets\[(\d+)\]\.autoFilter\.range$", path)
    if m:
        sheet = int(m.group(1)) + 1
        ranges = [n.get("formula") for n in after_model.get("definedNames") or []
                  if n.get("name") == "_xlnm._FilterDatabase" and n.get("scope") == sheet]
        if len(ranges) != 1 or not isinstance(ranges[0], str) or "!" not in ranges[0]:
            return False
        return silence.at_path(after_model, path) == ranges[0].rsplit("!", 1)[1].replace("$", "")
    return False


def a1_text(row, col, row_relative, col_relative):
    name = ""
    col += 1
    while col:
        col, r = divmod(col - 1, 26)
        name = chr(65 + r) + name
    return ("" if col_relative else "$") + name + ("" if row_relative else "$") + str(row + 1)


def expanded_row(row):
    """An absolute row of a BIFF8 token as the library reads it: the format's last row is the last
    row of the model's larger grid."""
    return 1048575 if row == 0xFFFF else row


def expanded_col(col):
    return 16383 if col == 0xFF else col


def name_reference_text(token):
    """The A1 text of a name's reference token (ptgRef, ptgArea, ptgRef3d, ptgArea3d; the sheet of a
    3-D one left out) as the library reads it: a relative part is a signed offset from A1 (a row's
    word, a column's low byte) round the model's grid of 1,048,576 rows and 16,384 columns; an
    absolute part is its position; bits 8-13 of a column word are reserved."""
    kind = token[0] & 0x1F
    at = 3 if kind in (0x1A, 0x1B) else 1

    def part(row_word, col_word):
        row_rel, col_rel = bool(col_word & 0x8000), bool(col_word & 0x4000)
        row = struct.unpack("<h", struct.pack("<H", row_word))[0] % 1048576 if row_rel else expanded_row(row_word)
        col = struct.unpack("<b", bytes([col_word & 0xFF]))[0] % 16384 if col_rel else expanded_col(col_word & 0xFF)
        return a1_text(row, col, row_rel, col_rel)
    if kind in (0x04, 0x1A):
        return part(*struct.unpack_from("<HH", token, at))
    r1, r2, c1, c2 = struct.unpack_from("<HHHH", token, at)
    return part(r1, c1) + ":" + part(r2, c2)


# Bytes of the reference tokens a name's proof decodes (after folding): ptgRef, ptgArea, ptgRef3d,
# ptgArea3d.
NAME_REFERENCE_SIZES = {0x24: 5, 0x25: 9, 0x3A: 7, 0x3B: 11}


def name_formula_texts(found):
    """The old and new text of the one name formula among the differences (None, None otherwise)."""
    texts = [(path, before, after) for path, before, after in found if path.endswith(".formula")]
    if len(texts) != 1 or not re.match(r"^\$\.definedNames\[\d+\]\.formula$", texts[0][0]):
        return None, None
    return texts[0][1], texts[0][2]


def name_reference_changed(found, original, changed):
    """Whether a NAME's every difference is its formula text showing the one changed byte of a
    reference token's row or column word (its kind and, for a 3-D one, its sheet unchanged) as the
    library reads it: the text is the whole file's with that reference's text replaced by the
    changed one's, both decoded here from the token bytes (name_reference_text). A relative part
    in a name wraps round the model's grid, which the library's compiler never writes, so the exact
    judge cannot prove these. A sheet's AutoFilter range derived from the name follows it."""
    where = changed_byte(original, changed)
    if where is None:
        return False
    at, start = where
    b = original[start]
    folded = (b & 0x3F) | 0x20 if b & 0x40 else b & 0x3F
    size = NAME_REFERENCE_SIZES.get(folded)
    first = 3 if folded in (0x3A, 0x3B) else 1
    if size is None or b & 0x80 or not first <= at - start < size or start + size > len(original):
        return False
    old = name_reference_text(original[start:start + size])
    new = name_reference_text(changed[start:start + size])
    before, after = name_formula_texts(found)
    return isinstance(before, str) and isinstance(after, str) and any(
        before[:i] + new + before[i + len(old):] == after for i in range(len(before)) if before.startswith(old, i))


def extern_sheet_entries(stream):
    """The (SUPBOOK index, first sheet, last sheet) of each EXTERNSHEET entry of a BIFF8 stream, and
    whether each SUPBOOK is the workbook's own; entries in CONTINUE records are not read."""
    entries, own = [], []
    for pos, rid, size in stream.records:
        body = stream.data[pos + 4:pos + 4 + size]
        if rid == 0x01AE:
            own.append(len(body) >= 4 and body[2:4] == b"\x01\x04")
        elif rid == 0x0017 and len(body) >= 2 and not entries:
            count = struct.unpack_from("<H", body, 0)[0]
            entries = [struct.unpack_from("<HHH", body, 2 + 6 * i) for i in range(count) if 2 + 6 * i + 6 <= len(body)]
    return entries, own


def sheet_lost_by_xti(found, original, changed, stream):
    """Whether a NAME's every difference is its formula text naming the sheet '#REF!' where the one
    changed byte is in a 3-D reference's EXTERNSHEET index (its kind and cells unchanged), and the
    entry the new index gives names a sheet of the workbook itself that is none (first sheet 0xFFFE
    or 0xFFFF, or past the sheets): the text is the whole file's with the reference's sheet replaced
    by '#REF!'. The compiler writes no index to such an entry."""
    where = changed_byte(original, changed)
    if where is None or stream is None:
        return False
    at, start = where
    b = original[start]
    folded = (b & 0x3F) | 0x20 if b & 0x40 else b & 0x3F
    if folded not in (0x3A, 0x3B) or b & 0x80 or at - start not in (1, 2):
        return False
    entries, own = extern_sheet_entries(stream)
    xti = struct.unpack_from("<H", changed, start + 1)[0]
    sheets = sum(1 for _, rid, _ in stream.records if rid == 0x0085)
    if xti >= len(entries):
        return False
    book, first, _ = entries[xti]
    if book >= len(own) or not own[book] or not (first in (0xFFFE, 0xFFFF) or first >= sheets):
        return False
    before, after = name_formula_texts(found)
    m = re.match(r"^('(?:[^']|'')*'|[^'!]+)!(.*)$", before) if isinstance(before, str) else None
    return bool(m) and after == "'#REF!'!" + m.group(2)


def swallowing_area(found, after_model, original, changed):
    """Whether a SHRFMLA's every difference is a cell formula showing a relative reference token
    (ptgRefN) turned by its one changed byte, the token's kind, into a relative area (ptgAreaN) of
    the same class, which takes the 4 bytes after it as its second corner: those bytes must be whole
    tokens, either space attributes (their spaces leave the text) or the rest of the formula (the
    area is then the whole formula). Each cell's text must be the whole file's with the reference's
    text at the cell replaced by the area's, both decoded here from the token bytes and the cell;
    the area's corners wrap round the format's grid, which the compiler never writes."""
    where = changed_byte(original, changed)
    if where is None:
        return False
    at, start = where
    b, c = original[start], changed[start]
    if at != start or b & 0x9F != 0x0C or c & 0x9F != 0x0D or b & 0x60 != c & 0x60 or b & 0x60 == 0:
        return False
    if start + 9 > len(original) or start + 9 not in boundaries(original):
        return False
    swallowed = original[start + 5:start + 9]
    whole = start == 0 and len(original) == 9
    spaces = swallowed[0] == 0x19 and swallowed[1] == 0x40 and swallowed[2] in (0, 1)
    if not whole and not spaces:
        return False
    for path, before, after in found:
        place = formula_cell(path, before, after, after_model)
        if place is None:
            return False
        row, col = place
        old = shared_reference_text(original[start:start + 5], (row, col))
        new = shared_reference_text(changed[start:start + 9], (row, col))
        if whole:
            if after != new:
                return False
            continue
        n = swallowed[3]
        if not any(drops_spaces(before[:i] + new + before[i + len(old):], after, n)
                   for i in range(len(before)) if before.startswith(old, i)):
            return False
    return True


def formula_cell(path, before, after, after_model):
    """(row, column), 0-based, of the cell whose formula text a difference at path changed from
    before to after, or None where the difference is no cell formula's."""
    m = re.match(r"^(\$\.sheets\[\d+\]\.cells\[\d+\])\.formula$", path)
    cell = silence.at_path(after_model, m.group(1)) if m else None
    if not isinstance(before, str) or not isinstance(after, str) or not isinstance(cell, dict):
        return None
    return parse_a1(cell["ref"])


def drops_spaces(text, after, n):
    """Whether `after` is `text` with one run of n spaces taken out."""
    return any(text[j:j + n] == " " * n and text[:j] + text[j + n:] == after for j in range(len(text) - n + 1))


def shared_reference_text(token, cell):
    """The A1 text of a shared formula's relative reference token (ptgRefN, ptgAreaN) read at cell
    (0-based row and column): a relative row or column is the cell's plus the stored offset round
    the format's grid of 65,536 rows and 256 columns; bits 8-13 of a column word are reserved."""
    def part(row_word, col_word):
        row_rel, col_rel = bool(col_word & 0x8000), bool(col_word & 0x4000)
        row = (cell[0] + row_word) % 65536 if row_rel else expanded_row(row_word)
        col = (cell[1] + (col_word & 0xFF)) % 256 if col_rel else expanded_col(col_word & 0xFF)
        return a1_text(row, col, row_rel, col_rel)
    if token[0] & 0x1F == 0x0C:
        return part(*struct.unpack_from("<HH", token, 1))
    r1, r2, c1, c2 = struct.unpack_from("<HHHH", token, 1)
    return part(r1, c1) + ":" + part(r2, c2)


def wrapped_offsets(found, after_model, original, changed):
    """Whether every difference is a cell formula of a shared formula whose one changed byte lies in
    the operand of a relative reference token (its kind unchanged), and the cell's text is the whole
    file's with that reference's text at the cell replaced by the changed one's, both computed
    here from the token bytes and the cell. The library's compiler writes no offset that wraps
    round the grid, so the exact judge cannot prove these."""
    where = changed_byte(original, changed)
    if where is None:
        return False
    at, start = where
    b = original[start]
    size = 5 if b & 0x1F == 0x0C else 9
    if b & 0x80 or b & 0x1F not in (0x0C, 0x0D) or b & 0x60 == 0 or at == start or at >= start + size:
        return False
    for path, before, after in found:
        place = formula_cell(path, before, after, after_model)
        if place is None:
            return False
        row, col = place
        old = shared_reference_text(original[start:start + size], (row, col))
        new = shared_reference_text(changed[start:start + size], (row, col))
        if not any(before[:i] + new + before[i + len(old):] == after for i in range(len(before))
                   if before.startswith(old, i)):
            return False
    return True


def parse_a1(ref):
    m = re.match(r"^([A-Z]+)(\d+)$", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)) - 1, col - 1


def call_form(tokens):
    """The tokens as a list with the operand class of each token left out and a call of a fixed
    count stored with its count (tFuncVar) as the plain call of that function (tFunc), or None
    where the token kinds are not all known: how a call is stored, and the classes its function
    gives its operands, are the writer's."""
    starts = boundaries(tokens)
    if not starts or starts[-1] != len(tokens):
        return None
    out = b""
    for a, b in zip(starts, starts[1:]):
        ptg = tokens[a]
        kind = 0x80 | ptg & 0x1F if ptg & 0x60 else ptg
        body = tokens[a + 1:b]
        if kind == 0x82:  # tFuncVar: its count, then the id
            kind, body = 0x81, body[1:]
        out += bytes([kind]) + body
    return out


def function_changed(original, changed):
    """Whether the one changed byte lies in the function id of a call token."""
    where = changed_byte(original, changed)
    if where is None:
        return False
    at, start = where
    ptg = original[start]
    first_id = {0x01: 1, 0x02: 2}.get(ptg & 0x1F) if ptg & 0x60 else None
    return first_id is not None and at - start in (first_id, first_id + 1)


def as_written(whole, doc, kind, own, original, tokens, stream=None):
    """How a silent variant's differences from the whole file are the mutated record's formula
    showing its new tokens as the file writes them, or None when they are not. Each differing value
    must be a formula text, and that text, compiled back by the library's formula compiler
    (--formula-bytes), must give exactly the mutated token bytes ("exact"); or, where the compiler
    writes the formula's other tokens in another form than the file (an operand class, a name
    through another table), the bytes the whole file's text compiles to with the file's own byte
    change made in them ("same change"). A FORMULA's text must be that of its own cell; a SHRFMLA's
    is compiled as a shared formula based on each cell that shows it."""
    if tokens is None or "error" in doc or tokens == original:
        return None
    after_model = silence.model_of(doc)
    found = silence.differences(silence.model_of(whole), after_model, limit=1000)
    if not found or len(found) >= 1000:
        return None
    key = "sharedBytes" if kind == "SHRFMLA" else "bytes"
    own_refs = {(sheet + 1, ref) for sheet, ref in own}

    def compiled(d):
        out = collections.defaultdict(list)
        for entry in (d.get("formulaCheck") or {}).get("compiled") or []:
            if kind == "FORMULA" and (entry["kind"] != "cell" or (entry["sheet"], entry["ref"]) not in own_refs):
                continue
            if entry.get(key):
                out[entry["formula"]].append(bytes.fromhex(entry[key]))
        return out

    before_bytes, after_bytes = compiled(whole), compiled(doc)

    def judged(written):
        how = "exact"
        if all(derived(path, after_model) for path, _, _ in found):
            return None
        for path, before, after in found:
            if derived(path, after_model):
                continue
            if not isinstance(before, str) or not isinstance(after, str) or not FORMULA_KEY.search(path):
                return None
            if any(c == written for c in after_bytes.get(after, ())):
                continue
            if not any(same_change(c0, c1, original, written) for c0 in before_bytes.get(before, ())
                       for c1 in after_bytes.get(after, ())):
                return None
            how = "same change"
        return how

    how = judged(tokens)
    if how:
        return how
    wanted, was = call_form(tokens), call_form(original)
    if function_changed(original, tokens) and wanted is not None and was is not None:
        # Another function called: the compiler gives its operands the classes the new function
        # takes, and a fixed count the plain call; the rest as the exact and same-change forms.
        def shows_call(path, before, after):
            if derived(path, after_model):
                return True
            if not isinstance(after, str) or not FORMULA_KEY.search(path):
                return False
            afters = [call_form(c) for c in after_bytes.get(after, ())]
            befores = [call_form(c) for c in before_bytes.get(before, ())]
            return wanted in afters or any(c0 is not None and c1 is not None and same_change(c0, c1, was, wanted)
                                           for c0 in befores for c1 in afters)
        if all(shows_call(*d) for d in found):
            return "other call"
    if len(found) == 1 and isinstance(found[0][2], str) and found[0][2] == "#REF!" and (
            (len(tokens) == 5 and tokens[0] & 0x1F == 0x0A and tokens[0] & 0x60)
            or (len(tokens) == 9 and tokens[0] & 0x1F == 0x0B and tokens[0] & 0x60)):
        # A formula of one reference-error token: the compiler writes "#REF!" as an error constant.
        return "reference error"
    if kind == "SHRFMLA" and wrapped_offsets(found, after_model, original, tokens):
        return "wrapped offset"
    if kind == "SHRFMLA" and swallowing_area(found, after_model, original, tokens):
        return "swallowing area"
    if kind == "NAME" and all(derived(path, after_model) or path.endswith(".formula") for path, _, _ in found):
        if name_reference_changed(found, original, tokens):
            return "wrapped name reference"
        if sheet_lost_by_xti(found, original, tokens, stream):
            return "sheet lost by index"
    # A change of a column word's reserved bits is kept by no reader: the formula shows what the
    # word's other bits say.
    meant = without_reserved_bits(original, tokens)
    if meant and meant != original and judged(meant):
        return "reserved bits"
    # A number constant's text has the 15 digits a formula shows: the digits past them are the
    # file's too, and no text can hold them.
    meant = number_as_shown(original, tokens)
    return "number as shown" if meant and meant != original and judged(meant) else None


def verdict(doc, original, own, whole=None):
    """What the figures need of a variant's document: its refusal or formula check, the cells of
    the original it lost or changed (the variant's own cell apart), counted, and what the judge of
    silence says of it against the whole file's document."""
    out = {k: doc[k] for k in ("error", "formulaCheck") if k in doc}
    if whole is not None:
        out["silence"] = silence.judge(whole, doc)
        if out["silence"][0] == "silent":
            out["differences"] = [(path, str(a)[:80], str(b)[:80]) for path, a, b in
                                  silence.differences(silence.model_of(whole), silence.model_of(doc), limit=3)]
        out["unfielded"] = len(sweep.unfielded_reports(doc))
    if "error" not in doc:
        after = sweep.cell_values(doc)
        out["lost"] = sum(1 for k in original if k not in own and k not in after)
        # Type and value: a cell whose shared or array formula cannot be decoded keeps them without
        # the formula.
        out["changed"] = sum(1 for k, v in original.items()
                             if k not in own and k in after and after[k][:2] != v[:2])
        out["own"] = sum(1 for k in own if k in original and (k not in after or after[k][1] != original[k][1]))
    return out


def variants_of(s, random_count):
    """(stream, kind, mutation, record position, what makes its data, own cells) of each variant."""
    out = []
    contexts = {i: (context, sheet) for i, context, sheet, _ in s.contexts()}
    taken = set()  # (kind, mutation family) already made
    for index, (pos, rid, size) in enumerate(s.records):
        if index not in contexts:
            continue
        body = s.data[pos + 4:pos + 4 + size]
        for formula in formulas_of(rid, body):
            kind, tokens, cce, cell, cce_at = formula
            if cce == 0:
                continue
            sheet = contexts[index][1]
            own = {(sheet, sweep.a1(cell[0], cell[1]))} if cell and sheet is not None else set()
            names = list(MUTATIONS)
            if kind in GROWABLE:
                for b in boundaries(body[tokens:tokens + cce]):
                    names += ["exp@%d" % b, "tbl@%d" % b]
            names += ["random/%d" % k for k in range(random_count)]
            for mutation in names:
                family = mutation.split("@")[0].split("/")[0]
                if (kind, family) in taken and (kind, family, index) not in taken:
                    continue
                seed = "%s:%d:%s" % (os.path.basename(s.path), pos, mutation)
                data = mutated(s, index, formula, mutation, seed)
                if data is None:
                    continue
                taken.add((kind, family))
                taken.add((kind, family, index))
                # The bytes are made again when the variant runs: thousands of copies of big streams
                # held at once would not fit in memory.
                out.append((s, kind, mutation, pos, (index, formula, mutation, seed), own))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "rel", "tools", "tabulo-dump"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--batch", type=int, default=40)
    ap.add_argument("--random", type=int, default=8, help="random one-byte changes per caller kind and workbook")
    ap.add_argument("--modes", default="plain,recovery,virtual")
    ap.add_argument("--every", type=int, default=1, help="only every N-th workbook (smallest first), for a quick run")
    ap.add_argument("--list", action="store_true", help="list every variant that does not open whole")
    ap.add_argument("--also", nargs="*", default=[],
                    help="more .xls files or folders (the test fixtures hold caller kinds the corpus lacks)")
    args = ap.parse_args()

    sources = [s for s in sweep.streams(args.corpus) + extra_streams(args.also) if s.generation == "biff8"]
    sources = sources[::max(args.every, 1)]
    modes = [m for m in args.modes.split(",") if m]
    with tempfile.TemporaryDirectory() as tmp:
        originals, whole_docs = {}, {}
        for mode in modes:
            files = []
            for i, s in enumerate(sources):
                files.append(os.path.join(tmp, "o%04d.xls" % i))
                sweep.write(s, s.data, files[-1])
            sweep.run_dump = lambda tool, files, timeout, *_, m=mode: run_dump_checking(
                tool, files, timeout, MODE_ARGS[m] + ["--formula-bytes"])
            for s, (doc, report) in zip(sources, sweep.dump(args.dump, files)):
                if sweep.cell_sets(doc) is not None and not report:
                    originals[(mode, s.path)] = sweep.cell_values(doc)
                    whole_docs[(mode, s.path)] = doc
            for f in files:
                os.unlink(f)

        variants = []
        for s in sources:
            if all((m, s.path) in originals for m in modes):
                variants.extend(variants_of(s, args.random))

        def run(mode, start):
            sweep.run_dump = lambda tool, files, timeout, *_: run_dump_checking(tool, files, timeout, MODE_ARGS[mode])
            batch = variants[start:start + args.batch]
            names = []
            for i, (s, _, _, _, (index, formula, mutation, seed), _) in enumerate(batch):
                names.append(os.path.join(tmp, "v%s%06d.xls" % (mode, start + i)))
                sweep.write(s, mutated(s, index, formula, mutation, seed), names[-1])
            out = sweep.dump(args.dump, names)
            # Only what the figures need is kept of each document.
            judged = [(v, (verdict(doc, originals[(mode, v[0].path)], v[5], whole_docs[(mode, v[0].path)]), report))
                      for v, (doc, report) in zip(batch, out)]
            # A silent difference may be the file's own new formula: those variants are read again
            # with the compiled bytes of their formula texts.
            silent = [i for i, (_, (d, _)) in enumerate(judged) if d["silence"][0] == "silent"]
            if silent:
                for i in silent:
                    docs, _, _ = run_dump_checking(args.dump, [names[i]], 600, MODE_ARGS[mode] + ["--formula-bytes"])
                    if not docs or len(docs) != 1:
                        continue
                    doc = docs[0]
                    v = judged[i][0]
                    s, kind, _, _, (index, formula, mutation, seed), own = v
                    tokens = mutated_tokens(mutated(s, index, formula, mutation, seed), s, index, formula, mutation)
                    original = mutated_tokens(s.data, s, index, formula, "random/0")
                    how = as_written(whole_docs[(mode, s.path)], doc, kind, own, original, tokens, s)
                    if how:
                        judged[i][1][0]["silence"] = ("as written", judged[i][1][0]["silence"][1])
                        judged[i][1][0]["written"] = how
            for f in names:
                os.unlink(f)
            return judged

        results = {}
        for mode in modes:
            results[mode] = []
            with ThreadPoolExecutor(args.jobs) as pool:
                for chunk in pool.map(lambda start: run(mode, start), range(0, len(variants), args.batch)):
                    results[mode].extend(chunk)

    kinds = collections.Counter(kind for _, kind, _, _, _, _ in variants)
    print("workbooks %d (BIFF8 streams of %d read), variants %d per mode" %
          (len({p for _, p in originals}), len(sources), len(variants)))
    print("variants per caller kind: %s" % ", ".join("%s %d" % (k, n) for k, n in sorted(kinds.items())))
    silent_total = 0
    broken_total = 0  # sanitizer reports, crashes and hangs, of every mode
    for mode in modes:
        whole = 0
        sanitizer = []
        failures = collections.Counter()
        listed = []
        formulas = read_back = unwritten = 0
        unread = []
        tally = silence.Tally()
        unfielded = 0
        silent_by = collections.Counter()
        listed_silent = []
        written_by = collections.Counter()
        for (s, kind, mutation, pos, _, own), (doc, report) in results[mode]:
            where = "%s @%d" % (os.path.basename(s.path), pos)
            family = mutation.split("@")[0].split("/")[0]
            judged, at = doc["silence"]
            tally.counts[judged] += 1
            if judged == "as written":
                written_by[doc["written"]] += 1
            if judged == "silent":
                silent_by[(kind, family)] += 1
            if judged == "silent" and len(tally.silent) < tally.keep:
                tally.silent.append(("%s %s %s" % (kind, mutation, where), at))
            if judged == "silent" and args.list:
                listed_silent.append((kind, mutation, where, doc.get("differences")))
            unfielded += 1 if doc["unfielded"] else 0
            if report:
                sanitizer.append((kind, mutation, where, report))
            elif doc.get("error", {}).get("kind") == "crash":
                sanitizer.append((kind, mutation, where, doc["error"]["message"]))
            check = doc.get("formulaCheck") if isinstance(doc, dict) else None
            if check:
                formulas += check["formulas"]
                read_back += check["readBack"]
                unwritten += check["unwritten"]
                for f in check["failures"]:
                    unread.append((kind, mutation, where, "%s %s!%s %s: %s" % (
                        f["kind"], f["sheet"], f["ref"], f["formula"], f["error"])))
            if "error" in doc:
                why = "refused: " + re.sub(r"\d+", "N", doc["error"]["message"])[:100]
            else:
                if not doc["lost"] and not doc["changed"] and not doc["own"] and not report:
                    whole += 1
                    continue
                why = "cells lost %d, values changed %d, own value changed %d" % (doc["lost"], doc["changed"],
                                                                                doc["own"])
            failures[(kind, family, why)] += 1
            listed.append((kind, mutation, where, why))
        total = len(results[mode])
        print("[%s] open whole with the other records' cells unchanged: %d of %d (%.2f%%)" %
              (mode, whole, total, 100.0 * whole / max(total, 1)))
        print("[%s] formula texts read back: %d of %d (%.2f%%), not written %d" %
              (mode, read_back, formulas, 100.0 * read_back / max(formulas, 1), unwritten))
        print("[%s] sanitizer reports, crashes and hangs: %d" % (mode, len(sanitizer)))
        broken_total += len(sanitizer)
        print("[%s] %s" % (mode, tally.summary().replace("\n", "\n[%s] " % mode)))
        silent_total += tally.counts["silent"]
        if written_by:
            print("[%s] as written: %s" % (mode, ", ".join("%s %d" % kv for kv in sorted(written_by.items()))))
        for (kind, family), n in sorted(silent_by.items()):
            print("[%s]   silent %-16s %-12s %d" % (mode, kind, family, n))
        print("[%s] variants with reports lacking record, position or sheet in their fields: %d" % (mode, unfielded))
        for (kind, family, why), n in failures.most_common():
            print("  %4d  %-16s %-12s %s" % (n, kind, family, why))
        for item in unread[:40]:
            print("  unread\t" + "\t".join(item))
        for kind, mutation, where, report in sanitizer:
            print("sanitizer\t%s\t%s\t%s\t%s" % (kind, mutation, where, report))
        if args.list:
            for item in sorted(listed):
                print("\t".join(item))
            for kind, mutation, where, found in listed_silent:
                print("silent\t%s\t%s\t%s\t%s" % (kind, mutation, where, json.dumps(found, ensure_ascii=False)))
    print("silent: %d" % silent_total)
    return 1 if silent_total or broken_total else 0


if __name__ == "__main__":
    sys.exit(main())
