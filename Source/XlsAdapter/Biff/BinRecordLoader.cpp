#include "Source/XlsAdapter/Biff/BinRecordLoader.h"

#include <algorithm>
#include <limits>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Biff/FieldLengths.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Model/ColInfoList.h"
#include "Source/XlsAdapter/Model/DefinedNames.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

TBinRecordLoader::TBinRecordLoader(TWorkbookGlobals& globals, TSST& sst, IValueWorkbook* file,
                                   std::unique_ptr<TEncryptionData> encryption, TNameRecordList* names,
                                   TFunctionCache* functionCache, TFormatRecordList* formats,
                                   TVirtualReader* virtualReader)
    : TBaseRecordLoader(sst, file, std::move(encryption), names, functionCache, formats, virtualReader),
      FGlobals(globals), FDispatcher(std::make_unique<TRecordDispatcher>(*this, globals)) {}

TBinRecordLoader::~TBinRecordLoader() { WriteTallies(); }

void TBinRecordLoader::SetWorkbookLoader(TWorkbookLoader* workbookLoader) {
    FDispatcher->SetWorkbookLoader(workbookLoader);
}

void TBinRecordLoader::BeginSection(TBaseSection* section) { FDispatcher->PushSection(section); }

void TBinRecordLoader::EndSection(bool failed) { FDispatcher->PopSection(failed); }

void TBinRecordLoader::EndSheet() {
    ReportDrawingTrouble();
    // Older workbooks hold their names in the sheet.
    SettleCutShortNames();
    CheckNamesOfNames();
    FDispatcher->FinishSheetConditionalFormats();
    // The sheet's objects are placed by now: what their formulas could not hold is reported
    // where each object is.
    if (TSheet* sheet = FDispatcher->CurrentSheet())
        if (TDrawing* drawing = sheet->Drawing.IfCreated())
            ReportUnreadObjectFormulas(*drawing, FGlobals.References.Recovery, GetSheetIndex());
}

namespace {

// The records a workbook cannot be read without: the frame of every section, the directory entry
// that the section of a sheet is found by, and the encryption.
bool IsFrameRecord(int32_t id) {
    return id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x000A || id == 0x0085 ||
           id == 0x002F;
}

// The records whose contents other records' cells are read through: a defined name (formulas
// name it by its place). Leaving one out would change cells of records left as they were: damage
// beyond the record, which ends the load. (A shared, array or table formula left out costs its
// formula alone: the cells pointing at it keep the values they store.)
bool IsSharedByOtherCells(int32_t id) {
    return id == 0x0018 || id == 0x0218;
}

// Errors after which the stream cannot be read on.
bool BreaksTheStream(const Exception& e) {
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    if (!adapter) return false;
    const int32_t code = adapter->ErrorCode();
    return code == static_cast<int32_t>(TXlsErr::EndOfStreamReached) ||
           code == static_cast<int32_t>(TXlsErr::InvalidOleStreamOperation) ||
           code == static_cast<int32_t>(TXlsErr::UnsupportedOldVersion);
}

// Errors that say the record's own bytes cannot be read as its kind: a field past its end (the
// range error of every checked read, adapter error 14), a string that does not fit (15), a value
// that does not convert or lies outside its range, escher data that cannot be read. Errors of the record's place among the others
// (adapter error 4 for a record out of order, the drawing and chart structure errors, formulas
// that cannot be decoded) end the load, as the format has it.
bool IsDamageOfTheRecord(const Exception& e) {
    if (!dynamic_cast<const ETabuloException*>(&e)) return true;
    if (dynamic_cast<const ETabuloCoreException*>(&e)) return true;
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    if (!adapter || dynamic_cast<const ETokenException*>(&e)) return false;
    switch (static_cast<TXlsErr>(adapter->ErrorCode())) {
    case TXlsErr::ErrorReadingRecord:
    case TXlsErr::InvalidString:
    // The escher data of a drawing record that cannot be read: it costs that drawing.
    case TXlsErr::EscherNotFullyLoaded:
    case TXlsErr::ErrorLoadingEscher:
    case TXlsErr::ErrorProcessingEscher:
    case TXlsErr::UnsupportedDrawingRecord:
        return true;
    default:
        return false;
    }
}

// A file whose encryption the library cannot take is refused as a whole, as its message says.
bool IsEncryptionRefusal(const Exception& e) {
    const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e);
    return adapter && (adapter->ErrorCode() == static_cast<int32_t>(TXlsErr::UnsupportedEncryption) ||
                       adapter->ErrorCode() == static_cast<int32_t>(TXlsErr::PasswordProtected));
}

bool IsBofId(int32_t id) { return id == 0x0809 || id == 0x0009 || id == 0x0209 || id == 0x0409; }

} // namespace

std::u16string TBinRecordLoader::DescribeRecord(int32_t id, int64_t position) const {
    std::u16string text = DescribeBiffRecord(id, position);
    // A BOF begins a section: it belongs to none yet.
    if (IsBofId(id)) return text;
    if (FDispatcher->CurrentSheet()) {
        const TMessageArg args[] = {TMessageArg(GetSheetIndex() + 1)};
        text += StringFormatInvariant(u" of sheet {0}", args, 0);
    } else {
        text += u" of the workbook globals";
    }
    return text;
}

int32_t TBinRecordLoader::SheetOfRecord(int32_t id, int64_t position) const {
    // A BOF begins the sheet its BOUNDSHEET places there; one inside a sheet (an embedded chart's)
    // belongs to that sheet, and the first belongs to the globals.
    if (IsBofId(id)) {
        const TBoundSheetList& directory = Globals().SheetDirectory;
        for (int32_t i = 0; i < directory.Count(); ++i)
            if (directory.BoundSheets[i]->GetStreamPosition() == position) return i + 1;
    }
    return FDispatcher->CurrentSheet() ? GetSheetIndex() + 1 : 0;
}

bool TBinRecordLoader::GetRecordBeingRead(int32_t& id, int64_t& position, int32_t& sheet,
                                          std::u16string& description) const {
    if (FRecordBeingReadAt < 0) return false;
    id = FRecordBeingReadId;
    position = FRecordBeingReadAt;
    sheet = SheetOfRecord(id, position);
    description = DescribeRecord(id, position);
    return true;
}

bool TBinRecordLoader::HoldDamagedRecordReport(int32_t id, std::u16string_view what) {
    if (FRecordBeingReadAt < 0 || (id != FRecordBeingReadId && id != -1)) return false;
    ReportRecord(FRecordBeingReadId, FRecordBeingReadAt, what);
    return true;
}

namespace {
bool IsBinDrawingRecord(int32_t id) { return id == 0x00EB || id == 0x00EC || id == 0x0866; }
} // namespace

bool TBinRecordLoader::Counted(int64_t key, int64_t position) {
    for (TTally& tally : FTallies)
        if (tally.Key == key) {
            // A record told of twice (its length, then what could not be read of it) is one
            // damaged record.
            if (tally.Last != position) ++tally.Count;
            tally.Last = position;
            return true;
        }
    return false;
}

int64_t TBinRecordLoader::TallyKey(int32_t id) const {
    // One line a kind and a section: the faults of another sheet have a place of their own.
    const int64_t section = FDispatcher->CurrentSheet() && !IsBofId(id) ? int64_t{GetSheetIndex()} + 1 : 0;
    return id + section * 0x10000;
}

void TBinRecordLoader::ReportRecord(int32_t id, int64_t position, std::u16string_view what) {
    if (!TabuloTrace::HasListeners()) return;
    const int64_t key = TallyKey(id);
    if (Counted(key, position)) return;
    WriteRecordReport(id, position, what);
    FTallies.back().Key = key;
}

void TBinRecordLoader::ReportUnplacedRecord(int32_t id, int64_t position, std::u16string message) {
    if (!TabuloTrace::HasListeners()) return;
    // Apart from the keys of ReportRecord, which are never negative.
    const int64_t key = -1 - TallyKey(id);
    if (Counted(key, position)) return;
    const int32_t sheet = FDispatcher->CurrentSheet() ? GetSheetIndex() + 1 : 0;
    FTallies.push_back(TTally{key, true, std::move(message), TRecordPlace{id, position, sheet}, 1, position});
}

void TBinRecordLoader::WriteTallies() noexcept {
    // The load is over, or on its way out with an error: the reports go out either way, and a
    // listener that raises stops only them.
    try {
        for (TTally& tally : FTallies) {
            std::u16string message = std::move(tally.Message);
            if (tally.Count > 1)
                message += u" (and " + Int32ToString(tally.Count - 1) +
                           (tally.Unplaced ? u" more records of this kind)" : u" more damaged records of this kind)");
            const TRecordPlace& at = tally.First;
            TabuloTrace::Report([&]() -> std::unique_ptr<TTabuloErrorInfo> {
                if (!tally.Unplaced)
                    return std::make_unique<TXlsDamagedRecordError>(std::move(message), at.Id, at.Position, at.Sheet);
                auto report = std::make_unique<TXlsUnplacedRecordError>(std::move(message), at.Id);
                report->SetRecord(at);
                return report;
            });
        }
    } catch (...) {
    }
    FTallies.clear();
}

void TBinRecordLoader::AddCutShortName(int32_t id, int64_t position, size_t size, TRecordPtr<TNameRecord> record,
                                       int32_t statedTokens) {
    TNameRecordList& names = Globals().Names;
    const int32_t index = names.Count();
    record->SetName(names.UniqueNameText(record->SheetIndex, record->GetName(),
                                         u"Damaged_name_" + Int32ToString(index + 1)));
    names.Add(std::move(record));
    FCutShortNames.push_back(TCutShortName{id, position, size, index, statedTokens});
}

void TBinRecordLoader::SettleCutShortNames() {
    if (FCutShortNames.empty()) return;
    TNameRecordList& names = Globals().Names;
    for (const TCutShortName& cut : FCutShortNames) {
        if (cut.Index >= names.Count() || !names[cut.Index]) continue;
        const TNameRecord& r = *names[cut.Index];
        if (names.CountInScope(r.SheetIndex, r.GetName()) > 1)
            names.Rename(cut.Index, names.UniqueNameText(r.SheetIndex, r.GetName(),
                                                         u"Damaged_name_" + Int32ToString(cut.Index + 1),
                                                         r.GetName()));
        const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(cut.Size)), TMessageArg(r.GetName()),
                                    TMessageArg(cut.StatedTokens)};
        if (cut.StatedTokens >= 0)
            ReportRecord(cut.Id, cut.Position,
                         StringFormatInvariant(u" holds {0} bytes and ends before the {2} bytes of formula its "
                                               u"token length states: the name \"{1}\" keeps its place without a "
                                               u"formula",
                                               args, 2));
        else
            ReportRecord(cut.Id, cut.Position,
                         StringFormatInvariant(u" holds {0} bytes and ends before the end of its name: the name keeps "
                                               u"its place as \"{1}\" without a formula",
                                               args, 1));
    }
    FCutShortNames.clear();
}

void TBinRecordLoader::CheckNamesOfNames() {
    if (FNamesRead.empty()) return;
    const std::vector<TNameRead> read = std::move(FNamesRead);
    FNamesRead.clear();
    if (!TabuloTrace::HasListeners()) return;
    const TNameRecordList& names = Globals().Names;
    for (const TNameRead& n : read) {
        const TNameRecord* name = n.Index < names.Count() ? names[n.Index] : nullptr;
        if (!name || !name->Tokens) continue;
        for (int32_t i = 0; i < name->Tokens->Count(); ++i) {
            const auto* token = dynamic_cast<const TNameToken*>(name->Tokens->GetItem(i));
            if (!token) continue;
            const auto* external = dynamic_cast<const TNameXToken*>(token);
            const std::optional<std::u16string> what =
                NameTokenPastNames(names, external ? external->ExternSheet : -1, token->NameIndex);
            if (!what) continue;
            const std::u16string& text = name->GetName();
            ReportRecord(n.Id, n.Position,
                         u": the formula of the name \"" + (IsBuiltInName(text) ? BuiltInNameText(text[0]) : text) +
                             u"\"" + *what);
            break;
        }
    }
}

void TBinRecordLoader::CheckBuiltInNameCode(const TNameRecord& name) {
    const std::u16string& text = name.GetName();
    if (!(name.Options & NameOptionBuiltIn) || text.size() != 1 || IsBuiltInName(text)) return;
    const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(text[0])), TMessageArg(text)};
    ReportRecordBeingRead(StringFormatInvariant(
        u": its built-in name code {0} names no built-in name: the name reads as \"{1}\"", args, 1));
}

void TBinRecordLoader::ReportDrawingNotes(TDrawing* drawing, int32_t id, int64_t position) {
    if (drawing) ReportDrawingNotes(&drawing->Context, id, position);
}

void TBinRecordLoader::ReportDrawingNotes(TEscherDwgCache* context, int32_t id, int64_t position) {
    if (!context || context->LoadNotes.empty()) return;
    std::vector<std::u16string> notes = std::move(context->LoadNotes);
    context->LoadNotes.clear();
    for (const std::u16string& note : notes) WriteRecordReport(id, position, u": " + note);
}

void TBinRecordLoader::CheckStoredPictures() {
    // Inflating a metafile only to see whether it can be is worth it only to someone listening.
    if (!TabuloTrace::HasListeners()) return;
    TDrawingGroup& group = Globals().DrawingGroup;
    TEscherBStoreRecord* store = group.BStore();
    if (!store || !group.Context) return;
    int32_t first = 0, count = 0;
    for (; FPicturesChecked < store->Count(); ++FPicturesChecked) {
        const TEscherBSERecord* entry = store->Entry(FPicturesChecked);
        if (!entry) continue;
        // The rest of it comes with a later record.
        if (static_cast<int64_t>(entry->Loaded) < entry->Size) break;
        const TXlsImgType kind = entry->PictureKind();
        if (kind != TXlsImgType::Emf && kind != TXlsImgType::Wmf && kind != TXlsImgType::Pict) continue;
        try {
            TXlsImgType saved;
            (void)entry->SavePicture(saved);
        } catch (const std::exception&) {
            if (count++ == 0) first = FPicturesChecked + 1;
        }
    }
    if (count == 0) return;
    const TMessageArg args[] = {TMessageArg(first), TMessageArg(count - 1)};
    group.Context->LoadNotes.push_back(StringFormatInvariant(
        count == 1 ? u"picture {0} of the picture store is a compressed metafile whose bytes cannot be inflated: they "
                     u"are kept as stored, and the picture shows no image"
                   : u"picture {0} of the picture store (and {1} more after it) is a compressed metafile whose bytes "
                     u"cannot be inflated: they are kept as stored, and the picture shows no image",
        args, 1));
}

namespace {
constexpr char16_t EndsShort[] = u" ends before the escher data of its drawing does: the drawing keeps the objects "
                                 u"that arrived whole, and the drawing records and objects after it are left out";

std::u16string CountOf(int32_t n, std::u16string_view one, std::u16string_view many) {
    return Int32ToString(n) + u" " + std::u16string(n == 1 ? one : many);
}

// What a sheet drawing that was damaged or mended keeps and leaves out: "; the drawing keeps 13
// shapes and groups (10 shapes, 3 groups) and leaves out 1 shape and 1 group".
std::u16string DrawingKeeps(const TDrawing& drawing) {
    const TDrawing::TLoadCounts n = drawing.LoadCounts();
    std::u16string text = u"; the drawing keeps ";
    if (n.Shapes + n.Groups == 0) text += u"no object";
    else
        text += Int32ToString(n.Shapes + n.Groups) + u" shapes and groups (" + CountOf(n.Shapes, u"shape", u"shapes") +
                u", " + CountOf(n.Groups, u"group", u"groups") + u")";
    if (n.LostShapes + n.LostGroups == 0) text += u", and leaves out none of those it began";
    else
        text += u" and leaves out " + CountOf(n.LostShapes, u"shape", u"shapes") + u" and " +
                CountOf(n.LostGroups, u"group", u"groups");
    if (n.Mended > 1) text += u"; " + Int32ToString(n.Mended) + u" container lengths disagree with the data";
    return text;
}

// What a sheet drawing cut short or damaged keeps: "the 3 shapes and groups that arrived whole"
// (header and footer pictures).
std::u16string KeptObjects(const TDrawing& drawing) {
    const TDrawing::TLoadCounts counts = drawing.LoadCounts();
    const int64_t n = counts.Shapes + counts.Groups;
    if (n == 0) return u"no object, none arrived whole";
    if (n == 1) return u"the one shape that arrived whole";
    return u"the " + Int64ToString(n) + u" shapes and groups that arrived whole";
}

// What a sheet drawing cut short says it kept.
std::u16string EndsShortKeeping(const TDrawing& drawing) {
    return u" ends before the escher data of its drawing does: the drawing keeps " + KeptObjects(drawing) +
           u", and the drawing records and objects after it are left out";
}
} // namespace

void TBinRecordLoader::NoteDrawingTrouble(int64_t position, std::u16string what) {
    if (FDrawingTroubleAt >= 0 && FDrawingTroubleSheet == FDispatcher->CurrentSheet()) return;
    // Trouble of a section that ended without telling it (unwound by a failure) is told now,
    // without a count.
    if (FDrawingTroubleAt >= 0) ReportRecord(0x00EC, FDrawingTroubleAt, FDrawingTrouble);
    FDrawingTroubleAt = position;
    FDrawingTrouble = std::move(what);
    FDrawingTroubleSheet = FDispatcher->CurrentSheet();
}

void TBinRecordLoader::NoteDrawingMends(int64_t position) {
    TSheet* sheet = FDispatcher->CurrentSheet();
    TDrawing* drawing = sheet ? sheet->Drawing.IfCreated() : nullptr;
    if (drawing && drawing->Mended() > 0) NoteDrawingTrouble(position, u": " + drawing->FirstMend());
}

void TBinRecordLoader::ReportDrawingTrouble() {
    if (FDrawingTroubleAt < 0) return;
    TSheet* sheet = FDispatcher->CurrentSheet();
    TDrawing* drawing = sheet ? sheet->Drawing.IfCreated() : nullptr;
    // An embedded chart ending inside the sheet, with or without a drawing of its own: the trouble
    // waits for the end of the sheet whose drawing it is of.
    if (!drawing || sheet != FDrawingTroubleSheet) return;
    const int64_t at = FDrawingTroubleAt;
    std::u16string what = std::move(FDrawingTrouble);
    FDrawingTroubleAt = -1;
    FDrawingTrouble.clear();
    ReportRecord(0x00EC, at, what + DrawingKeeps(*drawing));
}

void TBinRecordLoader::EndDrawingsOfSection(bool isGlobals) {
    if (isGlobals) {
        if (FGlobals.DrawingGroup.IsLoading()) {
            FGlobals.DrawingGroup.EndShort();
            ReportRecord(0x00EB, FGroupRecordAt, EndsShort);
        }
        if (FGlobals.HeaderImages.IsLoading()) {
            FGlobals.HeaderImages.EndShort();
            ReportRecord(0x0866, FHeaderGroupRecordAt, EndsShort);
        }
        return;
    }
    if (TSheet* sheet = FDispatcher->CurrentSheet()) {
        TDrawing* drawing = sheet->Drawing.IfCreated();
        if (drawing && drawing->IsLoading()) {
            const bool skipping = drawing->Skipping();
            drawing->EndShort();
            // A drawing waiting to take up again was told of when it was cut.
            if (!skipping) NoteDrawingTrouble(FDrawingRecordAt, u" ends before the escher data of its drawing does");
        }
        ReportDrawingTrouble();
        TDrawing* images = sheet->HeaderImages.IfCreated();
        if (images && images->IsLoading()) {
            images->EndShort();
            ReportRecord(0x0866, FHeaderImageRecordAt, EndsShortKeeping(*images));
        }
    }
}

bool TBinRecordLoader::ObjectOfLostShape() {
    TSheet* sheet = FDispatcher->CurrentSheet();
    TDrawing* drawing = sheet ? sheet->Drawing.IfCreated() : nullptr;
    if (!drawing) return false;
    if (drawing->IsLoading() && !drawing->WaitingClientData() && !drawing->Skipping()) {
        drawing->LoseCurrentShape();
        NoteDrawingTrouble(FDrawingRecordAt,
                           u" holds escher data that runs on past its end, where an object record follows: the "
                           u"shape it holds goes with that object");
    }
    return drawing->Damaged() && (drawing->Skipping() || drawing->Stopped());
}

void TBinRecordLoader::WriteRecordReport(int32_t id, int64_t position, std::u16string_view what) {
    // Held with the counted reports, so that the reports of the stream's records keep their order.
    if (!TabuloTrace::HasListeners()) return;
    std::u16string message = XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1);
    message += u": " + DescribeRecord(id, position);
    message += what;
    const int32_t sheet = SheetOfRecord(id, position);
    // A key no other report has: each is told as it is.
    const int64_t key = std::numeric_limits<int64_t>::min() + static_cast<int64_t>(FTallies.size());
    FTallies.push_back(TTally{key, false, std::move(message), TRecordPlace{id, position, sheet}, 1, position});
}

void TBinRecordLoader::WriteStreamReport(int32_t id, int64_t position, int32_t sheet, std::u16string_view text) {
    TabuloTrace::Report([&] {
        std::u16string message = XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1);
        message += u": ";
        message += text;
        return std::make_unique<TXlsDamagedRecordError>(std::move(message), id, position, sheet);
    });
}

std::u16string TBinRecordLoader::DescribeStreamEnd(int64_t recordsEnd, int64_t streamSize) const {
    if (FLastHeldAt < 0) return u"the stream holds no record";
    if (FLastHeldId == 0 && FZeroRunEnd == recordsEnd) {
        const TMessageArg args[] = {TMessageArg(FZeroRunAt)};
        return StringFormatInvariant(u"the stream holds only zeros from stream position {0} on", args, 0);
    }
    const std::u16string last = DescribeBiffRecord(FLastHeldId, FLastHeldAt);
    if (FCutByEnd) return u"the stream ends inside " + last;
    const int64_t stray = streamSize - recordsEnd;
    if (stray <= 0) return u"the stream ends right after " + last;
    const TMessageArg args[] = {TMessageArg(stray)};
    return StringFormatInvariant(stray == 1
                                     ? u"the stream ends 1 byte into the header of the record after "
                                     : u"the stream ends {0} bytes into the header of the record after ",
                                 args, 0) +
           last;
}

std::u16string TBinRecordLoader::DescribeSheetsLeftOut(int32_t kept) const {
    const TBoundSheetList& directory = Globals().SheetDirectory;
    const int32_t count = directory.Count();
    if (kept >= count) return {};
    std::u16string names;
    constexpr int32_t Named = 5;
    for (int32_t i = kept; i < count && i < kept + Named; ++i) {
        if (i > kept) names += u", ";
        names += u"\"" + directory.BoundSheets.GetSheetName(i) + u"\"";
    }
    if (count - kept > Named) names += u", ...";
    const TMessageArg args[] = {TMessageArg(kept), TMessageArg(count), TMessageArg(kept + 1),
                                TMessageArg(names)};
    if (count - kept == 1)
        return StringFormatInvariant(
            u"the workbook keeps {0} of its {1} sheets; sheet {1} ({3}) is left out and "
            u"stays as an empty sheet",
            args, 3);
    return StringFormatInvariant(
        u"the workbook keeps {0} of its {1} sheets; sheets {2}-{1} ({3}) are left out and "
        u"stay as empty sheets",
        args, 3);
}

void TBinRecordLoader::ReportStreamEndInSection(bool isGlobals, int64_t recordsEnd, int64_t streamSize,
                                                bool inChart) {
    if (FStreamEndTold) return;
    FStreamEndTold = true;
    std::u16string text = DescribeStreamEnd(recordsEnd, streamSize);
    int32_t sheet = 0;
    // The report of the record the end cuts, or of the STRING it keeps from its formula, tells of
    // the end already: this one only for the sheets left out after it.
    const bool told = FCutByEnd || FEndTold;
    const bool inGlobals = isGlobals || !Dispatcher().CurrentSheet();
    // Cut inside the globals, the stream holds none of the sheets they name.
    const std::u16string left = DescribeSheetsLeftOut(inGlobals ? 0 : GetSheetIndex() + 1);
    if (told && left.empty()) return;
    if (inGlobals) {
        text += u", before the EOF of the workbook globals: they keep the records read before it";
        if (!left.empty()) text += u"; " + left;
    } else {
        sheet = GetSheetIndex() + 1;
        const TMessageArg args[] = {TMessageArg(sheet)};
        text += StringFormatInvariant(inChart ? u", inside an embedded chart of sheet {0}: the chart and "
                                                u"the sheet keep the records read before it"
                                              : u", before the EOF of sheet {0}: the sheet keeps the "
                                                u"records read before it",
                                      args, 0);
        if (!left.empty()) text += u"; " + left;
    }
    // Zeros are no record: the report points at where they begin.
    const bool zeros = FLastHeldId == 0 && FZeroRunEnd == recordsEnd;
    WriteStreamReport(FLastHeldId, zeros ? FZeroRunAt : FLastHeldAt, sheet, text);
}

namespace {

// What a failure says of the record it arose in: the platform's range check, raised by a read past
// the data, says it in the record's terms.
std::u16string WhatFailed(const Exception& e) {
    if (dynamic_cast<const ERangeError*>(&e) && e.Message() == ERangeError().Message())
        return u"a field runs past the end of the record";
    return e.Message();
}

} // namespace

void TBinRecordLoader::RaiseForRecord(const Exception& e, int32_t id, int64_t position) {
    FFailureNamed = true;
    const std::u16string place = DescribeRecord(id, position);
    if (const auto* token = dynamic_cast<const ETokenException*>(&e))
        throw ETokenException(e.Message() + u" (" + place + u")", token->ErrorCode(), token->Token());
    if (const auto* adapter = dynamic_cast<const ETabuloXlsAdapterException*>(&e))
        throw ETabuloXlsAdapterException(e.Message() + u" (" + place + u")", adapter->ErrorCode());
    if (const auto* core = dynamic_cast<const ETabuloCoreException*>(&e))
        throw ETabuloCoreException(e.Message() + u" (" + place + u")", core->ErrorCode());
    // A platform error (a range check of a read past the data) says nothing of where it arose.
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) + u" (" + place +
                                         u"): " + WhatFailed(e),
                                     static_cast<int32_t>(TXlsErr::ErrorReadingRecord));
}

void TBinRecordLoader::RaiseCutByEnd(int32_t held, int32_t announced) {
    const TMessageArg args[] = {TMessageArg(held), TMessageArg(announced)};
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::ErrorReadingRecord, {}, -1) +
                                         StringFormatInvariant(u": the stream ends {0} bytes into a body of {1}", args, 1),
                                     static_cast<int32_t>(TXlsErr::ErrorReadingRecord));
}

void TBinRecordLoader::RaiseNoSectionAt(int32_t sheetIndex) {
    if (FBofReadAt < 0) XlsMessages::RaiseInvalidRecords();
    std::u16string where = u" stands where a section must begin";
    if (sheetIndex >= 0) {
        const TMessageArg args[] = {TMessageArg(sheetIndex + 1)};
        where = StringFormatInvariant(u" stands where the sheet directory places sheet {0}", args, 0);
    }
    FFailureNamed = true;
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (" +
                                         DescribeBiffRecord(FBofReadId, FBofReadAt) + where + u")",
                                     static_cast<int32_t>(TXlsErr::InvalidFile));
}

void TBinRecordLoader::RaiseForRecord(TXlsErr code, int32_t id, int64_t position) {
    RaiseForRecord(ETabuloXlsAdapterException(XlsMessages::FormatMessage(code, {}, -1), static_cast<int32_t>(code)), id,
                   position);
}

bool TBinRecordLoader::EndsEveryLoad(const Exception& e) { return EndsTheLoad(e) || IsEncryptionRefusal(e); }

bool TBinRecordLoader::FailureRefusesWorkbook(const Exception& e, int32_t id, bool unsettled) const {
    if (EndsTheLoad(e) || IsEncryptionRefusal(e)) return false;
    return FFailureNamed || unsettled || IsFrameRecord(id) || IsSharedByOtherCells(id) || BreaksTheStream(e) ||
           !IsDamageOfTheRecord(e);
}

void TBinRecordLoader::LeaveOutFailedRecord(const Exception& e, int32_t id, int64_t position, bool unsettled) {
    if (FFailureNamed || EndsTheLoad(e) || IsEncryptionRefusal(e)) throw;
    if (unsettled || IsFrameRecord(id) || IsSharedByOtherCells(id) || BreaksTheStream(e) || !IsDamageOfTheRecord(e))
        RaiseForRecord(e, id, position);
    // A formula that was not stored: the records after it must not take it for theirs, and its
    // text result goes with it.
    if (id == 0x0006 || id == 0x0206 || id == 0x0406) {
        FDispatcher->Info().LastFormula = nullptr;
        FFormulaLeftOut = true;
    }
    std::u16string what = u" cannot be read whole and is left out from where reading stopped: " + WhatFailed(e);
    // A sheet drawing whose escher data failed keeps the shapes that arrived whole before the
    // damage, and those of the records after it that begin shapes: told when the sheet ends, with
    // how many.
    if (TSheet* sheet = IsBinDrawingRecord(id) ? FDispatcher->CurrentSheet() : nullptr) {
        if (id == 0x00EC) {
            TDrawing* drawing = sheet->Drawing.IfCreated();
            if (drawing && drawing->Damaged()) {
                NoteDrawingTrouble(position, u" cannot be read whole: " + WhatFailed(e) +
                                                 (drawing->Skipping()
                                                      ? u"; reading takes up again at the next record that "
                                                        u"begins a shape"
                                                      : u""));
                return;
            }
        }
        TDrawing* drawing = id == 0x0866 ? sheet->HeaderImages.IfCreated() : nullptr;
        if (drawing && drawing->Damaged())
            what += u"; the drawing keeps " + KeptObjects(*drawing) +
                    u", and its records and objects after the damage are left out";
    }
    ReportRecord(id, position, what);
}

void TBinRecordLoader::RaiseForUnreadRecord(const Exception& e, int32_t id, int64_t position) {
    if (FFailureNamed || EndsTheLoad(e) || IsEncryptionRefusal(e)) throw;
    RaiseForRecord(e, id, position);
}

void TBinRecordLoader::ReportShortRecord(int32_t id, int64_t position, size_t size, size_t fixedSize) {
    const TMessageArg args[] = {TMessageArg(static_cast<int64_t>(size)), TMessageArg(static_cast<int64_t>(fixedSize))};
    ReportRecord(id, position,
                 StringFormatInvariant(u" holds {0} of the {1} bytes of its fields: the fields past its end read as "
                                       u"their defaults",
                                       args, 1));
}

TBinRecordLoader::TFieldCheck TBinRecordLoader::MeasureFields(int32_t id, int32_t generation,
                                                               std::span<const uint8_t> body, bool continued,
                                                               bool chart) {
    if (continued) return {};
    const TFieldLength fields = RecordFieldLength(id, generation, body, chart);
    const auto held = static_cast<int64_t>(body.size());
    if (fields.Bytes < 0 || held == fields.Bytes || (fields.Open && held > fields.Bytes)) return {};
    if (fields.Text && held > fields.Bytes &&
        std::all_of(body.begin() + fields.Bytes, body.end(), [](uint8_t b) { return b == 0; }))
        return {};
    // A defined name cut short is told by its reader, with the text the name keeps in its place.
    if (id == 0x0018 && held < fields.Bytes) return {};
    // Those completed with defaults tell of their own shortness, unless the stream goes on after
    // their fields.
    const bool defaulted = held < fields.Bytes && body.size() < FixedFieldDefaults(id, generation).size();
    return {fields.Bytes, static_cast<int32_t>(held), false, defaulted};
}

void TBinRecordLoader::ReportFieldLengthOff(int32_t id, int64_t position, const TFieldCheck& check) {
    const TMessageArg args[] = {TMessageArg(check.Held), TMessageArg(check.Fields),
                                TMessageArg(check.Held - check.Fields)};
    if (check.Reframed)
        ReportRecord(id, position,
                     StringFormatInvariant(u" states {0} bytes in its header where its fields take {1}, and the record "
                                           u"its length leads to is none: it is read as its fields state, and the "
                                           u"records are read on after them",
                                           args, 1));
    else if (id == 0x000A)
        ReportRecord(id, position,
                     StringFormatInvariant(u" has a body of {0} bytes, which an EOF never has: its section ends there",
                                           args, 0));
    else if (check.Held < check.Fields)
        ReportRecord(id, position,
                     StringFormatInvariant(u" holds {0} of the {1} bytes its fields take: the fields it lacks are "
                                           u"not read",
                                           args, 1));
    else
        ReportRecord(id, position,
                     StringFormatInvariant(u" holds {0} bytes where its fields take {1}: the {2} bytes after them are "
                                           u"not read",
                                           args, 2));
}

void TBinRecordLoader::ReportWideDefaultColumns(int32_t chars) {
    const TMessageArg args[] = {TMessageArg(chars)};
    ReportRecordBeingRead(StringFormatInvariant(
        u": its default column width of {0} characters is more than the 255 a column can take: it is kept as it stands",
        args, 0));
}

void TBinRecordLoader::CheckWindowTopLeft(int32_t firstRow, int32_t firstCol, int32_t generation) {
    const int32_t rows = generation >= 8 ? 65536 : 16384, columns = 256;
    if (firstRow >= 0 && firstRow < rows && firstCol >= 0 && firstCol < columns) [[likely]]
        return;
    const TMessageArg args[] = {TMessageArg(firstRow + 1), TMessageArg(firstCol + 1), TMessageArg(rows),
                                TMessageArg(columns)};
    ReportRecordBeingRead(StringFormatInvariant(
        u": its top-left cell, row {0} and column {1}, lies outside the {2} rows and {3} columns of a sheet: it is "
        u"kept as it stands, and the window names no cell of the sheet at its top left",
        args, 3));
}

void TBinRecordLoader::CheckColumnRun(std::span<const uint8_t> body) {
    if (body.size() < 4) return;
    const int32_t first = LoadUInt16LE(body.data()), last = LoadUInt16LE(body.data() + 2);
    // Column 255, the last of a BIFF sheet, runs on to the end of the larger grid.
    if (first <= (last > 254 ? TColInfoList::Limit : last)) [[likely]]
        return;
    const TMessageArg args[] = {TMessageArg(first + 1), TMessageArg(last + 1)};
    ReportRecordBeingRead(StringFormatInvariant(
        u": its first column {0} lies after its last column {1}: the record is left out", args, 1));
}

namespace {

// XF: font 0, format 0, locked, parent the Normal style, aligned at the bottom, no border, no
// fill (the automatic pattern colours).
constexpr uint8_t DefaultsXf8[] = {0, 0, 0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
constexpr uint8_t DefaultsXf5[] = {0, 0, 0, 0, 0x01, 0, 0x20, 0, 0xC0, 0x20, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DefaultsXf4[] = {0, 0, 0x01, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DefaultsXf3[] = {0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DefaultsXf2[] = {0, 0, 0x40, 0};
// FONT: 10 points, automatic colour, normal weight; the name that follows is read as far as it
// goes (none: an empty name).
constexpr uint8_t DefaultsFont8[] = {0xC8, 0, 0, 0, 0xFF, 0x7F, 0x90, 0x01, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DefaultsFont3[] = {0xC8, 0, 0, 0, 0xFF, 0x7F, 0};
constexpr uint8_t DefaultsFont2[] = {0xC8, 0, 0, 0, 0};
// WINDOW1: the window of a new workbook, its first sheet active.
constexpr uint8_t DefaultsWindow1[] = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0x38, 0, 0, 0, 0, 0, 0x01, 0, 0x58, 0x02};
constexpr uint8_t DefaultsWindow1Old[] = {0, 0, 0, 0, 0xF9, 0x51, 0x47, 0x31, 0};
// WINDOW2 in its short form: grid lines, headings, zeros and outline symbols shown in the automatic
// grid colour. (A record between the short and the long form is no WINDOW2 and is left out.)
constexpr uint8_t DefaultsWindow2[] = {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0};
constexpr uint8_t DefaultsRowHeight[] = {0, 0, 0xFF, 0};
constexpr uint8_t DefaultsRowHeight2[] = {0xFF, 0};
constexpr uint8_t DefaultsWsBool[] = {0xC1, 0x04};
constexpr uint8_t DefaultsGuts[] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t DefaultsCountry[] = {0x01, 0, 0x01, 0};

} // namespace

std::span<const uint8_t> FixedFieldDefaults(int32_t id, int32_t generation) {
    const bool old = generation <= 4;
    switch (id) {
    case 0x00E0: return generation >= 8 ? std::span<const uint8_t>(DefaultsXf8) : std::span<const uint8_t>(DefaultsXf5);
    case 0x0443: return DefaultsXf4;
    case 0x0243: return DefaultsXf3;
    case 0x0043: return old ? std::span<const uint8_t>(DefaultsXf2) : std::span<const uint8_t>();
    case 0x0031: return old ? std::span<const uint8_t>(DefaultsFont2) : std::span<const uint8_t>(DefaultsFont8);
    case 0x0231: return DefaultsFont3;
    case 0x003D: return old ? std::span<const uint8_t>(DefaultsWindow1Old) : std::span<const uint8_t>(DefaultsWindow1);
    case 0x023E: return generation >= 8 ? std::span<const uint8_t>(DefaultsWindow2) : std::span<const uint8_t>();
    case 0x0225: return DefaultsRowHeight;
    case 0x0025: return old ? std::span<const uint8_t>(DefaultsRowHeight2) : std::span<const uint8_t>();
    case 0x0081: return DefaultsWsBool;
    case 0x0080: return DefaultsGuts;
    case 0x008C: return DefaultsCountry;
    default: return {};
    }
}

} // namespace tabulo
