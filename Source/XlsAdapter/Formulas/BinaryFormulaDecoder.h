#pragma once
// BIFF8 parsed-thing bytes (cell, shared, array and name formulas, rule and chart formulas) to
// token lists. The older binary generations reach this after their loaders have rewritten their
// formula bytes into the BIFF8 form.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Formulas/ParsedTokenList.h"

namespace tabulo {

class TFunctionCache;
struct TRecoveryOptions;

// Which record a formula comes from, for the two rules that depend on it. A ptgExp or ptgTbl
// stands for a formula held elsewhere (a shared or array formula, a data table) and means
// something only as the whole formula of a cell: anywhere else it is no formula. Cell formulas and
// the shared and array formulas they point at are never empty.
enum class TFormulaHome : uint8_t {
    Elsewhere, // names, rules, validations, chart links: no pointer, no tokens allowed
    Cell,      // FORMULA: a lone ptgExp or ptgTbl allowed; no tokens refused
    CellPart,  // SHRFMLA, ARRAY: no pointer; no tokens refused
    Name,      // NAME: as Elsewhere, and the names it may name are not all read yet
};

// What the decoder needs of the workbook's defined names: their count and their text by 0-based
// position (formula tokens refer to them 1-based).
class TFormulaNameSource {
public:
    virtual ~TFormulaNameSource() = default;
    virtual int32_t FormulaNameCount() const = 0;
    virtual std::u16string FormulaNameText(int32_t index) const = 0;
    // The size of the EXTERNSHEET table that 3D references index, or -1 while it is not known (a
    // loader that builds the table after the formulas). A 3D reference past a known table is read
    // as the reference error it is.
    virtual int32_t FormulaExternSheetCount() const { return -1; }
    // How many names a ptgNameX through EXTERNSHEET entry externSheet can name (this workbook's
    // names through its own book's entry, the book's external names through another's), or -1 when
    // not known.
    virtual int32_t FormulaExternNameCount(int32_t /*externSheet*/) const { return -1; }
};

// What the decoder needs of the workbook's EXTERNSHEET table: its size and whether an entry points
// into this workbook.
class TExternSheetSource {
public:
    virtual ~TExternSheetSource() = default;
    virtual int32_t ExternSheetCount() const = 0;
    // Called with a valid index only.
    virtual bool IsLocalSheet(int32_t externSheet) const = 0;
    // Adapter error 31 ("Sheet Reference", 0, last index) for an index outside the table.
    bool IsLocalSheetRef(int32_t externSheet) const;
    // The external names of the book of a valid entry; ownNames for this workbook's own entry; -1
    // when not known.
    virtual int32_t ExternNameCount(int32_t /*externSheet*/, int32_t /*ownNames*/) const { return -1; }
};

// One conversion's state. Each conversion starts from a fresh state (Init).
class TFormulaConvertBiff8ToInternal {
public:
    TFormulaConvertBiff8ToInternal() { Init(); }

    void Init();
    // With references, 3D references through an EXTERNSHEET entry of this workbook become plain
    // references (rule formulas of the newer conditional formats).
    void SetReferences(const TExternSheetSource* references) { FReferences = references; }
    void SetHome(TFormulaHome home) { FHome = home; }

    // Decodes cce bytes of tokens at start; the extra data (array constants, memory-area range
    // lists) follows them. row and column (0-based, -1 for none) only serve the error message.
    // Raises: adapter error 8 for an unsupported token or function, 10 for an unknown array item,
    // 4 for a jump into the middle of a token, 31 for an EXTERNSHEET index past the table, core
    // error 22 for a future-function call without its operands, and the range error for bytes
    // that run past the data. Nothing is partly built on failure.
    std::unique_ptr<TParsedTokenList> Convert(const TFormulaNameSource* names, int32_t row, TFunctionCache& cache,
                                              bool tableObjectMode, bool& containsAggregate, bool& containsSubtotal,
                                              bool relativeMode, int32_t cce, int32_t start,
                                              std::span<const uint8_t> data, int32_t column);
    std::unique_ptr<TParsedTokenList> ConvertSimple(const TFormulaNameSource* names, int32_t row,
                                                    TFunctionCache& cache, bool relativeMode, int32_t cce,
                                                    int32_t start, std::span<const uint8_t> data, int32_t column);
    // As ConvertSimple, but formula bytes that cannot be decoded (any of Convert's errors but the
    // assertion, bytes running past the data included) give nullptr and the message in failure.
    std::unique_ptr<TParsedTokenList> TryConvertSimple(const TFormulaNameSource* names, int32_t row,
                                                       TFunctionCache& cache, bool relativeMode, int32_t cce,
                                                       int32_t start, std::span<const uint8_t> data, int32_t column,
                                                       std::u16string& failure);

private:
    bool FRelativeMode = false;
    bool FTableObjectMode = false;
    TFunctionCache* FCache = nullptr;
    const TExternSheetSource* FReferences = nullptr;
    TFormulaHome FHome = TFormulaHome::Elsewhere;
};

// The entry points of the record readers: a fresh state each time.
std::unique_ptr<TParsedTokenList> ConvertBiff8ToInternal(const TFormulaNameSource* names, int32_t row,
                                                         int32_t column, bool& containsAggregate,
                                                         bool& containsSubtotal, TFunctionCache& cache,
                                                         bool relativeMode, int32_t cce, int32_t start,
                                                         std::span<const uint8_t> data,
                                                         TFormulaHome home = TFormulaHome::Elsewhere);
// Formulas of drawing objects: ptgTbl becomes a table-object token; the flags are dropped.
std::unique_ptr<TParsedTokenList> ConvertBiff8ObjToInternal(const TFormulaNameSource* names, int32_t row,
                                                            int32_t column, TFunctionCache& cache, bool relativeMode,
                                                            int32_t cce, int32_t start,
                                                            std::span<const uint8_t> data);


// What a name token (index 1-based; externSheet -1 for a ptgName) that names no name loses, as the
// words that follow "its formula" in a report; nothing when the name is there or the names are not
// known.
std::optional<std::u16string> NameTokenPastNames(const TFormulaNameSource& names, int32_t externSheet,
                                                 int32_t index);

// The message of a formula whose tokens run past the end of its record.
inline constexpr std::u16string_view FormulaPastItsRecord = u"The formula's tokens run past the end of its record.";
// The message of a FORMULA record that ends before its token length.
inline constexpr std::u16string_view FormulaCutBeforeItsTokens = u"The record ends before the formula's token length.";
// The message of a cell, shared or array formula of no tokens.
inline constexpr std::u16string_view FormulaWithoutTokens = u"The formula holds no tokens.";

// Runs the conversion or the decoding of one formula read from a file: the message of the library
// error it raises (a token refused, an array item of an unknown type, ...) or of tokens that run
// past their data; nothing when it succeeds.
std::optional<std::u16string> UnreadableFormula(const std::function<void()>& read);

// The same entry points for readers that keep going when one formula cannot be decoded: the
// formula bytes' errors (see Convert; bytes running past the data included) give nullptr and the
// error's message in failure (adapter error 8 names the token and the row and column given).
std::unique_ptr<TParsedTokenList> TryConvertBiff8ToInternal(const TFormulaNameSource* names, int32_t row,
                                                            int32_t column, bool& containsAggregate,
                                                            bool& containsSubtotal, TFunctionCache& cache,
                                                            bool relativeMode, int32_t cce, int32_t start,
                                                            std::span<const uint8_t> data, std::u16string& failure,
                                                            TFormulaHome home = TFormulaHome::Elsewhere);
std::unique_ptr<TParsedTokenList> TryConvertBiff8ObjToInternal(const TFormulaNameSource* names, int32_t row,
                                                               int32_t column, TFunctionCache& cache,
                                                               bool relativeMode, int32_t cce, int32_t start,
                                                               std::span<const uint8_t> data, std::u16string& failure);

// Where a formula that could not be decoded was, and what its element keeps without it.
struct TUndecodableFormulaPlace {
    // 0-based sheet the formula belongs to; -1 for the workbook (a workbook-scope name).
    int32_t Sheet = -1;
    // 0-based cell the formula is listed at; -1 where it has none (a defined name).
    int32_t Row = -1;
    int32_t Column = -1;
    // What the formula belongs to where that is not the cell (a defined name, a chart's series
    // link): the list's entry starts with it ("The defined name \"Rate\"").
    std::u16string Where;
    // What the report names as the formula's holder where neither Where nor the cell says it
    // (a rule and its range, a validation and its cells, a drawing object).
    std::u16string Holder;
    // One sentence saying what the element keeps, for the reports when recovery mode is off
    // ("The cell keeps its value without the formula.").
    std::u16string Kept;
    // The record that held the formula, for a report made after it was read; unknown: the record
    // being read when the report is made.
    TRecordPlace At;
};

// Reports a formula of a file being loaded that could not be decoded (failure: the decoder's
// message). The load-error trace hears adapter text 92 followed by the formula's holder (Holder,
// Where, or the cell) and the message, with the record that held it; with recovery mode off also
// place.Kept, as the element keeps what it can without its formula (on, the caller goes on with
// an empty token list). Either way the formula is listed among the unsupported formulas of the
// workbook being loaded (recovery.Formulas, when set) at place, with the message (and place.Kept
// when recovery mode is off).
void ReportUndecodableFormula(const TRecoveryOptions& recovery, const TUndecodableFormulaPlace& place,
                              const std::u16string& failure);

} // namespace tabulo
