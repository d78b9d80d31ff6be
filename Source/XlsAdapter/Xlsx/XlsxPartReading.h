#pragma once
// The element walk every xlsx part reader shares: step into the current element, hand each child
// to the caller, and leave the reader after the element's end tag. A child the caller does not
// take must still be consumed by it (FinishElement, ReadOuterXml, ...), or the walk would stand
// still.
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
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
    if (!reader.NextTag() && truncated == TTruncatedElement::EndsWalk) return;
    while (!reader.AtEndTag(rawName)) onChild();
}

// The walk of the sheet-data hot loops (the cells of a row, the children of a cell): the caller has
// dealt with an empty element already, the raw name is kept as UTF-8 in rawName, a buffer the
// caller owns and reuses (nothing is allocated per element), and a part that ends right after the
// start tag is invalid (adapter error 4).
template <class F> void ForEachChildElementUtf8(TOpenXmlReader& reader, std::string& rawName, F&& onChild) {
    rawName.assign(reader.GetRawElementNameUtf8());
    if (!reader.NextTag()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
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
