#include "Source/XlsAdapter/WorkbookFile/FormatDetection.h"

#include <array>
#include <vector>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/Biff2To4Stream.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PxlRecords.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Xlsx/ZipArchive.h"

namespace tabulo {

namespace {

// Reads up to N bytes at the position and puts the position back; the count that arrived.
template <size_t N>
size_t Peek(TStream& stream, std::array<uint8_t, N>& bytes) {
    const int64_t start = stream.Position();
    size_t got = 0;
    while (got < N) {
        const size_t n = stream.Read(bytes.data() + got, N - got);
        if (n == 0) break;
        got += n;
    }
    stream.SetPosition(start);
    return got;
}

} // namespace

bool IsBiff8BookStream(TOle2File& ole) {
    const int64_t start = ole.GetPosition();
    if (ole.StreamSize() - start < 8) return false;
    std::array<uint8_t, 8> head{};
    ole.Read(head.data(), 8);
    ole.SetPosition(start);
    return LoadUInt16LE(&head[0]) == 0x0809 && LoadUInt16LE(&head[4]) == 0x0600 &&
           LoadUInt16LE(&head[6]) == 5;
}

TDetectedFormat ClassifyCompoundFile(TOle2File& ole) {
    if (ole.TrySelectStream(u"Workbook", true)) return TDetectedFormat::Biff8;
    if (!ole.TrySelectStream(u"Book", true)) return TDetectedFormat::Unknown;
    return IsBiff8BookStream(ole) ? TDetectedFormat::Biff8 : TDetectedFormat::Biff5;
}

int32_t SniffBiff2To4(TStream& stream) {
    std::array<uint8_t, 14> head{};
    const size_t peeked = Peek(stream, head);
    if (peeked < 8) return 0;
    if (head[0] != 9) return 0;
    const uint16_t length = LoadUInt16LE(&head[2]);
    if (length != 4 && length != 6 && !TBiff2To4Stream::BofLengthOnlyOff(std::span<const uint8_t>(head.data(), peeked)))
        return 0;
    if (LoadUInt16LE(&head[6]) != 0x0010) return 0;
    switch (head[1]) {
    case 0: return 2;
    case 2: return 3;
    case 4: return 4;
    case 8: return 8;
    default: return 0;
    }
}

std::u16string DescribeDeclinedBof(TStream& stream) {
    std::array<uint8_t, 8> head{};
    if (Peek(stream, head) < 8 || head[0] != 9 ||
        (head[1] != 0 && head[1] != 2 && head[1] != 4 && head[1] != 8))
        return {};
    const uint16_t length = LoadUInt16LE(&head[2]);
    const uint16_t type = LoadUInt16LE(&head[6]);
    const bool lengthTaken = length == 4 || length == 6;
    const bool typeKnown = type == 0x0005 || type == 0x0006 || type == 0x0010 || type == 0x0020 ||
                           type == 0x0040 || type == 0x0100;
    const int32_t id = LoadUInt16LE(&head[0]);
    const TMessageArg args[] = {TMessageArg(static_cast<int32_t>(length)),
                                TMessageArg(static_cast<int32_t>(type))};
    // Only a record that looks like a BOF in all but one field is called one.
    if (!lengthTaken && typeKnown)
        return u"the first record, " + DescribeBiffRecord(id, 0) +
               StringFormatInvariant(
                   u", states a length of {0}, where the BOF of a worksheet stream has 4 or 6", args, 1);
    // A body cut short ends before the substream type, whatever the bytes after it hold.
    if (length < 4)
        return u"the first record, " + DescribeBiffRecord(id, 0) +
               StringFormatInvariant(
                   u", states a length of {0}, too short for the version and substream type of "
                   u"a BOF",
                   args, 1);
    if (lengthTaken && type != 0x0010)
        return u"the first record, " + DescribeBiffRecord(id, 0) +
               StringFormatInvariant(
                   u", begins a substream of type 0x{1:X4}, where a worksheet stream has 0x0010", args, 1);
    return {};
}

bool SniffPxl(TStream& stream) {
    std::array<uint8_t, 5> head{};
    if (Peek(stream, head) < 5) return false;
    const uint16_t version = LoadUInt16LE(&head[1]);
    return head[0] == 9 && (version == 9 || version == 0x010E || version == 0x010F) &&
           LoadUInt16LE(&head[3]) == 5;
}

// A Pocket Excel workbook whose first BOF is damaged: only its id byte tells it, so the whole file
// must frame as one (every record of a known kind to an EOF at the end, every sheet the directory
// names found); tried after every other format. Pocket Excel files are small: a large input is
// not read through for it.
bool SniffPxlWithDamagedBof(TStream& stream) {
    constexpr int64_t MostRead = int64_t{16} << 20;
    std::array<uint8_t, 1> head{};
    if (Peek(stream, head) < 1 || head[0] != 9) return false;
    const int64_t start = stream.Position();
    const int64_t size = stream.Size() - start;
    if (size > MostRead) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.ReadBuffer(data.data(), data.size());
    stream.SetPosition(start);
    return TPxlRecords::FindDamagedStart(data).has_value();
}

bool SniffZip(TStream& stream) {
    std::array<uint8_t, 4> head{};
    return Peek(stream, head) == 4 && head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
}

TDetectedFormat DetectWorkbookFormat(TStream& stream) {
    const int64_t start = stream.Position();
    TDetectedFormat result = TDetectedFormat::Unknown;
    {
        TOle2File ole(stream, true);
        if (!ole.NotOle2()) {
            result = ClassifyCompoundFile(ole);
            if (result == TDetectedFormat::Unknown && ole.TrySelectStream(u"EncryptionInfo", true) &&
                ole.TrySelectStream(u"EncryptedPackage", true))
                result = TDetectedFormat::EncryptedPackage;
        }
    }
    stream.SetPosition(start);
    if (result != TDetectedFormat::Unknown) return result;
    // A compound file that is no workbook and no encrypted package still gets the later probes,
    // which all look for other signatures and decline it.
    if (SniffBiff2To4(stream) != 0) return TDetectedFormat::Biff2To4;
    if (SniffZip(stream)) return TDetectedFormat::Xlsx;
    if (SniffPxl(stream)) return TDetectedFormat::Pxl;
    // A package whose first local header is damaged is still a package: its directory says so,
    // and the damage costs the part that header opens.
    if (HasZipDirectory(stream)) return TDetectedFormat::Xlsx;
    if (SniffPxlWithDamagedBof(stream)) return TDetectedFormat::Pxl;
    return TDetectedFormat::Unknown;
}

} // namespace tabulo
