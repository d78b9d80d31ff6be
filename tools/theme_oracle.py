#!/usr/bin/python3
"""The theme a workbook should carry, read independently of the library with zipfile, ElementTree
and olefile: from a package's theme part, or from the zipped package of a binary workbook's THEME
record (with its CONTINUEFRT pieces).

    /usr/bin/python3 tools/theme_oracle.py [--scripts] FILE...

Prints one JSON document per file (what tabulo-dump's "theme" key must show of it); --scripts prints
instead one line per script font of the theme read from the file: file, major|minor, script,
typeface (tab-separated). dump-compare.py imports view().

Which theme a workbook carries: a package whose workbookPr names the built-in version 124226 (or
a binary THEME record of that version) carries the built-in 2010 theme; it must agree with the
package's own theme part on colours, latin typefaces and style counts. The later built-in versions
have no content of their own, so a file that names one of them and brings its own theme is read from
that theme. A package without theme part, or a record without package, keeps the built-in theme.
"""
import json
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
SLOTS = ["lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink",
         "folHlink"]
REL_OFFICE = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
              "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument")
REL_THEME = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
             "http://purl.oclc.org/ooxml/officeDocument/relationships/theme")
BUILT_IN = {124226, 153222, 164011, 166925}

# DrawingML system colour name -> Windows COLOR_* index (the drawing colour model's table) -> the
# fixed RGB of that index (the classic Windows 10 colours the library uses).
SYSTEM_INDEX = {
    "3dDkShadow": 0x10, "3dLight": 0x16, "activeBorder": 0x0A, "activeCaption": 0x02, "appWorkspace": 0x0C,
    "background": 0x0F, "btnFace": 0x0F, "btnHighlight": 0x14, "btnShadow": 0x10, "btnText": 0x12,
    "captionText": 0x09, "gradientActiveCaption": 0x1B, "gradientInactiveCaption": 0x1C, "grayText": 0x11,
    "highlight": 0x0D, "highlightText": 0x0E, "hotLight": 0x16, "inactiveBorder": 0x0B, "inactiveCaption": 0x03,
    "inactiveCaptionText": 0x13, "infoBk": 0x18, "infoText": 0x17, "menu": 0x04, "menuBar": 0x1E,
    "menuHighlight": 0x1D, "menuText": 0x07, "scrollBar": 0x00, "window": 0x05, "windowFrame": 0x06,
    "windowText": 0x08}
WINDOWS_RGB = [0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
               0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
               0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0xFFFFFF, 0x0066CC,
               0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0]

# The built-in 2010 theme, as the model's defaults give it.
BUILT_IN_2010 = {
    "name": "Office Theme", "colorScheme": "Office", "fontScheme": "Office", "formatScheme": "Office",
    "colors": {"lt1": "FFFFFF", "dk1": "000000", "lt2": "EEECE1", "dk2": "1F497D", "accent1": "4F81BD",
               "accent2": "C0504D", "accent3": "9BBB59", "accent4": "8064A2", "accent5": "4BACC6",
               "accent6": "F79646", "hlink": "0000FF", "folHlink": "800080"},
    "majorLatin": "Cambria", "minorLatin": "Calibri", "majorScripts": 30, "minorScripts": 30,
    "fillStyles": 3, "backgroundFillStyles": 3, "lineStyles": 3, "effectStyles": 3,
}


def color_text(element):
    """The colour of a scheme slot as RRGGBB; None when it needs transforms or another theme colour."""
    for child in element:
        tag = child.tag.replace(A, "")
        if len(child):  # transforms: not needed by the corpus, not resolved here
            return None
        if tag == "srgbClr":
            return child.get("val", "").upper()
        if tag == "sysClr":
            index = SYSTEM_INDEX.get(child.get("val"))
            return None if index is None else "%06X" % WINDOWS_RGB[index]
        return None
    return None


def read_theme_xml(data):
    root = ET.fromstring(data)
    t = {"name": root.get("name", "")}
    elements = root.find(A + "themeElements")
    clr = elements.find(A + "clrScheme")
    t["colorScheme"] = clr.get("name", "")
    t["colors"] = {}
    for slot in SLOTS:
        e = clr.find(A + slot)
        if e is not None:
            t["colors"][slot] = color_text(e)
    fonts = elements.find(A + "fontScheme")
    t["fontScheme"] = fonts.get("name", "")
    t["scriptFonts"] = {}
    for role in ("major", "minor"):
        f = fonts.find(A + role + "Font")
        latin = f.find(A + "latin")
        t[role + "Latin"] = latin.get("typeface", "") if latin is not None else ""
        scripts = {}
        for s in f.findall(A + "font"):
            if s.get("typeface"):
                scripts[s.get("script", "")] = s.get("typeface")
            else:
                scripts.pop(s.get("script", ""), None)
        t[role + "Scripts"] = len(scripts)
        t["scriptFonts"][role] = scripts
    fmt = elements.find(A + "fmtScheme")
    t["formatScheme"] = fmt.get("name", "")
    fill_tags = {A + n for n in ("noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill")}

    def fills(lst):
        e = fmt.find(A + lst)
        # A solidFill without colour gives no fill.
        return 0 if e is None else sum(1 for c in e if c.tag in fill_tags and (c.tag != A + "solidFill" or len(c)))
    t["fillStyles"] = fills("fillStyleLst")
    t["backgroundFillStyles"] = fills("bgFillStyleLst")
    ln = fmt.find(A + "lnStyleLst")
    t["lineStyles"] = 0 if ln is None else len(ln.findall(A + "ln"))
    ef = fmt.find(A + "effectStyleLst")
    t["effectStyles"] = 0 if ef is None else len(ef.findall(A + "effectStyle"))
    return t


def rels_of(z, part):
    folder, name = os.path.split(part)
    path = (folder + "/_rels/" if folder else "_rels/") + name + ".rels"
    if path not in z.namelist():
        return []
    root = ET.fromstring(z.read(path))
    out = []
    for r in root:
        target = r.get("Target", "")
        if target.startswith("/"):
            target = target[1:]
        else:
            target = os.path.normpath(os.path.join(folder, target)).replace("\\", "/")
        out.append((r.get("Type"), target))
    return out


def theme_part_of(z):
    """The theme part related to the package's main part, or None."""
    main = next((t for ty, t in rels_of(z, "") if ty in REL_OFFICE), None)
    if main is None:
        return main, None
    theme = next((t for ty, t in rels_of(z, main) if ty in REL_THEME), None)
    return main, theme if theme in z.namelist() else None


def expected(own, version):
    """What the dump shows: the built-in theme unless the file's own theme is read."""
    if own is None or version == 124226:
        view = dict(BUILT_IN_2010)
        view["isBuiltIn"] = True
    else:
        view = dict(own)
        view["isBuiltIn"] = False
    view["version"] = version
    view["part"] = own
    return view


def view_of_package(path):
    with zipfile.ZipFile(path) as z:
        main, part = theme_part_of(z)
        root = ET.fromstring(z.read(main))
        pr = next((e for e in root if e.tag.endswith("}workbookPr")), None)
        own = read_theme_xml(z.read(part)) if part else None
        if pr is None:
            return expected(None, 124226)
        version = int(pr.get("defaultThemeVersion", "0"))
        if version in BUILT_IN and version != 124226 and own is None:
            return expected(None, version)
        return expected(own, version)


def theme_record(path):
    """The THEME record data of a binary workbook with its CONTINUEFRT pieces, or None."""
    import olefile
    if not olefile.isOleFile(path):  # BIFF2-4 worksheets carry no theme
        return None
    with olefile.OleFileIO(path) as ole:
        if not ole.exists("Workbook"):  # BIFF5 has no THEME record
            return None
        data = ole.openstream("Workbook").read()
    pos, record = 0, None
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if record is not None:
            if rid == 0x087F:
                record += body[12:]
                continue
            break
        if rid == 0x0896:
            record = bytearray(body)
        elif rid == 0x000A and pos > 4:  # the globals end
            break
    return record


def view_of_xls(path):
    record = theme_record(path)
    if record is None:
        return expected(None, 124226)
    version = struct.unpack_from("<I", record, 12)[0] if len(record) >= 16 else 0
    own = None
    if len(record) > 16:
        import io
        with zipfile.ZipFile(io.BytesIO(bytes(record[16:]))) as z:
            _, part = theme_part_of(z)
            own = read_theme_xml(z.read(part)) if part else None
    return expected(own, version)


def view(path):
    if path.lower().endswith(".xls"):
        return view_of_xls(path)
    return view_of_package(path)


def theme_items(v):
    """The items of a view that the dump must show, keyed as dump_items keys them."""
    items = {("version",): v["version"]}
    keys = ("colorScheme", "fontScheme", "formatScheme", "name", "majorScripts", "minorScripts")
    for k in ("majorLatin", "minorLatin", "fillStyles", "backgroundFillStyles", "lineStyles", "effectStyles") + keys:
        items[(k,)] = v[k]
    for slot, c in v["colors"].items():
        if c is not None:
            items[("colors", slot)] = c
    # A built-in theme stands for the package's own part: colours, latin fonts and counts agree.
    own = v["part"]
    if v["isBuiltIn"] and own is not None:
        for k in ("majorLatin", "minorLatin", "fillStyles", "backgroundFillStyles", "lineStyles", "effectStyles"):
            items[("part", k)] = own[k]
        for slot, c in own["colors"].items():
            if c is not None:
                items[("part", "colors", slot)] = c
    return items


def dump_items(theme, theirs):
    """The dump's theme key as items; the ("part", ...) items read the same values."""
    if theme is None:
        return {}
    flat = {("version",): theme["version"], ("name",): theme["name"], ("colorScheme",): theme["colorScheme"],
            ("fontScheme",): theme["fontScheme"], ("formatScheme",): theme["formatScheme"],
            ("majorLatin",): theme["majorFont"]["latin"], ("minorLatin",): theme["minorFont"]["latin"],
            ("majorScripts",): theme["majorFont"]["scripts"], ("minorScripts",): theme["minorFont"]["scripts"]}
    for k in ("fillStyles", "backgroundFillStyles", "lineStyles", "effectStyles"):
        flat[(k,)] = theme[k]
    for slot, c in theme["colors"].items():
        flat[("colors", slot)] = c
    for key in theirs:
        if key[0] == "part":
            flat[key] = flat[key[1:]]
    return flat


def main():
    args = sys.argv[1:]
    scripts = "--scripts" in args
    for path in (a for a in args if a != "--scripts"):
        try:
            v = view(path)
        except Exception as e:  # noqa: BLE001 - a file the oracle cannot read is reported
            print(json.dumps({"file": path, "error": "%s: %s" % (type(e).__name__, e)}))
            continue
        if not scripts:
            v = dict(v)
            v.pop("part")
            v.pop("scriptFonts", None)
            print(json.dumps(dict(file=path, **v), ensure_ascii=False))
            continue
        if v["isBuiltIn"]:
            continue
        for role in ("major", "minor"):
            for script, typeface in v["scriptFonts"][role].items():
                print("%s\t%s\t%s\t%s" % (os.path.basename(path), role, script, typeface))


if __name__ == "__main__":
    main()
