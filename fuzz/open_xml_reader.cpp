// Fuzzes the Open XML reader over XML documents: the reading protocol with markup compatibility
// at a level the first byte chooses, the string item, font and colour readers, the typed
// attribute getters and the stripping of kept XML.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

using namespace tabulo;

namespace {

void ReadChildren(TOpenXmlReader& r, int depth) {
    if (r.IsEmptyElement()) {
        r.NextTag();
        return;
    }
    const std::u16string raw(r.GetRawElementName());
    if (!r.NextTag()) return;
    while (!r.AtEndTag(raw)) {
        const std::u16string_view local = r.GetLocalName();
        (void)r.GetAttributeAsNullablePercent(u"p");
        (void)r.GetAttributeAsNullableCoordinate(u"x");
        (void)r.GetAttributeAsRangeList(u"sqref", false);
        if (local == u"si" || local == u"is") {
            ReadSharedStringItem(r);
        } else if (local == u"font") {
            TTbuFont f;
            f.InitDefault();
            TTbuApplyFont m = TTbuApplyFont::Create(true);
            ReadFont(r, f, m);
        } else if (local == u"color") {
            ReadColor(r, 8);
            r.FinishElement();
        } else if (local == u"keep") {
            TFutureStorageRecord kept(r.ReadOuterXml());
        } else if (depth < 64) {
            ReadChildren(r, depth + 1);
        } else {
            r.FinishElement();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TReadOnlyMemoryStream stream(std::span<const uint8_t>(data + 1, size - 1));
    try {
        auto r = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
        r->PushUnderstoodLevel(static_cast<TExcelFileFormat>(data[0] % 6));
        if (r->NextTag()) ReadChildren(*r, 0);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return 0;
}
