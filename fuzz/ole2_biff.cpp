// Hostile compound files: directory and table walks, stream reads, property sets, BIFF record
// framing with CONTINUE chains and strings, write-mode copies and storage extraction.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PropertySets.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"

using namespace tabulo;

namespace {

// Walks a compound file in several ways, then checks that what is written from it can be read
// back. The entry point lists and reads the streams, then ReadProperties and FrameRecords each
// select their stream by name on the same TOle2File, so every step starts by selecting. Library
// exceptions from reading the input are accepted as refusals. Once the whole directory tree has
// been listed, an extracted storage and a rewritten Workbook stream are held to more: failing to
// read those back traps.
void ReadProperties(TOle2File& ole, const std::u16string& name) {
    for (int32_t section = 0; section < 2; ++section) {
        try {
            // Selected anew for each section, as the round before has already read from the
            // stream. The try is inside the loop, so a failure in section 0 still lets section 1
            // run.
            if (!ole.TrySelectStream(name, true)) return;
            TOle2Properties props;
            props.Load(ole, section == 0, section);
            for (const auto& [id, value] : props.Properties()) {
                props.GetText(id);
                int32_t kind;
                TOle2Properties::GetTypedText(value, kind);
            }
        } catch (const Exception&) {
        }
    }
}

void FrameRecords(TOle2File& ole, const char16_t* name) {
    try {
        if (!ole.TrySelectStream(name, true)) return;
        TEncryptionData encryption;
        TBiffRecordStream rs(ole, encryption);
        bool more = !rs.AtEndOfStream();
        rs.ReadHeader();
        for (int n = 0; more && n < 20000; ++n) {
            // Tested before the read, so a record that ends the stream is still processed before
            // the loop stops.
            more = !rs.AtEndOfStream();
            TRecordPtr<TxBaseRecord> record = rs.ReadRawRecord();
            // Every record body read as a string, both count widths, across its chain.
            for (int32_t width = 1; width <= 2; ++width) {
                // Each string reader has its own try, so a refusal by one skips neither the other
                // nor the records that follow.
                try {
                    const TxBaseRecord* current = record.get();
                    int32_t position = 0;
                    TExcelString s;
                    s.LoadFromRecord(width, current, position, true);
                } catch (const Exception&) {
                }
                try {
                    std::u16string text;
                    int64_t size;
                    ReadBiffString(width == 2, record->Data, 0, std::nullopt, text, size);
                } catch (const Exception&) {
                }
            }
        }
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream input(TBytes(data, data + size));
    try {
        TOle2File ole(input, true);
        if (ole.NotOle2()) return 0;
        std::vector<std::u16string> paths;
        // Whether the whole directory tree could be walked: copies of a sound tree must read back.
        bool treeOk = false;
        try {
            paths = ole.ListStreams();
            treeOk = true;
        } catch (const Exception&) {
        }
        for (const auto& p : paths) {
            try {
                ole.SelectStream(p);
                std::vector<uint8_t> buffer(4096);
                // At most 1 MiB is read per stream, in blocks that fit the buffer: 5000 bytes are
                // read as 4096 and then 904.
                int64_t left = std::min<int64_t>(ole.StreamSize(), 1 << 20);
                while (left > 0) {
                    const int64_t n = std::min<int64_t>(left, 4096);
                    ole.Read(buffer.data(), n);
                    left -= n;
                }
            } catch (const Exception&) {
            }
        }
        ReadProperties(ole, u"\x05SummaryInformation");
        ReadProperties(ole, u"\x05" u"DocumentSummaryInformation");
        FrameRecords(ole, u"Workbook");
        FrameRecords(ole, u"Book");
        if (!treeOk) return 0;
        // A storage extracted into a compound file of its own must read back.
        for (const auto& p : paths) {
            // The search starts at 1, so a separator at index 0 is not counted. For R, S and X
            // joined by null characters, second is 1 and third is 3, and the first three
            // characters name the storage. Paths with fewer separators are passed over.
            const size_t second = p.find(u'\0', 1);
            const size_t third = second == std::u16string::npos ? second : p.find(u'\0', second + 1);
            if (third == std::u16string::npos) continue;
            TMemoryStream extracted;
            try {
                ole.ExtractStorage(p.substr(0, third), extracted);
            } catch (const Exception&) {
                break;
            }
            try {
                extracted.SetPosition(0);
                TOle2File again(extracted);
                again.ListStreams();
            } catch (const Exception&) {
                // The source tree was walked and the extraction reported no error, so an
                // unreadable result is a finding. The trap ends the process; the outer catch does
                // not see it.
                __builtin_trap();
            }
            // Only the first path deep enough is extracted.
            break;
        }
        // The write-mode copy must read back too.
        try {
            if (!ole.TrySelectStream(u"Workbook", true)) return 0;
        } catch (const Exception&) {
            return 0;
        }
        TMemoryStream output;
        const uint8_t bytes[] = {9, 8, 16, 0, 1, 2, 3};
        try {
            ole.PrepareForWrite(output, u"Workbook");
            ole.WriteBytes(bytes);
            // Finish has to run before output is rewound and opened as a compound file.
            ole.Finish();
        } catch (const Exception&) {
            return 0;
        }
        try {
            output.SetPosition(0);
            TOle2File copy(output);
            copy.SelectStream(u"Workbook");
            std::vector<uint8_t> back(static_cast<size_t>(copy.StreamSize()));
            copy.Read(back.data(), static_cast<int64_t>(back.size()));
            // Only the first seven bytes are compared, so a longer stream passes while a shorter
            // one traps.
            if (back.size() < sizeof bytes || !std::equal(bytes, bytes + sizeof bytes, back.begin())) __builtin_trap();
        } catch (const Exception&) {
            __builtin_trap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
