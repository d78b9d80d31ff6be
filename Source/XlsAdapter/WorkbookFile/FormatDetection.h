#pragma once
// Which loader a workbook stream needs. Automatic opening tries the binary workbook family first
// (a compound file with a "Workbook" or "Book" stream, or a raw BIFF2-4 worksheet), then an Office
// Open XML package (a zip archive, or a compound file holding an encrypted package), then Pocket
// Excel. Text is never detected: it is only read when asked for.
//
// Every probe leaves the stream where it found it.
#include <cstdint>
#include <string>

#include "Source/Core/Foundation/Streams.h"

namespace tabulo {

class TOle2File;

enum class TDetectedFormat {
    Unknown,
    Biff8,            // compound file, "Workbook" stream, or "Book" starting with a BIFF8 globals BOF
    Biff5,            // compound file, "Book" stream of an older generation
    Biff2To4,         // raw worksheet stream of BIFF2, 3 or 4
    Xlsx,             // zip archive
    EncryptedPackage, // compound file with "EncryptionInfo" and "EncryptedPackage"
    Pxl,              // Pocket Excel
};

// The kind of binary stream inside a compound file: Biff8, Biff5, or Unknown when it has
// neither a "Workbook" nor a "Book" stream. The stream selected afterwards is unspecified.
TDetectedFormat ClassifyCompoundFile(TOle2File& ole);

// The "Book" stream (selected, any position) starts with the BOF of BIFF8 workbook globals: the
// words at 0, 4 and 6 are 0x0809, 0x0600 and 5 (the length word is not looked at). The position
// is put back.
bool IsBiff8BookStream(TOle2File& ole);

// A raw BIFF2-4 worksheet: at least 8 bytes remain, the first record's id has the low byte 9 and
// a length of 4 or 6, and the substream type is a worksheet (0x0010). Gives the generation (2, 3,
// 4, or 8 for a raw stream of a later generation) or 0.
int32_t SniffBiff2To4(TStream& stream);

// Why SniffBiff2To4 declines a stream whose first record looks like a BOF in all fields but one:
// "the first record, the BOF record (0x0209) at stream position 0, states a length of 7, where the
// BOF of a worksheet stream has 4 or 6", a length too short for the substream type, or the
// substream type when it is not a worksheet's.
// Empty for anything else. The position is put back.
std::u16string DescribeDeclinedBof(TStream& stream);

// Pocket Excel: at least 5 bytes remain, the first byte is 9, the next word 9, 0x010E or 0x010F
// and the word after it 5.
bool SniffPxl(TStream& stream);

// A zip archive: the local-file signature 50 4B 03 04 at the position. An archive whose first
// bytes are damaged is found by its directory (HasZipDirectory) after the other probes.
bool SniffZip(TStream& stream);

// The format Automatic would load, without loading anything. Damaged compound files raise what
// the compound-file reader raises.
TDetectedFormat DetectWorkbookFormat(TStream& stream);

} // namespace tabulo
