// Fuzzes the XML reader's one-step reading of plain elements (<c r="A1"><v>1</v></c>,
// <si><t>text</t></si>), its runs of plain cells and its step from a row's end to the next row's
// start tag against reading the same document tag by tag: each must give the same tags,
// attributes, texts and error. Cells of a run are compared as the sheet reader sees them: their
// first r, s and t attributes and their children's texts. The input is the document; a mismatch
// aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

using namespace tabulo;

namespace {

enum class TRoad { Tags, Elements, CellTags, CellRuns };

std::string Utf8Through16(std::string_view s) {
    // Through UTF-16 as the tag-by-tag reading gives values: malformed bytes alike.
    std::u16string wide;
    AppendUtf8AsUtf16(wide, s.data(), s.size());
    return ToUtf8(wide);
}

// A cell as the sheet reader sees it: its first r, s and t (absent or with its text).
std::string CellHead(const std::string_view* r, const std::string_view* s, const std::string_view* t) {
    std::string out = "<c";
    const std::string_view* values[] = {r, s, t};
    for (int i = 0; i < 3; ++i) out += values[i] ? " " + std::string(1, "rst"[i]) + "=" + Utf8Through16(*values[i]) : " -";
    return out;
}

void CellStartTag(TXmlReader& r, std::string& out) {
    std::string_view v[3];
    bool has[3];
    for (int i = 0; i < 3; ++i) has[i] = r.TryGetAttributeUtf8(std::string_view(&"rst"[i], 1), v[i]);
    out += CellHead(has[0] ? &v[0] : nullptr, has[1] ? &v[1] : nullptr, has[2] ? &v[2] : nullptr);
    out += r.IsEmptyElement() ? "/>" : ">";
}

void RenderCells(const TXmlPlainCell* cells, int32_t n, std::string& out);

// A run of plain cells from where the reader stands, rendered as CellTags renders the tags; the
// reader stands on the last one, already rendered, and no cell is open any more.
bool CellRun(TXmlReader& r, std::string& out) {
    // Batches of three, each going on from where the one before left the reader, as the sheet
    // reader's batches do.
    TXmlPlainCell cells[3];
    int32_t n, total = 0;
    do {
        n = r.ReadPlainCells(cells, 3);
        total += n;
        RenderCells(cells, n, out);
    } while (n == 3);
    return total > 0;
}

void RenderCells(const TXmlPlainCell* cells, int32_t n, std::string& out) {
    for (int32_t i = 0; i < n; ++i) {
        const TXmlPlainCell& c = cells[i];
        out += CellHead(c.Flags & TXmlPlainCell::HasR ? &c.R : nullptr, c.Flags & TXmlPlainCell::HasS ? &c.S : nullptr,
                        c.Flags & TXmlPlainCell::HasT ? &c.T : nullptr);
        if (c.Flags & TXmlPlainCell::Empty) {
            out += "/>";
            continue;
        }
        out += ">";
        // Children in any order give the same last value and formula; render them in one order.
        if (c.Flags & TXmlPlainCell::HasFormula) out += "[f]{" + std::string(c.Formula) + "}";
        if (c.Flags & TXmlPlainCell::HasValue) out += "[v]{" + std::string(c.Value) + "}";
        out += "</c>";
    }
}

// After a run of cells, as the sheet reader goes on: the row's end tag and the next row's start
// tag in one step, the end tag rendered as the tag-by-tag reading renders it; the start tag, on
// which the reader stands, is rendered by the caller from the reader's own answers.
bool RowStep(TXmlReader& r, std::string& out) {
    if (!r.ReadPlainSiblingStart("row")) return false;
    out += "</row>";
    return true;
}

bool IsChild(TXmlReader& r) { return r.LocalNameUtf8() == "v" || r.LocalNameUtf8() == "f" || r.LocalNameUtf8() == "t"; }

void StartTag(TXmlReader& r, std::string& out) {
    out += "<" + ToUtf8(r.RawName()) + "@" + ToUtf8(r.NamespaceURI());
    for (const TXmlAtt& a : r.GetAttributes())
        out += " " + (a.Prefix.empty() ? "" : ToUtf8(a.Prefix) + ":") + ToUtf8(a.LocalName) + "=" + ToUtf8(a.Value);
    out += r.IsEmptyElement() ? "/>" : ">";
}

// Reads the plain element after an end tag or empty element in one step, rendered as the
// tag-by-tag reading renders it (its end tag comes with the next round).
bool PlainElement(TXmlReader& r, std::string& out) {
    TXmlPlainElement e;
    // Cells with values and formulas, and shared-string items.
    std::string_view name = "c";
    if (!r.TryReadPlainElement(name, "vf", "v", e)) {
        name = "si";
        if (!r.TryReadPlainElement(name, "t", "t", e)) return false;
    }
    out += "<" + std::string(name) + "@" + ToUtf8(r.NamespaceURI());
    for (int32_t i = 0; i < e.AttributeCount; ++i) {
        // Through UTF-16 as the other reading renders them: malformed bytes alike.
        std::u16string value;
        AppendUtf8AsUtf16(value, e.Values[i].data(), e.Values[i].size());
        out += " " + std::string(e.Names[i]) + "=" + ToUtf8(value);
    }
    out += ">";
    for (int32_t i = 0; i < e.ChildCount; ++i) out += std::string("<") + e.ChildNames[i] + ">{" + std::string(e.Texts[i]) + "}";
    return true;
}

std::string Trace(std::span<const uint8_t> bytes, TRoad road) {
    TReadOnlyMemoryStream stream(bytes);
    std::string out;
    const bool cells = road == TRoad::CellTags || road == TRoad::CellRuns;
    try {
        TXmlReader r(stream);
        r.Read();
        // With cells, the children of a c are kept apart until its end: the last value and the
        // last formula count, as the sheet reader takes them.
        bool inCell = false;
        std::string value, formula;
        bool hasValue = false, hasFormula = false;
        // After an end tag or an empty element: the road's one-step reading where it applies.
        const auto Next = [&] {
            if (road == TRoad::Elements && PlainElement(r, out)) return;
            if (road == TRoad::CellRuns && CellRun(r, out)) {
                inCell = false;
                if (RowStep(r, out)) return;
            }
            r.Read();
        };
        for (size_t step = 0; r.AtTag() && step < 100000; ++step) {
            if (r.IsEndElement()) {
                if (cells && inCell && r.RawNameUtf8() == "c") {
                    if (hasFormula) out += "[f]{" + formula + "}";
                    if (hasValue) out += "[v]{" + value + "}";
                    inCell = false;
                }
                out += "</" + ToUtf8(r.RawName()) + ">";
                Next();
                continue;
            }
            if (IsChild(r) && !r.IsEmptyElement()) {
                const bool v = r.LocalNameUtf8() == "v";
                if (cells && inCell && (v || r.RawNameUtf8() == "f")) {
                    (v ? value : formula) = std::string(r.ReadElementTextUtf8());
                    (v ? hasValue : hasFormula) = true;
                    continue;
                }
                // Children render without attributes: the one-step reading passes over them.
                out += "<" + ToUtf8(r.RawName()) + ">{";
                out += r.ReadElementTextUtf8();
                out += "}";
                continue;
            }
            if (cells && r.RawNameUtf8() == "c") {
                CellStartTag(r, out);
                inCell = !r.IsEmptyElement();
                hasValue = hasFormula = false;
            } else {
                StartTag(r, out);
            }
            if (r.IsEmptyElement()) {
                Next();
                continue;
            }
            std::string_view text;
            if (road == TRoad::Elements && r.LocalNameUtf8() == "c" && r.TryReadSimpleChild('v', text)) {
                out += "<v>{" + std::string(text) + "}";
                continue;
            }
            if (road == TRoad::CellRuns && CellRun(r, out)) {
                inCell = false;
                if (!RowStep(r, out)) r.Read();
                continue;
            }
            r.Read();
        }
    } catch (const Exception& e) {
        out += "!" + ToUtf8(e.Message());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (Trace(bytes, TRoad::Elements) != Trace(bytes, TRoad::Tags)) std::abort();
    if (Trace(bytes, TRoad::CellRuns) != Trace(bytes, TRoad::CellTags)) std::abort();
    return 0;
}
