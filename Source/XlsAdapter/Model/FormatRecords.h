#pragma once
// The workbook's number formats: FORMAT records stored at their format index in front of the
// built-in formats 0..49 that a workbook never needs to store (14 and 22 follow the culture in
// force, and so does the currency symbol of 5..8, 42 and 44), with find-or-add by text. Custom formats start at 164. Also the built-in tables of
// conditional-format records and of Pocket Excel files.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"

namespace tabulo {

// FORMAT (0x041E): u16 format index, then the text as a BIFF8 string with a u16 count.
class TFormatRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x041E;
    static constexpr int32_t PxlRecordId = 0x1E;
    // The highest index the binary format can store.
    static constexpr int32_t MaxSavedIndex = 382;

    // Data shorter than the index word raises ERangeError.
    static TRecordPtr<TFormatRecord> CreateFromBiff(std::span<const uint8_t> data);
    // A text of 256 characters or more raises adapter error 81, unless tolerant: then it is kept
    // and reported to the load-error trace with the location. A negative index raises adapter
    // error 82.
    static TRecordPtr<TFormatRecord> CreateFromText(std::u16string text, std::u16string_view location, bool tolerant,
                                                    int32_t index);

    int32_t FormatIndex = 0;
    std::u16string FormatText;

    bool Equals(const TFormatRecord& other) const {
        return FormatIndex == other.FormatIndex && FormatText == other.FormatText;
    }
    int32_t GetHashCode() const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // Adapter error 82 for an index outside 0..382.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;

private:
    TFormatRecord(int32_t index, std::u16string text) : FormatIndex(index), FormatText(std::move(text)) {}
};

class TFormatRecordList : public TBaseRecordList<TFormatRecord> {
public:
    static constexpr int32_t FirstUserFormat = 164;
    static constexpr int32_t BuiltInCount = 50;

    TFormatRecordList();
    ~TFormatRecordList() override;

    // The stored text at the index; else the built-in text for 0..49; else empty.
    std::u16string GetFormat(int32_t index) const;
    // The same without a copy: a view of the stored or built-in text, or of scratch where the
    // text comes from the culture in force. Valid until the list or scratch changes.
    std::u16string_view GetFormatView(int32_t index, std::u16string& scratch) const;
    // Stores the record at its format index, replacing a record already there.
    void Add(TRecordPtr<TFormatRecord> record);
    // Copies go to their own indexes too.
    void CopyFrom(const TBaseRecordList* source, TSheetInfo* sheetInfo) override;
    // The index of a stored or built-in format with exactly this text (the lowest built-in one
    // when several share it), else of a new record added at max(164, slot count). Texts of 256
    // characters or more raise adapter error 81.
    int32_t AddFormat(std::u16string_view text);
    // The lowest index of a stored record; -1 while none is stored.
    int32_t FirstCustomIndex() const { return FFirstCustomIndex; }
    // Slots up to the highest stored index (most of them empty).
    int32_t SlotCount() const { return Count(); }
    bool IsEmpty() const { return Count() == 0; }
    // The record stored at an index, or null. A stored record's text is not changed in place:
    // a format changes by storing another record at its index.
    TFormatRecord* GetRecord(int32_t index) const { return index >= 0 && index < Count() ? GetItem(index) : nullptr; }
    // Taken anew at every change of the list and never shared by two lists: while it holds, the
    // text at every index is what it was, so that what was made from a text may be kept with it.
    uint64_t Stamp() const { return FStamp; }
    // True where the text at the index comes from the culture in force (a built-in date or
    // currency format with no record of its own): a stamp does not cover it.
    bool FollowsCulture(int32_t index) const;

    // The text of built-in format 0..49 (14, 22 and the currency symbol from the culture in force);
    // empty otherwise.
    static std::u16string GetBuiltInFormat(int32_t index);
    // The conditional-format table, 0..31; empty otherwise.
    static std::u16string GetCfBuiltInFormat(int32_t index);
    // The stored text at the index; else the Pocket Excel text for 0..157; else empty.
    std::u16string GetPxlFormat(int32_t index) const;
    // The Pocket Excel index of a text: its built-in Pocket Excel index, else 233 plus the number
    // of stored records from the first custom index up to the text's own; 0 when unknown.
    int32_t PxlFormatIndex(std::u16string_view text) const;
    static std::u16string_view GetPxlBuiltInFormat(int32_t index);

    void Sort() override;

protected:
    void OnAdd(TFormatRecord* record, int32_t index) override;
    void OnDelete(TFormatRecord* record, int32_t index) override;

private:
    void BuildBuiltInIndex();
    using TTextIndex = TuDictionary<std::u16string, int32_t>;
    TTextIndex FTexts;
    std::unique_ptr<TTextIndex> FBuiltIns;
    // The culture patterns entered for 14 and 22, and the currency symbol of 5..8, 42 and 44, when
    // the built-in index was built.
    std::u16string FBuiltInShortDate;
    std::u16string FBuiltInDateTime;
    std::u16string FBuiltInCurrency;
    int32_t FFirstCustomIndex = -1;
    uint64_t FStamp;
};

} // namespace tabulo
