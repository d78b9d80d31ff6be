#pragma once
// Table styles: a workbook's own (custom) styles from its styles part, and the built-in styles of
// the standard's preset set, built on first use from the resource "PresetTableStyles_xml".
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/TableStyleElements.h"

namespace tabulo {

// The element types of a table style, as indexes into its element array.
constexpr int32_t TableStyleElementTypeCount = 28;
// The index of a tableStyleElement's type text; -1 for any other text.
int32_t TableStyleElementType(std::u16string_view text);
std::u16string_view TableStyleElementTypeText(int32_t type);

class TXlsxTableStyleRecord {
public:
    TXlsxTableStyleRecord(std::u16string name, bool isTable, bool isPivot)
        : Name(std::move(name)), IsPivot(isPivot), IsTable(isTable) {}

    std::array<std::unique_ptr<TXlsxTableStyleElementRecord>, TableStyleElementTypeCount> Elements;
    int32_t ElementCount = 0;
    std::u16string Name;
    bool IsPivot = true;
    bool IsTable = true;

    // Nothing for a negative DXF index, a type outside the table or a type already set: the first
    // element of a type wins.
    void AddElement(int32_t type, int32_t bandSize, int32_t dxfIndex);
    const TXlsxTableStyleElementRecord* GetElement(int32_t type) const;
};

// Style names compare ignoring case (ordinal).
struct TTableStyleNameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
};

class TXlsxTableStyleRecordList {
public:
    std::u16string DefaultTableStyle;
    std::u16string DefaultPivotStyle;

    // A name equal (ignoring case) to an earlier one takes its place in the look-up; both stay in
    // the list.
    void Add(std::unique_ptr<TXlsxTableStyleRecord> style);
    const TXlsxTableStyleRecord* TryGetStyle(std::u16string_view name) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    const TXlsxTableStyleRecord& GetItem(int32_t index) const;

    // Editing. Set adds the style, or puts it in the place of the style of its name (core error
    // 200 for an empty name, 156 for one over 255 characters); Rename and Delete raise core error
    // 201 for a name the list lacks, Rename 202 for a new name another style holds; a rename that
    // only changes case keeps the style. Every check runs before the list changes.
    bool Contains(std::u16string_view name) const { return TryGetStyle(name) != nullptr; }
    void Set(std::unique_ptr<TXlsxTableStyleRecord> style);
    void Rename(std::u16string_view oldName, std::u16string_view newName);
    void DeleteByIndex(int32_t index);
    void Delete(std::u16string_view name);
    void Clear();

private:
    // The look-up again from the items: for a name held twice, the later item.
    void Reindex();

    std::vector<std::unique_ptr<TXlsxTableStyleRecord>> FItems;
    std::map<std::u16string, const TXlsxTableStyleRecord*, TTableStyleNameLess> FByName;
};

// One built-in style with its own differential formats.
class TBuiltinTableStyle {
public:
    TXlsxTableStyleRecordList Styles;
    TDXFRecordList Dxfs;
};

using TBuiltinTableStyleDictionary = std::map<std::u16string, std::unique_ptr<TBuiltinTableStyle>, TTableStyleNameLess>;

// The built-in styles by name (ignoring case). Nothing on the load road needs them, so the xlsx
// readers build them from the resource on the first look-up (once per process, thread-safe).
class BuiltinTableStyles {
public:
    // The style and its formats, or false for a name that is no built-in style (and when no xlsx
    // reader is registered).
    static bool TryGetBuiltinStyle(std::u16string_view name, const TXlsxTableStyleRecord*& style,
                                   const TDXFRecordList*& dxfs);
    // The dictionary, or null when no xlsx reader is registered.
    static const TBuiltinTableStyleDictionary* Dictionary();
};

} // namespace tabulo
