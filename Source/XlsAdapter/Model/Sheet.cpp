/*
 * Builds, loads and empties the sheets of a workbook. The constructor marks parts as pending, and
 * the CreateSheetPart overloads build those that depend on their sheet. A load feeds records to
 * the section until its EOF is set, fills in the records a sheet must have, then installs the BOF
 * that the caller had read. A substream of an unsupported kind bypasses that dispatch and keeps
 * raw records instead. CreateSimilar makes an empty section of the same kind, which Clear uses to
 * replace a sheet.
 */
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
    // One engine per thread, seeded on first use there, so concurrent calls share no state.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t a = engine();
    const uint64_t b = engine();
    TGuid g;
    // The first number fills D1, D2 and D3 from its low bits upwards: top 16 bits of 0xABCD give a
    // D3 of 0x4BCD.
    g.D1 = static_cast<uint32_t>(a);
    g.D2 = static_cast<uint16_t>(a >> 32);
    // Version 4, variant 1: a random GUID.
    g.D3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
    // The top two bits become 10 and the rest stay random: 0xFF turns into 0xBF.
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
    return g;
}

TSheet::TSheet(TWorkbookGlobals* globals, bool macroSheet, const TGuid& sheetId, bool shell, bool contentOnly)
    : Globals(globals), SheetId(sheetId) {
    // A shell must not create parts on first use either, so nothing is marked pending.
    if (shell && contentOnly) return;
    ColumnInfo.SetPending(this);
    Cells.SetPending(this);
    // The drawing creator dereferences Globals, so without a workbook these two must not become
    // pending.
    if (globals) {
        Drawing.SetPending(this);
        HeaderImages.SetPending(this, true);
    }
    Notes.SetPending(this);
    PivotViews.SetPending(this);
    CustomViews.SetPending(this);
    MiscAfterCustomViews.SetPending(this);
    MergedCells.SetPending(this);
    ConditionalFormats.SetPending(this);
    HyperLinks.SetPending(this);
    DataValidations.SetPending(this);
    MiscAfterValidations.SetPending(this);
    XlsxPivotTables.SetPending(this);
    Timelines.SetPending(this);
    Tables.SetPending(this);
    SingleCellTables.SetPending(this);
    // Order matters: a part that a content-only section should have belongs above this return.
    if (contentOnly) return;
    SheetGlobals.SetPending(this);
    PageSetup.SetPending(this);
    MiscAfterPageSetup.SetPending(this);
    Protection.SetPending(this);
    Scenarios.SetPending(this);
    SortAndFilter.SetPending(this);
    DataConnections.SetPending(this);
    Window.SetPending(this);
    QueryTables.SetPending(this);
    XlsxQueryTables.SetPending(this);
    MiscWorksheetEnd.SetPending(this);
    MiscEnd1.SetPending(this);
    MiscEnd2.SetPending(this);
    MiscEnd3.SetPending(this);
    ChartDef.SetPending(this);
    (void)macroSheet;
}

TSheet::~TSheet() = default;

std::unique_ptr<TCellList> CreateSheetPart(const TSheet& owner, bool, bool, TSheetPartTag<TCellList>) {
    TWorkbookGlobals* globals = owner.Globals;
    return std::make_unique<TCellList>(globals ? globals->File : nullptr, owner.ColumnInfo.get(), globals);
}

std::unique_ptr<TDrawing> CreateSheetPart(const TSheet& owner, bool, bool headerImages, TSheetPartTag<TDrawing>) {
    // Header images have a store and record id separate from those of the sheet's drawing.
    if (headerImages) return std::make_unique<TDrawing>(&owner.Globals->HeaderImages, 14, 0x0866);
    return std::make_unique<TDrawing>(&owner.Globals->DrawingGroup, 0, 0x00EC);
}

std::unique_ptr<TChartDef> CreateSheetPart(const TSheet& owner, bool, bool, TSheetPartTag<TChartDef>) {
    return std::make_unique<TChartDef>(owner.Globals);
}

std::unique_ptr<TWindow> CreateSheetPart(const TSheet&, bool requiredRecords, bool chart, TSheetPartTag<TWindow>) {
    auto window = std::make_unique<TWindow>();
    // EnsureRequiredRecords leaves a pending window uncreated, so its WINDOW2 has to be added here
    // when the window is first used.
    if (requiredRecords) window->EnsureWindow2(chart ? SheetKindChart : 0);
    return window;
}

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
    // Parts still pending add their records as they are created.
    SheetGlobals.EnsureRequired([](TSheetGlobals& p) { p.EnsureRequiredRecords(); });
    PageSetup.EnsureRequired([](TPageSetup& p) { p.EnsureRequiredRecords(); });
    const bool chart = type == SheetTypeChart;
    // The chart flag goes in twice: captured for a window that exists, and as an argument for one
    // created later.
    Window.EnsureRequired([chart](TWindow& w) { w.EnsureWindow2(chart ? SheetKindChart : 0); }, chart);
}

void TSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    {
        const TSectionScope section(loader, this);
        TRCX rcx;
        TVirtualReader* reader = loader.VirtualReader();
        while (!GetEOF() && !(reader && reader->IsFinished())) loader.LoadRecord(&rcx, false);
        loader.EndSheet();
        // The BOF read is still in the parameter, so a default one is made here when the section
        // has none, to be replaced below; an EOF is added too if the virtual reader finished
        // first.
        EnsureRequiredRecords();
        FinishSectionLoad();
    }
    SetBOF(std::move(bof));
}

void TSheet::FinishSectionLoad() {}

std::unique_ptr<TSheet> TSheet::Clear() {
    if (Cells) Cells->Clear();
    if (Notes) Notes->Clear();
    Drawing.reset();
    HeaderImages.reset();
    // Tables have entries in the workbook's table cache as well, so they are unregistered as they
    // are dropped.
    if (Tables) Tables->ClearAndUnregister(Globals ? &Globals->TableCache : nullptr);
    // Moved out, so this sheet has no code name afterwards and the caller should go on with the
    // returned one.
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
    // Reading does not create the part: a pending or absent one answers with the options of a
    // temporary default.
    return Protection.IfCreated() ? Protection.IfCreated()->GetOptions() : TSheetProtection().GetOptions();
}

void TSheet::SetProtectionOptions(const TSheetProtectionOptions& options) {
    if (!Protection) Protection = std::make_unique<TSheetProtection>();
    Protection->SetOptions(options);
}

TPageSetup* TSheet::GetViewPageSetup(const TGuid& viewGuid) const {
    if (IsZeroGuid(viewGuid)) return PageSetup.get();
    TCustomView* view = nullptr;
    if (!CustomViews || !CustomViews->TryGetView(viewGuid, view)) return nullptr;
    // Points into the custom view, so it is valid only while that view exists.
    return &view->PageSetup;
}

TAutoFilter* TSheet::GetViewAutoFilter(const TGuid& viewGuid) const {
    if (IsZeroGuid(viewGuid)) return SortAndFilter ? &SortAndFilter->AutoFilter : nullptr;
    TCustomView* view = nullptr;
    if (!CustomViews || !CustomViews->TryGetView(viewGuid, view)) return nullptr;
    return &view->AutoFilter;
}

bool TSheet::IsSelected() const {
    const TPartView<TWindow> window(Window);
    return window && window->Window2 && window->Window2->GetSelected();
}

void TSheet::SetSelected(bool value) {
    if (Window && Window->Window2) Window->Window2->SetSelected(value);
}

// ---------------- kinds ----------------

TWorkSheet::TWorkSheet(TWorkbookGlobals* globals, const TGuid& sheetId, bool shell, bool contentOnly)
    : TSheet(globals, false, sheetId, shell, contentOnly) {}

TSheetType TWorkSheet::GetSheetType() const {
    // Worked out on each call, so the answer can change once the sheet options are loaded.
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
    // The constructor has no argument for this flag, so it is copied by hand; Clear would lose it
    // otherwise.
    sheet->International = International;
    return sheet;
}

std::unique_ptr<TSheet> TTbuUnsupportedSheet::CreateSimilar(TWorkbookGlobals* globals, bool contentOnly,
                                                            const TGuid& sheetId, bool shell) const {
    // Records are not copied: the new section starts with none.
    return std::make_unique<TTbuUnsupportedSheet>(globals, sheetId, shell, contentOnly);
}

// Depth starts at 1 for the BOF the caller has already read. With one nested substream it goes 1,
// 2, 1, 0, so the inner EOF stays among the records and only the last one ends the loop.
void TTbuUnsupportedSheet::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    // A stream that ends inside the substream keeps answering the made-up EOF, so the depth
    // always comes down to 0.
    int32_t depth = 1;
    while (depth > 0) loader.CopyRawRecord(Records, depth);
    if (Records.Count() > 0) {
        const TBaseRecord* last = Records[Records.Count() - 1];
        if (last && last->GetId() == TEOFRecord::RecordId) {
            // The section holds its EOF in a field, so a copy left in the list would be a second
            // one.
            Records.Delete(Records.Count() - 1);
            SetEOF(TEOFRecord::Create());
        }
    }
    EnsureRequiredRecords();
    SetBOF(std::move(bof));
}

} // namespace tabulo
