#!/usr/bin/python3
"""Writes the committed seed inputs of the fuzz targets: fuzz/seeds/TARGET/NAME, one input a file,
in the layout that target's LLVMFuzzerTestOneInput reads (see the comment at the top of each
fuzz/TARGET.cpp). Targets whose inputs are whole files that tests/data already holds take those
fixtures in place instead (fuzz/CMakeLists.txt names them); a few seeds here are cut from record
fixtures of tests/data. Only the standard library is needed.

Run from anywhere after changing a seed: /usr/bin/python3 fuzz/seeds/make_seeds.py
Every file of a target's folder is rewritten; a file no longer made here is left alone."""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA = os.path.join(ROOT, "tests", "data")


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def f64(v):
    return struct.pack("<d", v)


def utf16(text):
    return text.encode("utf-16-le")


def record(rid, body):
    return u16(rid) + u16(len(body)) + body


def records(path):
    """The (id, body) records of a fixture in record framing (u16 id, u16 length, body)."""
    with open(path, "rb") as f:
        data = f.read()
    out, pos = [], 0
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from("<HH", data, pos)
        out.append((rid, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# NumberFormatFuzz: f64 value, flags byte (bit 0: 1904 dates; bit 1: the value is the u64 modulo
# 10^15 over 10^(bits 2-5), negative with bit 63; bit 6: de-DE), UTF-16LE format string.

def number_format():
    cases = {
        "currency": (1234.5, 0, '#,##0.00 [$\u20ac-407];[Red]-#,##0.00;"zero";@'),
        "date_time": (45000.75, 0, "dddd, d mmmm yyyy hh:mm:ss.00 AM/PM"),
        "elapsed_1904": (1.5, 1, "[h]:mm:ss;[mm]:ss"),
        "fraction": (-3.14159, 0, "# ??/??;(# ?/8)"),
        "scientific_fill": (6.02e23, 0, "0.00E+00* _);##0.0E+0"),
        "conditions_colors": (-7, 0, '[Color12][<=-5]0.0;[Blue][>100]"big";0%'),
        "general_tiny": (1e-10, 0, "General"),
        "locale_digits": (12345, 0, '[$-411]ggge"\u5e74"m"\u6708"d"\u65e5";[DBNum1]0'),
    }
    for name, (value, flags, fmt) in cases.items():
        write("NumberFormatFuzz", name, f64(value) + bytes([flags]) + utf16(fmt))
    # Typed-looking decimals on the integer roads: digits, a scale and the culture.
    decimals = {
        "decimal_general": (1234567891, 3, 0, "General"),
        "decimal_fixed_de": ((1 << 63) | 99999995, 6, 64, "#,##0.00"),
        "decimal_percent": (123455, 6, 0, "0.00%"),
        "decimal_date": (3652699999, 5, 0, "yyyy-mm-dd"),
    }
    for name, (bits, scale, flags, fmt) in decimals.items():
        write("NumberFormatFuzz", name, struct.pack("<Q", bits) + bytes([2 | scale << 2 | flags]) + utf16(fmt))


# ---------------------------------------------------------------------------------------------
# NumberTextFuzz: UTF-16LE text; its first 8 bytes are also read as a double.

def number_text():
    cases = {
        "grouped": "1,234,567.891",
        "exponent": "-1.5E+308",
        "denormal": "4.9e-324",
        "padded": "  +00042  ",
        "date_pattern": "yyyy-mm-dd hh:nn:ss.zzz",
        "float_pattern": "#,##0.00;(#,##0.00);-",
        "message": "%s is %d%% of %.2f",
        "long_digits": "123456789012345678901234567890",
    }
    for name, text in cases.items():
        write("NumberTextFuzz", name, utf16(text))


# ---------------------------------------------------------------------------------------------
# binary_formulas: mode byte (0 tokens, 1 tokens through an EXTERNSHEET table, 2 NAME body,
# 3 SUPBOOK and EXTERNSHEET body; 0x10 relative), u16 token byte count, body.

def ref(row, col, rel_row=True, rel_col=True):
    return u16(row) + u16(col | (0x8000 if rel_row else 0) | (0x4000 if rel_col else 0))


def area(r1, r2, c1, c2):
    return u16(r1) + u16(r2) + u16(c1 | 0xC000) + u16(c2 | 0xC000)


def ptg_str(text):
    return b"\x17" + bytes([len(text), 0]) + text.encode("latin-1")


def binary_formulas():
    # A1*2 + SUM(B1:C3)
    arith = b"\x24" + ref(0, 0) + b"\x1e" + u16(2) + b"\x05" + b"\x25" + area(0, 2, 1, 2) + b"\x22\x01" + u16(4) + b"\x03"
    write("binary_formulas", "arithmetic", bytes([0]) + u16(len(arith)) + arith)
    # IF(A1>0.5,"yes",#N/A) with its jump attributes, then a volatile NOW().
    cond = (b"\x24" + ref(0, 0) + b"\x1f" + f64(0.5) + b"\x0d" + b"\x19\x02" + u16(10) + ptg_str("yes")
            + b"\x19\x08" + u16(5) + b"\x1c\x2a" + b"\x19\x08" + u16(3) + b"\x42\x03" + u16(1))
    write("binary_formulas", "if_attributes", bytes([0]) + u16(len(cond)) + cond)
    # AGGREGATE through the name of a future function, and an array constant after the tokens.
    agg = (b"\x23" + u16(1) + u16(0) + b"\x1e" + u16(9) + b"\x1e" + u16(4) + b"\x25" + area(0, 8, 0, 0)
           + b"\x42\x04" + u16(255) + b"\x60" + bytes(7) + b"\x03")
    array = bytes([1]) + u16(1) + b"\x01" + f64(1.5) + b"\x02" + u16(2) + b"\x00" + b"ab" + b"\x04\x01" + bytes(7) + b"\x10\x07" + bytes(7)
    write("binary_formulas", "aggregate_array", bytes([0]) + u16(len(agg)) + agg + array)
    # Relative tokens of a shared formula: RefN and AreaN with negative offsets.
    rel = b"\x2c" + u16(0xFFFF) + u16(0xC0FF) + b"\x2d" + u16(0) + u16(2) + u16(0xC001) + u16(0xC003) + b"\x22\x02" + u16(5)
    write("binary_formulas", "relative", bytes([0x10]) + u16(len(rel)) + rel)
    # Sheet references through the EXTERNSHEET table: Ref3d, Area3d, and their error forms.
    ref3d = (b"\x3a" + u16(0) + ref(4, 2, False, False) + b"\x3b" + u16(1) + area(0, 9, 0, 3) + b"\x03"
             + b"\x3c" + u16(0) + bytes(4) + b"\x03")
    write("binary_formulas", "sheet_references", bytes([1]) + u16(len(ref3d)) + ref3d)
    # A NAME body: options, key, name length, formula size, sheet, the name and its formula.
    formula = b"\x3b" + u16(0) + area(0, 9, 0, 3)
    name = b"Species"
    body = u16(0) + b"\x00" + bytes([len(name)]) + u16(len(formula)) + u16(0) + u16(0) + bytes(4) + b"\x00" + name + formula
    write("binary_formulas", "name_record", bytes([2]) + u16(0) + body)
    # A built-in name (Print_Area, code 6) of sheet 1.
    formula = b"\x3b" + u16(0) + area(0, 20, 0, 5)
    body = u16(0x20) + b"\x00" + b"\x01" + u16(len(formula)) + u16(0) + u16(1) + bytes(4) + b"\x00\x06" + formula
    write("binary_formulas", "builtin_name", bytes([2]) + u16(0) + body)
    # An external book with two sheets, its body also read as an EXTERNSHEET table.
    def xlstring(text):
        return u16(len(text)) + b"\x00" + text.encode("latin-1")
    supbook = u16(2) + xlstring("\x01book.xls") + xlstring("Sheet1") + xlstring("Sheet 2")
    write("binary_formulas", "external_book", bytes([3]) + u16(0) + supbook)
    # A body that reads as both: a book without a path and one sheet, and one EXTERNSHEET entry
    # (book 0) whose sheet texts are then asked for.
    write("binary_formulas", "book_and_extern_sheet", bytes([3]) + u16(0) + u16(1) + xlstring("") + xlstring("Sheet1"))
    write("binary_formulas", "self_book", bytes([3]) + u16(0) + u16(2) + b"\x01\x04" + u16(0) + u16(0) + u16(1))


# ---------------------------------------------------------------------------------------------
# cell_formats: a byte (bit 0: BIFF5 XF layout), then records. The XF fixtures of tests/data are
# replayed in place with a prefix byte (fuzz/CMakeLists.txt); this seed adds the extensions they
# lack: XFCRC with a matching checksum, XFEXT, STYLEEX and DXF.

def xf_crc(bodies):
    table = []
    for i in range(256):
        v = i << 24
        for _ in range(8):
            high = v & 0x80000000
            v = (v << 1) & 0xFFFFFFFF
            if high:
                v ^= 0xAF
        table.append(v & 0xFFFF)
    crc = 0
    for body in bodies:
        for b in body:
            crc = (table[((crc >> 24) ^ b) & 0xFF] ^ (crc << 8)) & 0xFFFFFFFF
    return crc


def frt(rid):
    return u16(rid) + bytes(10)


def cell_formats():
    xfs = [body for rid, body in records(os.path.join(DATA, "Model", "xf-libreoffice.records")) if rid == 0x00E0]
    styles = [body for rid, body in records(os.path.join(DATA, "Model", "xf-libreoffice.records")) if rid == 0x0293]
    out = b"\x00"
    for body in xfs:
        out += record(0x00E0, body)
    for body in styles:
        out += record(0x0293, body)
    out += record(0x087C, frt(0x087C) + u16(0) + u16(len(xfs)) + u32(xf_crc(xfs)))

    def color_prop(kind, xclr, value, tint=0):
        return u16(kind) + u16(20) + u16(xclr) + struct.pack("<h", tint) + u32(value) + bytes(8)

    props = [color_prop(4, 2, 0xFF3366CC), color_prop(5, 3, 4, -8000), color_prop(13, 1, 10),
             u16(14) + u16(5) + b"\x02", u16(15) + u16(6) + u16(3)]
    out += record(0x087D, frt(0x087D) + u16(0) + u16(len(xfs) - 1) + u16(0) + u16(len(props)) + b"".join(props))
    out += record(0x0892, frt(0x0892) + b"\x06\x02\xff\xff" + u16(2) + utf16("My") + b"\x01\x02\x03\x04\x05")

    def dxf(props):
        body = frt(0x088D) + b"\x03\x00\x00\x00" + u16(len(props))
        for kind, value in props:
            body += u16(kind) + u16(len(value) + 4) + value
        return body

    out += record(0x088D, dxf([(25, u16(700)), (26, b"\x21\x00"), (6, b"\x05\xff\x00\x00\x09\x09\x09\xff\x02\x00"),
                               (13, bytes(8)), (17, b"\x2d")]))
    out += record(0x088D, dxf([]))
    write("cell_formats", "extensions", out)


# ---------------------------------------------------------------------------------------------
# dbf_table: u16 size of the .dbf part, the .dbf (FoxPro 2 with memo), the .fpt memo file.

def dbf_table():
    fields = [("SPECIES_NR", "N", 6, 0), ("ABBREVIAT", "C", 12, 0), ("AUTHOR", "M", 10, 0),
              ("SYNONYM", "L", 1, 0), ("COVER", "N", 6, 2)]
    rows = [("1", "Abies alba", 1, "F", "12.50"), ("-22", "B\xfcttner", 2, "T", "0.01"),
            ("7", "Carex", 0, "?", "")]
    memos = {1: b"Mill.", 2: b"Author 0; Author 1; Author 2; " * 4}
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    head = bytes([0xF5, 124, 1, 1]) + u32(len(rows)) + u16(header_length) + u16(record_length) + bytes(17) + b"\x03" + bytes(2)
    desc = b""
    offset = 1
    for name, kind, width, decimals in fields:
        desc += name.encode().ljust(11, b"\0") + kind.encode() + u32(offset) + bytes([width, decimals]) + bytes(14)
        offset += width
    body = b""
    for nr, abbrev, memo, synonym, cover in rows:
        body += b" " + nr.rjust(6).encode() + abbrev.ljust(12).encode("cp1252")
        body += (str(memo * 8).rjust(10) if memo else " " * 10).encode()
        body += synonym.encode() + cover.rjust(6).encode()
    dbf = head + desc + b"\x0d" + body + b"\x1a"
    block = 64
    fpt = bytearray(512)
    fpt[0:4] = struct.pack(">I", 512 // block + 8)
    fpt[6:8] = struct.pack(">H", block)
    for memo_block, text in sorted(memos.items()):
        at = memo_block * 8 * block
        fpt += bytes(at - len(fpt))
        fpt += struct.pack(">II", 1, len(text)) + text
    write("dbf_table", "species", u16(len(dbf)) + dbf + bytes(fpt))
    write("dbf_table", "no_memo_file", u16(len(dbf)) + dbf)


# ---------------------------------------------------------------------------------------------
# decryption: mode byte; even: a FILEPASS body (54 bytes when mode is 0, else mode bytes), then
# bytes to decrypt. The encrypted packages of tests/data are replayed in place with a prefix byte
# of 1 (fuzz/CMakeLists.txt).

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def decryption():
    # RC4 (FILEPASS type 1, version 1.1) for the password the target opens with, "password".
    salt = bytes(range(16))
    verifier = bytes(range(100, 116))
    h0 = hashlib.md5(utf16("password")).digest()[:5]
    h1 = hashlib.md5((h0 + salt) * 16).digest()[:5]
    key = hashlib.md5(h1 + u32(0)).digest()
    encrypted = rc4(key, verifier + hashlib.md5(verifier).digest())
    filepass = u16(1) + u16(1) + u16(1) + salt + encrypted
    assert len(filepass) == 54
    stream = bytes((i * 37 + 11) & 0xFF for i in range(3000))
    write("decryption", "rc4_password", b"\x00" + filepass + stream)
    # The same with a wrong verifier: the password is refused.
    write("decryption", "rc4_wrong_password", b"\x00" + filepass[:22] + bytes(32) + stream[:64])
    # XOR obfuscation (type 0): key and verifier of some other password.
    write("decryption", "xor", b"\x06" + u16(0) + u16(0x1F3C) + u16(0xCA7B) + stream[:500])


# ---------------------------------------------------------------------------------------------
# format_records: a selector byte (0 FONT, 1 FONT in code page 1252, 2 FORMAT, 3 PALETTE) and a
# record body, cut from the format fixtures of tests/data.

def format_records():
    seen = {}
    for fixture in ("formats-libreoffice.records", "formats-gnumeric.records"):
        for rid, body in records(os.path.join(DATA, "Model", fixture)):
            seen.setdefault(rid, []).append(body)
    fonts, formats, palettes = seen[0x0031], seen[0x041E], seen.get(0x0092, [])
    write("format_records", "font", b"\x00" + fonts[0])
    write("format_records", "font_codepage", b"\x01" + fonts[-1])
    for i, body in enumerate(formats[:4]):
        write("format_records", "format_%d" % i, b"\x02" + body)
    if palettes:
        write("format_records", "palette", b"\x03" + palettes[0])
    # A wide-character format text.
    text = '#,##0.00 "\u20ac";[Red]-#,##0.00 "\u20ac"'
    write("format_records", "format_wide", b"\x02" + u16(200) + u16(len(text)) + b"\x01" + utf16(text))


# ---------------------------------------------------------------------------------------------
# formula_text: mode byte (1 R1C1, 2 file reading, 4 and 8 parser options, 16 and 32 base cell at
# the sheet's last row and column), then the formula after "=" in UTF-16LE.

def formula_text():
    cases = {
        "a1": (0, "SUM(A1:B3)*2+Sheet2!C4-$D$5%"),
        "r1c1": (1, "R1C1+R[-1]C[2]*SUM(R1C1:R3C3)+RC"),
        "file_reading": (2, "'My Sheet'!$A$1+[1]Book!B2+_xlfn.AGGREGATE(9,4,A1:A9)+Sheet1:Sheet3!A1"),
        "text_errors": (0, 'IF(A1>0,"yes ""quoted""",IFERROR(1/0,#N/A))&TEXT(NOW(),"yyyy")'),
        "tables": (8, "T[[#This Row],[A]]+SUM(T[B])+T[#Totals]+T[[#Headers],[A]:[B]]"),
        "arrays_ops": (4, "{1,2;3,-4.5E+3}*(A1:B2 B1:C3)+(A1,B2)^2+-+A1&\"x\""),
        "names": (16 | 32, "MyName*2+Book1.xlsx!Other+A1048576+XFD1"),
        "r1c1_file": (3, "R[1048575]C[-16383]+'Sheet 1'!R1C1:R2C2"),
    }
    for name, (mode, text) in cases.items():
        write("formula_text", name, bytes([mode]) + utf16(text))


# ---------------------------------------------------------------------------------------------
# public_tokens: mode byte (bits 0-2 the token to drop, bit 3 exchange it with the next, bit 4 the
# second sheet), then the formula after "=" in UTF-16LE.

def public_tokens():
    cases = {
        "refs_and_ops": (0, "SUM(A1:B3, Sheet2!C4)*-2%+$D$5&\"x\""),
        "names_and_books": (16 | 2, "Here*Rate+[Book1.xlsx]Data!$B$2+Sheet1:Sheet3!A1"),
        "drop_operand": (1, "IF(A1>0,\"\",#N/A)+TRUE"),
        "exchange": (8 | 3, "ROUND( A1 , 2 )+{1,2;3,4}+(A1:B2 B1:C3)+(A1,B2)"),
    }
    for name, (mode, text) in cases.items():
        write("public_tokens", name, bytes([mode]) + utf16(text))


# ---------------------------------------------------------------------------------------------
# open_xml_reader: a byte choosing the understood format level, then an XML document.

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def open_xml_reader():
    sst = ('<sst xmlns="%s" count="3" uniqueCount="3"><si><t xml:space="preserve"> lead &amp; trail </t></si>'
           '<si><r><rPr><b/><i val="0"/><sz val="11"/><color rgb="FFFF0000"/><rFont val="Calibri"/>'
           '<family val="2"/><scheme val="minor"/></rPr><t>rich</t></r><r><t>plain</t></r>'
           '<rPh sb="0" eb="1"><t>\u30a2</t></rPh><phoneticPr fontId="1"/></si>'
           '<is><t>_x0041_ inline</t></is></sst>' % MAIN)
    write("open_xml_reader", "shared_strings", b"\x00" + sst.encode())
    styles = ('<styleSheet xmlns="%s"><fonts count="2"><font><b/><u val="double"/><vertAlign val="superscript"/>'
              '<color theme="1" tint="-0.249977111117893"/><sz val="10.5"/><name val="Arial"/><charset val="238"/>'
              '<strike/><outline/><shadow/><condense/><extend/></font><font><color indexed="64"/><color auto="1"/>'
              '</font></fonts><keep any="x"><nested/></keep><color rgb="80FFFF00"/></styleSheet>' % MAIN)
    write("open_xml_reader", "fonts_colors", b"\x02" + styles.encode())
    mc = ('<worksheet xmlns="%s" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
          'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" xmlns:z="urn:not-understood" '
          'mc:Ignorable="x14ac">'
          '<mc:AlternateContent><mc:Choice Requires="x14ac"><keep a="1"/></mc:Choice>'
          '<mc:Fallback><color indexed="8"/></mc:Fallback></mc:AlternateContent>'
          '<sheetData x14ac:dyDescent="0.25"/><a p="50%%" x="12700" sqref="A1:B2 C3 $D$4"/>'
          '<mc:AlternateContent><mc:Choice Requires="z"><b/></mc:Choice></mc:AlternateContent>'
          '</worksheet>' % MAIN)
    write("open_xml_reader", "markup_compatibility", b"\x05" + mc.encode())
    strict = ('<worksheet xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><si><t>strict</t></si>'
              '<font><b val="true"/><color rgb="FF00FF00"/></font><a p="12.5" x="1.5in"/></worksheet>')
    write("open_xml_reader", "strict", b"\x01" + strict.encode())


# ---------------------------------------------------------------------------------------------
# sst_table: a byte that sets how the body is cut into SST and CONTINUE records, then the SST
# body: total and unique counts, then the strings (u16 length, flags, runs, extension).

def sst_string(text, wide=False, runs=None, ext=None):
    flags = (1 if wide else 0) | (8 if runs else 0) | (4 if ext is not None else 0)
    out = u16(len(text)) + bytes([flags])
    if runs:
        out += u16(len(runs))
    if ext is not None:
        out += u32(len(ext))
    out += utf16(text) if wide else text.encode("latin-1")
    for pos, font in runs or []:
        out += u16(pos) + u16(font)
    if ext is not None:
        out += ext
    return out


def sst_cuts(seed, size):
    """The record sizes the target cuts a body of size bytes into for a seed byte."""
    cuts, pos, i = [], 0, 1
    while pos < size or not cuts:
        n = min(size - pos, 1 + (seed * i * 131) % 700)
        cuts.append(pos + n)
        pos += n
        i += 1
    return cuts


def sst_continued(seed, count):
    """An SST body that the seed byte cuts only inside characters of a string, each cut followed by
    the flags byte a CONTINUE record starts with there: the strings go compressed up to the cut,
    and every other one turns wide after it."""
    body = bytearray(u32(count + 3) + u32(count))
    boundary = iter(sst_cuts(seed, 1 << 20))
    cut = next(boundary)
    for i in range(count):
        rich = i % 3 == 2
        header = 3 + (2 if rich else 0)
        wide = i % 2 == 1
        before = cut - len(body) - header  # compressed characters up to the cut
        assert before >= 1, "the seed byte cuts too finely"
        after = "\u00e9t\u00e9 \u20ac %d" % i if wide else "tail %d" % i
        body += u16(before + len(after)) + bytes([8 if rich else 0])
        if rich:
            body += u16(2)
        body += bytes(0x61 + (k % 26) for k in range(before))
        body += bytes([1 if wide else 0]) + (utf16(after) if wide else after.encode("latin-1"))
        if rich:
            body += u16(0) + u16(1) + u16(before) + u16(2)
        cut = next(boundary)
    return bytes(body)


def sst_table():
    def body(strings):
        return u32(len(strings) + 2) + u32(len(strings)) + b"".join(strings)

    # Seed byte 16 cuts after 697, 693, 689... bytes: these bodies fit the first record.
    plain = [sst_string("Species"), sst_string("Cover"), sst_string(""), sst_string("Abies alba"),
             sst_string("\u00e9t\u00e9 \u20ac", wide=True)]
    write("sst_table", "plain", b"\x10" + body(plain))
    phonetic = u16(1) + u16(14) + u16(0) + u16(0) + u16(0) + u16(1) + u16(1) + u16(1) + utf16("\u30a2") + u16(0) + u16(0) + u16(1)
    ext = [sst_string("\u6f22\u5b57", wide=True, ext=phonetic), sst_string("runs and ext", runs=[(0, 3)], ext=bytes(10)),
           sst_string("rich text", runs=[(0, 1), (4, 2)])]
    write("sst_table", "extensions", b"\x10" + body(ext))
    # Strings continued in CONTINUE records, some turning wide there.
    write("sst_table", "continued", b"\x10" + sst_continued(16, 4))
    # Cuts of a few bytes land inside string headers: the table is refused.
    mixed = [sst_string("x" * 300), sst_string("\u00e9t\u00e9 \u20ac" * 40, wide=True),
             sst_string("B\u00fcttner " * 20)]
    write("sst_table", "cut_inside_headers", b"\x03" + body(mixed))


# ---------------------------------------------------------------------------------------------
# textparsing: a byte picking a code page, then UTF-16LE text split at "|" into two texts.

def textparsing():
    cases = {
        "date_pattern": (0, "2024-03-15 13:45|yyyy-mm-dd"),
        "wildcards": (5, "Book?.xls*|Book1.xlsx"),
        "escaped_wildcards": (6, "a~*b~?c|a*b?c"),
        "percent": (2, "%41%20b%zz%e2%82%ac|x"),
        "iso8601": (3, "1999-12-31T23:59:59.5+01:00|"),
        "paths": (4, "/data/a/b/c.xls|/data/a/d/e.xls"),
        "times": (0x1f, "12:30:45 PM|H:m"),
        "shift_jis": (1, "\u65e5\u672c|\u8a9e"),
    }
    for name, (page, text) in cases.items():
        write("textparsing", name, bytes([page]) + utf16(text))


# ---------------------------------------------------------------------------------------------
# xml_plain_elements: an XML document, read in one step and tag by tag.

def xml_plain_elements():
    sheet = ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
             '<c r="B1" s="3"><f>A1+1</f><v>2</v></c><c r="C1"/><c r="D1" t="str"><f t="shared" ref="D1:D3" si="0">'
             'B1&amp;"x"</f><v>2x</v></c><c r="E1" t="inlineStr"><is><t>in</t></is></c>'
             '<c r="F1"><v>&#x31;&#50;</v></c><c r="G1" t="b"><v><![CDATA[1]]></v></c></row></sheetData></worksheet>'
             % MAIN)
    write("xml_plain_elements", "cells", sheet.encode())
    sst = ('<sst xmlns="%s"><si><t>text</t></si><si><t xml:space="preserve"> a </t></si><si/>'
           '<si><r><t>rich</t></r></si><si><t></t></si></sst>' % MAIN)
    write("xml_plain_elements", "strings", sst.encode())
    prefixed = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<x:worksheet xmlns:x="%s"><x:sheetData>'
                '<x:row><x:c r="A1"><x:v>1</x:v></x:c><!-- note --><x:c r="A2" a="1" b=\'2\'><x:v>2</x:v></x:c>'
                '</x:row></x:sheetData></x:worksheet>' % MAIN)
    write("xml_plain_elements", "prefixed", prefixed.encode())
    write("xml_plain_elements", "unterminated", ('<sst xmlns="%s"><si><t>open' % MAIN).encode())
    # Runs of cells: whitespace between and inside cells, empty cells in and at the end of a run,
    # a value child with attributes, attributes repeated, a cell a run stops at.
    runs = ('<worksheet xmlns="%s"><sheetData><row r="1" spans="1:9">\n <c r="A1"><v>1</v></c> <c r="B1" s="2"/>'
            '<c r="C1" t="s" s="1">\n  <v xml:space="preserve">0</v>\n</c><c r="D1" r="E1" x="&amp;"><f>A1</f><v>2</v></c>'
            '<c r="E1" t="e"><v>#N/A</v></c><c r="F1" t=\'b\'><v>1</v><v>0</v></c><c r="G1" s="1" /></row>'
            '<row r="2"><c r="A2" xmlns:y="urn:y"><v>3</v></c><c r="B2"><v>4</v></c><c r="C2"/></row>'
            '<row r="3"><c r="A3"><v>5</v></c><c r="B3"><f t="shared" si="0">A3</f></c><c/></row></sheetData>'
            '</worksheet>' % MAIN)
    write("xml_plain_elements", "runs", runs.encode())
    # Rows read on from the end of their cells: Excel's prefixed row attribute, whitespace between
    # rows, an empty row, a repeated attribute, escapes and both quotes in values, a namespace
    # declaration and a comment the step stops at, a row of another name.
    rows = ('<worksheet xmlns="%s" xmlns:x14ac="urn:x14ac"><sheetData><row r="1" spans="1:2" x14ac:dyDescent="0.25">'
            '<c r="A1"><v>1</v></c></row>\n <row r="2" ht="20" customHeight="1"><c r="A2"/></row><row r="3"/>'
            '<row r="4" s="2" s="3" customFormat=\'1\'><c r="A4"><v>2</v></c></row><row r="5" x="&amp;_x0041_">'
            '<c r="A5"><v>3</v></c></row><row r="6" xmlns:y="urn:y"><c r="A6"><v>4</v></c></row><!-- -->'
            '<row r="7"><c r="A7"><v>5</v></c></row><rows r="8"><c r="A8"><v>6</v></c></rows><row r="9">'
            '<c r="A9"><v>7</v></c></row></sheetData></worksheet>' % MAIN)
    write("xml_plain_elements", "rows", rows.encode())


# ---------------------------------------------------------------------------------------------
# xml_reader: 4 bytes that choose the reading operations, then an XML document.

def xml_reader():
    doc = ('<?xml version="1.0"?><!-- c --><root xmlns="urn:x" xmlns:p="urn:p" a="1" p:b="&lt;&amp;&#x20AC;">'
           '<r>text<b/>tail</r><p:a r="A1">x<![CDATA[<y>]]></p:a><?pi data?><b><c><d/></c></b>'
           '<e xml:space="preserve">  </e></root>').encode()
    for name, ops in (("read", b"\x00\x00\x00\x00"), ("element_text", b"\x55\x55\x55\x55"),
                      ("skip", b"\xaa\xaa\xaa\xaa"), ("inner_outer_xml", b"\xff\xff\xff\xff"),
                      ("mixed", b"\x1b\xe4\x6c\x93")):
        write("xml_reader", name, ops + doc)
    write("xml_reader", "malformed", b"\x1b\xe4\x6c\x93" + b'<a b="1" b="2"><c></a>')
    write("xml_reader", "utf16", b"\x00\x55\xaa\xff" + '\ufeff<a x="\u00e9"><b>\u20ac</b></a>'.encode("utf-16-le"))


# ---------------------------------------------------------------------------------------------
# detect_encoding: the bytes of a custom XML data part.

def detect_encoding():
    decl = '<?xml version="1.0" encoding="%s"?><a>\u00e9</a>'
    write("detect_encoding", "utf8_bom", b"\xef\xbb\xbf" + "<a>\u00e9</a>".encode())
    write("detect_encoding", "utf16le_bom", "\ufeff<a>\u03a9</a>".encode("utf-16-le"))
    write("detect_encoding", "utf16le_cut", b"\xff\xfe<\x00a\x00>")
    write("detect_encoding", "utf16be", (decl % "utf-16BE").encode("utf-16-be"))
    write("detect_encoding", "utf32le_bom", "\ufeff<a/>".encode("utf-32-le"))
    write("detect_encoding", "utf32be", (decl % "utf-32BE").encode("utf-32-be"))
    write("detect_encoding", "cp1252_single", "<?xml version='1.0' encoding='windows-1252'?><a>\u00e9</a>".encode("cp1252"))
    write("detect_encoding", "unknown", (decl % "x-no-such").encode())
    write("detect_encoding", "four_bytes", b"<\x00a\x00")


# ---------------------------------------------------------------------------------------------
# sheet_records: a byte that chooses the record, then its body.

def hlink_string(text):
    return u32(len(text) + 1) + utf16(text) + b"\0\0"


def sheet_records():
    merge = u16(2) + u16(1) + u16(2) + u16(1) + u16(2) + u16(5) + u16(9) + u16(0) + u16(3)
    write("sheet_records", "mergecells", bytes([0]) + merge)
    std_link = u32(0x79EAC9D0) + u32(0x11CEBAF9) + u32(0xAA00828C) + u32(0x0BA94B00) + u32(2)
    rng = u16(1) + u16(2) + u16(0) + u16(3)
    url = (rng + std_link + u32(0x17) + hlink_string("Go") + u32(0x79EAC9E0) + u32(0x11CEBAF9) + u32(0xAA00828C)
           + u32(0x0BA94B00) + u32(18) + utf16("http://x") + b"\0\0" + hlink_string("top"))
    write("sheet_records", "hlink_url", bytes([1]) + url)
    path = b"data\\a.xls"
    file_link = (rng + std_link + u32(0x01) + u32(0x00000303) + u32(0) + u32(0xC0) + u32(0x46000000) + u16(2)
                 + u32(len(path) + 1) + path + b"\0" + u32(0xDEADFFFF) + bytes(20) + u32(0))
    write("sheet_records", "hlink_file", bytes([1]) + file_link)
    write("sheet_records", "hlink_unc", bytes([1]) + rng + std_link + u32(0x103) + hlink_string("\\\\s\\x.xls"))
    write("sheet_records", "hlink_place", bytes([1]) + rng + std_link + u32(0x08) + hlink_string("Sheet2!A1"))
    write("sheet_records", "screentip", bytes([2]) + u16(0x0800) + rng + utf16("hint") + b"\0\0")
    feat = (u16(0x0868) + bytes(10) + u16(2) + bytes(5) + u16(2) + bytes(6) + u16(0) + u16(1) + u16(0) + u16(2)
            + u16(4) + u16(4) + u16(0) + u16(0xFF) + u32(0) + u32(0x1A2B) + u16(5) + b"\0" + b"Range")
    write("sheet_records", "feat", bytes([3]) + feat)
    feathdr = u16(0x0867) + bytes(9) + u32(0x01000200) + u32(0xFFFFFFFF) + u16(0x4403) + u16(0)
    write("sheet_records", "feathdr", bytes([4]) + feathdr)
    write("sheet_records", "filesharing", bytes([5]) + u16(1) + u16(0xCE4B) + u16(3) + b"\0" + b"Ann")
    ranges = u16(2) + u16(0) + u16(0xFFFF) + u16(2) + u16(2) + u16(4) + u16(6) + u16(1) + u16(3)
    write("sheet_records", "range_list", bytes([6]) + ranges)
    write("sheet_records", "names", bytes([7]) + utf16("Prices|prices|A1|1x|Zone 2.b|"))


# ---------------------------------------------------------------------------------------------
# themes: 0 and a theme document, or 1, a u16 length, THEME record data, and CONTINUEFRT pieces
# (u16 length, bytes: their 12-byte header and data).

def themes():
    import io
    import zipfile
    theme = open(os.path.join(ROOT, "Platform", "Resources", "data", "EmptyThemes", "theme2010.xml"), "rb").read()
    write("themes", "document", b"\x00" + theme)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s" Target="%s"/></Relationships>')
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
                            'content-types"><Default Extension="xml" ContentType="application/xml"/></Types>'),
                           ("_rels/.rels", rels % (rel + "officeDocument", "theme/theme/themeManager.xml")),
                           ("theme/theme/themeManager.xml", '<a:themeManager xmlns:a="http://schemas.'
                            'openxmlformats.org/drawingml/2006/main"/>'),
                           ("theme/theme/_rels/themeManager.xml.rels", rels % (rel + "theme", "theme1.xml")),
                           ("theme/theme/theme1.xml", theme)):
            info = zipfile.ZipInfo(name, date_time=(2010, 1, 1, 0, 0, 0))
            z.writestr(info, data, zipfile.ZIP_DEFLATED)
    package = buf.getvalue()
    header = u16(0x0896) + u16(0) + bytes(8)
    frt = u16(0x087F) + u16(0) + bytes(8)
    cut = len(package) // 2
    for name, version in (("record_package", 0), ("record_builtin", 124226), ("record_unknown", 99)):
        body = header + u32(version) + package[:cut]
        rest = frt + package[cut:]
        write("themes", name, b"\x01" + u16(len(body)) + body + u16(len(rest)) + rest)
    write("themes", "record_short", b"\x01" + u16(10) + bytes(10))
def escher(pre, rid, body):
    return u16(pre) + u16(rid) + u32(len(body)) + body


def sheet_drawings():
    """A drawing group with a Dgg and a PNG in its store, then a sheet drawing: a picture, a text
    box with its OBJ and TXO, a group of two shapes, a connector rule; cut into an MSODRAWING
    record per object and a CONTINUE inside the first shape."""
    png = b"\x89PNG\r\n\x1a\n" + bytes(range(32))
    digest = hashlib.md5(png).digest()
    blip = escher(0x6E00, 0xF01E, digest + b"\xff" + png)
    bse = bytes([6, 4]) + digest + u16(0xFF) + u32(len(blip)) + u32(1) + u32(0) + bytes(4) + blip
    group = escher(0xF, 0xF000, escher(0, 0xF006, u32(3074) + u32(3) + u32(5) + u32(1) + u32(1) + u32(5) + u32(1) + u32(0))
                   + escher(0x1F, 0xF001, escher(0x62, 0xF007, bse)))

    def anchor(flags, c1, r1, c2, r2):
        return escher(0, 0xF010, u16(flags) + u16(c1) + u16(100) + u16(r1) + u16(20) + u16(c2) + u16(0) + u16(r2) + u16(9))

    def opt(props):
        table, extra = b"", b""
        for pid, value in props:
            if isinstance(value, bytes):
                table += u16(0x8000 | pid) + u32(len(value))
                extra += value
            else:
                table += u16(pid) + u32(value)
        return escher(3 | (len(props) << 4), 0xF00B, table + extra)

    def obj(kind, oid):
        return u16(0x15) + u16(18) + u16(kind) + u16(oid) + u16(0x6011) + bytes(12) + u32(0)

    patriarch = escher(0xF, 0xF004, escher(1, 0xF009, bytes(16)) + escher(0x2, 0xF00A, u32(1024) + u32(5)))
    picture = escher(0xF, 0xF004, escher(0x4B2, 0xF00A, u32(1025) + u32(0xA00))
                     + opt([(0x4104, 1), (0x380, utf16("Pic\0"))]) + anchor(2, 1, 1, 3, 5) + escher(0, 0xF011, b""))
    textbox = escher(0xF, 0xF004, escher(0xCA2, 0xF00A, u32(1026) + u32(0xA00)) + opt([(0x80, 7)])
                     + anchor(0, 4, 4, 6, 8) + escher(0, 0xF011, b""))
    textbox_text = escher(0, 0xF00D, b"")
    child = lambda sid, left: escher(0xF, 0xF004, escher(0x12, 0xF00A, u32(sid) + u32(0xA02))
                                     + escher(0, 0xF00F, u32(left) + u32(0) + u32(left + 50) + u32(40)))
    grouped = escher(0xF, 0xF003, escher(0xF, 0xF004, escher(1, 0xF009, bytes(16)) + escher(0x2, 0xF00A, u32(1027) + u32(0x201))
                                                      + anchor(3, 8, 8, 9, 9)) + child(1028, 0) + child(1029, 60))
    solver = escher(0xF, 0xF005, escher(0, 0xF012, u32(2) + u32(1025) + u32(1026) + u32(1028) + u32(0) + u32(1)))
    tree_start = escher(0x10, 0xF008, u32(5) + u32(1029))
    spgr_body = patriarch + picture
    rest = textbox + grouped
    # The sizes of the containers count everything, also what comes in later records.
    spgr = u16(0xF) + u16(0xF003) + u32(len(patriarch + picture + textbox + textbox_text + grouped))
    dg = u16(0xF) + u16(0xF002) + u32(len(tree_start) + 8 + len(patriarch + picture + textbox + textbox_text + grouped) + len(solver))
    first = dg + tree_start + spgr + spgr_body
    out = record(0xEB, group)
    out += record(0xEC, first[:40]) + record(0x3C, first[40:])
    out += record(0x5D, obj(8, 1))
    # The text box's ClientData and its ClientTextbox come in separate records with their objects.
    out += record(0xEC, textbox)
    out += record(0x5D, obj(6, 2))
    out += record(0xEC, textbox_text)
    txo = u16(0x12) + u16(0) + bytes(6) + u16(5) + u16(16) + u32(0)
    out += record(0x1B6, txo) + record(0x3C, b"\x00Hello") + record(0x3C, bytes(16))
    out += record(0xEC, grouped + solver)
    write("sheet_drawings", "shapes", out)
    hf = escher(0xF, 0xF002, escher(0x10, 0xF008, u32(2) + u32(1025)) + escher(0xF, 0xF003, patriarch + escher(
        0xF, 0xF004, escher(0x4B2, 0xF00A, u32(1025) + u32(0xA00)) + opt([(0x4104, 1), (0x380, utf16("LH\0"))])
        + escher(0, 0xF010, u32(100) + u32(50)))))
    prefix = lambda flag: u16(0x866) + bytes(10) + bytes([flag, 0])
    write("sheet_drawings", "header_pictures",
          record(0x866, prefix(2) + group[:30]) + record(0x866, prefix(6) + group[30:]) + record(0x866, prefix(1) + hf))


# drawing_objects: OBJ and TXO records with their CONTINUE records.

def obj_sub(ft, body):
    return u16(ft) + u16(len(body)) + body


def cmo(kind, oid, flags):
    return obj_sub(0x15, u16(kind) + u16(oid) + u16(flags) + bytes(12))


def drawing_objects():
    end = bytes(4)
    comment = cmo(25, 1, 0x4011) + obj_sub(0x0D, bytes(22)) + end
    macro = obj_sub(0x04, u16(12) + u16(5) + bytes(4) + bytes([0x24]) + u16(2) + u16(0xC001) + b"\0")
    button = cmo(7, 2, 0x11) + macro + end
    drop = (cmo(20, 3, 0x2101) + obj_sub(0x0C, bytes(20))
            + u16(0x13) + u16(0x1FEE) + bytes.fromhex("00000000040001030000020008006c0000000000"))
    box = cmo(11, 4, 0x11) + obj_sub(0x0A, bytes(12)) + obj_sub(0x12, u16(1) + bytes(4) + u16(3)) + end
    write("drawing_objects", "objects", record(0x5D, comment) + record(0x5D, button) + record(0x5D, drop)
          + record(0x5D, box))
    txo = u16(0x212) + bytes(8) + u16(5) + u16(16) + u16(0) + u16(0)
    write("drawing_objects", "text", record(0x1B6, txo) + record(0x3C, b"\0Hello") + record(0x3C, u16(0) + u16(5)
          + bytes(4) + u16(5) + u16(0) + bytes(4)))
    wide = u16(0x212) + bytes(8) + u16(4) + u16(16) + u16(0) + u16(0)
    write("drawing_objects", "text_split", record(0x1B6, wide) + record(0x3C, b"\0ab")
          + record(0x3C, b"\1" + "cd".encode("utf-16-le")) + record(0x3C, bytes(16)))


def dxfn(flags, flags2, parts):
    return u32(flags) + u16(flags2) + parts


def cond_format_records():
    """Record runs for fuzz/cond_format_records.cpp: the low three bits of an id choose the record."""
    condfmt = u16(1) + u16(5 << 1) + bytes(8) + u16(1) + u16(0) + u16(9) + u16(0) + u16(0)
    pattern = dxfn(1 << 29, 0, u16(5 << 10) + u16(10 | 11 << 7))
    font = bytearray(118)
    font[64:68] = u32(240)
    font[72:74] = u16(700)
    font[80:84] = u32(10)
    align = dxfn((1 << 26) | (1 << 27) | (1 << 25), 0, b"\x00\x28" + bytes(font) + bytes([0x21, 0, 3, 0]) + u32(255))
    formula = b"\x1e" + u16(1)
    cf = bytes([1, 1]) + u16(len(formula)) + u16(len(formula)) + pattern + formula + formula
    cf2 = bytes([2, 0]) + u16(0) + u16(0) + align
    cfex = bytes(12) + u32(0) + u16(5) + u16(1) + bytes([0, 5]) + u16(7) + bytes([2, 1]) + u32(6) + dxfn(0, 0, b"") \
        + bytes([16]) + bytes([1, 3]) + bytes(14)
    color = u32(2) + u32(0xFF0000FF) + f64(0)
    scale = bytes([0, 0, 0, 2, 0, 0]) + bytes([2]) + u16(0) + bytes(8) + bytes([0]) + u16(0) + f64(5) + bytes(8) \
        + bytes(8) + color + bytes(8) + color
    cf12 = bytes(12) + bytes([3, 0]) + u16(0) + u16(0) + u32(0) + u16(0) + u16(0) + bytes([2]) + u16(3) + u16(0) \
        + bytes([0]) + scale
    icons = bytes([0, 0, 0, 1, 16, 4]) + bytes([4]) + u16(0) + f64(50) + bytes([1]) + u32(0)
    cf12_icons = bytes(12) + bytes([6, 0]) + u16(0) + u16(0) + u32(0) + u16(0) + u16(0) + bytes([2]) + u16(4) \
        + u16(0) + bytes([0]) + icons
    text = b"\x17\x02\x00ab" + b"\x4c" + u16(0) + u16(0xC000) + b"\x42\x02" + u16(82) + b"\x41" + u16(3) \
        + b"\x41" + u16(38)
    cf12_text = bytes(12) + bytes([2, 0]) + u16(len(text)) + u16(0) + u32(6) + dxfn(0, 0, b"") + text + u16(0) \
        + bytes([2]) + u16(5) + u16(8) + bytes([16]) + bytes(16)
    dv = u16(0x0203) + u16(0x0054) + u16(1) + b"\x00\x00" + u16(0) + b"\x00" + u16(2) + b"\x00hi" + u16(0) \
        + b"\x00" + u16(len(formula)) + u16(0) + formula + u16(0) + u16(0) + u16(1) + u16(1) + u16(2) + u16(0) + u16(3)
    dval = u16(0) + u32(10) + u32(20) + u32(0xFFFFFFFF) + u32(1)
    write("cond_format_records", "blocks", record(0, condfmt) + record(2, cf) + record(2, cf2) + record(4, cfex)
          + record(1, bytes(12) + condfmt) + record(3, cf12) + record(3, cf12_icons) + record(3, cf12_text))
    write("cond_format_records", "pending_extension", record(4, cfex) + record(0, condfmt) + record(2, cf))
    write("cond_format_records", "validations", record(6, dval) + record(5, dv) + record(7, dv[:-4]) + record(0x3C, dv[-4:]))


def xlsx_cond_formats():
    """The sheet parts of the conditional-format and validation fixtures, for
    fuzz/xlsx_cond_formats.cpp."""
    import zipfile
    folder = os.path.join(DATA, "Features")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xlsx"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            for part in sorted(z.namelist()):
                if part.startswith("xl/worksheets/sheet") and part.endswith(".xml"):
                    data = z.read(part)
                    if b"conditionalFormatting" in data or b"dataValidation" in data:
                        write("xlsx_cond_formats", name[:-5] + "-" + os.path.basename(part)[:-4], data)


def xlsx_drawing_part():
    """The drawing parts of the xlsx drawing fixtures, with their image relationships renamed to
    the ones fuzz/xlsx_drawing_part.cpp provides (rId1 and rId2 a picture, rId3 missing)."""
    import re
    import zipfile
    folder = os.path.join(DATA, "XlsxDrawings")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xlsx"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            for part in sorted(z.namelist()):
                if re.match(r"xl/drawings/drawing\d+\.xml$", part):
                    data = re.sub(rb'r:embed="rId(\d+)"', lambda m: b'r:embed="rId%d"' % (1 + int(m.group(1)) % 3),
                                  z.read(part))
                    write("xlsx_drawing_part", name[:-5] + "-" + os.path.basename(part)[:-4], data)
    # Shape properties, styles and text bodies with what the fixtures above lack: adjust values,
    # custom geometry, effects, hidden fill and line, theme references, runs with properties,
    # fields, links on shapes and runs, and a slicer frame.
    a = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
         'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
         'xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main"')
    frm = ('<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
           '<xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>')
    shape = ('<xdr:twoCellAnchor>' + frm + '<xdr:sp textlink="$A$1" fLocksText="0"><xdr:nvSpPr><xdr:cNvPr id="2" name="S" title="t">'
             '<a:hlinkClick r:id="rId4" tooltip="tip"/><a:hlinkHover r:id="rId4"/><a:extLst><a:ext uri="{63B3BB69-23CF-44E3-9099-C40C66FF867C}">'
             '<a14:compatExt spid="_x0000_s1025"/></a:ext></a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr>'
             '<xdr:spPr bwMode="gray"><a:xfrm rot="5400000" flipH="1"><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm>'
             '<a:prstGeom prst="wedgeRectCallout"><a:avLst><a:gd name="adj1" fmla="val -20000"/><a:gd name="adj2" fmla="*/ 1 2 3"/></a:avLst></a:prstGeom>'
             '<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:gs><a:gs pos="50000"><a:schemeClr val="accent1"/></a:gs>'
             '<a:gs pos="100000"><a:prstClr val="blue"/></a:gs></a:gsLst><a:lin ang="2700000"/></a:gradFill>'
             '<a:ln w="19050"><a:solidFill><a:sysClr val="windowText"/></a:solidFill><a:prstDash val="lgDashDot"/><a:headEnd type="arrow"/></a:ln>'
             '<a:effectLst><a:outerShdw blurRad="40000" dist="20000" dir="5400000"><a:srgbClr val="000000"/></a:outerShdw></a:effectLst>'
             '<a:extLst><a:ext uri="{909E8E84-426E-40DD-AFC4-6F175D3DCCD1}"><a14:hiddenFill><a:noFill/></a14:hiddenFill></a:ext>'
             '<a:ext uri="{53640926-AAD7-44D8-BBD7-CCE9431645EC}"><a14:shadowObscured val="1"/></a:ext></a:extLst></xdr:spPr>'
             '<xdr:style><a:lnRef idx="2"><a:schemeClr val="accent1"><a:shade val="50000"/></a:schemeClr></a:lnRef><a:fillRef idx="1001"><a:schemeClr val="accent1"/></a:fillRef>'
             '<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></xdr:style>'
             '<xdr:txBody><a:bodyPr vertOverflow="clip" rot="-5400000" vert="eaVert" anchor="ctr" anchorCtr="1"><a:spAutoFit/></a:bodyPr><a:lstStyle/>'
             '<a:p><a:pPr algn="r" marL="10" indent="-5"><a:defRPr sz="1100"/></a:pPr><a:r><a:rPr lang="en-US" sz="1400" b="1" u="sng" strike="sngStrike" baseline="30000">'
             '<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="Carlito"/><a:hlinkClick r:id="rId4"/></a:rPr><a:t>Run</a:t></a:r><a:br/>'
             '<a:fld id="{1}" type="TxLink"><a:rPr i="1"/><a:t>linked</a:t></a:fld><a:fld id="{2}" type="datetime"><a:t>x</a:t></a:fld><a:endParaRPr sz="900"/></a:p>'
             '<a:p/></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>')
    custom = ('<xdr:oneCellAnchor>' + frm.split('<xdr:to>')[0] + '<xdr:ext cx="100000" cy="100000"/><xdr:sp><xdr:nvSpPr><xdr:cNvPr id="3" name="C"/><xdr:cNvSpPr/></xdr:nvSpPr>'
              '<xdr:spPr><a:custGeom><a:avLst/><a:gdLst><a:gd name="g" fmla="+- w 0 g"/></a:gdLst><a:rect l="l" t="t" r="r" b="b"/><a:pathLst><a:path w="10" h="10">'
              '<a:moveTo><a:pt x="0" y="g"/></a:moveTo><a:lnTo><a:pt x="10" y="10"/></a:lnTo><a:arcTo wR="5" hR="5" stAng="0" swAng="5400000"/><a:close/></a:path></a:pathLst></a:custGeom>'
              '<a:pattFill prst="dkDnDiag"><a:fgClr><a:srgbClr val="00FF00"/></a:fgClr><a:bgClr><a:srgbClr val="FFFFFF"/></a:bgClr></a:pattFill></xdr:spPr></xdr:sp><xdr:clientData/></xdr:oneCellAnchor>')
    slicer = ('<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="100000" cy="100000"/><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="4" name="Slicer"/>'
              '<xdr:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></xdr:cNvGraphicFramePr></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm>'
              '<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/drawing/2010/slicer"><sle:slicer xmlns:sle="http://schemas.microsoft.com/office/drawing/2010/slicer" name="S1"/>'
              '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor>')
    write("xlsx_drawing_part", "styled-shapes", ('<xdr:wsDr ' + a + '>' + shape + custom + slicer + '</xdr:wsDr>').encode())


def xlsx_chart_part():
    """The chart parts of the chart fixtures, and a few small parts with the fallbacks the reader
    must survive, for fuzz/xlsx_chart_part.cpp."""
    import re
    import zipfile
    folder = os.path.join(DATA, "XlsxCharts")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xlsx"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            for part in sorted(z.namelist()):
                if re.match(r"xl/charts/chart\d+\.xml$", part):
                    write("xlsx_chart_part", name[:-5] + "-" + os.path.basename(part)[:-4], z.read(part))
    head = ('<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
            'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
            'xmlns:c14="http://schemas.microsoft.com/office/drawing/2007/8/2/chart">')
    small = {
        "c14-style": '<mc:AlternateContent><mc:Choice Requires="c14"><c14:style val="102"/></mc:Choice>'
                     '<mc:Fallback><c:style val="2"/></mc:Fallback></mc:AlternateContent><c:userShapes r:id="rId1"/>',
        "cache-text": '<c:chart><c:plotArea><c:lineChart><c:ser><c:val><c:numRef><c:f>Values</c:f><c:numCache>'
                      '<c:pt idx="9223372036854775807"><c:v>x</c:v></c:pt><c:pt idx="-1"><c:v>#N/A</c:v></c:pt>'
                      '</c:numCache></c:numRef></c:val><c:trendline/><c:trendline><c:order val="99"/></c:trendline>'
                      '<c:errBars/></c:ser></c:lineChart></c:plotArea></c:chart>',
        "axes": '<c:chart><c:plotArea><c:valAx><c:crossesAt val="1e308"/><c:dispUnits><c:dispUnitsLbl><c:tx>'
                '<c:strRef><c:f>((</c:f></c:strRef></c:tx></c:dispUnitsLbl></c:dispUnits></c:valAx><c:dateAx>'
                '<c:baseTimeUnit val="eons"/></c:dateAx></c:plotArea><c:legend><c:legendEntry/></c:legend></c:chart>',
    }
    for name, body in small.items():
        write("xlsx_chart_part", name, (head + body + "</c:chartSpace>").encode())


def shape_geometry():
    """A few preset definitions of the library's resource, and geometries with a cycle, missing and
    non-numeric arguments, for fuzz/shape_geometry.cpp."""
    import xml.etree.ElementTree as ET
    import zlib
    with open(os.path.join(ROOT, "Platform", "Resources", "data", "PresetShapes.xml"), "rb") as f:
        root = ET.fromstring(zlib.decompress(f.read()))
    ns = "http://schemas.openxmlformats.org/drawingml/2006/main"
    ET.register_namespace("", ns)
    for preset in root:
        if preset.tag in ("rect", "rightArrow", "gear6", "circularArrow", "wedgeRoundRectCallout", "cloud"):
            body = b"".join(ET.tostring(child) for child in preset)
            write("shape_geometry", preset.tag, b'<custGeom xmlns="' + ns.encode() + b'">' + body + b"</custGeom>")
    bad = [
        ("cycle", '<gdLst><gd name="a" fmla="val 1"/><gd name="a" fmla="+- a a 0"/><gd name="b" fmla="*/ a b 0"/></gdLst>'),
        ("missing", '<gdLst><gd name="a" fmla="*/ 1 2"/></gdLst>'),
        ("words", '<gdLst><gd name="a" fmla="pin x y z"/></gdLst><pathLst><path><moveTo/></path></pathLst>'),
    ]
    for name, xml in bad:
        write("shape_geometry", name, ('<custGeom xmlns="%s">%s</custGeom>' % (ns, xml)).encode())


def xlsx_control_props():
    """The control-properties parts of the form-control fixtures, for fuzz/xlsx_control_props.cpp,
    and a list box whose selection names items far beyond its list."""
    import zipfile
    folder = os.path.join(DATA, "XlsxControls")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xlsx"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            for part in sorted(z.namelist()):
                if part.startswith("xl/ctrlProps/"):
                    write("xlsx_control_props", name[:-5] + "-" + os.path.basename(part)[:-4], z.read(part))
    write("xlsx_control_props", "huge-selection",
          b'<formControlPr xmlns="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" objectType="List" '
          b'fmlaRange="$A$1:$A$3" multiSel="1,2000000000,3,99999999999" seltype="multi" sel="-5" val="70000"/>')


# ---------------------------------------------------------------------------------------------
# shape_definitions: the instance word of a 0xF122 record, then its body (entries, then parts).

def shape_definitions():
    import io
    import zipfile

    a = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    xdr = 'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"'
    anchor = ('<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>'
              '</xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>5</xdr:row>'
              '<xdr:rowOff>0</xdr:rowOff></xdr:to>')

    def part(shape):
        return ('<?xml version="1.0" encoding="UTF-8"?><xdr:anchor %s %s><xdr:twoCellAnchor>%s%s<xdr:clientData/>'
                '</xdr:twoCellAnchor></xdr:anchor>' % (xdr, a, anchor, shape))

    def package(kind, xml):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            # Fixed dates, so that the seeds do not change from run to run.
            z.writestr = lambda name, data, w=z.writestr: w(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data,
                                                            zipfile.ZIP_DEFLATED)
            z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                       'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxml'
                       'formats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
                       '</Types>')
            if kind:
                z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.'
                           'org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.microsoft.com/'
                           'office/2006/relationships/%s" Target="drs/shape.xml"/></Relationships>' % kind)
            z.writestr("drs/shape.xml", xml)
        return out.getvalue()

    def table(props):
        """props: (id, bytes) complex properties in id order."""
        entries = b"".join(u16(pid | 0xC000) + u32(len(b)) for pid, b in props)
        return u16(len(props) << 4 | 3) + entries + b"".join(b for _, b in props)

    sp = ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Rect 1" descr="a box"/><xdr:cNvSpPr/>'
          '</xdr:nvSpPr><xdr:spPr><a:xfrm rot="1620000"><a:off x="0" y="0"/><a:ext cx="100" cy="50"/></a:xfrm>%s'
          '<a:solidFill><a:srgbClr val="3DE02C"/></a:solidFill><a:ln w="19050"><a:solidFill><a:schemeClr val="accent2"/>'
          '</a:solidFill><a:prstDash val="dashDot"/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr upright="1"/><a:p><a:r>'
          '<a:t>text</a:t></a:r></a:p></xdr:txBody></xdr:sp>')
    preset = '<a:prstGeom prst="wedgeRectCallout"><a:avLst><a:gd name="adj1" fmla="val -20000"/></a:avLst></a:prstGeom>'
    custom = ('<a:custGeom><a:avLst/><a:gdLst><a:gd name="x1" fmla="*/ w 1 2"/><a:gd name="c1" fmla="+- c2 0 0"/>'
              '<a:gd name="c2" fmla="+- c1 1 0"/></a:gdLst><a:rect l="0" t="0" r="r" b="b"/><a:pathLst>'
              '<a:path w="100" h="50"><a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="x1" y="c1"/></a:lnTo>'
              '<a:arcTo wR="10" hR="10" stAng="0" swAng="5400000"/><a:close/></a:path></a:pathLst></a:custGeom>')
    connector = ('<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="3" name="Line 2"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>'
                 '<xdr:spPr><a:prstGeom prst="line"><a:avLst/></a:prstGeom><a:noFill/></xdr:spPr></xdr:cxnSp>')
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="4" name="Group 3"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr/>%s</xdr:grpSp>' % (sp % preset))
    hint = utf16("tip") + b"\0\0"
    write("shape_definitions", "preset", table([(0x38D, hint), (0x3A9, package("shapeXml", part(sp % preset)))]))
    write("shape_definitions", "custom", table([(0x3A9, package("shapeXml", part(sp % custom)))]))
    write("shape_definitions", "connector", table([(0x3A9, package("connectorXml", part(connector)))]))
    write("shape_definitions", "group", table([(0x3A9, package("groupShapeXml", part(group)))]))
    inside = '<?xml version="1.0" encoding="UTF-8"?><xdr:object %s %s>%s</xdr:object>' % (xdr, a, sp % custom)
    write("shape_definitions", "inside-group", table([(0x3A9, package("shapeXml", inside))]))
    write("shape_definitions", "no-part", table([(0x3A9, package(None, part(connector)))]))
    write("shape_definitions", "hint-only", table([(0x38D, utf16("x") + b"\0\0")]))
    write("shape_definitions", "not-a-zip", table([(0x3A9, b"PK\3\4 not really a package")]))


if __name__ == "__main__":
    shape_definitions()
    detect_encoding()
    shape_geometry()
    xlsx_drawing_part()
    xlsx_chart_part()
    drawing_objects()
    cond_format_records()
    xlsx_cond_formats()
    sheet_records()
    number_format()
    number_text()
    binary_formulas()
    cell_formats()
    dbf_table()
    decryption()
    format_records()
    formula_text()
    public_tokens()
    open_xml_reader()
    sst_table()
    textparsing()
    xml_plain_elements()
    xml_reader()
    themes()
    sheet_drawings()
    xlsx_control_props()
