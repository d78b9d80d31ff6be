#pragma once
// The ordered, owning list of a workbook's sheet sections, and the sheet info: the context handed
// to every copy and reference adjustment that crosses sheets or workbooks.
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

class TDXFRecordList;
class TNameRecordList;
class TReferences;
class TWorkbookGlobals;

// Stamps the objects that drawings and notes clone, so that copies made by one operation can be
// told from those of another.
struct TCopiedGen {
    uint64_t Counter = 0;
    int32_t Generation = 0;
    int32_t Extra = 0;
};

class TSheetList {
public:
    TSheetList() { FSheets.reserve(4); }
    TSheetList(const TSheetList&) = delete;
    TSheetList& operator=(const TSheetList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FSheets.size()); }
    // "Index out of bounds" outside 0..Count-1.
    TSheet* GetSheet(int32_t index) const;
    TSheet* operator[](int32_t index) const { return GetSheet(index); }
    // Appends; the new index.
    int32_t Add(std::unique_ptr<TSheet> sheet);
    // index 0..Count.
    void Insert(int32_t index, std::unique_ptr<TSheet> sheet);
    // Replaces the section at index, freeing the one replaced.
    void SetSheet(int32_t index, std::unique_ptr<TSheet> sheet);
    // First section with that id; -1 when none.
    int32_t IndexOfSheetId(const TGuid& sheetId) const;
    // Deletes count sections from index, stopping at the end of the list.
    void DeleteSheets(int32_t index, int32_t count);
    void Clear() { FSheets.clear(); }
    // Every section takes the content of the other list's section at the same index: default
    // row height, column information, cells, window. An other list with fewer sections ends in
    // the list's index error.
    void MergeFrom(TSheetList& other);
    // Every section's conditional formats rebuild their cached state.
    void MarkConditionalFormatsChanged();

    auto begin() const { return FSheets.begin(); }
    auto end() const { return FSheets.end(); }

private:
    std::vector<std::unique_ptr<TSheet>> FSheets;
};

class TSheetInfo {
public:
    TSheetInfo(int32_t insSheet, bool insertFlag, TSheet* destSheet, TSheet* sourceSheet,
               TWorkbookGlobals* destGlobals, TWorkbookGlobals* sourceGlobals, int32_t destFormulaSheet,
               int32_t sourceFormulaSheet);
    // As the constructor; the source and destination sheets are taken from the lists at the
    // formula-sheet indexes.
    static std::unique_ptr<TSheetInfo> CreateForLists(int32_t insSheet, bool insertFlag, const TSheetList* destList,
                                                      const TSheetList* sourceList, TWorkbookGlobals* destGlobals,
                                                      TWorkbookGlobals* sourceGlobals, int32_t destFormulaSheet,
                                                      int32_t sourceFormulaSheet);
    virtual ~TSheetInfo() = default;

    // The process-wide info used to clone records outside any copy.
    static TSheetInfo& Default();

    int32_t InsSheet;
    int32_t SourceFormulaSheet;
    int32_t DestFormulaSheet;
    TSheet* SourceSheet;
    TSheet* DestSheet;
    TWorkbookGlobals* SourceGlobals;
    TWorkbookGlobals* DestGlobals;
    bool InsertFlag;
    int32_t InsertValue = 0;

    virtual TCopiedGen GetCopiedGen() const;
    virtual int32_t GetInsSheet() const { return InsSheet; }
    virtual int32_t GetSourceFormulaSheet() const { return SourceFormulaSheet; }

    bool IsCrossWorkbook() const { return SourceGlobals != DestGlobals; }
    void NextCopyCounter();
    void NewCopyGeneration();
    void SetCopiedGen(const TCopiedGen& gen);
    // A negative index stays; within one workbook the index stays; across workbooks the DXF is
    // found or added in the destination list.
    int32_t MapDXFIndex(int32_t index) const;
    TReferences* SourceReferences() const;
    TReferences* DestReferences() const;
    TNameRecordList* SourceNames() const;
    // The destination's names, or the source's without a destination.
    TNameRecordList* DestNames() const;
};

} // namespace tabulo
