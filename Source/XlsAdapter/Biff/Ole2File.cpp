#include "Source/XlsAdapter/Biff/Ole2File.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"

namespace tabulo {

// Judges FAT and mini FAT entries as they are loaded: an entry is bad when it points to itself, to
// a sector that an earlier entry or a chain start already points to, or beyond the table.
class TOleCycleDetector {
public:
    explicit TOleCycleDetector(int64_t bits) : FMarked(static_cast<size_t>(bits), 0) {}
    void Mark(int64_t v) {
        if (v >= 0 && v < static_cast<int64_t>(FMarked.size())) FMarked[static_cast<size_t>(v)] = 1;
    }
    // True when entry i with value v is bad.
    bool Judge(int64_t i, int32_t v) {
        if (v < 0) return false;
        bool bad = v == i;
        if (static_cast<size_t>(v) < FMarked.size() && !FMarked[static_cast<size_t>(v)])
            FMarked[static_cast<size_t>(v)] = 1;
        else
            bad = true;
        return bad;
    }

private:
    std::vector<uint8_t> FMarked;
};

namespace {

constexpr int32_t FreeSect = -1;
constexpr int32_t EndOfChain = -2;
constexpr int32_t FatSect = -3;
constexpr int32_t DifSect = -4;
// Storages nested deeper than this are refused; real files nest a handful of levels.
constexpr int32_t MaxStorageDepth = 256;

// Fields of headers, entries and tables are read with the unchecked loads of BitOps.h: the callers
// have checked their bounds.

[[noreturn]] void InvalidFile() { XlsMessages::RaiseError(TXlsErr::InvalidFile); }

std::u16string Say(std::u16string_view format, std::initializer_list<TMessageArg> args) {
    return StringFormatInvariant(format, TMessageArgs(args.begin(), args.size()), static_cast<int>(args.size()) - 1);
}

// Adapter error 4 naming the place of the damage: a directory entry, a sector, a header field.
[[noreturn]] void RaiseDamaged(std::u16string_view place) {
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (" +
                                         std::u16string(place) + u")",
                                     static_cast<int32_t>(TXlsErr::InvalidFile));
}

// A directory entry as messages name it: its number, then its name with control characters written
// as \xNN (the property-set streams begin with U+0005).
std::u16string EntryText(int32_t index, std::u16string_view name) {
    std::u16string text = Say(u"directory entry {0}", {index});
    if (name.empty()) return text;
    text += u" \"";
    for (const char16_t c : name) {
        if (c < 0x20) text += Say(u"\\x{0:X2}", {static_cast<int32_t>(c)});
        else text.push_back(c);
    }
    return text + u"\"";
}

// Sector numbers are unsigned in the file; messages show them so.
TMessageArg SectorArg(int64_t sector) { return TMessageArg(static_cast<int64_t>(static_cast<uint32_t>(sector))); }

void WriteAll(TStream& stream, const void* bytes, int64_t count) {
    if (count > 0) stream.WriteBuffer(bytes, static_cast<size_t>(count));
}

[[noreturn]] void EndOfStream(int64_t missing) {
    TMessageArg args[] = {TMessageArg(missing)};
    throw EReadError(TbuMessages::FormatMessage(TTbuErr::EndOfStreamReached, args, 0));
}

[[noreturn]] void InvalidOleOperation(std::u16string_view name) {
    XlsMessages::RaiseError(TXlsErr::InvalidOleStreamOperation, {TMessageArg(name)});
}

std::u16string DecodeEntryName(const uint8_t* entry) {
    const int32_t length = entry[64]; // only the low byte of the length word counts
    if (length < 2 || length > 64) return {};
    // Names end at their first U+0000 too: some writers leave the root's name zeroed with a full
    // length, and a name holding U+0000 could not be part of a stream path.
    const int32_t chars = (length - 2) / 2;
    std::u16string name;
    name.reserve(static_cast<size_t>(chars));
    for (int32_t i = 0; i < chars; ++i) {
        const char16_t c = LoadUInt16LE(entry + 2 * i);
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

// The name the characters of a used entry hold, ended by U+0000 within the 32 characters a name has
// room for, when its length word states another; empty when the length word is right or no such
// name is there.
std::u16string NameLengthMisstates(const uint8_t* entry) {
    if (entry[66] == 0) return {};
    std::u16string name;
    for (int32_t i = 0; i < 32; ++i) {
        const char16_t c = LoadUInt16LE(entry + 2 * i);
        if (c == 0) {
            if (name.empty() || LoadUInt16LE(entry + 64) == 2 * (name.size() + 1)) return {};
            return name;
        }
        name.push_back(c);
    }
    return {};
}

bool KnownObjectType(uint8_t type) {
    return type == TOle2File::ObjEmpty || type == TOle2File::ObjStorage || type == TOle2File::ObjStream ||
           type == TOle2File::ObjRoot;
}

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    path.remove_prefix(1);
    size_t start = 0;
    while (true) {
        const size_t zero = path.find(u'\0', start);
        if (zero == std::u16string_view::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, zero - start));
        start = zero + 1;
    }
    return parts;
}

void AppendJudged(std::span<const uint8_t> bytes, std::vector<int32_t>& table, std::vector<uint8_t>& bad,
                  TOleCycleDetector& tracker) {
    for (size_t off = 0; off + 4 <= bytes.size(); off += 4) {
        const int32_t v = LoadInt32LE(bytes.data() + off);
        const int64_t i = static_cast<int64_t>(table.size());
        table.push_back(v);
        bad.push_back(tracker.Judge(i, v) ? 1 : 0);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Header and directory entries

uint32_t TOle2Header::Get(int32_t offset) const { return LoadUInt32LE(Data.data() + offset); }

void TOle2Header::Set(int32_t offset, uint32_t v) { StoreUInt32LE(Data.data() + offset, v); }

void TOle2Header::LoadGeometry() {
    int32_t shift = LoadUInt16LE(Data.data() + 30);
    // Version 3 files use 512-byte sectors, version 4 files 4096-byte ones; both are read. The
    // format ties the sector size to the major version, fixes mini sectors at 64 bytes and the
    // cutoff at 4096 (which the rewrite pads a new stream up to): a damaged field falls back on
    // what the format prescribes.
    if (shift != 9 && shift != 12) {
        const int32_t major = LoadUInt16LE(Data.data() + 26);
        if (major != 3 && major != 4)
            RaiseDamaged(Say(u"the compound file's header: sector shift {0}, major version {1}", {shift, major}));
        shift = major == 3 ? 9 : 12;
    }
    FSectorShift = shift;
    FMiniSectorShift = 6;
    FMiniStreamCutoff = 4096;
}

TOle2Directory::TOle2Directory(std::span<const uint8_t> entry) {
    std::memcpy(Data.data(), entry.data(), std::min<size_t>(entry.size(), Data.size()));
    StreamSize = LoadUInt32LE(Data.data() + 120);
}

int32_t TOle2Directory::StartSector() const { return LoadInt32LE(Data.data() + 116); }

void TOle2Directory::SetStartSector(int32_t sector) {
    StoreUInt32LE(Data.data() + 116, static_cast<uint32_t>(sector));
}

void TOle2Directory::SetSize(int64_t size) {
    StreamSize = size;
    StoreUInt32LE(Data.data() + 120, static_cast<uint32_t>(size));
}

// ---------------------------------------------------------------------------------------------
// Opening

TOle2File::TOle2File(TStream& input) : TOle2File(input, false) {}

TOle2File::TOle2File(TStream& input, bool probe) : FInput(&input) { Open(probe); }

int64_t TOle2File::ReadAt(int64_t position, uint8_t* buffer, int64_t count, bool strict) {
    int64_t done = 0;
    if (position >= 0 && position < FInputSize) {
        FInput->SetPosition(position);
        while (done < count) {
            const size_t n = FInput->Read(buffer + done, static_cast<size_t>(count - done));
            if (n == 0) break;
            done += static_cast<int64_t>(n);
        }
    }
    if (done == 0 && strict) EndOfStream(count);
    // A sector that the input holds only in part reads as zeros beyond its end; the callers that
    // could take those zeros for data look at the count held.
    if (done < count) std::memset(buffer + done, 0, static_cast<size_t>(count - done));
    return done;
}

void TOle2File::Open(bool probe) {
    // A probe only asks what the input is: what it leaves out is reported by the reader that reads.
    FReportDamage = !probe;
    FInputSize = FInput->GetSize();
    const int64_t start = FInput->Position();
    FHeader.Base = start;
    std::array<uint8_t, TOle2Header::HeaderBytes> first{};
    int64_t got = 0;
    if (FInputSize - start >= TOle2Header::HeaderBytes) {
        while (got < TOle2Header::HeaderBytes) {
            const size_t n = FInput->Read(first.data() + got, static_cast<size_t>(TOle2Header::HeaderBytes - got));
            if (n == 0) break;
            got += static_cast<int64_t>(n);
        }
    }
    if (got < TOle2Header::HeaderBytes ||
        !std::equal(TOle2Header::Signature.begin(), TOle2Header::Signature.end(), first.begin())) {
        if (probe) {
            FNotOle2 = true;
            FInput->SetPosition(start);
            return;
        }
        throw Exception(XlsMessages::FormatMessage(TXlsErr::NotXls2OrNewer, {}, -1));
    }
    ReadAt(start, FHeader.Data.data(), static_cast<int64_t>(FHeader.Data.size()), true);
    FHeader.LoadGeometry();
    const int64_t ss = FHeader.SectorSize();
    FFileSectors = std::max<int64_t>(0, (FInputSize - start - ss + ss - 1) / ss);

    LoadFat();
    LoadMiniFat();

    const int32_t firstDir = FHeader.FirstDirSector();
    if (firstDir < 0 || firstDir >= FFileSectors)
        RaiseDamaged(Say(u"the compound file's header: the directory's first sector {0} lies outside the file",
                         {SectorArg(firstDir)}));
    std::array<uint8_t, TOle2Directory::EntrySize> root{};
    ReadAt(FHeader.SectorPosition(firstDir), root.data(), TOle2Directory::EntrySize, true);
    FRoot = TOle2Directory(root);
    // The directory's first entry is the root. One that is plainly another storage or stream (its
    // type says so and its name is not the root's) means the header names the wrong sector: read
    // from there, an embedded document's storage would pass for the file's root.
    const std::u16string rootName = DecodeEntryName(root.data());
    if ((FRoot.ObjectType() == ObjStorage || FRoot.ObjectType() == ObjStream) &&
        !AsciiEqualsIgnoreCase(rootName, u"Root Entry"))
        RaiseDamaged(Say(u"the compound file's header: its first directory sector {0} begins with {1}, a {2}, where "
                         u"the root entry belongs",
                         {SectorArg(firstDir), EntryText(0, rootName),
                          FRoot.ObjectType() == ObjStorage ? u"storage" : u"stream"}));
    ResetChain(FRootChain, FRoot.StartSector(), FFat.size(), false, 0, rootName);

    FCache.assign(static_cast<size_t>(ss), 0);
    FCachedSector = -1;
}

int64_t TOle2File::ReadSectorStrict(int64_t sector, std::vector<uint8_t>& buffer) {
    if (sector < 0) InvalidFile();
    buffer.resize(static_cast<size_t>(FHeader.SectorSize()));
    return ReadAt(FHeader.SectorPosition(sector), buffer.data(), FHeader.SectorSize(), true);
}

int64_t TOle2File::ReadTableSector(int64_t sector, std::vector<uint8_t>& buffer, std::u16string_view table,
                                   int32_t entry) {
    const int64_t held = ReadSectorStrict(sector, buffer);
    if (held < static_cast<int64_t>(buffer.size())) {
        // A file cut short inside a sector of a table: the entries it no longer holds say nothing,
        // which is what a free entry says (zeros would be links to sector 0).
        const size_t whole = static_cast<size_t>(held) / 4 * 4;
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(whole), buffer.end(), 0xFF);
        ReportDamage(Say(u"the file ends {0} bytes into the {1}'s sector {2}: its entries past the end are read as "
                         u"free",
                         {held, table, SectorArg(sector)}),
                     entry, sector);
    }
    return held;
}

void TOle2File::ProcessDifatBlock(std::span<const uint8_t> block, std::vector<uint8_t>& fatSectorSeen,
                                  TOleCycleDetector& tracker, int64_t freeSlotCap) {
    const int32_t perSector = FHeader.SectorSize() / 4;
    std::vector<uint8_t> sector;
    for (size_t off = 0; off + 4 <= block.size(); off += 4) {
        const int32_t v = LoadInt32LE(block.data() + off);
        if (v == EndOfChain) return;
        if (v == FreeSect) {
            // A free slot keeps the room of a whole FAT sector, so that the entries of later FAT
            // sectors stay at their indexes. Past the last sector of the input such room can describe
            // nothing, and is not taken.
            if (static_cast<int64_t>(FFat.size()) < freeSlotCap) {
                FFat.insert(FFat.end(), static_cast<size_t>(perSector), FreeSect);
                FFatBad.insert(FFatBad.end(), static_cast<size_t>(perSector), 0);
            }
            continue;
        }
        // A slot naming no sector of the file, or a sector listed before (it would be two parts of
        // the FAT at once), describes nothing: it keeps its room as a free slot does, so that only
        // the chains through its part of the FAT break.
        const char16_t* problem = nullptr;
        if (v < 0 || v >= FFileSectors) problem = u"lies outside the file";
        else if (fatSectorSeen[static_cast<size_t>(v)]) problem = u"is listed a second time";
        if (problem) {
            ReportDamage(Say(u"the allocation table's sector {0} {1}: its part of the table is read as free",
                             {SectorArg(v), problem}),
                         0, static_cast<uint32_t>(v));
            if (static_cast<int64_t>(FFat.size()) < freeSlotCap) {
                FFat.insert(FFat.end(), static_cast<size_t>(perSector), FreeSect);
                FFatBad.insert(FFatBad.end(), static_cast<size_t>(perSector), 0);
            }
            continue;
        }
        fatSectorSeen[static_cast<size_t>(v)] = 1;
        FFatSectors.push_back(v);
        ReadTableSector(v, sector, u"allocation table", 0);
        AppendJudged(sector, FFat, FFatBad, tracker);
    }
}

void TOle2File::LoadFat() {
    const int32_t perSector = FHeader.SectorSize() / 4;
    const int64_t fatSectors = std::min<int64_t>(FHeader.NumFatSectors(), FFileSectors + 1);
    // The FAT that the DIFAT lists may be longer than the header counts: a damaged count must not
    // make the entries beyond it bad.
    const int64_t entries = std::max<int64_t>(fatSectors * perSector, FFileSectors);
    TOleCycleDetector tracker(entries + 125);
    tracker.Mark(FHeader.FirstDirSector());
    // A chain the header counts no sector of is not there. The mini FAT's first sector is not
    // claimed here: the mini FAT's own walk stops where its chain comes back, and a damaged start
    // that points into another stream's chain must cost the small streams, not that stream.
    if (FHeader.NumDifatSectors() > 0 && FHeader.FirstDifatSector() > 0) tracker.Mark(FHeader.FirstDifatSector());
    FFat.reserve(static_cast<size_t>(entries + 125));
    FFatBad.reserve(static_cast<size_t>(entries + 125));

    std::vector<uint8_t> fatSectorSeen(static_cast<size_t>(FFileSectors + 1), 0);
    const int64_t freeSlotCap = FFileSectors;
    ProcessDifatBlock(std::span<const uint8_t>(FHeader.Data).subspan(TOle2Header::HeaderBytes,
                                                                      TOle2Header::HeaderDifatEntries * 4),
                      fatSectorSeen, tracker, freeSlotCap);

    // Each DIFAT sector is a distinct sector of the input, so the chain can neither cycle nor run
    // longer than the input. A chain that breaks before the header's count costs the FAT sectors
    // it would have listed.
    std::vector<uint8_t> visited(static_cast<size_t>(FFileSectors + 1), 0);
    std::vector<uint8_t> sector;
    int32_t current = FHeader.FirstDifatSector();
    for (uint32_t k = 0; k < FHeader.NumDifatSectors(); ++k) {
        const char16_t* problem = nullptr;
        if (current < 0 || current >= FFileSectors) problem = u"lies outside the file";
        else if (visited[static_cast<size_t>(current)]) problem = u"comes back on the chain";
        if (problem) {
            ReportDamage(Say(u"the DIFAT sector {0} {1}: the {2} DIFAT sectors the header counts end after {3}",
                             {SectorArg(current), problem, FHeader.NumDifatSectors(), static_cast<int64_t>(k)}),
                         0, static_cast<uint32_t>(current));
            break;
        }
        visited[static_cast<size_t>(current)] = 1;
        FDifatSectors.push_back(current);
        ReadTableSector(current, sector, u"DIFAT", 0);
        const size_t last = sector.size() - 4;
        ProcessDifatBlock(std::span<const uint8_t>(sector).first(last), fatSectorSeen, tracker, freeSlotCap);
        current = LoadInt32LE(sector.data() + last);
    }
}

void TOle2File::LoadMiniFat() {
    const int32_t perSector = FHeader.SectorSize() / 4;
    const uint32_t count = FHeader.NumMiniFatSectors();
    const int64_t bounded = std::min<int64_t>(count, FFileSectors + 1);
    TOleCycleDetector tracker(bounded * perSector + 16);
    FMiniFat.reserve(static_cast<size_t>(bounded * perSector + 16));
    if (count == 0) return;
    std::vector<uint8_t> visited(static_cast<size_t>(FFileSectors + 1), 0);
    std::vector<uint8_t> sector;
    int32_t current = FHeader.FirstMiniFatSector();
    for (uint32_t k = 0; k < count; ++k) {
        // Some writers count a mini FAT sector that they never wrote: the table ends where its chain
        // does, and only a read that needs a missing entry fails. A damaged chain ends it as well,
        // which costs only the small streams whose mini sectors lie beyond.
        if (current == EndOfChain) break;
        const char16_t* problem = nullptr;
        if (current < 0 || current >= FFileSectors) problem = u"lies outside the file";
        else if (visited[static_cast<size_t>(current)]) problem = u"comes back on the chain";
        if (problem) {
            ReportDamage(Say(u"the mini allocation table's sector {0} {1}: the table ends after {2} of the {3} "
                             u"sectors the header counts",
                             {SectorArg(current), problem, static_cast<int64_t>(k), count}),
                         0, static_cast<uint32_t>(current));
            break;
        }
        visited[static_cast<size_t>(current)] = 1;
        FMiniFatSectors.push_back(current);
        ReadTableSector(current, sector, u"mini allocation table", 0);
        AppendJudged(sector, FMiniFat, FMiniFatBad, tracker);
        if (k + 1 == count) break;
        if (static_cast<size_t>(current) >= FFat.size() || FFatBad[static_cast<size_t>(current)]) {
            ReportDamage(Say(u"the mini allocation table's chain breaks after sector {0}: the table ends after {1} "
                             u"of the {2} sectors the header counts",
                             {SectorArg(current), static_cast<int64_t>(k + 1), count}),
                         0, current);
            break;
        }
        current = FFat[static_cast<size_t>(current)];
    }
}

// ---------------------------------------------------------------------------------------------
// Chains

void TOle2File::ReportDamage(std::u16string text, int32_t entry, int64_t sector) {
    if (!FReportDamage || !TabuloTrace::HasListeners()) return;
    // The directory is read again for every stream selected: each damage is told once.
    if (std::find(FReported.begin(), FReported.end(), text) != FReported.end()) return;
    FReported.push_back(text);
    TabuloTrace::Report([&] {
        return std::make_unique<TOle2DamageError>(u"Compound file damaged: " + text, entry, sector);
    });
}

void TOle2File::ResetChain(TChain& chain, int32_t start, size_t tableSize, bool checked, int32_t entry,
                           std::u16string_view name) {
    DropRun();
    chain.Sectors.assign(1, start);
    chain.Visited.assign(tableSize, 0);
    chain.Checked = checked;
    chain.StartChecked = false;
    chain.Entry = entry;
    chain.Name = name;
    if (start >= 0 && static_cast<size_t>(start) < tableSize) chain.Visited[static_cast<size_t>(start)] = 1;
}

void TOle2File::RaiseChainDamage(const TChain& chain, bool mini, int64_t k, std::u16string_view what,
                                 std::initializer_list<TMessageArg> args) const {
    const int32_t shift = mini ? FHeader.MiniSectorShift() : FHeader.SectorShift();
    std::u16string place = EntryText(chain.Entry, chain.Name);
    if (!mini && chain.Entry == 0) place += u", the mini stream";
    place += Say(u", stream position {0}: ", {k << shift});
    place += StringFormatInvariant(what, TMessageArgs(args.begin(), args.size()), static_cast<int>(args.size()) - 1);
    RaiseDamaged(place);
}

int32_t TOle2File::ChainSector(TChain& chain, int64_t k, bool mini) {
    const std::vector<int32_t>& table = mini ? FMiniFat : FFat;
    const std::vector<uint8_t>& bad = mini ? FMiniFatBad : FFatBad;
    const int64_t size = static_cast<int64_t>(table.size());
    const char16_t* const tableName = mini ? u"mini allocation table" : u"allocation table";
    if (!chain.StartChecked) {
        const int32_t start = chain.Sectors[0];
        if (start < 0 || start >= size)
            RaiseChainDamage(chain, mini, 0, u"its first sector {0} lies outside the {1}'s {2} sectors",
                             {SectorArg(start), tableName, size});
        chain.StartChecked = true;
    }
    while (static_cast<int64_t>(chain.Sectors.size()) <= k) {
        const int32_t last = chain.Sectors.back();
        const int64_t at = static_cast<int64_t>(chain.Sectors.size());
        if (chain.Checked && bad[static_cast<size_t>(last)])
            RaiseChainDamage(chain, mini, at, u"sector {1} links to sector {2}, which the {0} cannot take (itself, a sector named twice or "
                             u"one outside the table)",
                             {tableName, SectorArg(last), SectorArg(table[static_cast<size_t>(last)])});
        const int32_t next = table[static_cast<size_t>(last)];
        // The chain ends, leaves the table or comes back on itself before the data does.
        if (next < 0)
            RaiseChainDamage(chain, mini, at, u"its chain ends at sector {0} before the stream does", {SectorArg(last)});
        if (next >= size)
            RaiseChainDamage(chain, mini, at, u"sector {0} links to sector {1}, outside the {2}'s {3} sectors",
                             {SectorArg(last), SectorArg(next), tableName, size});
        if (chain.Visited[static_cast<size_t>(next)])
            RaiseChainDamage(chain, mini, at, u"sector {0} links back to sector {1}", {SectorArg(last), SectorArg(next)});
        chain.Visited[static_cast<size_t>(next)] = 1;
        chain.Sectors.push_back(next);
    }
    return chain.Sectors[static_cast<size_t>(k)];
}

// ---------------------------------------------------------------------------------------------
// Directory

std::vector<int32_t> TOle2File::DirectorySectors() {
    // The first sector lies in the file (Open checked it). The directory is read as far as its
    // chain holds: entries of sectors beyond a break are missing, and links to them are left out.
    std::vector<int32_t> sectors;
    std::vector<uint8_t> visited(static_cast<size_t>(FFileSectors + 1), 0);
    int32_t current = FHeader.FirstDirSector();
    while (true) {
        visited[static_cast<size_t>(current)] = 1;
        sectors.push_back(current);
        const bool described = static_cast<size_t>(current) < FFat.size() && !FFatBad[static_cast<size_t>(current)];
        const int32_t next = described ? FFat[static_cast<size_t>(current)] : FreeSect;
        if (next == EndOfChain) break;
        if (next < 0 || next >= FFileSectors || visited[static_cast<size_t>(next)]) {
            ReportDamage(Say(u"the directory's chain breaks after sector {0}: the entries after its {1} sectors are "
                             u"left out",
                             {SectorArg(current), static_cast<int64_t>(sectors.size())}),
                         static_cast<int32_t>(sectors.size()) * (FHeader.SectorSize() / TOle2Directory::EntrySize),
                         current);
            break;
        }
        current = next;
    }
    return sectors;
}

void TOle2File::SanitizeLinks(TDirEntryList& list) {
    const int32_t count = static_cast<int32_t>(list.size());
    if (count == 0) return;
    std::vector<uint8_t> reached(list.size(), 0);
    // Entries that some link names: an entry no link names heads a tree of its own.
    std::vector<uint8_t> named(list.size(), 0);
    for (const TOneDirEntry& e : list)
        for (const int32_t link : {e.LeftSibling, e.RightSibling, e.Child})
            if (link >= 0 && link < count) named[static_cast<size_t>(link)] = 1;
    struct TItem {
        int32_t Index;
        int32_t Depth;
    };
    std::vector<TItem> stack;
    static constexpr const char16_t* LinkNames[] = {u"left sibling", u"right sibling", u"child"};
    auto walk = [&](int32_t from, bool inTree) {
        reached[static_cast<size_t>(from)] = 1;
        list[static_cast<size_t>(from)].Storage = -1;
        stack.push_back({from, 0});
        while (!stack.empty()) {
            const TItem item = stack.back();
            stack.pop_back();
            TOneDirEntry& e = list[static_cast<size_t>(item.Index)];
            int32_t* links[] = {&e.LeftSibling, &e.RightSibling, &e.Child};
            for (int which = 0; which < 3; ++which) {
                int32_t& link = *links[which];
                if (link == -1) continue;
                const int32_t depth = item.Depth + (which == 2 ? 1 : 0);
                const char16_t* problem = nullptr;
                if (link < 0 || link >= count) problem = u"lies past the directory's {3} entries";
                else if (reached[static_cast<size_t>(link)]) problem = u"is already in the tree";
                else if (depth > MaxStorageDepth) problem = u"nests storages too deep";
                if (problem) {
                    if (inTree)
                        ReportDamage(Say(u"the {0} of {1} names entry {2}, which " + std::u16string(problem) +
                                             u": the link is left out",
                                         {LinkNames[which], EntryText(item.Index, e.Name),
                                          static_cast<int64_t>(static_cast<uint32_t>(link)), count}),
                                     item.Index, e.Sector);
                    link = -1;
                    continue;
                }
                reached[static_cast<size_t>(link)] = 1;
                list[static_cast<size_t>(link)].Storage = which == 2 ? item.Index : e.Storage;
                stack.push_back({link, depth});
            }
        }
    };
    walk(0, true);
    // Entries no link of the root's tree reaches are in no storage: the stream list leaves them out
    // (a name look-up still finds them). Their own links are made sound as well, for the rewrite.
    for (int32_t i = 1; i < count; ++i) {
        const TOneDirEntry& e = list[static_cast<size_t>(i)];
        if (!reached[static_cast<size_t>(i)] && (e.ObjectType == ObjStream || e.ObjectType == ObjStorage))
            ReportDamage(EntryText(i, e.Name) + u" is reached by no link of the directory's tree and is left out",
                         i, e.Sector);
    }
    // The heads of the left-out trees are walked first, so that an entry below a left-out storage
    // keeps that storage even when it comes first in the directory.
    for (int32_t i = 1; i < count; ++i)
        if (!reached[static_cast<size_t>(i)] && !named[static_cast<size_t>(i)]) walk(i, false);
    for (int32_t i = 1; i < count; ++i)
        if (!reached[static_cast<size_t>(i)]) walk(i, false);
}

TDirEntryList TOle2File::ReadDirectory(bool withCopies) {
    TDirEntryList list;
    std::vector<int64_t> sizes; // the stream size each entry states
    std::vector<uint8_t> sector;
    for (int32_t s : DirectorySectors()) {
        const int64_t held = ReadSectorStrict(s, sector);
        bool cutReported = false;
        for (size_t off = 0; off + TOle2Directory::EntrySize <= sector.size(); off += TOle2Directory::EntrySize) {
            uint8_t* e = sector.data() + off;
            if (static_cast<int64_t>(off + TOle2Directory::EntrySize) > held) {
                // A file cut short inside the directory: the entries it does not hold whole are
                // unused ones, and links to them are left out.
                if (!cutReported)
                    ReportDamage(Say(u"the file ends {0} bytes into the directory's sector {1}: its entries from {2} "
                                     u"on are left out",
                                     {held, SectorArg(s), EntryText(static_cast<int32_t>(list.size()), {})}),
                                 static_cast<int32_t>(list.size()), s);
                cutReported = true;
                std::fill(e, e + TOle2Directory::EntrySize, 0);
                std::fill(e + 68, e + 80, 0xFF);
            }
            TOneDirEntry entry;
            entry.Sector = s;
            entry.Name = DecodeEntryName(e);
            // A stream or storage whose name length states no name loses its name, as other readers
            // of the format read it; the characters it holds say which: told, since no one finds
            // it. (The root is found by its place, and writers leave all kinds of names there.)
            if (!list.empty() && entry.Name.empty())
                if (const std::u16string held = NameLengthMisstates(e); !held.empty()) {
                    const int32_t index = static_cast<int32_t>(list.size());
                    ReportDamage(EntryText(index, held) +
                                     Say(u": its name length states {0} bytes, which no name has: the entry has no "
                                         u"name, and nothing finds it by the name its characters hold",
                                         {static_cast<int32_t>(LoadUInt16LE(e + 64))}),
                                 index, s);
                }
            entry.ObjectType = e[66];
            // A type the format has no entry of: what the entry holds cannot be told a stream or a
            // storage (the macro project copied out of the file takes it for neither).
            if (!KnownObjectType(entry.ObjectType)) {
                const int32_t index = static_cast<int32_t>(list.size());
                ReportDamage(EntryText(index, entry.Name) +
                                 Say(u": its object type {0} is none the format has (1 storage, 2 stream, 5 root): "
                                     u"the entry is damaged",
                                     {static_cast<int32_t>(entry.ObjectType)}),
                             index, s);
            }
            entry.Color = e[67];
            sizes.push_back(LoadUInt32LE(e + 120));
            entry.LeftSibling = LoadInt32LE(e + 68);
            entry.RightSibling = LoadInt32LE(e + 72);
            entry.Child = LoadInt32LE(e + 76);
            if (withCopies)
                entry.Entry = std::make_unique<TOle2Directory>(
                    std::span<const uint8_t>(e, TOle2Directory::EntrySize));
            list.push_back(std::move(entry));
        }
    }
    SanitizeLinks(list);
    CheckEntryTypes(list, sizes);
    return list;
}

namespace {
void CheckLink(const TDirEntryList& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) throw EArgumentOutOfRangeException();
}
} // namespace

int32_t TOle2File::FindPath(const TDirEntryList& list, std::u16string_view path) {
    const std::vector<std::u16string_view> parts = SplitPath(path);
    if (list.empty()) return -1;
    std::vector<uint8_t> visited(list.size(), 0);
    std::vector<std::pair<int32_t, size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        CheckLink(list, index);
        if (visited[static_cast<size_t>(index)]) InvalidFile();
        visited[static_cast<size_t>(index)] = 1;
        if (depth >= parts.size()) continue;
        const TOneDirEntry& e = list[static_cast<size_t>(index)];
        if (AsciiEqualsIgnoreCase(e.Name, parts[depth])) {
            if (depth + 1 == parts.size()) return index;
            if (e.Child != -1) stack.emplace_back(e.Child, depth + 1);
        } else {
            if (e.RightSibling != -1) stack.emplace_back(e.RightSibling, depth);
            if (e.LeftSibling != -1) stack.emplace_back(e.LeftSibling, depth);
        }
    }
    return -1;
}

int32_t TOle2File::FindStreamEntry(const TDirEntryList& list, std::u16string_view name) {
    if (!name.empty() && name[0] == u'\0') return FindPath(list, name);
    // The root's own children first; then entries that a damaged link left outside every storage
    // (most often the root's children whose link from the root broke). A stream of the same name
    // inside another storage belongs to an embedded document and never stands in for the file's.
    for (const int32_t storage : {0, -1})
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].Storage == storage && AsciiEqualsIgnoreCase(list[i].Name, name)) return static_cast<int32_t>(i);
    return -1;
}

std::u16string TOle2File::DescribeMissingStreams(std::initializer_list<std::u16string_view> names, bool& damaged) {
    damaged = false;
    const TDirEntryList list = ReadDirectory(false);
    std::u16string text = EntryText(0, list.empty() ? std::u16string() : list[0].Name) + u": its storage holds no stream ";
    bool first = true;
    for (const std::u16string_view n : names) {
        if (!first) text += u" or ";
        first = false;
        text += u"\"" + std::u16string(n) + u"\"";
    }
    // A first entry that is neither typed nor named as the root: the header's first directory
    // sector most likely names another sector (workbook data, say), and no tree is read from it.
    if (!list.empty() && list[0].ObjectType != ObjRoot && !AsciiEqualsIgnoreCase(list[0].Name, u"Root Entry")) {
        text += Say(u"; it is of object type {0} and not named \"Root Entry\": no root entry begins the header's "
                    u"first directory sector {1}",
                    {static_cast<int32_t>(list[0].ObjectType), SectorArg(FHeader.FirstDirSector())});
        damaged = true;
    }
    for (size_t i = 1; i < list.size(); ++i) {
        const TOneDirEntry& e = list[i];
        bool match = false;
        for (const std::u16string_view n : names) match = match || AsciiEqualsIgnoreCase(e.Name, n);
        const int32_t index = static_cast<int32_t>(i);
        if (match && e.Storage <= 0 && !KnownObjectType(e.ObjectType)) {
            text += u"; " + EntryText(index, e.Name) +
                    Say(u" is of object type {0}, not a stream", {static_cast<int32_t>(e.ObjectType)});
            damaged = true;
        } else if (match && e.Storage > 0) {
            text += u"; " + EntryText(index, e.Name) + u" lies inside the storage " +
                    EntryText(e.Storage, list[static_cast<size_t>(e.Storage)].Name) + u", an embedded document's";
            damaged = true;
        } else if (e.Storage == 0 && e.ObjectType == ObjStream && e.Name.empty()) {
            text += u"; " + EntryText(index, e.Name) + u", a stream of the root, has no name";
            damaged = true;
        }
    }
    return text;
}

bool TOle2File::TrySelectStream(std::u16string_view name, bool allowMissing) {
    if (FWrite) InvalidOleOperation(name);
    FCurrent.reset();
    DropRun();
    FPosition = 0;
    TDirEntryList list = ReadDirectory(true);
    const int32_t found = FindStreamEntry(list, name);
    // An entry of a type the format has not is no stream of that name: what holds no such stream
    // says so. (A storage or an unused entry of the name is selected, and serves no bytes.)
    if (found < 0 || !KnownObjectType(list[static_cast<size_t>(found)].ObjectType)) {
        if (allowMissing) return false;
        XlsMessages::RaiseError(TXlsErr::NotXls2OrNewer);
    }
    FCurrent = std::move(list[static_cast<size_t>(found)].Entry);
    FCurrentIndex = found;
    FCurrentName = list[static_cast<size_t>(found)].Name;
    ResetChain(FStreamChain, FCurrent->StartSector(), IsMiniStream() ? FMiniFat.size() : FFat.size(), true, found,
               list[static_cast<size_t>(found)].Name);
    // A file cut short ends the stream where its data ends: nothing is read of bytes that are not
    // there, and a record that runs past that point is one cut by the end of the stream.
    FHeldSize = FCurrent->StreamSize;
    FMissingSector = -1;
    FSharedChainEntry = -1;
    if (FCurrent->ObjectType() == ObjStream && FCurrent->StreamSize > 0) {
        int64_t& missing = FMissingSector;
        bool broken = false;
        FHeldSize = HeldStreamBytes(FStreamChain, IsMiniStream(), FCurrent->StreamSize, missing, &broken);
        // A chain too short for the stream that starts where another stream's does is that
        // stream's: its bytes (another document's workbook, say) never stand in for this one's.
        for (size_t i = 0; broken && i < list.size(); ++i) {
            const TOneDirEntry& other = list[i];
            if (static_cast<int32_t>(i) == found || other.ObjectType != ObjStream || !other.Entry) continue;
            const bool otherMini = other.Entry->StreamSize < static_cast<int64_t>(FHeader.MiniStreamCutoff());
            if (other.Entry->StartSector() == FCurrent->StartSector() && otherMini == IsMiniStream() &&
                other.Entry->StreamSize > 0) {
                FSharedChainEntry = static_cast<int32_t>(i);
                FSharedChainName = other.Name;
                break;
            }
        }
        if (FHeldSize < FCurrent->StreamSize)
            ReportDamage(EntryText(found, FCurrentName) +
                             Say(u": the file is shorter than the stream: it ends {0} sector {1}, which holds stream "
                                 u"position {2}, so the stream is read to position {3} of its {4} bytes",
                                 {FInputSize > FHeader.SectorPosition(missing) ? u"inside" : u"before",
                                  SectorArg(missing), FHeldSize & ~(int64_t(IsMiniStream() ? FHeader.MiniSectorSize()
                                                                                           : FHeader.SectorSize()) - 1),
                                  FHeldSize, FCurrent->StreamSize}),
                         found, missing);
    }
    return true;
}

int64_t TOle2File::HeldStreamBytes(TChain& chain, bool mini, int64_t size, int64_t& missing, bool* broken) {
    missing = -1;
    if (broken) *broken = false;
    const int32_t shift = mini ? FHeader.MiniSectorShift() : FHeader.SectorShift();
    const int32_t perSectorShift = FHeader.SectorShift() - FHeader.MiniSectorShift();
    const int64_t unit = int64_t(1) << shift;
    const int64_t units = (size + unit - 1) >> shift;
    try {
        for (int64_t k = 0; k < units; ++k) {
            int64_t sector = ChainSector(chain, k, mini);
            int64_t at;
            if (mini) {
                const int64_t container = ChainSector(FRootChain, sector >> perSectorShift, false);
                at = FHeader.SectorPosition(container) + ((sector & ((int64_t(1) << perSectorShift) - 1)) << shift);
                sector = container;
            } else {
                at = FHeader.SectorPosition(sector);
            }
            const int64_t need = std::min(unit, size - (k << shift));
            if (at + need > FInputSize) {
                missing = sector;
                return (k << shift) + std::clamp<int64_t>(FInputSize - at, 0, need);
            }
        }
    } catch (const Exception&) {
        // A chain that breaks first is refused by the read that reaches the break, which names it.
        if (broken) *broken = true;
    }
    return size;
}

void TOle2File::SelectStream(std::u16string_view name) { TrySelectStream(name, false); }

std::vector<std::u16string> TOle2File::ListStreams() {
    const TDirEntryList list = ReadDirectory(false);
    std::vector<std::u16string> result;
    if (list.empty()) return result;
    struct TVisit {
        int32_t Index;
        std::u16string Prefix;
        int32_t Depth;
    };
    std::vector<uint8_t> visited(list.size(), 0);
    std::vector<TVisit> stack;
    stack.push_back({0, std::u16string(), 0});
    while (!stack.empty()) {
        TVisit v = std::move(stack.back());
        stack.pop_back();
        CheckLink(list, v.Index);
        if (visited[static_cast<size_t>(v.Index)]) InvalidFile();
        visited[static_cast<size_t>(v.Index)] = 1;
        const TOneDirEntry& e = list[static_cast<size_t>(v.Index)];
        std::u16string path = v.Prefix + u'\0' + e.Name;
        if (e.ObjectType == ObjStream) result.push_back(path);
        // Pushed in reverse: the left subtree is visited first, then the right one, then the child.
        if (e.Child != -1) {
            if (v.Depth >= MaxStorageDepth) InvalidFile();
            stack.push_back({e.Child, std::move(path), v.Depth + 1});
        }
        if (e.RightSibling != -1) stack.push_back({e.RightSibling, v.Prefix, v.Depth});
        if (e.LeftSibling != -1) stack.push_back({e.LeftSibling, std::move(v.Prefix), v.Depth});
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TOle2File::IsMiniStream() const {
    return FCurrent && FCurrent->StreamSize < static_cast<int64_t>(FHeader.MiniStreamCutoff());
}

int64_t TOle2File::StreamSize() const {
    if (!FCurrent) return 0;
    if (FWrite) return FCurrent->StreamSize;
    return FCurrent->ObjectType() == ObjStream ? std::min(FCurrent->StreamSize, FHeldSize) : 0;
}

int64_t TOle2File::WrittenSize() const { return FCurrent ? FCurrent->StreamSize : 0; }

void TOle2File::SetPosition(int64_t position) {
    if (FWrite || position < 0 || position > StreamSize()) InvalidOleOperation(u"");
    FPosition = position;
}

void TOle2File::RequireStreamData() const {
    if (FCurrent && !FWrite && FSharedChainEntry >= 0)
        RaiseDamaged(EntryText(FCurrentIndex, FCurrentName) +
                     Say(u", stream position 0: its first sector {0} is the first sector of {1} too, and its chain ends "
                         u"before its {2} bytes do",
                         {SectorArg(FCurrent->StartSector()), EntryText(FSharedChainEntry, FSharedChainName),
                          FCurrent->StreamSize}));
    if (!FCurrent || FWrite || StreamSize() > 0) return;
    if (FCurrent->ObjectType() == ObjStream && FCurrent->StreamSize > 0)
        RaiseDamaged(EntryText(FCurrentIndex, FCurrentName) +
                     Say(u": the file ends before the stream's first sector {0}: no stream to read",
                         {SectorArg(FMissingSector)}));
    RaiseDamaged(EntryText(FCurrentIndex, FCurrentName) +
                 Say(u": object type {0}, size {1}: no stream to read", {static_cast<int32_t>(FCurrent->ObjectType()),
                                                                          FCurrent->StreamSize}));
}

std::u16string TOle2File::PlaceText() const {
    if (!FCurrent || FWrite) return {};
    return EntryText(FCurrentIndex, FCurrentName) + Say(u", stream position {0}", {FPosition});
}

std::u16string TOle2File::EntryPlaceText() const {
    if (!FCurrent || FWrite) return {};
    return EntryText(FCurrentIndex, FCurrentName);
}

int64_t TOle2File::StatedStreamSize() const {
    if (!FCurrent || FWrite || FCurrent->ObjectType() != ObjStream) return StreamSize();
    return FCurrent->StreamSize;
}

bool TOle2File::Eof(int64_t extra) {
    if (FWrite) InvalidOleOperation(u"");
    return FPosition + extra >= StreamSize();
}

void TOle2File::SeekForward(int64_t target) {
    if (target < FPosition) InvalidFile();
    Read(nullptr, target - FPosition);
}

void TOle2File::FlushCache() {
    if (!FCacheDirty) return;
    FInput->SetPosition(FHeader.SectorPosition(FCachedSector));
    WriteAll(*FInput, FCache.data(), static_cast<int64_t>(FCache.size()));
    FCacheDirty = false;
}

void TOle2File::LoadCacheSector(int64_t sector) {
    if (sector < 0) InvalidFile();
    FlushCache();
    if (sector == FCachedSector) return;
    FCachedSector = -1;
    ReadAt(FHeader.SectorPosition(sector), FCache.data(), static_cast<int64_t>(FCache.size()), false);
    FCachedSector = sector;
}

void TOle2File::Locate(int64_t pos, int64_t& sector, int32_t& offset, int32_t& runLeft) {
    const int32_t shift = FHeader.SectorShift();
    if (!IsMiniStream()) {
        sector = ChainSector(FStreamChain, pos >> shift, false);
        offset = static_cast<int32_t>(pos & (FHeader.SectorSize() - 1));
        runLeft = FHeader.SectorSize() - offset;
        return;
    }
    const int32_t miniShift = FHeader.MiniSectorShift();
    const int32_t mini = ChainSector(FStreamChain, pos >> miniShift, true);
    if (mini < 0) InvalidFile();
    const int32_t perSectorShift = shift - miniShift;
    sector = ChainSector(FRootChain, mini >> perSectorShift, false);
    const int32_t inMini = static_cast<int32_t>(pos & (FHeader.MiniSectorSize() - 1));
    offset = ((mini & ((1 << perSectorShift) - 1)) << miniShift) + inMini;
    runLeft = FHeader.MiniSectorSize() - inMini;
}

bool TOle2File::LoadRun(int64_t pos) {
    constexpr int64_t MaxRunBytes = 64 * 1024;
    const int32_t shift = FHeader.SectorShift();
    const int64_t size = StreamSize();
    const int64_t first = pos >> shift;
    const int64_t start = static_cast<int64_t>(ChainSector(FStreamChain, first, false));
    if (start < 0) return false;
    int64_t count = 1;
    // Look ahead only while the chain is sound: a damaged link further on is reported when (and
    // only if) the stream is read that far.
    try {
        while (((count + 1) << shift) <= MaxRunBytes && ((first + count) << shift) < size &&
               ChainSector(FStreamChain, first + count, false) == start + count)
            ++count;
    } catch (...) {
    }
    FlushCache();
    FRun.resize(static_cast<size_t>(count << shift));
    FRunStart = FRunEnd = 0;
    ReadAt(FHeader.SectorPosition(start), FRun.data(), static_cast<int64_t>(FRun.size()), false);
    FRunStart = first << shift;
    FRunEnd = std::min(FRunStart + static_cast<int64_t>(FRun.size()), size);
    return pos >= FRunStart && pos < FRunEnd;
}

void TOle2File::ReadSlow(void* destination, int64_t count) {
    if (count <= 0 || !FCurrent) return;
    if (FWrite) InvalidOleOperation(u"");
    const int64_t size = StreamSize();
    if (FPosition + count > size)
        XlsMessages::RaiseError(TXlsErr::EndOfStreamReached, {FPosition + count - size});
    auto* out = static_cast<uint8_t*>(destination);
    int64_t done = 0;
    while (done < count) {
        if ((FPosition >= FRunStart && FPosition < FRunEnd) || (!IsMiniStream() && LoadRun(FPosition))) {
            const int64_t n = std::min<int64_t>(FRunEnd - FPosition, count - done);
            if (out) std::memcpy(out + done, FRun.data() + (FPosition - FRunStart), static_cast<size_t>(n));
            done += n;
            FPosition += n;
            continue;
        }
        int64_t sector;
        int32_t offset, runLeft;
        Locate(FPosition, sector, offset, runLeft);
        LoadCacheSector(sector);
        const int64_t n = std::min<int64_t>(runLeft, count - done);
        if (out) std::memcpy(out + done, FCache.data() + offset, static_cast<size_t>(n));
        done += n;
        FPosition += n;
    }
}

void TOle2File::OverwriteAtPosition(std::span<const uint8_t> bytes) {
    if (!FCurrent || bytes.empty()) return;
    DropRun();
    if (FWrite) InvalidOleOperation(u"");
    if (FPosition + static_cast<int64_t>(bytes.size()) > StreamSize()) return;
    // Each byte goes to the sector (or mini sector) that holds it, also when the bytes cross into
    // the next one.
    int64_t pos = FPosition;
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t sector;
        int32_t offset, runLeft;
        Locate(pos, sector, offset, runLeft);
        LoadCacheSector(sector);
        const size_t n = std::min<size_t>(static_cast<size_t>(runLeft), bytes.size() - done);
        std::memcpy(FCache.data() + offset, bytes.data() + done, n);
        FCacheDirty = true;
        FlushCache();
        done += n;
        pos += static_cast<int64_t>(n);
    }
}

// ---------------------------------------------------------------------------------------------
// Write mode

struct TOle2File::TWriteState {
    TStream* Output = nullptr;
    int64_t Base = 0;
    std::vector<int32_t> Fat;       // the new FAT of the sectors copied so far
    int64_t KeptEntryOffset = -1;   // output offset of the replaced stream's directory entry
    int32_t NewStreamStart = 0;
    bool Finished = false;
};

void TOle2File::RequireWriteMode() const {
    if (!FWrite || FWrite->Finished) InvalidOleOperation(u"");
}

namespace {

// Replaces a link to a deleted entry as deletion from a binary search tree does: by its only child,
// by nothing, or by the leftmost entry of its right subtree, until the link names a live entry.
int32_t RepairLink(TDirEntryList& list, int32_t link) {
    int32_t guard = 0;
    while (link != -1) {
        CheckLink(list, link);
        const TOneDirEntry& e = list[static_cast<size_t>(link)];
        if (!e.Deleted) return link;
        if (++guard > static_cast<int32_t>(list.size())) InvalidFile();
        const int32_t left = e.LeftSibling, right = e.RightSibling;
        if (left == -1) {
            link = right;
        } else if (right == -1) {
            link = left;
        } else {
            int32_t parent = -1, m = right, steps = 0;
            CheckLink(list, m);
            while (list[static_cast<size_t>(m)].LeftSibling != -1) {
                if (++steps > static_cast<int32_t>(list.size())) InvalidFile();
                parent = m;
                m = list[static_cast<size_t>(m)].LeftSibling;
                CheckLink(list, m);
            }
            TOneDirEntry& successor = list[static_cast<size_t>(m)];
            if (parent != -1) {
                list[static_cast<size_t>(parent)].LeftSibling = successor.RightSibling;
                successor.RightSibling = right;
            }
            successor.LeftSibling = left;
            link = m;
        }
    }
    return -1;
}

// Writes the sector tables of a new compound file at the output's position, after its data
// sectors: the DIFAT sectors (the FAT sector numbers beyond the header's 109, each sector linking
// the next), then the FAT sectors. fat holds the chains of the data sectors written so far and
// gets the tables' own entries (DIFSECT, FATSECT); the header gets the tables' counts, their first
// DIFAT sector and its 109 DIFAT entries.
void WriteSectorTables(TStream& out, std::vector<int32_t>& fat, TOle2Header& header) {
    const int32_t ss = header.SectorSize();
    const int32_t perSector = ss / 4;
    // FAT and DIFAT sizes depend on each other: iterate until both are stable.
    const int64_t dataSectors = static_cast<int64_t>(fat.size());
    int64_t fatCount = 0, difatCount = 0;
    while (true) {
        const int64_t total = dataSectors + fatCount + difatCount;
        const int64_t newFat = (total + perSector - 1) / perSector;
        const int64_t newDifat =
            newFat > TOle2Header::HeaderDifatEntries
                ? (newFat - TOle2Header::HeaderDifatEntries + perSector - 2) / (perSector - 1)
                : 0;
        if (newFat == fatCount && newDifat == difatCount) break;
        fatCount = newFat;
        difatCount = newDifat;
    }
    const int64_t firstDifat = dataSectors, firstFat = dataSectors + difatCount;
    for (int64_t k = 0; k < difatCount; ++k) fat.push_back(DifSect);
    for (int64_t k = 0; k < fatCount; ++k) fat.push_back(FatSect);

    std::vector<uint8_t> buffer(static_cast<size_t>(ss));
    int64_t fatIndex = TOle2Header::HeaderDifatEntries;
    for (int64_t k = 0; k < difatCount; ++k) {
        std::fill(buffer.begin(), buffer.end(), 0xFF);
        for (int32_t slot = 0; slot < perSector - 1 && fatIndex < fatCount; ++slot, ++fatIndex)
            StoreUInt32LE(buffer.data() + 4 * slot, static_cast<uint32_t>(firstFat + fatIndex));
        StoreUInt32LE(buffer.data() + ss - 4,
                      k + 1 < difatCount ? static_cast<uint32_t>(firstDifat + k + 1) : 0xFFFFFFFFu);
        WriteAll(out, buffer.data(), ss);
    }
    for (int64_t k = 0; k < fatCount; ++k) {
        std::fill(buffer.begin(), buffer.end(), 0xFF);
        for (int32_t slot = 0; slot < perSector; ++slot) {
            const size_t i = static_cast<size_t>(k * perSector + slot);
            if (i < fat.size()) StoreUInt32LE(buffer.data() + 4 * slot, static_cast<uint32_t>(fat[i]));
        }
        WriteAll(out, buffer.data(), ss);
    }

    header.SetNumFatSectors(static_cast<uint32_t>(fatCount));
    header.SetNumDifatSectors(static_cast<uint32_t>(difatCount));
    header.SetFirstDifatSector(difatCount > 0 ? static_cast<int32_t>(firstDifat) : EndOfChain);
    for (int32_t i = 0; i < TOle2Header::HeaderDifatEntries; ++i)
        StoreUInt32LE(header.Data.data() + TOle2Header::HeaderBytes + 4 * i,
                      i < fatCount ? static_cast<uint32_t>(firstFat + i) : 0xFFFFFFFFu);
}

// Writes the header as the first sector at base (the rest of the sector zero), then puts the
// output back at end. The fields that describe the format rather than this file's tables are
// written as the format states them for the geometry written: a damaged value the reader lived
// with (a class id, a version, a byte order, a reserved field) is not passed on to a new file.
void WriteHeaderSector(TStream& out, const TOle2Header& header, int64_t base, int64_t end) {
    std::array<uint8_t, 512> fields = header.Data;
    std::fill(fields.begin() + 8, fields.begin() + 24, 0); // class id
    StoreUInt16LE(fields.data() + 24, 0x3E);
    StoreUInt16LE(fields.data() + 26, header.SectorShift() == 12 ? 4 : 3);
    StoreUInt16LE(fields.data() + 28, 0xFFFE);
    StoreUInt16LE(fields.data() + 30, static_cast<uint16_t>(header.SectorShift()));
    StoreUInt16LE(fields.data() + 32, static_cast<uint16_t>(header.MiniSectorShift()));
    std::fill(fields.begin() + 34, fields.begin() + 40, 0); // reserved
    StoreUInt32LE(fields.data() + 52, 0);                   // transaction signature
    StoreUInt32LE(fields.data() + 56, header.MiniStreamCutoff());
    std::vector<uint8_t> headerSector(static_cast<size_t>(header.SectorSize()), 0);
    std::memcpy(headerSector.data(), fields.data(), fields.size());
    out.SetPosition(base);
    WriteAll(out, headerSector.data(), header.SectorSize());
    out.SetPosition(end);
}

} // namespace

namespace {

// The entries the root's tree links in (the links are a tree by now); the rest are told apart.
std::vector<uint8_t> LinkedFromRoot(const TDirEntryList& list) {
    const size_t count = list.size();
    std::vector<uint8_t> linked(count, 0);
    if (count == 0) return linked;
    std::vector<int32_t> stack{0};
    linked[0] = 1;
    while (!stack.empty()) {
        const TOneDirEntry& e = list[static_cast<size_t>(stack.back())];
        stack.pop_back();
        for (const int32_t link : {e.LeftSibling, e.RightSibling, e.Child})
            if (link >= 0 && static_cast<size_t>(link) < count && !linked[static_cast<size_t>(link)]) {
                linked[static_cast<size_t>(link)] = 1;
                stack.push_back(link);
            }
    }
    return linked;
}

} // namespace

void TOle2File::CheckEntryTypes(const TDirEntryList& list, std::span<const int64_t> sizes) {
    if (!FReportDamage || !TabuloTrace::HasListeners() || list.empty()) return;
    const std::vector<uint8_t> linked = LinkedFromRoot(list);
    for (size_t i = 1; i < list.size(); ++i) {
        const TOneDirEntry& e = list[i];
        if (!linked[i]) continue;
        const int32_t index = static_cast<int32_t>(i);
        if (e.ObjectType == ObjEmpty)
            ReportDamage(EntryText(index, e.Name) + u": the directory's tree links it in, yet its object type 0 marks "
                                                    u"an unused entry: it is kept as neither stream nor storage, and "
                                                    u"what it holds is left out",
                         index, e.Sector);
        else if (e.ObjectType == ObjStream && e.Child != -1)
            ReportDamage(EntryText(index, e.Name) +
                             Say(u": its object type 2 marks a stream, yet entries lie below it ({0} first): the "
                                 u"entry is damaged",
                                 {EntryText(e.Child, list[static_cast<size_t>(e.Child)].Name)}),
                         index, e.Sector);
        else if (e.ObjectType == ObjStorage && sizes[i] > 0)
            ReportDamage(EntryText(index, e.Name) +
                             Say(u": its object type 1 marks a storage, yet it states a stream's size of {0} "
                                 u"bytes: the entry is damaged",
                                 {sizes[i]}),
                         index, e.Sector);
    }
}

void TOle2File::CrossCheck(const TDirEntryList& list) {
    if (!FReportDamage || !TabuloTrace::HasListeners() || list.empty()) return;
    const size_t count = list.size();
    const std::vector<uint8_t> linked = LinkedFromRoot(list);
    auto size = [&](size_t i) -> int64_t { return list[i].Entry ? list[i].Entry->StreamSize : 0; };
    auto start = [&](size_t i) -> int32_t { return list[i].Entry ? list[i].Entry->StartSector() : EndOfChain; };
    auto entry = [&](size_t i) { return EntryText(static_cast<int32_t>(i), list[i].Name); };

    // Who holds each sector and mini sector: a table, or the entry whose chain runs through it (the
    // root's is the mini stream's).
    constexpr int32_t Nobody = INT32_MIN, Directory = -1, FatTable = -2, DifatTable = -3, MiniFatTable = -4;
    std::vector<int32_t> owner(FFat.size(), Nobody), miniOwner(FMiniFat.size(), Nobody);
    auto holder = [&](int32_t who) -> std::u16string {
        switch (who) {
        case Directory: return u"the directory";
        case FatTable: return u"the allocation table";
        case DifatTable: return u"the DIFAT";
        case MiniFatTable: return u"the mini allocation table";
        default: return u"the chain of " + EntryText(who, list[static_cast<size_t>(who)].Name);
        }
    };
    auto claimTable = [&](const std::vector<int32_t>& sectors, int32_t who) {
        for (const int32_t sector : sectors)
            if (sector >= 0 && static_cast<size_t>(sector) < owner.size() && owner[static_cast<size_t>(sector)] == Nobody)
                owner[static_cast<size_t>(sector)] = who;
    };
    claimTable(DirectorySectors(), Directory);
    claimTable(FFatSectors, FatTable);
    claimTable(FDifatSectors, DifatTable);
    claimTable(FMiniFatSectors, MiniFatTable);
    // The mini stream's sectors in chain order, which give a mini sector's place in the file.
    std::vector<int32_t> container;
    auto sectorOf = [&](bool mini, int32_t sector) -> int64_t {
        if (!mini) return static_cast<uint32_t>(sector);
        const size_t at = static_cast<size_t>(sector) >> (FHeader.SectorShift() - FHeader.MiniSectorShift());
        return at < container.size() ? container[at] : -1;
    };
    // Follows the chain of entry i as far as its size fills sectors. A chain that breaks or comes
    // back on itself is told by the read that reaches the break; the root's chain running into a
    // regular stream by the check of the mini stream.
    auto walk = [&](size_t i, bool mini) {
        std::vector<int32_t>& owners = mini ? miniOwner : owner;
        const std::vector<int32_t>& table = mini ? FMiniFat : FFat;
        const int32_t shift = mini ? FHeader.MiniSectorShift() : FHeader.SectorShift();
        const int64_t units = (size(i) + (int64_t(1) << shift) - 1) >> shift;
        const int32_t who = static_cast<int32_t>(i);
        const char16_t* const unit = mini ? u"mini sector" : u"sector";
        int32_t sector = start(i);
        for (int64_t k = 0; k < units; ++k) {
            if (sector < 0 || static_cast<size_t>(sector) >= owners.size()) return;
            int32_t& held = owners[static_cast<size_t>(sector)];
            if (held == who) return;
            if (held != Nobody) {
                if (!mini && held == 0) return;
                ReportDamage(entry(i) + Say(u": its chain's {0} {1} of {2} is {0} {3}, which {4} holds too: the "
                                            u"stream is kept as its chain reads",
                                            {unit, k, units, SectorArg(sector), holder(held)}),
                             who, sectorOf(mini, sector));
                return;
            }
            held = who;
            if (who == 0) container.push_back(sector);
            if (k + 1 < units) sector = table[static_cast<size_t>(sector)];
        }
        if (units > 0 && table[static_cast<size_t>(sector)] != EndOfChain)
            ReportDamage(entry(i) + Say(u": its chain goes on past {0} {1}, the last of the {2} its size of {3} bytes "
                                        u"fills: the stream is read to that size",
                                        {unit, SectorArg(sector), units, size(i)}),
                         who, sectorOf(mini, sector));
    };
    walk(0, false);
    for (size_t i = 1; i < count; ++i)
        if (linked[i] && list[i].ObjectType == ObjStream && size(i) > 0)
            walk(i, size(i) < static_cast<int64_t>(FHeader.MiniStreamCutoff()));
    // A stream of no bytes has no chain; one whose start heads a chain that nothing holds lost its
    // size.
    for (size_t i = 1; i < count; ++i) {
        const int32_t first = start(i);
        if (!linked[i] || list[i].ObjectType != ObjStream || size(i) != 0 || first < 0) continue;
        const size_t s = static_cast<size_t>(first);
        const bool regular = s < FFat.size() && FFat[s] != FreeSect && owner[s] == Nobody;
        const bool small = s < FMiniFat.size() && FMiniFat[s] != FreeSect && miniOwner[s] == Nobody;
        if (regular || small)
            ReportDamage(entry(i) + Say(u": its size of 0 bytes fills no sector, yet its start {0} {1} heads a chain "
                                        u"that nothing else holds: the stream is read empty",
                                        {regular ? u"sector" : u"mini sector", SectorArg(first)}),
                         static_cast<int32_t>(i), sectorOf(!regular, first));
    }
}

bool TOle2File::StreamReadable(const TDirEntryList& list, int32_t index, bool miniStreamReadable) {
    const TOneDirEntry& e = list[static_cast<size_t>(index)];
    const TOle2Directory& d = *e.Entry;
    if (d.StreamSize <= 0) return true;
    const int32_t shift = FHeader.SectorShift(), miniShift = FHeader.MiniSectorShift();
    const bool mini = index != 0 && d.StreamSize < static_cast<int64_t>(FHeader.MiniStreamCutoff());
    if (mini && !miniStreamReadable) {
        ReportDamage(EntryText(index, e.Name) + u" lies in the mini stream, which cannot be read: it is left out "
                                                u"of the streams kept for saving",
                     index, static_cast<uint32_t>(FRoot.StartSector()));
        return false;
    }
    TChain chain;
    ResetChain(chain, d.StartSector(), mini ? FMiniFat.size() : FFat.size(), true, index, e.Name);
    // The sector where the chain stands, as reports name it: a mini sector's is the sector of the
    // mini stream that holds it.
    auto sectorAt = [&]() -> int64_t {
        const int64_t last = chain.Sectors.back();
        if (!mini || last < 0) return static_cast<uint32_t>(last);
        const size_t container = static_cast<size_t>(last >> (shift - miniShift));
        return static_cast<uint32_t>(container < FRootChain.Sectors.size() ? FRootChain.Sectors[container]
                                                                           : FRoot.StartSector());
    };
    try {
        if (!mini) {
            ChainSector(chain, ((d.StreamSize + (int64_t(1) << shift) - 1) >> shift) - 1, false);
        } else {
            const int64_t minis = (d.StreamSize + (int64_t(1) << miniShift) - 1) >> miniShift;
            ChainSector(chain, minis - 1, true);
            // Every mini sector must lie within the mini stream that the root's chain holds.
            const int64_t rootSectors = (FRoot.StreamSize + (int64_t(1) << shift) - 1) >> shift;
            for (size_t k = 0; k < chain.Sectors.size(); ++k)
                if ((static_cast<int64_t>(chain.Sectors[k]) >> (shift - miniShift)) >= rootSectors)
                    RaiseChainDamage(chain, true, static_cast<int64_t>(k),
                                     u"mini sector {0} lies past the mini stream's {1} bytes",
                                     {SectorArg(chain.Sectors[k]), FRoot.StreamSize});
        }
    } catch (const Exception& failure) {
        ReportDamage(failure.Message() + u": " + EntryText(index, e.Name) + u" is left out of the streams kept for saving",
                     index, sectorAt());
        return false;
    }
    // The mini stream's own sectors are copied as they are; each small stream answers for its part.
    // A root chain that runs into a regular stream's sectors would give that stream's bytes for
    // the small streams': the mini stream cannot be read then.
    if (index == 0) {
        std::vector<uint8_t> own(FFat.size(), 0);
        for (const int32_t sector : chain.Sectors)
            if (sector >= 0 && static_cast<size_t>(sector) < own.size()) own[static_cast<size_t>(sector)] = 1;
        for (size_t i = 1; i < list.size(); ++i) {
            const TOneDirEntry& other = list[i];
            if (other.ObjectType != ObjStream || !other.Entry ||
                other.Entry->StreamSize < static_cast<int64_t>(FHeader.MiniStreamCutoff()))
                continue;
            int64_t sector = other.Entry->StartSector();
            const int64_t sectors = (other.Entry->StreamSize + (int64_t(1) << shift) - 1) >> shift;
            for (int64_t k = 0; k < sectors && sector >= 0 && static_cast<size_t>(sector) < own.size(); ++k) {
                if (own[static_cast<size_t>(sector)]) {
                    ReportDamage(EntryText(0, e.Name) +
                                     Say(u"'s chain, which holds the mini stream, runs into sector {0}, sector {1} of "
                                         u"the chain of {2}: the small streams in the mini stream cannot be read",
                                         {SectorArg(sector), k, EntryText(static_cast<int32_t>(i), other.Name)}),
                                 0, sector);
                    return false;
                }
                sector = FFat[static_cast<size_t>(sector)];
            }
        }
        return true;
    }
    int64_t missing = -1;
    const int64_t held = HeldStreamBytes(chain, mini, d.StreamSize, missing);
    if (held < d.StreamSize) {
        // Saved with zeros for the bytes the file does not hold, it would tell something else.
        ReportDamage(EntryText(index, e.Name) +
                         Say(u": the file ends before its sector {0}, so the stream holds {1} of its {2} bytes: it is "
                             u"left out of the streams kept for saving",
                             {SectorArg(missing), held, d.StreamSize}),
                     index, missing);
        return false;
    }
    return true;
}

namespace {

// The order of names within one storage: a shorter name first, names of one length code unit by code
// unit after upper-casing.
int CompareEntryNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = AsciiToUpper(a[i]), y = AsciiToUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

void TOle2File::LinkUnderRoot(TDirEntryList& list, int32_t index) {
    if (LinkedFromRoot(list)[static_cast<size_t>(index)]) return;
    // Down the root's children by name order to the free place (the links are a tree: it ends).
    int32_t* link = &list[0].Child;
    while (*link != -1) {
        TOneDirEntry& at = list[static_cast<size_t>(*link)];
        link = CompareEntryNames(list[static_cast<size_t>(index)].Name, at.Name) < 0 ? &at.LeftSibling : &at.RightSibling;
    }
    *link = index;
    ReportDamage(EntryText(index, list[static_cast<size_t>(index)].Name) +
                     u" is linked in among the root's children of the file kept for saving",
                 index, list[static_cast<size_t>(index)].Sector);
}

void TOle2File::PrepareForWrite(TStream& output, std::u16string_view keepName,
                                 std::span<const std::u16string> deleteNames) {
    if (FWrite) InvalidOleOperation(u"");
    FCurrent.reset();
    DropRun();
    FPosition = 0;
    auto state = std::make_unique<TWriteState>();
    state->Output = &output;
    state->Base = output.Position();
    const int32_t ss = FHeader.SectorSize();
    const int32_t perDirSector = ss / TOle2Directory::EntrySize;
    output.SetPosition(state->Base + ss);

    TOle2Header header = FHeader;
    TDirEntryList list = ReadDirectory(true);
    bool deleting = !deleteNames.empty();
    bool matchedBlack = false;
    // A stream whose sectors cannot be followed is left out of the copy and costs only itself; a
    // mini stream that cannot be followed costs the streams it holds.
    const int32_t keepFound = FindStreamEntry(list, keepName);
    CrossCheck(list);
    const bool miniStreamReadable = list.empty() || StreamReadable(list, 0, true);
    for (size_t i = 1; i < list.size(); ++i) {
        const int32_t index = static_cast<int32_t>(i);
        if (index == keepFound || list[i].ObjectType != ObjStream || StreamReadable(list, index, miniStreamReadable))
            continue;
        list[i].Deleted = true;
        if (list[i].Color == 1) matchedBlack = true;
        deleting = true;
    }
    if (deleting) {
        for (size_t i = 1; i < list.size(); ++i) {
            bool match = false;
            for (const std::u16string& n : deleteNames)
                if (list[i].Name == n) match = true;
            if (!match) continue;
            if (list[i].Color == 1) matchedBlack = true;
            // The entry goes with everything below it.
            list[i].Deleted = true;
            std::vector<int32_t> stack;
            if (list[i].Child != -1) stack.push_back(list[i].Child);
            size_t steps = 0;
            while (!stack.empty()) {
                const int32_t k = stack.back();
                stack.pop_back();
                CheckLink(list, k);
                if (++steps > list.size()) InvalidFile();
                TOneDirEntry& d = list[static_cast<size_t>(k)];
                d.Deleted = true;
                if (d.LeftSibling != -1) stack.push_back(d.LeftSibling);
                if (d.RightSibling != -1) stack.push_back(d.RightSibling);
                if (d.Child != -1) stack.push_back(d.Child);
            }
        }
        if (!list.empty() && list[0].Deleted) throw ETabuloCoreException(u"Can't delete root");
    }
    // The stream kept is found by name wherever it lies; one that no link of the tree reaches is
    // linked in among the root's children, so that the file written can be read by a tree walk.
    if (keepFound > 0 && !list[static_cast<size_t>(keepFound)].Deleted) LinkUnderRoot(list, keepFound);
    if (deleting) {
        // Repair from the root downwards, so that every live entry links to live entries only.
        std::vector<uint8_t> seen(list.size(), 0);
        std::vector<int32_t> stack{0};
        while (!stack.empty()) {
            const int32_t k = stack.back();
            stack.pop_back();
            CheckLink(list, k);
            if (seen[static_cast<size_t>(k)]) InvalidFile();
            seen[static_cast<size_t>(k)] = 1;
            TOneDirEntry& e = list[static_cast<size_t>(k)];
            e.LeftSibling = RepairLink(list, e.LeftSibling);
            e.RightSibling = RepairLink(list, e.RightSibling);
            e.Child = RepairLink(list, e.Child);
            for (int32_t link : {e.LeftSibling, e.RightSibling, e.Child})
                if (link != -1) stack.push_back(link);
        }
    }

    // The stream to replace is the one the reader serves under that name, wherever it lies in the
    // directory; a stream that the deletions took with them cannot be replaced.
    const int32_t keep = FindStreamEntry(list, keepName);
    if (keep >= 0 && (list[static_cast<size_t>(keep)].Deleted ||
                      list[static_cast<size_t>(keep)].ObjectType != ObjStream))
        InvalidFile();
    if (keep < 0) InvalidOleOperation(u"");

    std::vector<int32_t>& fat = state->Fat;
    std::vector<uint8_t> sector(static_cast<size_t>(ss));
    auto writeSector = [&](const uint8_t* data) {
        const int64_t expected = FHeader.SectorPositionFrom(state->Base, static_cast<int64_t>(fat.size()));
        if (output.Position() != expected) throw ETabuloCoreException(u"New Stream IO Error");
        WriteAll(output, data, ss);
    };
    // Copies a chain of sectors holding size bytes; returns the first new sector number.
    auto copyChain = [&](int32_t start, int64_t size, int32_t entry, std::u16string_view name) -> int32_t {
        if (start == EndOfChain || size <= 0) return EndOfChain;
        TChain chain;
        ResetChain(chain, start, FFat.size(), true, entry, name);
        const int64_t sectors = (size + ss - 1) / ss;
        const int32_t first = static_cast<int32_t>(fat.size());
        for (int64_t k = 0; k < sectors; ++k) {
            const int32_t s = ChainSector(chain, k, false);
            if (s < 0) InvalidFile();
            ReadAt(FHeader.SectorPosition(s), sector.data(), ss, false);
            writeSector(sector.data());
            fat.push_back(k + 1 < sectors ? static_cast<int32_t>(fat.size()) + 1 : EndOfChain);
        }
        return first;
    };

    const std::vector<int32_t> dirSectors = DirectorySectors();
    int32_t previousDir = -1;
    size_t entryIndex = 0;
    std::vector<uint8_t> dirData(static_cast<size_t>(ss));
    for (size_t ds = 0; ds < dirSectors.size(); ++ds) {
        std::fill(dirData.begin(), dirData.end(), 0);
        int32_t keptSlot = -1;
        for (int32_t slot = 0; slot < perDirSector; ++slot, ++entryIndex) {
            TOneDirEntry& e = list[entryIndex];
            TOle2Directory& d = *e.Entry;
            if (matchedBlack) d.Data[67] = 1;
            // The links as read, less those that left the directory or came back on the tree.
            if (!e.Deleted) {
                StoreUInt32LE(d.Data.data() + 68, static_cast<uint32_t>(e.LeftSibling));
                StoreUInt32LE(d.Data.data() + 72, static_cast<uint32_t>(e.RightSibling));
                StoreUInt32LE(d.Data.data() + 76, static_cast<uint32_t>(e.Child));
            }
            if (e.Deleted) {
                std::fill(d.Data.begin(), d.Data.begin() + 68, 0);
                StoreUInt32LE(d.Data.data() + 68, 0xFFFFFFFFu);
                StoreUInt32LE(d.Data.data() + 72, 0xFFFFFFFFu);
                StoreUInt32LE(d.Data.data() + 76, 0xFFFFFFFFu);
                std::fill(d.Data.begin() + 80, d.Data.end(), 0);
            } else if (static_cast<int32_t>(entryIndex) == keep) {
                d.SetStartSector(EndOfChain);
                d.SetSize(0);
                keptSlot = slot;
                FCurrent = std::make_unique<TOle2Directory>(d);
            } else if (entryIndex == 0 && !miniStreamReadable) {
                d.SetStartSector(EndOfChain);
                d.SetSize(0);
            } else if (entryIndex == 0 ||
                       (d.ObjectType() == ObjStream && d.StreamSize >= FHeader.MiniStreamCutoff())) {
                d.SetStartSector(copyChain(d.StartSector(), d.StreamSize, static_cast<int32_t>(entryIndex), e.Name));
            }
            std::memcpy(dirData.data() + slot * TOle2Directory::EntrySize, d.Data.data(), TOle2Directory::EntrySize);
        }
        const int32_t number = static_cast<int32_t>(fat.size());
        if (keptSlot >= 0)
            state->KeptEntryOffset = FHeader.SectorPositionFrom(state->Base, number) + keptSlot * TOle2Directory::EntrySize;
        writeSector(dirData.data());
        fat.push_back(EndOfChain);
        if (previousDir < 0)
            header.SetFirstDirSector(number);
        else
            fat[static_cast<size_t>(previousDir)] = number;
        previousDir = number;
    }
    if (state->KeptEntryOffset < 0) InvalidOleOperation(u"");

    // The mini FAT as it was read, in chain order (a chain that broke ends it there), when the
    // mini stream is kept.
    const size_t perFatSector = static_cast<size_t>(ss / 4);
    const size_t miniSectors = miniStreamReadable ? (FMiniFat.size() + perFatSector - 1) / perFatSector : 0;
    int32_t previousMini = -1;
    for (size_t k = 0; k < miniSectors; ++k) {
        std::fill(sector.begin(), sector.end(), 0xFF);
        for (size_t slot = 0; slot < perFatSector && k * perFatSector + slot < FMiniFat.size(); ++slot)
            StoreUInt32LE(sector.data() + 4 * slot, static_cast<uint32_t>(FMiniFat[k * perFatSector + slot]));
        const int32_t number = static_cast<int32_t>(fat.size());
        writeSector(sector.data());
        fat.push_back(EndOfChain);
        if (previousMini < 0)
            header.SetFirstMiniFatSector(number);
        else
            fat[static_cast<size_t>(previousMini)] = number;
        previousMini = number;
    }
    header.SetNumMiniFatSectors(static_cast<uint32_t>(miniSectors));
    if (miniSectors == 0) header.SetFirstMiniFatSector(EndOfChain);

    state->NewStreamStart = static_cast<int32_t>(fat.size());
    FCurrent->SetStartSector(state->NewStreamStart);
    FCurrent->SetSize(0);
    FHeader = header;
    FHeader.Base = state->Base;
    FCache.assign(static_cast<size_t>(ss), 0);
    DropRun();
    FCachedSector = -1;
    FCacheDirty = false;
    FWrite = std::move(state);
}

void TOle2File::WriteOut(const uint8_t* bytes, int64_t count) {
    if (count <= 0) return;
    TStream& out = *FWrite->Output;
    WriteAll(out, bytes, count);
    FCurrent->SetSize(FCurrent->StreamSize + count);
}

void TOle2File::Finish() {
    if (!FWrite || FWrite->Finished) return;
    TWriteState& w = *FWrite;
    w.Finished = true;
    TStream& out = *w.Output;
    const int32_t ss = FHeader.SectorSize();
    // A short stream is padded to the cutoff so that it never belongs in the mini stream.
    // The padding is written a sector at a time: no allocation grows with the header's numbers.
    while (FCurrent->StreamSize < static_cast<int64_t>(FHeader.MiniStreamCutoff())) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(
                                             ss, static_cast<int64_t>(FHeader.MiniStreamCutoff()) - FCurrent->StreamSize)),
                                         0);
        WriteOut(zeros.data(), static_cast<int64_t>(zeros.size()));
    }
    const int64_t streamSectors = (FCurrent->StreamSize + ss - 1) / ss;
    const int64_t tail = streamSectors * ss - FCurrent->StreamSize;
    if (tail > 0) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(tail), 0);
        WriteAll(out, zeros.data(), tail);
    }
    for (int64_t k = 0; k < streamSectors; ++k)
        w.Fat.push_back(k + 1 < streamSectors ? static_cast<int32_t>(w.Fat.size()) + 1 : EndOfChain);

    WriteSectorTables(out, w.Fat, FHeader);
    const int64_t end = out.Position();

    if (FHeader.SectorShift() == 12) {
        // Version 4 counts its directory sectors.
        int64_t dirCount = 0;
        int32_t k = FHeader.FirstDirSector();
        while (k >= 0 && static_cast<size_t>(k) < w.Fat.size() && dirCount <= static_cast<int64_t>(w.Fat.size())) {
            ++dirCount;
            k = w.Fat[static_cast<size_t>(k)];
        }
        StoreUInt32LE(FHeader.Data.data() + 40, static_cast<uint32_t>(dirCount));
    } else {
        StoreUInt32LE(FHeader.Data.data() + 40, 0);
    }

    out.SetPosition(w.KeptEntryOffset);
    WriteAll(out, FCurrent->Data.data(), TOle2Directory::EntrySize);
    WriteHeaderSector(out, FHeader, w.Base, end);
}

TOle2File::~TOle2File() {
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; Finish() called directly does.
    }
}

void TOle2File::WriteEncrypted(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return;
    TEncryptionEngine* engine = FEncryption.Engine();
    if (!engine) {
        WriteOut(bytes, count);
        return;
    }
    std::vector<uint8_t> copy(bytes, bytes + count);
    engine->Encrypt(copy, 0, count, FEncryption.ActualRecordLen, GetPosition());
    WriteOut(copy.data(), count);
}

void TOle2File::WriteHeader(uint16_t id, uint16_t length) {
    RequireWriteMode();
    if (!FCurrent) return;
    const uint8_t header[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    FEncryption.ActualRecordLen = length;
    WriteOut(header, 4);
}

void TOle2File::WriteByte(uint8_t value) {
    RequireWriteMode();
    if (!FCurrent) return;
    WriteEncrypted(&value, 1);
}

void TOle2File::WriteWord(uint16_t value) {
    RequireWriteMode();
    if (!FCurrent) return;
    uint8_t b[2];
    StoreUInt16LE(b, value);
    WriteEncrypted(b, 2);
}

void TOle2File::WriteCardinal(uint32_t value) {
    RequireWriteMode();
    if (!FCurrent) return;
    uint8_t b[4];
    StoreUInt32LE(b, value);
    WriteEncrypted(b, 4);
}

void TOle2File::WriteSmall(const uint8_t* buffer, int32_t count) {
    RequireWriteMode();
    if (!FCurrent) return;
    if (FEncryption.Engine() && count > 21) InvalidFile();
    WriteEncrypted(buffer, count);
}

void TOle2File::WriteBytes(std::span<const uint8_t> bytes) {
    RequireWriteMode();
    if (!FCurrent || bytes.empty()) return;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw ERangeError();
    WriteEncrypted(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TOle2File::WriteRaw(std::span<const uint8_t> bytes) {
    RequireWriteMode();
    if (!FCurrent || bytes.empty()) return;
    WriteOut(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Storage extraction

void TOle2File::ExtractStorage(std::u16string_view storagePath, TStream& output) {
    if (FWrite) InvalidOleOperation(u"");
    TDirEntryList list = ReadDirectory(true);
    const int32_t found = storagePath.empty() || storagePath[0] != u'\0' ? -1 : FindPath(list, storagePath);
    if (found < 0 || list[static_cast<size_t>(found)].ObjectType != ObjStorage)
        throw ETabuloCoreException(u"This method must be called only for a directory");

    // The storage's subtree in tree order; the storage itself becomes the new root.
    std::vector<int32_t> order{found};
    std::vector<int32_t> newIndex(list.size(), -1);
    newIndex[static_cast<size_t>(found)] = 0;
    {
        std::vector<std::pair<int32_t, int32_t>> stack; // entry, depth
        if (list[static_cast<size_t>(found)].Child != -1) stack.emplace_back(list[static_cast<size_t>(found)].Child, 1);
        while (!stack.empty()) {
            const auto [k, depth] = stack.back();
            stack.pop_back();
            CheckLink(list, k);
            if (newIndex[static_cast<size_t>(k)] >= 0) InvalidFile();
            if (depth > MaxStorageDepth) InvalidFile();
            newIndex[static_cast<size_t>(k)] = static_cast<int32_t>(order.size());
            order.push_back(k);
            const TOneDirEntry& e = list[static_cast<size_t>(k)];
            if (e.Child != -1) stack.emplace_back(e.Child, depth + 1);
            if (e.RightSibling != -1) stack.emplace_back(e.RightSibling, depth);
            if (e.LeftSibling != -1) stack.emplace_back(e.LeftSibling, depth);
        }
    }

    const int32_t ss = FHeader.SectorSize();
    const int64_t base = output.Position();
    const uint32_t cutoff = FHeader.MiniStreamCutoff();
    const int32_t mss = FHeader.MiniSectorSize();
    std::vector<int32_t> fat;
    std::vector<int32_t> miniFat;
    std::vector<uint8_t> miniStream;
    std::vector<std::array<uint8_t, TOle2Directory::EntrySize>> entries(order.size());

    output.SetPosition(base + ss);
    auto writeBlock = [&](const std::vector<uint8_t>& bytes) -> int32_t {
        if (bytes.empty()) return EndOfChain;
        const int64_t sectors = (static_cast<int64_t>(bytes.size()) + ss - 1) / ss;
        const int32_t first = static_cast<int32_t>(fat.size());
        std::vector<uint8_t> padded(bytes);
        padded.resize(static_cast<size_t>(sectors * ss), 0);
        WriteAll(output, padded.data(), static_cast<int64_t>(padded.size()));
        for (int64_t k = 0; k < sectors; ++k)
            fat.push_back(k + 1 < sectors ? static_cast<int32_t>(fat.size()) + 1 : EndOfChain);
        return first;
    };

    for (size_t n = 0; n < order.size(); ++n) {
        const TOneDirEntry& e = list[static_cast<size_t>(order[n])];
        TOle2Directory d = *e.Entry;
        auto link = [&](int32_t k) { return k == -1 ? -1 : newIndex[static_cast<size_t>(k)]; };
        if (n == 0) {
            static const char16_t rootName[] = u"Root Entry";
            std::fill(d.Data.begin(), d.Data.begin() + 64, 0);
            for (size_t i = 0; i < 10; ++i) {
                d.Data[2 * i] = static_cast<uint8_t>(rootName[i]);
                d.Data[2 * i + 1] = 0;
            }
            d.Data[64] = 22;
            d.Data[65] = 0;
            d.Data[66] = ObjRoot;
            StoreUInt32LE(d.Data.data() + 68, 0xFFFFFFFFu);
            StoreUInt32LE(d.Data.data() + 72, 0xFFFFFFFFu);
            StoreUInt32LE(d.Data.data() + 76, static_cast<uint32_t>(link(e.Child)));
        } else {
            // The length word as the name read states it: a damaged one that still reads the
            // name (an odd length) is not passed on.
            if (!e.Name.empty()) StoreUInt16LE(d.Data.data() + 64, static_cast<uint16_t>(2 * (e.Name.size() + 1)));
            StoreUInt32LE(d.Data.data() + 68, static_cast<uint32_t>(link(e.LeftSibling)));
            StoreUInt32LE(d.Data.data() + 72, static_cast<uint32_t>(link(e.RightSibling)));
            StoreUInt32LE(d.Data.data() + 76, static_cast<uint32_t>(link(e.Child)));
        }
        d.Data[67] = 1; // black
        if (n > 0 && e.ObjectType == ObjStream) {
            // Read the stream through the reader itself, so that both size classes come out alike.
            FCurrent = std::make_unique<TOle2Directory>(*e.Entry);
            FPosition = 0;
            ResetChain(FStreamChain, FCurrent->StartSector(), IsMiniStream() ? FMiniFat.size() : FFat.size(), true,
                       order[n], e.Name);
            int64_t missing = -1;
            FHeldSize = HeldStreamBytes(FStreamChain, IsMiniStream(), FCurrent->StreamSize, missing);
            if (FHeldSize < FCurrent->StreamSize)
                RaiseDamaged(EntryText(order[n], e.Name) +
                             Say(u": the file ends before its sector {0}, so the stream holds {1} of its {2} bytes",
                                 {SectorArg(missing), FHeldSize, FCurrent->StreamSize}));
            std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(StreamSize(), FInputSize)));
            if (static_cast<int64_t>(bytes.size()) < StreamSize()) InvalidFile();
            Read(bytes.data(), static_cast<int64_t>(bytes.size()));
            FCurrent.reset();
            DropRun();
            if (bytes.size() < cutoff) {
                const int64_t minis = (static_cast<int64_t>(bytes.size()) + mss - 1) / mss;
                const int32_t first = minis > 0 ? static_cast<int32_t>(miniFat.size()) : EndOfChain;
                for (int64_t k = 0; k < minis; ++k)
                    miniFat.push_back(k + 1 < minis ? static_cast<int32_t>(miniFat.size()) + 1 : EndOfChain);
                bytes.resize(static_cast<size_t>(minis * mss), 0);
                miniStream.insert(miniStream.end(), bytes.begin(), bytes.end());
                d.SetStartSector(first);
            } else {
                d.SetStartSector(writeBlock(bytes));
            }
        } else if (n > 0) {
            d.SetStartSector(0);
            d.SetSize(0);
        }
        entries[n] = d.Data;
    }

    // The root's stream is the mini stream.
    {
        TOle2Directory root(entries[0]);
        const int64_t miniSize = static_cast<int64_t>(miniStream.size());
        root.SetStartSector(writeBlock(miniStream));
        root.SetSize(miniSize);
        entries[0] = root.Data;
    }
    // Directory.
    std::vector<uint8_t> dir(entries.size() * TOle2Directory::EntrySize);
    for (size_t n = 0; n < entries.size(); ++n)
        std::memcpy(dir.data() + n * TOle2Directory::EntrySize, entries[n].data(), TOle2Directory::EntrySize);
    const size_t perDir = static_cast<size_t>(ss / TOle2Directory::EntrySize);
    const size_t dirEntries = (entries.size() + perDir - 1) / perDir * perDir;
    for (size_t n = entries.size(); n < dirEntries; ++n) {
        // Unused entries: no name, no links.
        std::vector<uint8_t> empty(TOle2Directory::EntrySize, 0);
        StoreUInt32LE(empty.data() + 68, 0xFFFFFFFFu);
        StoreUInt32LE(empty.data() + 72, 0xFFFFFFFFu);
        StoreUInt32LE(empty.data() + 76, 0xFFFFFFFFu);
        dir.insert(dir.end(), empty.begin(), empty.end());
    }
    const int32_t firstDir = writeBlock(dir);
    // Mini FAT.
    std::vector<uint8_t> miniFatBytes;
    for (int32_t v : miniFat) {
        uint8_t b[4];
        StoreUInt32LE(b, static_cast<uint32_t>(v));
        miniFatBytes.insert(miniFatBytes.end(), b, b + 4);
    }
    if (!miniFatBytes.empty()) miniFatBytes.resize((miniFatBytes.size() + ss - 1) / ss * ss, 0xFF);
    const int64_t miniFatSectors = static_cast<int64_t>(miniFatBytes.size()) / ss;
    const int32_t firstMiniFat = writeBlock(miniFatBytes);

    TOle2Header h = FHeader;
    WriteSectorTables(output, fat, h);
    const int64_t end = output.Position();

    StoreUInt32LE(h.Data.data() + 40,
                  FHeader.SectorShift() == 12 ? static_cast<uint32_t>(dir.size() / ss) : 0);
    h.SetFirstDirSector(firstDir);
    h.SetFirstMiniFatSector(firstMiniFat);
    h.SetNumMiniFatSectors(static_cast<uint32_t>(miniFatSectors));
    WriteHeaderSector(output, h, base, end);
}

} // namespace tabulo
