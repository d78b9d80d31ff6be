#pragma once
// The loader of Pocket Excel files: reads the one-byte-id records of a .pxl stream into a
// temporary workbook (which the file object then merges into its own), each record rewritten into
// the BIFF8 layout and handed to the dispatcher operation a BIFF8 record of its kind goes to.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Biff/BinRecordLoader.h"
#include "Source/XlsAdapter/Biff/PxlRecords.h"

namespace tabulo {

class IValueWorkbook;

class TExternSheetList;
class TStream;

class TPxlRecordLoader final : public TBinRecordLoader {
public:
    // globals: the temporary workbook's. functionCache: the receiving workbook's, which the
    // formulas keep using once the temporary workbook is gone. xfOffset: the cell XFs the
    // receiving workbook holds already, added to every XF index of the file. externSheets
    // receives the sheets converted formulas point to. fileName names the file in errors. The
    // input, the cache and the list are not owned.
    TPxlRecordLoader(TStream& input, TWorkbookGlobals& globals, TFunctionCache& functionCache, IValueWorkbook* file,
                     std::unique_ptr<TEncryptionData> encryption, TVirtualReader* virtualReader, int32_t xfOffset,
                     TExternSheetList& externSheets, std::u16string fileName = {});
    ~TPxlRecordLoader() override;

    // True when the input starts with a Pocket Excel workbook BOF.
    bool IsPxlStream() { return FReader.Check(); }
    // After IsPxlStream failed: true when the input is a Pocket Excel workbook whose first BOF is
    // damaged (FindDamagedStart), which is then read in place of that BOF and told.
    bool IsPxlStreamWithDamagedBof();
    // 1 or 2 once the first BOF is read.
    int32_t Version() const { return FReader.Version(); }

    int32_t IsBiff8() const override { return 0; }
    void LoadRecord(TRCX* rcx, bool isGlobals) override;
    void CopyRawRecord(TMiscRecordList&, int32_t&) override { XlsMessages::RaiseError(TXlsErr::InvalidFile); }
    void SkipRecord() override { XlsMessages::RaiseError(TXlsErr::InvalidFile); }
    void ReadHeader() override { FReader.ReadHeader(); }
    TRecordPtr<TBaseRecord> LoadChartRecord(TRCX*) override {
        XlsMessages::RaiseError(TXlsErr::InvalidPxlFile);
    }
    TRecordPtr<TxBaseRecord> ReadRawRecord() override { XlsMessages::RaiseError(TXlsErr::InternalError); }
    TRecordPtr<TBaseRecord> ReadObjOrTxo() override { XlsMessages::RaiseError(TXlsErr::InternalError); }
    TRecordPtr<TBOFRecord> ReadBof() override;
    bool AtEndOfStream() override { return FReader.AtEndOfStream(); }
    // Sheets carry no stream offset here: every sheet starts where the stream does.
    void SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) override;
    uint16_t NextRecordId() const override { return FReader.HeaderId(); }
    // After the load: a file that ends before its directory names any sheet is no workbook, and
    // the refusal says where the file ends.
    void CheckSheetsNamed();

    // Columns of version 1 are measured in pixels of the default font's digit (7 pixels wide).
    static constexpr double ColWidthUnitsPerPixel = 256.0 / 7.0;

private:
    void FillRcxCell(TRCX* rcx) const;
    void Dispatch(TRCX* rcx, bool isGlobals, int32_t id);
    std::u16string ReadFixedCountText(int32_t countOffset, bool count16);
    // What a read that the end of the file cut says of the record.
    static std::u16string WhatCut(const Exception& e);
    // The next header; a byte that is no record id stops the records there (FLostAt).
    void ReadNextHeader();
    // Where the records could no longer be told apart: the last record read and the lost place.
    std::u16string DescribeLostRecords() const;
    void ReportLostRecords(bool isGlobals);

    TStream& FInput;
    TPxlReader FReader;
    int32_t FXFOffset;
    TExternSheetList& FExternSheets;
    std::u16string FFileName;
    int32_t FFormatCounter = 233;
    // The BOFs of sheets read so far.
    int32_t FSheetsBegun = 0;
    // Where a byte that is no record id stands (-1: none), and whether that was told.
    int64_t FLostAt = -1;
    uint8_t FLostId = 0;
    bool FLostTold = false;
    // Records have no length: one read off their frame (a fixed part of another length before it)
    // shows itself only by fields no record of the format holds (a cell or row beyond the grid, a
    // column run beyond it). Such a record stops the records there as a byte that is no record id
    // does; FLostWhat says what it holds (empty for the byte).
    std::u16string FLostWhat;
    // What makes the record just read one off the frame, or empty when its fields fit.
    std::u16string OffFrameFields(uint16_t id, int64_t position, int32_t row);
    std::vector<uint8_t> FBody;
    // The globals record found off its frame before the load (FindGlobalsMend), and the first
    // font and cell format read, which stand in for a damaged one so that the later ones keep
    // their indexes.
    std::optional<TPxlRecords::TMend> FMend;
    std::vector<uint8_t> FFirstFont;
    std::vector<uint8_t> FFirstXF;
    void FindMend();
    std::vector<uint8_t> ReadWholeInput();
    // Where the records after a damaged first BOF begin (-1: the BOF is whole).
    int64_t FDamagedBofResume = -1;
    // Passes the damaged record by to where the records frame again, told with what it costs.
    void PassMendedRecord(uint16_t id, int64_t position);
};

} // namespace tabulo
