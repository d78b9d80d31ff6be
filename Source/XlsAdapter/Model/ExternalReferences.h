#pragma once
// The workbook's tables of external references: the supporting books (SUPBOOK) with their
// external names, and the EXTERNSHEET entries that 3D references and external names in formulas
// point to by 0-based index.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Formulas/BinaryFormulaDecoder.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/UnknownXml.h"

namespace tabulo {

class TCellRecord;
class IFormulaWorkbook;

// What the reference texts need of this workbook's sheets (0-based).
class TSheetNameSource {
public:
    virtual ~TSheetNameSource() = default;
    virtual int32_t SheetCount() const = 0;
    virtual std::u16string SheetName(int32_t index) const = 0;
};

// Whether damaged records are reported to the load-error trace and stood in for instead of
// raising, and the file name the reports carry.
struct TRecoveryOptions {
    bool Enabled = false;
    std::u16string FileName;
    // Told of the formulas the load cannot decode (the file object's unsupported-formula list);
    // set while a file loads, null otherwise.
    IFormulaWorkbook* Formulas = nullptr;
};

enum class TSupBookKind : uint8_t { SelfReference, AddIn, Link, ExternalBook };

// EXTERNNAME (0x0023), kept as read: the word at 2 is its sheet (1-based, 0 for the book); the
// name is at 7, its character count the byte at 6.
class TExternNameRecord final : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    // A name of another workbook whose formula is #REF!.
    static TRecordPtr<TExternNameRecord> CreateReferenceError(std::u16string_view name);
    // A name of a sheet (1-based; 0 the book) of another workbook, without a formula.
    static TRecordPtr<TExternNameRecord> CreateForSheet(int32_t sheet, std::u16string_view name);
    static TRecordPtr<TExternNameRecord> CreateOleItem(std::u16string_view name, bool icon, bool advise,
                                                       bool preferPicture);
    static TRecordPtr<TExternNameRecord> CreateDdeItem(std::u16string_view name, bool ole, bool advise,
                                                       bool preferPicture);
    uint16_t GetOptions() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    // The OLE-link bit (4) clear.
    bool IsDdeItem() const { return (GetOptions() & 0x0010) == 0; }
    // 0 for a record too short to hold it; the record keeps its place among the names.
    int32_t SheetIndex() const { return DataSize() >= 4 ? GetWord(2) : 0; }
    std::u16string Name() const;
};

// The values one sheet of another workbook held when the link was last updated: cell records by
// 0-based row and column.
class TExternalSheetCache {
public:
    TExternalSheetCache();
    ~TExternalSheetCache();
    // Replaces what the cell held; a null record removes it.
    void SetCell(int32_t row, int32_t col, TRecordPtr<TCellRecord> record);
    // Null for a cell the cache does not hold.
    const TCellRecord* GetCell(int32_t row, int32_t col) const;
    int32_t Count() const { return static_cast<int32_t>(FCells.size()); }
    // Row by row, columns in order within a row.
    template <class F> void ForEachCell(F&& f) const {
        for (const auto& [key, record] : FCells) f(int32_t(key >> 32), int32_t(key & 0xFFFFFFFF), *record);
    }

private:
    std::map<uint64_t, TRecordPtr<TCellRecord>> FCells;
};

// SUPBOOK (0x01AE): the data as read, interpreted on demand.
class TSupBookRecord final : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x01AE;
    using TxBaseRecord::TxBaseRecord;
    ~TSupBookRecord() override;
    // Data of a self reference for a book of sheetCount sheets.
    static TRecordPtr<TSupBookRecord> CreateSelf(int32_t sheetCount);
    // The add-in SUPBOOK (01 00 01 3A).
    static TRecordPtr<TSupBookRecord> CreateAddIn();
    // Another workbook: its encoded path and, when sheetName is not empty, that one sheet.
    static TRecordPtr<TSupBookRecord> CreateExternal(std::u16string_view fileName, std::u16string_view sheetName);
    // A DDE or OLE link: application, 0x03, topic, without sheets; an OLE link's topic is a path,
    // stored encoded.
    static TRecordPtr<TSupBookRecord> CreateLink(std::u16string_view application, std::u16string_view topic,
                                                 bool topicIsPath);

    TSupBookKind Kind() const;
    // The sheet count the record stores (the word at 0).
    int32_t SheetCount() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    // Empty for the self and add-in kinds; the path decoded when it starts with 0x01, empty when
    // it starts with 0x00 or 0x02 (this workbook), as stored otherwise.
    std::u16string GetFileName() const;
    // "#REF!" for a negative index or one past the sheets; this workbook's names come from sheets.
    // A name that cannot be read raises without recovery options; with them it is reported to
    // the load-error trace (adapter text 91) and reads "INVALID" when recovery is on, "#REF!"
    // when it is off.
    // A record whose damage is told (ReportDamagedSheetNames, or a first name that cannot be
    // read) is told once, not once for every name asked for.
    std::u16string GetSheetName(int32_t index, const TSheetNameSource* sheets,
                                const TRecoveryOptions* recovery = nullptr) const;
    // When a sheet name of another workbook cannot be read: reports it once to the load-error
    // trace (adapter text 91), as the record is read, so that the report names the record and
    // where it stands and the names asked for later are not reported each. Nothing for a whole
    // record.
    void ReportDamagedSheetNames(const TRecoveryOptions& recovery) const;
    // For a DDE or OLE link: application, 0x03, topic; empty for the other kinds.
    std::u16string GetLinkText() const;
    bool IsLink() const;

    // The path text after its leading 0x01.
    static std::u16string DecodeFileName(std::u16string_view encoded);
    // A path in the stored form (0x01 first): "#REF!" unchanged, a blank path empty.
    static std::u16string EncodeFileName(std::u16string_view fileName);
    // Replaces the path of another workbook, keeping its sheets: adapter error 63 for an empty
    // path, 62 when the stored form passes 255 characters.
    void SetLink(std::u16string_view fileName);
    // The position of a sheet of another workbook, appended when missing; an empty name stands
    // for the book itself (0xFFFE).
    int32_t FindOrAddSheetName(std::u16string_view sheetName);

    // The cache of the sheet at that 0-based position of an external workbook, made on first use;
    // null for another kind of SUPBOOK or a position outside its sheets.
    TExternalSheetCache* GetCache(int32_t sheet);
    // Null where GetCache would make one.
    const TExternalSheetCache* FindCache(int32_t sheet) const;
    // Whether a cache of any sheet was made.
    bool HasCaches() const { return !FCaches.empty(); }

    std::vector<TRecordPtr<TExternNameRecord>> ExternNames;
    // Content of the link that no reader takes, kept as written.
    std::unique_ptr<TFutureStorage> Kept;

private:
    std::vector<std::unique_ptr<TExternalSheetCache>> FCaches;
    mutable bool FDamageTold = false;
    // The kind the record was made as (a package states it by its element): the stored form tells
    // a link apart only up to 255 characters, and by a separator that a book's folder path holds too.
    std::optional<TSupBookKind> FMadeKind;

    std::u16string PathText() const;
    std::vector<std::u16string> StoredSheetNames() const;
    void Rewrite(std::u16string_view path, const std::vector<std::u16string>& sheets);
    std::u16string ReadSheetName(int32_t index, const TSheetNameSource* sheets) const;
};

struct TExternRef {
    int32_t SupBook = 0;
    int32_t FirstSheet = 0;
    int32_t LastSheet = 0;
};

class TReferences final : public TExternSheetSource {
public:
    static constexpr int32_t BookWithoutSheet = 0xFFFE;
    static constexpr int32_t DeletedSheet = 0xFFFF;

    // The workbook file's recovery mode, for the sheet names of damaged SUPBOOK records and the
    // cell formulas a binary load cannot decode.
    TRecoveryOptions Recovery;

    // Loading, in file order.
    void AddSupBook(TRecordPtr<TSupBookRecord> record);
    // Every entry of an EXTERNSHEET record, read across its CONTINUE records. A record cut short
    // gives the whole entries it holds; the number of entries it announced but does not hold (0
    // for a whole record), so that references past them read as reference errors.
    int32_t AddExternSheet(const TxBaseRecord& record);
    // Adapter error 4 before any SUPBOOK.
    void AddExternName(TRecordPtr<TExternNameRecord> record);

    // Editing (formula text in file mode, sheet copies): a self reference for a book of that many
    // sheets when there is none; the index of the entry (self, first, last), added when missing.
    void EnsureSelfSupBook(int32_t sheetCount);
    // Exchanges the whole contents with other.
    void Swap(TReferences& other) noexcept {
        FSupBooks.swap(other.FSupBooks);
        FExternRefs.swap(other.FExternRefs);
        std::swap(FSelfIndex, other.FSelfIndex);
    }
    int32_t AddLocalSheetRef(int32_t sheetCount, int32_t firstSheet, int32_t lastSheet);
    int32_t AddLocalSingleSheetRef(int32_t sheetCount, int32_t sheet) {
        return AddLocalSheetRef(sheetCount, sheet, sheet);
    }
    // The entry for sheets of another workbook by file name (case ignored; add-in SUPBOOKs skipped), or
    // for a DDE or OLE link by its stored text (application, 0x03, topic; the book without sheets), with
    // the SUPBOOK and its sheet names added when missing. An empty last sheet means the first.
    int32_t AddExternSheetRefByName(std::u16string_view fileName, std::u16string_view firstSheet,
                                    std::u16string_view lastSheet);
    // An add-in function: the add-in SUPBOOK, its EXTERNNAME and the entry (book, no sheets), each
    // found or added.
    void AddAddInName(std::u16string_view name, int32_t& externSheet, int32_t& nameIndex);
    // Sheets inserted into this workbook at the 0-based position: the sheet fields of its entries
    // at or after it move up and the self reference counts the new sheets. Adapter error 51 past
    // 65530 sheets.
    void InsertSheets(int32_t position, int32_t count);
    // Sheets position..position+count-1 of this workbook deleted: entries wholly inside them name a
    // deleted sheet, spans that reach past them shrink, later sheets move down.
    void DeleteSheets(int32_t position, int32_t count);
    // The SUPBOOKs each followed by its EXTERNNAMEs, then one EXTERNSHEET (entries in chunks of
    // 1370, the rest in CONTINUE records); nothing without a SUPBOOK.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData) const;
    int32_t TotalSize() const;
    // The 0-based index of the EXTERNNAME of that text (case ignored) under the SUPBOOK, appended
    // when missing (a link's item, else book scope with a #REF! formula). Adapter error 31 ("idx").
    int32_t FindOrAddExternName(int32_t supBook, std::u16string_view name);
    // A link's item by its text, letter case included ("ABC.SON" and "abc.SON" are two items of
    // one link: the texts its server answers to); appended when missing.
    int32_t FindOrAddLinkItem(int32_t supBook, std::u16string_view name);
    // The name under the book of the entry: for another workbook in the scope of the entry's one
    // sheet, or of the book for an entry without sheets ("[b.xls]S1!Rate" and "b.xls!Rate" are two
    // names, as they are in that book); appended in that scope when missing.
    int32_t FindOrAddScopedExternName(int32_t externSheet, std::u16string_view name);

    int32_t SupBookCount() const { return static_cast<int32_t>(FSupBooks.size()); }
    const TSupBookRecord& SupBook(int32_t index) const;
    int32_t ExternRefCount() const { return static_cast<int32_t>(FExternRefs.size()); }
    // Adapter error 31 ("Sheet Reference") past the table.
    const TExternRef& ExternRef(int32_t externSheet) const;
    int32_t SelfReferenceIndex() const { return FSelfIndex; }

    bool IsLocalSupBook(int32_t supBook) const;
    bool IsAddInSupBook(int32_t supBook) const;
    // TExternSheetSource
    int32_t ExternNameCount(int32_t externSheet, int32_t ownNames) const override;
    bool IsAddInSheetRef(int32_t externSheet) const;
    int32_t GetLocalSheetIndex(int32_t externSheet) const;
    void GetSheetRange(int32_t externSheet, int32_t& first, int32_t& last) const;
    void GetExternSheetInfo(int32_t externSheet, bool& isExternal, std::u16string& fileName, int32_t& first,
                            int32_t& last) const;
    void GetExternSheetNames(int32_t externSheet, const TSheetNameSource* sheets, std::u16string& first,
                             std::u16string& last) const;
    std::u16string GetSupBookFileName(int32_t supBook) const;

    // The prefix a reference through the entry gets in formula text ("Sheet1!", "C:\dir\[b.xls]S!",
    // "[1]S!" in file mode); with bareBookRef an entry of the book without sheets gives "!".
    std::u16string GetSheetReferenceText(int32_t externSheet, const TSheetNameSource* sheets, bool fileMode,
                                         bool bareBookRef = false) const;
    std::u16string GetBookPrefix(int32_t supBook, std::u16string_view sheetPart, bool fileMode) const;

    // TExternSheetSource
    int32_t ExternSheetCount() const override { return ExternRefCount(); }
    bool IsLocalSheet(int32_t externSheet) const override;

private:
    std::vector<TRecordPtr<TSupBookRecord>> FSupBooks;
    std::vector<TExternRef> FExternRefs;
    int32_t FSelfIndex = -1;

    int32_t FindOrAddEntry(int32_t supBook, int32_t first, int32_t last);
    // The prefix without quotes and "!".
    std::u16string BookPrefixText(int32_t supBook, std::u16string_view sheetPart, bool fileMode) const;
};

} // namespace tabulo
