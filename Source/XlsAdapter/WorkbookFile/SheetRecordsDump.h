#pragma once
// The sheet-record facets of the model dump: merged ranges, hyperlinks, and sheet and workbook
// protection. The dump's own JSON writer comes in as a template argument.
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

// filled: the reader of the file fills the model (null otherwise).
template <class TWriter>
void DumpMergedRanges(TWriter& w, const TSheet& sheet, bool filled) {
    w.Key("mergedRanges");
    if (!filled) return w.Null();
    w.BeginArray();
    if (const TMergedCellList* merged = sheet.MergedCells.get())
        for (int32_t i = 0; i < merged->Count(); ++i) {
            const TMergedCell& m = merged->Item(i);
            w.String(DumpRangeText(m.FirstRow, m.FirstCol, m.LastRow, m.LastCol));
        }
    w.EndArray();
}

template <class TWriter>
void DumpHyperlinks(TWriter& w, const TSheet& sheet, bool filled) {
    static constexpr const char* types[] = {"url", "file", "unc", "workbook"};
    w.Key("hyperlinks");
    if (!filled) return w.Null();
    w.BeginArray();
    for (int32_t i = 0; sheet.HyperLinks && i < sheet.HyperLinks->Count(); ++i) {
        const THLinkRecord& link = sheet.HyperLinks->GetItem(i);
        w.BeginObject();
        w.StringKey("range", DumpRangeText(link.FirstRow, link.FirstCol, link.LastRow, link.LastCol));
        w.AsciiKey("type", link.LinkType >= 0 && link.LinkType < 4 ? types[link.LinkType] : "workbook");
        w.StringKey("target", link.Text);
        w.StringKey("textMark", link.TextMark);
        w.StringKey("description", link.Description);
        w.StringKey("targetFrame", link.TargetFrame);
        w.Key("tooltip");
        if (link.ScreenTip) w.String(link.ScreenTip->Text);
        else w.Null();
        w.EndObject();
    }
    w.EndArray();
}

// A verifier as 4 hexadecimal digits, or null for none.
template <class TWriter>
void DumpVerifier(TWriter& w, const char* key, uint16_t verifier) {
    w.Key(key);
    if (verifier == 0) return w.Null();
    w.String(VerifierText(verifier));
}

template <class TWriter>
void DumpWorkbookProtection(TWriter& w, const TWorkbookGlobals& globals) {
    const TWorkbookProtection& p = globals.Protection;
    const TFileEncryption& f = globals.FileEncryption;
    w.Key("protection");
    w.BeginObject();
    w.BoolKey("structure", p.Protect && p.Protect->IsProtected());
    w.BoolKey("windows", p.WindowProtect && p.WindowProtect->IsProtected());
    DumpVerifier(w, "passwordVerifier", p.Password ? p.Password->GetVerifier() : 0);
    w.BoolKey("sharedRevisions", p.Prot4Rev && p.Prot4Rev->IsProtected());
    DumpVerifier(w, "sharedPasswordVerifier",
                 p.Prot4RevPass && p.Prot4RevPass->DataSize() >= 2 ? p.Prot4RevPass->GetWord(0) : 0);
    w.BoolKey("readOnlyRecommended", f.FileSharing && f.FileSharing->GetReadOnlyRecommended());
    w.BoolKey("writeReserved", f.WriteProt != nullptr);
    w.Key("writeReservedBy");
    if (f.FileSharing) w.String(f.FileSharing->GetUserName());
    else w.Null();
    w.EndObject();
}

template <class TWriter>
void DumpSheetProtection(TWriter& w, const TSheet& sheet, bool filled) {
    w.Key("protection");
    if (!filled) return w.Null();
    static constexpr const char* actions[] = {"formatCells", "formatColumns", "formatRows", "insertColumns",
                                              "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows",
                                              "selectLockedCells", "sort", "autoFilter", "pivotTables",
                                              "selectUnlockedCells"};
    const TSheetProtectionOptions o = sheet.GetProtectionOptions();
    const TSheetProtection* p = sheet.Protection.get();
    w.BeginObject();
    w.BoolKey("contents", o.Contents);
    w.BoolKey("objects", o.Objects);
    w.BoolKey("scenarios", o.Scenarios);
    for (int32_t bit = 2; bit <= 14; ++bit) w.BoolKey(actions[bit - 2], o.Action(bit));
    DumpVerifier(w, "passwordVerifier", p && p->Password ? p->Password->GetVerifier() : 0);
    w.Key("protectedRanges");
    w.BeginArray();
    for (int32_t i = 0; p && i < p->ProtectedRanges.Count(); ++i) {
        const TProtectedRange& r = p->ProtectedRanges.GetItem(i);
        w.BeginObject();
        w.StringKey("name", r.Name);
        w.Key("ranges");
        w.BeginArray();
        for (const TXlsCellRange& c : r.Ranges) w.String(DumpRangeText(c.Top - 1, c.Left - 1, c.Bottom - 1, c.Right - 1));
        w.EndArray();
        w.Key("passwordVerifier");
        if (r.PasswordHash.empty()) w.Null();
        else w.String(r.PasswordHash);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The sheet keys of this file; false for any other key. filled: the file's reader fills these
// models (the package reader does not yet).
template <class TWriter>
bool SheetRecordFacet(TWriter& w, const TSheet& sheet, std::string_view key, bool filled) {
    if (key == "mergedRanges")
        DumpMergedRanges(w, sheet, filled);
    else if (key == "hyperlinks")
        DumpHyperlinks(w, sheet, filled);
    else if (key == "protection")
        DumpSheetProtection(w, sheet, filled);
    else
        return false;
    return true;
}

} // namespace tabulo
