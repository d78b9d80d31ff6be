// Deleting sheets and defined names: which names formulas still use, and the renumbering of every
// name reference once names are gone.
#include <algorithm>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

// The 0-based names a list refers to by ptgName (ptgNameX goes through the EXTERNSHEET table and
// names other books' names).
template <typename F> void ForEachNameToken(const TParsedTokenList& tokens, F&& f) {
    for (const auto& p : tokens.Tokens()) {
        auto* name = dynamic_cast<TNameToken*>(p.get());
        if (name && !dynamic_cast<TNameXToken*>(name) && !name->IsShared()) f(*name);
    }
}

} // namespace

void TWorkbook::ForEachFormulaList(int32_t skipFirstSheet, int32_t skipCount,
                                   const std::function<void(TParsedTokenList&)>& visit) {
    for (int32_t s = 0; s < FSheets->Count(); ++s) {
        if (s >= skipFirstSheet && s < skipFirstSheet + skipCount) continue;
        TSheet* section = (*FSheets)[s];
        if (!section) continue;
        if (TCellList* cells = section->Cells.IfCreated())
            for (TFormulaRecord* f = cells->FormulaCache().First(); f; f = f->CacheNext()) {
                visit(f->GetTokens());
                if (TArrayRecord* a = f->GetArrayRecord()) visit(a->Tokens());
            }
    }
}

void TWorkbook::MarkNamesInUse(TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount, int32_t skipName) {
    TNameRecordList& names = FGlobals->Names;
    std::vector<int32_t> pending;
    auto mark = [&](const TNameToken& t) {
        const int32_t index = t.NameIndex - 1;
        if (index < 0 || index >= marks.Count || index == skipName) return;
        // A name's own formula is followed only when the name is first marked: names that refer to
        // each other end the walk instead of going round forever.
        if (marks.IsReferenced(index)) return;
        marks.MarkReferenced(index);
        pending.push_back(index);
    };
    ForEachFormulaList(skipFirstSheet, skipCount, [&](TParsedTokenList& tokens) { ForEachNameToken(tokens, mark); });
    // Names that stay refer to the names their formulas use; those of the sheets that go do not
    // count.
    for (int32_t i = 0; i < names.Count(); ++i) {
        const TNameRecord* n = names[i];
        if (!n || i == skipName || (n->SheetIndex >= skipFirstSheet && n->SheetIndex < skipFirstSheet + skipCount))
            continue;
        if (n->Tokens) ForEachNameToken(*n->Tokens, mark);
    }
    while (!pending.empty()) {
        const int32_t index = pending.back();
        pending.pop_back();
        const TNameRecord* n = names[index];
        if (n && n->Tokens) ForEachNameToken(*n->Tokens, mark);
    }
    marks.Ready = true;
}

void TWorkbook::RenumberNames(const TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount) {
    if (!marks.HasDeletions()) return;
    ForEachFormulaList(skipFirstSheet, skipCount,
                       [&](TParsedTokenList& tokens) { TReferenceShift::DeleteNamesInTokens(tokens, marks); });
    for (int32_t i = 0; i < FGlobals->Names.Count(); ++i)
        if (TNameRecord* n = FGlobals->Names[i]; n && n->Tokens) TReferenceShift::DeleteNamesInTokens(*n->Tokens, marks);
    for (int32_t s = 0; s < FSheets->Count(); ++s) {
        if (s >= skipFirstSheet && s < skipFirstSheet + skipCount) continue;
        if (TSheet* section = (*FSheets)[s])
            if (TDataValidationList* v = section->DataValidations.IfCreated()) v->DeleteNames(marks);
    }
}

std::vector<bool> TWorkbook::NamesInUse() {
    TNameRecordList& names = FGlobals->Names;
    TDeletedRanges marks(names.Count(), &names, &FGlobals->References);
    MarkNamesInUse(marks, -1, 0, -1);
    std::vector<bool> used(static_cast<size_t>(names.Count()));
    for (int32_t i = 0; i < names.Count(); ++i) used[static_cast<size_t>(i)] = marks.IsReferenced(i);
    return used;
}

bool TWorkbook::DeleteName(int32_t index) {
    TNameRecordList& names = FGlobals->Names;
    // Any formula or other name that refers to it keeps it, without a definition.
    bool used = false;
    auto look = [&](const TParsedTokenList& tokens) {
        ForEachNameToken(tokens, [&](const TNameToken& t) { used = used || t.NameIndex - 1 == index; });
    };
    ForEachFormulaList(-1, 0, look);
    for (int32_t i = 0; i < names.Count() && !used; ++i)
        if (const TNameRecord* n = names[i]; n && i != index && n->Tokens) look(*n->Tokens);
    if (!names.DeleteName(index, [&](int32_t) { return used; })) return false;
    TDeletedRanges marks(names.Count() + 1, &names, &FGlobals->References);
    marks.AddDeletion(index);
    RenumberNames(marks, -1, 0);
    return true;
}

void TWorkbook::DeleteExternalNames() {
    TNameRecordList& names = FGlobals->Names;
    const TReferences& refs = FGlobals->References;
    for (int32_t i = names.Count() - 1; i >= 0; --i) {
        const TNameRecord* n = names[i];
        if (!n || !n->Tokens) continue;
        bool external = false;
        for (const auto& p : n->Tokens->Tokens()) {
            const int32_t x = p ? p->GetExternSheet() : -1;
            if (x < 0) continue;
            if (x >= refs.ExternRefCount() || !refs.IsLocalSupBook(refs.ExternRef(x).SupBook)) external = true;
        }
        if (external) DeleteName(i);
    }
}

void TWorkbook::DeleteSheets(int32_t position, int32_t count) {
    TWorkbookGlobals& globals = *FGlobals;
    const int32_t sheets = globals.SheetCount();
    if (count <= 0) return;
    // A workbook keeps at least one sheet: one without any cannot be shown or saved.
    if (position < 0 || int64_t(position) + count > sheets || count >= sheets)
        XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {position, 0, sheets - 1});
    if (globals.HasVbaProject()) XlsMessages::RaiseError(TXlsErr::CantDeleteSheetsWithMacros);
    const int32_t active = GetActiveSheet();

    // Which names the formulas that stay still use: only the others go with their sheets.
    TNameRecordList& names = globals.Names;
    TDeletedRanges marks(names.Count(), &names, &globals.References);
    MarkNamesInUse(marks, position, count, -1);
    const std::vector<int32_t> removed =
        names.DeleteSheets(position, count, [&](int32_t i) { return marks.IsReferenced(i); });
    for (int32_t i : removed) marks.AddDeletion(i);
    RenumberNames(marks, position, count);

    globals.References.DeleteSheets(position, count);
    TBoundSheetList& directory = globals.SheetDirectory;
    for (int32_t i = 0; i < count; ++i) {
        directory.DeleteSheet(position);
        if (static_cast<size_t>(position) < directory.TabIds.size())
            directory.TabIds.erase(directory.TabIds.begin() + position);
    }
    FSheets->DeleteSheets(position, count);
    const int32_t left = FSheets->Count();
    int32_t newActive = active >= position + count ? active - count : active >= position ? position : active;
    SetActiveSheet(std::clamp(newActive, 0, std::max(left - 1, 0)));
}

} // namespace tabulo
