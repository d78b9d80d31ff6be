#include "Source/XlsAdapter/Model/Sheet.h"

#include <random>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

// ---------------- TBaseSection ----------------

TBaseSection::~TBaseSection() = default;

void TBaseSection::CheckLoaded() const {
    if (!FBOF || !FEOF) XlsMessages::RaiseError(TXlsErr::SectionNotLoaded);
}

int64_t TBaseSection::TotalSize() const {
    CheckLoaded();
    return static_cast<int64_t>(FBOF->TotalSize()) + FEOF->TotalSize();
}

// ---------------- TSheet ----------------

TGuid TSheet::NewSheetId() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t a = engine();
    const uint64_t b = engine();
    TGuid g;
    g.D1 = static_cast<uint32_t>(a);
    g.D2 = static_cast<uint16_t>(a >> 32);
    // Version 4, variant 1: a random GUID.
    g.D3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
    return g;
}

TSheet::TSheet(TWorkbookGlobals* globals, bool macroSheet, const TGuid& sheetId, bool shell, bool contentOnly)
    : Globals(globals), SheetId(sheetId) {
    if (shell && contentOnly) return;
    ColumnInfo = std::make_unique<TColInfoList>();
    Cells = std::make_unique<TCellList>(globals ? globals->File : nullptr, ColumnInfo.get(), globals);
    if (globals) {
        Drawing = std::make_unique<TDrawing>(&globals->DrawingGroup, 0, 0x00EC);
        HeaderImages = std::make_unique<TDrawing>(&globals->HeaderImages, 14, 0x0866);
    }
    Notes = std::make_unique<TNoteList>();
    PivotViews = std::make_unique<TPivotViewList>();
    CustomViews = std::make_unique<TCustomViewList>();
    MiscAfterCustomViews = std::make_unique<TMiscRecordList>();
    MergedCells = std::make_unique<TMergedCellList>();
    ConditionalFormats = std::make_unique<TConditionalFormatDXFList>();
    HyperLinks = std::make_unique<THLinkList>();
    DataValidations = std::make_unique<TDataValidationList>();
    MiscAfterValidations = std::make_unique<TMiscRecordList>();
    XlsxPivotTables = std::make_unique<TXlsxPivotTableList>();
    Timelines = std::make_unique<TTimelineList>();
    Tables = std::make_unique<TXlsxTableList>();
    SingleCellTables = std::make_unique<TTableSingleCellList>();
    if (contentOnly) return;
    SheetGlobals = std::make_unique<TSheetGlobals>();
    PageSetup = std::make_unique<TPageSetup>();
    MiscAfterPageSetup = std::make_unique<TMiscRecordList>();
    Protection = std::make_unique<TSheetProtection>();
    Scenarios = std::make_unique<TScenarios>();
    SortAndFilter = std::make_unique<TSortAndFilter>();
    DataConnections = std::make_unique<TDConn>();
    Window = std::make_unique<TWindow>();
    QueryTables = std::make_unique<TQueryTableList>();
    XlsxQueryTables = std::make_unique<TXlsxQueryTableList>();
    MiscWorksheetEnd = std::make_unique<TMiscRecordList>();
    MiscEnd1 = std::make_unique<TMiscRecordList>();
    MiscEnd2 = std::make_unique<TMiscRecordList>();
    MiscEnd3 = std::make_unique<TMiscRecordList>();
    ChartDef = std::make_unique<TChartDef>(globals);
    (void)macroSheet;
}

TSheet::~TSheet() = default;

void TSheet::EnsureRequiredRecords() {
    const TSheetType type = GetSheetType();
    if (!GetBOF()) {
        if (type == SheetTypeOther) {
            // Keeps the template's globals type: there is no substream type for it.
            SetBOF(TBOFRecord::CreateGlobalsBofRecord(0, 0));
        } else {
            SetBOF(TBOFRecord::CreateSheetBofRecord(type));
        }
    }
    if (!GetEOF()) SetEOF(TEOFRecord::Create());
    if (SheetGlobals) SheetGlobals->EnsureRequiredRecords();
    if (PageSetup) PageSetup->EnsureRequiredRecords();
    if (Window) Window->EnsureWindow2(type == SheetTypeChart ? SheetKindChart : 0);
}

void TSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    loader.BeginSection(this);
    TRCX rcx;
    TVirtualReader* reader = loader.VirtualReader();
    while (!GetEOF() && !(reader && reader->IsFinished())) loader.LoadRecord(&rcx, false);
    loader.EndSheet();
    EnsureRequiredRecords();
    FinishSectionLoad();
    loader.EndSection();
    SetBOF(std::move(bof));
}

void TSheet::FinishSectionLoad() {}

std::unique_ptr<TSheet> TSheet::Clear() {
    if (Cells) Cells->Clear();
    if (Notes) Notes->Clear();
    Drawing.reset();
    HeaderImages.reset();
    if (Tables) Tables->ClearAndUnregister(Globals ? &Globals->TableCache : nullptr);
    TRecordPtr<TCodeNameRecord> codeName = std::move(CodeName);
    std::unique_ptr<TSheet> fresh = CreateSimilar(Globals, false, SheetId, false);
    fresh->EnsureRequiredRecords();
    fresh->CodeName = std::move(codeName);
    return fresh;
}

void TSheet::ResetPrinterSettings() {
    if (PageSetup) PageSetup->ResetPrinterSettings();
}

int32_t TSheet::GetDefaultRowHeight(bool automatic) const {
    if (!SheetGlobals) return TDefaultRowHeightRecord::DefaultHeight;
    return SheetGlobals->GetDefaultRowHeight(Globals, automatic);
}

TSheetProtectionOptions TSheet::GetProtectionOptions() const {
    return Protection ? Protection->GetOptions() : TSheetProtection().GetOptions();
}

void TSheet::SetProtectionOptions(const TSheetProtectionOptions& options) {
    if (!Protection) Protection = std::make_unique<TSheetProtection>();
    Protection->SetOptions(options);
}

TPageSetup* TSheet::GetViewPageSetup(const TGuid& viewGuid) const {
    if (IsZeroGuid(viewGuid)) return PageSetup.get();
    TCustomView* view = nullptr;
    if (!CustomViews || !CustomViews->TryGetView(viewGuid, view)) return nullptr;
    return &view->PageSetup;
}

TAutoFilter* TSheet::GetViewAutoFilter(const TGuid& viewGuid) const {
    if (IsZeroGuid(viewGuid)) return SortAndFilter ? &SortAndFilter->AutoFilter : nullptr;
    TCustomView* view = nullptr;
    if (!CustomViews || !CustomViews->TryGetView(viewGuid, view)) return nullptr;
    return &view->AutoFilter;
}

bool TSheet::IsSelected() const { return Window && Window->Window2 && Window->Window2->GetSelected(); }

void TSheet::SetSelected(bool value) {
    if (Window && Window->Window2) Window->Window2->SetSelected(value);
}

// ---------------- kinds ----------------

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell, bool contentOnly)
    : TSheet(globals, false, sheetId, shell, contentOnly) {}

TSheetType TWorkSheet::GetSheetType() const {
    return SheetGlobals && SheetGlobals->SheetOptions.DialogSheet ? SheetTypeDialog : SheetTypeWorksheet;
}

TMacroSheet::TMacroSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell, bool contentOnly)
    : TSheet(globals, true, sheetId, shell, contentOnly) {}

TTbuUnsupportedSheet::TTbuUnsupportedSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell,
                                           bool contentOnly)
    : TSheet(globals, false, sheetId, shell, contentOnly) {}

std::unique_ptr<TSheet> TWorkSheet::CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                                  bool shell) const {
    return std::make_unique<TWorkSheet>(globals, sheetId, shell, contentOnly);
}

std::unique_ptr<TSheet> TMacroSheet::CreateSimilar(TWorkbookGlobals* globals, bool contentOnly, const TGuid& sheetId,
                                                   bool shell) const {
    auto sheet = std::make_unique<TMacroSheet>(globals, sheetId, shell, contentOnly);
    sheet->International = International;
    return sheet;
}

std::unique_ptr<TSheet> TTbuUnsupportedSheet::CreateSimilar(TWorkbookGlobals* globals, bool contentOnly,
                                                            const TGuid& sheetId, bool shell) const {
    return std::make_unique<TTbuUnsupportedSheet>(globals, sheetId, shell, contentOnly);
}

void TTbuUnsupportedSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    // A stream that ends inside the substream keeps answering the made-up EOF, so the depth
    // always comes down to 0.
    int32_t depth = 1;
    while (depth > 0) loader.CopyRawRecord(Records, depth);
    if (Records.Count() > 0) {
        const TBaseRecord* last = Records[Records.Count() - 1];
        if (last && last->GetId() == TEOFRecord::RecordId) {
            Records.Delete(Records.Count() - 1);
            SetEOF(TEOFRecord::Create());
        }
    }
    EnsureRequiredRecords();
    SetBOF(std::move(bof));
}

} // namespace tabulo
