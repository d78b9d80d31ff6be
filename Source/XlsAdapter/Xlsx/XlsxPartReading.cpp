/*
 * Gets the reader past elements that could not be read and turns reading errors into trace reports
 * with their place. ReadOrDrop drives most of it: it asks BreaksCurrentPart whether the error must
 * pass on, reports the loss, and only then calls PassDroppedElement. Errors that carry a break's
 * own position go to ReportPartBreak; other reports take their place from the reader or the
 * caller.
 */
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

void PassDroppedElement(TOpenXmlReader& reader, uint64_t offset, int32_t depth, std::u16string_view rawName) {
    // (An end tag at that offset is the element's own, closed by an end tag of an element around it.)
    if (reader.Offset() == offset && !reader.IsEndElement()) {
        // Nothing was read past the start tag: the element goes whole.
        reader.FinishElement();
        return;
    }
    // Its children stand deeper; its own end tag, a sibling after it and its parent's end tag do not.
    while (reader.XmlDepth() > depth)
        if (!reader.NextTag()) return;
    // For an element at depth 3, a sibling's start tag fails the end-tag test and the parent's end
    // tag stands at depth 2, so neither is consumed.
    if (reader.XmlDepth() == depth && reader.IsEndElement() && reader.GetRawElementName() == rawName) reader.NextTag();
}

bool BreaksCurrentPart(const TOpenXmlReader& reader, const Exception& e) {
    const TXmlNotWellFormed* where = NotWellFormed(e);
    // Compares with the part open at the time of the call: a part opened under TPartScope is
    // already popped when ReadOrDrop catches, so its break does not match here.
    return where && where->Document == reader.CurrentPartName();
}

void ReportDroppedParts(std::u16string_view what, const Exception& e, const std::u16string& fileName,
                        const std::u16string& part, int64_t line, int64_t column) {
    // A break that names no document has no place of its own, so it is reported with the caller's
    // part, line and column.
    if (const TXmlNotWellFormed* where = NotWellFormed(e); where && !where->Document.empty())
        ReportPartBreak(e, *where, fileName);
    else
        ReportDroppedPart(what, e.Message(), fileName, part, line, column);
}

// Copies the place at construction, so a later report still names this tag after the reader has
// moved on.
TTagPlace::TTagPlace(TOpenXmlReader& reader) : Part(reader.CurrentPartName()) { reader.TagPlace(Line, Column); }

void TTagPlace::Place(TTabuloErrorInfo& info) const {
    if (Known()) info.SetPartPlace(Part, Line, Column);
}

void ReportAtPlace(int32_t kind, std::u16string message, const TTagPlace& at) {
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TTabuloErrorInfo>(kind, std::move(message));
        at.Place(*info);
        return info;
    });
}

void ReportPartBreak(const Exception& e, const TXmlNotWellFormed& where, const std::u16string& fileName) {
    TabuloTrace::Report([&] {
        std::u16string message = e.Message();
        if (!message.empty() && message.back() != u'.') message += u'.';
        message += u" What was read of the part before the break is kept; the rest of it is left out";
        if (!fileName.empty()) message += u" (" + fileName + u")";
        message += u".";
        // Other kinds of error give a null pointer here, and -1 is passed as the archive offset.
        const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
        return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), where.Document, where.Line,
                                                             where.Column, fileName, entry ? entry->ArchiveOffset() : -1);
    });
}

void ReportDroppedElement(TOpenXmlReader& reader, std::u16string_view element, const std::u16string& reason,
                          const std::u16string& fileName, int64_t line, int64_t column) {
    // Only line is tested, but both values are replaced. A caller whose reader has moved past the
    // start tag must pass the place it saved.
    if (line < 0) reader.TagPlace(line, column);
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped,
                                                       u"The element <" + std::u16string(element) + u"> of " +
                                                           reader.CurrentPartName() + u" cannot be read and is left out: " +
                                                           reason + (fileName.empty() ? u"" : u" (" + fileName + u")"));
        info->SetPartPlace(reader.CurrentPartName(), line, column);
        return info;
    });
}

} // namespace tabulo
