// Fuzzes the XML reader's one-step reading of plain elements (<c r="A1"><v>1</v></c>,
// <si><t>text</t></si>) against reading the same document tag by tag: both must give the same
// tags, attributes, texts and error. The input is the document; a mismatch aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

using namespace tabulo;

namespace {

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

std::string Trace(std::span<const uint8_t> bytes, bool plain) {
    TReadOnlyMemoryStream stream(bytes);
    std::string out;
    try {
        TXmlReader r(stream);
        r.Read();
        for (size_t step = 0; r.AtTag() && step < 100000; ++step) {
            if (r.IsEndElement()) {
                out += "</" + ToUtf8(r.RawName()) + ">";
                if (!(plain && PlainElement(r, out))) r.Read();
                continue;
            }
            if (IsChild(r) && !r.IsEmptyElement()) {
                // Children render without attributes: the one-step reading passes over them.
                out += "<" + ToUtf8(r.RawName()) + ">{";
                out += r.ReadElementTextUtf8();
                out += "}";
                continue;
            }
            StartTag(r, out);
            if (r.IsEmptyElement()) {
                if (!(plain && PlainElement(r, out))) r.Read();
                continue;
            }
            std::string_view text;
            if (plain && r.LocalNameUtf8() == "c" && r.TryReadSimpleChild('v', text)) {
                out += "<v>{" + std::string(text) + "}";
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
    if (Trace(bytes, true) != Trace(bytes, false)) std::abort();
    return 0;
}
