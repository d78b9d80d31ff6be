#pragma once
// The holders of sheet and workbook features whose records the sections keep: page setup,
// protection, notes, drawings, merged cells, hyperlinks, conditional formats, validations,
// tables, pivot views and the like. Each holder owns its records and is written back at its own
// place; the readers of each feature fill them, and grow them into richer models as needed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"

namespace tabulo {

// ---------------- sheet level ----------------

// SETUP and the page-setup records (margins, header and footer, print options, PLS).
class TPageSetup {
public:
    TRecordPtr<TSetupRecord> Setup;
    // The other page-setup records, in file order.
    TMiscRecordList Records;
    // Printer-driver settings (the PLS body); empty when there are none.
    std::vector<uint8_t> PrinterDriverSettings;

    // A default SETUP when there is none.
    void EnsureRequiredRecords();
    // Drops the printer-driver settings and marks the SETUP record accordingly.
    void ResetPrinterSettings();
};

// PROTECT, SCENPROTECT, OBJPROTECT and PASSWORD of a sheet, and its protection features.
class TSheetProtection {
public:
    TMiscRecordList Records;
};

// The records of a sheet feature kept in file order.
class TNoteList : public TMiscRecordList {};
class TPivotViewList : public TMiscRecordList {};
class TCustomViewList : public TMiscRecordList {};
class TMergedCellList : public TMiscRecordList {};
class THLinkList : public TMiscRecordList {};
class TDataValidationList : public TMiscRecordList {};
class TQueryTableList : public TMiscRecordList {};
class TXlsxQueryTableList : public TMiscRecordList {};
class TXlsxPivotTableList : public TMiscRecordList {};
class TTimelineList : public TMiscRecordList {};
class TXlsxTableList : public TMiscRecordList {};
class TTableSingleCellList : public TMiscRecordList {};
class TScenarios : public TMiscRecordList {};
// DCONN records of a sheet.
class TDConn : public TMiscRecordList {};
class THPageBreakList : public TMiscRecordList {};
class TVPageBreakList : public TMiscRecordList {};

class TConditionalFormatDXFList : public TMiscRecordList {
public:
    // Set when the cached state must be rebuilt.
    bool Changed = false;
};

// Sort records and the autofilter.
class TSortAndFilter {
public:
    TMiscRecordList Records;
    // Autofilter column count; -1 when there is no autofilter.
    int32_t AutoFilterColumns = -1;
    TMiscRecordList AutoFilterRecords;
};

// The chart model of a section.
class TChartDef {
public:
    TMiscRecordList Records;
};

// ---------------- workbook level ----------------

// FILESHARING, WRITEPROT, the encryption record and the records between INTERFACEHDR and
// INTERFACEEND.
class TFileEncryption {
public:
    TRecordPtr<TBaseRecord> FileSharing;
    TRecordPtr<TBaseRecord> WriteProt;
    TRecordPtr<TBaseRecord> FilePass;
    TMiscRecordList InterfaceRecords;
};

// Workbook protection records (PROTECT, WINDOWPROTECT, PROT4REV, PASSWORD...).
class TWorkbookProtection {
public:
    TMiscRecordList Records;
};

// The workbook theme (the THEME record of binary files, the parsed theme of packages).
class TThemeRecord {
public:
    // The theme version; 0 when unknown.
    int32_t Version = 0;
    // The theme as kept (THEME record data); empty for the built-in default.
    std::vector<uint8_t> Data;
};

class TTableStyleRecordList : public TMiscRecordList {};
class TXlsxTableStyleRecordList : public TMiscRecordList {};
class TXlsxPivotCacheList : public TMiscRecordList {};
// Tables of the workbook by name.
class TXlsxTableCache : public TMiscRecordList {};
class TCustomDataStorageList : public TMiscRecordList {};

// The custom XML mappings of a package, kept as text per entry in document order.
class TXmlMap {
public:
    std::u16string SelectionNamespaces;
    std::vector<std::u16string> Schemas;
    std::vector<std::u16string> Maps;
    bool IsEmpty() const { return SelectionNamespaces.empty() && Schemas.empty() && Maps.empty(); }
};

} // namespace tabulo
