#!/usr/bin/python3
"""Compares the custom document properties of the dump with what Apache POI reads
(tools/oracles/PoiDocProperties.java) over the binary workbooks given or found in the folders
given, and with --verifiers rewrites tests/data/WorkbookFile/poi-verifiers.tsv, the password
verifiers POI computes, which test_WorkbookFile compares with the library's. Run by hand (POI is
no CI dependency):

    /usr/bin/python3 tools/oracles/compare-doc-properties.py [--dump PATH] [--verbose] [--verifiers] FILE|FOLDER...

Normalisations, each for its reason:
- POI gives a property's value as a Java object: integers and doubles are compared as numbers,
  Booleans as "true"/"false" (the model's texts).
- POI lists properties in dictionary order, the model by property id: both are compared as sets.
- POI also lists byte-array values (VT_BLOB, such as "_PID_GUID" and "_PID_HLINKS"); the model
  leaves properties without a text form out, so those are not compared.
- POI prints a time as Java's Date text in UTC; it is compared in the model's ISO form.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-math3.jar",
        "/usr/share/java/commons-codec.jar", "/usr/share/java/commons-compress.jar"]
# Passwords of the verifier table: ASCII of several lengths, the 15-character limit, non-ASCII.
PASSWORDS = ["a", "abc", "password", "Secret 123", "VelvetSweatshop", "fifteen-chars!!", "x y z", "1234567890",
             "\u00c4\u00d6\u00fc", "\u00e9t\u00e9"]


def files_of(paths):
    out = []
    for p in paths:
        if os.path.isdir(p):
            out += [os.path.join(p, n) for n in sorted(os.listdir(p)) if n.lower().endswith(".xls")]
        else:
            out.append(p)
    return out


def normal(value_class, text):
    if value_class in ("Integer", "Long", "Short"):
        return ("number", float(text))
    if value_class == "Double":
        return ("number", float(text))
    if value_class == "Date":
        import datetime
        return ("text", datetime.datetime.strptime(text.replace("UTC ", ""), "%a %b %d %H:%M:%S %Y")
                .strftime("%Y-%m-%dT%H:%M:%SZ"))
    if value_class == "Boolean":
        return ("text", text.lower())
    return ("text", text)


def ours_normal(p):
    if p["type"] in ("integer", "double"):
        return ("number", float(p["value"]))
    return ("text", p["value"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("paths", nargs="*")
    ap.add_argument("--dump", default=os.path.join(ROOT, "build", "test", "tools", "tabulo-dump"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--verifiers", action="store_true")
    args = ap.parse_args()
    build = tempfile.mkdtemp(prefix="poi-docprops-")
    cp = ":".join([build] + [j for j in JARS if os.path.exists(j)])
    subprocess.run(["javac", "-nowarn", "-encoding", "UTF-8", "-d", build, "-cp", cp, "-sourcepath", HERE,
                    os.path.join(HERE, "PoiDocProperties.java")], check=True)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    if args.verifiers:
        out = subprocess.run(["java", "-Dfile.encoding=UTF-8", "-Dsun.jnu.encoding=UTF-8", "-cp", cp,
                              "PoiDocProperties", "verifiers"] + PASSWORDS,
                             capture_output=True, check=True, env=env).stdout.decode("utf-8")
        target = os.path.join(ROOT, "tests", "data", "WorkbookFile", "poi-verifiers.tsv")
        with open(target, "w", encoding="utf-8") as f:
            f.write("# password\tsheet\tmodify\tworkbook (made by tools/oracles/compare-doc-properties.py)\n")
            f.write(out)
        print("wrote %s" % target)
    files = files_of(args.paths)
    if not files:
        return 0
    poi = {}
    out = subprocess.run(["java", "-cp", cp, "PoiDocProperties", "custom"] + files, capture_output=True,
                         env=env).stdout.decode("utf-8")
    for line in out.splitlines():
        d = json.loads(line)
        poi[d["file"]] = d
    compared = items = equal = 0
    refused = []
    for path in files:
        name = os.path.basename(path)
        doc = subprocess.run([args.dump, path], capture_output=True, env=env).stdout.decode("utf-8")
        doc = json.loads(doc.splitlines()[0]) if doc else None
        p = poi.get(name)
        if not doc or "error" in doc or not p or "error" in p:
            refused.append(name)
            continue
        mine = {(c["name"], ours_normal(c)) for c in ((doc.get("documentProperties") or {}).get("custom") or [])}
        theirs = {(c["name"], normal(c["class"], c["value"])) for c in p["custom"] if c["class"] != "byte[]"}
        if not mine and not theirs:
            continue
        compared += 1
        items += len(mine | theirs)
        equal += len(mine & theirs)
        if args.verbose and mine != theirs:
            print("%s: ours only %r, POI only %r" % (name, sorted(mine - theirs), sorted(theirs - mine)))
    print("custom properties: %d files with properties, %d items, %d equal" % (compared, items, equal))
    print("not compared (refused by POI or the dump): %s" % ", ".join(refused))
    return 0


if __name__ == "__main__":
    sys.exit(main())
