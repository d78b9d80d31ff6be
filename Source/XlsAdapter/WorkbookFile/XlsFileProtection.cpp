// Passwords and protected ranges. Only the 16-bit verifiers of the binary format are stored;
// nothing here enforces protection.
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

constexpr int32_t ParamIndex = 23;
constexpr int32_t ProtectId = 0x0012, WindowProtectId = 0x0019, Prot4RevId = 0x01AF, WriteProtId = 0x0086;

template <class T>
void SetFlag(TRecordPtr<T>& record, int32_t id, bool value) {
    // A new record starts as two zero bytes, a clear flag word. It is created even when value is
    // false, so a present record does not mean protection, and IsSet tests the flag as well.
    if (!record) record = MakeRecord<T>(id, std::vector<uint8_t>(2, 0));
    record->SetProtected(value);
}

// Whether any of the flag records is present and set.
template <class... T>
bool IsSet(const TRecordPtr<T>&... records) {
    // A missing record counts as not set, and the fold stops at the first one that is set.
    return ((records && records->IsProtected()) || ...);
}

TSheetProtection& ProtectionOf(TSheet& sheet) {
    if (!sheet.Protection) sheet.Protection = std::make_unique<TSheetProtection>();
    return *sheet.Protection;
}

} // namespace

void TXlsFile::SetModifyPassword(std::optional<std::u16string_view> password, bool readOnlyRecommended,
                                 std::u16string_view userName) {
    CheckFileOpen();
    TFileEncryption& f = Globals().FileEncryption;
    // No password at all differs from an empty one, which still writes both records. Both are
    // removed together, and the read-only recommendation goes with FileSharing, where it is
    // stored.
    if (!password) {
        f.WriteProt.reset();
        f.FileSharing.reset();
        return;
    }
    // This record has no data; WriteProtected goes by its presence, together with that of
    // FileSharing.
    f.WriteProt = MakeRecord<TWriteProtRecord>(WriteProtId, std::vector<uint8_t>());
    f.FileSharing = TFileSharingRecord::CreateFromValues(readOnlyRecommended, false, userName, *password);
}

void TXlsFile::SetWorkbookPassword(std::u16string_view password, const TWorkbookProtectionOptions& options) {
    CheckFileOpen();
    TWorkbookProtection& p = Globals().Protection;
    if (!p.Password) p.Password = TPasswordRecord::CreateEmpty();
    p.Password->SetPassword(password);
    // The password alone does not make WorkbookPasswordProtected true: at least one of the flags
    // written by this call must be set too. With Structure and Window both false it answers false.
    SetWorkbookProtectionOptions(options);
}

void TXlsFile::SetSharedWorkbookPassword(std::u16string_view password,
                                         const TSharedWorkbookProtectionOptions& options) {
    CheckFileOpen();
    TWorkbookProtection& p = Globals().Protection;
    if (!p.Prot4RevPass) p.Prot4RevPass = TProt4RevPassRecord::CreateNew();
    p.Prot4RevPass->SetPassword(password);
    // Writes the Prot4Rev flag, which SharedWorkbookPasswordProtected asks for besides the
    // password.
    SetSharedWorkbookProtectionOptions(options);
}

void TXlsFile::SetSheetPassword(std::u16string_view password, const TSheetProtectionOptions& options) {
    TSheet& sheet = ActiveSection();
    TSheetProtection& p = ProtectionOf(sheet);
    if (!p.Password) p.Password = TPasswordRecord::CreateEmpty();
    p.Password->SetPassword(password);
    SetSheetProtectionOptions(options);
}

bool TXlsFile::WriteProtected() {
    CheckFileOpen();
    const TFileEncryption& f = Globals().FileEncryption;
    return f.WriteProt && f.FileSharing;
}

bool TXlsFile::ReadOnlyRecommended() {
    CheckFileOpen();
    const TFileEncryption& f = Globals().FileEncryption;
    return f.FileSharing && f.FileSharing->GetReadOnlyRecommended();
}

void TXlsFile::SetReadOnlyRecommended(bool value) {
    CheckFileOpen();
    TFileEncryption& f = Globals().FileEncryption;
    // No WriteProt record is made here, so a recommendation on its own does not make
    // WriteProtected true.
    if (!f.FileSharing) f.FileSharing = TFileSharingRecord::CreateFromValues(value, true, u"", u"");
    else f.FileSharing->SetReadOnlyRecommended(value);
}

bool TXlsFile::WorkbookPasswordProtected() {
    CheckFileOpen();
    const TWorkbookProtection& p = Globals().Protection;
    return p.Password && p.Password->IsSet() && IsSet(p.Protect, p.WindowProtect);
}

TWorkbookProtectionOptions TXlsFile::WorkbookProtectionOptions() {
    CheckFileOpen();
    const TWorkbookProtection& p = Globals().Protection;
    TWorkbookProtectionOptions o;
    o.Structure = IsSet(p.Protect);
    o.Window = IsSet(p.WindowProtect);
    return o;
}

void TXlsFile::SetWorkbookProtectionOptions(const TWorkbookProtectionOptions& options) {
    CheckFileOpen();
    TWorkbookProtection& p = Globals().Protection;
    // Both flags are written, false ones included, so the options replace the earlier state rather
    // than add to it.
    SetFlag(p.Protect, ProtectId, options.Structure);
    SetFlag(p.WindowProtect, WindowProtectId, options.Window);
}

bool TXlsFile::SharedWorkbookPasswordProtected() {
    CheckFileOpen();
    const TWorkbookProtection& p = Globals().Protection;
    // The size is tested before word 0 is read, as the record may be shorter than two bytes. A
    // zero word counts as no password, and the flag must be set as well.
    return p.Prot4RevPass && p.Prot4RevPass->DataSize() >= 2 && p.Prot4RevPass->GetWord(0) != 0 && IsSet(p.Prot4Rev);
}

TSharedWorkbookProtectionOptions TXlsFile::SharedWorkbookProtectionOptions() {
    CheckFileOpen();
    TSharedWorkbookProtectionOptions o;
    o.SharingWithTrackChanges = IsSet(Globals().Protection.Prot4Rev);
    return o;
}

void TXlsFile::SetSharedWorkbookProtectionOptions(const TSharedWorkbookProtectionOptions& options) {
    CheckFileOpen();
    SetFlag(Globals().Protection.Prot4Rev, Prot4RevId, options.SharingWithTrackChanges);
}

bool TXlsFile::SheetIsProtected() {
    const TSheet& sheet = ActiveSection();
    const TPartView<TSheetProtection> protection(sheet.Protection);
    // The password plays no part here: a sheet with the Protect flag and no password is protected.
    return protection && IsSet(protection->Protect);
}

TSheetProtectionOptions TXlsFile::SheetProtectionOptions() { return ActiveSection().GetProtectionOptions(); }

void TXlsFile::SetSheetProtectionOptions(const TSheetProtectionOptions& options) {
    ActiveSection().SetProtectionOptions(options);
}

int32_t TXlsFile::ProtectedRangeCount() {
    TSheet& sheet = ActiveSection();
    return sheet.Protection.IfCreated() ? sheet.Protection.IfCreated()->ProtectedRanges.Count() : 0;
}

// The list keeps the ranges 1-based, as they are exchanged.
TProtectedRange TXlsFile::GetProtectedRange(int32_t index) {
    // This must come before the dereference below. Without a protection part the count is 0, and
    // the range 1 to 0 admits no index, so the missing part is not reached.
    CheckRange(index, 1, ProtectedRangeCount(), ParamIndex);
    return FActiveSection->Protection->ProtectedRanges.GetItem(index - 1);
}

// Adding may create the protection part, unlike counting and clearing, which leave a sheet without
// one as it is.
void TXlsFile::AddProtectedRange(const TProtectedRange& range) { ProtectionOf(ActiveSection()).ProtectedRanges.Add(range); }

void TXlsFile::DeleteProtectedRange(int32_t index) {
    CheckRange(index, 1, ProtectedRangeCount(), ParamIndex);
    FActiveSection->Protection->ProtectedRanges.Delete(index - 1);
}

void TXlsFile::ClearProtectedRanges() {
    TSheet& sheet = ActiveSection();
    // Clears the ranges alone; the sheet password and its flags stay.
    if (sheet.Protection.IfCreated()) sheet.Protection.IfCreated()->ProtectedRanges.Clear();
}

} // namespace tabulo
