#pragma once
// Data validations of a sheet: each validation is a rule (kind, operator, one or two formulas) with
// its prompt and error message, over a list of ranges. Validations with equal settings share one
// entry, and each cell falls under at most one validation: setting a validation on a range first
// cuts that range out of every earlier one.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/RangeValuesList.h"

namespace tabulo {

class ICellList;
class IFormulaWorkbook;
class TDeletedRanges;
struct TShiftBase;

// The settings of one validation as readers and the editing interface exchange them.
struct TDataValidationInfo {
    int32_t Type = 0;
    int32_t Operator = 0;
    // With its leading "="; an explicit list is one string constant with U+0000 between items.
    std::u16string Formula1;
    std::u16string Formula2;
    bool AllowBlank = false;
    bool DropDownShown = false;
    bool ListIsLiteral = false;
    bool ShowErrorMessage = false;
    std::u16string ErrorTitle;
    std::u16string ErrorText;
    bool ShowInputMessage = false;
    std::u16string PromptTitle;
    std::u16string PromptText;
    int32_t ErrorStyle = 0;
    int32_t ImeMode = 0;

    static TDataValidationInfo CreateEmpty() { return TDataValidationInfo{}; }
    void Clear() { *this = TDataValidationInfo{}; }
};

// A sheet entry keyed by ranges; the base of validations.
class TRangeEntry {
public:
    explicit TRangeEntry(std::unique_ptr<TRangeValuesList> ranges) : Ranges(std::move(ranges)) {}
    virtual ~TRangeEntry() = default;
    TRangeEntry(const TRangeEntry&) = delete;
    TRangeEntry& operator=(const TRangeEntry&) = delete;

    std::unique_ptr<TRangeValuesList> Ranges;
    bool RemoveRange(const TXlsCellRange& cut) { return Ranges->RemoveRange(cut); }
};

class TDataValidation : public TRangeEntry {
public:
    static constexpr int32_t RangesPerRecord = 432;
    // Cleared: no ranges, no formulas, error style 2 (information), everything else zero.
    TDataValidation();

    int32_t Type = 0;
    int32_t Operator = 0;
    std::unique_ptr<TParsedTokenList> Formula1;
    std::unique_ptr<TParsedTokenList> Formula2;
    bool AllowBlank = false;
    bool DropDownShown = false;
    bool ListIsLiteral = false;
    bool ShowErrorMessage = false;
    std::u16string ErrorTitle;
    std::u16string ErrorText;
    bool ShowInputMessage = false;
    std::u16string PromptTitle;
    std::u16string PromptText;
    int32_t ErrorStyle = 2;
    int32_t ImeMode = 0;
    // The second word of each formula block of a DV record, kept as read.
    uint16_t Formula1HeaderWord = 0;
    uint16_t Formula2HeaderWord = 0;

    // Equal settings give equal hashes (SameSettings compares what this hashes, and more).
    size_t SettingsHash() const;

    // Kept by the list that holds the validation: the hash of its settings and its place in the
    // order of addition.
    struct TListIndex {
        size_t Hash = 0;
        uint64_t Sequence = 0;
    };
    TListIndex ListIndex;

    // Back to the cleared state (ranges emptied).
    void Clear();
    // A new validation from settings; formulas parsed relative to base for the cell list's
    // workbook and its 1-based sheet. Outside file reading, adapter errors 75/76 for a formula
    // longer than 255 characters and 77/78 when a needed formula is missing (a file holding a
    // longer one is read as it stands); parser errors pass on.
    static std::unique_ptr<TDataValidation> CreateFromInfo(const TDataValidationInfo& info, const ICellList* cellList,
                                                           int32_t sheetIndex, bool fileReading,
                                                           const std::optional<TCellAddress>& base, bool recovery);
    bool SameSettings(const TDataValidation& other) const;
    void AddRange(const TXlsCellRange& range);
    void CheckFormulas() const;

    // The formulas' references follow an edit of the sheet; base holds the first cell of the
    // ranges before and after it. Counts are signed: negative ones delete.
    void InsertInFormulas(const TXlsCellRange& range, int32_t rowCount, int32_t colCount, const TShiftBase& base);
    void MoveInFormulas(const TXlsCellRange& block, int32_t destRow, int32_t destCol, const TShiftBase& base);
    // Name tokens renumbered after defined names left the workbook.
    void DeleteNamesInFormulas(const TDeletedRanges& deleted);
};

class TDataValidationList {
public:
    static constexpr int32_t HeaderSize = 14;
    using THeader = std::array<uint8_t, HeaderSize>;

    TDataValidationList() = default;
    TDataValidationList(const TDataValidationList&) = delete;
    TDataValidationList& operator=(const TDataValidationList&) = delete;

    // The first 14 bytes of a DVAL body; a shorter body fills the rest from the default header.
    void LoadHeader(std::span<const uint8_t> body);
    int32_t Add(std::unique_ptr<TDataValidation> validation);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count-1. The caller may change the validation: the list
    // looks at every validation afresh the next time a range is set.
    TDataValidation& GetItem(int32_t index) const;

    // Cuts the range out of every validation, then gives it to the first validation with equal
    // settings or to a new one. cellList's workbook and sheetIndex parse the formulas.
    void SetValidation(const TXlsCellRange& cellRange, const TDataValidationInfo& info, const ICellList* cellList,
                       bool clearHeader, bool fileReading, bool recovery, const std::optional<TCellAddress>& base,
                       int32_t sheetIndex = 1);
    // True when any validation was touched.
    bool RemoveRange(const TXlsCellRange& cellRange, bool clearHeader);
    void RemoveEmpty();

    // ---- adaptation of the ranges to edits of the sheet (0-based, as TRangeValuesList takes
    // them); a validation left without ranges leaves the list. The formulas' references to this
    // sheet move with the cells, measured from the validation's first cell before and after.
    void InsertCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void DeleteCells(const TXlsCellRange& range, int32_t rowCount, int32_t colCount);
    void InsertAndCopyCells(const TXlsCellRange& source, int32_t destRow, int32_t destCol, int32_t rowCount,
                            int32_t colCount);
    void MoveCells(const TXlsCellRange& block, int32_t destRow, int32_t destCol);
    // Defined names were deleted: every validation's name tokens are renumbered.
    void DeleteNames(const TDeletedRanges& deleted);
    // Copies of the other list's header and validations, each with its own ranges and formulas
    // (a copied sheet's).
    void CopyFrom(const TDataValidationList& other);

    const std::optional<THeader>& Header() const { return FHeader; }
    void ClearHeader() { FHeader.reset(); }
    static THeader CreateDefaultHeader();
    void SetDisablePrompts(bool value);
    // Core error 5 ("xyWindow") outside 0..65535.
    void SetWindowX(int64_t value);
    void SetWindowY(int64_t value);
    bool DisablePrompts() const { return FHeader && ((*FHeader)[0] & 1) != 0; }
    uint32_t WindowX() const;
    uint32_t WindowY() const;
    // The 32-bit object id at offset 10.
    uint32_t ObjectId() const;

private:
    // Runs an edit of the ranges, then adjust on the formulas of each validation still holding some.
    template <typename EditRanges, typename Adjust>
    void EditEach(EditRanges&& editRanges, Adjust&& adjust);
    void EnsureHeader();
    void SetWindow(size_t offset, int64_t value);

    // What lets SetValidation reach only the validations and ranges a new range can meet, and
    // find equal settings without comparing every validation: the validations by settings hash,
    // and every range a validation held since the index was built, by first row. An entry is
    // never wrong by missing cells: a cut leaves pieces inside the range it cut, a merge joins
    // two entered ranges into their union; entries that no longer match only cost a look.
    // Rebuilt after Add and GetItem, whose callers may change a validation, and after a
    // validation leaves the list; kept up to date by SetValidation itself.
    struct TRangeEntry {
        int32_t LastRow, FirstCol, LastCol;
        TDataValidation* Validation;
    };
    // Ranges up to this many rows high go by first row; higher ones are looked at one by one.
    static constexpr int32_t ShortHeight = 64;
    void RebuildIndex();
    void AddToIndex(TDataValidation& v);
    void IndexRange(const TExcelRange& r, TDataValidation* v);
    // The validations with an entered range that meets the rectangle, each once.
    std::vector<TDataValidation*> Near(const TExcelRange& r) const;

    std::vector<std::unique_ptr<TDataValidation>> FItems;
    std::optional<THeader> FHeader;
    std::unordered_multimap<size_t, TDataValidation*> FBySettings;
    std::multimap<int32_t, TRangeEntry> FShortRanges;
    std::vector<std::pair<TExcelRange, TDataValidation*>> FTallRanges;
    uint64_t FNextSequence = 0;
    mutable bool FIndexStale = true;
};

} // namespace tabulo
