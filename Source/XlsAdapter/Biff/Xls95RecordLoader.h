#pragma once
// The loader of BIFF5/7 workbooks (Excel 5.0 and 95): the "Book" stream of a compound file. Its
// records have the BIFF8 framing but older bodies: texts are byte strings in a code page, formulas
// use narrower tokens and name other sheets inline. Each record is rewritten into its BIFF8 shape
// and then goes the way the BIFF8 loader sends it, so the model only ever sees BIFF8 layouts.
//
// Texts follow the workbook's CODEPAGE, except cell texts and formula strings, which follow the
// character set of the cell's font: a Japanese font on a Western workbook still shows Japanese.
#include <cstdint>
#include <optional>
#include <vector>

#include "Source/XlsAdapter/Biff/Biff5Formulas.h"
#include "Source/XlsAdapter/Biff/OldNotes.h"
#include "Source/XlsAdapter/Biff/OldPictures.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"

namespace tabulo {

class IValueWorkbook;

class TBiff8XFMap;
class TEncoding;
class TFontRecordList;

// The character set of each file XF's font, worked out once per XF.
class TFontCodepageCache {
public:
    // 0 for an XF the map does not know.
    int32_t GetFontCharset(const TBiff8XFMap& map, const TFontRecordList& fonts, int32_t fileXF);

private:
    // One entry per file XF: 0 not yet known, else the character set + 1.
    std::vector<int32_t> FCharsets;
};

class TXls95RecordLoader final : public TXlsRecordLoader {
public:
    // codePage is the one the caller gave for the file's texts; without one, Windows-1252 until
    // a CODEPAGE record says otherwise.
    TXls95RecordLoader(TOle2File& ole, TWorkbookGlobals& globals, IValueWorkbook* file,
                       std::unique_ptr<TEncryptionData> encryption, std::optional<int32_t> codePage,
                       std::u16string fileName = {}, TVirtualReader* virtualReader = nullptr);
    ~TXls95RecordLoader() override;

    int32_t IsBiff8() const override { return 0; }
    void LoadRecord(TRCX* rcx, bool isGlobals) override;
    void CopyRawRecord(TMiscRecordList& list, int32_t& depth) override;
    TRecordPtr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
    TRecordPtr<TxBaseRecord> ReadRawRecord() override;
    TRecordPtr<TBaseRecord> ReadObjOrTxo() override;
    TRecordPtr<TBOFRecord> ReadBof() override;
    TRecordPtr<TBaseRecord> ReadCellRecord(TRCX* rcx) override;
    // Adds the sheet references the converted formulas point to, at the indexes they were given.
    void FinishGlobals(TWorkbookGlobals& globals) override;
    // The notes read become the comments of their cells.
    void FinishLoad() override;
    // The notes read and not yet made into comments.
    const TOldNoteCollector& Notes() const { return FNotes; }

    // The code page of the workbook's texts; none once the stream turned out to hold BIFF8 strings.
    std::optional<int32_t> CodePage() const { return FCodePage; }
    // The code page for the text of a cell whose file XF index is the u16 at offset of body.
    std::optional<int32_t> CellCodePage(std::span<const uint8_t> body, int32_t offset);
    // The formula field (u16 token size at offset, tokens behind it) of body rewritten in BIFF8
    // tokens into newBody; the bytes before offset stay as they are.
    void ConvertBiff5FormulaField(std::span<const uint8_t> body, int32_t offset,
                                  std::vector<uint8_t>& newBody, std::optional<int32_t> codePage);

    // The code page a font character set selects; others take the workbook's.
    static std::optional<int32_t> CodePageOfCharset(int32_t charset, std::optional<int32_t> workbookCodePage);

private:
    // LoadRecord without the guard that leaves out a record that cannot be read.
    void LoadOneRecord(TRCX* rcx, bool isGlobals);
    // One decoder at a time: cells in a run usually share their fonts' character set, and
    // multi-byte decoders are costly to make.
    const TEncoding& EncodingOf(int32_t codePage);
    // FNewBody := the 6 bytes of row, column and XF, then the code-page text at offset 6 of the
    // body (u16 count) as a BIFF8 string, then extra zero bytes; the offset of those.
    size_t RewriteCellText(int32_t codePage, size_t extra);
    void LoadCellText(TRCX* rcx, bool isGlobals, int32_t id);
    void LoadRichString(TRCX* rcx, bool isGlobals);
    void LoadNote();
    void LoadName();
    void LoadBoundSheet();
    void LoadFormat();
    void LoadWriteAccess(TRCX* rcx, bool isGlobals, int32_t id);
    void LoadWindow2();
    void LoadObject();
    // Where the sheet goes on after an embedded chart whose records begin at from, when its
    // headers lead elsewhere (EmbeddedChartEnd finds no end): -1 when no EOF is followed by the
    // sheet's records in their frame.
    int64_t OlderChartEnd(int64_t from);
    void ApplyStandardWidths();
    // Passes over records until depth open substreams (BOF ... EOF, possibly nested) are closed.
    void SkipSubstream(int32_t depth);
    // Replaces the body with newBody and hands the record on as a BIFF8 one.
    void DispatchConverted(TRCX* rcx, bool isGlobals, int32_t id, std::vector<uint8_t>& newBody);

    std::optional<int32_t> FCodePage;
    bool FCodePageGiven;
    TFontCodepageCache FFontCharsets;
    TExternSheetList FExternSheets;
    // The entries of FExternSheets already in the workbook's references, which each must reach
    // at its own index.
    int32_t FExternSheetsAdded = 0;
    void AddNewExternSheets(TWorkbookGlobals& globals);
    std::unique_ptr<TEncoding> FEncoding;
    std::vector<uint8_t> FNewBody;
    TOldPictures FPictures;
    TOldNoteCollector FNotes;

    // The workbook globals walked before they load: when a record's stated length takes the
    // records after it off their frame, the length after which they keep it to the globals' EOF
    // (and the sheets their BOUNDSHEET records place) is found here, so that the globals load
    // whole but for that record, which is told. Nothing is mended when the walk holds as stated.
    struct TGlobalsHeader {
        int64_t Position;
        uint16_t Id;
        uint16_t Size;
    };
    void FindGlobalsMend(uint16_t version);
    // When the records from position keep their frame to the globals' EOF, a sheet's BOF follows
    // and they name at least one sheet where a BOF stands: 1 and the bytes of those of them that
    // stand as their fields state (RecordAsItsFields); else 0. memo holds
    // that count (or -1) for each place a walk passed, and every header read costs budget;
    // knownFirst: the first header must be of a kind the format names; walked (given only for the
    // first walk) gets every header read.
    int32_t GlobalsRecordsFrom(int64_t position, bool knownFirst, int32_t generation, std::vector<int32_t>& memo,
                               int64_t& budget, std::vector<TGlobalsHeader>* walked);
    // Whether the record at position, of length bytes, is of a named kind and its fields take that.
    bool RecordAsItsFields(int32_t id, int64_t position, uint16_t length, int32_t generation, int64_t& budget);
    std::vector<uint8_t> FWalkBody;
    // Reads the stated length of the record at position as FMendLength, told once.
    void ApplyGlobalsMend(int64_t position);
    int64_t FMendAt = -1;
    int32_t FMendLength = 0;
    bool FMendSought = false;
};

} // namespace tabulo
