#pragma once
// Pivot caches and pivot tables of packages. Nothing of them is evaluated: a cache definition and a
// table definition keep their root's attributes and their children as XML text, and only the
// children that hold ranges, sheet names or defined names (the cache source, the location) are
// parsed, so that edits of the workbook could move them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/XlsxAttribute.h"

namespace tabulo {

// One child element of a pivot part's root, kept as its XML text.
//
// The editing hooks follow an edit of a sheet's cells: ranges are 0-based, sheet is the name of
// the edited sheet. A record kept as text has nothing to follow; the typed ones move their ranges
// (adapter errors 49 and 50 when one would leave the sheet) and rename their name.
class TXlsxPivotRecord {
public:
    explicit TXlsxPivotRecord(std::u16string xml = {}) : Xml(std::move(xml)) {}
    virtual ~TXlsxPivotRecord() = default;
    std::u16string Xml;

    // rowCount (colCount) blocks of the range's rows (columns) inserted at its top (left);
    // negative counts: deleted.
    virtual void ArrangeInsertRange(std::u16string_view, const TXlsCellRange&, int32_t, int32_t) {}
    // The cells of the range moved to (destRow, destCol).
    virtual void ArrangeMoveRange(std::u16string_view, const TXlsCellRange&, int32_t, int32_t) {}
    // A table or defined name renamed.
    virtual void RenameTable(std::u16string_view, std::u16string_view) {}
};

struct TWorksheetSource {
    TXlsCellRange Ref = TXlsCellRange::Null(); // 1-based
    std::u16string Name;
    std::u16string Sheet;

    // Only a source on the edited sheet follows an edit.
    void ArrangeInsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void ArrangeMoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol);
    // The name, compared ignoring case, takes the new one.
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);
};

struct TRangeSet {
    int32_t I1 = -1, I2 = -1, I3 = -1, I4 = -1;
    std::unique_ptr<TWorksheetSource> Source;
};

struct TConsolidation {
    std::u16string Pages; // the pages element as XML text, empty without one
    std::vector<std::unique_ptr<TRangeSet>> RangeSets;
    bool AutoPage = false;
};

// The cacheSource element of a cache definition (other than an external one, kept as text).
class TCacheSourceRecord : public TXlsxPivotRecord {
public:
    std::u16string Type;
    int64_t ConnectionId = -1;
    std::unique_ptr<TWorksheetSource> WorksheetSource;
    std::unique_ptr<TConsolidation> Consolidation;
    std::vector<std::u16string> Children;

    // The worksheet source and the range sets of a consolidation follow the edit.
    void ArrangeInsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount,
                            int32_t colCount) override;
    void ArrangeMoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow,
                          int32_t destCol) override;
    void RenameTable(std::u16string_view oldName, std::u16string_view newName) override;

private:
    template <class F> void ForEachSource(F&& f);
};

// The location element of a table definition.
class TXlsxPivotLocationRecord : public TXlsxPivotRecord {
public:
    TXlsCellRange Ref = TXlsCellRange::Null(); // 1-based
    int32_t FirstHeaderRow = 0;
    int32_t FirstDataRow = 0;
    int32_t FirstDataCol = 0;
    int32_t RowPageCount = 0;
    int32_t ColPageCount = 0;

    // The location lies on the table's own sheet: it follows every edit its list is told of.
    void ArrangeInsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount,
                            int32_t colCount) override;
    void ArrangeMoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow,
                          int32_t destCol) override;
};

class TXlsxPivot {
public:
    virtual ~TXlsxPivot() = default;
    // The root's attributes in file order, without id, invalid, refreshOnLoad and upgradeOnRefresh
    // (a cache definition has invalid="true" first: its records part is not kept).
    std::vector<TXlsxAttribute> Attributes;
    std::vector<std::unique_ptr<TXlsxPivotRecord>> Records;
};

class TXlsxPivotCache : public TXlsxPivot {
public:
    int64_t CacheId = -1;
    // Where the cache was listed: in a workbook extension, or in the workbook's pivotCaches.
    bool FromExtension = false;
    bool FromWorkbook = false;
    // The cache source, or null (none, or an external one kept as text).
    const TCacheSourceRecord* Source() const;
};

class TXlsxPivotTable : public TXlsxPivot {
public:
    TXlsxPivotCache* Cache = nullptr; // the workbook's cache list owns it
    int64_t Id() const { return Cache ? Cache->CacheId : -1; }
    const TXlsxPivotLocationRecord* Location() const;
    // The name attribute of the root, empty without one.
    std::u16string Name() const;
};

class TXlsxPivotCacheList {
public:
    // A later cache with the same id takes the id's place in the look-up; both stay in the list.
    void Add(std::unique_ptr<TXlsxPivotCache> cache);
    TXlsxPivotCache* FindById(int64_t id) const;
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    const TXlsxPivotCache& GetItem(int32_t index) const;

    // Editing of the workbook (none runs at load): the caches' sources on the edited sheet move
    // (0-based ranges; negative counts delete), and a source named after a renamed table or name
    // takes the new name.
    void InsertRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void MoveRange(std::u16string_view sheet, const TXlsCellRange& range, int32_t destRow, int32_t destCol);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);

private:
    std::vector<std::unique_ptr<TXlsxPivotCache>> FItems;
    std::map<int64_t, TXlsxPivotCache*> FById;
};

class TXlsxPivotTableList {
public:
    TXlsxPivotTable& AddNew();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TXlsxPivotTable& GetItem(int32_t index) const;

    // Editing of the list's own sheet (none runs at load): the tables' locations move (0-based
    // ranges; negative counts delete).
    void InsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void MoveRange(const TXlsCellRange& range, int32_t destRow, int32_t destCol);
    void RenameTable(std::u16string_view oldName, std::u16string_view newName);

private:
    std::vector<std::unique_ptr<TXlsxPivotTable>> FItems;
};

} // namespace tabulo
