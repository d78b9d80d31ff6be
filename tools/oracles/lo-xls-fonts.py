#!/usr/bin/python3
"""Has LibreOffice save the packages whose shapes carry text fonts as .xls, and compares the fonts
that tabulo-dump reads from each .xls with those the package states (not run in CI: LibreOffice
takes seconds per file).

    /usr/bin/python3 tools/oracles/lo-xls-fonts.py [--dump PATH] [--converted DIR] [--verbose] FILE_OR_FOLDER...

The package side is read with zipfile and ElementTree: every shape (sp) of every worksheet drawing,
groups included, with the runs of its text body (a:r and a:fld; paragraphs joined by a line feed,
a:br a line feed) and what each run states in its rPr: the typeface of a:latin, sz, b and i. Only
shapes with at least one stated value take part. LibreOffice converts each such package
(`soffice --headless --convert-to xls`, run under `taskset -c 2-7`); tabulo-dump reads the .xls,
whose shapes give the runs of their text objects (`font.runs` with `first`, `latin`, `size`,
`bold`, `italic`).

Shapes are paired by sheet and name, else (LibreOffice may write a shape without its name) by
sheet and text. Where LibreOffice keeps them: a shape of which the .xls has no pair is counted as
not kept; a package run is looked up at its first character
in the .xls runs (the last run starting at or before it); a stated value is compared with that
run's (size in hundredths of a point, a theme typeface such as +mn-lt is not compared). Prints per
file the values compared and equal, every difference with --verbose, and the rate.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import xlsx_drawings_oracle as xo  # noqa: E402 - the package walk's helpers


def runs_of(body):
    """(text, [(offset, typeface, sz, b, i)]) of a text body."""
    text = ""
    runs = []
    for pi, p in enumerate(xo.children(body, "p")):
        if pi:
            text += "\n"
        for r in p:
            n = xo.local(r.tag)
            if n == "br":
                text += "\n"
                continue
            if n not in ("r", "fld"):
                continue
            t = xo.child(r, "t")
            s = (t.text or "") if t is not None else ""
            pr = xo.child(r, "rPr")
            latin = xo.child(pr, "latin") if pr is not None else None
            face = latin.get("typeface") if latin is not None else None
            if face is not None and face.startswith("+"):
                face = None
            stated = (face,
                      xo.optional_int(pr.get("sz")) if pr is not None else None,
                      xo.optional_bool(pr.get("b")) if pr is not None else None,
                      xo.optional_bool(pr.get("i")) if pr is not None else None)
            if s:
                runs.append((len(text),) + stated)
            text += s
    return text, runs


def package_shapes(path):
    """{(sheet, name): (text, runs)} for the shapes whose runs state a font value."""
    out = {}
    with zipfile.ZipFile(path) as z:
        for si, dr, _ in xo.drawing_parts(z):
            for el in dr.iter():
                if xo.local(el.tag) != "sp":
                    continue
                body = xo.child(el, "txBody")
                if body is None:
                    continue
                text, runs = runs_of(body)
                if not any(any(v is not None for v in r[1:]) for r in runs):
                    continue
                c = xo.non_visual(el)
                out[(si, c.get("name", "") if c is not None else "")] = (text, runs)
    return out


def dumped_shapes(doc):
    """[(sheet, name, text, font runs)] of the .xls objects, groups' members included."""
    out = []

    def add(objects, si):
        for o in objects:
            out.append((si, o.get("name", ""), o.get("text"), ((o.get("font") or {}).get("runs") or [])))
            add(o.get("children", []), si)

    for s in doc.get("sheets", []):
        d = s.get("drawings")
        if d:
            add(d.get("objects", []), s["index"])
    return out


def convert(path, out_dir, profile):
    subprocess.run(["taskset", "-c", "2-7", "soffice", "--headless", "--norestore",
                    "-env:UserInstallation=file://" + profile, "--convert-to", "xls", "--outdir", out_dir, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    target = os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".xls")
    return target if os.path.exists(target) else None


def files_of(paths):
    for p in paths:
        if os.path.isdir(p):
            for n in sorted(os.listdir(p)):
                if n.lower().endswith((".xlsx", ".xlsm")):
                    yield os.path.join(p, n)
        elif p.lower().endswith((".xlsx", ".xlsm")):
            yield p


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="+")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--converted", help="folder that keeps the .xls files LibreOffice writes")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="lo-xls-fonts-")
    out_dir = args.converted or os.path.join(tmp, "xls")
    os.makedirs(out_dir, exist_ok=True)
    total_compared = total_equal = shapes_kept = shapes_lost = runs_lost = 0
    try:
        for path in files_of(args.paths):
            try:
                theirs = package_shapes(path)
            except Exception as e:  # noqa: BLE001 - a package the walk cannot read is passed over
                print("%s: not read (%s)" % (os.path.basename(path), e))
                continue
            if not theirs:
                continue
            xls = convert(path, out_dir, os.path.join(tmp, "profile"))
            name = os.path.basename(path)
            if not xls:
                print("%s: LibreOffice wrote no .xls" % name)
                continue
            out = subprocess.run([args.dump, xls], capture_output=True, timeout=600)
            ours = dumped_shapes(json.loads(out.stdout.decode("utf-8")))
            compared = equal = 0
            diffs = []
            used = set()
            for key, (text, runs) in sorted(theirs.items()):
                # By name, else (LibreOffice may write a shape without its name) by the same text on
                # the sheet.
                same = [i for i, o in enumerate(ours) if o[0] == key[0] and o[1] == key[1] and o[2] == text]
                same = same or [i for i, o in enumerate(ours) if o[0] == key[0] and o[2] == text]
                same = [i for i in same if i not in used]
                if not same:
                    shapes_lost += 1
                    diffs.append("%s: not kept (no shape with its name or text)" % (key,))
                    continue
                used.add(same[0])
                mine = ours[same[0]][2:]
                shapes_kept += 1
                xls_runs = mine[1]
                for offset, *stated in runs:
                    at = [r for r in xls_runs if r.get("first", 0) <= offset]
                    if not at:
                        runs_lost += 1
                        continue
                    r = at[-1]
                    for field, value in zip(("latin", "size", "bold", "italic"), stated):
                        if value is None:
                            continue
                        compared += 1
                        if r.get(field) == value:
                            equal += 1
                        else:
                            diffs.append("%s at %d: %s %r, .xls %r" % (key, offset, field, value, r.get(field)))
            total_compared += compared
            total_equal += equal
            print("%s: %d shapes, values compared %d, equal %d" % (name, len(theirs), compared, equal))
            if args.verbose:
                for d in diffs:
                    print("  " + d)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    rate = 100.0 * total_equal / total_compared if total_compared else 100.0
    print("shapes kept by LibreOffice: %d, not kept: %d; runs without an .xls run: %d" %
          (shapes_kept, shapes_lost, runs_lost))
    print("values compared: %d, equal: %d (%.2f%%)" % (total_compared, total_equal, rate))
    return 0


if __name__ == "__main__":
    sys.exit(main())
