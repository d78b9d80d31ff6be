#pragma once
// FoxPro-style dBASE tables: a .dbf file of fixed-width records with character (C), numeric (N),
// logical (L) and memo (M) fields, and the .fpt memo file beside it (64-byte blocks). Text is
// stored in Windows-1252, and the table says so in its code page mark.
//
// The table is written record by record: the header's record count and the end-of-file mark are
// brought up to date with every committed record. Both files are read and written through blocks
// of memory that reach the disk when they make room for others, on Flush and on Close; the header
// goes last, so the table on disk never counts a record that is not there.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dbf/BufferedFile.h"
#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

// Everything the table refuses (bad definitions, values a field cannot take, damaged files,
// operations in the wrong state) and every file error it meets.
class EDbfError : public Exception {
public:
    using Exception::Exception;
};

class TDbfTable;

// One field of an open table; reads and writes the table's current record.
class TDbfField {
public:
    const std::u16string& FieldName() const { return FName; }
    char DataType() const { return FType; }
    int Width() const { return FWidth; }
    int Decimals() const { return FDecimals; }
    int Index() const { return FIndex; }

    // Reading the current record. An empty field reads as "", false and 0. Character fields
    // read without their trailing blanks.
    std::u16string AsString() const;
    bool AsBoolean() const;
    int32_t AsInteger() const;
    bool IsEmpty() const;

    // Writing the current record (the table must be appending or editing); the value is
    // converted to the field's type. A character field cuts text that is longer than the field;
    // a numeric field refuses text that is no number and numbers that do not fit.
    void SetAsString(std::u16string_view value);
    void SetAsBoolean(bool value);
    void SetAsInteger(int64_t value);
    void Clear();

private:
    friend class TDbfTable;
    TDbfField(TDbfTable& table, int index, std::u16string name, char type, int width, int decimals,
              uint32_t offset)
        : FTable(&table), FIndex(index), FName(std::move(name)), FType(type), FWidth(width),
          FDecimals(decimals), FOffset(offset) {}

    std::string_view Raw() const;
    char* WritableRaw() const;
    [[noreturn]] void RefuseValue(std::u16string_view value, std::u16string_view why) const;

    TDbfTable* FTable;
    int FIndex;
    std::u16string FName;
    char FType;
    int FWidth;
    int FDecimals;
    uint32_t FOffset;
};

class TDbfTable {
public:
    // The only table type this component writes: the FoxPro variant of the dBASE format.
    static constexpr int FoxProTableType = 2;
    static constexpr int MemoBlockSize = 64;

    TDbfTable() = default;
    explicit TDbfTable(std::u16string tableName) : FTableName(std::move(tableName)) {}
    ~TDbfTable();
    TDbfTable(const TDbfTable&) = delete;
    TDbfTable& operator=(const TDbfTable&) = delete;

    // Defining a new table: CreateNew, then CreateField for each field (at most fieldCount of
    // them), then CreateExec, which writes the empty table (and its memo file when a memo field
    // exists, with the extension .fpt) and leaves it closed. An existing file is replaced.
    void CreateNew(const std::filesystem::path& fileName, int tableType, int fieldCount);
    void CreateField(std::u16string_view name, char type, int width, int decimals);
    void CreateExec();

    // Open() without a path opens TableName + ".dbf" in DatabaseName; the name is matched
    // without case, as a Windows folder would.
    void SetDatabaseName(const std::filesystem::path& folder) { FDatabaseName = folder; }
    const std::filesystem::path& DatabaseName() const { return FDatabaseName; }
    void SetTableName(std::u16string name) { FTableName = std::move(name); }
    const std::u16string& TableName() const { return FTableName; }

    void Open();
    void Open(const std::filesystem::path& fileName);
    // Writes what the committed records changed to the files; raises EDbfError when a file
    // refuses it. A writer that must know its table is complete calls it before Close.
    void Flush();
    // Flushes and closes the files (a failure to write is not reported here: Flush reports it);
    // a record appended or edited but not committed is dropped.
    void Close() noexcept;
    bool Active() const { return FFd >= 0; }
    const std::filesystem::path& FileName() const { return FPath; }

    // The code page the open table keeps its text in (Windows-1252 for the tables this component
    // makes).
    int CodePage() const { return FCodePage; }
    // The first character of a text that the code page cannot hold, which a field stores as "?";
    // none when it holds them all.
    std::optional<char32_t> FirstCharacterNotStored(std::u16string_view text) const;
    // The character whose byte follows c's in the code page, in the order the code page numbers
    // them; none after its last one, and none for a character it cannot hold. Codes that step
    // through it stay distinct as the table stores them.
    std::optional<char16_t> NextCharacter(char16_t c) const;

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TDbfField& Fields(int index);
    // The field of that name, compared without case; nullptr when there is none.
    TDbfField* FindField(std::u16string_view name);
    // As FindField, but a missing field raises.
    TDbfField& FieldByName(std::u16string_view name);

    // Appends an empty record and makes it current; Commit (or Post) writes it. A record still
    // pending is written first.
    void AppendBlank();
    // Writes the current record when it was appended or edited; nothing otherwise.
    void Commit();
    void Edit();
    void Post() { Commit(); }
    // Drops the changes of the current record.
    void Cancel();

    void First();
    void GoTop() { First(); }
    void Next();
    bool Eof() const { return FEof; }
    int64_t RecordCount() const { return FRecordCount; }
    // 1-based number of the current record; 0 when there is none.
    int64_t RecNo() const { return FRecNo + 1; }
    bool IsDeleted() const { return !FBuffer.empty() && FBuffer[0] == '*'; }

private:
    friend class TDbfField;
    enum class TState { Browse, Append, Edit };
    struct TFieldDef {
        std::u16string Name;
        char Type;
        int Width;
        int Decimals;
    };

    [[noreturn]] void Fail(std::u16string_view message) const;
    [[noreturn]] void FailSys(std::u16string_view what, const std::filesystem::path& file) const;
    void RequireOpen() const;
    void RequireWritable() const;
    void ReadHeader();
    void ReadMemoHeader();
    void ReadRecord(int64_t recNo);
    void WriteRecord(int64_t recNo, bool withEndMark);
    void WriteAt(int fd, const void* data, size_t size, uint64_t offset, const std::filesystem::path& file);
    void WriteCountAndDate();
    void WritePendingMemos();
    uint32_t WriteMemo(const std::string& data, std::string_view oldRef);
    std::optional<std::string> ReadMemo(std::string_view ref);
    std::u16string Decode(std::string_view bytes) const;
    std::string Encode(std::u16string_view text) const;
    std::u16string DisplayName() const;

    // Definition in progress.
    bool FDefining = false;
    std::filesystem::path FNewFile;
    int FNewFieldCount = 0;
    std::vector<TFieldDef> FNewFields;

    std::filesystem::path FCreatedFile;
    std::filesystem::path FDatabaseName;
    std::u16string FTableName;

    // The open table.
    int FFd = -1;
    int FMemoFd = -1;
    TBufferedFile FFile;
    TBufferedFile FMemoFile;
    std::filesystem::path FPath;
    std::filesystem::path FMemoPath;
    std::vector<std::unique_ptr<TDbfField>> FFields;
    uint32_t FHeaderLength = 0;
    uint32_t FRecordLength = 0;
    int64_t FRecordCount = 0;
    int FCodePage = 1252;
    uint32_t FMemoBlockSize = MemoBlockSize;
    uint64_t FMemoNextBlock = 0;
    uint64_t FMemoFileSize = 0;
    bool FHasMemo = false;

    // The current record.
    std::string FBuffer;
    int64_t FRecNo = -1;
    bool FEof = true;
    TState FState = TState::Browse;
    // Memo texts set on the current record, by field index, waiting for Commit.
    std::vector<std::optional<std::string>> FPendingMemos;
};

} // namespace tabulo
