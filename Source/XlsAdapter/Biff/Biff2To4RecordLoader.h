#pragma once
// The loader of the bare worksheet streams that Excel 2, 3 and 4 saved: one sheet, no globals
// substream, the workbook's fonts, formats and XFs mixed into the sheet's records. Every record it
// knows is rewritten into the layout the model's record classes read (Biff2To4Records) and goes to
// the same dispatcher operations as a BIFF8 record; records it does not know are dropped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/XlsAdapter/Biff/Biff2To4Stream.h"
#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Biff/OldNotes.h"
#include "Source/XlsAdapter/Biff/OldPictures.h"
#include "Source/XlsAdapter/Biff/BinRecordLoader.h"

namespace tabulo {

class IValueWorkbook;

class TFontRecord;
class TStream;

class TXls2_4RecordLoader final : public TBinRecordLoader {
public:
    // The input is not owned and must outlive the loader; its position is where the stream starts.
    TXls2_4RecordLoader(TStream& input, TWorkbookGlobals& globals, IValueWorkbook* file,
                        std::unique_ptr<TEncryptionData> encryption, TVirtualReader* virtualReader,
                        std::u16string fileName = {});
    ~TXls2_4RecordLoader() override;

    // True when the input starts with an Excel 2-4 worksheet BOF (which stays the first record
    // read). False leaves the input where the caller must put it back; a worksheet BOF of a newer
    // generation raises adapter error 7.
    bool IsBiff2To4Stream();
    // The code page the caller chose for the byte strings (never replaced by CODEPAGE records),
    // or none: code page 1252 until a CODEPAGE record says otherwise.
    void SetEncoding(std::optional<int32_t> codePage);
    int32_t Generation() const { return FStream.Generation(); }
    int32_t CodePage() const { return FCodePage; }
    const TExternSheetList& ExternSheets() const { return FExternSheets; }

    int32_t IsBiff8() const override { return 0; }
    void LoadRecord(TRCX* rcx, bool isGlobals) override;
    void CopyRawRecord(TMiscRecordList&, int32_t&) override {}
    void SkipRecord() override { FStream.SkipRecord(); }
    void ReadHeader() override;
    bool HasGlobalsSubstream() const override { return false; }
    TRecordPtr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
    TRecordPtr<TxBaseRecord> ReadRawRecord() override;
    TRecordPtr<TBaseRecord> ReadObjOrTxo() override;
    TRecordPtr<TBOFRecord> ReadBof() override;
    bool AtEndOfStream() override { return FStream.AtEndOfStream() && !FFirstPending; }
    // Globals completed as a loaded globals section would be, XFs made unique, the sheets that
    // converted formulas point to added to the references.
    void FinishGlobals(TWorkbookGlobals& globals) override;
    // The notes read become the comments of their cells.
    void FinishLoad() override;
    // The notes read and not yet made into comments.
    const TOldNoteCollector& Notes() const { return FNotes; }
    void SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) override;
    // The first record (the BOF of any generation) answers as a BOF of the newer form.
    uint16_t NextRecordId() const override { return FFirstPending ? 0x0809 : FStream.HeaderId(); }

private:
    void ReadRecord(TRCX* rcx, int32_t& id, TRecordPtr<TContinueRecord>& chain);
    void Dispatch(TRCX* rcx, bool isGlobals, int32_t id, TRecordPtr<TContinueRecord> chain);
    // Cells: column and XF from a BIFF2 body (attribute byte) or a BIFF3/4 body (XF word).
    void FillRcxBiff2(TRCX* rcx) const;
    void FillRcxCell(TRCX* rcx) const;
    void AddXF(std::vector<uint8_t> body);
    // NOTE: a note of the sheet; a long note's follow-up records join it.
    void AddNote();
    // A record that the model keeps as it is, in the sheet being read.
    void KeepRaw(int32_t id, std::vector<uint8_t> body);

    // Framing. A record whose stated length leads to a header that no record of the generation
    // may have (a length changed in place) is read again at the length after which the records
    // keep their frame, and told; where no such length is found, the sheet ends after it, told,
    // with the records read before.
    bool NextHeaderOdd() const;
    uint8_t FramingGroups() const;
    // Whether the records from input position at keep their frame to the stream's end (a few of
    // kinds the table does not know among many, as writers leave them). knownFirst: the first must
    // be a kind the table knows. walked gets the records walked, last where the last of them stands.
    bool FrameHoldsFrom(int64_t at, bool knownFirst, int32_t* walked = nullptr, int64_t* last = nullptr);
    // Whether the stream holds nothing but zeros from input position at (a few odd bytes at its end
    // aside).
    bool StreamZerosFrom(int64_t at);
    // True when the record was read again at another length (FBody holds it, and the stream stands
    // after it); false when the frame holds on after all, or nowhere (FFrameLostAt).
    bool ReframeAtOddHeader(int32_t id, int64_t position);
    // The record a few headers ahead (at position, the before-th from the next header, at from)
    // after which a walk lost the frame: when the header after it is odd, the record being read (currentId,
    // currentLength) and those before it are of kinds that allow their lengths or of none, and a
    // length near its own keeps the frame, that length
    // (mended) and the records the frame keeps from the next header, those up to it included; -1
    // otherwise. The record is read at that length when the reading reaches it (FLaterMendAt).
    int32_t LaterMend(int32_t currentId, int32_t currentLength, int64_t from, int64_t position, int32_t before,
                      int32_t& mended);
    int64_t FLaterMendAt = -1;
    int32_t FLaterMendLength = 0;
    // The sheet ends at a record whose reading failed before its body was read, told with the failure.
    void EndSheetAtUnreadRecord(TRCX* rcx, const Exception& e, int32_t id, int64_t position);
    // The sheet ends as at its EOF.
    void EndSheetHere(TRCX* rcx);
    void EndSheetAtLostFrame(TRCX* rcx, int32_t id, int64_t position);
    int32_t FFrameWalks = 0;
    bool FFirstBofTold = false;
    int64_t FFrameLostAt = -1;

    TStream& FInput;
    std::u16string FFileName;
    TBiff2To4Stream FStream;
    bool FFirstPending = false;
    int32_t FCodePage = 1252;
    bool FEncodingGiven = false;
    TExternSheetList FExternSheets;
    // The entries of FExternSheets already in the workbook's references.
    int32_t FExternSheetsAdded = 0;
    void AddNewExternSheets(TWorkbookGlobals& globals);
    TExternSheetInFileList FInFileSheets;
    TOldPictures FPictures;
    TOldNoteCollector FNotes;
    // The FONT a FONTCOLOR right after it colours (owned by the font list).
    TFontRecord* FLastFont = nullptr;
    int64_t FRecordPosition = 0; // of the record being read
    int32_t FFormatCounter = 0;
    int32_t FIxfe = 0;
    bool FFirstBiff2XF = true;
    std::vector<uint8_t> FBody;
};

} // namespace tabulo
