"""What every damage sweep asks of a variant besides what it keeps: a load whose model differs from
the whole file's in anything the dump shows says so in at least one report. A load that reports
nothing must give the whole file's model; a load that loses something and reports nothing is a
silent loss, a failure whatever else the sweep judges.

    import silence            # with scripts/ on sys.path
    verdict, where = silence.judge(whole_doc, variant_doc)

`whole_doc` and `variant_doc` are tabulo-dump documents (one JSON object each) made with the same
options. `judge` gives one of

    "whole"    the variant's model equals the whole file's (reports or not)
    "told"     it differs, and the load reported something
    "silent"   it differs, and the load reported nothing      (`where` names the first difference)
    "refused"  the variant is an error document (a refusal carries its own message)

The documents are compared without the keys that describe the run rather than the model: the
file name, the reports themselves and the formula check (which only follows the formulas).
"""

RUN_KEYS = ("file", "reports", "formulaCheck")


def model_of(doc):
    return {k: v for k, v in doc.items() if k not in RUN_KEYS}


def first_difference(a, b, path="$"):
    """The JSON path of the first place where `a` and `b` differ, or None when they are equal."""
    if type(a) is not type(b):
        # 1 and 1.0 are one number in the dump's terms.
        if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool) \
                and not isinstance(b, bool) and a == b:
            return None
        return path
    if isinstance(a, dict):
        for key in a:
            if key not in b:
                return f"{path}.{key}"
            d = first_difference(a[key], b[key], f"{path}.{key}")
            if d:
                return d
        for key in b:
            if key not in a:
                return f"{path}.{key}"
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        if len(a) != len(b):
            return f"{path}[{min(len(a), len(b))}]"
        return None
    return None if a == b else path


def judge(whole_doc, variant_doc):
    if "error" in variant_doc:
        return "refused", None
    where = first_difference(model_of(whole_doc), model_of(variant_doc))
    if where is None:
        return "whole", None
    if variant_doc.get("reports"):
        return "told", where
    return "silent", where


class Tally:
    """Counts the verdicts of a sweep and keeps the first few silent losses to show."""

    def __init__(self, keep=20):
        self.counts = {"whole": 0, "told": 0, "silent": 0, "refused": 0}
        self.silent = []
        self.keep = keep

    def add(self, label, whole_doc, variant_doc):
        verdict, where = judge(whole_doc, variant_doc)
        self.counts[verdict] += 1
        if verdict == "silent" and len(self.silent) < self.keep:
            self.silent.append((label, where))
        return verdict

    def summary(self):
        c = self.counts
        lines = [f"silent losses: {c['silent']} (whole {c['whole']}, told {c['told']}, refused {c['refused']})"]
        lines += [f"  silent: {label}: first difference at {where}" for label, where in self.silent]
        return "\n".join(lines)
