#pragma once
// Named cell styles: STYLE records (and the STYLEEX records that extend them) naming style XFs,
// the built-in styles every workbook can name without storing them, and the list that keeps the
// styles of a workbook by name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"
#include "Source/XlsAdapter/Model/XFRecords.h"

namespace tabulo {

class TBiff8XFMap;
class TXFRecordList;

constexpr int32_t BuiltInStyleCount = 54;

// Numbers 1 and 2 are followed by level + 1; 54..255 give "INTERNAL__" and the number.
std::u16string BuiltInStyleName(int32_t number, int32_t level);
// The number of a built-in style name (trimmed, ASCII case ignored), or -1; outline styles set the
// level. An empty name is "Normal".
int32_t BuiltInStyleIdFromName(std::u16string_view name, int32_t& level);
// The format of a built-in style; a negative number gives the empty format.
TTbuFormat BuiltInStyleFormat(int32_t number, int32_t level);
// The default category; 0 outside 0..53.
int32_t BuiltInStyleCategory(int32_t number);
// Raises core error 155 for an empty name and 156 for one over 255 characters.
void ValidateStyleName(std::u16string_view name);
// The non-raising form: the name, or empty when it is not valid.
std::u16string ValidStyleNameOrEmpty(std::u16string_view name);

// STYLEEX (0x892) kept as read, with readers for its fields. Reads are range-checked.
class TStyleExRecord {
public:
    static constexpr int32_t RecordId = 0x892;
    explicit TStyleExRecord(std::vector<uint8_t> data) : Data(std::move(data)) {}
    bool IsBuiltIn() const { return (Byte(12) & 1) != 0; }
    bool Hidden() const { return (Byte(12) & 2) != 0; }
    bool Custom() const { return (Byte(12) & 4) != 0; }
    int32_t Category() const { return Byte(13); }
    int32_t BuiltInNumber() const { return Byte(14); }
    int32_t Level() const { return Byte(15); }
    std::u16string Name() const;
    // The extra format properties after the name.
    std::vector<uint8_t> XfProps() const;

    std::vector<uint8_t> Data;

private:
    uint8_t Byte(size_t offset) const;
    size_t NameEnd() const;
};

// STYLE (0x293).
class TStyleRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0x293;

    // Short data raises ERangeError. With a code page the user name is a BIFF5 string.
    static TRecordPtr<TStyleRecord> CreateFromBiff(std::span<const uint8_t> data, std::optional<int32_t> codePage,
                                                   const TBiff8XFMap* xfMap);
    static TRecordPtr<TStyleRecord> CreateBuiltIn(int32_t number, int32_t styleXF, int32_t level);
    static TRecordPtr<TStyleRecord> CreateUser(std::u16string name, int32_t styleXF, bool hidden);
    // The name is validated (core errors 155, 156) unless a built-in number is given.
    static TRecordPtr<TStyleRecord> CreateFromValues(std::u16string name, int32_t styleXF, int32_t number,
                                                     bool custom, bool hidden, int32_t level);

    std::u16string Name;
    int32_t Category = 0;
    int32_t StyleXF = 0;
    int32_t BuiltInId = -1;
    int32_t Level = -1;
    bool Hidden = false;
    bool Custom = false;
    std::vector<uint8_t> XfProps;
    bool NotSaved = false;

    // Names compared without regard to ASCII case; other records order after.
    int32_t CompareTo(const TBaseRecord& other) const override;
    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo*) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // Written by the list, which knows the file XF numbers of the save.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    // The STYLE record and, when needed, its STYLEEX record; fileXF is the style XF's number in
    // this save (above 4000: adapter error 74).
    void SaveBiff8(IDataStream& writer, int32_t fileXF) const;
    bool NeedsStyleEx() const { return BuiltInId > 9 || !XfProps.empty(); }
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override { return TotalSize() - (NeedsStyleEx() ? 8 : 4); }

private:
    TStyleRecord() = default;
    int32_t StyleDataSize() const;
    int32_t StyleExDataSize() const;
};

class TStyleRecordList : public TBaseRecordList<TStyleRecord>, public IStyleNameForXF {
public:
    TStyleRecordList();
    ~TStyleRecordList() override;

    TStyleRecord* TryGetStyle(std::u16string_view name) const;
    bool ContainsStyle(std::u16string_view name) const { return TryGetStyle(name) != nullptr; }
    void ApplyStyleEx(const TStyleExRecord& ex);
    // Core error 157 outside the list.
    std::u16string GetStyleName(int32_t index) const;
    int32_t GetStyleXF(int32_t index) const;
    std::u16string GetStyleNameForXF(int32_t styleXF) const override;
    // -1 for an unknown or invalid name.
    int32_t FindStyleXF(std::u16string_view name) const;
    void SetStyle(std::u16string_view name, int32_t styleXF);
    void RenameStyle(std::u16string_view oldName, std::u16string_view newName);
    // Cell XFs whose parent was the style's XF get parent 0.
    void DeleteStyle(std::u16string_view name, TXFRecordList& cellXFs);
    // Adds the fourteen outline styles a workbook lacks (style XFs 1..14), not saved.
    void EnsureOutlineStyles();

protected:
    void OnAdd(TStyleRecord* record, int32_t index) override;
    void OnDelete(TStyleRecord* record, int32_t index) override;

private:
    TuDictionary<std::u16string, TStyleRecord*> FByName;
    TStyleRecord* FStyleOfXF0 = nullptr;
};

} // namespace tabulo
