/*
 * Accepts only BIFF8 BOF records and builds new ones by patching a fixed 16-byte template. Every
 * constructor taking data checks the version, so the factories pass through the same test as
 * loaded records. The last-saved byte at 13 links reading and writing: the globals factory sets it
 * and GetBofFileVersion turns it into a small version number. The records that must not be stored
 * raise an internal error when copied, saved or measured.
 */
#include "Source/XlsAdapter/Model/BofRecord.h"

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {
// Version 0x0600, globals, build 8106, year 1997, history flags 0x000100C9, lowest version 6,
// last-saved version 4.
std::vector<uint8_t> BofTemplate() {
    return {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};
}
} // namespace

TBOFRecord::TBOFRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> continueRecord)
    : TxBaseRecord(id, std::move(data), std::move(continueRecord)) {
    CheckVersion();
}

TBOFRecord::TBOFRecord(int32_t id, std::vector<uint8_t> data) : TxBaseRecord(id, std::move(data)) { CheckVersion(); }

void TBOFRecord::CheckVersion() const {
    // The size is tested first, so a body too short for a version word raises the same error as a
    // wrong version.
    if (Data.size() < 2 || GetWord(0) != Biff8Version)
        XlsMessages::RaiseError(TXlsErr::UnsupportedOldVersion);
}

int32_t TBOFRecord::GetBofFileVersion() const {
    const int32_t saved = Data.size() > 13 ? Data[13] : 0;
    if (saved <= 3) return 0;
    if (saved == 4) return 1;
    if (saved == 6) return 2;
    if (saved == 7) return 3;
    // Byte 8 is shared by two results and the build decides: 16729 gives 4 and 16730 gives 5.
    if (saved == 8 && Data.size() >= 6 && BuildNumber() <= 16729) return 4;
    return 5;
}

TRecordPtr<TBaseRecord> TBOFRecord::ShallowClone() const { return TRecordPtr<TBaseRecord>(new TBOFRecord(*this)); }

TRecordPtr<TBOFRecord> TBOFRecord::CreateGlobalsBofRecord(int32_t fileVersion, int32_t build) {
    auto bof = MakeRecord<TBOFRecord>(Id, BofTemplate());
    // A build of 0 or less keeps the template's 8106.
    if (build > 0) bof->SetWord(4, static_cast<uint16_t>(build));
    if (fileVersion == 5) {
        bof->Data[13] = 6;
    } else if (fileVersion > 5) {
        // fileVersion is not the number GetBofFileVersion returns: 5 is read back as 2, and a
        // higher one as 3 with a build under 14420.
        if (build < 14420) {
            bof->Data[13] = 7;
            bof->Data[10] = 1;
            // Bits 14 to 17 of the flags at 8 repeat the version in byte 13: 0x0001C0C9 holds 7
            // here, and 0x000200C9 holds 8 in the other branch.
            bof->Data[9] |= 0xC0;
        } else {
            bof->Data[13] = 8;
            bof->Data[10] = 2;
            bof->Data[9] &= 0x3F;
        }
    }
    return bof;
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateSheetBofRecord(int32_t sheetKind) {
    auto bof = MakeRecord<TBOFRecord>(Id, BofTemplate());
    // The template is of the globals type, so the type is always overwritten; kinds other than 1
    // and 3 become worksheets.
    uint16_t type = Worksheet;
    if (sheetKind == 1) type = Chart;
    else if (sheetKind == 3) type = MacroSheet;
    bof->SetWord(2, type);
    return bof;
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateWorksheetBofRecord() { return CreateSheetBofRecord(0); }

TRecordPtr<TBOFRecord> TBOFRecord::ConvertBiff5Bof(std::span<const uint8_t> body) {
    // Only the type survives from the old body; a body under 4 bytes gives type 0.
    const uint16_t type = body.size() >= 4 ? LoadUInt16LE(body.data() + 2) : 0;
    if (type == Globals) return CreateGlobalsBofRecord(4, -1);
    auto bof = MakeRecord<TBOFRecord>(Id, BofTemplate());
    bof->SetWord(2, type);
    return bof;
}

TRecordPtr<TBaseRecord> TNotStorableRecord::DoCopyTo(TSheetInfo*) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

void TNotStorableRecord::SaveToStream(IDataStream&, const TSaveData&, int32_t) const {
    TbuMessages::RaiseError(TTbuErr::InternalError);
}

// Measuring raises too, so such a record has to leave a list before sizes are added up.
int32_t TNotStorableRecord::TotalSize() const { TbuMessages::RaiseError(TTbuErr::InternalError); }

int32_t TNotStorableRecord::TotalSizeNoHeaders() const { TbuMessages::RaiseError(TTbuErr::InternalError); }

} // namespace tabulo
