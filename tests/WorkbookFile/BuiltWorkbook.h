#pragma once
// Workbooks built in code for the workbook-file tests: a model with worksheets, cells, number
// formats and fonts, handed to a TXlsFile as if it had been loaded.
#include <memory>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/CellRecords.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/Window.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"
#include "Source/XlsAdapter/Model/XFRecords.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::test {

class TBuiltWorkbook {
public:
    explicit TBuiltWorkbook(TXlsFile& file) : File(file), Book(std::make_unique<TWorkbook>(&file, nullptr)) {
        Book->Globals().EnsureRequiredRecords(true);
    }

    TWorkbookGlobals& Globals() { return Book->Globals(); }

    // Appends a worksheet; 1-based index.
    int32_t AddSheet(std::u16string name) {
        const uint32_t id = static_cast<uint32_t>(Book->Sheets().Count() + 1);
        Globals().AddBoundSheet(id, TBoundSheetRecord::CreateNamed(0, u"", std::move(name)));
        Book->Sheets().Add(std::make_unique<TWorkSheet>(&Globals(), TSheet::NewSheetId()));
        Sheet(Book->Sheets().Count()).Window->Window2 = TWindow2Record::CreateDefault(false);
        return Book->Sheets().Count();
    }
    TSheet& Sheet(int32_t sheet) { return *Book->Sheets().GetSheet(sheet - 1); }
    TCellList& Cells(int32_t sheet) { return *Sheet(sheet).Cells; }

    // The cell XF of a number format (added to the format list when new).
    int32_t FormatXF(const std::u16string& numberFormat) {
        TTbuFormat format = TTbuFormat::CreateDefault();
        format.Format = numberFormat;
        TWorkbookGlobals& g = Globals();
        auto xf = TXFRecord::CreateFromFormat(format, 0, g.StyleXFs.Count() > 0 ? g.StyleXFs[0] : nullptr,
                                              g.StyleXFs.Count(), g.Fonts, g.Formats, g.Borders, g.Fills, false);
        g.CellXFs.Add(std::move(xf));
        return g.CellXFs.Count() - 1;
    }

    // Cells at 1-based positions.
    void Number(int32_t sheet, int32_t row, int32_t col, double value, int32_t xf = 0) {
        Cells(sheet).AddCell(TCell::Create(col - 1, xf, TNumberRecord::CreateBest(value)), row - 1);
    }
    void Text(int32_t sheet, int32_t row, int32_t col, std::u16string_view text, std::vector<uint8_t> runs = {},
              int32_t xf = 0) {
        TSSTEntry* entry = Globals().SST.AddString(text, runs);
        Cells(sheet).AddCell(TCell::Create(col - 1, xf, TRecordPtr<TBaseRowColRecord>(entry)), row - 1);
    }
    void Boolean(int32_t sheet, int32_t row, int32_t col, bool value) {
        Cells(sheet).AddCell(TCell::Create(col - 1, 0, TBoolErrRecord::CreateFromBoolean(value)), row - 1);
    }

    // Hands the model to the file object, which activates the stored active tab.
    void Adopt(int32_t activeTab = 0) {
        Globals().SetActiveTab(activeTab);
        File.AdoptWorkbook(std::move(Book), TWorkbookFileFormat::Xls);
    }

    TXlsFile& File;
    std::unique_ptr<TWorkbook> Book;
};

} // namespace tabulo::test
