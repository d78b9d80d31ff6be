#pragma once
// The load-error trace: a process-wide hook that hears about the problems a tolerant loader lives
// with (an over-long number format, an invalid defined name, a missing package part, ...). Nothing
// listens by default, and loaders build a report only when someone does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Source/Core/Foundation/ReportPlace.h"

namespace tabulo {

// Kinds of report.
enum TabuloError : int32_t {
    TabuloError_XlsTooManyPageBreaks = 256,
    TabuloError_XlsxInvalidName = 258,
    TabuloError_XlsxMissingPart = 259,
    TabuloError_XlsUnplacedRecord = 260,
    TabuloError_XlsDamagedRecord = 261,
    // A table, a column formula of a table or a single-cell table of a package that the loader
    // leaves out (TXlsxTableItemError).
    TabuloError_XlsxTableItemSkipped = 262,
    // A part of a compound file the reader leaves out (TOle2DamageError).
    TabuloError_Ole2PartSkipped = 264,
    // A theme, colour or fill the loader cannot take and leaves out (TTabuloErrorInfo itself).
    TabuloError_DrawingValueSkipped = 280,
    // A setting of a package sheet the loader leaves out (a protected range without cells or with
    // a name the sheet cannot take, a hyperlink without a range; TTabuloErrorInfo itself).
    TabuloError_XlsxSheetSettingSkipped = 290,
    // A piece of a package chart the loader keeps in another form or leaves out (a cached point
    // that is no number, a user shape whose anchor cannot be placed; TTabuloErrorInfo itself).
    TabuloError_XlsxChartItem = 292,
    // A cached cell of an external link outside the sheet or whose value does not convert
    // (TTabuloErrorInfo itself).
    TabuloError_XlsxExternalCellSkipped = 294,
    // An element of a package part holding a value the loader cannot use: that element is left
    // out, the rest of the workbook loads (TTabuloErrorInfo itself).
    TabuloError_XlsxElementDropped = 296,
    // A package part that is not well-formed XML: what was read before the break is kept, the rest
    // of the part is left out (TXlsxPartNotWellFormedError).
    TabuloError_XlsxPartNotWellFormed = 297,
    // Markup of a package part that the reader passes over because the format does not allow it
    // there: a root element other than the one the part's relationship expects, an element or
    // attribute name no schema gives at that place, a relationship without the attributes it needs
    // (TXlsxUnexpectedXmlError).
    TabuloError_XlsxUnexpectedXml = 298,
    TabuloError_RecoveryInvalidName = 1536,
    TabuloError_RecoveryInvalidFormulaTokens = 1537,
    TabuloError_RecoveryInvalidFormat = 1538,
};

class TTabuloErrorInfo {
public:
    TTabuloErrorInfo(int32_t errorType, std::u16string message)
        : FErrorType(errorType), FMessage(std::move(message)) {}
    virtual ~TTabuloErrorInfo() = default;
    TTabuloErrorInfo(const TTabuloErrorInfo&) = delete;
    TTabuloErrorInfo& operator=(const TTabuloErrorInfo&) = delete;

    int32_t ErrorType() const { return FErrorType; }
    const std::u16string& Message() const { return FMessage; }
    // The package part a reader was reading when the report was handed on; empty when none was.
    const std::u16string& PartBeingRead() const { return FPartBeingRead; }
    // The binary record the report concerns: the one it was made for (SetRecord), else the one a
    // binary loader was reading when it was handed on; unknown outside binary loads. Reports of
    // damaged records (TXlsDamagedRecordError) and of compound-file parts name their own places.
    const TRecordPlace& RecordPlace() const { return FRecord; }
    void SetRecord(const TRecordPlace& record) { FRecord = record; }
    // Where in a package part the report's subject stands, for the reports of no class of their own
    // that know it: the part, and the 1-based line and column of its tag (the column counting
    // bytes); empty and -1 where the report places nothing. It names the part over PartBeingRead.
    const std::u16string& PlacePart() const { return FPlacePart; }
    int64_t PlaceLine() const { return FPlaceLine; }
    int64_t PlaceColumn() const { return FPlaceColumn; }
    TTabuloErrorInfo& SetPartPlace(std::u16string part, int64_t line, int64_t column) {
        FPlacePart = std::move(part);
        FPlaceLine = line;
        FPlaceColumn = column;
        return *this;
    }

private:
    friend class TabuloTrace;
    int32_t FErrorType;
    std::u16string FMessage;
    std::u16string FPartBeingRead;
    TRecordPlace FRecord;
    std::u16string FPlacePart;
    int64_t FPlaceLine = -1;
    int64_t FPlaceColumn = -1;
};

// More manual page breaks than the sheet's format allows.
class TXlsTooManyPageBreaksError : public TTabuloErrorInfo {
public:
    TXlsTooManyPageBreaksError(std::u16string message, std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_XlsTooManyPageBreaks, std::move(message)), FileName(std::move(fileName)) {}
    const std::u16string FileName;
};

// A defined name of an xlsx file whose formula cannot be used.
class TXlsxInvalidNameError : public TTabuloErrorInfo {
public:
    TXlsxInvalidNameError(std::u16string message, std::u16string formulaText, std::u16string name,
                          std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_XlsxInvalidName, std::move(message)), FormulaText(std::move(formulaText)),
          Name(std::move(name)), FileName(std::move(fileName)) {}
    const std::u16string FormulaText;
    const std::u16string Name;
    const std::u16string FileName;
};

// A package part that is referred to but missing. Where a part names a relationship its
// relationships part lacks, PartName is the part that names it and Line and Column (1-based, the
// column counting bytes) the place of the element naming it; -1 where the report places nothing.
class TXlsxMissingPartError : public TTabuloErrorInfo {
public:
    TXlsxMissingPartError(std::u16string message, std::u16string fileName, std::u16string partName,
                          int64_t line = -1, int64_t column = -1)
        : TTabuloErrorInfo(TabuloError_XlsxMissingPart, std::move(message)), FileName(std::move(fileName)),
          PartName(std::move(partName)), Line(line), Column(column) {}
    const std::u16string FileName;
    const std::u16string PartName;
    const int64_t Line;
    const int64_t Column;
};

// A record of a binary file that stands where nothing can take it (an OBJ or TXO that no drawing
// shape claims); it is kept among the sheet's other records.
class TXlsUnplacedRecordError : public TTabuloErrorInfo {
public:
    TXlsUnplacedRecordError(std::u16string message, int32_t recordId)
        : TTabuloErrorInfo(TabuloError_XlsUnplacedRecord, std::move(message)), RecordId(recordId) {}
    const int32_t RecordId;
};

// A record of a binary file whose lengths or counts do not fit its data: it is dropped (or its
// missing fields read as their defaults) and the load goes on. StreamPosition is where its header
// starts in the workbook stream and SheetIndex the sheet it belongs to (1-based; 0 for the
// workbook globals), both -1 where the report does not say.
class TXlsDamagedRecordError : public TTabuloErrorInfo {
public:
    TXlsDamagedRecordError(std::u16string message, int32_t recordId, int64_t streamPosition = -1,
                           int32_t sheetIndex = -1)
        : TTabuloErrorInfo(TabuloError_XlsDamagedRecord, std::move(message)), RecordId(recordId),
          StreamPosition(streamPosition), SheetIndex(sheetIndex) {}
    const int32_t RecordId;
    const int64_t StreamPosition;
    const int32_t SheetIndex;
};

// A part of a compound file that the reader leaves out: a directory link or entry, a table slot, a
// stream whose sectors cannot be followed (left out of the streams kept for saving), what a file cut
// short no longer holds. EntryIndex is the directory entry concerned (0, the root, for the file's
// tables) and Sector the sector: the one damaged, or the directory sector that holds the entry.
// Neither is -1.
class TOle2DamageError : public TTabuloErrorInfo {
public:
    TOle2DamageError(std::u16string message, int32_t entryIndex, int64_t sector)
        : TTabuloErrorInfo(TabuloError_Ole2PartSkipped, std::move(message)), EntryIndex(entryIndex),
          Sector(sector) {}
    const int32_t EntryIndex;
    const int64_t Sector;
};

// What a stream of a compound file held that the reader leaves out while it keeps the rest of the
// stream (a property set's values): EntryIndex is the stream's directory entry and StreamPosition
// where in the stream the first value left out begins (-1 when the stream holds none to point at).
class TOle2StreamDamageError : public TTabuloErrorInfo {
public:
    TOle2StreamDamageError(std::u16string message, int32_t entryIndex, int64_t streamPosition)
        : TTabuloErrorInfo(TabuloError_Ole2PartSkipped, std::move(message)), EntryIndex(entryIndex),
          StreamPosition(streamPosition) {}
    const int32_t EntryIndex;
    const int64_t StreamPosition;
};

// What a package's table part held that the loader leaves out: a column formula that does not parse
// (FormulaText set), a table range or a single-cell address outside the sheet.
class TXlsxTableItemError : public TTabuloErrorInfo {
public:
    TXlsxTableItemError(std::u16string message, std::u16string formulaText, std::u16string tableName,
                        int32_t sheetIndex, std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_XlsxTableItemSkipped, std::move(message)),
          FormulaText(std::move(formulaText)), TableName(std::move(tableName)), SheetIndex(sheetIndex),
          FileName(std::move(fileName)) {}
    const std::u16string FormulaText;
    const std::u16string TableName;
    const int32_t SheetIndex; // 1-based
    const std::u16string FileName;
};

// A package part that stops being well-formed XML at Line and Column (1-based; the column counts
// the bytes of the line before the break): the loader kept what it read before the break.
class TXlsxPartNotWellFormedError : public TTabuloErrorInfo {
public:
    TXlsxPartNotWellFormedError(std::u16string message, std::u16string partName, int64_t line, int64_t column,
                                std::u16string fileName, int64_t archiveOffset = -1)
        : TTabuloErrorInfo(TabuloError_XlsxPartNotWellFormed, std::move(message)), PartName(std::move(partName)),
          Line(line), Column(column), FileName(std::move(fileName)), ArchiveOffset(archiveOffset) {}
    const std::u16string PartName;
    const int64_t Line;
    const int64_t Column;
    const std::u16string FileName;
    // Where in the zip archive the part's entry is written (its local header), for damage that
    // stands in the entry rather than in the part's text; -1 otherwise.
    const int64_t ArchiveOffset;
};

// Markup a package part holds where the format allows none of its kind, passed over with what it
// holds: Count of that kind in the part, the first at Line and Column (1-based, the column counting
// bytes; -1 where the report places nothing).
class TXlsxUnexpectedXmlError : public TTabuloErrorInfo {
public:
    TXlsxUnexpectedXmlError(std::u16string message, std::u16string partName, int64_t line, int64_t column,
                            int64_t count, std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_XlsxUnexpectedXml, std::move(message)), PartName(std::move(partName)),
          Line(line), Column(column), Count(count), FileName(std::move(fileName)) {}
    const std::u16string PartName;
    const int64_t Line;
    const int64_t Column;
    const int64_t Count;
    const std::u16string FileName;
};

// A defined name of a binary file that cannot be read (recovery mode).
class TRecoveryInvalidNameError : public TTabuloErrorInfo {
public:
    TRecoveryInvalidNameError(std::u16string message, std::u16string errorMessage, int32_t index,
                              std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_RecoveryInvalidName, std::move(message)),
          ErrorMessage(std::move(errorMessage)), Index(index), FileName(std::move(fileName)) {}
    const std::u16string ErrorMessage;
    const int32_t Index;
    const std::u16string FileName;
};

// Formula bytes the decoder cannot read (recovery mode).
class TRecoveryInvalidFormulaTokens : public TTabuloErrorInfo {
public:
    TRecoveryInvalidFormulaTokens(std::u16string message, std::u16string fileName)
        : TTabuloErrorInfo(TabuloError_RecoveryInvalidFormulaTokens, std::move(message)),
          FileName(std::move(fileName)) {}
    const std::u16string FileName;
};

// A number format the file should not hold (recovery mode); Location is the caller's text (the
// file name), FormatText the offending format.
class TRecoveryInvalidFormat : public TTabuloErrorInfo {
public:
    TRecoveryInvalidFormat(std::u16string message, std::u16string location, std::u16string formatText)
        : TTabuloErrorInfo(TabuloError_RecoveryInvalidFormat, std::move(message)), Location(std::move(location)),
          FormatText(std::move(formatText)) {}
    const std::u16string Location;
    const std::u16string FormatText;
};

// The handler sees the report only for the duration of the call.
using TabuloErrorEventHandler = std::function<void(const TTabuloErrorInfo&)>;

class TabuloTrace {
public:
    // Enabled from start-up. A host assigns OnError before loading starts; the hook is read without
    // a lock.
    static std::atomic<bool> Enabled;
    static TabuloErrorEventHandler OnError;

    static bool HasListeners() { return Enabled.load(std::memory_order_relaxed) && static_cast<bool>(OnError); }

    // Hands the report to the handler when enabled and assigned; the report is freed afterwards in
    // every case, also when the handler raises (the exception then passes on).
    static void Write(std::unique_ptr<TTabuloErrorInfo> info);

    // Builds the report only when someone listens: make() is not called otherwise.
    template <class Make> static void Report(Make&& make) {
        if (HasListeners()) Write(std::forward<Make>(make)());
    }
};

} // namespace tabulo
