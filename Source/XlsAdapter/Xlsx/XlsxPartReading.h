#pragma once
// The element walk every xlsx part reader shares: step into the current element, hand each child
// to the caller, and leave the reader after the element's end tag. A child the caller does not
// take must still be consumed by it (FinishElement, ReadOuterXml, ...), or the walk would stand
// still.
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/TagPlace.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

// What a walk does when the part ends right after the element's start tag.
enum class TTruncatedElement {
    EndsWalk,  // the walk is over, quietly
    IsInvalid, // the file is invalid (adapter error 4, raised by AtEndTag)
};

template <class F>
void ForEachChildElement(TOpenXmlReader& reader, F&& onChild,
                         TTruncatedElement truncated = TTruncatedElement::EndsWalk) {
    if (reader.IsEmptyElement()) {
        reader.NextTag();
        return;
    }
    const std::u16string rawName(reader.GetRawElementName());
    const uint64_t from = reader.XmlOffset();
    if (!reader.NextTag() && truncated == TTruncatedElement::EndsWalk) return;
    reader.ChildTextCheck(from);
    while (!reader.AtEndTag(rawName)) onChild();
}

// The children of the current element named name, each handed to f; the others are skipped.
template <class F> void ForEachNamedChild(TOpenXmlReader& reader, std::u16string_view name, F&& f) {
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == name) f();
        else reader.FinishElement();
    });
}

// The walk of the sheet-data hot loops (the cells of a row, the children of a cell): the caller has
// dealt with an empty element already, the raw name is kept as UTF-8 in rawName, a buffer the
// caller owns and reuses (nothing is allocated per element), and a part that ends right after the
// start tag is invalid (adapter error 4).
template <class F> void ForEachChildElementUtf8(TOpenXmlReader& reader, std::string& rawName, F&& onChild) {
    rawName.assign(reader.GetRawElementNameUtf8());
    if (!reader.NextTag()) reader.RaiseNotWellFormed(u"the part ends inside <" + FromUtf8(rawName) + u">", true);
    while (!reader.AtEndTagUtf8(rawName)) onChild();
}

// Every top-level element of the current part (the part just opened): onRoot decides, and must
// consume the element. A part that could not be opened has no elements.
template <class F>
void ForEachRootElement(TOpenXmlReader& reader, F&& onRoot) {
    bool more = reader.NextTag();
    while (more) {
        if (reader.IsEndElement())
            more = reader.NextTag();
        else {
            onRoot();
            // The reader stands on the next tag, or on nothing at the end of the part.
            more = !reader.GetRawElementName().empty();
        }
    }
}

// Moves past what is left of the element whose start tag stood at offset and depth (see
// ReadOrDrop), wherever reading it stopped.
void PassDroppedElement(TOpenXmlReader& reader, uint64_t offset, int32_t depth, std::u16string_view rawName);

// Whether an error is a break of the part the reader stands in: past it nothing of the part can
// be read.
bool BreaksCurrentPart(const TOpenXmlReader& reader, const Exception& e);

// Whether a part name is that of a relationships part.
inline bool IsRelationshipsPart(std::u16string_view name) {
    return name.size() >= 5 && name.substr(name.size() - 5) == u".rels";
}

// Tells the trace a report of kind with its message, placed at.
void ReportAtPlace(int32_t kind, std::u16string message, const TTagPlace& at);

// Tells the trace, once, that a part is not well-formed from the place the error names on, and
// that what was read of it before the break is kept.
void ReportPartBreak(const Exception& e, const TXmlNotWellFormed& where, const std::u16string& fileName);

// Reads the element the reader stands on with read. A value in it that the loader cannot use (an
// error the library raises) costs that element alone: report hears the error's message, the
// reader moves past what is left of the element, and the result is false. A break of the part's
// XML (BreaksCurrentPart) passes on to the reader of the part, which keeps what came before it;
// so do the errors of EndsTheLoad. A break of another part the element leads to (a theme, a cache
// definition) is that part's: it is told as its break, with its place.
template <class F, class R>
bool ReadOrDrop(TOpenXmlReader& reader, F&& read, R&& report) {
    const uint64_t offset = reader.Offset();
    const int32_t depth = reader.XmlDepth();
    const std::u16string rawName(reader.GetRawElementName());
    try {
        read();
        return true;
    } catch (const Exception& e) {
        if (EndsTheLoad(e) || BreaksCurrentPart(reader, e)) throw;
        const TXmlNotWellFormed* where = NotWellFormed(e);
        if (where && !where->Document.empty() && !IsRelationshipsPart(where->Document))
            ReportPartBreak(e, *where, reader.FileName());
        else
            report(e.Message());
    }
    PassDroppedElement(reader, offset, depth, rawName);
    return false;
}

// Tells the trace that the element named element of the current part was left out, and why; line
// and column place its start tag (the tag the reader stands on where they are -1).
void ReportDroppedElement(TOpenXmlReader& reader, std::u16string_view element, const std::u16string& reason,
                          const std::u16string& fileName, int64_t line = -1, int64_t column = -1);

// ReadOrDrop whose drop goes to the trace, placed at the element's start tag.
template <class F> bool ReadOrDropReported(TOpenXmlReader& reader, const std::u16string& fileName, F&& read) {
    const std::u16string element(reader.GetRawElementName());
    int64_t line = -1, column = -1;
    reader.TagPlace(line, column);
    return ReadOrDrop(reader, std::forward<F>(read), [&](const std::u16string& reason) {
        ReportDroppedElement(reader, element, reason, fileName, line, column);
    });
}

// ReportDroppedPart, or for a part that is not well-formed ReportPartBreak; part, line and column
// place where reading stopped for the first.
void ReportDroppedParts(std::u16string_view what, const Exception& e, const std::u16string& fileName,
                        const std::u16string& part = std::u16string(), int64_t line = -1, int64_t column = -1);

// Runs a step that reads further parts for the current one (a sheet's drawings, comments, ...): an
// error it raises costs what the step had not read yet, and goes to the trace with what; the
// reader is back on the part it stood in. The errors of EndsTheLoad pass on.
template <class F>
void ReadPartsOrSkip(TOpenXmlReader& reader, const std::u16string& fileName, std::u16string_view what, F&& read) {
    const int32_t parts = reader.PartStackDepth();
    const int32_t branches = reader.BranchDepth();
    try {
        read();
    } catch (const Exception& e) {
        if (EndsTheLoad(e)) throw;
        // Where reading stopped, before the reader goes back to the part it stood in.
        const std::u16string part = reader.CurrentPartName();
        int64_t line = -1, column = -1;
        reader.TagPlace(line, column);
        while (reader.PartStackDepth() > parts) reader.PopPart();
        reader.LeaveBranchesTo(branches);
        ReportDroppedParts(what, e, fileName, part, line, column);
    }
}

// Reads the current part with read, keeping what it read before a break of the part's XML: the
// break is reported (ReportPartBreak) and the part reads as ended (its relationships still lead
// on). Other errors pass on, and so does a break of a relationships part: the package cannot be
// found one's way in past it. Whether the part was read to its end.
template <class F> bool ReadKeepingWhatWasRead(TOpenXmlReader& reader, const std::u16string& fileName, F&& read) {
    const int32_t parts = reader.PartStackDepth();
    const int32_t branches = reader.BranchDepth();
    try {
        read();
        return true;
    } catch (const Exception& e) {
        const TXmlNotWellFormed* where = NotWellFormed(e);
        if (!where || IsRelationshipsPart(where->Document)) throw;
        while (reader.PartStackDepth() > parts) reader.PopPart();
        ReportPartBreak(e, *where, fileName);
        reader.AbandonPart(branches);
        return false;
    }
}

// The current element kept as text for writing back.
inline void RetainElement(TOpenXmlReader& reader, std::unique_ptr<TFutureStorage>& storage) {
    TFutureStorage::Add(storage, MakeKeptXmlRecord(reader.ReadOuterXml()));
}

// Pops a part pushed by OpenRelatedPart when the scope ends, also on an exception.
class TPartScope {
public:
    explicit TPartScope(TOpenXmlReader& reader) : FReader(reader) {}
    ~TPartScope() { FReader.PopPart(); }
    TPartScope(const TPartScope&) = delete;
    TPartScope& operator=(const TPartScope&) = delete;

private:
    TOpenXmlReader& FReader;
};

// Puts the reader's main namespace back when the scope ends, also on an exception.
class TMainNamespaceScope {
public:
    TMainNamespaceScope(TOpenXmlReader& reader, std::u16string ns) : FReader(reader), FSaved(reader.MainNamespace()) {
        reader.SetMainNamespace(std::move(ns));
    }
    ~TMainNamespaceScope() { FReader.SetMainNamespace(std::move(FSaved)); }
    TMainNamespaceScope(const TMainNamespaceScope&) = delete;
    TMainNamespaceScope& operator=(const TMainNamespaceScope&) = delete;

private:
    TOpenXmlReader& FReader;
    std::u16string FSaved;
};

} // namespace tabulo
