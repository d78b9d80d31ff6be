"""The conditional formats and data validations of a package as python3-openpyxl reads the main
blocks and as a python3-lxml walk reads the x14 extension of each sheet, in the normalised view of
tools/dump-compare.py (facet -> {key: value}), and the same view of the dump.

Facets: cfRules (per sheet, sqref and rule priority: type, dxfId, operator, formulas, stop-if-true,
the kind's parameters, value points and colours), cfDxf (the rule's differential format: font
bold, italic and colour, fill colours, number format), cfExtensions (per x14 rule: its settings as
the extension states them), dataValidations (per sheet and range: type, operator, formulas, flags,
texts, error style, IME mode), dvHeader.

Normalisations, each for a reason:
- openpyxl joins the blocks of one sqref into one entry (it keys them by sqref): rules are matched
  by sqref and priority.
- The model keeps a validation once per equal setting and merges touching ranges (sqref
  "A1:A5 A6:A10" is one range A1:A10); the ranges openpyxl lists are merged by the same rule
  before comparing, and compared as a set per validation.
- The model keeps a literal list as one string constant with U+0000 between the items: its text is
  compared with openpyxl's formula1 after the separators are turned back into commas.
- The model measures rule formulas from the top-left cell of the block's first range, which is the
  cell the file's formulas are written for: texts compare as the file holds them.
- openpyxl reads numeric value points as floats and an absent bold or italic as false.
- openpyxl leaves the x14 extension out: its rules and validations are read with lxml; a rule
  of the extension alone is compared under cfExtensions only.
- Colours are written as the dump writes them: "#AARRGGBB", "theme N" (with " tint T"), "indexed N"
  or "auto".
"""
import re
import zipfile

KINDS = ["expression", "cellIs", "colorScale", "dataBar", "iconSet", "top10", "uniqueValues", "duplicateValues",
         "containsText", "notContainsText", "beginsWith", "endsWith", "containsBlanks", "notContainsBlanks",
         "containsErrors", "notContainsErrors", "timePeriod", "aboveAverage"]
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
CF_EXT = "{78c0d931-6437-407d-a8ee-f0aad7539e65}"
DV_EXT = "{cce6a557-97bc-4b89-adb6-d9c93caab3df}"


def color_text(c):
    if c is None:
        return "auto"
    if getattr(c, "type", None) == "rgb" and isinstance(c.rgb, str):
        text = "#" + c.rgb.upper()
    elif getattr(c, "type", None) == "theme":
        text = "theme %d" % c.theme
    elif getattr(c, "type", None) == "indexed":
        text = "indexed %d" % c.indexed
    else:
        return "auto"
    if c.tint:
        text += " tint %.6g" % c.tint
    return text


def formula_text(f):
    if f is None:
        return None
    f = str(f)
    return f[1:] if f.startswith("=") else f


def number_or_text(t):
    """openpyxl turns a numeric cfvo value into a float ("40" reads 40.0)."""
    if t is None:
        return None
    try:
        return float(t)
    except ValueError:
        return t


# ---- the dump


def dump_items(v, sheet, si):
    for block in sheet.get("conditionalFormats") or []:
        sqref = " ".join(block["ranges"])
        for r in block["rules"]:
            if r["x14Id"] and r["kind"] != "dataBar":
                # A rule of the extension alone, which openpyxl does not read: cfExtensions.
                v["cfExtensions"][(si, r["x14Id"].upper())] = ext_view_of_dump(r, sqref)
                continue
            key = (si, sqref, r["priority"])
            v["cfRules"][key] = rule_view_of_dump(r)
            if r["dxf"] is not None:
                v["cfDxf"][key] = dxf_view_of_dump(r["dxf"])
            if r["x14Id"]:
                v["cfExtensions"][(si, r["x14Id"].upper())] = ext_view_of_dump(r, sqref)
    dv = sheet.get("dataValidations")
    if dv is None:
        return
    if dv["header"] is not None:
        h = dv["header"]
        v["dvHeader"][si] = (h["disablePrompts"], h["windowX"], h["windowY"])
    for val in dv["validations"]:
        v["dataValidations"][(si, " ".join(sorted(val["ranges"])))] = validation_view_of_dump(val)


def points_of_dump(points):
    return tuple((p["kind"], number_or_text(p["value"]), p["gte"]) for p in points)


def rule_view_of_dump(r):
    params = None
    if r["kind"] == "top10":
        params = (r["rank"], r["bottom"], r["percent"])
    elif r["kind"] == "timePeriod":
        params = r["timePeriod"]
    elif r["kind"] == "aboveAverage":
        params = (r["aboveAverage"], r["equalAverage"], r["stdDev"])
    elif r["kind"] in KINDS[8:12]:
        params = r["text"]
    formulas = (r["formula1"], r["formula2"]) if r["kind"] in ("expression", "cellIs") else None
    definition = None
    if r["colorScale"]:
        definition = (points_of_dump(r["colorScale"]["values"])[:3], tuple(r["colorScale"]["colors"]))
    elif r["dataBar"]:
        # An extension replaces the points and lengths of its main data bar; its colour and
        # ShowValue stay.
        d = r["dataBar"]
        definition = (d["fillColor"], d["showValue"])
    elif r["iconSet"]:
        d = r["iconSet"]
        definition = (points_of_dump(d["values"]), d["iconSet"], d["showValue"], d["reverse"])
    return (r["kind"], r["dxfId"], r["operator"], formulas, r["stopIfTrue"], params, definition)


def dxf_view_of_dump(d):
    font = d["font"] or {}
    fill = d["fill"] or {}
    # openpyxl reads an absent b or i as false.
    return (bool(font.get("bold")), bool(font.get("italic")), font.get("color"), fill.get("fgColor"),
            fill.get("bgColor"), d["numberFormat"])


def ext_view_of_dump(r, sqref):
    if r["dataBar"]:
        d = r["dataBar"]
        return ("dataBar", tuple(p["kind"] for p in d["values"]), d["minLength"], d["maxLength"], d["border"],
                d["gradient"], d["direction"], d["negativeBarColorSameAsPositive"],
                d["negativeBarBorderColorSameAsPositive"], d["axisPosition"], d["negativeFillColor"],
                d["axisColor"])
    if r["iconSet"]:
        d = r["iconSet"]
        return ("iconSet", tuple((p["kind"], p["value"], p["gte"]) for p in d["values"]), d["iconSet"], d["reverse"],
                d["showValue"], tuple((c["iconSet"], c["iconId"]) for c in d["customIcons"]), sqref)
    if r["kind"] in KINDS[8:12]:
        return (r["kind"], None, r["formula1"], sqref)
    return (r["kind"], r["formula1"], None, sqref)


def validation_view_of_dump(v):
    f1 = v["formula1"]
    if v["listIsLiteral"] and f1 is not None:
        f1 = f1.replace("\u0000", ",")
    return (v["type"], v["operator"], f1, v["formula2"], v["allowBlank"], v["dropDownShown"],
            v["showInputMessage"], v["showErrorMessage"], v["promptTitle"], v["promptText"], v["errorTitle"],
            v["errorText"], v["errorStyle"], v["imeMode"])


# ---- openpyxl and lxml


def points_of_openpyxl(cfvos):
    return tuple((c.type, number_or_text(formula_text(c.val)), c.gte is None or bool(c.gte)) for c in cfvos or [])


def openpyxl_items(v, ws, si, wb, path, part_name):
    from openpyxl.utils.cell import range_boundaries
    dxfs = getattr(wb, "_differential_styles", None)
    for cf in ws.conditional_formatting:
        sqref = str(cf.sqref)
        for r in cf.rules:
            if r.type not in KINDS:
                continue
            key = (si, sqref, r.priority or 0)
            v["cfRules"][key] = rule_view_of_openpyxl(r)
            if r.dxfId is not None and dxfs is not None and 0 <= r.dxfId < len(dxfs.dxf):
                v["cfDxf"][key] = dxf_view_of_openpyxl(dxfs.dxf[r.dxfId])
    dv = ws.data_validations
    if dv is not None and (dv.dataValidation or dv.disablePrompts or dv.xWindow or dv.yWindow):
        v["dvHeader"][si] = (bool(dv.disablePrompts), min(max(int(dv.xWindow or 0), 0), 65535),
                             min(max(int(dv.yWindow or 0), 0), 65535))
    for d in dv.dataValidation if dv is not None else []:
        ranges = merged_ranges([range_boundaries(r) for r in str(d.sqref).split()])
        v["dataValidations"][(si, " ".join(sorted(ranges)))] = validation_view_of_openpyxl(d)
    extension_items(v, si, path, part_name)


def rule_view_of_openpyxl(r):
    kind = r.type
    params = None
    if kind == "top10":
        params = (int(r.rank or 0), bool(r.bottom), bool(r.percent))
    elif kind == "timePeriod":
        params = r.timePeriod
    elif kind == "aboveAverage":
        params = (r.aboveAverage is None or bool(r.aboveAverage), bool(r.equalAverage), int(r.stdDev or 0))
    elif kind in KINDS[8:12]:
        params = r.text
    formulas = None
    if kind in ("expression", "cellIs"):
        fs = [formula_text(f) for f in r.formula or []]
        formulas = (fs[0] if fs else None, fs[1] if len(fs) > 1 and kind == "cellIs" else None)
    definition = None
    if r.colorScale is not None:
        definition = (points_of_openpyxl(r.colorScale.cfvo)[:3], tuple(color_text(c) for c in r.colorScale.color))
    elif r.dataBar is not None:
        d = r.dataBar
        definition = (color_text(d.color), d.showValue is None or bool(d.showValue))
    elif r.iconSet is not None:
        d = r.iconSet
        definition = (points_of_openpyxl(d.cfvo), d.iconSet or "3TrafficLights1", d.showValue is None or
                      bool(d.showValue), bool(d.reverse))
    operator = r.operator if kind == "cellIs" else None
    return (kind, -1 if r.dxfId is None else r.dxfId, operator, formulas, bool(r.stopIfTrue), params, definition)


def dxf_view_of_openpyxl(d):
    font, fill = d.font, d.fill
    fg = bg = None
    if fill is not None and getattr(fill, "fgColor", None) is not None and fill.fgColor.rgb != "00000000":
        fg = color_text(fill.fgColor)
    if fill is not None and getattr(fill, "bgColor", None) is not None and fill.bgColor.rgb != "00000000":
        bg = color_text(fill.bgColor)
    number = d.numFmt.formatCode if d.numFmt is not None else None
    return (font is not None and bool(font.b), font is not None and bool(font.i),
            None if font is None or font.color is None else color_text(font.color), fg, bg, number)


def validation_view_of_openpyxl(d):
    ops = ["between", "notBetween", "equal", "notEqual", "greaterThan", "lessThan", "greaterThanOrEqual",
           "lessThanOrEqual"]
    types = ["none", "whole", "decimal", "list", "date", "time", "textLength", "custom"]
    styles = {"warning": "warning", "information": "information"}
    imes = ["noControl", "off", "on", "disabled", "hiragana", "fullKatakana", "halfKatakana", "fullAlpha",
            "halfAlpha", "fullHangul", "halfHangul"]
    return (d.type if d.type in types else "none", d.operator if d.operator in ops else "between",
            formula_text(d.formula1), formula_text(d.formula2), bool(d.allowBlank), not d.showDropDown,
            bool(d.showInputMessage), bool(d.showErrorMessage), d.promptTitle or "", d.prompt or "",
            d.errorTitle or "", d.error or "", styles.get(d.errorStyle, "stop"),
            d.imeMode if d.imeMode in imes else "noControl")


def merged_ranges(bounds):
    """The validation list's merge of touching ranges of the same columns or rows (openpyxl keeps
    the sqref as written)."""
    out = []
    for (c1, r1, c2, r2) in bounds:
        for e in reversed(out):
            if e[0] == c1 and e[2] == c2:
                if e[3] + 1 >= r1 and r2 + 1 >= e[1]:
                    e[1], e[3] = min(e[1], r1), max(e[3], r2)
                    break
                continue
            if e[1] == r1 and e[3] == r2 and e[2] + 1 >= c1 and c2 + 1 >= e[0]:
                e[0], e[2] = min(e[0], c1), max(e[2], c2)
                break
        else:
            out.append([c1, r1, c2, r2])
    from openpyxl.utils.cell import get_column_letter
    texts = []
    for c1, r1, c2, r2 in out:
        a = "%s%d" % (get_column_letter(c1), r1)
        b = "%s%d" % (get_column_letter(c2), r2)
        texts.append(a if a == b else a + ":" + b)
    return texts


def extension_items(v, si, path, part_name):
    """What openpyxl leaves out, read from the sheet part with lxml: the x14 rules, the x14
    validations (which come after the main ones, so that their ranges cut the main validations'
    and their header settings win), and the show-message flags of the main validations (openpyxl
    reads an absent showInputMessage or showErrorMessage as true)."""
    from lxml import etree
    from openpyxl.utils.cell import range_boundaries
    if not part_name:
        return
    with zipfile.ZipFile(path) as z:
        try:
            root = etree.fromstring(z.read(part_name))
        except KeyError:
            return
    for d in root.iterfind("{%s}dataValidations/{%s}dataValidation" % (MAIN, MAIN)):
        ranges = merged_ranges([range_boundaries(r) for r in (d.get("sqref") or "").split()])
        key = (si, " ".join(sorted(ranges)))
        if key in v["dataValidations"]:
            t = list(v["dataValidations"][key])
            t[6], t[7] = flag(d, "showInputMessage", False), flag(d, "showErrorMessage", False)
            v["dataValidations"][key] = tuple(t)
    for ext in root.iterfind("{%s}extLst/{%s}ext" % (MAIN, MAIN)):
        uri = (ext.get("uri") or "").lower()
        if uri == CF_EXT:
            for cf in ext.iter("{%s}conditionalFormatting" % X14):
                sqref = (cf.findtext("{%s}sqref" % XM) or "").strip()
                for rule in cf.iterfind("{%s}cfRule" % X14):
                    rid = (rule.get("id") or "").upper()
                    if rid:
                        v["cfExtensions"][(si, rid)] = x14_rule_view(rule, sqref)
        elif uri == DV_EXT:
            for dvs in ext.iterfind("{%s}dataValidations" % X14):
                v["dvHeader"][si] = (flag(dvs, "disablePrompts", False), clamp(dvs.get("xWindow")),
                                     clamp(dvs.get("yWindow")))
                for d in dvs.iterfind("{%s}dataValidation" % X14):
                    bounds = [range_boundaries(r) for r in (d.findtext("{%s}sqref" % XM) or "").split()]
                    cut_covered(v, si, bounds)
                    ranges = merged_ranges(bounds)
                    v["dataValidations"][(si, " ".join(sorted(ranges)))] = x14_validation_view(d)


def clamp(text):
    return min(max(int(text or 0), 0), 65535)


def cut_covered(v, si, bounds):
    """A later validation cuts its ranges out of the earlier ones: earlier validations that meet
    it are left out of the comparison (the cut pieces are the model's own test)."""
    from openpyxl.utils.cell import range_boundaries
    for key in [k for k in v["dataValidations"] if k[0] == si]:
        for text in key[1].split():
            c1, r1, c2, r2 = range_boundaries(text)
            if any(c1 <= b[2] and b[0] <= c2 and r1 <= b[3] and b[1] <= r2 for b in bounds):
                del v["dataValidations"][key]
                break


def x14_validation_view(d):
    def formula(name):
        el = d.find("{%s}%s/{%s}f" % (X14, name, XM))
        return None if el is None else el.text
    f1 = formula("formula1")
    return (d.get("type") or "none", d.get("operator") or "between", f1, formula("formula2"),
            flag(d, "allowBlank", False), not flag(d, "showDropDown", False), flag(d, "showInputMessage", False),
            flag(d, "showErrorMessage", False), d.get("promptTitle") or "", d.get("prompt") or "",
            d.get("errorTitle") or "", d.get("error") or "", d.get("errorStyle") or "stop",
            d.get("imeMode") or "noControl")


def x14_points(parent):
    return tuple(p.get("type") for p in parent.iterfind("{%s}cfvo" % X14))


def x14_color(el):
    if el is None:
        return "auto"
    if el.get("rgb"):
        text = "#" + el.get("rgb").upper()
    elif el.get("theme"):
        text = "theme %s" % el.get("theme")
    elif el.get("indexed"):
        text = "indexed %s" % el.get("indexed")
    else:
        return "auto"
    if el.get("tint") and float(el.get("tint")):
        text += " tint %.6g" % float(el.get("tint"))
    return text


def flag(el, name, default):
    v = el.get(name)
    return default if v is None else v in ("1", "true")


def x14_rule_view(rule, sqref):
    bar = rule.find("{%s}dataBar" % X14)
    if bar is not None:
        return ("dataBar", x14_points(bar), int(bar.get("minLength", 10)), int(bar.get("maxLength", 90)),
                flag(bar, "border", False), flag(bar, "gradient", True),
                {"leftToRight": 1, "rightToLeft": 2}.get(bar.get("direction"), 0),
                flag(bar, "negativeBarColorSameAsPositive", False),
                flag(bar, "negativeBarBorderColorSameAsPositive", True),
                {"middle": 1, "none": 2}.get(bar.get("axisPosition"), 0),
                x14_color(bar.find("{%s}negativeFillColor" % X14)), x14_color(bar.find("{%s}axisColor" % X14)))
    icons = rule.find("{%s}iconSet" % X14)
    if icons is not None:
        points = []
        for p in icons.iterfind("{%s}cfvo" % X14):
            f = p.findtext("{%s}f" % XM)
            points.append((p.get("type"), f, flag(p, "gte", True)))
        custom = tuple((c.get("iconSet") if c.get("iconSet") != "NoIcons" else None, int(c.get("iconId", 0)))
                       for c in icons.iterfind("{%s}cfIcon" % X14))
        return ("iconSet", tuple(points), icons.get("iconSet") or "3TrafficLights1", flag(icons, "reverse", False),
                flag(icons, "showValue", True), custom, sqref)
    fs = [f.text for f in rule.iterfind("{%s}f" % XM)]
    text = fs[1] if len(fs) > 1 and rule.get("type") in KINDS[8:12] else None
    return (rule.get("type"), fs[0] if fs and rule.get("type") not in KINDS[8:12] else None, text, sqref)
