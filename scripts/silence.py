"""What every damage sweep asks of a variant besides what it keeps: a load whose model differs from
the whole file's in anything the dump shows says so in at least one report. A load that reports
nothing must give the whole file's model; a load that loses something and reports nothing is a
silent loss, a failure whatever else the sweep judges.

    import silence            # with scripts/ on sys.path
    verdict, where = silence.judge(whole_doc, variant_doc)

`whole_doc` and `variant_doc` are tabulo-dump documents (one JSON object each) made with the same
options. `judge` gives one of

    "whole"    the variant's model equals the whole file's (reports or not)
    "told"     it differs, and the load reported something
    "silent"   it differs, and the load reported nothing      (`where` names the first difference)
    "refused"  the variant is an error document (a refusal carries its own message)

Given `part` (the zip entry whose bytes a variant damaged), a difference is told only by a new
report (one the whole file does not give) that names that part, or for a relationships part the
part it belongs to: in its `part` field or its message. A difference whose new reports name only
other parts is

    "told elsewhere"  a failure as a silence is: the reader blames a part the damage is not in (an
                      orphaned chart part where the drawing's reference to it was damaged); a
                      variant whose every difference reads as written (below) is "as written"
                      whatever is told elsewhere of what uses the new value (a table column
                      renamed, the formulas that name its old name told with their sheet)

A removed relationships part that held nothing but ways back to parts kept anyway (a kept part's
relationship to the part that leads to it) loses only those relationships from the kept parts'
tree; a part without a relationships part is no damage a reader can see, so that difference alone
is "as written" (lost_ways_back_alone).

A sweep that changes one attribute's value may pass `written` (the old and the new value) and the
document of the same variant without that attribute; two more verdicts then stand for differences
with no report that are no loss:

    "as written"      every difference shows the new value as the file writes it (shows_as_written)
    "read as absent"  the new value is empty and the model is that of the attribute left out, as
                      every typed getter reads an empty value; only where the attribute left out is
                      told of nothing the whole file is not told of, and drops nothing (no list
                      item, no object or list of the whole file's model is missing; the runs of a
                      rich text merge where their fonts agree), so
                      that an element dropped for want of a required attribute is never hidden by
                      the same silent drop of the variant without it

Passing `element` (the local name of the changed attribute's element) lets two rules of the
format's own types apply, each for values that are valid as written:

    a DrawingML colour transform whose value has no bounds (lumOff, lumMod, satMod, ..., see
    UNBOUNDED_COLOR_TRANSFORMS) changes the colours computed from it: a difference between two
    colours (hex RGB texts) is as written;
    a picture's source rectangle (srcRect) crops by any percentage, negative ones extending the
    picture: the dump's crop, a 16.16 fraction, is as written when it is the new percentage.

Where the changed value is a sheet's name, or any value whose text the model shows changed by the
same one character, three more differences read as written (`judge` finds them from `written` and
the two models, see follows_from_bytes):

    one character: the old and the new value differ in one character, and the model's text differs
    from the whole file's in exactly that one character, the same one replaced by the same new one
    (a relationship's target shown as a path with back slashes, a percent escape decoded);
    a renamed sheet: the whole file's sheet of the old name holds the new name in the variant (no
    sheet keeps the old one), and a formula that named the old sheet names none: each reference to
    it, quoted or not, reads '#REF!' as the file now writes it ("Sheet1!#REF!", a reference lost
    already, reads "#REF!"); so does a formula whose own text now names a sheet no sheet is named;
    a hyperlink's kind: a link whose target (its relationship's) changed takes the kind the new
    target text gives (_hyperlink_kind): "file:///" a UNC path, "://" or "mailto:" a URL, else a file;
    a theme no longer the default one: the default theme is known by its names, so a theme whose
    name (or its colour, font or format scheme's name) reads as changed is no default theme.

Where the byte lies in markup (a name), the judge may be given `markup`, the old and the new
character: an extension list (extLst) that the model keeps as XML text, which the reader passes
over by design, shows the name as written when its text differs in just that character, inside
the list.

The documents are compared without the keys that describe the run rather than the model: the
file name, the reports themselves and the formula check (which only follows the formulas).

Every report of a package load carries its place in its fields: the part, and the line and column
in it where the input has them. `unplaced(doc)` gives the reports of a package's document that lack
one of them, apart from those whose subject has no line by nature (PLACELESS_BY_NATURE: a whole
part missing, not inflating or led to by nothing, a zip entry); `Tally.add` counts them for every
variant it judges (`Tally.places` for a sweep that judges otherwise), and its summary prints them.
"""

import collections
import json
import os
import re
import urllib.parse

RUN_KEYS = ("file", "reports", "formulaCheck")


def model_of(doc):
    return {k: v for k, v in doc.items() if k not in RUN_KEYS}


def first_difference(a, b, path="$"):
    """The JSON path of the first place where `a` and `b` differ, or None when they are equal."""
    if type(a) is not type(b):
        # 1 and 1.0 are one number in the dump's terms.
        if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool) \
                and not isinstance(b, bool) and a == b:
            return None
        return path
    if isinstance(a, dict):
        for key in a:
            if key not in b:
                return f"{path}.{key}"
            # Equal values are passed at the interpreter's own speed rather than walked; Python's
            # equality takes true for 1, but the dump never writes a boolean where another document
            # may write a number without a key beside it telling them apart (a cell's type).
            if a[key] == b[key]:
                continue
            d = first_difference(a[key], b[key], f"{path}.{key}")
            if d:
                return d
        for key in b:
            if key not in a:
                return f"{path}.{key}"
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            if x == y:
                continue
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        if len(a) != len(b):
            return f"{path}[{min(len(a), len(b))}]"
        return None
    return None if a == b else path


def differences(a, b, path="$", limit=50):
    """Every place (JSON path, value in a, value in b) where `a` and `b` differ, at most `limit`: the
    values themselves where both are texts or numbers, else the nearest dictionaries or lists."""
    found = []

    def walk(x, y, at):
        if len(found) >= limit:
            return
        if isinstance(x, dict) and isinstance(y, dict):
            for key in x:
                if key in y:
                    walk(x[key], y[key], f"{at}.{key}")
                else:
                    found.append((f"{at}.{key}", x[key], None))
            for key in y:
                if key not in x:
                    found.append((f"{at}.{key}", None, y[key]))
        elif isinstance(x, list) and isinstance(y, list) and len(x) == len(y):
            for i, (p, q) in enumerate(zip(x, y)):
                walk(p, q, f"{at}[{i}]")
        elif first_difference(x, y, at):
            found.append((at, x, y))

    walk(a, b, path)
    return found[:limit]


def _number(text):
    try:
        return float(text)
    except ValueError:
        return None


def replaced_once(before, after, original, written):
    """Whether `after` is `before` with one place of `original` in it replaced by `written`."""
    if original == "" or len(after) != len(before) - len(original) + len(written):
        return False
    first = next((i for i, (x, y) in enumerate(zip(before, after)) if x != y), min(len(before), len(after)))
    for i in range(max(0, first - len(original)), first + 1):
        if before.startswith(original, i) and after == before[:i] + written + before[i + len(original):]:
            return True
    return False


# DrawingML colour transforms whose percentage or angle has no bounds in the format's types.
UNBOUNDED_COLOR_TRANSFORMS = {"sat", "satOff", "satMod", "lum", "lumOff", "lumMod", "red", "redOff", "redMod",
                              "green", "greenOff", "greenMod", "blue", "blueOff", "blueMod", "hueOff"}
_COLOR = re.compile(r"#?[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?")
_CROP = re.compile(r"\.crop\[[0-3]\]$")


def _percent(text):
    """A DrawingML percentage as a fraction ("50%" and "50000" both 0.5), or None."""
    if text.endswith("%"):
        n = _number(text[:-1])
        return None if n is None else n / 100
    n = _number(text)
    return None if n is None else n / 100000


def _follows_from_type(difference, written, element):
    path, before, after = difference
    if element in UNBOUNDED_COLOR_TRANSFORMS:
        return isinstance(before, str) and isinstance(after, str) and bool(_COLOR.fullmatch(before)) and \
            bool(_COLOR.fullmatch(after))
    if element == "srcRect" and _CROP.search(path) and isinstance(after, (int, float)) and not isinstance(after, bool):
        fraction = _percent(written)
        return fraction is not None and after == round(fraction * 65536)
    return False


def _item_key(item):
    return json.dumps(item, sort_keys=True, ensure_ascii=False)


def _reordered_as_written(before, after, original, written, element):
    """Whether list `after` holds the items of `before`, in any order, with one of them changed as
    written: a model that sorts its items (names by their text) moves the changed one."""
    if not isinstance(before, list) or not isinstance(after, list) or len(before) != len(after):
        return False
    left = collections.Counter(_item_key(i) for i in before)
    left.subtract(collections.Counter(_item_key(i) for i in after))
    gone = [k for k, n in left.items() if n > 0]
    came = [k for k, n in left.items() if n < 0]
    if len(gone) != 1 or len(came) != 1 or left[gone[0]] != 1 or left[came[0]] != -1:
        return False
    found = differences(json.loads(gone[0]), json.loads(came[0]), limit=1000)
    return 0 < len(found) < 1000 and all(shows_as_written(d, original, written, element) for d in found)


# Lists whose items merge where neighbours agree: the runs of a rich text, one run a font.
MERGING_LISTS = {"runs"}


def drops(whole, variant):
    """Whether `variant` lacks a list item, or a key whose value is a structure (an object or a
    list), that `whole` has, anywhere; a key of a plain value left out is a value not stated, and a
    list of MERGING_LISTS growing shorter drops nothing."""
    if isinstance(whole, dict) and isinstance(variant, dict):
        return any((isinstance(v, (dict, list)) and k not in variant) or
                   (k in variant and k not in MERGING_LISTS and drops(v, variant[k])) for k, v in whole.items())
    if isinstance(whole, list) and isinstance(variant, list):
        return len(variant) < len(whole) or any(drops(x, y) for x, y in zip(whole, variant))
    return False


def shows_as_written(difference, original, written, element=None):
    """Whether one difference (path, whole value, variant value) is the attribute's new value shown as
    the file now writes it: the text itself, the whole file's text with the old value replaced by it
    (XML kept as text), the number it writes, or XML kept as bytes whose size changed by exactly the
    change of the value's length."""
    path, before, after = difference
    if element and _follows_from_type(difference, written, element):
        return True
    if _reordered_as_written(before, after, original, written, element):
        return True
    if isinstance(after, str):
        return after == written or (isinstance(before, str) and replaced_once(before, after, original, written))
    if isinstance(after, bool) or not isinstance(after, (int, float)):
        return False
    if path.endswith(".bytes") and isinstance(before, int) and not isinstance(before, bool):
        return after - before == len(written.encode()) - len(original.encode())
    number = _number(written)
    return number is not None and after == number


def _one_character(original, written):
    """(old character, new character) where the two texts differ in one character alone, else None."""
    if len(original) != len(written):
        return None
    at = [i for i, (x, y) in enumerate(zip(original, written)) if x != y]
    return (original[at[0]], written[at[0]]) if len(at) == 1 else None


def _same_one_character(before, after, change):
    if change is None or not isinstance(before, str) or not isinstance(after, str) or len(before) != len(after):
        return False
    at = [i for i, (x, y) in enumerate(zip(before, after)) if x != y]
    if len(at) != 1:
        return False
    # A relationship's target is shown as a path: its slashes as back slashes.
    old = "\\" if change[0] == "/" else change[0]
    return (before[at[0]], after[at[0]]) in ((change[0], change[1]), (old, change[1]))


def _sheet_references(name):
    """The texts a formula names a sheet by: quoted (doubling its quotes) and, where a name needs no
    quotes, bare."""
    forms = ["'" + name.replace("'", "''") + "'!"]
    if re.fullmatch(r"[A-Za-z_][\w.]*", name):
        forms.append(name + "!")
    return forms


def _renamed_sheet(whole, variant, original, written):
    """Whether the variant is the whole file with one sheet renamed from original to written."""
    a = [s.get("name") for s in whole.get("sheets") or []]
    b = [s.get("name") for s in variant.get("sheets") or []]
    if len(a) != len(b) or original not in a or original in b:
        return False
    i = a.index(original)
    return b[i] == written and all(x == y for j, (x, y) in enumerate(zip(a, b)) if j != i)


def _reference_lost(before, after, original):
    if not isinstance(before, str) or not isinstance(after, str):
        return False
    expected = before
    if re.fullmatch(r"[A-Za-z_][\w.]*", original):
        # A range of sheets that starts or ends at the sheet lost names it as '#REF!' in its place.
        bare = r"[A-Za-z_][\w.]*"
        expected = re.sub(r"(?<![\w.'!:])" + re.escape(original) + r":(" + bare + r")!", r"'#REF!:\1'!", expected)
        expected = re.sub(r"(?<![\w.'!:])(" + bare + r"):" + re.escape(original) + r"!", r"'\1:#REF!'!", expected)
    for form in _sheet_references(original):
        # A reference already lost keeps its error alone; another names the sheet lost.
        expected = re.sub(r"(?<![\w.'!])" + re.escape(form) + "#REF!", "#REF!", expected)
        expected = re.sub(r"(?<![\w.'!])" + re.escape(form), "'#REF!'!", expected)
    return expected != before and expected == after


_SHEET_REFERENCE = re.compile(r"(?<![\w.'!\]])('(?:[^']|'')+'|[A-Za-z_][\w.]*)!")


def _names_no_sheet(difference, original, written, variant):
    """A formula whose text now names a sheet the workbook does not hold: that reference reads
    '#REF!', the rest as written."""
    path, before, after = difference
    if before != original or not isinstance(after, str):
        return False
    sheets = {s.get("name") for s in variant.get("sheets") or []}

    def lost(m):
        name = m.group(1)
        name = name[1:-1].replace("''", "'") if name.startswith("'") else name
        return m.group(0) if name in sheets else "'#REF!'!"

    expected = _SHEET_REFERENCE.sub(lost, written)
    return expected != written and expected == after


# The kind a hyperlink's target text gives, in the dump's words.
def _hyperlink_kind(target):
    if target.lower().startswith("file:///"):
        return "unc"
    if "://" in target or target.startswith("mailto:"):
        return "url"
    return "file" if target else "workbook"


_HYPERLINK = re.compile(r"^\$\.sheets\[(\d+)\]\.hyperlinks\[(\d+)\](\.type|\.target)?$")


def _hyperlink_as_written(difference, original, written, whole, variant):
    """A hyperlink whose relationship's target changed: its kind and target as the new text gives them."""
    m = _HYPERLINK.match(difference[0])
    if not m:
        return False
    try:
        sheet, link = int(m.group(1)), int(m.group(2))
        before = whole["sheets"][sheet]["hyperlinks"][link]
        after = variant["sheets"][sheet]["hyperlinks"][link]
    except (KeyError, IndexError, TypeError):
        return False
    if not isinstance(before, dict) or not isinstance(after, dict):
        return False
    if set(before) != set(after) or before.get("target") == after.get("target"):
        return False
    if any(before[k] != after[k] for k in before if k not in ("type", "target")):
        return False
    kind = _hyperlink_kind(written)
    target = written[8:] if kind == "unc" else written
    old_target = original[8:] if _hyperlink_kind(original) == "unc" else original
    return after["type"] == kind and (after["target"] == target or
                                      replaced_once(before["target"], after["target"], old_target, target))


def _as_path(target):
    """A relationship's target as the dump shows a book's file: its percent escapes decoded (one
    that is no escape stays as written) and its slashes as back slashes."""
    return urllib.parse.unquote(target).replace("/", "\\")


def _book_file_as_written(difference, original, written):
    """An external link's file read from its changed target: a change inside a percent escape shows
    the escape as the file now writes it, more than one character away from the decoded name."""
    path, before, after = difference

    def shown(target):
        # A file URI names the path after its scheme; its escapes decode as the reader decodes them
        # (one that is no part of a UTF-8 sequence stays as written).
        if not target.startswith("file:///"):
            return _as_path(target)
        return _decoded_target(target[8:]).replace("/", "\\")

    return (re.fullmatch(r"\$\.externalReferences\[\d+\]\.file", path) is not None and
            before == shown(original) and after == shown(written))


def _decoded_target(target):
    """A link's target with its percent escapes decoded as the reader decodes them: a run of escapes
    as UTF-8, an escape that is no part of a valid sequence as written."""
    out = []
    for m in re.finditer(r"((?:%[0-9A-Fa-f]{2})+)|(.)", target, re.S):
        if m.group(2) is not None:
            out.append(m.group(2))
            continue
        run = m.group(1)
        data = bytes(int(run[i + 1:i + 3], 16) for i in range(0, len(run), 3))
        k = 0
        while k < len(data):
            lead = data[k]
            n = 1 if lead < 0x80 else 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else \
                4 if 0xF0 <= lead <= 0xF4 else 0
            try:
                text = data[k:k + n].decode("utf-8") if n and k + n <= len(data) else None
            except UnicodeDecodeError:
                text = None
            out.append(run[3 * k:3 * k + 3] if text is None else text)
            k += 1 if text is None else n
    return "".join(out)


def _ole_topic(target):
    """The topic an OLE link shows for its relationship's target: a file URI names a path (its slashes
    as back slashes), any other target is its text; a topic with a back slash shows as a file URI."""
    if target.startswith("file:///"):
        topic = _decoded_target(target[8:]).replace("/", "\\")
    else:
        topic = _decoded_target(target)
    return "file:///" + topic if "\\" in topic else topic


def _ole_link_as_written(difference, original, written, whole, variant):
    """An OLE link's document read from its changed target (_ole_topic), its application kept."""
    m = re.fullmatch(r"\$\.externalReferences\[(\d+)\]\.file", difference[0])
    if not m:
        return False
    try:
        kinds = whole["externalReferences"][int(m.group(1))].get("kind"), \
            variant["externalReferences"][int(m.group(1))].get("kind")
    except (KeyError, IndexError, TypeError, AttributeError):
        return False
    _, before, after = difference
    if kinds != ("link", "link") or not isinstance(before, str) or not isinstance(after, str):
        return False
    application = before.partition("\x03")[0]
    return before == application + "\x03" + _ole_topic(original) and after == application + "\x03" + _ole_topic(written)


def _book_insertion(before, after, original, written):
    """(the renamed link's place in before, the inserted reference's place in after) where the list
    after is before with the link whose target was original read as written (one character changed
    alike) and one reference inserted: to the old file, of the sheets that link gave, with no names
    and no cached cells; else None."""
    if not isinstance(before, list) or not isinstance(after, list) or len(after) != len(before) + 1:
        return None
    if not all(isinstance(x, dict) for x in before + after):
        return None
    change = _one_character(original, written)
    for k, added in enumerate(after):
        rest = after[:k] + after[k + 1:]
        renamed = [i for i, (b, a) in enumerate(zip(before, rest)) if b != a]
        if len(renamed) != 1:
            continue
        old, new = before[renamed[0]], rest[renamed[0]]
        if set(old) != set(new) or any(old[key] != new[key] for key in old if key != "file"):
            continue
        if new.get("file") != _as_path(written) and not _same_one_character(old.get("file"), new.get("file"), change):
            continue
        if old.get("file") != _as_path(original) or old.get("kind") != "external":
            continue
        sheets = added.get("sheets")
        if (added.get("kind") == "external" and added.get("file") == old.get("file") and not added.get("names") and
                added.get("cachedCells") is None and isinstance(sheets, list) and sheets and
                set(sheets) <= set(old.get("sheets") or [])):
            return renamed[0], k
    return None


def _book_named_by_file_name(difference, original, written):
    """An external link's target renamed: the link reads the new name, and the formulas that name the
    book by its old file name ("[book-a.xlsx]") no longer find it, so a reference to the old name
    joins the list, as a formula that names a book no link leads to makes one (_book_insertion)."""
    path, before, after = difference
    return path == "$.externalReferences" and _book_insertion(before, after, original, written) is not None


_BOOK_NUMBER = re.compile(r"\[(\d+)\]")


def _book_numbers_shifted(difference, original, written, whole, variant):
    """A formula's book numbers (self 0, the other references 1, 2, ... in the list's order) after a
    reference was inserted as _book_insertion says: each names the reference it named, the renamed
    link either that link (a formula that numbers it) or the inserted reference (one that names the
    old file)."""
    _, before, after = difference
    if not isinstance(before, str) or not isinstance(after, str):
        return False
    refs_before, refs_after = whole.get("externalReferences"), variant.get("externalReferences")
    found = _book_insertion(refs_before, refs_after, original, written)
    if found is None:
        return False
    j, k = found

    def number(refs, i):
        return 0 if refs[i].get("kind") == "self" else 1 + sum(1 for x in refs[:i] if x.get("kind") != "self")

    allowed = {}
    for i in range(len(refs_before)):
        at = i if i < k else i + 1
        allowed[number(refs_before, i)] = {number(refs_after, at)} | ({number(refs_after, k)} if i == j else set())
    a, b = _BOOK_NUMBER.split(before), _BOOK_NUMBER.split(after)
    if len(a) != len(b) or a[0::2] != b[0::2]:
        return False
    return all(int(y) in allowed.get(int(x), set()) for x, y in zip(a[1::2], b[1::2]))


_TABLE_NAME = re.compile(r"^\$\.sheets\[\d+\]\.tables\[\d+\]\.(name|displayName)$")
_TAKES_NAME = re.compile(r'The table "(.*?)" of (\S+) takes the name "(.*?)": another table has its name')


def _names_taken(doc):
    """{(name written, part): name taken} of the tables a load told it gave a fresh name, the one they
    are written with being another table's."""
    found = {}
    for r in doc.get("reports") or []:
        m = _TAKES_NAME.search(r if isinstance(r, str) else r.get("message") or "")
        if m:
            found[(m.group(1), m.group(2))] = m.group(3)
    return found


def table_name_by_rule(difference, whole_doc, variant_doc):
    """Whether a difference is the name of a table other than the changed one, given by the reader's
    rule for a table written with a name another table has: it takes the stem numbered above every
    name of that stem, told with its own part. Another table's name changed, so that table either has
    the name it is written with (no table has it now, and the report is gone) or another fresh name
    (the numbers of its stem changed), told anew with its own part: what the model shows is what the
    file writes, or what the rule makes of it, told."""
    path, before, after = difference
    if not _TABLE_NAME.match(path):
        return False
    variant = _names_taken(variant_doc)
    for (name, part), taken in _names_taken(whole_doc).items():
        if taken != before:
            continue
        if (after == name and (name, part) not in variant) or variant.get((name, part)) == after:
            return True
    return False


def _name_of_formula(difference, written):
    """Whether the workbook's names differ by names without a formula that the changed text names and
    the file does not define (a formula or a control's range now naming a name no longer there): the
    model holds a name a formula uses as a name, and one the file does not define as a name without a
    formula, as a workbook of records stores it; the text that names it reads as written."""
    path, before, after = difference
    if path != "$.definedNames" or not isinstance(before, list) or not isinstance(after, list):
        return False
    left = collections.Counter(_item_key(i) for i in after)
    left.subtract(collections.Counter(_item_key(i) for i in before))
    if any(n < 0 for n in left.values()) or not any(n > 0 for n in left.values()):
        return False
    words = {w.lower() for w in re.findall(r"[\w.\\?]+", written)}
    for key, n in left.items():
        if n <= 0:
            continue
        item = json.loads(key)
        if not isinstance(item, dict) or item.get("formula") not in ("", None) or \
                str(item.get("name", "")).lower() not in words:
            return False
    return True


_LINKED_NAMES = re.compile(r"^\$\.externalReferences(?:\[\d+\]\.(names|sheets))?$")
_LINKED_CACHE = re.compile(r"^\$\.externalReferences\[(\d+)\]\.cachedCells$")


def _linked_sheet_cache(difference, written, whole, variant):
    """A linked book's cached cells that differ by an empty list for each sheet the changed formula
    text adds to the book (a sheet without cached cells)."""
    path, before, after = difference
    m = _LINKED_CACHE.match(path)
    if not m or not isinstance(before, list) or not isinstance(after, list) or len(after) <= len(before) or \
            after[:len(before)] != before or any(c for c in after[len(before):]):
        return False
    i = int(m.group(1))
    try:
        a, b = whole["externalReferences"][i].get("sheets"), variant["externalReferences"][i].get("sheets")
    except (KeyError, IndexError, TypeError, AttributeError):
        return False
    return isinstance(a, list) and isinstance(b, list) and len(b) - len(a) == len(after) - len(before) and \
        _linked_name_of_formula(("$.externalReferences[%d].sheets" % i, a, b), written)


def _linked_name_of_formula(difference, written):
    """Whether the links differ by what the changed formula text names of them alone: an add-in
    function the text calls (a name no function has, "SXM(" for "SUM("), or a name or a sheet of a
    linked book the text names ("[1]Other!B2XB3"). A workbook of records stores each so, and the
    model holds it as the text writes it."""
    path, before, after = difference
    m = _LINKED_NAMES.match(path)
    if not m or not isinstance(before, list) or not isinstance(after, list) or not isinstance(written, str):
        return False
    left = collections.Counter(_item_key(i) for i in after)
    left.subtract(collections.Counter(_item_key(i) for i in before))
    if any(n < 0 for n in left.values()) or not any(n > 0 for n in left.values()):
        return False
    for key, n in left.items():
        if n <= 0:
            continue
        item = json.loads(key)
        if m.group(1):
            # A name or sheet added to a book: the text names it after the book's number.
            if not isinstance(item, str) or not item or item.lower() not in written.lower():
                return False
        elif not isinstance(item, dict) or item.get("cachedCells") is not None:
            return False
        elif item.get("kind") == "addIn":
            if item.get("sheets") or not item.get("names") or \
                    not all(isinstance(f, str) and re.search(r"(?<![\w.])" + re.escape(f) + r"\(", written, re.I)
                            for f in item["names"]):
                return False
        # A book the text names by its file name ("[X]Other!A1", "[X]!Name") that no link leads to,
        # with the sheets and names the text names of it.
        elif item.get("kind") != "external" or not isinstance(item.get("file"), str) or \
                "[" + item["file"] + "]" not in written or not (item.get("sheets") or item.get("names")) or \
                not all(isinstance(n, str) and n.lower() in written.lower()
                        for n in (item.get("sheets") or []) + (item.get("names") or [])):
            return False
    return True


_BOOK_FILE = re.compile(r"\[([^\]\d][^\]]*)\]")


def _book_file_numbered(difference, written, variant):
    """A formula whose changed text names a book by its file name: the model numbers that book as
    it numbers every reference (self 0, the others 1, 2, ... in the list's order), the rest as
    written."""
    path, before, after = difference
    if not isinstance(after, str) or not isinstance(written, str) or "[" not in written:
        return False
    refs = variant.get("externalReferences") or []

    def number(m):
        for i, r in enumerate(refs):
            if isinstance(r, dict) and r.get("kind") == "external" and r.get("file") == m.group(1):
                return "[%d]" % (0 if r.get("kind") == "self" else
                                 1 + sum(1 for x in refs[:i] if isinstance(x, dict) and x.get("kind") != "self"))
        return m.group(0)

    expected = _BOOK_FILE.sub(number, written)
    return expected != written and expected == after


def _name_no_longer_named(difference, original, written):
    """The workbook's names differ by names without a formula that the old text named and the changed
    text no longer does: the model holds a name a formula or a control uses as a name without formula,
    so it goes with the last text that names it."""
    path, before, after = difference
    return isinstance(original, str) and _name_of_formula((path, after, before), original)


def _renamed_name(difference, original, written):
    """Whether the workbook's names are the whole file's with one name renamed as written, beside the
    old name as a name without a formula where formulas still name it (as a formula naming a name
    the file does not define reads): nothing but the new name is lost or gained."""
    path, before, after = difference
    if path != "$.definedNames" or not isinstance(before, list) or not isinstance(after, list) or \
            not isinstance(original, str) or not isinstance(written, str) or original == written:
        return False
    expected, renamed = [], False
    for item in before:
        if isinstance(item, dict) and item.get("name") == original:
            item, renamed = dict(item, name=written), True
        expected.append(item)
    if not renamed:
        return False
    extra = list(after)
    for item in expected:
        if item not in extra:
            return False
        extra.remove(item)
    return all(isinstance(i, dict) and i.get("formula") in ("", None) and
               str(i.get("name", "")).lower() == original.lower() for i in extra)


_SHEET_NAME = re.compile(r"^\$\.sheets\[(\d+)\]\.name$")


_TABLE_COLUMN_FORMULA = re.compile(r"^\$\.sheets\[(\d+)\]\.tables\[(\d+)\]\.columns\[\d+\]\.(calculatedFormula|totalsFormula)$")
_TABLE_NAMED = re.compile(r"^\$\.sheets\[(\d+)\]\.tables\[(\d+)\]\.(name|displayName)$")


def _table_duplicate_gone(difference, original, written, whole, variant):
    """Whether a table the whole file gives a fresh name, its name being another table's, keeps the
    name it is written with now that the other table is renamed as written."""
    c = _TABLE_COLUMN_FORMULA.match(difference[0])
    if c:
        # The table's own column formulas name it by the name it keeps.
        i, j = int(c.group(1)), int(c.group(2))
        try:
            taken = whole["sheets"][i]["tables"][j]["name"]
            kept = variant["sheets"][i]["tables"][j]["name"]
        except (KeyError, IndexError, TypeError):
            return False
        if kept != original or taken == original or not isinstance(difference[1], str) or \
                not _table_duplicate_gone(("$.sheets[%d].tables[%d].name" % (i, j), taken, kept), original, written,
                                          whole, variant):
            return False
        return difference[1].replace(taken + "[", original + "[") == difference[2]
    m = _TABLE_NAMED.match(difference[0])
    if not m or difference[2] != original or difference[1] == original:
        return False

    def names(doc):
        return [(i, j, t.get(m.group(3))) for i, sh in enumerate(doc.get("sheets") or [])
                for j, t in enumerate(sh.get("tables") or [])]

    a, b = names(whole), names(variant)
    here = (int(m.group(1)), int(m.group(2)))
    if len(a) != len(b) or [x[:2] for x in a] != [x[:2] for x in b]:
        return False
    return any(x[:2] != here and x[2] == original and y[2] == written for x, y in zip(a, b))


def _duplicate_gone(difference, original, written, whole, variant):
    """Whether a sheet the whole file renames, its name being another sheet's, keeps the name it is
    written with now that the other sheet is renamed as written: the sheet at the difference has
    the old name of the renamed one, which the variant names as written."""
    m = _SHEET_NAME.match(difference[0])
    if not m or difference[2] != original or difference[1] == original:
        return False
    here = int(m.group(1))
    a, b = whole.get("sheets") or [], variant.get("sheets") or []
    if len(a) != len(b):
        return False
    return any(i != here and x.get("name") == original and y.get("name") == written
               for i, (x, y) in enumerate(zip(a, b)))


_EXTENT = re.compile(r"^\$\.sheets\[(\d+)\]\.(dimensions|colCount|cellColCount)$")
_CELL_REF = re.compile(r"([A-Z]+)(\d+)")


def _column_number(letters):
    n = 0
    for c in letters:
        n = n * 26 + ord(c) - 64
    return n


def _column_letters(n):
    text = ""
    while n > 0:
        n, r = divmod(n - 1, 26)
        text = chr(65 + r) + text
    return text


def _cells_extent(sheet):
    """(dimensions, columns) the cells of a dumped sheet span: "A1:C300" and the last column's
    number; None where a cell's place does not read."""
    places = []
    for c in sheet.get("cells") or []:
        m = _CELL_REF.fullmatch(str(c.get("ref")))
        if not m:
            return None
        places.append((int(m.group(2)), _column_number(m.group(1))))
    if not places:
        return None, 0
    top, bottom = min(r for r, _ in places), max(r for r, _ in places)
    left, right = min(c for _, c in places), max(c for _, c in places)
    return "%s%d:%s%d" % (_column_letters(left), top, _column_letters(right), bottom), right


def _extent_of_cells(difference, whole, variant):
    """A sheet's extent (its dimensions and column counts) that its cells give, in the whole file and
    in the variant alike: a cell moved as written moves it (the cell's own difference is judged as
    every other one)."""
    path, before, after = difference
    m = _EXTENT.match(path)
    if not m:
        return False
    try:
        a = _cells_extent(whole["sheets"][int(m.group(1))])
        b = _cells_extent(variant["sheets"][int(m.group(1))])
    except (KeyError, IndexError, TypeError):
        return False
    if a is None or b is None:
        return False
    if m.group(2) == "dimensions":
        return (before, after) == (a[0], b[0])
    if m.group(2) == "cellColCount":
        return (before, after) == (a[1], b[1])
    # The column count takes the larger of the cells' and the formatted columns': the cells' alone
    # where both the whole file's and the variant's are theirs.
    try:
        cell_cols = (whole["sheets"][int(m.group(1))].get("cellColCount"),
                     variant["sheets"][int(m.group(1))].get("cellColCount"))
    except (KeyError, IndexError, TypeError):
        return False
    return (before, after) == (a[1], b[1]) == cell_cols


_CACHED_CELLS = re.compile(r"^\$\.externalReferences\[(\d+)\]\.cachedCells\[(\d+)\]")
_REF_LETTERS = re.compile(r"^[A-Za-z]*")
# A whole cell reference as the reader takes one: letters, then a row's digits alone.
_WHOLE_REFERENCE = re.compile(r"([A-Za-z]+)\$?([0-9]+)")


def _column_number(letters):
    n = 0
    for c in letters.upper():
        n = n * 26 + ord(c) - 64
    return n


def _cached_cell_moved(difference, original, written, whole, variant):
    """A linked book's cached cell whose reference changed into another reference: the reader takes
    its column from the reference's letters (its row is the row element's), so the cell stands at the
    column the new letters give, the sheet's cells in row and column order. A reference whose letters
    no row's digits follow is no reference: the reader tells it and places the cell as one without."""
    m = _CACHED_CELLS.match(difference[0])
    if not m or not isinstance(original, str) or not isinstance(written, str):
        return False
    whole_ref = _WHOLE_REFERENCE.fullmatch(written.strip(" \t\r\n"))
    if not whole_ref or not 1 <= int(whole_ref.group(2)) <= 1048576:
        return False
    old, new = _REF_LETTERS.match(original).group(0).upper(), whole_ref.group(1).upper()
    if not old or old == new:
        return False
    book, sheet = int(m.group(1)), int(m.group(2))
    try:
        before = whole["externalReferences"][book]["cachedCells"][sheet]
        after = variant["externalReferences"][book]["cachedCells"][sheet]
    except (KeyError, IndexError, TypeError):
        return False
    if not isinstance(before, list) or not isinstance(after, list) or \
            [r for i, r in enumerate(whole["externalReferences"]) if i != book] != \
            [r for i, r in enumerate(variant["externalReferences"]) if i != book]:
        return False

    def place(cell):
        letters = _REF_LETTERS.match(cell["ref"]).group(0)
        return int(cell["ref"][len(letters):]), _column_number(letters)

    for i, cell in enumerate(before):
        letters = _REF_LETTERS.match(cell.get("ref", "")).group(0)
        if letters != old:
            continue
        moved = dict(cell, ref=new + cell["ref"][len(letters):])
        expected = sorted(before[:i] + [moved] + before[i + 1:], key=place)
        if expected == after:
            return True
    return False


_SHEET_CELLS = re.compile(r"^\$\.sheets\[(\d+)\]\.cells\[\d+\]")


def _sheet_cell_moved(difference, original, written, whole, variant):
    """A sheet's cell whose reference changed into another cell's: the cell stands where the new
    reference says, the sheet's cells in row and column order, each else as it was."""
    m = _SHEET_CELLS.match(difference[0])
    if not m or not isinstance(original, str) or not isinstance(written, str) or original == written or \
            not _CELL_REF.fullmatch(original) or not _CELL_REF.fullmatch(written):
        return False
    sheet = int(m.group(1))
    try:
        before = whole["sheets"][sheet]["cells"]
        after = variant["sheets"][sheet]["cells"]
    except (KeyError, IndexError, TypeError):
        return False
    if not isinstance(before, list) or not isinstance(after, list):
        return False

    def place(cell):
        r = _CELL_REF.fullmatch(str(cell.get("ref")))
        return (int(r.group(2)), _column_number(r.group(1))) if r else (0, 0)

    for i, cell in enumerate(before):
        if cell.get("ref") != original:
            continue
        moved = dict(cell, ref=written)
        rest = before[:i] + before[i + 1:]
        if any(c.get("ref") == written for c in rest):
            return False
        return sorted(rest + [moved], key=place) == after
    return False


def follows_from_bytes(difference, original, written, whole, variant):
    """Whether a difference the new value does not show as such follows from it: one character
    changed alike, a renamed sheet and the references to its old name, a hyperlink's new kind."""
    path, before, after = difference
    if _same_one_character(before, after, _one_character(original, written)):
        return True
    if _names_no_sheet(difference, original, written, variant):
        return True
    if _name_of_formula(difference, written) or _renamed_name(difference, original, written) or \
            _linked_name_of_formula(difference, written) or _linked_sheet_cache(difference, written, whole, variant) or \
            _book_file_numbered(difference, written, variant) or _name_no_longer_named(difference, original, written):
        return True
    if _duplicate_gone(difference, original, written, whole, variant) or \
            _table_duplicate_gone(difference, original, written, whole, variant):
        return True
    if _extent_of_cells(difference, whole, variant):
        return True
    if _cached_cell_moved(difference, original, written, whole, variant):
        return True
    if _sheet_cell_moved(difference, original, written, whole, variant):
        return True
    if _book_file_as_written(difference, original, written) or \
            _ole_link_as_written(difference, original, written, whole, variant):
        return True
    if _book_named_by_file_name(difference, original, written) or \
            _book_numbers_shifted(difference, original, written, whole, variant):
        return True
    if _renamed_sheet(whole, variant, original, written):
        if re.fullmatch(r"\$\.sheets\[\d+\]\.name", path) and after == written:
            return True
        if _reference_lost(before, after, original):
            return True
    if path == "$.theme.isDefault" and before is True and after is False:
        a, b = whole.get("theme") or {}, variant.get("theme") or {}
        return any(a.get(k) != b.get(k) and b.get(k) == written
                   for k in ("name", "colorScheme", "fontScheme", "formatScheme"))
    return _hyperlink_as_written(difference, original, written, whole, variant)


def kept_extension_as_written(difference, markup):
    """Whether a difference is an extension list kept as text that shows the changed character."""
    _, before, after = difference
    if not _same_one_character(before, after, markup):
        return False
    at = next(i for i, (x, y) in enumerate(zip(before, after)) if x != y)
    start = before.rfind("<extLst", 0, at)
    return start >= 0 and before.find("</extLst>", start) > at


def owner_of(part):
    """The part a relationships part belongs to ("xl/_rels/workbook.xml.rels" -> "xl/workbook.xml"),
    the part itself for any other; names without a leading "/", in lower case."""
    name = part.lstrip("/").lower()
    m = re.fullmatch(r"(.*?)_rels/([^/]+)\.rels", name)
    if not m or not m.group(2):
        return name
    return m.group(1) + m.group(2)


def _part_path(base, target):
    """A relationship's target as a part name (no leading "/", lower case), from the part it belongs
    to ("" for the package)."""
    return resolve_target(base, target).lower()


def resolve_target(base, target):
    """A relationship's target as a zip entry name, from the entry name of the part it belongs to
    ("" for the package)."""
    if target.startswith("/"):
        joined = target[1:]
    else:
        folder = base.rsplit("/", 1)[0] + "/" if "/" in base else ""
        joined = folder + target
    out = []
    for seg in joined.split("/"):
        if seg == ".." and out:
            out.pop()
        elif seg not in (".", ""):
            out.append(seg)
    return "/".join(out)


def _back_reference(node):
    """Whether a kept part's node is the way back of a cycle: a relationship to a part the tree holds
    already, kept as the relationship alone (no content type, no bytes, nothing below)."""
    return node.get("contentType") == "" and node.get("size") == 0 and node.get("parts") == []


def _without_ways_back(model, owner):
    """The model with the ways back below the kept part `owner` left out (a copy; None where the part
    is not kept, or leads anywhere but back to parts its tree holds elsewhere)."""
    trees = model.get("keptParts")
    if not isinstance(trees, list):
        return None
    trees = json.loads(json.dumps(trees))
    found = False
    for tree in trees:
        held, owners = set(), []

        def walk(node, name):
            children = node.get("parts") or []
            if not _back_reference(node):
                held.add(name)
            if name == owner and children:
                owners.append((node, name))
            for child in children:
                walk(child, _part_path(name, child.get("target") or ""))

        walk(tree, _part_path(owner_of(tree.get("source") or ""), tree.get("target") or ""))
        for node, name in owners:
            if not all(_back_reference(c) and _part_path(name, c.get("target") or "") in held for c in node["parts"]):
                return None
            node["parts"] = []
            found = True
    return dict(model, keptParts=trees) if found else None


def lost_ways_back_alone(whole_doc, variant_doc, part):
    """Whether a relationships part left out of the variant held nothing but ways back to parts kept
    anyway (a part's relationship to the part that leads to it): its loss shows only as those
    relationships gone from the kept parts' tree, and a package reads no less without it (most parts
    have no relationships part at all), so nothing is lost that a report could tell."""
    owner = owner_of(part)
    if owner == part.lstrip("/").lower():
        return False
    whole = _without_ways_back(model_of(whole_doc), owner)
    return whole is not None and first_difference(whole, model_of(variant_doc)) is None


# A workbook's file name in a report's message: the variant's name stands where the whole file's did.
_FILE_NAME = re.compile(r"[\w.-]+\.xls[xmb]?\b")


def _report_key(r):
    if isinstance(r, str):
        return (None, _FILE_NAME.sub("FILE", r))
    return ((r.get("part") or "").lstrip("/").lower(), _FILE_NAME.sub("FILE", r.get("message") or ""))


def new_reports(whole_doc, variant_doc):
    """The reports of the variant that the whole file does not give (by part and message)."""
    known = {_report_key(r) for r in whole_doc.get("reports") or []}
    return [r for r in variant_doc.get("reports") or [] if _report_key(r) not in known]


def names_part(report, part):
    """Whether a report names the damaged part, or for a relationships part that part or its owner:
    in its `part` field, or in its message."""
    names = {part.lstrip("/").lower(), owner_of(part)}
    if isinstance(report, str):
        field, message = "", report
    else:
        field, message = (report.get("part") or "").lstrip("/").lower(), report.get("message") or ""
    message = message.lower()
    return field in names or any(n and n in message for n in names)


AS_WRITTEN_LIMIT = 100000


def judge(whole_doc, variant_doc, written=None, absent_doc=None, element=None, markup=None, part=None):
    """With `written` ((old value, new value) of the one attribute a variant changed), a difference
    without a report is no loss when the variant's model shows the new value as written wherever it
    differs ("as written"); and, given the variant without that attribute, an empty value that reads as
    that variant does is the absent attribute every getter takes it for ("read as absent"). With
    `part`, only a new report naming the damaged part tells a difference ("told elsewhere" else)."""
    if "error" in variant_doc:
        return "refused", None
    where = first_difference(model_of(whole_doc), model_of(variant_doc))
    if where is None:
        return "whole", None
    def as_written():
        if written is None:
            return False
        original, value = written
        whole, variant = model_of(whole_doc), model_of(variant_doc)
        # A sheet renamed changes every formula that names it: a large sheet's column of them runs
        # to thousands of differences, each as written.
        found = differences(whole, variant, limit=AS_WRITTEN_LIMIT)
        return len(found) < AS_WRITTEN_LIMIT and all(shows_as_written(d, original, value, element) or
                                         follows_from_bytes(d, original, value, whole, variant) or
                                         table_name_by_rule(d, whole_doc, variant_doc) for d in found)

    if part is not None:
        fresh = new_reports(whole_doc, variant_doc)
        if any(names_part(r, part) for r in fresh):
            return "told", where
        # A value read as written may draw a report of what uses it elsewhere (a table column renamed
        # as written, the formulas that name its old name told with their sheet): no blame of the
        # wrong part, since the model holds no loss.
        if fresh:
            return ("as written" if as_written() else "told elsewhere"), where
    elif variant_doc.get("reports"):
        return "told", where
    if part is not None and not fresh and lost_ways_back_alone(whole_doc, variant_doc, part):
        return "as written", where
    if written is not None:
        original, value = written
        if as_written():
            return "as written", where
        if value == "" and absent_doc is not None and "error" not in absent_doc and \
                not new_reports(whole_doc, absent_doc) and not drops(model_of(whole_doc), model_of(variant_doc)) and \
                first_difference(model_of(absent_doc), model_of(variant_doc)) is None:
            return "read as absent", where
    if markup is not None:
        found = differences(model_of(whole_doc), model_of(variant_doc), limit=1000)
        if len(found) < 1000 and all(kept_extension_as_written(d, markup) for d in found):
            return "as written", where
    return "silent", where


# Reports of a package load whose subject is a whole part or a zip entry, which has no line and
# column: (what the message says, why).
PLACELESS_BY_NATURE = [
    (re.compile(r"doesn't contain the part|which the package does not hold|is missing from the package"),
     "a part missing: it has no line"),
    (re.compile(r"which (no relationships lead|nothing read leads) to"), "a whole part nothing leads to"),
    (re.compile(r"does not match its checksum|cannot be inflated|compression method|zip entry|central directory|"
                r"local header", re.I), "a zip entry's data, not its text"),
]


def is_package(doc):
    return doc.get("format") in ("xlsx", "xlsm") or str(doc.get("generation", "")).startswith("ooxml")


def unplaced(doc):
    """(message, what its fields lack) of each report of a package's document that lacks its part, line
    or column, and the number of those PLACELESS_BY_NATURE lets pass. Reports that name a compound-file
    entry or a record (an encrypted package's container) are not the package's."""
    found, natural = [], 0
    if "error" in doc or not is_package(doc):
        return found, natural
    for r in doc.get("reports") or []:
        if not isinstance(r, dict) or r.get("entry") is not None or r.get("record") is not None:
            continue
        lacks = [k for k in ("part", "line", "column") if r.get(k) is None]
        if not lacks:
            continue
        message = r.get("message") or ""
        if r.get("part") is not None and any(p.search(message) for p, _ in PLACELESS_BY_NATURE):
            natural += 1
            continue
        found.append((message, " and ".join(lacks)))
    return found, natural


class Tally:
    """Counts the verdicts of a sweep and keeps the first few silent losses to show."""

    def __init__(self, keep=20):
        self.counts = {"whole": 0, "told": 0, "silent": 0, "refused": 0, "as written": 0, "read as absent": 0,
                       "told elsewhere": 0}
        self.silent = []
        self.elsewhere = []
        self.keep = keep
        # Package reports without their place: by message shape (numbers as N), with a first label.
        self.unplaced = collections.Counter()
        self.unplaced_first = {}
        self.unplaced_natural = 0
        self.reports = 0

    def add(self, label, whole_doc, variant_doc, written=None, absent=None, element=None, part=None):
        verdict, where = judge(whole_doc, variant_doc, written, absent, element, part=part)
        self.places(label, variant_doc)
        return self.count(label, verdict, where)

    def places(self, label, doc):
        """Counts the reports of a package's document that lack their place (see unplaced)."""
        if "error" in doc or not is_package(doc):
            return
        found, natural = unplaced(doc)
        self.count_places(label, len(doc.get("reports") or []), found, natural)

    def count_places(self, label, reports, found, natural):
        """Counts what unplaced gave for a document of a package with that many reports."""
        self.reports += reports
        self.unplaced_natural += natural
        for message, lacks in found:
            shape = "%s: %s" % (lacks, re.sub(r"\d+", "N", message)[:140])
            self.unplaced[shape] += 1
            self.unplaced_first.setdefault(shape, label)

    def count(self, label, verdict, where):
        """Counts a verdict judge gave."""
        self.counts[verdict] += 1
        if verdict == "silent" and len(self.silent) < self.keep:
            self.silent.append((label, where))
        if verdict == "told elsewhere" and len(self.elsewhere) < self.keep:
            self.elsewhere.append((label, where))
        return verdict

    def failures(self):
        """The variants that fail whatever the sweep judges besides: silent, or told of another part."""
        return self.counts["silent"] + self.counts["told elsewhere"]

    def summary(self):
        c = self.counts
        shown = "".join(f", {k} {c[k]}" for k in ("as written", "read as absent") if c[k])
        lines = [f"silent losses: {c['silent']} (whole {c['whole']}, told {c['told']}, refused {c['refused']}{shown})"]
        if c["told elsewhere"]:
            lines.append(f"told of another part than the damaged one: {c['told elsewhere']}")
        lines += [f"  silent: {label}: first difference at {where}" for label, where in self.silent]
        lines += [f"  told elsewhere: {label}: first difference at {where}" for label, where in self.elsewhere]
        if self.reports:
            lines.append(f"package reports without part, line or column: {sum(self.unplaced.values())} of "
                         f"{self.reports} (and {self.unplaced_natural} whose subject has none by nature)")
            lines += [f"  {n:5d}  {shape}  (first: {self.unplaced_first[shape]})"
                      for shape, n in self.unplaced.most_common(self.keep)]
        return "\n".join(lines)


def at_path(model, path):
    """The value at a JSON path of differences() ("$.a[0].b") in a model, or None."""
    value = model
    for key, index in re.findall(r"\.([^.\[]+)|\[(\d+)\]", path[1:]):
        try:
            value = value[key] if key else value[int(index)]
        except (KeyError, IndexError, TypeError):
            return None
    return value


def load_script(name, file_name):
    """A script of this folder loaded as a module under name: the sweeps' file names hold dashes,
    so they are read as files, not imported by name."""
    import importlib.machinery
    import types
    loader = importlib.machinery.SourceFileLoader(name, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                     file_name))
    module = types.ModuleType(name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


def whole_reports(documents):
    """(file, what) of every report of a whole base and every whole base refused, as
    scripts/whole-file-reports.py judges them (the fixtures damaged on purpose and the reports known
    while mended elsewhere left out): a sweep fails on each, since a report on a whole file cannot
    tell its variants' damage apart."""
    return load_script("whole_file_reports", "whole-file-reports.py").judge(documents)


def whole_base_failures(dumped, root):
    """The whole bases' own failures, each printed: the (file, what) whole_reports gives of the
    documents of dumped ((document, sanitizer report) pairs), and how many bases had a sanitizer
    report."""
    failures = whole_reports([d for d, _ in dumped])
    for name, what in failures:
        print("whole package %s: %s" % (os.path.relpath(name, root), what[:160]))
    return failures, sum(1 for _, report in dumped if report)


def exit_status(failures):
    """Prints the failures of a sweep by kind ({kind: count}) and gives its exit status: 1 when any."""
    total = sum(failures.values())
    print("failures: %d%s" % (total, "".join(", %s %d" % (k, n) for k, n in failures.items() if n)))
    return 1 if total else 0
