#!/usr/bin/python3
"""The workbook protection of packages as tabulo-dump shows it (`protection`), compared with an
independent reading of workbook.xml (zipfile and ElementTree): `fileSharing` (readOnlyRecommended,
userName, reservationPassword) and `workbookProtection` (the lock flags, the legacy password and
the salted hash: algorithm, hash, salt, spin count), and `fileVersion` as the dump's biffVersion
says it (a lastEdited of 5 or more, Excel 2010 and later, gives v2010 or later whatever the
rupBuild; 4 and below, Excel 2007 and earlier, v2007 or earlier).

With --make FOLDER the script first writes packages that carry them: one by python3-xlsxwriter
(read-only recommended; the reserving user, the reservation password and a hashed protection
password added to its workbook part, which xlsxwriter does not write), a twin of it protected
with the legacy verifier instead of the hash and, with --libreoffice, both re-saved by
LibreOffice. With --libreoffice every package is also converted to .xls by LibreOffice and the
dump's protection of both (structure, windows, read-only flag and user name) is compared; the
differences LibreOffice's conversion makes itself are listed as explained.

    /usr/bin/python3 tools/oracles/xlsx-protection.py [--dump PATH] [--make FOLDER] [--libreoffice] [--check] FILE|FOLDER...
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def on(v, default=False):
    return default if v is None else v in ("1", "true", "on")


def expected(path):
    with zipfile.ZipFile(path) as z:
        main = next((n for n in z.namelist() if re.fullmatch(r"xl/workbook\d*\.xml", n)), "xl/workbook.xml")
        root = ET.fromstring(z.read(main))
    out = {}
    fs = root.find(MAIN + "fileSharing")
    wp = root.find(MAIN + "workbookProtection")
    fv = root.find(MAIN + "fileVersion")
    if fs is None and wp is None and fv is None:
        return None
    out["readOnlyRecommended"] = fs is not None and on(fs.get("readOnlyRecommended"))
    out["writeReservedBy"] = None if fs is None else fs.get("userName") or ""
    reservation = "" if fs is None else fs.get("reservationPassword") or ""
    out["writeReserved"] = reservation != ""
    out["writeReservationVerifier"] = reservation.upper().zfill(4) if reservation and len(reservation) <= 4 and int(reservation, 16) else None
    out["structure"] = wp is not None and on(wp.get("lockStructure"))
    out["windows"] = wp is not None and on(wp.get("lockWindows"))
    out["sharedRevisions"] = wp is not None and on(wp.get("lockRevision"))
    legacy = int(wp.get("workbookPassword") or "0", 16) if wp is not None else 0
    out["passwordVerifier"] = "%04X" % legacy if legacy else None
    h = None if wp is None or legacy else wp.get("workbookHashValue")
    out["passwordHash"] = None if not h else {"algorithm": wp.get("workbookAlgorithmName") or "", "hash": h,
                                              "salt": wp.get("workbookSaltValue") or "",
                                              "spinCount": int(wp.get("workbookSpinCount") or 0)}
    if fv is not None:
        out["newerThan2007"] = int(fv.get("lastEdited") or 4) >= 5
    return out


def dump(tool, path):
    return json.loads(subprocess.run([tool, path], capture_output=True, text=True).stdout)


def compare_package(tool, path):
    e = expected(path)
    if e is None:
        return 0, []
    doc = dump(tool, path)
    got = dict(doc["protection"])
    if "newerThan2007" in e:
        got["newerThan2007"] = doc["biffVersion"] not in ("v2003", "v2007")
    diffs = [f"{k}: dump {got.get(k)!r}, XML {v!r}" for k, v in e.items() if got.get(k) != v]
    return len(e), diffs


def to_xls(path, folder):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "xls",
                        "--outdir", folder, path], check=True, capture_output=True, timeout=300)
    return os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".xls")


def libreoffice_loses(key, package, xls, name):
    """Why LibreOffice's .xls may differ from the package it was made from, where the package reads
    as its workbook part says: None when nothing explains the difference."""
    if key == "writeReservedBy" and xls.get(key) not in (None, package.get(key)):
        return "LibreOffice writes the user who saved the .xls as the reserving user"
    if key in ("structure", "windows") and (package.get("passwordHash") or package.get("passwordVerifier")) \
            and not xls[key]:
        # Its own package of the same file re-saves an empty workbookProtection: the loss is its import's.
        return "LibreOffice drops a password-locked structure on import and writes no PROTECT record"
    if key == "readOnlyRecommended" and name.startswith("lo-") and xls[key]:
        return "LibreOffice's own package leaves out the fileSharing element it keeps for its .xls"
    return None


def compare_with_xls(tool, path):
    with tempfile.TemporaryDirectory() as tmp:
        xls = to_xls(path, tmp)
        a, b = dump(tool, path)["protection"], dump(tool, xls)["protection"]
    keys = ("structure", "windows", "readOnlyRecommended", "writeReservedBy")
    diffs, explained = [], []
    for k in keys:
        if a[k] == b[k]:
            continue
        why = libreoffice_loses(k, a, b, os.path.basename(path))
        (explained if why else diffs).append(f"xls {k}: package {a[k]!r}, LibreOffice's .xls {b[k]!r}" +
                                             (f" ({why})" if why else ""))
    return len(keys), diffs, explained


def make(folder, libreoffice):
    import xlsxwriter
    os.makedirs(folder, exist_ok=True)
    plain = os.path.join(folder, "xw-plain.xlsx")
    wb = xlsxwriter.Workbook(plain)
    wb.add_worksheet().write(0, 0, "protected")
    wb.read_only_recommended()
    wb.close()
    out = os.path.join(folder, "xw-protection.xlsx")
    with zipfile.ZipFile(plain) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "xl/workbook.xml":
                text = data.decode("utf-8")
                text = text.replace('<fileSharing readOnlyRecommended="1"/>',
                                    '<fileSharing readOnlyRecommended="1" userName="Ann Example" '
                                    'reservationPassword="CE4B"/>')
                text = text.replace('<bookViews>',
                                    '<workbookProtection workbookAlgorithmName="SHA-512" '
                                    'workbookHashValue="3wkFPaXkM9ha6B7ZDKXEUEWK8m+Qy1ZNl9ycu5xWCNlyhbZ8bvQ9gl0OCQpkxTkWvVFfZbQZoS15yplkHsMsgQ==" '
                                    'workbookSaltValue="7xVgUB4Nks/XfDr+2t3vjw==" workbookSpinCount="100000" '
                                    'lockStructure="1" lockWindows="1"/><bookViews>')
                data = text.encode("utf-8")
            dst.writestr(item, data)
    legacy = os.path.join(folder, "xw-legacy.xlsx")
    with zipfile.ZipFile(out) as src, zipfile.ZipFile(legacy, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "xl/workbook.xml":
                data = re.sub(rb'<workbookProtection [^>]*/>',
                              b'<workbookProtection workbookPassword="CE4B" lockStructure="1" lockWindows="1"/>', data)
            dst.writestr(item, data)
    os.remove(plain)
    made = [out, legacy]
    if libreoffice:
        with tempfile.TemporaryDirectory() as profile, tempfile.TemporaryDirectory() as tmp:
            for f in ("xw-protection", "xw-legacy"):
                subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
                                "xlsx:Calc MS Excel 2007 XML", "--outdir", tmp, os.path.join(folder, f + ".xlsx")],
                               check=True, capture_output=True, timeout=300)
                shutil.copy(os.path.join(tmp, f + ".xlsx"), os.path.join(folder, "lo-" + f[3:] + ".xlsx"))
                made.append(os.path.join(folder, "lo-" + f[3:] + ".xlsx"))
    return made


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", default=os.path.join(ROOT, "build/test/tools/tabulo-dump"))
    ap.add_argument("--make")
    ap.add_argument("--libreoffice", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("paths", nargs="*")
    a = ap.parse_args()
    files = make(a.make, a.libreoffice) if a.make else []
    for p in a.paths:
        files += sorted(glob.glob(os.path.join(p, "*.xls[xm]"))) if os.path.isdir(p) else [p]
    total = bad = known = 0
    for f in files:
        n, diffs = compare_package(a.dump, f)
        explained = []
        if a.libreoffice and n:
            m, more, explained = compare_with_xls(a.dump, f)
            n, diffs = n + m, diffs + more
        if not n:
            continue
        total += n
        bad += len(diffs) + len(explained)
        known += len(explained)
        print(f"{os.path.basename(f)}: {n - len(diffs) - len(explained)} of {n} equal")
        for d in diffs + explained:
            print("  " + d)
    print(f"total: {total - bad} of {total} equal" + (f"; {known} differences explained by LibreOffice" if known else ""))
    return 1 if a.check and bad > known else 0


if __name__ == "__main__":
    sys.exit(main())
