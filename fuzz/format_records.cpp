// FONT, FORMAT and PALETTE record bodies as a file could hold them: read, find-or-add, write.
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Palette.h"
#include "Source/XlsAdapter/Model/SaveData.h"

using namespace tabulo;

// The first byte modulo 4 picks a reader for the remaining bytes, and the record it yields is
// saved to a memory stream whose contents are not checked. The font and format cases also put the
// record in a new list and then add its own value again, so the second add meets an equal entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> body(data + 1, size - 1);
    TMemoryDataStream out;
    try {
        switch (data[0] % 4) {
        case 0: {
            TFontRecordList fonts;
            auto font = TFontRecord::CreateFromBiff(body);
            // Taken before the move below, which leaves the font pointer unusable.
            const TTbuFont value = font->GetFont();
            fonts.AddRecord(std::move(font));
            fonts.AddFont(value);
            fonts.GetItem(0)->SaveToStream(out, TSaveData{}, 0);
            break;
        }
        case 1: {
            auto font = TFontRecord::CreateFromBiff(body, 1252);
            font->SaveToStream(out, TSaveData{}, 0);
            break;
        }
        case 2: {
            TFormatRecordList formats;
            auto format = TFormatRecord::CreateFromBiff(body);
            // The text is copied out first, since the record itself moves into the list.
            const std::u16string text = format->FormatText;
            formats.Add(std::move(format));
            formats.AddFormat(text);
            formats.SaveToStream(out, TSaveData{}, 0);
            break;
        }
        default: {
            auto palette = TPaletteRecord::CreateFromBiff(TPaletteRecord::RecordId,
                                                          std::vector<uint8_t>(body.begin(), body.end()));
            // The remainder keeps the index within 0 to 55; size includes the selector byte, so a
            // 60-byte input asks for colour 4.
            palette->NearestColorIndex(palette->GetUIColor(size % 56));
            palette->SaveToStream(out, TSaveData{}, 0);
            break;
        }
        }
    } catch (const Exception&) {
        // Refusing bad input with the library's errors is the expected outcome.
    }
    return 0;
}
