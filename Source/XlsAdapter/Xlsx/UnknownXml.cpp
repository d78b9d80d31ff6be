/*
 * Keeps XML that the library does not interpret as text records, and lets a list of such records
 * be built, copied and compared. Markup-compatibility wrappers are removed once, when a record is
 * created from source text, so later copies and comparisons work on stripped text. The list is
 * created with its first record, so an owner without kept XML holds a null pointer.
 */
#include "Source/XlsAdapter/Xlsx/UnknownXml.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

namespace {
constexpr std::u16string_view MarkupCompatibilityNs = u"http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::u16string_view AlternateContent = u"AlternateContent";
} // namespace

// With A before a wrapper, X in its Choice, Y in its Fallback and B after it, the result is A, Y,
// B. A wrapper without Fallback vanishes whole.
std::u16string StripAlternateContent(std::u16string_view xml) {
    // Most kept elements hold no AlternateContent: they are kept as they are, without a re-read.
    if (xml.find(AlternateContent) == std::u16string_view::npos) return std::u16string(xml);
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(TBytes(utf8.begin(), utf8.end()));
    TXmlReader reader(stream);
    std::u16string result;
    for (;;) {
        result += reader.CopyUntilTag(AlternateContent, MarkupCompatibilityNs);
        if (reader.Eof() || !reader.Read()) break;
        bool ended = false;
        while (!(reader.IsEndElement() && reader.LocalName() == AlternateContent)) {
            const bool fallback = !reader.IsEndElement() && reader.LocalName() == u"Fallback";
            std::u16string inner = reader.ReadInnerXml();
            if (fallback) result += inner;
            if (!reader.Read()) {
                ended = true;
                break;
            }
        }
        if (ended || reader.Eof()) break;
    }
    return result;
}

TFutureStorageRecord::TFutureStorageRecord(std::u16string_view xml)
    : FXml(xml.empty() ? std::u16string() : StripAlternateContent(xml)) {}

// FXml was stripped when the record was created, so the copy passes TVerbatim and does not go
// through the stripping constructor again.
TRecordPtr<TBaseRecord> TFutureStorageRecord::ShallowClone() const {
    return TRecordPtr<TBaseRecord>(new TFutureStorageRecord(FXml, TVerbatim{}));
}

void TFutureStorage::Add(std::unique_ptr<TFutureStorage>& storage, TRecordPtr<TFutureStorageRecord> record) {
    if (!record) return;
    if (!storage) storage = std::make_unique<TFutureStorage>();
    storage->FItems.push_back(std::move(record));
}

// Null in gives null out; otherwise the records themselves are cloned, in order.
std::unique_ptr<TFutureStorage> TFutureStorage::Clone(const TFutureStorage* storage) {
    if (!storage) return nullptr;
    auto copy = std::make_unique<TFutureStorage>();
    copy->FItems.reserve(storage->FItems.size());
    for (const auto& r : storage->FItems)
        copy->FItems.push_back(StaticRecordCast<TFutureStorageRecord>(TBaseRecord::Clone(r.get(), nullptr)));
    return copy;
}

const TFutureStorageRecord& TFutureStorage::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return *FItems[static_cast<size_t>(index)];
}

// Order counts: the same records in another sequence compare as different.
bool TFutureStorage::Equals(const TTabuloObject* other) const {
    const auto* o = dynamic_cast<const TFutureStorage*>(other);
    if (!o || o->Count() != Count()) return false;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Equals(*o->FItems[i])) return false;
    return true;
}

} // namespace tabulo
