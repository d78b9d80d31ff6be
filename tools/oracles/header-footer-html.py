#!/usr/bin/python3
"""Checks the HTML the workbook file gives for page headers and footers (GetPageHeaderFooterAsHtml)
with Python's html.parser, over every header and footer text of the shared corpus's workbooks and
the texts of tests/data/WorkbookFile/header-codes.txt:

    /usr/bin/python3 tools/oracles/header-footer-html.py [--check] [--verbose] build/test/tests/test_WorkbookFile

The test executable renders each text for page 3 of 7 with the fields of its JSON lines
(PrintingCorpus.HeaderFooterHtmlForTheOracle, with TABULO_HEADER_HTML_OUT). For each text:
- the HTML parses: every element that is opened is closed in order (br and img stand alone), the
  parser reports no markup it cannot read, and the result is one table of one row of three cells;
- the text each cell shows (a line break for br, non-breaking spaces as blanks) equals the
  section's text with its codes replaced by the page's values, worked out here from the header
  and footer language: the sections as "&L", "&C" and "&R" split the text (a text that does not
  start with one is a centre section; each section runs to the next of the other two codes that
  starts after it; "&&" is an ampersand and the letter after it plain text; the quotes of a font
  code hide what they hold), "&&" an ampersand, &P (with +n or -n) the page, &N the pages, &D, &T,
  &F, &Z and &A their fields, the formatting codes (&B, &I, &U, &E, &S, &X, &Y, &nn, &"font,style",
  &K with six characters of a colour) nothing, &G nothing but the section's picture, any other
  "&" and what follows it as written;
- each section shows its picture as often as it has &G.
Prints the counts; with --check exits 1 on any difference, 77 when the executable cannot run.
"""
import argparse
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile

VOID = {"br", "img"}


class Cells(html.parser.HTMLParser):
    """The text and pictures of each table cell, and what is wrong with the markup."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.cells, self.tables, self.rows = [], [], [], 0, 0

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables += 1
        elif tag == "tr":
            self.rows += 1
        elif tag == "td":
            self.cells.append({"text": "", "pictures": []})
        elif tag == "br":
            self.add("\n")
        elif tag == "img":
            if self.cells:
                self.cells[-1]["pictures"].append(dict(attrs).get("src"))
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.errors.append("self-closed <%s/>" % tag)

    def handle_endtag(self, tag):
        if tag in VOID or not self.stack or self.stack[-1] != tag:
            self.errors.append("unbalanced </%s>" % tag)
        else:
            self.stack.pop()

    def handle_data(self, data):
        if not self.stack or self.stack[-1] not in ("td", "span"):
            if data.strip():
                self.errors.append("text outside a cell: %r" % data)
            return
        self.add(data)

    def handle_decl(self, decl):
        self.errors.append("declaration")

    def unknown_decl(self, data):
        self.errors.append("unknown declaration")

    def add(self, text):
        if self.cells:
            self.cells[-1]["text"] += text.replace("\xa0", " ")


def section_codes(text):
    """The first place of &L, &C and &R where each stands as a code."""
    at = {}
    i = 0
    while i + 1 < len(text):
        if text[i] != "&":
            i += 1
            continue
        c = text[i + 1]
        if c == '"':
            close = text.find('"', i + 2)
            if close < 0:
                break
            i = close + 1
            continue
        if c in "LCR" and c not in at:
            at[c] = i
        i += 2
    return at


def sections(text):
    at = section_codes(text)
    if 0 not in at.values():
        text = "&C" + text
        at = section_codes(text)
    out = []
    for k in "LCR":
        if k not in at:
            out.append("")
            continue
        ends = [p for o, p in at.items() if o != k and p > at[k]]
        out.append(text[at[k] + 2:min(ends) if ends else len(text)])
    return out


COLOR = re.compile(r"[0-9A-Fa-f]{6}$|[0-9][0-9][+-][0-9][0-9][0-9]$")
DIGITS = "0123456789"


def shown(section, page):
    """What a section prints: its text with the codes replaced, and how many &G it has."""
    out, pictures, i = [], 0, 0
    while i < len(section):
        c = section[i]
        if c != "&" or i + 1 >= len(section):
            if c != "\r":
                out.append(c)
            i += 1
            continue
        code = section[i + 1]
        i += 2
        if code == "&":
            out.append("&")
        elif code == "P":
            m = re.match(r"([+-])([0-9]+)", section[i:])
            n = page["page"]
            if m:
                n += int(m.group(2)) * (1 if m.group(1) == "+" else -1)
                i += m.end()
            out.append(str(n))
        elif code in "NDTFZA":
            out.append(page[code])
        elif code in "LCRBIUESXY":
            pass
        elif code == "G":
            pictures += 1
        elif code in DIGITS:
            while i < len(section) and section[i] in DIGITS:
                i += 1
        elif code == '"':
            close = section.find('"', i)
            i = len(section) if close < 0 else close + 1
        elif code == "K":
            if COLOR.match(section[i:i + 6]) and len(section) >= i + 6:
                i += 6
        else:
            out.append("&")
            i -= 1
    return "".join(out), pictures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "headers.jsonl")
        run = subprocess.run([args.exe, "--gtest_filter=PrintingCorpus.HeaderFooterHtmlForTheOracle"],
                             env=dict(os.environ, TABULO_HEADER_HTML_OUT=target), capture_output=True)
        if run.returncode != 0 or not os.path.exists(target):
            sys.stderr.write(run.stdout.decode("utf-8", "replace")[-2000:])
            return 77 if not args.check else 1
        with open(target, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.strip()]
    pictures = ["left.png", "centre.png", "right.png"]
    texts = equal = 0
    sections_seen = set()
    bad = []
    for d in lines:
        texts += 1
        page = {"page": 3, "N": "7", "D": "5/17/2024", "T": "8:30 AM", "F": d["file"], "Z": "/data/plots/",
                "A": d["sheet"]}
        p = Cells()
        p.feed(d["html"])
        p.close()
        problems = list(p.errors)
        if p.stack:
            problems.append("not closed: %s" % p.stack)
        if p.tables != 1 or p.rows != 1 or len(p.cells) != 3:
            problems.append("%d tables, %d rows, %d cells" % (p.tables, p.rows, len(p.cells)))
        else:
            for k, section in enumerate(sections(d["text"])):
                text, count = shown(section, page)
                if text:
                    sections_seen.add(k)
                if p.cells[k]["text"] != text:
                    problems.append("section %d shows %r, not %r" % (k, p.cells[k]["text"], text))
                if p.cells[k]["pictures"] != [pictures[k]] * count:
                    problems.append("section %d pictures %r" % (k, p.cells[k]["pictures"]))
        if problems:
            bad.append("%s [%s] %s %r: %s" % (d["file"], d["sheet"], d["key"], d["text"], "; ".join(problems)))
        else:
            equal += 1
        if args.verbose:
            print("%s [%s] %s: %s" % (d["file"], d["sheet"], d["key"], d["html"]))
    corpus = sum(1 for d in lines if d["key"] != "codes")
    print("header and footer texts: %d (%d of the corpus), HTML as expected: %d (%.2f %%)"
          % (texts, corpus, equal, 100.0 * equal / texts if texts else 100.0))
    for b in bad:
        print("  " + b)
    return 1 if args.check and (bad or corpus == 0) else 0


if __name__ == "__main__":
    sys.exit(main())
