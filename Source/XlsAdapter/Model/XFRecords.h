#pragma once
// One cell or style format (XF) of the workbook: indexes into the font, number-format, border and
// fill lists, plus alignment, protection and the flags saying which parts follow the parent style.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/Core/Values/ExcelColor.h"
#include "Source/XlsAdapter/Model/TbuFormat.h"

namespace tabulo {

class IValueWorkbook;

class TBiff8XFMap;
class TBorderList;
class TPatternList;
class TFontRecordList;
class TFormatRecordList;
class TXFExtRecord;
class TPxlStream;
class TUsedColorDictionary;

// Reads the fixed fields of XF data (both binary layouts); every read is range-checked.
class TXFDat {
public:
    explicit TXFDat(std::span<const uint8_t> data) : FData(data) {}
    uint8_t Byte(size_t offset) const;
    uint16_t Word(size_t offset) const;
    uint32_t Cardinal(size_t offset) const;
    size_t Size() const { return FData.size(); }

private:
    std::span<const uint8_t> FData;
};

// Gives the parent style's name of a style XF (the style list implements it).
class IStyleNameForXF {
public:
    virtual ~IStyleNameForXF() = default;
    virtual std::u16string GetStyleNameForXF(int32_t styleXF) const = 0;
};

// Colour slots of the write caches.
enum TXFColorSlot : int32_t {
    xcFillFg = 0,
    xcFillBg = 1,
    xcLeft = 2,
    xcTop = 3,
    xcRight = 4,
    xcBottom = 5,
    xcDiagonal = 6,
    xcCount = 7,
};

class TXFRecord : public TBaseRecord {
public:
    static constexpr int32_t RecordId = 0xE0;
    static constexpr int32_t DataSize = 20;
    static constexpr int32_t NoParent = 4095;

    // Short data raises ERangeError. The map translates the parent of a cell XF to a style-XF
    // index; without one the stored parent is kept.
    static TRecordPtr<TXFRecord> CreateFromBiff8(std::span<const uint8_t> data, const TBiff8XFMap* xfMap,
                                                 TPatternList& fills, TBorderList& borders);
    static TRecordPtr<TXFRecord> CreateFromBiff5(std::span<const uint8_t> data, const TBiff8XFMap* xfMap,
                                                 TPatternList& fills, TBorderList& borders);
    // An XF of explicit indexes and values; a style gets parent 4095 and no Lotus prefix.
    static TRecordPtr<TXFRecord> CreateFromValues(int32_t font, const TTbuLinkedStyle& linked, bool sxButton,
                                                  int32_t indent, int32_t readingOrder, int32_t rotation,
                                                  bool lotusPrefix, bool shrink, bool wrap, bool hidden,
                                                  bool locked, int32_t vAlign, int32_t hAlign, int32_t parent,
                                                  bool isStyle, int32_t borderIndex, int32_t fillIndex,
                                                  int32_t formatIndex);
    // An XF for a format, adding its font, number format, borders and fill to the lists. The
    // parent of a cell format is parentStyleXF (the caller resolves the style name; a value
    // outside 0..styleXFCount-1 gives 0); parentXF, when not null, is that style XF, used to work
    // out the linked flags of a format that asks for it.
    static TRecordPtr<TXFRecord> CreateFromFormat(const TTbuFormat& format, int32_t parentStyleXF,
                                                  const TXFRecord* parentXF, int32_t styleXFCount,
                                                  TFontRecordList& fonts, TFormatRecordList& formats,
                                                  TBorderList& borders, TPatternList& fills, bool useFont0);

    int32_t FontIndex = 0;
    int32_t BorderIndex = 0;
    int32_t FillIndex = 0;
    int32_t FormatIndex = 0;
    bool Lotus123Prefix = false;
    bool ReservedBit = false;
    bool SxButton = false;
    TTbuLinkedStyle LinkedStyle;
    bool IsStyle = false;
    int32_t ParentXF = 0;
    int32_t HAlignment = haGeneral;
    int32_t VAlignment = vaBottom;
    int32_t Rotation = 0;
    bool WrapText = false;
    int32_t Indent = 0;
    bool JustifyLast = false;
    bool ShrinkToFit = false;
    int32_t ReadingOrder = 0;
    bool Locked = false;
    bool Hidden = false;
    // Extension records kept for the round trip, compared by their bytes.
    std::vector<std::vector<uint8_t>> KeptExtensions;

    // The list index of FontIndex: file index minus 1 above 3; 0 outside the list.
    int32_t GetFontListIndex(const TFontRecordList& fonts) const;
    TTbuFormat GetFormat(const IStyleNameForXF* styles, const TFontRecordList& fonts, const TPatternList& fills,
                         const TBorderList& borders, const TFormatRecordList& formats) const;
    // Copies from the parent each part whose linked flag is set.
    void ApplyParentStyle(const TXFRecord& parent);
    bool IsMultilineAlignment() const;
    bool IsMultilineAlignment(int32_t hAlign) const;

    bool Equals(const TXFRecord& other) const;
    // Cached until ClearHash (the XF list clears it around every change).
    int32_t GetHashCode() const;
    void ClearHash() const { FHash = 0; }

    // The 20 data bytes. parentFileXF is the file number the parent gets in this save.
    void BuildBiff8Data(IValueWorkbook* workbook, int32_t parentFileXF, const TBorderList& borders,
                        const TPatternList& fills, bool needsXFExt, uint8_t out[DataSize]) const;
    // Writes the record and feeds its data to the running XF checksum.
    void SaveWithCrc(IDataStream& writer, IValueWorkbook* workbook, int32_t parentFileXF, const TBorderList& borders,
                     const TPatternList& fills, bool needsXFExt, uint32_t& crc) const;

    // Marks the palette entries (0-based, inside used) that an indexed colour of the XF uses: the
    // five borders, the first stop of a gradient, the fill's foreground (not for "no fill") and
    // background (not for a solid fill), and the font colour. With a dictionary every such
    // colour's ARGB value goes into it, flagged when it is an indexed one.
    void MarkUsedColors(std::vector<bool>& used, const TFontRecordList& fonts, IValueWorkbook* workbook,
                        TUsedColorDictionary* colors, const TPatternList& fills, const TBorderList& borders) const;
    // The Pocket Excel XF record: id byte 224 and its 22-byte body.
    void SavePxl(TPxlStream& stream, IValueWorkbook* workbook, const TFormatRecordList& formats,
                 const TPatternList& fills, const TBorderList& borders) const;

    // Applies an XFEXT record's properties: colours, gradient, indent, and the font's colour and
    // scheme (in the FONT record itself, so every XF sharing it changes). The changed borders and
    // fill go back through their lists.
    void ApplyXFExt(const TXFExtRecord& ext, TFontRecordList& fonts, TBorderList& borders, TPatternList& fills,
                    IValueWorkbook* workbook);
    // True when the XF holds something only an XFEXT record can carry.
    bool NeedsXFExt(const TFontRecordList& fonts, const TBorderList& borders, const TPatternList& fills) const;
    // The XFEXT record data for this XF under its file number; empty when it needs none.
    std::vector<uint8_t> BuildXFExt(int32_t fileXF, const TFontRecordList& fonts, const TBorderList& borders,
                                    const TPatternList& fills) const;

    TRecordPtr<TBaseRecord> DoCopyTo(TSheetInfo* sheetInfo) const override { return ShallowClone(); }
    TRecordPtr<TBaseRecord> ShallowClone() const override;
    int32_t GetId() const override { return RecordId; }
    // XFs are written by their list; the plain save raises core error 0.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, int32_t row) const override;
    int32_t TotalSize() const override { return DataSize + 4; }
    int32_t TotalSizeNoHeaders() const override { return DataSize; }

    mutable TColorIndexCache ColorCaches[xcCount];

private:
    TXFRecord() = default;
    TXFRecord(const TXFRecord& other);
    mutable int32_t FHash = 0;
};

} // namespace tabulo
