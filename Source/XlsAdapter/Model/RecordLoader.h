#pragma once
// The base of the binary record loaders. A loader reads one record at a time from a workbook
// stream and hands it to the model: the workbook's section loop, the globals and every sheet
// section drive their loads through the operations declared here, and each binary generation
// (BIFF8, BIFF5/7, BIFF2-4, Pocket Excel) implements them over its own framing.
//
// Between two reads the loader always holds the header of the next record, so the id of the
// record that comes next is visible before it is read (NextRecordId).
#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "Source/Core/Foundation/BiffRecordHeader.h"
#include "Source/Core/Foundation/BitOps.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/RecordList.h"
#include "Source/XlsAdapter/Model/XFExtensions.h"

namespace tabulo {

class TBOFRecord;
class TBaseSection;
class TBiff8XFMap;
class IValueWorkbook;
class TFormatRecordList;
class TFunctionCache;
class TNameRecordList;
class TSST;
class TVirtualReader;
class TWorkbookGlobals;

// Row, column and XF of the cell record just read, passed to every record load of a section.
struct TRCX {
    int32_t Row = 0;
    int32_t Col = 0;
    int32_t XF = 0;
};

// What a record stream tells of the record body it just read: the first word as the row when the
// body has at least three bytes (0 otherwise), no column and no XF.
inline void SetRcxFromBody(TRCX& rcx, std::span<const uint8_t> body) {
    rcx.Row = body.size() >= 3 ? LoadUInt16LE(body.data()) : 0;
    rcx.Col = 0;
    rcx.XF = 0;
}

// Per-load state of the globals: the checksum and count of the XF records read, the XFCRC record
// and the XFEXT records. The dispatcher fills it while the globals load; the globals apply the
// extensions when they belong to the XFs read.
class TWorkbookLoader {
public:
    TXFExtCollector XFExtensions;
};

class TXFRecordList;

// What exists only while one binary workbook loads. The loader owns it and drops it with the load,
// so that the model holds only what the loaded workbook is.
class TBinaryLoadSession {
public:
    TBinaryLoadSession();
    ~TBinaryLoadSession();
    TBinaryLoadSession(const TBinaryLoadSession&) = delete;
    TBinaryLoadSession& operator=(const TBinaryLoadSession&) = delete;

    // The map of the file's XF numbers to the model's style and cell XFs, from the start of the
    // globals (or of a stream without globals) to the end of the load; null outside.
    TBiff8XFMap* XFMap() const { return FXFMap.get(); }
    // Makes the map over these lists unless there is one already.
    TBiff8XFMap& EnsureXFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs);
    void DropXFMap();

    // The running checksum and count of the XF records of the globals.
    uint32_t XFCrc = 0;
    int32_t XFCount = 0;
    // Between INTERFACEHDR and INTERFACEEND of the globals, whose records belong to the file's
    // encryption settings.
    bool InInterfaceRecords = false;

private:
    std::unique_ptr<TBiff8XFMap> FXFMap;
};

class IFormulaWorkbook;

class TBaseRecordLoader {
public:
    // sst, file, names, functionCache and formats belong to the workbook being loaded (file may
    // be null in tests). The loader owns the encryption data.
    TBaseRecordLoader(TSST& sst, IValueWorkbook* file, std::unique_ptr<TEncryptionData> encryption,
                      TNameRecordList* names, TFunctionCache* functionCache, TFormatRecordList* formats,
                      TVirtualReader* virtualReader);
    TBaseRecordLoader(const TBaseRecordLoader&) = delete;
    TBaseRecordLoader& operator=(const TBaseRecordLoader&) = delete;
    virtual ~TBaseRecordLoader();

    // ---- the loader family's virtual operations ----
    // 1 for the BIFF8 loader, 0 for the others (handed to shared-formula application).
    virtual int32_t IsBiff8() const = 0;
    // Reads one record and hands it to the model (the dispatcher of the section being loaded).
    virtual void LoadRecord(TRCX* rcx, bool isGlobals) = 0;
    // Reads one record into list as raw data; a BOF adds 1 to depth, an EOF subtracts 1.
    virtual void CopyRawRecord(TMiscRecordList& list, int32_t& depth) = 0;
    // Moves past the body of the record in the header buffer without reading a new header.
    virtual void SkipRecord() = 0;
    // Reads the next 4 header bytes into the buffer.
    virtual void ReadHeader() = 0;
    // False only for loaders whose single stream mixes globals and sheet records.
    virtual bool HasGlobalsSubstream() const { return true; }
    // Reads one record of a chart substream and returns it.
    virtual TRecordPtr<TBaseRecord> LoadChartRecord(TRCX* rcx) = 0;
    // Reads one record as a plain record.
    virtual TRecordPtr<TxBaseRecord> ReadRawRecord() = 0;
    // Reads one record; returns it when it is an OBJ or TXO, else null.
    virtual TRecordPtr<TBaseRecord> ReadObjOrTxo() = 0;
    // Reads one record; returns it as a BOF when it is one, else null (the record is dropped).
    virtual TRecordPtr<TBOFRecord> ReadBof() = 0;
    // Ends the load with adapter error 4 when the record ReadBof read last is no BOF where a
    // section must begin: at the stored offset of the sheet at sheetIndex, or between two
    // sections (sheetIndex -1). Loaders that know where that record stands name it.
    [[noreturn]] virtual void RaiseNoSectionAt(int32_t sheetIndex);
    // Gives the dispatcher the receiver of XFCRC and XFEXT data (null: none).
    virtual void SetWorkbookLoader(TWorkbookLoader* workbookLoader) {}
    // Points the dispatcher at a section, and leaves it (failed: on the way out of an exception).
    // Only TSectionScope calls them, so that no way out leaves a section behind.
    virtual void BeginSection(TBaseSection* section) {}
    virtual void EndSection(bool failed) {}
    // Reads one record and returns it as a cell record for BLANK, NUMBER, LABEL or BOOLERR, else
    // null. Loaders without cell records raise adapter error 0.
    virtual TRecordPtr<TBaseRecord> ReadCellRecord(TRCX* rcx);
    // End of a sheet section's records (the dispatcher finishes its conditional formats).
    virtual void EndSheet() {}
    // True when fewer than 4 bytes are left in the stream.
    virtual bool AtEndOfStream() = 0;
    // Work after the whole workbook is read.
    virtual void FinishGlobals(TWorkbookGlobals& globals) {}
    // Moves the stream to the BOF of a sheet, as its directory entry stores it, and reads the
    // header there.
    virtual void SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) = 0;
    // Before the BOF of the sheet at sheetIndex, read in stream order: loaders that know where
    // the directory places each sheet leave out the substreams no directory entry names, when
    // the sheet's own substream begins after them, and go to the place of a sheet whose BOF the
    // stream does not hold where the sheet before it ended (that sheet's records lost their frame).
    virtual void PlaceSheet(int32_t sheetIndex, const TWorkbookGlobals& globals) {}
    // Last work after loading.
    virtual void FinishLoad() {}

    // ---- state ----
    // The id in the header buffer: the record that is read next.
    virtual uint16_t NextRecordId() const { return FHeader.Id; }
    // The index the section being loaded has in the sheet list (-1 before the first section).
    int32_t GetSheetIndex() const { return FSheetIndex; }
    void SetSheetIndex(int32_t index) { FSheetIndex = index; }

    TSST& SST() const { return FSST; }
    IValueWorkbook* File() const { return FFile; }
    TEncryptionData* EncryptionData() const { return FEncryption.get(); }
    TNameRecordList* Names() const { return FNames; }
    TFunctionCache* FunctionCache() const { return FFunctionCache; }
    TFormatRecordList* Formats() const { return FFormats; }
    TVirtualReader* VirtualReader() const { return FVirtualReader; }
    // What lives only while this load runs.
    TBinaryLoadSession& Session() { return FSession; }
    // The map of file XF numbers while the workbook loads; may be null.
    TBiff8XFMap* XFMap() const { return FSession.XFMap(); }

    // The file object's loader option: 1 leaves XF extensions unapplied.
    int32_t LoaderOption = 0;
    // Told of the cell formulas that cannot be read (its unsupported-formula list); may be null.
    IFormulaWorkbook* FormulaWorkbook = nullptr;

protected:
    // The next record's header; loaders that frame records elsewhere override NextRecordId.
    TBiffRecordHeader FHeader;

private:
    TSST& FSST;
    IValueWorkbook* FFile;
    std::unique_ptr<TEncryptionData> FEncryption;
    TNameRecordList* FNames;
    TFunctionCache* FFunctionCache;
    TFormatRecordList* FFormats;
    TVirtualReader* FVirtualReader;
    TBinaryLoadSession FSession;
    int32_t FSheetIndex = -1;
};

// A section being loaded, for as long as the scope lives: the section loaded before it comes back on
// every way out, an exception included. A section left by an exception (an embedded chart that
// cannot be read) is gone with its owner: nothing may still take it for the one being loaded.
class TSectionScope {
public:
    TSectionScope(TBaseRecordLoader& loader, TBaseSection* section)
        : FLoader(loader), FExceptions(std::uncaught_exceptions()) {
        loader.BeginSection(section);
    }
    ~TSectionScope() { FLoader.EndSection(std::uncaught_exceptions() > FExceptions); }
    TSectionScope(const TSectionScope&) = delete;
    TSectionScope& operator=(const TSectionScope&) = delete;

private:
    TBaseRecordLoader& FLoader;
    int FExceptions;
};

} // namespace tabulo
