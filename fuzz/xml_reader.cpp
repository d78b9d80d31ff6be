// Fuzzes the XML pull reader: the input's first bytes choose the reading operations, the rest is
// the document.
#include <cstddef>
#include <cstdint>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

using namespace tabulo;

// Drives one reader over the document, with four control bytes replayed as a cycle of operation
// codes. At a start tag it queries names and attributes first, then lets one operation move the
// reader on. No result is checked, and a library exception is a normal end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t* ops = data;
    const size_t opCount = 4;
    TReadOnlyMemoryStream stream(std::span<const uint8_t>(data + opCount, size - opCount));
    try {
        TXmlReader r(stream);
        r.Read();
        for (size_t step = 0; r.AtTag() && step < 1000000; ++step) {
            // Each byte holds four two-bit codes, lowest first: step 5 takes byte 1 shifted right
            // by 2, and step 16 starts the cycle again.
            const uint8_t op = ops[step % opCount] >> (2 * (step / opCount % 4)) & 3;
            if (r.IsEndElement()) {
                (void)r.RawName();
                r.Read();
                continue;
            }
            (void)r.LocalName();
            (void)r.Prefix();
            for (int32_t i = 0; i < r.AttributeCount(); ++i) {
                (void)r.AttributeLocalName(i);
                (void)r.AttributeValue(i);
            }
            std::u16string_view v;
            (void)r.TryGetAttribute(u"r", v);
            (void)r.TryGetAttribute(u"a", u"urn:x", v);
            // Caught separately, so that a namespace failure does not keep the chosen operation
            // from running.
            try {
                (void)r.NamespaceURI();
            } catch (const Exception&) {
            }
            // Two bits reach only cases 0 to 3, so steps 6, 13, 20 and so on are forced to the
            // default.
            switch (step % 7 == 6 ? 4 : op) {
            case 0: r.Read(); break;
            case 1: (void)r.ReadElementTextView(); break;
            case 2: r.Skip(); break;
            case 3:
                if (step & 8) {
                    (void)r.ReadInnerXml();
                    r.Read();
                } else {
                    (void)r.ReadOuterXml();
                }
                break;
            default: (void)r.CopyUntilTag(u"b", u""); r.Read(); break;
            }
        }
        (void)r.Eof();
    } catch (const Exception&) {
    }
    return 0;
}
