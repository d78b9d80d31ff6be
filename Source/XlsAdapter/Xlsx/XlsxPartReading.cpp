#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

void PassDroppedElement(TOpenXmlReader& reader, uint64_t offset, int32_t depth, std::u16string_view rawName) {
    if (reader.Offset() == offset) {
        // Nothing was read past the start tag: the element goes whole.
        reader.FinishElement();
        return;
    }
    // Its children stand deeper; its own end tag, a sibling after it and its parent's end tag do not.
    while (reader.XmlDepth() > depth)
        if (!reader.NextTag()) return;
    if (reader.XmlDepth() == depth && reader.IsEndElement() && reader.GetRawElementName() == rawName) reader.NextTag();
}

void ReportDroppedElement(TOpenXmlReader& reader, std::u16string_view element, const std::u16string& reason,
                          const std::u16string& fileName) {
    TabuloTrace::Report([&] {
        return std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped,
                                                  u"The element <" + std::u16string(element) + u"> of " +
                                                      reader.CurrentPartName() + u" cannot be read and is left out: " +
                                                      reason + (fileName.empty() ? u"" : u" (" + fileName + u")"));
    });
}

} // namespace tabulo
