#!/usr/bin/python3
"""Writes ../EmptyThemes.zip, the built-in themes embedded in the library, from theme2010.xml.

theme2010.xml is the default theme (version 124226). The later built-in versions have no content
of their own here: the same document stands in for them under their entry names, stamped with their
version in a comment. The zip is deterministic (fixed dates, sorted entries), so that an unchanged
source gives unchanged bytes.

    /usr/bin/python3 Platform/Resources/data/EmptyThemes/make_empty_themes.py
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRIES = [("theme2010.xml", None), ("theme2013.xml", 153222), ("theme2016.xml", 164011), ("theme2019.xml", 166925)]


def main():
    with open(os.path.join(HERE, "theme2010.xml"), "rb") as f:
        source = f.read()
    declaration, _, rest = source.partition(b"\n")
    out = os.path.join(HERE, "..", "EmptyThemes.zip")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, version in ENTRIES:
            data = source if version is None else declaration + b"\n<!-- version %d -->\n" % version + rest
            info = zipfile.ZipInfo(name, date_time=(2010, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


if __name__ == "__main__":
    main()
