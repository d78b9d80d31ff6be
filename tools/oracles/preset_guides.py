#!/usr/bin/python3
"""An independent evaluation of the preset shape geometries: reads the library's compressed
resource (Platform/Resources/data/PresetShapes.xml, a zlib stream of presetShapeDefinitions.xml)
with zlib and ElementTree and evaluates every adjust value and guide of every preset, in document
order, with the 17 operators of DrawingML guide formulas and the built-in guide names, on the
rectangles given as W H pairs. Prints one line per guide: preset, rectangle index, guide name,
value (repr). A formula with an unknown operator prints "undefined".

    /usr/bin/python3 tools/oracles/preset_guides.py 100 50 914400 457200
"""
import math
import os
import re
import sys
import zlib
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILT_IN = {"cd": lambda w, h: 21600000.0, "b": lambda w, h: h, "h": lambda w, h: h, "hc": lambda w, h: w / 2,
            "hd": lambda w, h: h, "l": lambda w, h: 0.0, "ls": lambda w, h: max(w, h), "r": lambda w, h: w,
            "ss": lambda w, h: min(w, h), "ssd": lambda w, h: min(w, h), "t": lambda w, h: 0.0,
            "vc": lambda w, h: h / 2, "w": lambda w, h: w, "wd": lambda w, h: w}
NAME = re.compile(r"^([+-]?\d*)(\D.*?)(\d*)$")


def rad(a):
    return a / 60000.0 / 180.0 * math.pi


def value(arg, known, w, h):
    if arg in known:
        return known[arg]
    m = NAME.match(arg)
    if m and m.group(2) in BUILT_IN:
        mult = m.group(1)
        mult = -1 if mult == "-" else 1 if mult in ("", "+") else int(mult)
        div = int(m.group(3)) if m.group(3) else 1
        return mult * BUILT_IN[m.group(2)](w, h) / div
    return float(int(arg))


def evaluate(fmla, known, w, h):
    p = fmla.split()
    op, a = p[0], [lambda i: value(p[i], known, w, h)][0]
    if op == "val":
        return a(1)
    x = a(1)
    if op == "abs": return abs(x)
    if op == "sqrt": return math.sqrt(x)
    y = a(2)
    if op == "at2": return math.atan2(y, x) * 180 / math.pi * 60000
    if op == "cos": return x * math.cos(rad(y))
    if op == "sin": return x * math.sin(rad(y))
    if op == "tan": return x * math.tan(rad(y))
    if op == "max": return max(x, y)
    if op == "min": return min(x, y)
    z = a(3)
    if op == "*/": return x * y / z
    if op == "+-": return (x + y) - z
    if op == "+/": return (x + y) / z
    if op == "?:": return y if x > 0 else z
    if op == "mod": return math.sqrt(x * x + y * y + z * z)
    if op == "pin": return x if y < x else (z if y > z else y)
    if op == "cat2": return x * math.cos(math.atan2(z, y))
    if op == "sat2": return x * math.sin(math.atan2(z, y))
    return None


def main():
    sizes = [float(v) for v in sys.argv[1:]]
    with open(os.path.join(ROOT, "Platform", "Resources", "data", "PresetShapes.xml"), "rb") as f:
        root = ET.fromstring(zlib.decompress(f.read()))
    out = []
    for preset in root:
        for ri in range(len(sizes) // 2):
            w, h = sizes[2 * ri], sizes[2 * ri + 1]
            known = {}
            for lst in ("avLst", "gdLst"):
                for l in preset:
                    if l.tag.rsplit("}", 1)[-1] != lst:
                        continue
                    for gd in l:
                        v = evaluate(gd.get("fmla"), known, w, h)
                        known[gd.get("name")] = v
                        out.append("%s\t%d\t%s\t%s" % (preset.tag, ri, gd.get("name"), "undefined" if v is None else repr(v)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
