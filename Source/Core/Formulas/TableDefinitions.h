#pragma once
// Value records that formulas share with the table model: a table column (what a structured
// reference's column name resolves to), a table's style settings, and the parsed arguments of a
// structured reference.
#include <cstdint>
#include <string>

namespace tabulo {

struct TTableColumnDefinition {
    std::u16string Name; // the column's header text
    int32_t Id = 0;      // the column's id within its table

    static TTableColumnDefinition Create(std::u16string name, int32_t id) {
        return TTableColumnDefinition{std::move(name), id};
    }
    void Clear() { *this = TTableColumnDefinition{}; }
    // Names compared exactly, case included.
    static bool Equal(const TTableColumnDefinition& a, const TTableColumnDefinition& b) {
        return a.Name == b.Name && a.Id == b.Id;
    }
    static bool NotEqual(const TTableColumnDefinition& a, const TTableColumnDefinition& b) { return !Equal(a, b); }
    friend bool operator==(const TTableColumnDefinition& a, const TTableColumnDefinition& b) { return Equal(a, b); }
    int32_t GetHashCode() const;
};

struct TTableStyle {
    std::u16string Name; // empty when the table has no style
    bool ShowFirstColumn = false;
    bool ShowLastColumn = false;
    bool ShowRowStripes = false;
    bool ShowColumnStripes = false;

    static TTableStyle Create(std::u16string name, bool showFirstColumn, bool showLastColumn, bool showRowStripes,
                              bool showColumnStripes) {
        return TTableStyle{std::move(name), showFirstColumn, showLastColumn, showRowStripes, showColumnStripes};
    }
    void Clear() { *this = TTableStyle{}; }
    static bool Equal(const TTableStyle& a, const TTableStyle& b) {
        return a.Name == b.Name && a.ShowFirstColumn == b.ShowFirstColumn && a.ShowLastColumn == b.ShowLastColumn &&
               a.ShowRowStripes == b.ShowRowStripes && a.ShowColumnStripes == b.ShowColumnStripes;
    }
    static bool NotEqual(const TTableStyle& a, const TTableStyle& b) { return !Equal(a, b); }
    friend bool operator==(const TTableStyle& a, const TTableStyle& b) { return Equal(a, b); }
    // An empty name hashes as 7393, not 0, so that it differs from the flags.
    int32_t GetHashCode() const;
};

// Specifier flags of a structured reference.
inline constexpr uint8_t StructRefAll = 0x01;
inline constexpr uint8_t StructRefHeaders = 0x02;
inline constexpr uint8_t StructRefData = 0x04;
inline constexpr uint8_t StructRefTotals = 0x08;
inline constexpr uint8_t StructRefThisRow = 0x10;

// What the body of a structured reference selects.
struct TStructRefArgs {
    // Column ids (not positions); -1 when unknown.
    int32_t FirstColumn = 0;
    int32_t LastColumn = 0;
    // StructRef* flags; 0 means the data rows.
    uint8_t Specifiers = 0;
    // As written, unescaped; empty when no column was named.
    std::u16string FirstColumnName;
    std::u16string LastColumnName;
    // A "," in the body was followed by whitespace.
    bool SpaceAfterComma = false;
    // The body began or ended with whitespace.
    bool OuterSpaces = false;

    void Clear() { *this = TStructRefArgs{}; }
    void Empty() { Clear(); }
    bool operator==(const TStructRefArgs&) const = default;
};

} // namespace tabulo
