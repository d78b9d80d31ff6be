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
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Features/SortAndFilter.h"
#include "Source/XlsAdapter/Features/TableStyles.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/SheetViews.h"

namespace tabulo {

// ---------------- sheet level ----------------

// The records of a sheet feature kept in file order.
class TQueryTableList : public TMiscRecordList {};
class TTimelineList : public TMiscRecordList {};

// The chart model of a section (Charts/ChartDef.h).
class TChartDef;

// ---------------- workbook level ----------------

// FILESHARING, WRITEPROT, the encryption record and the records between INTERFACEHDR and
// INTERFACEEND.
class TFileEncryption {
public:
    TRecordPtr<TFileSharingRecord> FileSharing;
    TRecordPtr<TWriteProtRecord> WriteProt;
    TRecordPtr<TBaseRecord> FilePass;
    TMiscRecordList InterfaceRecords;
};

class TTableStyleRecordList : public TMiscRecordList {};

} // namespace tabulo
