/*
 * Holds the workbook-wide state that cells and sheets refer to by index: fonts, fills, borders,
 * number formats, XFs, styles, the sheet directory, windows and option records. Loading runs the
 * record loop up to EOF, applies XF extensions, then fills in required records and folds equal
 * borders and fills together, so the getters find a first window and a default cell XF. Optional
 * settings are kept as nullable records whose absence stands for the default, and the setters
 * create or drop them. Merging moves the sheet data of a second globals object over and renumbers
 * its cell XFs against the tables here.
 */
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

namespace {

// ObjProjId is stored with an empty body. The other four ids go through MakeFrtRecord, which
// repeats the id inside the record data.
constexpr int32_t ObjProjId = 0x00D3;
constexpr int32_t MtrSettingsId = 0x089A;
constexpr int32_t ForceFullCalculationId = 0x08A3;
constexpr int32_t CompressPicturesId = 0x089B;
constexpr int32_t Compat12Id = 0x088C;

// A future record (12-byte header: id, 10 zero bytes) followed by a 32-bit value.
TRecordPtr<TxBaseRecord> MakeFrtRecord(int32_t id, uint32_t value) {
    // 16 bytes are the 12-byte header plus the value. Both numbers are little-endian: id 0x08A3
    // with value 1 gives A3 08, ten zeros, then 01 00 00 00.
    std::vector<uint8_t> data(16, 0);
    data[0] = static_cast<uint8_t>(id & 0xFF);
    data[1] = static_cast<uint8_t>(id >> 8);
    for (int i = 0; i < 4; ++i) data[12 + i] = static_cast<uint8_t>(value >> (8 * i));
    return MakeRecord<TxBaseRecord>(id, std::move(data));
}

// A record too short to hold the value at offset 12 reads as 0 instead of reading past its data.
int64_t FrtValue(const TxBaseRecord& r) { return r.DataSize() >= 16 ? r.GetCardinal(12) : 0; }

void SetFrtValue(TxBaseRecord& r, uint32_t value) {
    // A short record is grown first so that the four bytes at offset 12 exist. Bytes already there
    // are kept and the new ones are zero.
    if (r.Data.size() < 16) r.Data.resize(16, 0);
    r.SetCardinal(12, value);
}

// Releases the workbook loader given to the dispatcher, also when the load fails.
class TWorkbookLoaderScope {
public:
    // The loader keeps a raw pointer to wl, so wl must outlive this scope, and the loader itself
    // must outlive it too, since the destructor writes to it.
    TWorkbookLoaderScope(TBaseRecordLoader& loader, TWorkbookLoader* wl) : FLoader(loader) { loader.SetWorkbookLoader(wl); }
    ~TWorkbookLoaderScope() { FLoader.SetWorkbookLoader(nullptr); }

private:
    TBaseRecordLoader& FLoader;
};


} // namespace

// Copies field by field into an existing record, so that SetStyleFormat can change a style XF
// without moving it in its list. A field added to TXFRecord has to be added here as well, or
// restyling would silently keep its old value.
void AssignXF(TXFRecord& target, const TXFRecord& source) {
    target.FontIndex = source.FontIndex;
    target.BorderIndex = source.BorderIndex;
    target.FillIndex = source.FillIndex;
    target.FormatIndex = source.FormatIndex;
    target.Lotus123Prefix = source.Lotus123Prefix;
    target.ReservedBit = source.ReservedBit;
    target.SxButton = source.SxButton;
    target.LinkedStyle = source.LinkedStyle;
    target.IsStyle = source.IsStyle;
    target.ParentXF = source.ParentXF;
    target.HAlignment = source.HAlignment;
    target.VAlignment = source.VAlignment;
    target.Rotation = source.Rotation;
    target.WrapText = source.WrapText;
    target.Indent = source.Indent;
    target.JustifyLast = source.JustifyLast;
    target.ShrinkToFit = source.ShrinkToFit;
    target.ReadingOrder = source.ReadingOrder;
    target.Locked = source.Locked;
    target.Hidden = source.Hidden;
    target.KeptExtensions = source.KeptExtensions;
}

// ---------------- TCalcOptions ----------------

void TCalcOptions::SaveToStream(IDataStream& writer) const {
    using namespace WorkbookOptionRecords;
    // The qualified names are needed: inside this method a plain CalcMode finds the member, which
    // hides the record id of the same name. RefMode has to be the id, with RefModeA1 as its value.
    WriteWordRecord(writer, WorkbookOptionRecords::CalcMode, static_cast<uint16_t>(this->CalcMode));
    WriteWordRecord(writer, WorkbookOptionRecords::CalcCount, static_cast<uint16_t>(this->CalcCount));
    WriteBooleanRecord(writer, RefMode, RefModeA1);
    WriteBooleanRecord(writer, WorkbookOptionRecords::Iteration, this->Iteration);
    WriteDelta(writer, this->Delta);
    WriteBooleanRecord(writer, WorkbookOptionRecords::SaveRecalc, this->SaveRecalc);
}

// ---------------- TWorkbookGlobals ----------------

TWorkbookGlobals::TWorkbookGlobals(IValueWorkbook* file) : File(file), Theme(std::make_unique<TThemeRecord>()) {
    // The built-in 2010 theme when the readers are there to give it; a new default theme else.
    TThemeRecord::TryGetBuiltInTheme(DefaultThemeVersion, *Theme);
}

TWorkbookGlobals::~TWorkbookGlobals() {
    // Name formulas point into the function cache, which is declared (and so destroyed) after
    // the name list: the names go first.
    Names.Clear();
}

// Reads the globals section after its BOF, which the caller passes in, or null when there was none
// and a default one is to be made. The repairs come after the loop because they depend on what was
// read, and MakeXFsUnique comes after EnsureRequiredRecords so that a default XF created there is
// covered too.
void TWorkbookGlobals::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr<TBOFRecord> bof) {
    const bool hadBof = bof != nullptr;
    loader.Session().EnsureXFMap(StyleXFs, CellXFs);
    // Declared outside the block so that the scope object clears the loader's pointer before this
    // object is destroyed.
    TWorkbookLoader workbookLoader;
    {
        TWorkbookLoaderScope scope(loader, &workbookLoader);
        int32_t id;
        do {
            // The id is taken before the record is loaded, and the test comes after, so the EOF
            // record itself is loaded too before the loop ends.
            id = loader.NextRecordId();
            loader.LoadRecord(nullptr, true);
        } while (id != TEOFRecord::RecordId);
        // The extensions belong to the XFs only when the checksum proves it.
        if (loader.XFMap() != nullptr)
            workbookLoader.XFExtensions.Apply(*loader.XFMap(), Fonts, Borders, Fills, File, loader.LoaderOption == 1);
    }
    EnsureRequiredRecords(!hadBof);
    Styles.EnsureOutlineStyles();
    MakeXFsUnique();
    if (hadBof) SetBOF(std::move(bof));
}

// Fills only the gaps and leaves records that were read as they are. A window slot may exist but
// be null, as AddWindow1Slot adds an empty one, so the first slot is checked for both cases; later
// slots may stay null.
void TWorkbookGlobals::EnsureRequiredRecords(bool makeBOF) {
    if (makeBOF && !GetBOF()) SetBOF(TBOFRecord::CreateGlobalsBofRecord(0, 0));
    if (!GetEOF()) SetEOF(TEOFRecord::Create());
    if (Windows.empty()) Windows.push_back(TWindow1Record::CreateDefault());
    else if (!Windows.front()) Windows.front() = TWindow1Record::CreateDefault();
    // The default fills come before the default cell XF, which is built against the fill list.
    Fills.EnsureDefaults();
    if (CellXFs.Count() == 0) CellXFs.EnsureDefaultXF(Fonts, Formats, Borders, Fills);
    TXFRecordList::EnsureNormalStyle(Styles);
    if (Fonts.Count() == 0) {
        TTbuFont font;
        font.InitDefault();
        Fonts.AddRecord(TFontRecord::CreateFromFont(font, false));
    }
}

// Points each XF at the canonical index of its border and fill, so that equal entries share one
// number. If Canonical(5) is 2, an XF with border 5 ends up with 2. An index outside its list is
// left unchanged, and an XF with nothing to change is not passed to ModifyXF.
void TWorkbookGlobals::MakeXFsUnique() {
    auto unique = [this](TXFRecordList& list) {
        for (int32_t i = 0; i < list.Count(); ++i) {
            TXFRecord* xf = list[i];
            if (!xf) continue;
            int32_t border = xf->BorderIndex;
            int32_t fill = xf->FillIndex;
            if (border >= 0 && border < Borders.Count()) border = Borders.Canonical(border);
            if (fill >= 0 && fill < Fills.Count()) fill = Fills.Canonical(fill);
            if (border != xf->BorderIndex || fill != xf->FillIndex)
                list.ModifyXF(i, [&](TXFRecord& x) {
                    x.BorderIndex = border;
                    x.FillIndex = fill;
                });
        }
    };
    unique(CellXFs);
    unique(StyleXFs);
}

// Sheet data, names, shared strings and windows replace what is here, while fonts and cell XFs are
// appended to the existing ones. The other object is left stripped of what was moved. Merging with
// itself returns at once, since the Clear calls would destroy the very data to be taken.
void TWorkbookGlobals::MergeFrom(TWorkbookGlobals& other) {
    if (&other == this) return;
    SetBOF(other.TakeBOF());
    SST.Swap(other.SST);
    References.Swap(other.References);
    SheetDirectory.Clear();
    SheetDirectory.BoundSheets.TakeAllFrom(other.SheetDirectory.BoundSheets);
    // The name lookup was emptied by Clear and is not moved over, so it is rebuilt from the bound
    // sheets, each name with its position.
    for (int32_t i = 0; i < SheetDirectory.BoundSheets.Count(); ++i)
        SheetDirectory.SheetNames.Add(nullptr, 0, i, SheetDirectory.BoundSheets.GetSheetName(i));
    SheetDirectory.TabIds = std::move(other.SheetDirectory.TabIds);
    SheetDirectory.MaxTabId = other.SheetDirectory.MaxTabId;
    other.SheetDirectory.Clear();
    Names.Clear();
    Names.TakeAllFrom(other.Names);
    CodePage = std::move(other.CodePage);
    Country = std::move(other.Country);

    // The file numbers of the temporary fonts follow this workbook's fonts once they are appended.
    const int32_t fontOffset = Fonts.Count() - 1;
    for (int32_t i = 0; i < other.CellXFs.Count(); ++i) {
        const TXFRecord* source = other.CellXFs[i];
        if (!source) continue;
        auto xf = StaticRecordCast<TXFRecord>(source->ShallowClone());
        if (xf->FontIndex > 0) {
            // Font number 4 is never used in the file format, so positions above 3 are numbered
            // one higher. With 4 fonts here the offset is 3: source font 1 becomes 4, then 5, the
            // number of the fifth font. With one font here the offset is 0 and font 1 stays 1.
            // Font 0 is not renumbered and so means this workbook's first font.
            int32_t n = xf->FontIndex + fontOffset;
            if (n > 3) ++n;
            xf->FontIndex = n;
        }
        // Format ids belong to one workbook, so the format travels as its string and gets an id
        // here. An empty string falls back to id 0, the General format.
        const std::u16string format = other.Formats.GetFormat(source->FormatIndex);
        xf->FormatIndex = format.empty() ? 0 : Formats.AddFormat(format);
        // Borders and fills are looked up by content, and an index outside the source's list
        // becomes 0.
        xf->BorderIndex = source->BorderIndex >= 0 && source->BorderIndex < other.Borders.Count()
                              ? Borders.AddOrReference(other.Borders.Ref(source->BorderIndex))
                              : 0;
        xf->FillIndex = source->FillIndex >= 0 && source->FillIndex < other.Fills.Count()
                            ? Fills.AddOrReference(other.Fills.Ref(source->FillIndex))
                            : 0;
        CellXFs.Add(std::move(xf));
    }
    // Has to stay after fontOffset is computed, as the offset relies on the font count before the
    // append.
    Fonts.TakeFontsFrom(other.Fonts);
    Windows = std::move(other.Windows);
    other.Windows.clear();
}

// ---------------- sheet directory ----------------

std::u16string TWorkbookGlobals::GetSheetName(int32_t index) const { return SheetDirectory.BoundSheets.GetSheetName(index); }

// Compares the cleaned name exactly, so a change of case alone is still carried out. The old name
// is read first because the lookup list is keyed by it, and both lists must change together.
void TWorkbookGlobals::RenameSheet(int32_t index, std::u16string_view name) {
    const std::u16string clean = TSheetNameList::MakeValidName(name);
    const std::u16string old = GetSheetName(index);
    if (old == clean) return;
    SheetDirectory.SheetNames.Rename(old, clean);
    SheetDirectory.BoundSheets.SetSheetName(index, clean);
}

TXlsSheetVisible TWorkbookGlobals::GetSheetVisible(int32_t index) const {
    // Visibility sits in the low two bits of the options; the value 3 is read as visible.
    switch (SheetDirectory.BoundSheets.GetItem(index)->Options & 0x3) {
    case 1: return SheetHidden;
    case 2: return SheetVeryHidden;
    default: return SheetVisible;
    }
}

void TWorkbookGlobals::SetSheetVisible(int32_t index, TXlsSheetVisible value) {
    TBoundSheetRecord* r = SheetDirectory.BoundSheets.GetItem(index);
    const uint16_t bits = value == SheetHidden ? 1 : value == SheetVeryHidden ? 2 : 0;
    // Only the two visibility bits change: options 0x0201 set to very hidden become 0x0202.
    r->Options = static_cast<uint16_t>((r->Options & ~0x3) | bits);
}

int32_t TWorkbookGlobals::GetSheetOptions(int32_t index) const { return SheetDirectory.BoundSheets.GetItem(index)->Options; }

std::u16string TWorkbookGlobals::GetSheetRelationshipId(int32_t index) const {
    return SheetDirectory.BoundSheets.GetItem(index)->RelationshipId;
}

void TWorkbookGlobals::SetSheetStreamPosition(int32_t index, int64_t position) {
    SheetDirectory.BoundSheets.GetItem(index)->SetStreamPosition(position);
}

// The sheet record and its tab id are added together, which keeps one id per sheet in the same
// order.
void TWorkbookGlobals::AddBoundSheet(uint32_t sheetId, TRecordPtr<TBoundSheetRecord> record) {
    SheetDirectory.Add(std::move(record));
    SheetDirectory.AddTabId(sheetId);
}

// ---------------- windows ----------------

void TWorkbookGlobals::AddWindow1Slot() { Windows.emplace_back(); }

// The window getters and setters below all go through here, so they throw when the first window is
// missing or its slot is still null. EnsureRequiredRecords makes sure there is one after a load.
TWindow1Record& TWorkbookGlobals::FirstWindow() const {
    if (Windows.empty() || !Windows.front()) throw EArgumentOutOfRangeException();
    return *Windows.front();
}

int32_t TWorkbookGlobals::GetActiveTab() const { return FirstWindow().GetActiveSheet(); }
void TWorkbookGlobals::SetActiveTab(int32_t index) { FirstWindow().SetActiveSheet(index); }
int32_t TWorkbookGlobals::GetFirstVisibleTab() const { return FirstWindow().GetFirstSheetVisible(); }
void TWorkbookGlobals::SetFirstVisibleTab(int32_t index) { FirstWindow().SetFirstSheetVisible(index); }
int32_t TWorkbookGlobals::GetWindowOptions() const { return FirstWindow().GetOptions() & 0x3B; }

void TWorkbookGlobals::SetWindowOptions(int32_t flags) {
    TWindow1Record& w = FirstWindow();
    // The caller controls the bits in 0x3B and those in 0xC4 keep their current state. With
    // options 0x44 and flags 0xFF the result is 0x7F.
    w.SetOptions((flags & 0x3B) | (w.GetOptions() & 0xC4));
}

// ---------------- styles ----------------

void TWorkbookGlobals::GetCellFormat(int32_t cellXF, TTbuFormat& format) const {
    // An index out of range falls back to XF 0, and an empty list gives the default format, so the
    // call yields a format for any index.
    if (cellXF < 0 || cellXF >= CellXFs.Count()) cellXF = 0;
    const TXFRecord* xf = CellXFs.Count() > 0 ? CellXFs[cellXF] : nullptr;
    format = xf ? xf->GetFormat(&Styles, Fonts, Fills, Borders, Formats) : TTbuFormat::CreateDefault();
}

void TWorkbookGlobals::GetStyleFormat(int32_t styleXF, TTbuFormat& format) const {
    if (styleXF < 0 || styleXF >= StyleXFs.Count()) styleXF = 0;
    const TXFRecord* xf = StyleXFs.Count() > 0 ? StyleXFs[styleXF] : nullptr;
    format = xf ? xf->GetFormat(&Styles, Fonts, Fills, Borders, Formats) : TTbuFormat::CreateDefault();
}

// Returns the style XF index for the format. A known style is overwritten in place, so cell XFs
// that name it as parent stay valid; otherwise an XF is appended. No style record is added for a
// new name: GetOrCreateParentStyle does that itself with the returned index.
int32_t TWorkbookGlobals::SetStyleFormat(const TTbuFormat& format, std::u16string_view styleName) {
    TTbuFormat style = format;
    style.IsStyle = true;
    auto xf = TXFRecord::CreateFromFormat(style, 0, nullptr, StyleXFs.Count(), Fonts, Formats, Borders, Fills, false);
    xf->IsStyle = true;
    xf->ParentXF = TXFRecord::NoParent;
    const TStyleRecord* existing = Styles.TryGetStyle(styleName);
    if (existing && existing->StyleXF >= 0 && existing->StyleXF < StyleXFs.Count()) {
        const int32_t index = existing->StyleXF;
        StyleXFs.ModifyXF(index, [&](TXFRecord& target) { AssignXF(target, *xf); });
        const TXFRecord& changed = *StyleXFs[index];
        // Runs after the style XF holds its new values, because the cell XFs are updated from the
        // changed record.
        CellXFs.UpdateChangedStyleInCellXF(index, changed, false);
        return index;
    }
    StyleXFs.Add(std::move(xf));
    return StyleXFs.Count() - 1;
}

// Returns -1 for a name that is neither in the style list nor built in. The XF is made before the
// style record, which needs its index; level is filled in by the name lookup.
int32_t TWorkbookGlobals::GetOrCreateParentStyle(std::u16string_view styleName) {
    const int32_t found = Styles.FindStyleXF(styleName);
    if (found >= 0) return found;
    int32_t level = -1;
    const int32_t builtIn = BuiltInStyleIdFromName(styleName, level);
    if (builtIn < 0) return -1;
    const int32_t index = SetStyleFormat(BuiltInStyleFormat(builtIn, level), styleName);
    Styles.Add(TStyleRecord::CreateBuiltIn(builtIn, index, level));
    return index;
}

// Style id 0 is Normal. Without a usable Normal style this falls back to style XF 0, and without
// any style XF to font 0.
void TWorkbookGlobals::GetNormalFont(TTbuFont& font) const {
    int32_t styleXF = Styles.FindStyleXF(BuiltInStyleName(0, -1));
    if (styleXF < 0 || styleXF >= StyleXFs.Count()) styleXF = 0;
    const TXFRecord* xf = StyleXFs.Count() > 0 ? StyleXFs[styleXF] : nullptr;
    font = Fonts.GetFont(xf ? xf->FontIndex : 0);
}

TUIColor TWorkbookGlobals::GetPaletteColor(int32_t index) const { return Palette.Current().GetUIColor(index); }

TUIColor TWorkbookGlobals::GetPaletteRgb(int32_t index, TUIColor fallback) const { return Palette.GetColor(index, fallback); }

// ---------------- other records ----------------

void TWorkbookGlobals::SetHasVbaProject(bool value) {
    // Turning the project off also drops NoMacros. Turning it on keeps a record that is already
    // there.
    if (!value) {
        VbaProject.reset();
        NoMacros.reset();
    } else if (!VbaProject) {
        VbaProject = MakeRecord<TxBaseRecord>(ObjProjId, std::vector<uint8_t>{});
    }
}

std::u16string TWorkbookGlobals::GetCodeName() const { return CodeName ? CodeName->GetName() : std::u16string(); }

void TWorkbookGlobals::SetCodeName(std::u16string_view name) {
    if (name.empty()) CodeName.reset();
    else CodeName = TCodeNameRecord::CreateFromName(name);
}

// A missing record counts as true here, while the other BookBool getters read it as false or 0.
bool TWorkbookGlobals::GetBookBool() const { return !BookBool || BookBool->GetSaveExternalLinkValues(); }

void TWorkbookGlobals::SetBookBool(bool value) {
    if (!BookBool) BookBool = TBookBoolRecord::CreateNew();
    BookBool->SetSaveExternalLinkValues(value);
}

bool TWorkbookGlobals::GetHideBordersOfUnselectedTables() const { return BookBool && BookBool->HasOption(0x0100); }

void TWorkbookGlobals::SetHideBordersOfUnselectedTables(bool value) {
    if (!BookBool) BookBool = TBookBoolRecord::CreateNew();
    BookBool->SetOption(0x0100, value);
}

int32_t TWorkbookGlobals::GetUpdateLinks() const { return BookBool ? BookBool->GetUpdateLinks() : 0; }

void TWorkbookGlobals::SetUpdateLinks(int32_t value) {
    if (!BookBool) BookBool = TBookBoolRecord::CreateNew();
    BookBool->SetUpdateLinks(value);
}

// -1 means that no record is stored, which differs from a stored 0. Passing a negative count to
// the setter removes the record again.
int32_t TWorkbookGlobals::GetCalcThreads() const {
    return CalcThreads ? static_cast<int32_t>(FrtValue(*CalcThreads)) : -1;
}

void TWorkbookGlobals::SetCalcThreads(int32_t value) {
    if (value < 0) {
        CalcThreads.reset();
        return;
    }
    if (!CalcThreads) CalcThreads = MakeFrtRecord(MtrSettingsId, 0);
    SetFrtValue(*CalcThreads, static_cast<uint32_t>(value));
}

void TWorkbookGlobals::SetForceFullCalculation(bool value) {
    if (!value) ForceFullCalculation.reset();
    else if (!ForceFullCalculation) ForceFullCalculation = MakeFrtRecord(ForceFullCalculationId, 1);
    else SetFrtValue(*ForceFullCalculation, 1);
}

bool TWorkbookGlobals::GetCompressPictures() const { return CompressPictures != nullptr; }

void TWorkbookGlobals::SetCompressPictures(bool value) {
    if (!value) CompressPictures.reset();
    else if (!CompressPictures) CompressPictures = MakeFrtRecord(CompressPicturesId, 1);
    else SetFrtValue(*CompressPictures, 1);
}

// Works the other way round from the settings above: the record's absence means true, so setting
// true removes it and setting false stores one with the value 0.
bool TWorkbookGlobals::GetCompat12() const { return Compat12 == nullptr; }

void TWorkbookGlobals::SetCompat12(bool value) {
    if (value) Compat12.reset();
    else if (!Compat12) Compat12 = MakeFrtRecord(Compat12Id, 0);
    else SetFrtValue(*Compat12, 0);
}

void TWorkbookGlobals::AddExtList(int32_t which, TRecordPtr<TFutureStorageRecord> record) {
    if (which < 0 || which > 2) throw EArgumentOutOfRangeException();
    TFutureStorage::Add(ExtLists[which], std::move(record));
}

// A list that was created but is empty counts as no data, just like a null one.
bool TWorkbookGlobals::HasExtensionData() const {
    for (const auto& e : ExtLists)
        if (e && e->Count() > 0) return true;
    for (const auto& p : ExtPivotCaches)
        if (p && p->Count() > 0) return true;
    return false;
}

// Adds the caches held in the extension lists to the ordinary ones; null lists add nothing.
int32_t TWorkbookGlobals::PivotCacheCount() const {
    int32_t n = PivotCaches.Count();
    for (const auto& p : ExtPivotCaches)
        if (p) n += p->Count();
    return n;
}

} // namespace tabulo
