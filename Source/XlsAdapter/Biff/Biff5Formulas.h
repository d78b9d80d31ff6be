#pragma once
// Formula bytes of the older binary generations (BIFF2, BIFF3, BIFF4, BIFF5/95 and Pocket Excel)
// rewritten token by token into BIFF8 token bytes, so that one decoder serves every generation.
// References to other sheets met on the way are collected in a TExternSheetList, from which the
// loaders build the workbook's BIFF8 EXTERNSHEET table once the file is read.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabulo {

class TReferences;
struct TRecoveryOptions;

// One EXTERNSHEET entry that converted formulas point to.
class TExternSheetEntry {
public:
    virtual ~TExternSheetEntry() = default;
    virtual bool MatchesLocal(int32_t firstSheet, int32_t lastSheet) const = 0;
    virtual bool MatchesExtern(std::u16string_view book, std::u16string_view firstSheet,
                               std::u16string_view lastSheet) const = 0;
    // Adds the entry to the workbook's table; its BIFF8 EXTERNSHEET index.
    virtual int32_t AddToReferences(int32_t sheetCount, TReferences& references) const = 0;
};

// Sheets of this workbook (0-based).
class TExternSheetLocalEntry final : public TExternSheetEntry {
public:
    TExternSheetLocalEntry(int32_t firstSheet, int32_t lastSheet) : FFirstSheet(firstSheet), FLastSheet(lastSheet) {}
    bool MatchesLocal(int32_t firstSheet, int32_t lastSheet) const override {
        return firstSheet == FFirstSheet && lastSheet == FLastSheet;
    }
    bool MatchesExtern(std::u16string_view, std::u16string_view, std::u16string_view) const override { return false; }
    int32_t AddToReferences(int32_t sheetCount, TReferences& references) const override;
    int32_t FirstSheet() const { return FFirstSheet; }
    int32_t LastSheet() const { return FLastSheet; }

private:
    int32_t FFirstSheet;
    int32_t FLastSheet;
};

// Sheets of another workbook, by name.
class TExternSheetExternEntry final : public TExternSheetEntry {
public:
    TExternSheetExternEntry(std::u16string book, std::u16string firstSheet, std::u16string lastSheet)
        : FBook(std::move(book)), FFirstSheet(std::move(firstSheet)), FLastSheet(std::move(lastSheet)) {}
    bool MatchesLocal(int32_t, int32_t) const override { return false; }
    // ASCII letters compare without case; every other character exactly.
    bool MatchesExtern(std::u16string_view book, std::u16string_view firstSheet,
                       std::u16string_view lastSheet) const override;
    int32_t AddToReferences(int32_t sheetCount, TReferences& references) const override;
    const std::u16string& Book() const { return FBook; }
    const std::u16string& FirstSheet() const { return FFirstSheet; }
    const std::u16string& LastSheet() const { return FLastSheet; }

private:
    std::u16string FBook;
    std::u16string FFirstSheet;
    std::u16string FLastSheet;
};

// The entries handed out while converting; an index stays valid once given, and equal references
// share one entry.
class TExternSheetList {
public:
    TExternSheetList() { FItems.reserve(4); }
    int32_t AddLocal(int32_t firstSheet, int32_t lastSheet);
    int32_t AddExtern(std::u16string_view book, std::u16string_view firstSheet, std::u16string_view lastSheet);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TExternSheetEntry& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TExternSheetEntry>> FItems;
};

// The EXTERNSHEET records of a BIFF2 to BIFF5 file, as read: each text starts with a type code.
// Every query answers false or an empty text for an index outside the list.
class TExternSheetInFileList {
public:
    void Add(std::u16string text) { FItems.push_back(std::move(text)); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const std::u16string& Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }

    // A one-character text U+0002 or U+0000: this workbook.
    bool IsSelfRef(int32_t index) const;
    // U+0001 followed by ":": an add-in.
    bool IsAddIn(int32_t index) const;
    // The text without its type code (texts that start with a printable character have none).
    std::u16string GetSheetText(int32_t index) const;
    // The book's file name without folder and extension, for texts longer than one character.
    std::u16string GetBookName(int32_t index) const;

private:
    std::vector<std::u16string> FItems;
};

// Rewrites one formula. Create one per formula, call ConvertToBiff8, then place the result with
// CopyResultTo.
class TBiff5FormulaConverter {
public:
    // Converts the tokens in [start, endOffset) of data; the bytes from endOffset to the end of
    // data are the extra data (array constants), converted along. generation is 2, 3, 4 or 5;
    // strings of the tokens are code-page bytes when byteStrings is set (decoded with codePage),
    // else already in the BIFF8 form. is3D turns every plain reference into a reference to the
    // sheet the formula lives on (formulas of names). inFileSheets may be null (BIFF5 files carry
    // their sheets in the 3D tokens); externSheets receives the sheets that references point to.
    // A token that cannot be converted raises adapter error 10 with its byte; bytes that run past
    // the data raise the range error.
    void ConvertToBiff8(std::span<const uint8_t> data, int32_t start, bool is3D, int32_t generation,
                        int32_t codePage, bool byteStrings, const TExternSheetInFileList* inFileSheets,
                        TExternSheetList* externSheets, int32_t endOffset);

    // Converted tokens plus the extra data.
    int32_t ResultSize() const { return static_cast<int32_t>(FTokens.size() + FExtra.size()); }
    int32_t ExtraDataSize() const { return static_cast<int32_t>(FExtra.size()); }
    int32_t TokenSize() const { return static_cast<int32_t>(FTokens.size()); }
    // Writes the tokens and then the extra data at offset; they must end exactly at the end of
    // destination (adapter error 0 otherwise).
    void CopyResultTo(std::span<uint8_t> destination, int32_t offset) const;

private:
    struct TWalk;
    std::vector<uint8_t> FTokens;
    std::vector<uint8_t> FExtra;
};

// The common use of the converter by the record loaders: a body whose formula field (the token
// length, a u16 at lengthOffset unless lengthBytes is 1, then the tokens at tokenOffset) is
// rewritten into newBody as the bytes [0, newTokenOffset) of prefix, the BIFF8 token length as a u16
// at newLengthOffset, and the converted tokens with their extra data from newTokenOffset on. The
// prefix bytes the caller wants in the new body are in prefix (sized newTokenOffset, zero-filled
// where the caller wrote nothing); the extra data of the old body is everything after its tokens.
void ConvertFormulaField(std::span<const uint8_t> body, int32_t tokenLength, int32_t tokenOffset,
                         std::vector<uint8_t> prefix, int32_t newLengthOffset, bool is3D, int32_t generation,
                         int32_t codePage, bool byteStrings, const TExternSheetInFileList* inFileSheets,
                         TExternSheetList* externSheets, std::vector<uint8_t>& newBody);

// ConvertFormulaField for a record read from a file, where one formula that cannot be converted
// costs only that formula as one the BIFF8 decoder cannot read does: a token the conversion
// refuses, an array item of an unknown type, or tokens that run past the body (UnreadableFormula)
// leave in newBody the prefix and a formula of one token the decoder refuses (the token refused,
// or 0x00), so that the record goes the way of an undecodable BIFF8 one; the conversion's message
// is returned. Nothing (and newBody as ConvertFormulaField makes it) when the formula converts.
std::optional<std::u16string> TryConvertFormulaField(std::span<const uint8_t> body, int32_t tokenLength,
                                                     int32_t tokenOffset, std::vector<uint8_t> prefix,
                                                     int32_t newLengthOffset, bool is3D, int32_t generation,
                                                     int32_t codePage, bool byteStrings,
                                                     const TExternSheetInFileList* inFileSheets,
                                                     TExternSheetList* externSheets, std::vector<uint8_t>& newBody);


// Reports a defined name of the file being loaded whose formula cannot be read
// (ReportUndecodableFormula; sheet 0-based, -1 for the workbook's names). The name keeps its text
// and its place in the name list, so that the formulas that use it still find it.
void ReportUnreadableName(const TRecoveryOptions& recovery, std::u16string_view name, int32_t sheet,
                          const std::u16string& failure);

} // namespace tabulo
