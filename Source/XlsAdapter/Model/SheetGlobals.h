#pragma once
// The records a binary sheet keeps at the top of its substream: print flags, outline gutters
// (GUTS), the default row height, the sheet options (WSBOOL), SYNC, LPR and the page breaks.
#include <cstdint>
#include <memory>

#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/SectionHolders.h"
#include "Source/XlsAdapter/Model/SheetOptions.h"

namespace tabulo {

class TCellList;
class TColInfoList;
class IValueWorkbook;
class TSheetInfo;
class TWorkbookGlobals;
class IDataStream;

class TSheetGlobals {
public:
    TSheetGlobals();
    virtual ~TSheetGlobals();
    TSheetGlobals(const TSheetGlobals&) = delete;
    TSheetGlobals& operator=(const TSheetGlobals&) = delete;

    bool PrintHeaders = false;
    bool PrintGridLines = false;
    bool GridSet = true;
    TRecordPtr<TGutsRecord> Guts;
    // Set by outline changes; RecalcGuts then rewrites the GUTS levels.
    bool GutsDirty = false;
    TRecordPtr<TDefaultRowHeightRecord> DefaultRowHeight;
    TSheetOptions SheetOptions;
    TRecordPtr<TSyncRecord> Sync;
    TRecordPtr<TLprRecord> Lpr;
    std::unique_ptr<THPageBreakList> HPageBreaks;
    std::unique_ptr<TVPageBreakList> VPageBreaks;

    // GUTS and DEFAULTROWHEIGHT with their defaults when missing.
    void EnsureRequiredRecords();
    // Twips: 255 without DEFAULTROWHEIGHT; 0 when rows are hidden by default (option bit 1);
    // the record's height when automatic is off or the height is custom (option bit 0);
    // otherwise the height the font of the "Normal" style needs.
    int32_t GetDefaultRowHeight(const TWorkbookGlobals* globals, bool automatic) const;
    // The DEFAULTROWHEIGHT option word; 0 without the record.
    int32_t GetDefaultRowOptions() const { return DefaultRowHeight ? DefaultRowHeight->GetOptions() : 0; }
    // Stores the highest outline levels into GUTS when it is marked dirty.
    void RecalcGuts(const TCellList* cells, const TColInfoList* columns);
    // Takes over the other's DEFAULTROWHEIGHT record.
    void MergeFrom(TSheetGlobals& other);
    // A copy whose records are cloned for the sheet info and whose page-break lists are new.
    std::unique_ptr<TSheetGlobals> CloneFor(TSheetInfo* sheetInfo) const;

    // PRINTHEADERS, PRINTGRIDLINES, GRIDSET, GUTS, DEFAULTROWHEIGHT, WSBOOL, SYNC, LPR, the page
    // breaks.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int64_t TotalSize() const;
};

} // namespace tabulo
