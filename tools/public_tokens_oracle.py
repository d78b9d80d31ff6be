"""The functions (with their argument counts), references and constants of each formula cell,
as openpyxl's formula Tokenizer finds them in the formula text and as the public tokens of the
dump (`tabulo-dump --cells --tokens`) hold them.

Both sides are reduced to the same plain items: function names in upper case without "_xlfn.",
references as their cell or name part in upper case without "$" or sheet, constants as numbers,
texts, booleans and error codes. "#REF!" is left out on both sides (the text has no way to tell a
deleted reference from the error constant), and so are structured references, array constants
and the cells of arrays and data tables, whose formula lives elsewhere.
"""

from collections import Counter

from openpyxl.formula import Tokenizer

FULL_ROWS = (65536, 1048576)
FULL_COLS = (256, 16384)


def col_letters(index):
    s = ""
    while index > 0:
        index, rem = divmod(index - 1, 26)
        s = chr(65 + rem) + s
    return s


def number_item(value):
    return ("number", float(value))


def range_item(r1, c1, r2, c2):
    if r1 == 1 and r2 in FULL_ROWS:
        return ("ref", "%s:%s" % (col_letters(c1), col_letters(c2)))
    if c1 == 1 and c2 in FULL_COLS:
        return ("ref", "%d:%d" % (r1, r2))
    return ("ref", "%s%d:%s%d" % (col_letters(c1), r1, col_letters(c2), r2))


def ours(cell):
    """Counter of the items of a formula cell's public tokens; None when they are not there."""
    tokens = cell.get("tokens")
    if not isinstance(tokens, list):
        return None
    row, col = split_ref(cell["ref"])
    items = Counter()
    for t in tokens:
        kind = t["type"]
        if kind == "function":
            items[("function", t["name"].upper(), t["argumentCount"])] += 1
        elif kind == "cellAddress":
            items[("ref", "%s%d" % (col_letters(t["col"]), t["row"]))] += 1
        elif kind == "relativeCellAddress":
            items[("ref", "%s%d" % (col_letters(col + t["colOffset"]), row + t["rowOffset"]))] += 1
        elif kind == "cellRange":
            items[range_item(t["firstRow"], t["firstCol"], t["lastRow"], t["lastCol"])] += 1
        elif kind == "relativeCellRange":
            items[range_item(row + t["firstRowOffset"], col + t["firstColOffset"], row + t["lastRowOffset"],
                             col + t["lastColOffset"])] += 1
        elif kind == "name":
            items[("ref", t["name"].upper())] += 1
        elif kind == "data":
            v = t["value"]
            if isinstance(v, bool):
                items[("boolean", v)] += 1
            elif isinstance(v, (int, float)):
                items[number_item(v)] += 1
            elif isinstance(v, str) and v.startswith("#") and v in ERRORS:
                if v != "#REF!":
                    items[("error", v)] += 1
            elif isinstance(v, str):
                items[("text", v)] += 1
        elif kind == "unsupported":
            items[("unsupported",)] += 1
    return items


ERRORS = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"}


def split_ref(ref):
    i = 0
    while i < len(ref) and ref[i].isalpha():
        i += 1
    letters, digits = ref[:i], ref[i:]
    col = 0
    for ch in letters.upper():
        col = col * 26 + ord(ch) - 64
    return int(digits), col


def theirs(text):
    """Counter of the items openpyxl's Tokenizer finds in a formula text."""
    tok = Tokenizer(text if text.startswith("=") else "=" + text)
    items = Counter()
    stack = []  # per open function: [name, separators, saw an argument]
    array_depth = 0
    for t in tok.items:
        if t.type == "FUNC" and t.subtype == "OPEN":
            # A function call is an argument of the function around it.
            if stack:
                stack[-1][2] = True
            name = t.value[:-1].upper()
            if name.startswith("_XLFN."):
                name = name[6:]
            stack.append([name, 0, False])
            continue
        if t.type == "FUNC" and t.subtype == "CLOSE":
            name, seps, saw = stack.pop()
            items[("function", name, seps + 1 if (seps or saw) else 0)] += 1
            continue
        if stack and t.type != "WHITE-SPACE":
            if t.type == "SEP" and t.subtype == "ARG" and not array_depth:
                stack[-1][1] += 1
                continue
            stack[-1][2] = True
        if t.type == "ARRAY":
            array_depth += 1 if t.subtype == "OPEN" else -1
            continue
        if t.type != "OPERAND" or array_depth:
            continue
        v = t.value
        if t.subtype == "RANGE":
            if "#REF!" in v or "[" in v and "]" in v.split("!")[-1]:
                continue
            part = v.split("!")[-1].replace("$", "").upper()
            items[("ref", part)] += 1
        elif t.subtype == "NUMBER":
            items[number_item(v)] += 1
        elif t.subtype == "TEXT":
            items[("text", v[1:-1].replace('""', '"'))] += 1
        elif t.subtype == "LOGICAL":
            items[("boolean", v.upper() == "TRUE")] += 1
        elif t.subtype == "ERROR" and v.upper() != "#REF!":
            items[("error", v.upper())] += 1
    return items


def items(doc):
    """(ours, theirs): per formula cell "sheet!ref", the two item lists as sorted text."""
    a, b = {}, {}
    for si, s in enumerate(doc.get("sheets") or []):
        for cell in s.get("cells") or []:
            text = cell.get("formula")
            if not text or text.startswith("{") or text.startswith("={"):
                continue
            mine = ours(cell)
            if mine is None:
                continue
            # Structured references and array constants have no item on the other side.
            if any(t["type"] in ("structuredReference", "dataArray") for t in cell["tokens"]):
                continue
            mine.pop(("unsupported",), None)
            key = "%d!%s" % (si + 1, cell["ref"])
            try:
                other = theirs(text)
            except Exception:  # noqa: BLE001 - the Tokenizer refuses a few valid formulas
                continue
            a[key] = sorted(map(repr, mine.elements()))
            b[key] = sorted(map(repr, other.elements()))
    return a, b
