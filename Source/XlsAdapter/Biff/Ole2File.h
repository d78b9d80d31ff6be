#pragma once
// The OLE2 compound file (structured storage) that holds BIFF5-8 workbooks, their document
// property sets and encrypted packages: a small file system of sectors with an allocation table
// (FAT), a table of mini sectors for small streams and a directory of named streams and storages.
//
// TOle2File opens one over a seekable stream, makes one named stream current and serves it as a
// byte sequence with a position. In write mode it copies the compound file to another stream,
// replacing one stream with the data written through IDataStream; the input is never written
// to in write mode.
//
// Everything read from the file is distrusted: sector numbers are range-checked, every chain
// (DIFAT, FAT, mini FAT, directory, directory tree) is cycle-checked, and no table grows beyond
// what the input can hold. Damage costs what it touches: a table slot or directory link that names
// nothing usable is left out (and reported to the trace unless probing), a directory or mini FAT
// chain is read as far as it holds, and only a stream read through a broken chain, or a file
// whose directory cannot be found, is refused, naming the directory entry and the sector. What the
// file contradicts itself about without breaking a read (an entry whose type the rest of it belies,
// a sector two chains hold, a chain longer than its stream) is told as well, and kept as it reads.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/DataStream.h"

namespace tabulo {

class TOleCycleDetector;

// The compound-file header: the first 512 bytes of the file (76 header bytes and 109 DIFAT
// entries), the base position and the geometry taken from it.
class TOle2Header {
public:
    static constexpr int32_t HeaderBytes = 76;
    static constexpr int32_t HeaderDifatEntries = 109;
    static constexpr std::array<uint8_t, 8> Signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

    std::array<uint8_t, 512> Data{};
    int64_t Base = 0;

    int32_t SectorShift() const { return FSectorShift; }
    int32_t MiniSectorShift() const { return FMiniSectorShift; }
    int32_t SectorSize() const { return 1 << FSectorShift; }
    int32_t MiniSectorSize() const { return 1 << FMiniSectorShift; }
    uint32_t MiniStreamCutoff() const { return FMiniStreamCutoff; }
    // Copies the geometry out of Data; adapter error 4 for a geometry this reader cannot serve.
    void LoadGeometry();

    uint32_t NumFatSectors() const { return Get(44); }
    void SetNumFatSectors(uint32_t v) { Set(44, v); }
    int32_t FirstDirSector() const { return static_cast<int32_t>(Get(48)); }
    void SetFirstDirSector(int32_t v) { Set(48, static_cast<uint32_t>(v)); }
    int32_t FirstMiniFatSector() const { return static_cast<int32_t>(Get(60)); }
    void SetFirstMiniFatSector(int32_t v) { Set(60, static_cast<uint32_t>(v)); }
    uint32_t NumMiniFatSectors() const { return Get(64); }
    void SetNumMiniFatSectors(uint32_t v) { Set(64, v); }
    int32_t FirstDifatSector() const { return static_cast<int32_t>(Get(68)); }
    void SetFirstDifatSector(int32_t v) { Set(68, static_cast<uint32_t>(v)); }
    uint32_t NumDifatSectors() const { return Get(72); }
    void SetNumDifatSectors(uint32_t v) { Set(72, v); }
    uint32_t HeaderDifat(int32_t i) const { return Get(HeaderBytes + 4 * i); }

    // The header occupies one whole sector (512 bytes for version 3, 4096 for version 4).
    int64_t SectorPosition(int64_t sector) const { return SectorPositionFrom(Base, sector); }
    int64_t SectorPositionFrom(int64_t base, int64_t sector) const {
        return base + ((sector + 1) << FSectorShift);
    }

private:
    uint32_t Get(int32_t offset) const;
    void Set(int32_t offset, uint32_t v);

    int32_t FSectorShift = 9;
    int32_t FMiniSectorShift = 6;
    uint32_t FMiniStreamCutoff = 4096;
};

// One directory entry as the file stores it (128 bytes), with its stream size as a 64-bit number
// (only the low 32 bits are read; in write mode it grows with every byte written).
class TOle2Directory {
public:
    static constexpr int32_t EntrySize = 128;
    std::array<uint8_t, EntrySize> Data{};
    int64_t StreamSize = 0;

    TOle2Directory() = default;
    explicit TOle2Directory(std::span<const uint8_t> entry);

    uint8_t ObjectType() const { return Data[66]; }
    int32_t StartSector() const;
    void SetStartSector(int32_t sector);
    void SetSize(int64_t size);
};

// A directory entry as the tree walks see it.
struct TOneDirEntry {
    std::u16string Name;
    int32_t LeftSibling = -1;
    int32_t RightSibling = -1;
    int32_t Child = -1;
    bool Deleted = false;
    uint8_t Color = 0;
    uint8_t ObjectType = 0;
    // The storage whose tree holds the entry: 0 for the root's own children, -1 for the root and
    // for an entry that no storage's tree reaches.
    int32_t Storage = -1;
    int32_t Sector = -1; // the directory sector that holds the entry
    std::unique_ptr<TOle2Directory> Entry; // the raw entry, when the list was read with copies
};

using TDirEntryList = std::vector<TOneDirEntry>;

class TOle2File : public IDataStream {
public:
    static constexpr uint8_t ObjEmpty = 0;
    static constexpr uint8_t ObjStorage = 1;
    static constexpr uint8_t ObjStream = 2;
    static constexpr uint8_t ObjRoot = 5;

    // Opens the compound file that starts at the input's position; the input is not owned and
    // must outlive the reader. Not probing, a stream that is no compound file raises the plain
    // library exception with adapter message 7.
    explicit TOle2File(TStream& input);
    // Probing, a stream that is no compound file sets NotOle2 and is put back where it was.
    TOle2File(TStream& input, bool probe);
    // Completes the output first when in write mode (errors are swallowed: call Finish to see them).
    ~TOle2File() override;

    TOle2File(const TOle2File&) = delete;
    TOle2File& operator=(const TOle2File&) = delete;

    bool NotOle2() const { return FNotOle2; }

    // Makes a stream current at position 0. A name that starts with U+0000 is a path as
    // ListStreams gives it; any other name is looked up ignoring ASCII case among the root's
    // children, then among the entries that no storage's tree reaches; a stream inside another
    // storage (an embedded document's) is never found by its plain name.
    void SelectStream(std::u16string_view name);
    bool TrySelectStream(std::u16string_view name, bool allowMissing);
    // What the directory says of a file whose root holds none of the streams named: "directory
    // entry 0 ...: its storage holds no stream "A" or "B"", with the entries of those names that
    // lie inside other storages, or whose names are damaged. damaged tells whether there are such.
    std::u16string DescribeMissingStreams(std::initializer_list<std::u16string_view> names, bool& damaged);

    // Copies count bytes from the position (a null destination only advances).
    void Read(void* destination, int64_t count) {
        // Bytes already read ahead: a record header or body, nearly always.
        if (destination && count > 0 && FPosition >= FRunStart && count <= FRunEnd - FPosition) {
            std::memcpy(destination, FRun.data() + (FPosition - FRunStart), static_cast<size_t>(count));
            FPosition += count;
            return;
        }
        ReadSlow(destination, count);
    }
    // The next count bytes when they are already read ahead in one piece, the position moved past
    // them; null (and nothing moved) otherwise. Valid until the next read.
    const uint8_t* TakeReadAhead(int64_t count) {
        if (count <= 0 || FPosition < FRunStart || count > FRunEnd - FPosition) return nullptr;
        const uint8_t* bytes = FRun.data() + (FPosition - FRunStart);
        FPosition += count;
        return bytes;
    }
    // Adapter error 4 naming the current entry when it holds no bytes to read (an entry found by
    // name whose object type or size is damaged, or whose sectors a file cut short lacks), or when
    // its chain, too short for it, starts where another stream's does.
    void RequireStreamData() const;
    // Where the reader stands, as refusals name it: "directory entry 1 "Workbook", stream position
    // 1234"; empty when no stream is current.
    std::u16string PlaceText() const;
    // The current entry as refusals name it, "directory entry 2 "EncryptedPackage""; empty when no
    // stream is current.
    std::u16string EntryPlaceText() const;
    // The directory entry of the current stream; -1 when none is current.
    int32_t CurrentEntryIndex() const { return FCurrent && !FWrite ? FCurrentIndex : -1; }
    // The size the current entry states; StreamSize is less when the file ends before the stream.
    int64_t StatedStreamSize() const;
    void SeekForward(int64_t target);
    bool Eof(int64_t extra);
    int64_t StreamSize() const;
    // Inline: the record loaders ask for it at every record.
    int64_t GetPosition() const { return FWrite ? WrittenSize() : FPosition; }
    void SetPosition(int64_t position);
    // The paths of every stream: U+0000, the root's name, U+0000, ... the stream's name.
    std::vector<std::u16string> ListStreams();
    TEncryptionData& EncryptionData() { return FEncryption; }

    // Writes bytes over the current stream at the position, straight back into the input (which
    // must accept writes); the position does not move. Nothing happens when no stream is current or
    // when the bytes would run past the stream's end.
    void OverwriteAtPosition(std::span<const uint8_t> bytes);

    // Copies the compound file to output and enters write mode: keepName's stream is emptied and
    // becomes current, the streams named in deleteNames are left out. Writes then append to it.
    void PrepareForWrite(TStream& output, std::u16string_view keepName,
                         std::span<const std::u16string> deleteNames = {});
    // Completes the output of write mode (the destructor does it too); later calls do nothing.
    void Finish();

    // Writes a new compound file whose root holds the children of the storage at storagePath (a
    // path as ListStreams gives it).
    void ExtractStorage(std::u16string_view storagePath, TStream& output);

    // IDataStream: appends to the replaced stream in write mode; adapter error 12 otherwise. Body
    // bytes go through the encryption engine, when one is set, at their stream offset.
    void WriteHeader(uint16_t id, uint16_t length) override;
    void WriteByte(uint8_t value) override;
    void WriteWord(uint16_t value) override;
    void WriteCardinal(uint32_t value) override;
    void WriteBytes(std::span<const uint8_t> bytes) override;
    void WriteRaw(std::span<const uint8_t> bytes) override;
    int64_t Position() const override { return GetPosition(); }
    // At most 21 bytes when encrypting (adapter error 4 otherwise).
    void WriteSmall(const uint8_t* buffer, int32_t count);

    const TOle2Header& Header() const { return FHeader; }

private:
    // The size of the stream being written, which is where a writer stands.
    int64_t WrittenSize() const;
    struct TChain {
        std::vector<int32_t> Sectors;  // the chain's sectors found so far, in order
        std::vector<uint8_t> Visited;  // per table index: already in Sectors
        bool Checked = true;            // steps test the bad-entry marks
        bool StartChecked = false;      // the first sector is known to lie in the table
        int32_t Entry = -1;             // the directory entry whose chain this is, for messages
        std::u16string Name;
    };

    void Open(bool probe);
    // The entry a stream name (or path) selects: the root's children first, then the whole
    // directory; -1 when there is none. The reader and the rewrite both look streams up here.
    int32_t FindStreamEntry(const TDirEntryList& list, std::u16string_view name);
    void LoadFat();
    void ProcessDifatBlock(std::span<const uint8_t> block, std::vector<uint8_t>& fatSectorSeen,
                           TOleCycleDetector& tracker, int64_t freeSlotCap);
    void LoadMiniFat();
    // These give the number of bytes the input holds; the rest of the buffer is zeros.
    int64_t ReadSectorStrict(int64_t sector, std::vector<uint8_t>& buffer);
    int64_t ReadAt(int64_t position, uint8_t* buffer, int64_t count, bool strict);
    // A sector of the FAT, DIFAT or mini FAT: entries the input does not hold read as free, and
    // are reported (as damage of the given directory entry's tables).
    int64_t ReadTableSector(int64_t sector, std::vector<uint8_t>& buffer, std::u16string_view table, int32_t entry);

    void ResetChain(TChain& chain, int32_t start, size_t tableSize, bool checked, int32_t entry,
                    std::u16string_view name);
    int32_t ChainSector(TChain& chain, int64_t k, bool mini);
    // How many bytes of a stream of the given size the input holds from its start: a file cut
    // short ends a stream where the first of its sectors (in chain order) that the input does not
    // hold whole begins, plus the bytes of that sector still there; missing gets that sector (of
    // the mini stream's container, for a small stream), -1 when every one is held. A chain that
    // breaks first counts as held: the read that reaches the break refuses it.
    // broken, when given, tells whether the chain breaks before the size.
    int64_t HeldStreamBytes(TChain& chain, bool mini, int64_t size, int64_t& missing, bool* broken = nullptr);
    [[noreturn]] void RaiseChainDamage(const TChain& chain, bool mini, int64_t k, std::u16string_view what,
                                       std::initializer_list<TMessageArg> args) const;
    // Reports a part of the file that is left out, once per reader; probing reports nothing.
    void ReportDamage(std::u16string text, int32_t entry, int64_t sector);

    TDirEntryList ReadDirectory(bool withCopies);
    // Drops every link that leaves the directory, comes back to an entry already reached or nests
    // storages too deep, so that the links left make a tree (and trees of the entries no link of
    // the root's tree reaches).
    void SanitizeLinks(TDirEntryList& list);
    std::vector<int32_t> DirectorySectors();
    // Tells the entries of the root's tree whose type the rest of the entry contradicts: an unused
    // entry linked in, a stream with entries below it, a storage with a stream's size (sizes: the
    // size each entry states). Every read of the directory does, so that a workbook read from
    // another stream than the damaged one says so too.
    void CheckEntryTypes(const TDirEntryList& list, std::span<const int64_t> sizes);
    // Tells what the tables contradict themselves about, for every stream of the root's tree: a
    // sector (or mini sector) that two chains or a chain and a table both hold, a chain that goes on
    // past the sectors its stream's size fills, a stream of no bytes whose start heads a chain nothing
    // else holds. Nothing changes: the streams are kept as they read.
    void CrossCheck(const TDirEntryList& list);
    // True when the stream of a directory entry can be read to its end; reports it otherwise.
    bool StreamReadable(const TDirEntryList& list, int32_t index, bool miniStreamReadable);
    // Links an entry that no link of the root's tree reaches in among the root's children.
    void LinkUnderRoot(TDirEntryList& list, int32_t index);
    int32_t FindPath(const TDirEntryList& list, std::u16string_view path);

    void LoadCacheSector(int64_t sector);
    void FlushCache();
    // The input sector and offset that hold byte pos of the current stream.
    void Locate(int64_t pos, int64_t& sector, int32_t& offset, int32_t& runLeft);
    // Reads the sectors of the current (regular) stream from pos on that follow one another in
    // the file, up to a limit, into the run buffer; false when there is nothing to read so.
    bool LoadRun(int64_t pos);
    void ReadSlow(void* destination, int64_t count);
    void DropRun() noexcept { FRunStart = FRunEnd = 0; }
    bool IsMiniStream() const;

    void RequireWriteMode() const;
    void RequireReadMode(std::u16string_view name) const;
    void WriteOut(const uint8_t* bytes, int64_t count);
    void WriteEncrypted(const uint8_t* bytes, int32_t count);

    TStream* FInput;
    int64_t FInputSize = 0;
    TOle2Header FHeader;
    std::vector<int32_t> FFat;
    std::vector<uint8_t> FFatBad;
    std::vector<int32_t> FMiniFat;
    std::vector<uint8_t> FMiniFatBad;
    // The sectors the tables themselves take, as read: FAT, DIFAT and mini FAT sectors.
    std::vector<int32_t> FFatSectors, FDifatSectors, FMiniFatSectors;
    int64_t FFileSectors = 0;

    std::vector<uint8_t> FCache;
    int64_t FCachedSector = -1;
    bool FCacheDirty = false;
    // Stream bytes [FRunStart, FRunEnd) of the current stream, read ahead: records are small,
    // and a sector at a time costs a file read and a chain look-up for every few of them.
    std::vector<uint8_t> FRun;
    int64_t FRunStart = 0;
    int64_t FRunEnd = 0;

    TOle2Directory FRoot;
    TEncryptionData FEncryption;
    std::unique_ptr<TOle2Directory> FCurrent;
    int64_t FPosition = 0;
    int64_t FHeldSize = 0;       // the bytes of the current stream that the input holds
    int64_t FMissingSector = -1; // the first of its sectors the input does not hold whole
    int32_t FSharedChainEntry = -1; // another stream whose first sector the current one's broken chain has
    std::u16string FSharedChainName;
    TChain FStreamChain; // the current stream's sectors, or mini sectors
    TChain FRootChain;   // the mini stream's container sectors

    bool FNotOle2 = false;
    bool FReportDamage = false;
    std::vector<std::u16string> FReported;
    int32_t FCurrentIndex = -1;
    std::u16string FCurrentName;

    // Write mode.
    struct TWriteState;
    std::unique_ptr<TWriteState> FWrite;
};

} // namespace tabulo
