#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>

#include "Platform/Compression/RawInflate.h"
#include "Platform/Text/CodePages.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

namespace {

constexpr uint32_t SigEndRecord = 0x06054B50;
constexpr uint32_t SigZip64Locator = 0x07064B50;
constexpr uint32_t SigZip64EndRecord = 0x06064B50;
constexpr uint32_t SigDirectoryRecord = 0x02014B50;
constexpr uint32_t SigLocalHeader = 0x04034B50;
constexpr uint32_t SigDataDescriptor = 0x08074B50;
constexpr int EndRecordSize = 22;

// The directory could not be found or read: turned into "Invalid zip file: " and why by Open. Why
// says what is wrong and at which byte of the archive, so that a damaged download can be told
// from a file that is no archive at all.
struct TNotFound {
    std::u16string Why;
};

std::u16string ByteText(int64_t offset) { return FromUtf8(std::to_string(offset)); }

[[noreturn]] void NotFound(std::u16string why) { throw TNotFound{std::move(why)}; }

// A record of the central directory that cannot be read: its number (1-based) and where it starts.
[[noreturn]] void BadDirectoryRecord(int64_t index, int64_t at, std::u16string_view what) {
    NotFound(u"the central-directory entry " + ByteText(index + 1) + u" at byte " + ByteText(at) + u" " +
             std::u16string(what));
}

[[noreturn]] void Fail(const char16_t* text) { throw Exception(text); }

std::u16string DecodeName(const uint8_t* p, size_t n, bool utf8) {
    bool ascii = true;
    for (size_t i = 0; i < n; ++i)
        if (p[i] >= 0x80) {
            ascii = false;
            break;
        }
    std::u16string name;
    if (ascii) {
        name.assign(p, p + n);
    } else if (utf8) {
        name = FromUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
    } else {
        static const bool HasIbm437 = TCodePages::IsSupported(437);
        if (HasIbm437) {
            name = TCodePages::Decode(437, std::span<const uint8_t>(p, n));
        } else {
            name.resize(n);
            for (size_t i = 0; i < n; ++i) name[i] = p[i] < 0x80 ? p[i] : u'?';
        }
    }
    std::replace(name.begin(), name.end(), u'\\', u'/');
    return name;
}

// The position of the end of central directory record whose comment reaches exactly to the end
// of the archive, or -1. A short comment is found in the last kilobyte; only archives with long
// comments need a longer tail.
int64_t FindEndRecord(TStream& s, int64_t size) {
    std::vector<uint8_t> tail;
    for (int64_t tailSize : {std::min<int64_t>(size, 1024), std::min<int64_t>(size, EndRecordSize + 65535)}) {
        const int64_t searched = tail.size();  // candidates already tried lie in the previous tail
        tail.resize(static_cast<size_t>(tailSize));
        s.SetPosition(size - tailSize);
        StreamReadFully(s, tail.data(), static_cast<size_t>(tailSize));
        const int64_t firstK = searched ? searched - EndRecordSize + 1 : 0;
        for (int64_t k = firstK; k <= 65535 && k + EndRecordSize <= tailSize; ++k) {
            const uint8_t* p = tail.data() + tailSize - EndRecordSize - k;
            if (LoadUInt32LE(p) == SigEndRecord && LoadUInt16LE(p + 20) == k) return size - EndRecordSize - k;
        }
        if (tailSize == size || tailSize == EndRecordSize + 65535) break;
    }
    return -1;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

double ZipDateTimeToSerial(uint16_t date, uint16_t time) {
    const int year = 1980 + (date >> 9);
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    if (day == 0) day = 1;
    static constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A day past the end of its month would make the whole directory unreadable; keep it in range.
    const int lastDay = MonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (day > lastDay) day = lastDay;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    int second = (time & 0x1F) * 2;
    if (hour >= 24) hour = 23;
    if (minute >= 60) minute = 59;
    if (second >= 60) second = 59;
    // Days from 1899-12-30 to the first of January of the year, then the days of the year.
    int64_t days = 0;
    for (int y = 1900; y < year; ++y) days += IsLeap(y) ? 366 : 365;
    days += 1;  // 1899-12-30 -> 1900-01-01 is 2 days, minus the 1-based day below
    for (int m = 1; m < month; ++m) days += MonthDays[m - 1] + (m == 2 && IsLeap(year) ? 1 : 0);
    days += day;
    return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// ---------------------------------------------------------------------------------------------
// TZipFileList

std::u16string FoldNameCase(std::u16string_view name) { return LowerCase(name); }

TBytes StreamReadToEnd(TStream& stream) {
    TBytes out;
    // Start from the claimed size but never trust it beyond a modest first block.
    const int64_t left = stream.Size() - stream.Position();
    size_t chunk = static_cast<size_t>(std::clamp<int64_t>(left, 4096, 1 << 20));
    for (;;) {
        const size_t old = out.size();
        out.resize(old + chunk);
        const size_t got = stream.Read(out.data() + old, chunk);
        out.resize(old + got);
        if (got == 0) break;
        if (out.size() >= chunk * 4 && chunk < (size_t(1) << 26)) chunk *= 2;
    }
    return out;
}

std::u16string TZipFileList::Key(std::u16string_view name) const {
    return FCaseInsensitive ? FoldNameCase(name) : std::u16string(name);
}

void TZipFileList::Add(TZipFileInfo info) {
    FItems.push_back(std::move(info));
    FIndex.insert_or_assign(Key(FItems.back().Name), FItems.size() - 1);
}

void TZipFileList::Clear() {
    FItems.clear();
    FIndex.clear();
}

const TZipFileInfo& TZipFileList::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FItems[static_cast<size_t>(index)];
}

const TZipFileInfo& TZipFileList::Last() const {
    if (FItems.empty()) Fail(u"Invalid Index.");
    return FItems.back();
}

bool TZipFileList::Contains(std::u16string_view name) const { return FIndex.count(Key(name)) != 0; }

const TZipFileInfo* TZipFileList::Find(std::u16string_view name) const {
    std::u16string key = Key(name);
    std::replace(key.begin(), key.end(), u'\\', u'/');
    auto it = FIndex.find(key);
    return it == FIndex.end() ? nullptr : &FItems[it->second];
}

// ---------------------------------------------------------------------------------------------
// Entry streams

// What the entries of one archive have inflated so far, and the entries whose data was found not
// to match its checksum (by local header offset), shared by the reader and its streams.
struct TZipInflateBudget {
    int64_t Produced = 0;
    int64_t Allowed = 0;
    std::vector<int64_t> ChecksumMismatches;
    // While an unread entry is checked: its mismatch is noted here instead of told.
    bool Quiet = false;
    bool QuietMismatch = false;
};

std::u16string TZipEntryPlace::Text() const {
    std::u16string text;
    if (LocalHeader >= 0) text = u"local header at byte " + FromUtf8(std::to_string(LocalHeader));
    if (DirectoryEntry >= 0)
        text += (text.empty() ? u"" : u", ") + std::u16string(u"central-directory entry at byte ") +
                FromUtf8(std::to_string(DirectoryEntry));
    return text;
}

namespace {

// The CRC-32 of what an entry stream hands out, checked against the archive's once the whole
// data has passed through in order. Reads that skip ahead or go back do not count until they are
// back where the running CRC stands, so a part read only in part is never checked, and a part read
// twice is checked once. A mismatch keeps the data as it stands (a sloppy writer's wrong CRC must
// not cost a part) but is told once per entry, naming the part and where its entry stands.
class TEntryChecksum {
public:
    TEntryChecksum(std::optional<uint32_t> expected, TZipEntryPlace place, std::shared_ptr<TZipInflateBudget> budget,
                   std::u16string partName)
        : FExpected(expected.value_or(0)), FKnown(expected.has_value()), FPlace(place),
          FBudget(std::move(budget)), FPartName(std::move(partName)) {}

    // Bytes [at, at + size) of the content have been handed out.
    void Add(int64_t at, const uint8_t* data, size_t size) {
        if (!FKnown || at > FCovered || FChecked) return;
        const int64_t skip = FCovered - at;
        if (skip >= static_cast<int64_t>(size)) return;
        FRunning = Crc32(FRunning, data + skip, size - static_cast<size_t>(skip));
        FCovered = at + static_cast<int64_t>(size);
    }

    // The content ends at end: when the running CRC covers all of it, it is compared.
    void Finish(int64_t end) {
        if (!FKnown || FChecked || FCovered != end) return;
        FChecked = true;
        if (FRunning != FExpected) [[unlikely]]
            Mismatch();
    }

private:
    [[gnu::cold]] void Mismatch() {
        if (FBudget->Quiet) {
            FBudget->QuietMismatch = true;
            return;
        }
        auto& told = FBudget->ChecksumMismatches;
        if (std::find(told.begin(), told.end(), FPlace.LocalHeader) != told.end()) return;
        told.push_back(FPlace.LocalHeader);
        TabuloTrace::Report([&] {
            const std::u16string place = FPlace.Text();
            return std::make_unique<TXlsxPartNotWellFormedError>(
                u"The data of the part " + FPartName + (place.empty() ? u"" : u" (" + place + u")") +
                    u" does not match its checksum: the part is read as it stands and all of it is kept, but what "
                    u"it holds may differ from what was written.",
                FPartName, -1, -1, std::u16string(), FPlace.LocalHeader);
        });
    }

    uint32_t FExpected;
    bool FKnown;
    TZipEntryPlace FPlace;
    std::shared_ptr<TZipInflateBudget> FBudget;
    std::u16string FPartName;
    uint32_t FRunning = 0;
    int64_t FCovered = 0;
    bool FChecked = false;
};

// A read window over the archive stream.
class TStoredStream final : public TStream {
public:
    // checksum is null for a window cut short by the archive's end: its data is not the entry's.
    TStoredStream(TStream& archive, int64_t start, int64_t length, std::unique_ptr<TEntryChecksum> checksum)
        : FArchive(archive), FStart(start), FLength(length), FChecksum(std::move(checksum)) {}

    size_t Read(void* buffer, size_t count) override {
        if (count == 0 || FPosition >= FLength) return 0;
        count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)), FLength - FPosition));
        if (FArchive.Position() != FStart + FPosition) FArchive.SetPosition(FStart + FPosition);
        const size_t got = FArchive.Read(buffer, count);
        if (FChecksum) {
            FChecksum->Add(FPosition, static_cast<const uint8_t*>(buffer), got);
            FChecksum->Finish(FLength);
        }
        FPosition += static_cast<int64_t>(got);
        return got;
    }

    size_t Write(const void*, size_t) override { throw EStreamError(u"Zip entries are read-only."); }

    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? FPosition : FLength;
        int64_t target;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > FLength)
            Fail(u"Trying to read after the end of the stream.");
        FPosition = target;
        FArchive.SetPosition(FStart + FPosition);
        return FPosition;
    }

    int64_t GetSize() override { return FLength; }

private:
    TStream& FArchive;
    int64_t FStart;
    int64_t FLength;
    std::unique_ptr<TEntryChecksum> FChecksum;
    int64_t FPosition = 0;
};

// Raw deflate (no zlib header) over the archive stream. It remembers its own source position and
// restores it before each read, so several entries can be read alternately.
class TXDecompressStream final : public TStream {
public:
    TXDecompressStream(TStream& archive, int64_t start, int64_t end, int64_t declaredSize,
                       const TZipLimits& limits, std::shared_ptr<TZipInflateBudget> budget, std::u16string partName,
                       std::optional<uint32_t> crc, TZipEntryPlace place)
        : FArchive(archive), FStart(start), FEnd(end), FDeclaredSize(declaredSize), FLimits(limits),
          FBudget(std::move(budget)), FPartName(std::move(partName)), FPlace(place),
          FChecksum(crc, place, FBudget, FPartName),
          FInputSize(static_cast<size_t>(std::clamp<int64_t>(end - start, 1, InputSize))),
          FInput(new uint8_t[FInputSize]) {
        Restart();
    }

    size_t Read(void* buffer, size_t count) override {
        if (count == 0 || FFinished) return 0;
        if (!FDamage.empty()) throw EZipEntryDamaged(FPartName, FDamage, FPosition, FPlace);
        auto* out = static_cast<uint8_t*>(buffer);
        std::u16string_view why;
        size_t produced = FZlib ? Pump(*FZlib, out, count, why) : Pump(FInflater, out, count, why);
        if (!why.empty()) [[unlikely]] {
            if (!FZlib && !TRawInflater::IsZlib()) produced = InflateAgainWithZlib(out, count, why);
            if (!why.empty()) return Damaged(produced, why);
        }
        FChecksum.Add(FPosition, out, produced);
        FPosition += static_cast<int64_t>(produced);
        if (FFinished) FChecksum.Finish(FPosition);
        Account(static_cast<int64_t>(produced));
        return produced;
    }

    size_t Write(const void*, size_t) override { throw EStreamError(u"Zip entries are read-only."); }

    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (origin == TSeekOrigin::Current && offset == 0) return FPosition;
        int64_t target;
        const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? FPosition : GetSize();
        if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError(u"Invalid stream operation");
        if (target < FPosition) Restart();
        uint8_t scratch[4096];
        while (FPosition < target) {
            if (Read(scratch, static_cast<size_t>(std::min<int64_t>(sizeof scratch, target - FPosition))) == 0) break;
        }
        return FPosition;
    }

    // The declared size, but never more than the entry may inflate to: callers that size buffers
    // from it cannot be made to allocate beyond the caps.
    int64_t GetSize() override {
        int64_t cap = std::max(FLimits.MinAllowance, SatMul(FLimits.MaxRatio, FEnd - FStart));
        cap = std::min(cap, FLimits.MaxEntrySize);
        return std::clamp<int64_t>(FDeclaredSize, 0, cap);
    }

private:
    // Compressed bytes are read in blocks larger than a file stream's own buffer, which it then
    // reads straight into this one instead of copying through its buffer; each block also lets
    // the engine run longer before it stops at the input's end. A smaller entry gets a block of
    // its own size.
    static constexpr int64_t InputSize = 128 * 1024;

    static int64_t SatMul(int64_t a, int64_t b) {
        int64_t r;
        return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<int64_t>::max() : r;
    }

    static constexpr std::u16string_view TruncatedText = u"Unexpected end of compressed data.";

    // Inflates into out until count bytes, the end of the stream or the damage; why tells of the
    // damage (it stays empty otherwise).
    template <class TInflater>
    size_t Pump(TInflater& inflater, uint8_t* out, size_t count, std::u16string_view& why) {
        size_t produced = 0;
        while (produced < count) {
            // With the entry's data used up the engine is still asked: it may hold decoded bytes
            // that did not fit the last output.
            if (FInputPos == FInputEnd && FSource < FEnd) {
                if (FArchive.Position() != FSource) FArchive.SetPosition(FSource);
                const size_t got = FArchive.Read(FInput.get(), static_cast<size_t>(std::min<int64_t>(FInputSize, FEnd - FSource)));
                if (got == 0) {
                    why = TruncatedText;
                    break;
                }
                FSource += static_cast<int64_t>(got);
                FInputPos = 0;
                FInputEnd = got;
            }
            const auto r = inflater.Inflate(FInput.get() + FInputPos, FInputEnd - FInputPos, out + produced, count - produced);
            FInputPos += inflater.Consumed();
            produced += inflater.Produced();
            if (r == TRawInflater::TStatus::Progress && inflater.Consumed() == 0 && inflater.Produced() == 0) {
                // Neither engine stalls on valid data with input and room left; never spin on data that would.
                why = FInputPos == FInputEnd ? TruncatedText : std::u16string_view(u"Invalid compressed data.");
                break;
            }
            if (r == TRawInflater::TStatus::StreamEnd) {
                FFinished = true;
                break;
            }
            if (r == TRawInflater::TStatus::Error) {
                why = inflater.ErrorText();
                if (why.empty()) why = u"Invalid compressed data.";
                break;
            }
        }
        return produced;
    }

    // The fast engine met data it cannot inflate. What it decoded up to there need not all have
    // come out (ISA-L may hold back a whole call's output), and zlib's inflater may stop elsewhere:
    // the entry is inflated again from its start with zlib's, the bytes already handed out are
    // passed over, and what zlib's gives from there replaces this read's output. A damaged entry
    // then keeps the same bytes, and breaks at the same byte, whichever engine the build runs.
    [[gnu::cold]] size_t InflateAgainWithZlib(uint8_t* out, size_t count, std::u16string_view& why) {
        FZlib = std::make_unique<TZlibRawInflater>();
        FInputPos = FInputEnd = 0;
        FSource = FStart;
        FFinished = false;
        why = {};
        if (FPosition > 0) {
            const size_t scratchSize = static_cast<size_t>(std::min<int64_t>(FPosition, 64 * 1024));
            std::unique_ptr<uint8_t[]> scratch(new uint8_t[scratchSize]);
            for (int64_t skip = FPosition; skip > 0;) {
                const size_t got = Pump(*FZlib, scratch.get(), static_cast<size_t>(std::min<int64_t>(skip, scratchSize)), why);
                skip -= static_cast<int64_t>(got);
                // zlib's inflater stopping short of what was handed out: nothing more comes.
                if (skip > 0 && (FFinished || !why.empty())) {
                    if (why.empty()) why = u"Invalid compressed data.";
                    FFinished = false;
                    return 0;
                }
            }
            if (FFinished || !why.empty()) return 0;
        }
        return Pump(*FZlib, out, count, why);
    }

    // The data cannot be inflated past here: what this read produced before the damage is handed
    // out, and every later read raises (EZipEntryDamaged).
    [[gnu::cold]] size_t Damaged(size_t produced, std::u16string_view why) {
        FDamage = std::u16string(why);
        if (FDamage.empty()) FDamage = u"Invalid compressed data.";
        if (produced == 0) throw EZipEntryDamaged(FPartName, FDamage, FPosition, FPlace);
        FPosition += static_cast<int64_t>(produced);
        Account(static_cast<int64_t>(produced));
        return produced;
    }

    void Restart() {
        FDamage.clear();
        FZlib.reset();
        FInflater.Reset();
        FInputPos = FInputEnd = 0;
        FSource = FStart;
        FPosition = 0;
        FFinished = false;
    }

    void Account(int64_t produced) {
        const int64_t consumed = static_cast<int64_t>(FZlib ? FZlib->TotalIn() : FInflater.TotalIn());
        if (FPosition > FLimits.MinAllowance &&
            (FPosition > SatMul(FLimits.MaxRatio, consumed) || FPosition > FLimits.MaxEntrySize))
            throw EDecompressionError(u"Zip entry inflates beyond the allowed size.");
        FBudget->Produced += produced;
        if (FBudget->Produced > FBudget->Allowed)
            throw EDecompressionError(u"Zip entries inflate beyond the allowed size.");
    }

    TStream& FArchive;
    int64_t FStart;
    int64_t FEnd;
    int64_t FDeclaredSize;
    TZipLimits FLimits;
    std::shared_ptr<TZipInflateBudget> FBudget;
    std::u16string FPartName;
    TZipEntryPlace FPlace;
    TEntryChecksum FChecksum;
    std::u16string FDamage;  // why the data cannot be inflated past FPosition; empty while it can
    size_t FInputSize;
    std::unique_ptr<uint8_t[]> FInput;  // not cleared: only bytes read into it are used
    size_t FInputPos = 0;
    size_t FInputEnd = 0;
    TRawInflater FInflater;
    std::unique_ptr<TZlibRawInflater> FZlib;  // set once the entry is inflated again with zlib's inflater
    int64_t FSource = 0;
    int64_t FPosition = 0;
    bool FFinished = false;
};

} // namespace

EZipEntryDamaged::EZipEntryDamaged(std::u16string partName, std::u16string_view why, int64_t inflated,
                                   TZipEntryPlace place)
    : EDecompressionError(u"The data of the part " + partName +
                          (place.LocalHeader >= 0 ? u" (" + place.Text() + u")" : u"") + u" cannot be inflated past byte " +
                          FromUtf8(std::to_string(inflated)) + u" of its content: " + std::u16string(why) +
                          (why.empty() || why.back() == u'.' ? u"" : u".")),
      TXmlNotWellFormed(std::move(partName), place.LocalHeader >= 0 ? -1 : 0, place.LocalHeader >= 0 ? -1 : 0),
      FArchiveOffset(place.LocalHeader) {}

EZipEntryDamaged::EZipEntryDamaged(TWhole, std::u16string partName, std::u16string message, int64_t localHeader)
    : EDecompressionError(std::move(message)),
      TXmlNotWellFormed(std::move(partName), localHeader >= 0 ? -1 : 0, localHeader >= 0 ? -1 : 0),
      FArchiveOffset(localHeader) {}

EZipEntryDamaged EZipEntryDamaged::Unreadable(std::u16string partName, std::u16string_view why, int64_t localHeader) {
    std::u16string message = u"The part " + partName + u" cannot be read: " + std::u16string(why);
    if (message.back() != u'.') message += u'.';
    return EZipEntryDamaged(TWhole{}, std::move(partName), std::move(message), localHeader);
}

namespace {

class TUnreadableEntryStream final : public TStream {
public:
    TUnreadableEntryStream(std::u16string partName, std::u16string why, int64_t localHeader)
        : FPartName(std::move(partName)), FWhy(std::move(why)), FLocalHeader(localHeader) {}
    size_t Read(void*, size_t count) override {
        if (count == 0) return 0;
        throw EZipEntryDamaged::Unreadable(FPartName, FWhy, FLocalHeader);
    }
    size_t Write(const void*, size_t) override { throw EStreamError(u"Zip entries are read-only."); }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    int64_t GetSize() override { return 0; }

private:
    std::u16string FPartName;
    std::u16string FWhy;
    int64_t FLocalHeader;
};

} // namespace

std::unique_ptr<TStream> MakeUnreadableEntryStream(std::u16string partName, std::u16string why, int64_t localHeader) {
    return std::make_unique<TUnreadableEntryStream>(std::move(partName), std::move(why), localHeader);
}

// ---------------------------------------------------------------------------------------------
// TZippyReader

TZippyReader::TZippyReader(bool caseInsensitive) : FEntries(caseInsensitive) {}

TZippyReader::~TZippyReader() { Close(); }

size_t TZippyReader::ChecksumMismatchCount() const { return FBudget ? FBudget->ChecksumMismatches.size() : 0; }

TZippyReader::TEntryData TZippyReader::CheckEntryData(const TZipFileInfo& entry) {
    if (!FBudget) return TEntryData::Damaged;
    struct TQuiet {
        TZipInflateBudget& Budget;
        explicit TQuiet(TZipInflateBudget& b) : Budget(b) { Budget.Quiet = true, Budget.QuietMismatch = false; }
        ~TQuiet() { Budget.Quiet = false; }
    } quiet(*FBudget);
    try {
        std::unique_ptr<TStream> data = OpenEntry(entry);
        uint8_t scratch[16384];
        while (data->Read(scratch, sizeof scratch) != 0) {
        }
    } catch (const Exception&) {
        return TEntryData::Damaged;
    }
    return FBudget->QuietMismatch ? TEntryData::ChecksumMismatch : TEntryData::Sound;
}

void TZippyReader::Close() {
    FEntries.Clear();
    if (FOwnsStream) delete FStream;
    FStream = nullptr;
    FOwnsStream = false;
    FBudget.reset();
}

void TZippyReader::Open(TStream* stream, bool ownsStream) {
    Close();
    FStream = stream;
    FOwnsStream = ownsStream;
    try {
        ReadDirectory();
    } catch (const TNotFound& e) {
        Close();
        throw Exception(u"Invalid zip file: " + e.Why + u".");
    } catch (...) {
        Close();
        throw;
    }
    FBudget = std::make_shared<TZipInflateBudget>();
    int64_t allowed;
    if (__builtin_mul_overflow(FLimits.MaxRatio, FStream->Size(), &allowed)) allowed = std::numeric_limits<int64_t>::max();
    FBudget->Allowed = std::max(allowed, FLimits.MinArchiveAllowance);
}

void TZippyReader::ReadDirectory() {
    TStream& s = *FStream;
    const int64_t size = s.Size();
    if (size > INT32_MAX) throw ERangeError();
    if (size < EndRecordSize)
        NotFound(u"it holds " + ByteText(size) + u" bytes, fewer than the 22 of an end of central directory record");

    const int64_t endPos = FindEndRecord(s, size);
    if (endPos < 0)
        NotFound(u"the end of central directory record is not found in its last " +
                 ByteText(std::min<int64_t>(size, EndRecordSize + 65535)) +
                 u" bytes (an end record's comment must reach exactly to the end of the archive)");

    uint8_t rec[56];
    s.SetPosition(endPos);
    StreamReadFully(s, rec, EndRecordSize);
    int64_t count = LoadUInt16LE(rec + 10);
    int64_t dirOffset = LoadUInt32LE(rec + 16);
    uint64_t dirSize = LoadUInt32LE(rec + 12);
    const bool wideSize = dirSize == 0xFFFFFFFF;
    if (dirOffset == 0xFFFFFFFF || count == 0xFFFF) {
        const std::u16string marked = u"the end of central directory record at byte " + ByteText(endPos) +
                                      u" marks its values as ZIP64 but ";
        if (endPos < 20) NotFound(marked + u"has no room for the ZIP64 locator before it");
        s.SetPosition(endPos - 20);
        StreamReadFully(s, rec, 20);
        if (LoadUInt32LE(rec) != SigZip64Locator)
            NotFound(marked + u"no ZIP64 locator stands before it, at byte " + ByteText(endPos - 20));
        const uint64_t z64Pos = LoadUInt64LE(rec + 8);
        if (size < 56 || z64Pos > static_cast<uint64_t>(size - 56))
            NotFound(u"the ZIP64 locator at byte " + ByteText(endPos - 20) + u" names a ZIP64 end record at byte " +
                     FromUtf8(std::to_string(z64Pos)) + u", past the archive of " + ByteText(size) + u" bytes");
        s.SetPosition(static_cast<int64_t>(z64Pos));
        StreamReadFully(s, rec, 56);
        if (LoadUInt32LE(rec) != SigZip64EndRecord)
            NotFound(u"no ZIP64 end record stands at byte " + FromUtf8(std::to_string(z64Pos)) +
                     u", where the ZIP64 locator at byte " + ByteText(endPos - 20) + u" names one");
        const uint64_t count64 = LoadUInt64LE(rec + 32);
        const uint64_t offset64 = LoadUInt64LE(rec + 48);
        if (count == 0xFFFF) {
            if (count64 > INT32_MAX) throw ERangeError();
            count = static_cast<int64_t>(count64);
        }
        if (dirOffset == 0xFFFFFFFF) dirOffset = offset64 > static_cast<uint64_t>(size) ? -1 : static_cast<int64_t>(offset64);
        if (wideSize) dirSize = LoadUInt64LE(rec + 40);
    }

    const int64_t limit = endPos + 21;
    if (dirOffset < 0 || dirOffset >= limit)
        NotFound(u"the end of central directory record at byte " + ByteText(endPos) +
                 u" places the central directory " +
                 (dirOffset < 0 ? u"past the archive" : u"at byte " + ByteText(dirOffset) + u", not before the record"));
    FEntries.Clear();
    // Each record takes at least 46 bytes: never reserve more than the directory can hold.
    FEntries.Reserve(static_cast<size_t>(std::min<int64_t>(count, (limit - dirOffset) / 46 + 1)));

    // Where the end record says the directory ends; -1 where that cannot be so. An entry count that
    // disagrees with the records the directory holds up to there costs no entry: the directory is
    // read to its stated size and the disagreement told.
    const int64_t statedEnd =
        dirOffset <= endPos && dirSize <= static_cast<uint64_t>(endPos - dirOffset) ? dirOffset + static_cast<int64_t>(dirSize) : -1;
    s.SetPosition(dirOffset);
    int64_t pos = dirOffset;
    std::vector<uint8_t> var;
    for (int64_t i = 0;; ++i) {
        uint8_t h[46];
        const int64_t at = pos;
        // Past the count, a record is read while one starts within the stated size; short of the
        // count, the stated size ends the directory where no record starts.
        const bool pastCount = i >= count;
        if (pastCount ? statedEnd >= 0 && pos + 46 <= statedEnd : statedEnd >= 0 && pos >= statedEnd) {
            StreamReadFully(s, h, 4);
            s.SetPosition(pos);
            if (LoadUInt32LE(h) != SigDirectoryRecord) break;
        } else if (pastCount) {
            break;
        }
        // The count of the end record names more records than the directory holds.
        const auto pastDirectory = [&] {
            BadDirectoryRecord(i, at, u"runs past the directory, which ends at the end record at byte " +
                                          ByteText(endPos) + u" (the end record names " + ByteText(count) + u" entries)");
        };
        if (pos >= endPos)
            NotFound(u"the end of central directory record at byte " + ByteText(endPos) + u" names " +
                     ByteText(count) + u" entries, but the directory before it holds " + ByteText(i));
        if (pos + 6 > limit) pastDirectory();
        StreamReadFully(s, h, 6);
        if (LoadUInt32LE(h) != SigDirectoryRecord) BadDirectoryRecord(i, at, u"does not start with an entry's signature");
        if (pos + 46 > limit) pastDirectory();
        StreamReadFully(s, h + 6, 40);
        pos += 46;
        const uint16_t versionNeeded = LoadUInt16LE(h + 6);
        TZipFileInfo info;
        info.Flags = LoadUInt16LE(h + 8);
        info.Method = LoadUInt16LE(h + 10);
        const uint16_t time = LoadUInt16LE(h + 12), date = LoadUInt16LE(h + 14);
        info.Crc32 = LoadUInt32LE(h + 16);
        const uint32_t csize = LoadUInt32LE(h + 20), usize = LoadUInt32LE(h + 24);
        const uint16_t nameLen = LoadUInt16LE(h + 28), extraLen = LoadUInt16LE(h + 30),
                       commentLen = LoadUInt16LE(h + 32);
        const uint32_t offset = LoadUInt32LE(h + 42);

        if (pos + nameLen > size)
            BadDirectoryRecord(i, at, u"has a name of " + ByteText(nameLen) + u" bytes, past the end of the archive");
        var.resize(std::max<size_t>(nameLen, extraLen));
        StreamReadFully(s, var.data(), nameLen);
        pos += nameLen;
        info.Name = DecodeName(var.data(), nameLen, (info.Flags & 0x0800) != 0);

        // A field that runs past the archive is a directory that cannot be read, as a name that does.
        if (pos + extraLen > size)
            BadDirectoryRecord(i, at, u"has an extra field of " + ByteText(extraLen) +
                                          u" bytes, past the end of the archive");
        StreamReadFully(s, var.data(), extraLen);
        pos += extraLen;
        uint64_t z64[3] = {usize, csize, offset};
        const bool wide[3] = {usize == 0xFFFFFFFF, csize == 0xFFFFFFFF, offset == 0xFFFFFFFF};
        bool got[3] = {false, false, false};
        for (size_t e = 0; e + 4 < extraLen;) {
            const uint16_t id = LoadUInt16LE(var.data() + e), dataSize = LoadUInt16LE(var.data() + e + 2);
            if (e + 4 + dataSize > extraLen) break;
            if (id == 1) {
                size_t at = e + 4;
                for (int f = 0; f < 3; ++f) {
                    if (!wide[f]) continue;
                    if (at + 8 > e + 4 + dataSize) break;
                    z64[f] = LoadUInt64LE(var.data() + at);
                    got[f] = true;
                    at += 8;
                }
            }
            e += 4 + dataSize;
        }
        auto field = [&](int f, uint32_t v) -> int64_t {
            if (wide[f] && got[f] && versionNeeded >= 45) {
                if (z64[f] > static_cast<uint64_t>(INT64_MAX))
                    BadDirectoryRecord(i, at, u"has a ZIP64 size or offset beyond what an archive can hold");
                return static_cast<int64_t>(z64[f]);
            }
            return v;
        };
        info.UncompressedSize = field(0, usize);
        info.CompressedSize = field(1, csize);
        info.LocalHeaderOffset = field(2, offset);
        info.DirectoryOffset = at;

        if (pos + commentLen > limit)
            BadDirectoryRecord(i, at, u"has a comment of " + ByteText(commentLen) +
                                          u" bytes, past the end of the directory at byte " + ByteText(endPos));
        if (commentLen) s.SetPosition(pos + commentLen);
        pos += commentLen;
        info.DateTime = ZipDateTimeToSerial(date, time);
        FEntries.Add(std::move(info));
    }
    if (FEntries.Count() != count) [[unlikely]] {
        const int64_t held = FEntries.Count();
        TabuloTrace::Report([&] {
            return std::make_unique<TTabuloErrorInfo>(
                TabuloError_XlsxPartNotWellFormed,
                u"The end of central directory record at byte " + ByteText(endPos) + u" names " + ByteText(count) +
                    (count == 1 ? u" entry" : u" entries") + u", but the central directory at byte " +
                    ByteText(dirOffset) + u" holds " + ByteText(held) + u" in its " + ByteText(statedEnd - dirOffset) +
                    u" bytes: all " + ByteText(held) + u" are read.");
        });
    }
}

bool HasZipDirectory(TStream& s) {
    const int64_t start = s.Position();
    bool found = false;
    try {
        const int64_t size = s.Size();
        const int64_t endPos = size >= EndRecordSize && size <= INT32_MAX ? FindEndRecord(s, size) : -1;
        if (endPos >= 0) {
            uint8_t rec[EndRecordSize];
            s.SetPosition(endPos);
            StreamReadFully(s, rec, EndRecordSize);
            const int64_t dirOffset = LoadUInt32LE(rec + 16);
            if (dirOffset == 0xFFFFFFFF) {
                // A ZIP64 directory: its locator must stand before the end record.
                if (endPos >= 20) {
                    s.SetPosition(endPos - 20);
                    StreamReadFully(s, rec, 4);
                    found = LoadUInt32LE(rec) == SigZip64Locator;
                }
            } else if (dirOffset + 4 <= endPos) {
                s.SetPosition(dirOffset);
                StreamReadFully(s, rec, 4);
                found = LoadUInt32LE(rec) == SigDirectoryRecord;
            }
        }
    } catch (const Exception&) {
        found = false;
    }
    s.SetPosition(start);
    return found;
}

std::unique_ptr<TStream> TZippyReader::OpenEntry(std::u16string_view name, std::u16string partName) {
    const TZipFileInfo* info = FEntries.Find(name);
    if (!info) Fail(u"Key not found in uDictionary");
    return OpenEntry(*info, std::move(partName));
}

namespace {

// Whether the local header at the entry's offset, whose name field is of length bytes, holds the
// name the central directory gives the entry, compared as ASCII (a name of other characters is
// never taken as held: their bytes depend on the header's flags, which may be the damaged ones).
bool LocalNameIsEntrys(TStream& s, const TZipFileInfo& entry, uint16_t length) {
    for (const char16_t c : entry.Name)
        if (c >= 0x80) return false;
    if (length != entry.Name.size()) return false;
    std::string name(length, '\0');
    StreamReadFully(s, name.data(), length);
    for (size_t i = 0; i < name.size(); ++i)
        if (static_cast<char16_t>(static_cast<uint8_t>(name[i])) != entry.Name[i]) return false;
    return true;
}

} // namespace

std::unique_ptr<TStream> TZippyReader::OpenEntry(const TZipFileInfo& entry, std::u16string partName) {
    if (!FStream) Fail(u"Key not found in uDictionary");
    TStream& s = *FStream;
    const int64_t size = s.Size();
    // Which entry and where, so that a refusal of the part it holds says what is wrong.
    const auto badHeader = [&](std::u16string_view what) {
        throw Exception(u"Invalid local header in the zip file: the local header of " + entry.Name + u" at byte " +
                        ByteText(entry.LocalHeaderOffset) + u" " + std::u16string(what) + u".");
    };
    if (entry.LocalHeaderOffset < 0 || entry.LocalHeaderOffset > size - 30)
        badHeader(u"lies past the end of the archive of " + ByteText(size) + u" bytes");
    uint8_t h[30];
    s.SetPosition(entry.LocalHeaderOffset);
    StreamReadFully(s, h, 30);
    if (partName.empty()) partName = u"/" + entry.Name;
    if (LoadUInt32LE(h) != SigLocalHeader) [[unlikely]] {
        // A damaged signature alone: where the header still holds the directory's name for the
        // entry, the directory has placed it, and the data is read behind it (its checksum tells
        // of any other damage). Elsewhere the offset leads to no header of this entry.
        if (entry.LocalHeaderOffset + 30 + LoadUInt16LE(h + 26) > size || !LocalNameIsEntrys(s, entry, LoadUInt16LE(h + 26)))
            badHeader(u"does not start with a local header's signature");
        if (std::find(FToldHeaders.begin(), FToldHeaders.end(), entry.LocalHeaderOffset) == FToldHeaders.end()) {
            FToldHeaders.push_back(entry.LocalHeaderOffset);
            TabuloTrace::Report([&] {
                return std::make_unique<TXlsxPartNotWellFormedError>(
                    u"The local header of the part " + partName + u" at byte " + ByteText(entry.LocalHeaderOffset) +
                        u" does not start with a local header's signature; the part is read where the central "
                        u"directory places it.",
                    partName, -1, -1, std::u16string());
            });
        }
    }
    const int64_t dataStart = entry.LocalHeaderOffset + 30 + LoadUInt16LE(h + 26) + LoadUInt16LE(h + 28);
    if (dataStart > size) badHeader(u"has a name and extra field running past the end of the archive");
    // The CRC the data must have. The directory's rules; a writer that streamed the entry may have
    // left it 0 there and put it in the local header or in the data descriptor behind the data.
    // A CRC of 0 everywhere is taken as none written (an empty entry's CRC is 0 and matches).
    std::optional<uint32_t> crc;
    if (entry.Crc32 != 0) {
        crc = entry.Crc32;
    } else if (LoadUInt32LE(h + 14) != 0) {
        crc = LoadUInt32LE(h + 14);
    } else if ((entry.Flags & 0x0008) != 0 && entry.CompressedSize >= 0 && entry.CompressedSize <= size - dataStart - 8) {
        uint8_t d[8];
        s.SetPosition(dataStart + entry.CompressedSize);
        StreamReadFully(s, d, 8);
        const uint32_t value = LoadUInt32LE(d) == SigDataDescriptor ? LoadUInt32LE(d + 4) : LoadUInt32LE(d);
        if (value != 0) crc = value;
    }
    switch (entry.Method) {
    case 0: {
        // The window never reaches past the archive, whatever the directory claims.
        const int64_t length = std::clamp<int64_t>(entry.CompressedSize, 0, size - dataStart);
        std::unique_ptr<TEntryChecksum> checksum;
        if (length == entry.CompressedSize)
            checksum = std::make_unique<TEntryChecksum>(crc, TZipEntryPlace{entry.LocalHeaderOffset, entry.DirectoryOffset},
                                                        FBudget, std::move(partName));
        return std::make_unique<TStoredStream>(s, dataStart, length, std::move(checksum));
    }
    case 8: {
        // The compressed data is what the directory says it is: inflation never reads into the
        // records that follow it.
        const int64_t end = dataStart + std::clamp<int64_t>(entry.CompressedSize, 0, size - dataStart);
        return std::make_unique<TXDecompressStream>(s, dataStart, end, entry.UncompressedSize, FLimits, FBudget,
                                                    std::move(partName), crc,
                                                    TZipEntryPlace{entry.LocalHeaderOffset, entry.DirectoryOffset});
    }
    default:
        Fail(u"Compression mode not supported.");
    }
}

} // namespace tabulo
