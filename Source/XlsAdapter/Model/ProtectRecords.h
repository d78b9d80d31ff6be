#pragma once
// The protection records of binary workbooks beside the flag records: PASSWORD, FILESHARING, the
// sheet-protection feature header (FEATHDR of type 2) and the protected ranges of FEAT records,
// and the values they are read into. The model only keeps them; nothing enforces them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"

namespace tabulo {

class IDataStream;

// PASSWORD (0x0013): the 16-bit verifier at 0 (0: none). The salted hash of packages lives beside
// the data and is empty for binary files.
class TPasswordRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x0013;
    TPasswordRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    static TRecordPtr<TPasswordRecord> CreateEmpty() { return Create(0); }
    static TRecordPtr<TPasswordRecord> Create(uint16_t verifier);
    static TRecordPtr<TPasswordRecord> CreateFromHash(std::u16string algorithmName, int32_t spinCount,
                                                      std::u16string saltValue, std::u16string hashValue);

    std::u16string AlgorithmName, HashValue, SaltValue;
    int32_t SpinCount = 0;

    // Clears the hash and stores the verifier of the text; adapter error 53 past 15 characters.
    void SetPassword(std::u16string_view password);
    // 0 for a record shorter than its word.
    uint16_t GetVerifier() const { return Data.size() >= 2 ? GetWord(0) : 0; }
    bool HasVerifier() const { return GetVerifier() != 0; }
    bool HasHash() const { return !HashValue.empty(); }
    bool IsSet() const { return HasVerifier() || HasHash(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TPasswordRecord(*this)); }

protected:
    TPasswordRecord(const TPasswordRecord&) = default;
};

// FILESHARING (0x005B): read-only recommended (word 1 at 0), the write-password verifier at 2 and
// the name of the user who reserved the file, a BIFF8 string at 4.
class TFileSharingRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x005B;
    TFileSharingRecord(int32_t id, std::vector<uint8_t> data, TRecordPtr<TContinueRecord> chain = nullptr)
        : TxBaseRecord(id, std::move(data), std::move(chain)) {}
    // verifierIsText: passwordOrVerifier is the verifier as up to 4 hexadecimal digits (a longer
    // text leaves 0); otherwise it is the password whose verifier is stored.
    static TRecordPtr<TFileSharingRecord> CreateFromValues(bool readOnlyRecommended, bool verifierIsText,
                                                           std::u16string_view userName,
                                                           std::u16string_view passwordOrVerifier);
    // The body holds its two words and the whole user name.
    static bool IsReadable(std::span<const uint8_t> body);

    bool GetReadOnlyRecommended() const { return Data.size() >= 2 && GetWord(0) == 1; }
    void SetReadOnlyRecommended(bool value) { SetWord(0, value ? 1 : 0); }
    uint16_t GetVerifier() const { return Data.size() >= 4 ? GetWord(2) : 0; }
    void SetPassword(std::u16string_view password);
    std::u16string GetUserName() const;
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TFileSharingRecord(*this)); }

protected:
    TFileSharingRecord(const TFileSharingRecord&) = default;
};

// FEATHDR (0x0867) of the protection feature (type 2): the allowed actions as bits of the word at 19.
class TSheetProtectRecord : public TFeatHdrRecord {
public:
    static constexpr int32_t RecordId = 0x0867;
    static constexpr size_t FixedSize = 23;
    // Data shorter than 23 bytes is enlarged, keeping what was read; the header is rewritten.
    TSheetProtectRecord(int32_t id, std::vector<uint8_t> data);
    static TRecordPtr<TSheetProtectRecord> CreateEmpty();
    bool GetOption(int32_t bit) const { return (GetWord(19) >> bit) & 1; }
    void SetOption(int32_t bit, bool value);
    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSheetProtectRecord(*this)); }

protected:
    TSheetProtectRecord(const TSheetProtectRecord&) = default;
};

// A TSheetProtectRecord for the protection feature, a plain header otherwise.
TRecordPtr<TFeatHdrRecord> CreateFeatHdr(int32_t id, std::vector<uint8_t> data);

// A range users may edit on a protected sheet.
struct TProtectedRange {
    std::u16string Password;
    // 1-based ranges.
    std::vector<TXlsCellRange> Ranges;
    std::u16string Name;
    // The verifier as 4 upper-case hexadecimal digits; empty when none.
    std::u16string PasswordHash;
    std::u16string Kept;
    std::u16string SecurityDescriptorText;
    std::vector<uint8_t> SecurityDescriptor;

    void Clear() { *this = TProtectedRange(); }
    bool operator==(const TProtectedRange&) const = default;
    void SetPasswordHash(std::u16string hash) {
        PasswordHash = std::move(hash);
        Password.clear();
    }
    // Core error 169 for an element without a value ("aRanges[i]").
    void SetRanges(std::vector<TXlsCellRange> ranges);
    void SetSecurityDescriptor(std::vector<uint8_t> bytes) { SecurityDescriptor = std::move(bytes); }
};

// The u16 at 0 is 0x0868 and the feature type at 12 is 2.
bool IsProtectionFeat(std::span<const uint8_t> data);
// A FEAT body with the records that continue it joined on: a CONTINUEFRT part (0x0812) brings the
// bytes after its 4-byte header, a plain CONTINUE its whole body. Nothing when a CONTINUEFRT is
// shorter than its header.
std::optional<std::vector<uint8_t>> JoinFeatChain(std::span<const uint8_t> body, const TContinueRecord* chain);
// The protected range of a FEAT record; nothing when its counts or its title run past the data.
std::optional<TProtectedRange> ReadProtectedRange(std::span<const uint8_t> data);
// The FEAT record of a protected range; rows and columns past BIFF8 raise adapter errors 49 and 50,
// a hash that is no hexadecimal number the conversion error.
void WriteProtectedRange(IDataStream& writer, const TProtectedRange& range);

// Contents, objects and scenarios protected, then the thirteen actions allowed (the option bits 2
// to 14 in order).
struct TSheetProtectionOptions {
    bool Contents = false, Objects = false, Scenarios = false;
    bool CellFormatting = false, ColumnFormatting = false, RowFormatting = false;
    bool InsertColumns = false, InsertRows = false, InsertHyperlinks = false;
    bool DeleteColumns = false, DeleteRows = false, SelectLockedCells = false;
    bool SortCellRange = false, EditAutoFilter = false, EditPivotTables = false, SelectUnlockedCells = false;

    // The thirteen actions by option bit (2..14).
    bool& Action(int32_t bit);
    bool Action(int32_t bit) const { return const_cast<TSheetProtectionOptions*>(this)->Action(bit); }
    void Clear() { *this = TSheetProtectionOptions(); }
};

struct TWorkbookProtectionOptions {
    bool Window = false, Structure = false;
};
struct TSharedWorkbookProtectionOptions {
    bool SharingWithTrackChanges = false;
};

// "1A2B" for 0x1A2B; empty for 0.
std::u16string VerifierText(uint16_t verifier);
// Hexadecimal digits; empty gives 0, anything else that is no hexadecimal number the conversion
// error.
uint16_t VerifierFromText(std::u16string_view text);

} // namespace tabulo
