#pragma once
// Tables (list objects) of a package's sheets, the workbook's registry that keeps their names
// unique, and the single-cell XML tables. Structured references in formulas name these tables, so
// the registry answers the look-ups of the formula parser.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/TableDefinitions.h"
#include "Source/Core/Foundation/Guid.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/ExcelRange.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"
#include "Source/XlsAdapter/Model/XlsxAttribute.h"

namespace tabulo {

// A query-table part kept as the text of its root element.
class TXlsxQueryTable {
public:
    explicit TXlsxQueryTable(std::u16string xml) : Xml(std::move(xml)) {}
    std::u16string Xml;
};

class TXlsxQueryTableList {
public:
    TXlsxQueryTableList() { FItems.reserve(4); }
    void Add(std::unique_ptr<TXlsxQueryTable> item) { FItems.push_back(std::move(item)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    const TXlsxQueryTable& operator[](int32_t index) const;
    std::unique_ptr<TXlsxQueryTableList> Clone() const;

private:
    std::vector<std::unique_ptr<TXlsxQueryTable>> FItems;
};

// The reader creates no filter columns and no sort state (their elements are dropped); the types
// exist so that the autofilter of a table has its full shape.
class TXlsxFilterColumn {};
class TXlsxSortState {};

// The autofilter of a table.
class TXlsxAutoFilter {
public:
    TXlsCellRange Range = TXlsCellRange::Null(); // 1-based
    std::vector<std::unique_ptr<TXlsxFilterColumn>> FilterColumns;
    std::unique_ptr<TXlsxSortState> SortState;
    std::unique_ptr<TFutureStorage> Extra;
};

class TTableTotalFormula {
public:
    std::unique_ptr<TParsedTokenList> Tokens;
    bool IsArray = false;
};

class TTableColumnXmlProp {
public:
    bool Denormalized = false;
    std::unique_ptr<TFutureStorage> Extra;
    int32_t MapId = 0;
    std::u16string XmlDataType;
    std::u16string XPath;
};

class TXlsxTableColumn {
public:
    std::u16string DataCellStyle;
    int32_t DataDxfId = -1;
    std::u16string HeaderRowCellStyle;
    int32_t HeaderRowDxfId = -1;
    int32_t Id = 0;
    std::u16string Name;
    int32_t QueryTableFieldId = -1;
    std::u16string TotalsRowCellStyle;
    int32_t TotalsRowDxfId = -1;
    // 0 none, 1 sum, 2 min, 3 max, 4 average, 5 count, 6 countNums, 7 stdDev, 8 var, 9 custom.
    int32_t TotalsRowFunction = 0;
    std::u16string TotalsRowLabel;
    std::u16string UniqueName;
    std::unique_ptr<TTableTotalFormula> TotalsRowFormula;
    std::unique_ptr<TTableTotalFormula> CalculatedColumnFormula;
    std::unique_ptr<TFutureStorage> Extra;
    std::unique_ptr<TTableColumnXmlProp> XmlColumnPr;

    // The number of a totalsRowFunction keyword; 0 for "none" and any unknown text.
    static int32_t TotalsFunctionFromText(std::u16string_view text);
    static std::u16string_view TotalsFunctionText(int32_t function);
};

class TTableStyleInfo {
public:
    std::u16string Name;
    bool ShowColumnStripes = false;
    bool ShowFirstColumn = false;
    bool ShowLastColumn = false;
    bool ShowRowStripes = false;

    TTableStyle ToTableStyle() const {
        return TTableStyle::Create(Name, ShowFirstColumn, ShowLastColumn, ShowRowStripes, ShowColumnStripes);
    }
};

class TXlsxTableColumnList {
public:
    void Add(std::unique_ptr<TXlsxTableColumn> column) { FItems.push_back(std::move(column)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TXlsxTableColumn& operator[](int32_t index) const;
    TXlsxTableColumn& operator[](int32_t index);

private:
    std::vector<std::unique_ptr<TXlsxTableColumn>> FItems;
};

// A table; its range is the table's ref, 1-based, header and totals rows included. A table read
// without a usable ref has the bounds -1 (it covers no cell).
class TXlsxTable : public TExcelRange {
public:
    TXlsxTable() : TExcelRange(-1, -1, -1, -1) {}

    std::u16string Comment;
    int32_t Id = -1;
    std::u16string DisplayName;
    std::u16string Name;
    std::u16string OriginalName;
    // 0 worksheet, 1 xml, 2 queryTable.
    int32_t TableType = 0;
    int32_t HeaderRowCount = 1;
    bool InsertRow = false;
    bool InsertRowShift = false;
    int32_t TotalsRowCount = 0;
    bool TotalsRowShown = true;
    bool Published = false;
    int32_t HeaderRowDxfId = -1;
    int32_t DataDxfId = -1;
    int32_t TotalsRowDxfId = -1;
    int32_t HeaderRowBorderDxfId = -1;
    int32_t TableBorderDxfId = -1;
    int32_t TotalsRowBorderDxfId = -1;
    std::u16string HeaderRowCellStyle;
    std::u16string DataCellStyle;
    std::u16string TotalsRowCellStyle;
    int32_t ConnectionId = -1;
    std::unique_ptr<TFutureStorage> Extra;
    TXlsxTableColumnList Columns;
    std::unique_ptr<TTableStyleInfo> StyleInfo;
    std::unique_ptr<TXlsxAutoFilter> AutoFilter;
    std::unique_ptr<TXlsxSortState> SortState;
    std::unique_ptr<TXlsxQueryTable> QueryTable;
    TGuid SheetId{};

    // The type number of a tableType keyword.
    static int32_t TableTypeFromText(std::u16string_view text);

    bool HasRange() const { return FirstRow >= 1 && FirstCol >= 1; }
    void SetRange(const TXlsCellRange& range);
    // Null when the table has no range.
    TXlsCellRange GetRange() const;
    void AddColumn(std::unique_ptr<TXlsxTableColumn> column);
    // Gives the column at index (0-based, "Index out of bounds" outside the columns) another id.
    void SetColumnId(int32_t index, int32_t id);
    int32_t EffectiveTotalsRowCount() const { return TotalsRowShown ? TotalsRowCount : 0; }
    // The columns as structured references see them (name and id), in column order.
    const std::vector<TTableColumnDefinition>& ColumnDefinitions() const { return FColumnDefinitions; }

private:
    std::vector<TTableColumnDefinition> FColumnDefinitions;
};

class TXlsxTableCache;

// The tables of one sheet in reading order.
class TXlsxTableList {
public:
    int32_t Add(std::unique_ptr<TXlsxTable> table);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    TXlsxTable& GetItem(int32_t index) const;
    TXlsxTable* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    // The first table in list order whose range holds the cell (1-based), or nullptr.
    TXlsxTable* GetTableAt(int32_t row, int32_t col) const;
    std::u16string GetTableNameAt(int32_t row, int32_t col) const;
    // The table at the index leaves the list (its name stays in the cache: the caller's to remove).
    void Delete(int32_t index);
    // Takes every table's name out of the cache (when given), then empties the list.
    void ClearAndUnregister(TXlsxTableCache* cache);

private:
    std::vector<std::unique_ptr<TXlsxTable>> FItems;
};

// The workbook's registry of tables by name, names compared ignoring case; it does not own the
// tables. Kept ordered, and with the numbers in use per name stem, so that registering a table
// costs O(log n) in the tables of the workbook, however many share a stem.
class TXlsxTableCache {
public:
    // Whether a name is taken by something outside the cache (defined names, ...).
    using TNameInUse = std::function<bool(std::u16string_view)>;

    int32_t HighestId = 0;

    std::u16string MakeUniqueName(std::u16string_view wanted, const TNameInUse& inUse) const;
    // The name without its trailing run of decimal digits, and that run as a number (1 when there
    // is none; a run that is not ASCII or too long for a number counts as none).
    static void SplitTrailingNumber(std::u16string_view name, std::u16string& stem, int64_t& number);
    int32_t NextTableId();
    void RaiseHighestId(int32_t id) {
        if (id > HighestId) HighestId = id;
    }
    void AddTable(TXlsxTable& table, const TNameInUse& inUse);
    void RemoveTable(std::u16string_view name);
    bool ContainsTable(std::u16string_view name) const;
    TXlsxTable* TryGetTable(std::u16string_view name) const;
    // Core error 16 when no table has the name.
    const TGuid& GetTableSheetId(std::u16string_view name) const;
    // The final name comes back in newName. Core error 16 when oldName is not registered.
    void RenameTable(std::u16string_view oldName, std::u16string& newName, const TNameInUse& inUse);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // The registered names in the cache's order.
    std::vector<std::u16string> Names() const;

private:
    struct TLess {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };
    // False when the name is registered already.
    bool Insert(std::u16string name, TXlsxTable* table);
    // The table of the name, which leaves the registry; null when there is none.
    TXlsxTable* Erase(std::u16string_view name);
    std::map<std::u16string, TXlsxTable*, TLess> FItems;
    // The trailing numbers of the registered names by stem: compared exactly (the neighbours of
    // the same stem that make the next number), and ignoring case (what makes a name free).
    std::map<std::u16string, std::multiset<int64_t>> FExactStems;
    std::map<std::u16string, std::multiset<int64_t>, TLess> FFoldedStems;
};

class TTableSingleCell {
public:
    std::u16string ElementName;
    std::vector<TXlsxAttribute> Attributes;
    std::vector<std::u16string> Children;
    TCellAddress Cell;
    int32_t Id = -1;

    void AddChild(std::u16string outerXml) { Children.push_back(std::move(outerXml)); }
};

class TTableSingleCellList {
public:
    std::vector<TXlsxAttribute> Attributes;
    TTableSingleCell& AddNew();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TTableSingleCell& operator[](int32_t index) const;

private:
    std::vector<std::unique_ptr<TTableSingleCell>> FItems;
};

} // namespace tabulo
