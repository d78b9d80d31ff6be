#pragma once
// Defined names: NAME records (workbook- or sheet-scoped, built-in ones with a one-character code)
// in file order, with a sorted cache for look-ups by name and scope. Formula tokens refer to them
// by 1-based position.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"

namespace tabulo {

class TFunctionCache;
class IFormulaWorkbook;
class TReferences;
struct TXlsNamedRange;

inline constexpr int32_t NameRecordId = 0x0018;
inline constexpr int32_t NameCommentRecordId = 0x0894;

// Option bits of a NAME record.
inline constexpr int32_t NameOptionHidden = 0x0001;
inline constexpr int32_t NameOptionFunction = 0x0002;
inline constexpr int32_t NameOptionVbProcedure = 0x0004;
inline constexpr int32_t NameOptionMacro = 0x0008;
inline constexpr int32_t NameOptionBuiltIn = 0x0020;

// The text of a built-in code 0..13 ("_xlnm.Print_Area" for 6); empty for other codes.
std::u16string BuiltInNameText(int32_t code);
// The code of a "_xlnm." text (case-insensitive), or -1.
int32_t BuiltInNameCode(std::u16string_view text);
// One character 0..13.
bool IsBuiltInName(std::u16string_view name);
// 1 to 254 characters, or a built-in name. (The finer character rules belong to the formula
// parser's name checks.)
bool IsValidNameLength(std::u16string_view name);

class TNameRecord final : public TBaseRecord {
public:
    int32_t Id = NameRecordId;
    int32_t Options = 0;
    std::u16string Comment;
    std::unique_ptr<TParsedTokenList> Tokens; // never null
    int32_t Position = -1;
    std::u16string ShortcutKey;
    int32_t SheetIndex = -1;
    std::u16string CustomMenu, Description, HelpTopic, StatusBar;

    // A NAME record's body: the formula decoded in relative mode, row and column -1 in errors.
    // With recovery (a file's load), a formula that cannot be decoded is reported and the name
    // keeps everything else with an empty formula; without, the decoder's error is raised.
    static TRecordPtr<TNameRecord> CreateFromBiff(const TFormulaNameSource* names, int32_t id,
                                                  std::span<const uint8_t> data, TFunctionCache& cache,
                                                  const TRecoveryOptions* recovery = nullptr);
    // Whether a NAME body holds its fixed fields and its name (the formula and the texts after it
    // may be cut: they are read as far as they go).
    static bool HoldsItsName(std::span<const uint8_t> data);
    // A NAME record cut short before the end of its name keeps its place in the list, so that the
    // formulas pointing at later names by position still find them: the characters there are
    // (none: "Damaged_name_" and its 1-based position), the option word and scope when the record
    // holds them, no formula. name: the characters read. The text is made a valid name of its own
    // in its scope by the list (UniqueNameText) when the record goes in.
    static TRecordPtr<TNameRecord> CreateCutShort(int32_t id, std::span<const uint8_t> data, std::u16string name,
                                                  int32_t position);
    // The characters of a BIFF8 NAME body's name that the body holds.
    static std::u16string NameCharsHeld(std::span<const uint8_t> data);
    static TRecordPtr<TNameRecord> CreateFromValues(int32_t id, std::u16string comment, std::u16string statusBar,
                                                    std::u16string helpTopic, std::u16string description,
                                                    std::u16string customMenu, int32_t sheetIndex,
                                                    std::u16string shortcutKey, std::u16string name, int32_t options,
                                                    std::unique_ptr<TParsedTokenList> tokens);
    static TRecordPtr<TNameRecord> CreateEmptyLocal(std::u16string name, int32_t sheetIndex);
    // Name, options, scope and comment of a named range; the formula parsed from its RangeFormula
    // or, without one, the absolute rectangle on its sheet. A built-in "_xlnm." text becomes its
    // one-character code.
    static TRecordPtr<TNameRecord> CreateFromNamedRange(const TXlsNamedRange& range, IFormulaWorkbook& workbook);
    // A workbook-scope function name: with the flag a hidden macro function whose formula is
    // #NAME?, without it a VB procedure with no formula.
    static TRecordPtr<TNameRecord> CreateFunctionName(std::u16string name, bool flag);

    const std::u16string& GetName() const { return FName; }
    // Changes the text only when it differs without regard to case.
    void SetName(std::u16string name);
    int32_t NameLength() const { return static_cast<int32_t>(FName.size()); }
    bool IsAddInFunction() const { return (Options & NameOptionFunction) && (Options & NameOptionMacro); }
    bool HasFormula() const { return Tokens && Tokens->Count() > 0; }
    TRecordPtr<TNameRecord> CloneWithoutTokens() const;
    // The rectangle the formula names (0-based): a cell, an area or two cells joined by ":", on
    // one sheet of this workbook (sheet -1 when the two cells lie on different sheets or the
    // formula names no sheet). Anything else gives -1 everywhere.
    void GetRangeBounds(const TReferences& refs, int32_t& sheet, int32_t& firstRow, int32_t& firstCol,
                        int32_t& lastRow, int32_t& lastCol) const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override;
    // All fields; the copy gets its own copy of the tokens (shared tokens stay shared).
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return Id; }
    // The NAME record (continued when its body passes the record limit) and, with a comment, the
    // NAMECMT record after it. Core error 156 for a name of 256 characters or more and for a
    // comment or one of the four texts over 255; the token encoder's errors for a formula the
    // binary format cannot hold.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override;
    int32_t TotalSizeNoHeaders() const override;
    // The NAME body and the NAMECMT body (empty without a comment) as written.
    std::vector<uint8_t> SaveBody() const;
    std::vector<uint8_t> SaveCommentBody() const;

private:
    friend class TNameRecordList;
    TNameRecord() : Tokens(std::make_unique<TParsedTokenList>()) {}
    TRecordPtr<TNameRecord> CopyFields(bool withTokens) const;
    std::u16string FName;
    // The list holding the record: the "_xlfn." names its formula's newer functions are saved
    // through. Null while the record is in no list.
    const TFormulaNameSource* FOwner = nullptr;
};

class TNameRecordList final : public TBaseRecordList<TNameRecord>, public TFormulaNameSource {
public:
    TNameRecordList() = default;

    // Every record goes; the look-up cache is emptied at once, not name by name.
    void Clear() override;

    TNameRecord* Find(int32_t sheetIndex, std::u16string_view name) const;
    bool Exists(int32_t sheetIndex, std::u16string_view name) const { return Find(sheetIndex, name) != nullptr; }
    // Position in exactly that scope, or -1.
    int32_t FindNameIndex(int32_t sheetIndex, std::u16string_view name);
    // Position in the scope of the 1-based sheet; when absent and fallBack is set, in the
    // workbook scope; else -1.
    int32_t GetNameIndex(std::u16string_view name, int32_t sheet1Based, bool fallBack);
    bool NameExists(std::u16string_view name) const;
    // How many names of that scope have that text (without regard to case).
    int32_t CountInScope(int32_t sheetIndex, std::u16string_view name) const;
    // A text that is a valid (not built-in) name and that no name of the scope has: text itself
    // when it is one, else fallback (a valid name), followed by "_1", "_2", ... as far as needed.
    // avoid: a text that counts as taken besides the list's (the record's own, which clashes).
    std::u16string UniqueNameText(int32_t sheetIndex, std::u16string_view text, std::u16string_view fallback,
                                  std::u16string_view avoid = {}) const;
    // The record at index takes another text; the look-up cache follows.
    void Rename(int32_t index, std::u16string name);
    void RefreshPositions();

    // A NAMECMT body: the comment goes to the lowest-positioned name of that text without one.
    void AddComment(std::span<const uint8_t> data);
    // The first add-in function name of that text, or a new one (CreateFunctionName); its index.
    int32_t FindOrAddAddInFunction(std::u16string_view name, bool flag);

    // Editing through the workbook interface (loading only appends). A name of the same text and
    // scope is replaced in place; otherwise adapter error 57 when a table has that name, adapter
    // error 55 when the text is no valid name (neither built-in nor a macro name), then the record
    // is appended. The index of the record.
    int32_t AddName(const TXlsNamedRange& range, IFormulaWorkbook& workbook);
    // Replaces the record at index: adapter error 55 for an invalid text, 31 for a bad index, 56
    // when another record has the same text and scope, 57 for a table's name.
    void SetName(int32_t index, const TXlsNamedRange& range, IFormulaWorkbook& workbook);
    // Adapter error 31 for a bad index. A name that formulas still use (inUse answers by index)
    // keeps its place without its formula; otherwise it goes, and the caller renumbers the name
    // references of the workbook's formulas above it. Whether the record was removed.
    bool DeleteName(int32_t index, const std::function<bool(int32_t)>& inUse);
    // Removes every name that is not in use and has no formula, from the last to the first; the
    // indexes removed, highest first, for the caller's renumbering.
    std::vector<int32_t> DeleteUnusedNames(const std::function<bool(int32_t)>& inUse);

    // Sheets inserted at the 0-based position: scopes at or after it move up (adapter error 51 past
    // sheet 0xFFFB, and then nothing changes).
    void InsertSheets(int32_t position, int32_t count);
    // Sheets position .. position + count - 1 deleted: their names go unless formulas use them;
    // those become workbook names, renamed "ref?<i>_<name>" when the workbook has that name
    // already; later scopes move down. The indexes removed, highest first, for renumbering.
    std::vector<int32_t> DeleteSheets(int32_t position, int32_t count, const std::function<bool(int32_t)>& inUse);

    // TFormulaNameSource
    int32_t FormulaNameCount() const override { return Count(); }
    std::u16string FormulaNameText(int32_t index) const override;
    int32_t FormulaExternSheetCount() const override {
        return FExternSheets ? FExternSheets->ExternSheetCount() : -1;
    }
    int32_t FormulaExternNameCount(int32_t externSheet) const override {
        return FExternSheets ? FExternSheets->ExternNameCount(externSheet, Count()) : -1;
    }
    // The EXTERNSHEET table the formulas read through this list index, when a loader reads it
    // before the formulas (null: not known while they are read).
    void SetExternSheets(const TExternSheetSource* externSheets) { FExternSheets = externSheets; }

protected:
    void OnAdd(TNameRecord* record, int32_t index) override;
    void OnDelete(TNameRecord* record, int32_t index) override;

private:
    struct TCacheEntry {
        std::u16string Key; // the name lower-cased
        int32_t SheetIndex;
        TNameRecord* Record;
    };
    static bool CacheLess(const TCacheEntry& a, const TCacheEntry& b) {
        return a.Key != b.Key ? a.Key < b.Key : a.SheetIndex < b.SheetIndex;
    }
    // Sorted by (Key, SheetIndex) in its first FSortedCount entries; names added after them wait
    // at the end until the next search sorts them in, so that loading n names costs n log n and
    // not n squared.
    mutable std::vector<TCacheEntry> FCache;
    mutable size_t FSortedCount = 0;
    bool FPositionsValid = true;
    const TExternSheetSource* FExternSheets = nullptr;

    void SortCache() const;
    void EraseFromCache(const TNameRecord* record);
    // Index in the cache, or the complement of the insertion point.
    int32_t Search(std::u16string_view key, int32_t sheetIndex, bool nameOnly) const;
    // The checks AddName and SetName share: adapter errors 57 and 55.
    static void CheckNewName(const TNameRecord& record, IFormulaWorkbook& workbook);
    void CheckIndex(int32_t index) const;
    int32_t PositionOf(TNameRecord* record);
    // The cache sorted again after scopes changed; one record put at its new place.
    void RebuildCache();
    void Recache(TNameRecord* record);
};

} // namespace tabulo
