#pragma once
// Pocket Excel files (.pxl): a bare record stream with one-byte record ids, bodies whose length
// follows from the id and the file version, and the variable parts (texts, formula tokens) right
// behind the fixed body. TPxlReader frames the records and maps their ids to the BIFF ids the
// model knows; TPxlRecords rewrites the bodies into the BIFF8 layouts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tabulo {

class TStream;
class TExternSheetList;

namespace PxlIds {
constexpr uint16_t Blank = 0x0201, Number = 0x0203, Label = 0x0204, BoolErr = 0x0205, Formula = 0x0006,
                   String = 0x0207, Row = 0x0208, Bof = 0x0809, Eof = 0x000A, Name = 0x0018, Selection = 0x001D,
                   Format = 0x041E, DefaultRowHeight = 0x0225, FilePass = 0x002F, Font = 0x0031, Window1 = 0x003D,
                   Window2 = 0x023E, Pane = 0x0041, CodePage = 0x0042, DefColWidth = 0x0055, ColInfo = 0x007D,
                   BoundSheet = 0x0085, Country = 0x008C, XF = 0x00E0;
} // namespace PxlIds

class TPxlReader {
public:
    // Remembers the input's size and position; the input is not owned.
    explicit TPxlReader(TStream& input);

    // True when the input starts with the BOF of a Pocket Excel workbook (id 9, version word 9,
    // 270 or 271, type 5); its first five bytes are kept as the first record.
    bool Check();
    // 0 before the BOF is read, 1 for version word 9, 2 for 270 and 271.
    int32_t Version() const { return FVersion; }
    // Takes the version from a BOF body's first word; adapter error 60 for an unknown one.
    void SetVersionFromBof(const std::vector<uint8_t>& body);

    // Reads the next record id: adapter error 61 for an id the format does not have. At the end
    // of the input the next record is a made-up EOF.
    void ReadHeader();
    // The record in the header is the EOF made up at the end of the input.
    bool HeaderMadeUp() const { return FMadeUp; }
    // After ReadHeader met an id the format does not have (its byte UnknownId at HeaderPosition):
    // the records cannot be told apart from there, and the input is passed by to its end, so the
    // next record is the made-up EOF.
    void StopRecords();
    uint8_t UnknownId() const { return FUnknownId; }
    // The BIFF id of the record in the header and its fixed body length.
    uint16_t HeaderId() const { return FId; }
    int32_t HeaderSize() const { return FLength; }
    // Where the record in the header starts in the input.
    int64_t HeaderPosition() const { return FHeaderAt; }
    // The fixed body of the record in the header. row (when given) gets the first word of a body
    // of at least 3 bytes, else 0.
    void ReadBody(std::vector<uint8_t>& body, int32_t* row = nullptr);
    // The variable parts behind a body: bytes, and texts of count characters (one byte each in
    // version 1, UTF-16 in version 2). Data that the input does not hold (the input ends inside
    // the record) is adapter error 14, naming how far the record got; the input is then read to
    // its end, so the next record is the made-up EOF.
    std::vector<uint8_t> ReadBytes(int32_t count);
    std::u16string ReadText(int32_t count);
    bool AtEndOfStream() const { return FPosition >= FSize; }
    // The last read failed because the input ends inside the record in the header.
    bool CutByEnd() const { return FCutByEnd; }
    void SetPosition(int64_t position);
    // Reads a workbook globals BOF of the given version at position 0 in place of the file's
    // damaged one, and the records after it from resumeAt.
    void StartAfterDamagedBof(int32_t version, int64_t resumeAt);

private:
    TStream& FInput;
    int64_t FPosition;
    int64_t FSize;
    int32_t FVersion = 0;
    uint16_t FId = 0;
    int32_t FLength = 0;
    int64_t FHeaderAt = 0;
    bool FMadeUp = false;
    uint8_t FUnknownId = 0;
    bool FCutByEnd = false;
    // Bytes of the record in the header read so far, after its id.
    int64_t FBodyRead = 0;
    std::vector<uint8_t> FFirst; // the five bytes read by the check, while unread
    size_t FFirstPos = 0;
    int64_t FFirstAt = -1; // where a first record made up in place of the file's stands

    void Read(uint8_t* buffer, int32_t count);
};

// Body conversions. xfOffset is added to every XF index of the file (the XFs the receiving
// workbook holds already).
class TPxlRecords {
public:
    // A palette byte: bit 7 is the automatic colour 64, others shift past the 8 fixed colours.
    static int32_t MapColor(uint8_t c) { return (c & 0x80) ? 64 : (c + 8) & 0x7F; }

    // The BIFF8 BOF body that stands for a Pocket Excel BOF.
    static std::vector<uint8_t> ConvertBof(const std::vector<uint8_t>& body);

    // Records have no length of their own: a record of the globals whose fixed part lost or gained
    // bytes takes every record after it off its frame. Found before the load: the damaged record
    // (At, its BIFF id) and where the records after it take their frame again (ResumeAt).
    struct TMend {
        int64_t At;
        uint16_t Id;
        int64_t ResumeAt;
    };
    // For a file whose records do not frame to an EOF at its end, the one record of the globals
    // after which they do from a place near where it ends (and no whole record passed over), the
    // sheets its directory names each found; none when the file frames whole or no such record
    // is found.
    static std::optional<TMend> FindGlobalsMend(std::span<const uint8_t> data);
    // A file whose first BOF is damaged (its version or kind off, or bytes of it lost or gained)
    // while the records after it frame as exactly one version's workbook to the file's end, each
    // sheet its directory names found: that version and where the records after the BOF begin.
    struct TDamagedStart {
        int32_t Version;
        int64_t ResumeAt;
    };
    static std::optional<TDamagedStart> FindDamagedStart(std::span<const uint8_t> data);
    // FORMULA: the tokens behind the body are read and converted. With unreadable, tokens that
    // cannot be converted become none (TryConvertFormulaField) and the message goes there.
    static std::vector<uint8_t> ConvertFormula(const std::vector<uint8_t>& body, TPxlReader& reader, int32_t xfOffset,
                                               TExternSheetList& externSheets,
                                               std::optional<std::u16string>* unreadable = nullptr);
    static std::vector<uint8_t> ConvertRow(const std::vector<uint8_t>& body, int32_t version, int32_t xfOffset);
    // NAME: the name and its tokens are read from behind the body; unreadable as for
    // ConvertFormula (the NAME then goes on as one whose formula cannot be decoded).
    static std::vector<uint8_t> ConvertName(const std::vector<uint8_t>& body, TPxlReader& reader,
                                            TExternSheetList& externSheets,
                                            std::optional<std::u16string>* unreadable = nullptr);
    static std::vector<uint8_t> ConvertSelection(const std::vector<uint8_t>& body);
    // FONT: the name is read from behind the body.
    static std::vector<uint8_t> ConvertFont(const std::vector<uint8_t>& body, TPxlReader& reader);
    static std::vector<uint8_t> ConvertWindow1(const std::vector<uint8_t>& body);
    // COLINFO; widths of version 1 are pixels, turned into column-width units.
    static std::vector<uint8_t> ConvertColInfo(const std::vector<uint8_t>& body, int32_t version, int32_t xfOffset,
                                               double colWidthUnitsPerPixel);
    static std::vector<uint8_t> ConvertXF(const std::vector<uint8_t>& body, int32_t version);
    static std::vector<uint8_t> ConvertDefaultRowHeight(const std::vector<uint8_t>& body);
    static std::vector<uint8_t> ConvertWindow2(const std::vector<uint8_t>& body, int32_t version);
    // DEFCOLWIDTH: two bytes, the first the width of the body's byte 3.
    static std::vector<uint8_t> ConvertDefColWidth(const std::vector<uint8_t>& body);
    // PANE: the nine bytes in a body of ten.
    static std::vector<uint8_t> ConvertPane(const std::vector<uint8_t>& body);
};

} // namespace tabulo
