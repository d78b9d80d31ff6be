#pragma once
// The workbook's fonts: FONT records in file order with a find-or-add index so that equal fonts
// are stored once. Cell formats name fonts by their file font index, in which number 4 does not
// exist: list position i is file index i below 4 and i + 1 from 4 on.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/Core/Values/TbuFont.h"

namespace tabulo {

// The fixed head of a FONT record's data (14 bytes) and the name after it. Every read is checked
// against the bytes present (ERangeError).
class TFontDat {
public:
    static constexpr size_t HeadSize = 14;
    explicit TFontDat(std::span<const uint8_t> data) : FData(data) {}

    uint16_t Height() const { return Word(0); }
    uint16_t Options() const { return Word(2); }
    uint16_t ColorIndex() const { return Word(4); }
    uint16_t Weight() const { return Word(6); }
    uint16_t Escapement() const { return Word(8); }
    uint8_t Underline() const { return Byte(10); }
    uint8_t Family() const { return Byte(11); }
    uint8_t CharSet() const { return Byte(12); }
    uint8_t Reserved() const { return Byte(13); }

private:
    uint16_t Word(size_t offset) const;
    uint8_t Byte(size_t offset) const;
    std::span<const uint8_t> FData;
};

// FONT (0x31).
class TFontRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x31;

    // The record's data; with a code page the name is a BIFF5 string in it, else a BIFF8 string.
    // Data shorter than the 14-byte head raises ERangeError.
    static TRecordPtr<TFontRecord> CreateFromBiff(std::span<const uint8_t> data,
                                                  std::optional<int32_t> codePage = std::nullopt);
    static TRecordPtr<TFontRecord> CreateFromFont(const TTbuFont& font, bool searchable);

    std::u16string Name;
    int32_t Size20 = 0;
    TExcelColor Color{};
    uint16_t Style = 0; // TFontStyle flags
    int32_t Underline = fuNone;
    uint8_t Family = 0;
    uint8_t CharSet = 0;
    int32_t Scheme = fschNone;
    // Option bit 0 and the reserved byte, kept as read and written back.
    bool OptionBit0 = false;
    uint8_t Reserved = 0;
    // Whether the font takes part in find-or-add.
    bool Searchable = true;

    TTbuFont GetFont() const;

    // Name (exactly), size, colour, style, underline, family, character set and scheme.
    bool Equals(const TFontRecord& other) const;
    int32_t GetHashCode() const;

    // A copy of every field, searchable.
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // Sizes are clamped to 1..409 points; the colour goes through the palette of the save's
    // workbook. Names longer than 255 characters raise adapter error 15.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    void SaveToPxl(TPxlStream& stream, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return TotalSizeNoHeaders() + 4; }
    int32_t TotalSizeNoHeaders() const override;

private:
    TFontRecord() = default;
    void WriteHead(uint8_t* head, uint16_t colorIndex) const;
    // The palette index the colour was last written as.
    mutable TColorIndexCache FColorCache;
};

class TFontRecordEqualityComparer final : public IEqualityComparer<const TFontRecord*> {
public:
    int32_t GetHashCode(const TFontRecord* const& key) const override { return key ? key->GetHashCode() : 0; }
    bool Equals(const TFontRecord* const& a, const TFontRecord* const& b) const override {
        if (a == nullptr || b == nullptr) return false;
        return a->Equals(*b);
    }
    static const TFontRecordEqualityComparer& Instance();
};

class TFontRecordList : public TBaseRecordList<TFontRecord> {
public:
    TFontRecordList();
    ~TFontRecordList() override;

    static int32_t ListIndexToFileIndex(int32_t listIndex) { return listIndex < 4 ? listIndex : listIndex + 1; }
    // Number 4 and numbers out of range give 0.
    int32_t FileIndexToListIndex(int32_t fileIndex) const;

    // The file font index of an equal searchable font, or of a new record appended for it.
    int32_t AddFont(const TTbuFont& font);
    // Appends a record and gives its file index.
    int32_t AddRecord(TRecordPtr<TFontRecord> record);
    // The font at a file index; index 4 and indexes out of range read font 0, and a list without
    // fonts gives the default font (Arial 10).
    TTbuFont GetFont(int32_t fileIndex) const;
    // Replaces the font at a file index (4 is ignored), keeping the old record's searchable flag.
    void SetFont(int32_t fileIndex, const TTbuFont& font);
    // Stored records change through these so that the find-or-add index is rebuilt.
    void SetFontColor(int32_t fileIndex, const TExcelColor& color);
    void SetFontScheme(int32_t fileIndex, int32_t scheme);
    // Takes a font (by list position) out of find-or-add, or back in.
    void SetSearchable(int32_t listIndex, bool searchable);
    // The other list's font 0 replaces this list's font 0 and its other fonts are appended; the
    // other list is left empty.
    void TakeFontsFrom(TFontRecordList& other);

protected:
    void OnAdd(TFontRecord* record, int32_t index) override;
    void OnDelete(TFontRecord* record, int32_t index) override;

private:
    using TFontIndex = TuDictionary<const TFontRecord*, int32_t>;
    void BuildIndex();
    void DropIndex() { FIndex.reset(); }
    std::unique_ptr<TFontIndex> FIndex;
};

} // namespace tabulo
