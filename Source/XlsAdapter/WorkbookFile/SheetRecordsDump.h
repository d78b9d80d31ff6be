#pragma once
// The sheet-record pieces of the model dump: range texts, verifiers and the workbook's protection
// (merged ranges, hyperlinks and sheet protection are read through the workbook file, in
// ModelDumpFileFacets.cpp). The dump's own JSON writer comes in as a template argument.
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

// A1 text of 0-based bounds: "C5" for one cell, "B2:D4" otherwise.
inline std::u16string DumpRangeText(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    std::u16string s = TCellAddress::Create(top + 1, left + 1).CellRef();
    if (top != bottom || left != right) s += u':' + TCellAddress::Create(bottom + 1, right + 1).CellRef();
    return s;
}

// A verifier as 4 hexadecimal digits, or null for none.
template <class TWriter>
void DumpVerifier(TWriter& w, const char* key, uint16_t verifier) {
    w.Key(key);
    if (verifier == 0) return w.Null();
    w.String(VerifierText(verifier));
}

// The salted hash of a package's password as stored, or null for none.
template <class TWriter>
void DumpPasswordHash(TWriter& w, const char* key, const TPasswordRecord* password) {
    w.Key(key);
    if (!password || !password->HasHash()) return w.Null();
    w.BeginObject();
    w.Key("algorithm");
    w.String(password->AlgorithmName);
    w.Key("hash");
    w.String(password->HashValue);
    w.Key("salt");
    w.String(password->SaltValue);
    w.Key("spinCount");
    w.Int(password->SpinCount);
    w.EndObject();
}

// The flags through the workbook file's protection operations, the verifiers and the reservation
// from the records, which no operation reads.
template <class TWriter, class TFile>
void DumpWorkbookProtection(TWriter& w, TFile& file) {
    const TWorkbookGlobals& globals = file.Workbook().Globals();
    const TWorkbookProtection& p = globals.Protection;
    const TFileEncryption& f = globals.FileEncryption;
    const auto options = file.WorkbookProtectionOptions();
    w.Key("protection");
    w.BeginObject();
    w.BoolKey("structure", options.Structure);
    w.BoolKey("windows", options.Window);
    DumpVerifier(w, "passwordVerifier", p.Password ? p.Password->GetVerifier() : 0);
    DumpPasswordHash(w, "passwordHash", p.Password.get());
    w.BoolKey("sharedRevisions", file.SharedWorkbookProtectionOptions().SharingWithTrackChanges);
    DumpVerifier(w, "sharedPasswordVerifier",
                 p.Prot4RevPass && p.Prot4RevPass->DataSize() >= 2 ? p.Prot4RevPass->GetWord(0) : 0);
    w.BoolKey("readOnlyRecommended", file.ReadOnlyRecommended());
    w.BoolKey("writeReserved", f.WriteProt != nullptr);
    w.Key("writeReservedBy");
    if (f.FileSharing) w.String(f.FileSharing->GetUserName());
    else w.Null();
    DumpVerifier(w, "writeReservationVerifier", f.FileSharing ? f.FileSharing->GetVerifier() : 0);
    w.EndObject();
}

} // namespace tabulo
