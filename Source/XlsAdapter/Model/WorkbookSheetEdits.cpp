// Deleting sheets and defined names: which names formulas still use, and the renumbering of every
// name reference once names are gone.
#include <algorithm>
#include <vector>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Formulas/RefTokens.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/SheetAnchorSizes.h"
#include "Source/XlsAdapter/Features/PivotTables.h"
#include "Source/XlsAdapter/Features/SortAndFilter.h"
#include "Source/XlsAdapter/Features/Tables.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/DeletedRanges.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/PageBreaks.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

bool IsLocalEntry(const TReferences& refs, int32_t externSheet) {
    return externSheet >= 0 && externSheet < refs.ExternRefCount() &&
           refs.IsLocalSupBook(refs.ExternRef(externSheet).SupBook);
}

// The tokens of a list that name a defined name of this workbook: ptgName, and ptgNameX through an
// EXTERNSHEET entry of this workbook (a sheet-qualified name); other books' names are theirs.
template <typename F> void ForEachNameToken(const TParsedTokenList& tokens, const TReferences& refs, F&& f) {
    for (const auto& p : tokens.Tokens()) {
        auto* name = dynamic_cast<TNameToken*>(p.get());
        if (!name || name->IsShared()) continue;
        if (auto* x = dynamic_cast<TNameXToken*>(name); x && !IsLocalEntry(refs, x->ExternSheet)) continue;
        f(*name);
    }
}

// Name references renumbered once names are gone, this workbook's ptgNameX included.
void RenumberNameTokens(TParsedTokenList& tokens, const TDeletedRanges& marks, const TReferences& refs) {
    TReferenceShift::DeleteNamesInTokens(tokens, marks, [&refs](int32_t x) { return IsLocalEntry(refs, x); });
}

// A part that holds something: created and not empty. A part that a read created holds nothing,
// so every part judged here must say whether it is empty.
template <typename T> bool Holds(const TSheetPart<T>& part) {
    static_assert(sizeof(T) > 0, "the part's class must be complete here");
    const T* p = part.IfCreated();
    if (!p) return false;
    if constexpr (requires { p->Count(); })
        return p->Count() > 0;
    else {
        static_assert(requires { p->IsEmpty(); }, "a part judged by its content tells whether it is empty");
        return !p->IsEmpty();
    }
}

// The first part of the sheet a copy cannot carry yet, or null: its copy would silently lose it.
const char16_t* PartACopyLoses(const TSheet& sheet) {
    if (sheet.GetSheetType() != SheetTypeWorksheet) return u"a sheet that is not a worksheet";
    if (Holds(sheet.Tables) || Holds(sheet.SingleCellTables) || Holds(sheet.XlsxQueryTables)) return u"tables";
    if (Holds(sheet.HeaderImages)) return u"header or footer pictures";
    if (Holds(sheet.PivotViews) || Holds(sheet.XlsxPivotTables)) return u"pivot tables";
    if (Holds(sheet.QueryTables) || Holds(sheet.DataConnections)) return u"queries";
    if (Holds(sheet.Timelines) || Holds(sheet.ChartDef)) return u"charts or timelines";
    if (sheet.HasAutoFilter()) return u"an autofilter";
    return nullptr;
}

} // namespace

void TWorkbook::ForEachFormulaList(int32_t skipFirstSheet, int32_t skipCount,
                                   const std::function<void(TParsedTokenList&)>& visit, bool objects) {
    for (int32_t s = 0; s < FSheets->Count(); ++s) {
        if (s >= skipFirstSheet && s < skipFirstSheet + skipCount) continue;
        TSheet* section = (*FSheets)[s];
        if (!section) continue;
        if (TCellList* cells = section->Cells.IfCreated())
            for (TFormulaRecord* f = cells->FormulaCache().First(); f; f = f->CacheNext()) {
                visit(f->GetTokens());
                if (TArrayRecord* a = f->GetArrayRecord()) visit(a->Tokens());
            }
        // Validations and conditional formats use names too: a name only they use stays, and
        // their tokens follow the renumbering.
        if (TDataValidationList* v = section->DataValidations.IfCreated())
            for (int32_t i = 0; i < v->Count(); ++i)
                for (TParsedTokenList* tokens : {v->GetItem(i).Formula1.get(), v->GetItem(i).Formula2.get()})
                    if (tokens) visit(*tokens);
        if (const TConditionalFormatDXFList* formats = section->ConditionalFormats.IfCreated())
            formats->ForEachFormulaList(visit);
        // So do charts (series, labels, titles), controls (links, input ranges, macros) and text
        // boxes linked to a cell.
        if (objects) ForEachSheetObjectFormula(*section, visit);
    }
}

void TWorkbook::MarkNamesInUse(TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount, int32_t skipName) {
    TNameRecordList& names = FGlobals->Names;
    std::vector<int32_t> pending;
    auto mark = [&](TNameToken& t) {
        const int32_t index = t.NameIndex - 1;
        if (index < 0 || index >= marks.Count || index == skipName) return;
        // A name's own formula is followed only when the name is first marked: names that refer to
        // each other end the walk instead of going round forever.
        if (marks.IsReferenced(index)) return;
        marks.MarkReferenced(index);
        pending.push_back(index);
    };
    const TReferences& refs = FGlobals->References;
    ForEachFormulaList(skipFirstSheet, skipCount, [&](TParsedTokenList& tokens) { ForEachNameToken(tokens, refs, mark); });
    // Names that stay refer to the names their formulas use; those of the sheets that go do not
    // count.
    for (int32_t i = 0; i < names.Count(); ++i) {
        const TNameRecord* n = names[i];
        if (!n || i == skipName || (n->SheetIndex >= skipFirstSheet && n->SheetIndex < skipFirstSheet + skipCount))
            continue;
        if (n->Tokens) ForEachNameToken(*n->Tokens, refs, mark);
    }
    while (!pending.empty()) {
        const int32_t index = pending.back();
        pending.pop_back();
        const TNameRecord* n = names[index];
        if (n && n->Tokens) ForEachNameToken(*n->Tokens, refs, mark);
    }
    marks.Ready = true;
}

void TWorkbook::RenumberNames(const TDeletedRanges& marks, int32_t skipFirstSheet, int32_t skipCount) {
    if (!marks.HasDeletions()) return;
    const TReferences& refs = FGlobals->References;
    ForEachFormulaList(
        skipFirstSheet, skipCount, [&](TParsedTokenList& tokens) { RenumberNameTokens(tokens, marks, refs); }, false);
    for (int32_t s = 0; s < FSheets->Count(); ++s)
        if (TSheet* section = (*FSheets)[s]; section && (s < skipFirstSheet || s >= skipFirstSheet + skipCount))
            DeleteNamesInSheetObjectFormulas(*section, marks);
    for (int32_t i = 0; i < FGlobals->Names.Count(); ++i)
        if (TNameRecord* n = FGlobals->Names[i]; n && n->Tokens) RenumberNameTokens(*n->Tokens, marks, refs);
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
        ForEachNameToken(tokens, FGlobals->References, [&](TNameToken& t) { used = used || t.NameIndex - 1 == index; });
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
            if (!IsLocalEntry(refs, x)) external = true;
        }
        if (external) DeleteName(i);
    }
}

void TWorkbook::DeleteSheets(int32_t position, int32_t count) {
    TWorkbookGlobals& globals = *FGlobals;
    const int32_t sheets = globals.SheetCount();
    if (position < 0 || position > sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {position, 0, sheets});
    // A count reaching past the last sheet deletes up to it.
    const int32_t asked = count;
    count = static_cast<int32_t>(std::min<int64_t>(count, sheets - position));
    if (count <= 0) return;
    // A workbook keeps at least one sheet: one without any cannot be shown or saved. The message
    // counts sheets from 1, as the user does.
    if (count >= sheets)
        XlsMessages::RaiseError(TXlsErr::TooManySheetsToDelete, {int64_t{position} + 1, int64_t{position} + asked, int64_t{sheets}});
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

std::unique_ptr<TSheet> TWorkbook::CopySheetShallow(int32_t source) const {
    const int32_t sheets = FSheets->Count();
    if (source < 0 || source >= sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {source, 0, sheets - 1});
    TSheet& from = *(*FSheets)[source];
    if (Holds(from.ChartDef)) throw ETabuloException(u"A sheet that holds charts or timelines cannot be copied.");
    std::unique_ptr<TSheet> to = from.CreateSimilar(FGlobals.get(), false, TSheet::NewSheetId(), false);
    TSheetInfo info(-1, true, to.get(), &from, FGlobals.get(), FGlobals.get(), -1, source);
    if (const TBOFRecord* bof = from.GetBOF()) to->SetBOF(TBaseRecord::CloneAs(bof, &info));
    if (const TSheetGlobals* g = from.SheetGlobals.IfCreated()) to->SheetGlobals = g->CloneFor(&info);
    if (const TPageSetup* setup = from.PageSetup.IfCreated()) to->PageSetup->CopyFrom(*setup, &info);
    if (const TSheetProtection* p = from.Protection.IfCreated()) {
        TSheetProtection& q = *to->Protection;
        q.Protect = TBaseRecord::CloneAs(p->Protect.get(), &info);
        q.ScenProtect = TBaseRecord::CloneAs(p->ScenProtect.get(), &info);
        q.ObjProtect = TBaseRecord::CloneAs(p->ObjProtect.get(), &info);
        q.Password = TBaseRecord::CloneAs(p->Password.get(), &info);
        q.SheetProtectFeature = TBaseRecord::CloneAs(p->SheetProtectFeature.get(), &info);
    }
    if (const TWindow* w = from.Window.IfCreated()) {
        to->Window = w->Clone(&info);
        to->SetSelected(false);
    }
    if (const TColInfoList* cols = from.ColumnInfo.IfCreated()) to->ColumnInfo->DefaultColWidthChars = cols->DefaultColWidthChars;
    to->EnsureRequiredRecords();
    return to;
}

void TWorkbook::CopySheet(int32_t source, int32_t position) {
    TWorkbookGlobals& globals = *FGlobals;
    const int32_t sheets = globals.SheetCount();
    if (source < 0 || source >= sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {source, 0, sheets - 1});
    if (position < 0 || position > sheets) XlsMessages::RaiseError(TXlsErr::InvalidSheetNumber, {position, 0, sheets});
    if (const char16_t* lost = PartACopyLoses(*(*FSheets)[source]))
        throw ETabuloException(u"A sheet that holds " + std::u16string(lost) + u" cannot be copied.");
    CheckSheetDrawingCopy(*(*FSheets)[source], nullptr);

    InsertEmptySheets(position, 1);
    if (source >= position) ++source;
    const TSheet& from = *(*FSheets)[source];
    TSheet& to = *(*FSheets)[position];
    TSheetInfo info(position, true, &to, const_cast<TSheet*>(&from), FGlobals.get(), FGlobals.get(), position, source);
    if (const TCellList* cells = from.Cells.IfCreated()) to.Cells->CopyCellsFrom(*cells, &info);
    if (const TColInfoList* cols = from.ColumnInfo.IfCreated()) to.ColumnInfo->CopyFrom(*cols);
    if (const TMergedCellList* merged = from.MergedCells.IfCreated()) to.MergedCells->CopyFrom(*merged);
    if (const THLinkList* links = from.HyperLinks.IfCreated()) to.HyperLinks->CopyFrom(*links);
    if (const TPageSetup* setup = from.PageSetup.IfCreated()) to.PageSetup->CopyFrom(*setup, &info);
    // Breaks, default row height, outline gutters and sheet options.
    if (const TSheetGlobals* g = from.SheetGlobals.IfCreated()) to.SheetGlobals = g->CloneFor(&info);
    // Panes, zoom and selection; the copy is not selected beside the sheet the user is on.
    if (const TWindow* w = from.Window.IfCreated()) {
        to.Window = w->Clone(&info);
        to.SetSelected(false);
    }
    if (const TCustomViewList* views = from.CustomViews.IfCreated()) to.CustomViews = views->CloneFor(&info);
    if (const TConditionalFormatDXFList* formats = from.ConditionalFormats.IfCreated())
        to.ConditionalFormats->CopyFrom(*formats);
    if (const TDataValidationList* validations = from.DataValidations.IfCreated())
        to.DataValidations->CopyFrom(*validations);
    // Objects keep their ids in the copy's drawing, so the copied notes find their boxes by them.
    info.NextCopyCounter();
    const TCopiedGen gen = info.GetCopiedGen();
    CopySheetDrawing(const_cast<TSheet&>(from), to, TCopyKey{static_cast<int64_t>(gen.Counter), gen.Generation});
    if (const TNoteList* notes = from.Notes.IfCreated(); notes && notes->Count() > 0) {
        TNoteList& copies = *to.Notes;
        notes->ForEach([&](const TNoteRecord& n) {
            TRecordPtr<TNoteRecord> copy = TBaseRecord::CloneAs(&n, &info);
            copy->ObjId = n.ObjId;
            copies.AddToRow(TCell::Create(n.Col, TNoteRecordList::NoXF, std::move(copy)), n.Row);
        });
        copies.FixAfterLoad(to.Drawing.IfCreated());
    }

    // The copy's own names: those of the source sheet, scoped to the copy.
    TNameRecordList& names = globals.Names;
    const int32_t nameCount = names.Count();
    for (int32_t i = 0; i < nameCount; ++i) {
        const TNameRecord* n = names[i];
        if (!n || n->SheetIndex != source) continue;
        TRecordPtr<TNameRecord> copy = TBaseRecord::CloneAs(n, &info);
        copy->SheetIndex = position;
        names.Add(std::move(copy));
    }
    // References of the copy (its cells and its names) to the source sheet name the copy, and its
    // names point at the copy's names of the same text.
    TReferences& refs = globals.References;
    auto repoint = [&](TParsedTokenList& tokens) {
        for (const auto& p : tokens.Tokens()) {
            TBaseParsedToken* tok = p.get();
            if (!tok || tok->IsShared()) continue;
            if (auto* name = dynamic_cast<TNameToken*>(tok); name && !dynamic_cast<TNameXToken*>(name)) {
                const TNameRecord* target = name->NameIndex >= 1 && name->NameIndex <= names.Count() ? names[name->NameIndex - 1] : nullptr;
                if (target && target->SheetIndex == source) {
                    const int32_t local = names.FindNameIndex(position, target->GetName());
                    if (local >= 0) name->NameIndex = local + 1;
                }
                continue;
            }
            const int32_t x = tok->GetExternSheet();
            if (x >= 0 && x < refs.ExternRefCount() && refs.GetLocalSheetIndex(x) == source &&
                (dynamic_cast<TRef3dToken*>(tok) || dynamic_cast<TArea3dToken*>(tok)))
                tok->SetExternSheet(refs.AddLocalSingleSheetRef(globals.SheetCount(), position));
        }
    };
    if (TCellList* cells = to.Cells.IfCreated())
        for (TFormulaRecord* f = cells->FormulaCache().First(); f; f = f->CacheNext()) {
            repoint(f->GetTokens());
            if (TArrayRecord* a = f->GetArrayRecord()) repoint(a->Tokens());
        }
    for (int32_t i = nameCount; i < names.Count(); ++i)
        if (TNameRecord* n = names[i]; n && n->Tokens) repoint(*n->Tokens);
    if (TConditionalFormatDXFList* formats = to.ConditionalFormats.IfCreated()) formats->ForEachFormulaList(repoint);
    if (TDataValidationList* validations = to.DataValidations.IfCreated())
        for (int32_t i = 0; i < validations->Count(); ++i)
            for (TParsedTokenList* tokens : {validations->GetItem(i).Formula1.get(), validations->GetItem(i).Formula2.get()})
                if (tokens) repoint(*tokens);
    ForEachSheetObjectFormula(to, repoint);
}

} // namespace tabulo
