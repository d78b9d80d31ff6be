#pragma once
// Reading zip archives: the central directory (classic and ZIP64), stored and deflated entries.
// An entry read whole in order is checked against its CRC-32; a mismatch is reported (naming the
// part) and the data kept as it stands. The reader never decrypts and never writes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

// One central-directory record.
struct TZipFileInfo {
    std::u16string Name;  // decoded, every "\" replaced by "/"
    int32_t Method = 0;
    int64_t LocalHeaderOffset = 0;
    int64_t DirectoryOffset = -1;  // of its central-directory record; -1 for an entry not read from one
    double DateTime = 0;  // days since 1899-12-30
    uint32_t Crc32 = 0;   // checked once an entry's data has been read whole, in order
    int64_t CompressedSize = 0;
    int64_t UncompressedSize = 0;  // as declared; not trusted for anything that allocates
    uint16_t Flags = 0;
};

// Entries in central-directory order, and a case-insensitive (or case-sensitive) name index in
// which a later entry of the same name wins.
class TZipFileList {
public:
    explicit TZipFileList(bool caseInsensitive) : FCaseInsensitive(caseInsensitive) {}

    void Add(TZipFileInfo info);
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Raises "Index out of bounds" outside 0..Count-1.
    const TZipFileInfo& Items(int32_t index) const;
    // Raises "Invalid Index." when empty.
    const TZipFileInfo& Last() const;
    // The name is used unchanged.
    bool Contains(std::u16string_view name) const;
    // "\" in the name is taken as "/"; nullptr when absent.
    const TZipFileInfo* Find(std::u16string_view name) const;
    void Reserve(size_t n) { FItems.reserve(n); }

private:
    std::u16string Key(std::u16string_view name) const;
    bool FCaseInsensitive;
    std::vector<TZipFileInfo> FItems;
    std::unordered_map<std::u16string, size_t> FIndex;
};

// Caps on what entries may inflate to, so that a small archive cannot make the reader produce
// (and its callers store) unbounded data. An entry may always reach MinAllowance bytes; beyond
// that its output must stay within MaxRatio times the compressed bytes it consumed, and never
// beyond MaxEntrySize. All entries of one archive together may produce at most
// max(MinArchiveAllowance, MaxRatio * archive size).
struct TZipLimits {
    int64_t MaxRatio = 256;
    int64_t MinAllowance = int64_t(64) << 20;
    int64_t MaxEntrySize = int64_t(4) << 30;
    int64_t MinArchiveAllowance = int64_t(256) << 20;
};

struct TZipInflateBudget;

// Where an entry stands in the archive, for the reports of damage in its data (which has no line
// or column to give).
struct TZipEntryPlace {
    int64_t LocalHeader = -1;
    int64_t DirectoryEntry = -1;  // of its central-directory record; -1 where none was read
    // "local header at byte L, central-directory entry at byte D"; empty where neither is known.
    std::u16string Text() const;
};

// An entry whose compressed data cannot be inflated past some point (a damaged deflate block, data
// that ends before the deflate stream does). The entry's stream first hands out what was inflated
// before the damage and raises this on the next read, so that a reader of the part keeps what it
// could read: for such a reader the damage is a break of the part at the end of what it got
// (Document names the part; there is no line or column to give).
class EZipEntryDamaged final : public EDecompressionError, public TXmlNotWellFormed {
public:
    // The data breaks after inflated bytes; place, where known, says where the entry stands (the
    // report's place then is its local header, not a line and column).
    EZipEntryDamaged(std::u16string partName, std::u16string_view why, int64_t inflated, TZipEntryPlace place = {});
    // An entry none of whose data can be read (its local header damaged, a compression method no
    // reader knows): why is the error that opening it raised, localHeader the archive offset of the
    // entry's local header (-1: unknown). There is no line or column: the place is that offset.
    static EZipEntryDamaged Unreadable(std::u16string partName, std::u16string_view why, int64_t localHeader = -1);
    // Where in the archive the entry's local header stands; -1 where the damage is told by its
    // place in the content instead.
    int64_t ArchiveOffset() const { return FArchiveOffset; }

private:
    struct TWhole {};  // the message is whole, not a reason to put in words
    EZipEntryDamaged(TWhole, std::u16string partName, std::u16string message, int64_t localHeader);
    int64_t FArchiveOffset = -1;
};

// A stream over an entry that cannot be opened (TZippyReader::OpenEntry raised why): its first
// read raises EZipEntryDamaged::Unreadable, so that the reader of the part tells of it as a break
// at its start, naming the part and the local header's offset, and what does not need the part
// reads on.
std::unique_ptr<TStream> MakeUnreadableEntryStream(std::u16string partName, std::u16string why,
                                                   int64_t localHeader = -1);

class TZippyReader {
public:
    explicit TZippyReader(bool caseInsensitive = true);
    ~TZippyReader();
    TZippyReader(const TZippyReader&) = delete;
    TZippyReader& operator=(const TZippyReader&) = delete;

    // Reads the central directory. "Invalid zip file." when it cannot be found or read; on any
    // failure the reader is closed again (an owned stream is freed).
    void Open(TStream* stream, bool ownsStream);
    void Open(std::unique_ptr<TStream> stream) { Open(stream.release(), true); }
    void Close();

    bool Exists(std::u16string_view name) const { return FEntries.Contains(name); }
    // A new stream over the entry's data; "\" in the name is taken as "/". The reader (and its
    // archive stream) must outlive the entry stream. Several entry streams may be read alternately.
    // partName names the entry in the errors of its data and in the report of a checksum mismatch
    // (by default "/" and the entry's name).
    std::unique_ptr<TStream> OpenEntry(std::u16string_view name, std::u16string partName = {});
    std::unique_ptr<TStream> OpenEntry(const TZipFileInfo& entry, std::u16string partName = {});

    const TZipFileList& Entries() const { return FEntries; }
    TZipLimits& Limits() { return FLimits; }
    // How many entries were found so far not to match their checksums.
    size_t ChecksumMismatchCount() const;

    // What an entry that the load leaves unread holds, read whole without keeping it and without
    // a report of its own: whether it inflates to its end into the bytes its checksum names.
    enum class TEntryData { Sound, ChecksumMismatch, Damaged };
    TEntryData CheckEntryData(const TZipFileInfo& entry);

private:
    void ReadDirectory();
    TStream* FStream = nullptr;
    bool FOwnsStream = false;
    TZipFileList FEntries;
    TZipLimits FLimits;
    std::shared_ptr<TZipInflateBudget> FBudget;
    // The local headers whose damaged signature was told (by offset): an entry may be opened again.
    std::vector<int64_t> FToldHeaders;
};

// Whether the stream ends as a zip archive does, whatever its first bytes: an end of central
// directory record whose comment reaches the end, naming a central directory that starts with a
// directory record (or a ZIP64 locator). The position is put back.
bool HasZipDirectory(TStream& stream);

// Reads what is left of a stream. Growth follows what really arrives, so a stream that claims a
// large size but delivers little costs little.
TBytes StreamReadToEnd(TStream& stream);

// The case folding of name lookups in packages: zip entry names and content-type keys.
std::u16string FoldNameCase(std::u16string_view name);

// Zip date and time fields to a date serial, with out-of-range fields clamped.
double ZipDateTimeToSerial(uint16_t date, uint16_t time);

} // namespace tabulo
