// Cell format records as a hostile workbook could hold them: XF (BIFF8 or BIFF5 layout), STYLE,
// STYLEEX, XFCRC, XFEXT and DXF records cut from the input (u16 id, u16 length, body), loaded as
// the globals load them, expanded into formats, then written back. The written XF section must
// have the size the list announced, and every differential format must read back equal.
// Exceptions of the library are expected; crashes, leaks and undefined behaviour are not.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Model/CellStyles.h"
#include "Source/XlsAdapter/Model/DXFRecords.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/FontRecords.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"
#include "Source/XlsAdapter/Model/XFList.h"

using namespace tabulo;

namespace {

struct TFormats {
    TXFRecordList StyleXFs, CellXFs;
    TBorderList Borders;
    TPatternList Fills;
    TFontRecordList Fonts;
    TFormatRecordList Formats;
    TStyleRecordList Styles;
    TDXFRecordList Dxfs;
    TBiff8XFMap Map{StyleXFs, CellXFs};
    TXFExtCollector Ext;

    TFormats() {
        Fills.EnsureDefaults();
        for (int i = 0; i < 5; ++i) Fonts.AddRecord(TFontRecord::CreateFromFont(TTbuFont::Default(), true));
    }
};

template <class F>
void Guard(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
        // Refusing hostile bytes is the expected outcome.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool biff5 = data[0] & 1;
    TFormats f;
    size_t pos = 1;
    while (pos + 4 <= size) {
        const uint16_t id = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        size_t len = static_cast<size_t>(data[pos + 2] | (data[pos + 3] << 8));
        pos += 4;
        if (len > size - pos) len = size - pos;
        const std::span<const uint8_t> body(data + pos, len);
        pos += len;
        switch (id) {
        case TXFRecord::RecordId:
            Guard([&] {
                f.Map.AddXF(biff5 ? TXFRecord::CreateFromBiff5(body, &f.Map, f.Fills, f.Borders)
                                  : TXFRecord::CreateFromBiff8(body, &f.Map, f.Fills, f.Borders));
                f.Ext.AddXF(body);
            });
            break;
        case TStyleRecord::RecordId:
            Guard([&] { f.Styles.Add(TStyleRecord::CreateFromBiff(body, std::nullopt, &f.Map)); });
            break;
        case TStyleExRecord::RecordId:
            Guard([&] { f.Styles.ApplyStyleEx(TStyleExRecord(std::vector<uint8_t>(body.begin(), body.end()))); });
            break;
        case TXFCRCRecord::RecordId:
            Guard([&] { f.Ext.SetCrcRecord(TXFCRCRecord::CreateFromBiff(body)); });
            break;
        case TXFExtRecord::RecordId:
            Guard([&] { f.Ext.AddExt(std::vector<uint8_t>(body.begin(), body.end())); });
            break;
        case TDXFRecord::RecordId:
            Guard([&] {
                auto dxf = TDXFRecord::CreateFromBiff(body);
                bool existed = false;
                f.Dxfs.AddUnique(dxf, existed);
            });
            break;
        default: break;
        }
    }
    Guard([&] { f.Styles.EnsureOutlineStyles(); });
    Guard([&] { f.Ext.Apply(f.Map, f.Fonts, f.Borders, f.Fills, nullptr); });

    // Every XF expands into a format.
    for (int32_t i = 0; i < f.CellXFs.Count(); ++i)
        Guard([&] { (void)f.CellXFs.GetItem(i)->GetFormat(&f.Styles, f.Fonts, f.Fills, f.Borders, f.Formats); });
    for (int32_t i = 0; i < f.StyleXFs.Count(); ++i)
        Guard([&] { (void)f.StyleXFs.GetItem(i)->GetFormat(&f.Styles, f.Fonts, f.Fills, f.Borders, f.Formats); });

    // The XF section written back has the size announced for it.
    Guard([&] {
        TMemoryDataStream out;
        TXFSaveMap map;
        const int64_t announced = f.StyleXFs.SaveAllSize(f.CellXFs, f.Styles, f.Fonts, f.Borders, f.Fills, true);
        f.StyleXFs.SaveAll(out, nullptr, f.CellXFs, f.Styles, f.Fonts, f.Borders, f.Fills, true, map);
        if (static_cast<int64_t>(out.Data().size()) != announced) __builtin_trap();
        for (const auto& s : f.Styles)
            if (!s->NotSaved) s->SaveBiff8(out, map.StyleFile(s->StyleXF));
    });

    // Differential formats read back as they were.
    for (int32_t i = 0; i < f.Dxfs.Count(); ++i) {
        Guard([&] {
            const TDXFRecord& dxf = *f.Dxfs.GetItem(i);
            TMemoryDataStream out;
            dxf.SaveToStream(out, TSaveData{}, 0);
            if (static_cast<int64_t>(out.Data().size()) != dxf.TotalSize()) __builtin_trap();
            const std::vector<uint8_t>& bytes = out.Data();
            auto again = TDXFRecord::CreateFromBiff(std::span(bytes).subspan(4));
            if (!dxf.Equals(*again)) __builtin_trap();
        });
    }
    return 0;
}
