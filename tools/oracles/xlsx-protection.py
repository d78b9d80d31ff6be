#!/usr/bin/python3
"""The workbook protection of packages as tabulo-dump shows it (`protection`), compared with an
independent reading of workbook.xml (zipfile and ElementTree): `fileSharing` (readOnlyRecommended,
userName, reservationPassword) and `workbookProtection` (the lock flags, the legacy password and
the salted hash: algorithm, hash, salt, spin count), and `fileVersion` as the dump's biffVersion
says it (a package written by Excel 2007 or later, lastEdited 4 or more with a rupBuild from
14420 on, gives v2010 or later; the others v2007 or earlier).

With --make FOLDER the script first writes packages that carry them: one by python3-xlsxwriter
(read-only recommended; the reserving user, the reservation password and a hashed protection
password added to its workbook part, which xlsxwriter does not write) and, with --libreoffice,
the same re-saved by LibreOffice. With --libreoffice every package is also converted to .xls by
LibreOffice and the dump's protection of both (structure, windows, read-only flag and user name)
is compared.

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
        edited, build = int(fv.get("lastEdited") or 4), int(fv.get("rupBuild") or -1)
        out["newerThan2007"] = edited > 5 and build >= 14420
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


def compare_with_xls(tool, path):
    with tempfile.TemporaryDirectory() as tmp:
        xls = to_xls(path, tmp)
        a, b = dump(tool, path)["protection"], dump(tool, xls)["protection"]
    keys = ("structure", "windows", "readOnlyRecommended", "writeReservedBy")
    return len(keys), [f"xls {k}: package {a[k]!r}, LibreOffice's .xls {b[k]!r}" for k in keys if a[k] != b[k]]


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
    os.remove(plain)
    made = [out]
    if libreoffice:
        with tempfile.TemporaryDirectory() as profile, tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
                            "xlsx:Calc MS Excel 2007 XML", "--outdir", tmp, out], check=True, capture_output=True,
                           timeout=300)
            shutil.copy(os.path.join(tmp, "xw-protection.xlsx"), os.path.join(folder, "lo-protection.xlsx"))
        made.append(os.path.join(folder, "lo-protection.xlsx"))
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
    total = bad = 0
    for f in files:
        n, diffs = compare_package(a.dump, f)
        if a.libreoffice and n:
            m, more = compare_with_xls(a.dump, f)
            n, diffs = n + m, diffs + more
        if not n:
            continue
        total += n
        bad += len(diffs)
        print(f"{os.path.basename(f)}: {n - len(diffs)} of {n} equal")
        for d in diffs:
            print("  " + d)
    print(f"total: {total - bad} of {total} equal")
    return 1 if a.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
