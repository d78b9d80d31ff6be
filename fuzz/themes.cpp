// Fuzzes the theme readers. The first byte chooses the input: 0, the rest is a DrawingML theme
// document read through the bare XML stream reader; 1, the rest is a THEME record: a u16 length
// and that many bytes of record data, then CONTINUEFRT records, each a u16 length and its bytes.
// The theme read is then used as a workbook uses it: colours resolved, fonts looked up, cloned and
// compared.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

using namespace tabulo;

namespace {

uint16_t U16(const uint8_t*& p, const uint8_t* end) {
    if (end - p < 2) {
        p = end;
        return 0;
    }
    const uint16_t v = uint16_t(p[0] | p[1] << 8);
    p += 2;
    return v;
}

void Use(const TThemeRecord& record) {
    const ITheme copy = record.Theme->Clone();
    const TThemeElements& e = copy->GetElements();
    for (const auto& c : e.GetColorScheme().GetColors()) {
        try {
            (void)c.ToUIColor(nullptr);
        } catch (const Exception&) {
        }
    }
    (void)copy->IsDefault();
    (void)e.GetFontScheme().GetMajorFont().Equals(&record.Theme->GetElements().GetFontScheme().GetMajorFont());
    const TThemeFormatScheme& f = e.GetFormatScheme();
    const TThemeFormatScheme& g = record.Theme->GetElements().GetFormatScheme();
    for (int32_t i = 0; i < f.GetFillStyles().Count(); ++i)
        if (f.GetFillStyles().Get(i)) (void)f.GetFillStyles().Get(i)->CompareTo(g.GetFillStyles().Get(i).get());
    for (int32_t i = 0; i < f.GetLineStyles().Count(); ++i)
        (void)f.GetLineStyles().Get(i)->Equals(g.GetLineStyles().Get(i).get());
    for (int32_t i = 0; i < f.GetEffectStyles().Count(); ++i)
        (void)f.GetEffectStyles().Get(i).Equals(&g.GetEffectStyles().Get(i));
    (void)record.Copy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    TXlsxRecordLoaderFactory& factory = XlsxRecordLoaderFactory();
    try {
        if (data[0] == 0) {
            TMemoryStream stream(TBytes(p, end));
            auto reader = TOpenXmlReader::CreateOpenXmlStreamReader(stream, false);
            TThemeRecord record;
            factory.CreateLoader(*reader, nullptr)->LoadTheme(record, false);
            Use(record);
        } else {
            const uint16_t n = U16(p, end);
            const size_t take = std::min<size_t>(n, size_t(end - p));
            const std::vector<uint8_t> body(p, p + take);
            p += take;
            TRecordPtr<TContinueRecord> first;
            TContinueRecord* last = nullptr;
            while (p < end) {
                const uint16_t len = U16(p, end);
                const size_t piece = std::min<size_t>(len, size_t(end - p));
                auto link = MakeRecord<TContinueRecord>(0x087F, std::vector<uint8_t>(p, p + piece));
                p += piece;
                TContinueRecord* raw = link.get();
                if (last)
                    last->Continue = std::move(link);
                else
                    first = std::move(link);
                last = raw;
            }
            Use(TThemeRecord::LoadFromRecord(body, first.get(), &factory));
        }
    } catch (const Exception&) {
        // The library's own errors are answers; anything else escapes and is a finding.
    }
    return 0;
}
