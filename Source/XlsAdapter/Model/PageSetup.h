#pragma once
// How a sheet (or one custom view of it) is printed: the SETUP record, the printer-driver
// settings (PLS), the header and footer texts, centring, the four side margins and, for chart
// sheets, the print size. The table of paper sizes lives here too.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Guid.h"
#include "Source/Core/Foundation/Nullable.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/NamedRange.h"

namespace tabulo {

class TContinueRecord;

// SETUP (0x00A1), 34 bytes, read and written in place. While option bit 2 (no printer data) is
// set, paper, scale, resolutions and copies are not valid and read as their defaults; a setter of
// one of them first writes the printer defaults and clears the bit.
class TSetupRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x00A1;
    static constexpr int32_t DataLength = 34;

    enum : uint16_t {
        OptLeftToRight = 0x0001,
        OptPortrait = 0x0002,
        OptNoPrinterData = 0x0004,
        OptNoOrientation = 0x0040,
        OptUsePageStart = 0x0080,
    };

    using TxBaseRecord::TxBaseRecord;
    // Paper 0, scale 255, first page 1, fit 1 x 1, options 0x0104, resolutions 256 and 257,
    // 0.5 inch header and footer margins, one copy.
    static TRecordPtr<TSetupRecord> CreateDefault();

    int32_t GetPaperSize() const;
    void SetPaperSize(int32_t value);
    int32_t GetScale() const;
    void SetScale(int32_t value);
    // The first page number while option bit 7 is set, else null.
    NullableInt32 GetPageStart() const;
    // Null clears bit 7 and keeps the stored number.
    void SetPageStart(NullableInt32 value);
    int32_t GetFitWidth() const { return Word(6); }
    void SetFitWidth(int32_t value);
    int32_t GetFitHeight() const { return Word(8); }
    void SetFitHeight(int32_t value);
    int32_t GetXResolution() const;
    void SetXResolution(int32_t value);
    int32_t GetYResolution() const;
    void SetYResolution(int32_t value);
    int32_t GetCopies() const;
    void SetCopies(int32_t value);
    double GetHeaderMargin() const { return Double(16); }
    void SetHeaderMargin(double value) { SetDouble(16, value); }
    double GetFooterMargin() const { return Double(24); }
    void SetFooterMargin(double value) { SetDouble(24, value); }
    // Without printer data or with bit 6 (no orientation set) the caller's default, else bit 1
    // clear.
    bool GetLandscape(bool defaultValue) const;
    void SetLandscape(bool value);
    // The option word; while there is no printer data, the defaults are written into the record
    // and bit 1 is forced to the caller's portrait default.
    int32_t GetOptions(bool portraitDefault);
    // The word as stored, nothing forced.
    int32_t GetRawOptions() const { return Word(10); }
    void SetOptions(int32_t value) { SetWord(10, static_cast<uint16_t>(value)); }
    bool HasPrinterData() const { return (Word(10) & OptNoPrinterData) == 0; }
    void SetNoPrinterData() { SetWord(10, static_cast<uint16_t>(Word(10) | OptNoPrinterData)); }
    // Paper 1, both resolutions 600.
    void ResetPrinterData();
    // Scale 100, paper 1, portrait, resolutions 600, one copy when there was no printer data; the
    // no-printer-data bit is cleared in every case.
    void EnsurePrinterData();
    // Old spelling of the no-printer-data bit, kept for the sheet's printer reset.
    bool GetNoPls() const { return !HasPrinterData(); }
    void SetNoPls(bool value);

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TSetupRecord(*this)); }

protected:
    TSetupRecord(const TSetupRecord&) = default;

private:
    // Short records from damaged files read 0 where they hold nothing and grow when written.
    int32_t Word(int32_t offset) const;
    double Double(int32_t offset) const;
    void SetDouble(int32_t offset, double value);
    void SetChecked(int32_t offset, int32_t value, int32_t low, int32_t high, const char16_t* name);
};

// PLS (0x004D): the printer driver's own settings, kept and saved as read with their CONTINUE
// records.
class TPlsRecord : public TxBaseRecord {
public:
    static constexpr int32_t RecordId = 0x004D;
    // Bytes per record: the first piece is the PLS data, the others CONTINUE records.
    static constexpr size_t MaxPiece = 8224;

    using TxBaseRecord::TxBaseRecord;
    static TRecordPtr<TPlsRecord> CreateFromSettings(std::span<const uint8_t> bytes);
    // The data of the record and its continues, joined.
    std::vector<uint8_t> GetSettings() const;

    TRecordPtr<TBaseRecord> ShallowClone() const override { return TRecordPtr<TBaseRecord>(new TPlsRecord(*this)); }

protected:
    TPlsRecord(const TPlsRecord&) = default;
};

// Printer-driver settings as a value: empty when there are none.
struct TPrinterDriverSettings {
    std::vector<uint8_t> Data;
    TPrinterDriverSettings() = default;
    explicit TPrinterDriverSettings(std::span<const uint8_t> bytes) : Data(bytes.begin(), bytes.end()) {}
    const std::vector<uint8_t>& GetData() const { return Data; }
    bool IsEmpty() const { return Data.empty(); }
    bool IsNotEmpty() const { return !Data.empty(); }
    void Clear() { Data.clear(); }
};

struct TPaperDimensions {
    std::u16string PaperName;
    // Hundredths of an inch.
    double Width = 0;
    double Height = 0;
};

// The name of a paper size; empty for a size the table does not hold.
std::u16string PaperName(int32_t size);
// Name and size of a paper; "Undefined" and 0 x 0 for a size the table does not hold.
TPaperDimensions PaperDimensions(int32_t size);

class TPageSetup {
public:
    static constexpr int32_t HeaderId = 0x0014, FooterId = 0x0015, HCenterId = 0x0083, VCenterId = 0x0084,
                             LeftMarginId = 0x0026, RightMarginId = 0x0027, TopMarginId = 0x0028,
                             BottomMarginId = 0x0029, PrintSizeId = 0x0033, HeaderFooterId = 0x089C;
    // Longest header or footer text a file may hold.
    static constexpr int32_t MaxHeaderFooterLength = 255;
    // Margins are saved up to this many inches.
    static constexpr double MaxMargin = 49;

    TPageSetup();
    TPageSetup(const TPageSetup&) = delete;
    TPageSetup& operator=(const TPageSetup&) = delete;

    TRecordPtr<TSetupRecord> Setup;
    THeaderAndFooter HeaderFooter;
    bool HCenter = false;
    bool VCenter = false;
    // Inches; -1 when not set.
    double LeftMargin = -1;
    double RightMargin = -1;
    double TopMargin = -1;
    double BottomMargin = -1;
    TRecordPtr<TPlsRecord> Pls;
    // -1 for none; otherwise how a chart is sized on the page.
    int32_t PrintSize = -1;

    void SetSetup(TRecordPtr<TSetupRecord> record) { Setup = std::move(record); }
    // A default SETUP when there is none; with the flag a chart's print size becomes 3 when unset.
    void EnsureSetup(bool chartPrintSize);
    void EnsureRequiredRecords() { EnsureSetup(false); }
    // Drops the printer-driver settings and marks the SETUP record accordingly.
    void ResetPrinterSettings();
    TPrinterDriverSettings GetPrinterDriverSettings() const;
    // Empty settings drop the PLS.
    void SetPrinterDriverSettings(const TPrinterDriverSettings& settings);
    std::unique_ptr<TPageSetup> Clone(TSheetInfo* sheetInfo) const;
    // Every setting of other, its records deep-copied.
    void CopyFrom(const TPageSetup& other, TSheetInfo* sheetInfo);

    // HEADER and FOOTER bodies: no data is the empty text, else a BIFF8 string with a u16 count.
    static std::u16string ReadHeaderText(std::span<const uint8_t> body);
    // HEADER, FOOTER, the margins, SETUP, PLS (with its chain), HCENTER, VCENTER and PRINTSIZE
    // into their fields; false for any other record. HEADERFOOTER names its page setup by GUID
    // and is the sheet's to place.
    bool LoadRecord(int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain);

    // HEADER, FOOTER, HCENTER, VCENTER, the margins that are set, PLS, SETUP, PRINTSIZE and, when
    // its options need it, HEADERFOOTER (carrying the GUID of the custom view the page setup
    // belongs to). Adapter error 64 for a text of 256 characters or more.
    void SaveToStream(IDataStream& writer, const TSaveData& saveData, const TGuid& viewGuid = TGuid()) const;
    int32_t TotalSize() const;
    bool NeedsHeaderFooterRecord() const;

private:
    void CheckHeaderFooterLengths() const;
};

// The parts of a HEADERFOOTER record (0x089C): the custom view it belongs to (all zero: the sheet
// itself), the four options and the even-page and first-page texts. Texts the options do not
// carry stay empty.
struct THeaderFooterRecordValues {
    TGuid ViewGuid;
    bool DifferentOddEven = false;
    bool DifferentFirst = false;
    bool ScaleWithDoc = false;
    bool AlignWithMargins = false;
    std::u16string EvenHeader, EvenFooter, FirstHeader, FirstFooter;

    // Reads the record's data. false for data of 27 bytes or fewer (the record is ignored);
    // damaged (and false) when the data ends before the options or a text count runs past it.
    static bool Read(std::span<const uint8_t> body, THeaderFooterRecordValues& values, bool& damaged);
    // Takes the texts and the options into a page setup's header and footer.
    void ApplyTo(THeaderAndFooter& target) const;
};

// The 16 bytes at offset as a GUID; all zero when the data is too short.
TGuid ReadGuid(std::span<const uint8_t> body, size_t offset);
void WriteGuid(const TGuid& guid, std::span<uint8_t> bytes, size_t offset);
bool IsZeroGuid(const TGuid& guid);

} // namespace tabulo
