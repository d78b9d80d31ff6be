/*
 * Keeps a list of data validations, each with its settings, up to two parsed formulas and the
 * ranges it covers. Setting a validation cuts its cells out of the others, then adds them to the
 * first entry with equal settings or to a new entry. An index by settings hash and by range
 * position spares both steps a full scan; it holds raw pointers, so code that changes the list
 * behind it sets FIndexStale and the next user rebuilds it. Inserting, deleting and moving cells
 * goes through EditEach, which edits the ranges first and then shifts the formulas.
 */
#include "Source/XlsAdapter/Features/DataValidation.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Formulas/ReferenceShift.h"
#include "Source/XlsAdapter/Model/CellRecords.h"

namespace tabulo {

namespace {

// Counted in UTF-16 units of the formula text, before parsing; a text of exactly 255 passes.
constexpr int32_t MaxFormulaChars = 255;

std::unique_ptr<TRangeValuesList> NewValidationRanges() {
    return std::make_unique<TRangeValuesList>(TDataValidation::RangesPerRecord, true, true, true, true);
}

bool SameFormula(const TParsedTokenList* a, const TParsedTokenList* b) {
    // With a null on either side the pointers are equal only if both are null, so a missing
    // formula matches only a missing formula.
    if (!a || !b) return a == b;
    return a->SameTokens(b);
}

// resultClass: 1 reference (list sources), 0 value.
std::unique_ptr<TParsedTokenList> ParseValidationFormula(const std::u16string& text, const ICellList* cellList,
                                                         int32_t sheetIndex, int32_t resultClass, bool fileReading,
                                                         const std::optional<TCellAddress>& base) {
    IFormulaWorkbook* workbook = cellList ? cellList->GetFormulaWorkbook() : nullptr;
    // A null cellList ends here too, so a validation can be created without a cell list only when
    // both of its formula texts are empty.
    if (!workbook) TbuMessages::RaiseError(TTbuErr::InternalError);
    auto parser = TFormulaConvertTextToInternal::CreateForSheet(*workbook, sheetIndex, text, true, nullptr,
                                                                resultClass, false);
    if (fileReading) parser->SetFileReadingMode(nullptr);
    // Relative references are kept as offsets from the validation's first cell, whoever adds it.
    if (base) parser->SetBaseCell(base->Row, base->Col);
    parser->SetBookRefsByName();
    parser->Parse();
    return parser->GetParsedTokens();
}

} // namespace

TDataValidation::TDataValidation() : TRangeEntry(NewValidationRanges()) {}

// A cleared validation has Type 0 and no formulas, a state that CheckFormulas accepts. ErrorStyle
// goes back to 2, not to 0.
void TDataValidation::Clear() {
    Ranges->Clear();
    Type = Operator = 0;
    Formula1.reset();
    Formula2.reset();
    AllowBlank = DropDownShown = ListIsLiteral = ShowErrorMessage = ShowInputMessage = false;
    ErrorTitle.clear();
    ErrorText.clear();
    PromptTitle.clear();
    PromptText.clear();
    ErrorStyle = 2;
    ImeMode = 0;
    Formula1HeaderWord = Formula2HeaderWord = 0;
}

// Builds a validation without ranges; the caller adds them. An empty formula text leaves the
// formula null, and CheckFormulas then decides whether the type can do without it. When reading a
// file, both that check and the length limit are skipped.
std::unique_ptr<TDataValidation> TDataValidation::CreateFromInfo(const TDataValidationInfo& info,
                                                                 const ICellList* cellList, int32_t sheetIndex,
                                                                 bool fileReading,
                                                                 const std::optional<TCellAddress>& base,
                                                                 bool recovery) {
    (void)recovery;
    auto v = std::make_unique<TDataValidation>();
    v->Type = info.Type;
    v->Operator = info.Operator;
    v->AllowBlank = info.AllowBlank;
    v->DropDownShown = info.DropDownShown;
    v->ListIsLiteral = info.ListIsLiteral;
    v->ShowErrorMessage = info.ShowErrorMessage;
    v->ErrorTitle = info.ErrorTitle;
    v->ErrorText = info.ErrorText;
    v->ShowInputMessage = info.ShowInputMessage;
    v->PromptTitle = info.PromptTitle;
    v->PromptText = info.PromptText;
    v->ErrorStyle = info.ErrorStyle;
    v->ImeMode = info.ImeMode;
    // The length limit is one of writing a validation: a file that holds a longer formula is read
    // as it stands.
    auto tooLong = [&](const std::u16string& f) { return !fileReading && int32_t(f.size()) > MaxFormulaChars; };
    if (!info.Formula1.empty()) {
        if (tooLong(info.Formula1)) XlsMessages::RaiseError(TXlsErr::ValidationFormula1TooLong, {info.Formula1});
        v->Formula1 = ParseValidationFormula(info.Formula1, cellList, sheetIndex, info.Type == 3 ? 1 : 0,
                                             fileReading, base);
    }
    if (!info.Formula2.empty()) {
        if (tooLong(info.Formula2)) XlsMessages::RaiseError(TXlsErr::ValidationFormula2TooLong, {info.Formula2});
        v->Formula2 = ParseValidationFormula(info.Formula2, cellList, sheetIndex, 0, fileReading, base);
    }
    if (!fileReading) v->CheckFormulas();
    return v;
}

// Ranges, ListIndex and the two header words are left out of the comparison. Whatever SettingsHash
// mixes in must be compared here as well: if it hashed something this method ignores, equal
// validations could get different hashes and SetValidation would not find the match. The reverse,
// a field compared but not hashed, only costs more collisions.
bool TDataValidation::SameSettings(const TDataValidation& o) const {
    return Type == o.Type && Operator == o.Operator && AllowBlank == o.AllowBlank && DropDownShown == o.DropDownShown &&
           ListIsLiteral == o.ListIsLiteral && ErrorStyle == o.ErrorStyle && ImeMode == o.ImeMode &&
           ShowErrorMessage == o.ShowErrorMessage && ErrorTitle == o.ErrorTitle && ErrorText == o.ErrorText &&
           ShowInputMessage == o.ShowInputMessage && PromptTitle == o.PromptTitle && PromptText == o.PromptText &&
           SameFormula(Formula1.get(), o.Formula1.get()) && SameFormula(Formula2.get(), o.Formula2.get());
}

namespace {

// The old value is shifted into the new one, so the result depends on the order of the calls:
// equal settings hash alike only if they are mixed in the same order.
void HashMix(size_t& h, size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// Token lists that SameTokens finds equal hash alike: ids in order, and the values of the tokens
// whose SameToken compares them.
size_t TokensHash(const TParsedTokenList* tokens) {
    // A missing formula gets a fixed value. A token list that happens to hash to the same number
    // does no more than collide, since SameSettings has the last word.
    if (!tokens) return 0x51;
    size_t h = size_t(tokens->Count());
    for (const TParsedTokenPtr& t : tokens->Tokens()) {
        HashMix(h, size_t(uint32_t(t->GetId())));
        if (const auto* s = dynamic_cast<const TStrDataToken*>(t.get())) {
            HashMix(h, std::hash<std::u16string>()(s->Value));
        } else if (const auto* n = dynamic_cast<const TNumDataToken*>(t.get())) {
            // Zero and NaN add nothing beyond the token id. 0.0 and -0.0 compare equal, and NaN,
            // the one value that differs from itself, has many bit patterns that could hash apart.
            if (n->Value != 0 && n->Value == n->Value) HashMix(h, std::hash<double>()(n->Value));
        } else if (const auto* i = dynamic_cast<const TIntDataToken*>(t.get())) {
            HashMix(h, size_t(uint32_t(i->Value)));
        }
    }
    return h;
}

} // namespace

size_t TDataValidation::SettingsHash() const {
    size_t h = size_t(Type) * 31 + size_t(Operator);
    // Each flag has its own bit: AllowBlank and ListIsLiteral alone give 1 | 4 = 5.
    HashMix(h, size_t(AllowBlank) | size_t(DropDownShown) << 1 | size_t(ListIsLiteral) << 2 |
                   size_t(ShowErrorMessage) << 3 | size_t(ShowInputMessage) << 4);
    // An ErrorStyle of 2 with an ImeMode of 1 gives 2 * 64 + 1 = 129; pairs stay distinct while
    // ImeMode is below 64.
    HashMix(h, size_t(ErrorStyle) * 64 + size_t(ImeMode));
    for (const std::u16string* t : {&ErrorTitle, &ErrorText, &PromptTitle, &PromptText})
        HashMix(h, std::hash<std::u16string>()(*t));
    HashMix(h, TokensHash(Formula1.get()));
    HashMix(h, TokensHash(Formula2.get()));
    return h;
}

// Changes the ranges only. The list's index is not told, so SetValidation files the new range
// itself with IndexRange.
void TDataValidation::AddRange(const TXlsCellRange& range) {
    auto r = std::make_unique<TExcelRange>();
    r->FromCellRange(range, false);
    Ranges->AddMerged(std::move(r));
}

// Type 0 needs no formula. Types 3 and 7 need only the first, whatever the operator. The other
// types need the second as well when the operator is 0 or 1: Type 1 with Operator 0 needs both,
// while Type 1 with Operator 3 passes with Formula1 alone.
void TDataValidation::CheckFormulas() const {
    if (!Formula1 && Type != 0) XlsMessages::RaiseError(TXlsErr::ValidationFormula1Null);
    if (!Formula2 && Type != 0 && Type != 3 && Type != 7 && (Operator == 0 || Operator == 1))
        XlsMessages::RaiseError(TXlsErr::ValidationFormula2Null);
}

// ---- the list ----

TDataValidationList::THeader TDataValidationList::CreateDefaultHeader() {
    THeader h{};
    // Bytes 0 to 9, which hold the prompt flag and both window positions, stay zero. Bytes 10 to
    // 13 become 0xFF, so ObjectId gives 0xFFFFFFFF for a default header, just as it does without
    // one.
    for (size_t i = 10; i < HeaderSize; ++i) h[i] = 0xFF;
    return h;
}

void TDataValidationList::LoadHeader(std::span<const uint8_t> body) {
    // A short body keeps what it has over the default header.
    THeader h = CreateDefaultHeader();
    // Bytes beyond HeaderSize are ignored. An empty body still stores a header, the default one.
    if (!body.empty()) std::memcpy(h.data(), body.data(), std::min<size_t>(body.size(), HeaderSize));
    FHeader = h;
}

// Takes ownership and appends without looking for equal settings or overlapping cells;
// SetValidation does that work.
int32_t TDataValidationList::Add(std::unique_ptr<TDataValidation> validation) {
    FItems.push_back(std::move(validation));
    FIndexStale = true;
    return Count() - 1;
}

// Must walk FItems in list order, because AddToIndex hands out rising sequence numbers and
// SetValidation takes the lowest as the first in the list. The old entries are cleared first, as
// they may point at validations that are gone.
void TDataValidationList::RebuildIndex() {
    FBySettings.clear();
    FShortRanges.clear();
    FTallRanges.clear();
    for (const auto& v : FItems) {
        AddToIndex(*v);
        for (int32_t i = 0; i < v->Ranges->Count(); ++i) IndexRange(v->Ranges->GetRange(i), v.get());
    }
    FIndexStale = false;
}

// Stores the hash of the settings as they are now. Settings changed later stay filed under the old
// hash until the index is rebuilt.
void TDataValidationList::AddToIndex(TDataValidation& v) {
    v.ListIndex.Sequence = FNextSequence++;
    v.ListIndex.Hash = v.SettingsHash();
    FBySettings.emplace(v.ListIndex.Hash, &v);
}

void TDataValidationList::IndexRange(const TExcelRange& r, TDataValidation* v) {
    // The subtraction is done in 64 bits because a range from INT32_MIN to INT32_MAX would
    // overflow 32. Ranges of ShortHeight rows or fewer are keyed by first row; taller ones, and
    // those whose last row is above the first, go to the list that Near scans in full.
    if (int64_t(r.LastRow) - r.FirstRow < ShortHeight && r.LastRow >= r.FirstRow)
        FShortRanges.emplace(r.FirstRow, TRangeEntry{r.LastRow, r.FirstCol, r.LastCol, v});
    else
        FTallRanges.emplace_back(r, v);
}

// Gives each validation once, however many of its ranges meet q. The index may still hold ranges
// as they were before a cut, so the result can include a validation that no longer reaches q.
std::vector<TDataValidation*> TDataValidationList::Near(const TExcelRange& q) const {
    std::vector<TDataValidation*> found;
    auto note = [&](TDataValidation* v) {
        if (std::find(found.begin(), found.end(), v) == found.end()) found.push_back(v);
    };
    // A short range spans fewer than ShortHeight rows from first to last, so one that reaches
    // q.FirstRow must start after q.FirstRow - ShortHeight. Keys below that bound need no look,
    // and the clamp to INT32_MIN keeps the bound within the key type.
    const int64_t from = int64_t(q.FirstRow) - ShortHeight;
    for (auto it = FShortRanges.lower_bound(int32_t(std::max<int64_t>(from, INT32_MIN)));
         it != FShortRanges.end() && it->first <= q.LastRow; ++it) {
        const TRangeEntry& e = it->second;
        if (e.LastRow >= q.FirstRow && e.LastCol >= q.FirstCol && e.FirstCol <= q.LastCol) note(e.Validation);
    }
    for (const auto& [r, v] : FTallRanges)
        if (r.Intersects(q)) note(v);
    return found;
}

TDataValidation& TDataValidationList::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    // The caller gets a reference it can change settings and ranges through, so the index can't be
    // relied on afterwards. Even a call that only reads costs a rebuild at the next RemoveRange or
    // SetValidation.
    FIndexStale = true;
    return *FItems[size_t(index)];
}

// Cuts the cells out of the validations that hold them and tells whether there were any. The index
// is not updated after a cut that empties nothing: the old entries still cover what is left, so
// Near may find too much but does not miss a range.
bool TDataValidationList::RemoveRange(const TXlsCellRange& cellRange, bool clearHeader) {
    if (FIndexStale) RebuildIndex();
    TExcelRange cut;
    cut.FromCellRange(cellRange, false);
    bool touched = false;
    // Only validations with a range near the cut can lose cells to it; each is cut on its own, so
    // the order does not matter.
    for (TDataValidation* v : Near(cut))
        if (v->RemoveRange(cellRange)) touched = true;
    if (touched) RemoveEmpty();
    // Tested even when nothing was cut: with clearHeader set, an empty list loses its prompt flag
    // and window position.
    if (clearHeader && FItems.empty()) FHeader.reset();
    return touched;
}

void TDataValidationList::RemoveEmpty() {
    // Runs backwards so that an erase moves only the items already visited.
    for (size_t i = FItems.size(); i-- > 0;) {
        if (FItems[i]->Ranges->Count() != 0) continue;
        // The index points at the validation: it is built again when next needed.
        FIndexStale = true;
        FItems.erase(FItems.begin() + std::ptrdiff_t(i));
    }
}

void TDataValidationList::SetValidation(const TXlsCellRange& cellRange, const TDataValidationInfo& info,
                                        const ICellList* cellList, bool clearHeader, bool fileReading, bool recovery,
                                        const std::optional<TCellAddress>& base, int32_t sheetIndex) {
    // The cut comes first so that the cells don't end up in two validations at once, the old one
    // and the one set here.
    RemoveRange(cellRange, clearHeader);
    // A validation the cut emptied has left the list, and the index with it.
    if (FIndexStale) RebuildIndex();
    std::unique_ptr<TDataValidation> created =
        TDataValidation::CreateFromInfo(info, cellList, sheetIndex, fileReading, base, recovery);
    // The first validation in list order with the same settings: among those of the same hash,
    // the one added first.
    TDataValidation* used = nullptr;
    uint64_t usedSequence = 0;
    const size_t hash = created->SettingsHash();
    auto [first, last] = FBySettings.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const uint64_t sequence = it->second->ListIndex.Sequence;
        // The sequence test goes first because it is far cheaper than comparing texts and
        // formulas. SameSettings is still needed, as different settings can share a hash.
        if ((!used || sequence < usedSequence) && it->second->SameSettings(*created)) {
            used = it->second;
            usedSequence = sequence;
        }
    }
    if (!used) {
        EnsureHeader();
        // The pointer stays good after the move below, which hands over ownership but leaves the
        // object where it is. If a match was found instead, created is dropped on return and only
        // its range joins the match.
        used = created.get();
        FItems.push_back(std::move(created));
        AddToIndex(*used);
    }
    TExcelRange added;
    added.FromCellRange(cellRange, false);
    // A range that touches none of the validation's ranges cannot merge with one: it is appended
    // as AddMerged would, without its scan.
    TExcelRange reach(added.FirstRow == INT32_MIN ? added.FirstRow : added.FirstRow - 1,
                      added.LastRow == INT32_MAX ? added.LastRow : added.LastRow + 1,
                      added.FirstCol == INT32_MIN ? added.FirstCol : added.FirstCol - 1,
                      added.LastCol == INT32_MAX ? added.LastCol : added.LastCol + 1);
    // Say used covers rows 1 to 5 and rows 6 to 10 of the same columns are added: reach is rows 5
    // to 11, meets the old range, and AddRange can merge the two. Rows 20 to 24 give a reach of 19
    // to 25, meet nothing and are appended.
    const std::vector<TDataValidation*> near = Near(reach);
    if (std::find(near.begin(), near.end(), used) == near.end())
        used->Ranges->Add(std::make_unique<TExcelRange>(added));
    else
        used->AddRange(cellRange);
    // Files the range as it was added, even if AddRange merged it into a larger one: the entries
    // already there and this one together cover the merged range.
    IndexRange(added, used);
}

// Also serves deletions, which pass negative counts. base tells where the validation's first cell
// was and is now, since relative references are offsets from that cell.
void TDataValidation::InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                       const TShiftBase& base) {
    for (auto* f : {Formula1.get(), Formula2.get()})
        if (f) TReferenceShift::InsertInTokens(*f, range, rowCount, colCount, base);
}

void TDataValidation::MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol,
                                     const TShiftBase& base) {
    for (auto* f : {Formula1.get(), Formula2.get()})
        if (f) TReferenceShift::MoveInTokens(*f, block, destRow, destCol, base);
}

void TDataValidation::DeleteNamesInFormulas(const TDeletedRanges& deleted) {
    for (auto* f : {Formula1.get(), Formula2.get()})
        if (f) TReferenceShift::DeleteNamesInTokens(*f, deleted);
}

// The first cell has to be read both before and after the ranges change. If two rows inserted
// above move a validation from row 10 to row 12, OldRow is 10 and NewRow 12; an offset of -7,
// meaning row 3, must then become -9 to go on meaning row 3.
template <typename EditRanges, typename Adjust>
void TDataValidationList::EditEach(EditRanges&& editRanges, Adjust&& adjust) {
    for (auto& v : FItems) {
        const auto before = v->Ranges->FirstCell();
        editRanges(*v->Ranges);
        const auto after = v->Ranges->FirstCell();
        // No cells are left, so the formulas need no shift; RemoveEmpty drops the validation after
        // the loop, where erasing can't upset the iteration.
        if (!after) continue;
        TShiftBase base;
        // A validation that had no cells before the edit has no old position, so old and new are
        // set alike and the base itself moves nothing.
        base.OldRow = before ? before->Row : after->Row;
        base.OldCol = before ? before->Col : after->Col;
        base.NewRow = after->Row;
        base.NewCol = after->Col;
        adjust(*v, base);
    }
    RemoveEmpty();
    // Set even when nothing was removed, because the ranges have moved without the index.
    FIndexStale = true;
}

void TDataValidationList::InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    EditEach([&](TRangeValuesList& r) { r.InsertCells(range, rowCount, colCount); },
             [&](TDataValidation& v, const TShiftBase& b) { v.InsertInFormulas(range, rowCount, colCount, b); });
}

void TDataValidationList::DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount) {
    // The formulas see a deletion as an insertion of negative size: removing 3 rows passes -3.
    EditEach([&](TRangeValuesList& r) { r.DeleteCells(range, rowCount, colCount); },
             [&](TDataValidation& v, const TShiftBase& b) { v.InsertInFormulas(range, -rowCount, -colCount, b); });
}

// The block that shifts references has the size of source but sits at the destination: source rows
// 2 to 4 with a destRow of 10 give rows 10 to 12.
void TDataValidationList::InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol,
                                             int32_t rowCount, int32_t colCount) {
    // The copies join the validation they came from and share its formulas; only the insertion
    // moves references.
    const TXlsCellRange block = TXlsCellRange::Create(destRow, destCol, destRow + source.RowCount() - 1,
                                                      destCol + source.ColCount() - 1);
    EditEach([&](TRangeValuesList& r) { r.InsertAndCopyCells(source, destRow, destCol, rowCount, colCount); },
             [&](TDataValidation& v, const TShiftBase& b) {
                 // InsertInFormulas would take a negative count as a deletion, so it is raised to
                 // 0.
                 v.InsertInFormulas(block, std::max(rowCount, 0), std::max(colCount, 0), b);
             });
}

void TDataValidationList::MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol) {
    EditEach([&](TRangeValuesList& r) { r.MoveCells(block, destRow, destCol); },
             [&](TDataValidation& v, const TShiftBase& b) { v.MoveInFormulas(block, destRow, destCol, b); });
}

void TDataValidationList::DeleteNames(const TDeletedRanges& deleted) {
    for (auto& v : FItems) v->DeleteNamesInFormulas(deleted);
}

// Appends deep copies to what this list already holds, without merging equal settings. other must
// be a different list, since Add grows FItems while the loop walks other.FItems. ListIndex is not
// copied: Add marks the index stale and the rebuild assigns it. A new setting has to be copied
// here too, or it is lost without an error.
void TDataValidationList::CopyFrom(const TDataValidationList& other) {
    if (other.FHeader) FHeader = other.FHeader;
    for (const auto& v : other.FItems) {
        auto copy = std::make_unique<TDataValidation>();
        copy->Ranges->CopyFrom(*v->Ranges);
        copy->Type = v->Type;
        copy->Operator = v->Operator;
        if (v->Formula1) copy->Formula1 = v->Formula1->Clone(false, nullptr);
        if (v->Formula2) copy->Formula2 = v->Formula2->Clone(false, nullptr);
        copy->AllowBlank = v->AllowBlank;
        copy->DropDownShown = v->DropDownShown;
        copy->ListIsLiteral = v->ListIsLiteral;
        copy->ShowErrorMessage = v->ShowErrorMessage;
        copy->ErrorTitle = v->ErrorTitle;
        copy->ErrorText = v->ErrorText;
        copy->ShowInputMessage = v->ShowInputMessage;
        copy->PromptTitle = v->PromptTitle;
        copy->PromptText = v->PromptText;
        copy->ErrorStyle = v->ErrorStyle;
        copy->ImeMode = v->ImeMode;
        copy->Formula1HeaderWord = v->Formula1HeaderWord;
        copy->Formula2HeaderWord = v->Formula2HeaderWord;
        Add(std::move(copy));
    }
}

void TDataValidationList::EnsureHeader() {
    if (!FHeader) FHeader = CreateDefaultHeader();
}

// Changes only bit 0 of the first byte and keeps the other seven. Even a false value creates the
// header if there is none.
void TDataValidationList::SetDisablePrompts(bool value) {
    EnsureHeader();
    (*FHeader)[0] = uint8_t(value ? ((*FHeader)[0] | 1) : ((*FHeader)[0] & ~1));
}

void TDataValidationList::SetWindow(size_t offset, int64_t value) {
    // Checked before EnsureHeader, so a rejected value leaves the list as it was, without a new
    // header.
    if (value < 0 || value > 65535)
        TbuMessages::RaiseError(TTbuErr::ParamOutOfRange, {u"xyWindow", value, int64_t(0), int64_t(65535)});
    EnsureHeader();
    // Writes four bytes, lowest first: 300 is stored as 2C 01 00 00. Offset 2 fills bytes 2 to 5
    // and offset 6 fills bytes 6 to 9, so X and Y don't overlap.
    for (size_t i = 0; i < 4; ++i) (*FHeader)[offset + i] = uint8_t(uint64_t(value) >> (8 * i));
}

void TDataValidationList::SetWindowX(int64_t value) { SetWindow(2, value); }
void TDataValidationList::SetWindowY(int64_t value) { SetWindow(6, value); }

namespace {
uint32_t U32At(const TDataValidationList::THeader& h, size_t offset) {
    // Reads back what SetWindow writes, whatever the byte order of the machine. The casts come
    // before the shifts because a byte promoted to int and shifted by 24 could reach the sign bit.
    return uint32_t(h[offset]) | uint32_t(h[offset + 1]) << 8 | uint32_t(h[offset + 2]) << 16 |
           uint32_t(h[offset + 3]) << 24;
}
} // namespace

// Without a header the result is 0, as with a default one. A loaded header can give more than
// 65535, since only SetWindow checks the range.
uint32_t TDataValidationList::WindowX() const { return FHeader ? U32At(*FHeader, 2) : 0; }
uint32_t TDataValidationList::WindowY() const { return FHeader ? U32At(*FHeader, 6) : 0; }
uint32_t TDataValidationList::ObjectId() const { return FHeader ? U32At(*FHeader, 10) : 0xFFFFFFFFu; }

} // namespace tabulo
