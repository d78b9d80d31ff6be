#pragma once
// Structured references to tables (Table1[[#This Row],[Price]], Table1[#Headers], [@Qty]): one token
// that keeps the table name, the selection its body makes and the spacing it was written with.
// While a file loads the tables may not exist yet, so the body is kept in a pending entry and
// parsed once loading is done.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/Core/Formulas/TableDefinitions.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"

namespace tabulo {

class TPendingStructRef;

// What became of a reference read from a file once its table could be looked at.
enum class TStructRefResolution { Resolved, ColumnNotNamed, Unreadable };

class TStructRefToken final : public TBaseParsedToken {
public:
    // Outside file reading the body is parsed at once against the table (core error 15 when the
    // table of this workbook does not exist); in file reading Args stay empty until ResolvePending.
    TStructRefToken(IFormulaWorkbook* workbook, bool fileReading, int32_t scanPosition, std::u16string_view formula,
                    std::u16string_view body, std::u16string tableName, int32_t externSheet);
    // The pending entries that still wait for the token learn that it is gone.
    ~TStructRefToken() override;
    // From parsed arguments; column ids are taken from the table when the workbook has it.
    static std::unique_ptr<TStructRefToken> CreateFromArgs(IFormulaWorkbook* workbook, const TStructRefArgs& args,
                                                           std::u16string tableName, int32_t externSheet);

    int32_t ExternSheet;
    std::u16string TableName;
    TStructRefArgs Args;
    // A body read from a file that cannot be read as a selection, or whose names would not give it
    // back, kept as written so that its formula keeps its text; empty for every other reference.
    std::u16string UnreadBody;

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TStructRefToken>(*this); }
    int32_t DoGetId() const override { return -1; }
    int32_t GetBaseId() const override { return -1; }
    int32_t GetExternSheet() const override { return ExternSheet; }
    void SetExternSheet(int32_t externSheet) override { ExternSheet = externSheet; }
    void RenameTable(std::u16string_view oldName, std::u16string_view newName) override;
    bool SameToken(const TBaseParsedToken* other) const override;

    // A column the table does not name keeps its name as written; a body that cannot be read is kept
    // whole as written.
    TStructRefResolution ResolvePending(IFormulaWorkbook& workbook, const TPendingStructRef& pending);
    // A reference read from a file that is never resolved against its table (one of a formula read
    // without a list of pending references): its selection and column names as written, with
    // unknown column ids (-1); a body that cannot be read is kept whole as written. False for such
    // a body.
    bool KeepAsWritten(std::u16string_view body);
    // The reference's text; longForm writes "#This Row" where the short form writes "@".
    std::u16string GetText(bool longForm, IFormulaWorkbook* workbook) const;

    // Parses a body into arguments against a table's columns (nullptr: no table).
    static TStructRefArgs ParseBody(std::u16string_view body, const std::vector<TTableColumnDefinition>* columns,
                                    std::u16string_view tableName);

    // The first pending entry that waits for this token, or null (a copy of a token has none).
    const TPendingStructRef* PendingEntry() const { return FPending.First; }

private:
    friend class TPendingStructRef;
    TStructRefToken(int32_t externSheet, std::u16string tableName)
        : TBaseParsedToken(0), ExternSheet(externSheet), TableName(std::move(tableName)) {}

    // The entries that point to this token, chained through them; not copied with the token.
    struct TPendingChain {
        TPendingStructRef* First = nullptr;
        TPendingChain() = default;
        TPendingChain(const TPendingChain&) {}
        TPendingChain& operator=(const TPendingChain&) { return *this; }
    };
    TPendingChain FPending;
};

// A reference whose body waits for the tables of the load. The entry and its token know each other:
// a token that goes before the entry is resolved (its formula dropped or replaced while the file
// loads) leaves the entry without a token, which resolving then passes over.
class TPendingStructRef {
public:
    TPendingStructRef() = default;
    // A copy waits for the same token.
    TPendingStructRef(const TPendingStructRef& other);
    TPendingStructRef& operator=(const TPendingStructRef& other);
    ~TPendingStructRef() { Bind(nullptr); }

    // The token (its token list owns it); null once it is gone.
    TStructRefToken* Token() const { return FToken; }
    void Bind(TStructRefToken* token);

    int32_t Sheet = 0;     // 1-based
    int32_t BaseRow = 0;   // 0-based cell of the formula
    int32_t BaseColumn = 0;
    std::u16string Body;
    // The package part the formula was read from (empty where none was being read) and the line
    // and column there (-1 where unknown): the summary of the references left unresolved names the
    // place of the first one it quotes.
    std::u16string Part;
    int64_t Line = -1, Column = -1;

private:
    friend class TStructRefToken;
    TStructRefToken* FToken = nullptr;
    TPendingStructRef* FNextOfToken = nullptr; // the token's next entry
};

// The references of one load that could not be resolved: reported once for the whole load.
class TUnresolvedStructRefs {
public:
    void Add(TStructRefResolution resolution, const TStructRefToken& token, const TPendingStructRef& where);
    void Report(const std::u16string& fileName) const;

private:
    int64_t FColumnsNotNamed = 0;
    int64_t FUnreadable = 0;
    std::u16string FFirstColumnNotNamed;
    std::u16string FFirstUnreadable;
    std::u16string FFirstColumnNotNamedPart;
    std::u16string FFirstUnreadablePart;
    int64_t FFirstColumnNotNamedLine = -1, FFirstColumnNotNamedColumn = -1;
    int64_t FFirstUnreadableLine = -1, FFirstUnreadableColumn = -1;
};

class TPendingStructRefList {
public:
    TPendingStructRefList() { FItems.reserve(4); }
    void Add(std::unique_ptr<TPendingStructRef> item) { FItems.push_back(std::move(item)); }
    int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count - 1.
    TPendingStructRef& operator[](int32_t index) const;
    // Resolves every entry in queue order (after the workbook is loaded); references to columns
    // their table does not name keep their names, bodies that cannot be read their text, and both
    // are reported once, for fileName.
    void ResolveAll(IFormulaWorkbook& workbook, const std::u16string& fileName = std::u16string());
    // As above, the references left unresolved added to unresolved for the caller to report; a body
    // that cannot be read also goes to the workbook's list of formulas it could not read.
    void ResolveAll(IFormulaWorkbook& workbook, TUnresolvedStructRefs& unresolved);

private:
    std::vector<std::unique_ptr<TPendingStructRef>> FItems;
};

} // namespace tabulo
