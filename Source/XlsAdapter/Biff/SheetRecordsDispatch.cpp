// The dispatcher's share for protection, merged cells and hyperlinks: the records become the
// model objects of the globals or of the sheet being loaded.
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/MergedCells.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

namespace DispatchId {
constexpr int32_t Protect = 0x0012, Password = 0x0013, WindowProtect = 0x0019, ObjProtect = 0x0063,
                  ScenProtect = 0x00DD, Prot4Rev = 0x01AF, Prot4RevPass = 0x01BC, Feat = 0x0868;
} // namespace DispatchId


// Builds a record with no CONTINUE chain; a caller that has a chain to keep, such as AddFeature,
// calls MakeRecord itself.
template <class T>
TRecordPtr<T> Record(int32_t id, std::span<const uint8_t> body) {
    return MakeRecord<T>(id, BodyBytes(body));
}

// The protection object is made on first use, so a sheet whose stream holds no protection records
// keeps a null Protection.
TSheetProtection& SheetProtectionOf(TSheet& sheet) {
    if (!sheet.Protection) sheet.Protection = std::make_unique<TSheetProtection>();
    return *sheet.Protection;
}

} // namespace

// The same ids serve both levels: with a sheet being loaded the record goes to that sheet,
// otherwise to the workbook globals. A repeated record replaces the one stored before.
void TRecordDispatcher::SetProtectionRecord(int32_t id, std::span<const uint8_t> body) {
    if (FSheet) {
        TSheetProtection& p = SheetProtectionOf(*FSheet);
        switch (id) {
        case DispatchId::Protect: p.Protect = Record<TProtectRecord>(id, body); return;
        case DispatchId::Password: p.Password = Record<TPasswordRecord>(id, body); return;
        case DispatchId::ObjProtect: p.ObjProtect = Record<TObjProtectRecord>(id, body); return;
        case DispatchId::ScenProtect: p.ScenProtect = Record<TScenProtectRecord>(id, body); return;
        // WindowProtect, Prot4Rev and Prot4RevPass have a place in the globals only; met inside a
        // sheet they are kept as plain records.
        default: AddSheetOther(Record<TxBaseRecord>(id, body)); return;
        }
    }
    // Reached only with no sheet, as every case above returns. ObjProtect and ScenProtect have no
    // field here and take the default.
    TWorkbookProtection& p = FGlobals.Protection;
    switch (id) {
    case DispatchId::Protect: p.Protect = Record<TProtectRecord>(id, body); return;
    case DispatchId::Password: p.Password = Record<TPasswordRecord>(id, body); return;
    case DispatchId::WindowProtect: p.WindowProtect = Record<TWindowProtectRecord>(id, body); return;
    case DispatchId::Prot4Rev: p.Prot4Rev = Record<TProt4RevRecord>(id, body); return;
    case DispatchId::Prot4RevPass: p.Prot4RevPass = Record<TProt4RevPassRecord>(id, body); return;
    default: AddGlobalsOther(Record<TxBaseRecord>(id, body)); return;
    }
}

void TRecordDispatcher::SetFileSharing(std::span<const uint8_t> body) {
    // Tested before the record is built; a refused body leaves any FileSharing stored earlier as
    // it was.
    if (!TFileSharingRecord::IsReadable(body)) {
        ReportDroppedRecord(TFileSharingRecord::RecordId, u"the user name runs past the record");
        return;
    }
    FGlobals.FileEncryption.FileSharing = Record<TFileSharingRecord>(TFileSharingRecord::RecordId, body);
}

void TRecordDispatcher::SetWriteProt(std::span<const uint8_t> body) {
    FGlobals.FileEncryption.WriteProt = Record<TWriteProtRecord>(0x0086, body);
}

void TRecordDispatcher::AddFeatureHeader(std::span<const uint8_t> body) {
    // The type of the object that comes back, not the id passed in, decides below whether this
    // header is about sheet protection.
    TRecordPtr<TFeatHdrRecord> header = CreateFeatHdr(TSheetProtectRecord::RecordId, BodyBytes(body));
    if (FSheet)
        if (auto* protect = dynamic_cast<TSheetProtectRecord*>(header.get())) {
            // protect points at the object header owns, so header gives it up before
            // SheetProtectFeature takes it; otherwise two owners would delete it.
            header.release();
            SheetProtectionOf(*FSheet).SheetProtectFeature.reset(protect);
            return;
        }
    AddSheetOther(std::move(header));
}

void TRecordDispatcher::AddFeature(std::span<const uint8_t> body, TRecordPtr<TContinueRecord> chain) {
    // Features other than protection are stored unparsed together with their chain. A protection
    // feature is parsed into a range instead, and its chain serves only to complete the body.
    if (!FSheet || !IsProtectionFeat(body)) {
        AddSheetOther(MakeRecord<TFeatRecord>(DispatchId::Feat, BodyBytes(body), std::move(chain)));
        return;
    }
    // A long list of ranges or a large security descriptor spills into the records that follow.
    const std::optional<std::vector<uint8_t>> joined = JoinFeatChain(body, chain.get());
    if (!joined) {
        ReportDroppedRecord(DispatchId::Feat, u"a continuing record is shorter than its header");
        return;
    }
    std::optional<TProtectedRange> range = ReadProtectedRange(*joined);
    if (!range) {
        ReportDroppedRecord(DispatchId::Feat, u"the protected range runs past the record");
        return;
    }
    // A range the list refuses costs only that range: the exception ends here as a report and
    // loading goes on. Exceptions of other types still pass through.
    try {
        SheetProtectionOf(*FSheet).ProtectedRanges.AddStored(*range);
    } catch (const ETabuloCoreException& e) {
        // A name the list cannot hold (empty, or used twice): the range is left out.
        ReportDroppedRecord(DispatchId::Feat, e.Message());
    }
}

void TRecordDispatcher::AddMergedCells(const TxBaseRecord& record) {
    if (!FSheet) return;
    // One list serves the whole sheet: a further record is loaded into the list the first one
    // created.
    if (!FSheet->MergedCells) FSheet->MergedCells = std::make_unique<TMergedCellList>();
    LoadMergedCells(record, *FSheet->MergedCells);
}

void TRecordDispatcher::AddHyperlink(std::span<const uint8_t> body) {
    // Cleared before anything can fail, so that a tooltip following a dropped link is not attached
    // to the link before it.
    FInfo.LastHyperlink = nullptr;
    if (!FSheet) return;
    TRecordPtr<THLinkRecord> link = THLinkRecord::CreateFromBiff(body);
    if (!link) {
        ReportDroppedRecord(THLinkRecord::RecordId, u"a string or moniker runs past the record");
        return;
    }
    // Equal first and last values pass: they describe a single row or column.
    if (link->FirstRow > link->LastRow || link->FirstCol > link->LastCol) {
        ReportDroppedRecord(THLinkRecord::RecordId, u"inverted range");
        return;
    }
    if (!FSheet->HyperLinks) FSheet->HyperLinks = std::make_unique<THLinkList>();
    // The plain pointer is taken before the move empties link; the list owns the record, and
    // LastHyperlink only lets AddHyperlinkTooltip find it.
    FInfo.LastHyperlink = link.get();
    FSheet->HyperLinks->Add(std::move(link));
}

void TRecordDispatcher::AddHyperlinkTooltip(std::span<const uint8_t> body) {
    // The cast relies on LastHyperlink holding nothing but the THLinkRecord that AddHyperlink
    // stores.
    auto* link = static_cast<THLinkRecord*>(FInfo.LastHyperlink);
    // A link takes one tooltip: a second one in a row finds null here and is reported as dropped.
    FInfo.LastHyperlink = nullptr;
    std::optional<std::u16string> text = TScreenTipRecord::TextFromBiff(body);
    if (!link || !text) {
        // When both the link and the text are missing, the report names the missing link.
        ReportDroppedRecord(TScreenTipRecord::RecordId, link ? u"shorter than its header" : u"its hyperlink was dropped");
        return;
    }
    link->ScreenTip = MakeRecord<TScreenTipRecord>(std::move(*text));
}

} // namespace tabulo
