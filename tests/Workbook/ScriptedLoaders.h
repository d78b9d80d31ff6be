/*
 * Lets tests drive the real workbook loading code without a file. On the record side, the loader
 * keeps an index into the script and a header buffer that describes the record at that index;
 * taking a record advances both, and the record then goes to the globals or to the sheet of the
 * current section. The virtual reader walks a list of wanted sheet names and moves on when a sheet
 * ends. On the package side, the workbook part registers the sheet names first and each later
 * sheet call appends one empty worksheet.
 */
#pragma once
// Loaders that play a prepared script to the workbook model: a record loader over a list of
// records (with a small dispatcher of its own for the records the tests need) and a package
// loader that logs every call and builds the sheets it is asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/ModelTestUtil.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Model/XlsxWorkbookLoader.h"

namespace tabulo::test {

// Low byte first, as BIFF stores words: 0x1234 becomes 34 12.
inline void PutWord(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
}

inline TRawRecord Bof(uint16_t type) {
    // The version word 0x0600 marks BIFF8; the type follows, and zeros fill the body up to 16
    // bytes.
    std::vector<uint8_t> d = {0x00, 0x06};
    PutWord(d, type);
    d.resize(16, 0);
    return {TBOFRecord::Id, d};
}

inline TRawRecord Eof() { return {0x000A, {}}; }

// BOUNDSHEET; position is the index of the sheet's BOF in the script.
inline TRawRecord BoundSheet(const std::string& name, uint32_t position, uint8_t visibility = 0, uint8_t type = 0) {
    std::vector<uint8_t> d;
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(position >> (8 * i)));
    d.push_back(visibility);
    d.push_back(type);
    // The length takes a single byte, so a name may have at most 255 characters.
    d.push_back(static_cast<uint8_t>(name.size()));
    // A zero flag byte means that the characters are stored in one byte each, which is why the
    // narrow string can be copied as it is.
    d.push_back(0);
    d.insert(d.end(), name.begin(), name.end());
    return {0x0085, d};
}

inline TRawRecord WordRecord(uint16_t id, uint16_t value) {
    std::vector<uint8_t> d;
    PutWord(d, value);
    return {id, d};
}

// Plays records as a workbook stream. "Stream positions" are indexes into the script.
class TScriptedRecordLoader : public TBaseRecordLoader {
public:
    // The base class and FGlobals refer into the workbook's globals, so the workbook must outlive
    // the loader.
    TScriptedRecordLoader(TWorkbook& workbook, std::vector<TRawRecord> records, TVirtualReader* reader = nullptr)
        : TBaseRecordLoader(workbook.Globals().SST, nullptr, nullptr, &workbook.Globals().Names,
                            &workbook.Globals().FunctionCache, &workbook.Globals().Formats, reader),
          FGlobals(workbook.Globals()),
          FRecords(std::move(records)) {}

    // Ids of the records handed to the dispatcher, in order.
    std::vector<int32_t> Dispatched;

    int32_t IsBiff8() const override { return 1; }

    void LoadRecord(TRCX* rcx, bool isGlobals) override {
        // Taking the record first means the header buffer already describes the next record while
        // this one is being dispatched.
        const TRawRecord r = Take();
        Dispatched.push_back(r.Id);
        // The row is read from the first two bytes, low byte first; a body of fewer than three
        // bytes gives row 0.
        if (rcx) rcx->Row = r.Body.size() >= 3 ? (r.Body[0] | (r.Body[1] << 8)) : 0;
        if (isGlobals) DispatchGlobals(r);
        else DispatchSheet(r);
    }

    void CopyRawRecord(TMiscRecordList& list, int32_t& depth) override {
        const TRawRecord r = Take();
        // Depth rises at a BOF and falls at an EOF, so a caller copying a whole substream can tell
        // its closing EOF from those of nested ones.
        if (r.Id == TBOFRecord::Id) ++depth;
        if (r.Id == 0x000A) --depth;
        list.Add(MakeRecord<TxBaseRecord>(r.Id, r.Body));
    }

    // Only the index moves here; the header buffer keeps the old record until ReadHeader is
    // called.
    void SkipRecord() override { ++FPos; }
    void ReadHeader() override {
        if (FPos < FRecords.size()) {
            FHeader.Id = FRecords[FPos].Id;
            FHeader.Size = static_cast<uint16_t>(FRecords[FPos].Body.size());
        } else {
            // Past the end of the script the header reads as an empty EOF, so a loop that waits
            // for an EOF still stops.
            FHeader.Id = 0x000A;
            FHeader.Size = 0;
        }
    }
    TRecordPtr<TBaseRecord> LoadChartRecord(TRCX*) override {
        const TRawRecord r = Take();
        return MakeRecord<TxBaseRecord>(r.Id, r.Body);
    }
    TRecordPtr<TxBaseRecord> ReadRawRecord() override {
        const TRawRecord r = Take();
        return MakeRecord<TxBaseRecord>(r.Id, r.Body);
    }
    TRecordPtr<TBaseRecord> ReadObjOrTxo() override {
        // The record is consumed although nothing is built from it; otherwise the loader would
        // stay on the same record.
        Take();
        return nullptr;
    }
    TRecordPtr<TBOFRecord> ReadBof() override {
        const TRawRecord r = Take();
        // A record of another kind is consumed too, and the null result tells the caller that no
        // BOF was there.
        if (r.Id != TBOFRecord::Id) return nullptr;
        return MakeRecord<TBOFRecord>(r.Id, r.Body);
    }
    void SetWorkbookLoader(TWorkbookLoader* workbookLoader) override { FWorkbookLoader = workbookLoader; }
    void BeginSection(TBaseSection* section) override {
        // A section that is not a TSheet leaves this null, and DispatchSheet then ignores its
        // records.
        FSection = dynamic_cast<TSheet*>(section);
        // The nesting count starts afresh so that an unfinished substream in one sheet cannot
        // swallow the EOF of the next.
        FEmbedded = 0;
    }
    void EndSection(bool) override { FSection = nullptr; }
    bool AtEndOfStream() override { return FPos >= FRecords.size(); }
    void SeekToSheet(int32_t sheetIndex, TWorkbookGlobals& globals) override {
        // The position given to BoundSheet is used directly as an index into the script. The
        // header has to be read again after the jump, because the buffer still describes the
        // record before it.
        FPos = static_cast<size_t>(globals.SheetDirectory.BoundSheets.GetItem(sheetIndex)->GetStreamPosition());
        ReadHeader();
    }

private:
    // The record whose header is in the buffer; the buffer moves to the next one.
    TRawRecord Take() {
        // At the end this hands out an EOF and leaves the index where it is, so repeated calls
        // keep returning EOF.
        TRawRecord r = FPos < FRecords.size() ? FRecords[FPos] : Eof();
        if (FPos < FRecords.size()) ++FPos;
        ReadHeader();
        return r;
    }

    void DispatchGlobals(const TRawRecord& r) {
        switch (r.Id) {
        case 0x000A: FGlobals.SetEOF(TEOFRecord::Create()); break;
        case 0x0085: FGlobals.AddBoundSheet(0, TBoundSheetRecord::CreateFromBiff(r.Body)); break;
        // The flag is set only by a body of at least two bytes whose first byte is 1.
        case 0x0022: FGlobals.Date1904 = r.Body.size() >= 2 && r.Body[0] == 1; break;
        case 0x003D: FGlobals.Windows.push_back(MakeRecord<TWindow1Record>(r.Id, r.Body)); break;
        case 0x0031: FGlobals.Fonts.AddRecord(TFontRecord::CreateFromBiff(r.Body)); break;
        case TXFRecord::RecordId:
            // The XF record goes to the format map and, when a workbook loader is set, its raw
            // body goes to the extension list as well, so both receive the XF records in script
            // order.
            XFMap()->AddXF(TXFRecord::CreateFromBiff8(r.Body, XFMap(), FGlobals.Fills, FGlobals.Borders));
            if (FWorkbookLoader) FWorkbookLoader->XFExtensions.AddXF(r.Body);
            break;
        case TXFCRCRecord::RecordId:
            // CRC and extension records have no other destination, so they are dropped when no
            // workbook loader has been set.
            if (FWorkbookLoader) FWorkbookLoader->XFExtensions.SetCrcRecord(TXFCRCRecord::CreateFromBiff(r.Body));
            break;
        case TXFExtRecord::RecordId:
            if (FWorkbookLoader) FWorkbookLoader->XFExtensions.AddExt(r.Body);
            break;
        case TStyleRecord::RecordId: FGlobals.Styles.Add(TStyleRecord::CreateFromBiff(r.Body, std::nullopt, XFMap())); break;
        default: break;
        }
    }

    void DispatchSheet(const TRawRecord& r) {
        // Outside a section, or in one that is not a sheet, the record has been taken from the
        // script but has no effect.
        if (!FSection) return;
        // Embedded chart substreams end with their own EOF.
        if (r.Id == TBOFRecord::Id) {
            // A BOF that arrives here counts as nested, so the sheet's own BOF must have been
            // consumed before, as ReadBof does.
            ++FEmbedded;
            return;
        }
        // This test must come before the switch: the EOF of an embedded chart would otherwise set
        // the sheet's EOF too early.
        if (r.Id == 0x000A && FEmbedded > 0) {
            --FEmbedded;
            return;
        }
        switch (r.Id) {
        case 0x000A: FSection->SetEOF(TEOFRecord::Create()); break;
        case 0x0081:
            // Sheet options are set only if the section has sheet globals and the body holds a
            // full word.
            if (FSection->SheetGlobals && r.Body.size() >= 2)
                FSection->SheetGlobals->SheetOptions = TSheetOptions::FromWord(static_cast<uint16_t>(r.Body[0] | (r.Body[1] << 8)));
            break;
        case TDefaultRowHeightRecord::RecordId:
            if (FSection->SheetGlobals)
                FSection->SheetGlobals->DefaultRowHeight = MakeRecord<TDefaultRowHeightRecord>(r.Id, r.Body, nullptr);
            break;
        case TWindow2Record::Biff8Id:
            if (FSection->Window) FSection->Window->Window2 = TWindow2Record::CreateFromData(r.Id, r.Body);
            break;
        default: break;
        }
    }

    TWorkbookGlobals& FGlobals;
    std::vector<TRawRecord> FRecords;
    size_t FPos = 0;
    // Not owned; it is set only between BeginSection and EndSection.
    TSheet* FSection = nullptr;
    int32_t FEmbedded = 0;
    TWorkbookLoader* FWorkbookLoader = nullptr;
};

// A virtual reader that reads the sheets named in Wanted, in that order, and then stops.
class TScriptedVirtualReader : public TVirtualReader {
public:
    // The base class gets function-level statics, which exist as soon as they are asked for and
    // outlive each reader, unlike members of this class, which are not yet built at this point.
    TScriptedVirtualReader() : TVirtualReader(NoEvents(), NoGlobals(), nullptr) {}

    std::vector<std::u16string> Wanted;
    std::vector<std::string> Log;
    // Index in Wanted of the sheet to read next; EndSheet alone advances it.
    size_t Next = 0;
    bool Started = false;

    void StartReading() override {
        Started = true;
        Log.push_back("start");
    }
    // Before StartReading the answer is false even with an empty Wanted list; afterwards an empty
    // list is finished at once.
    bool IsFinished() const noexcept override { return Started && Next >= Wanted.size(); }
    bool NoSheetToRead() const noexcept override { return Started && Next >= Wanted.size(); }
    const std::u16string& NextSheetName() const noexcept override {
        // The method returns a reference, so the empty name needs static storage to outlive the
        // call.
        static const std::u16string none;
        return Next < Wanted.size() ? Wanted[Next] : none;
    }
    // Requires that a sheet is left to read, because Wanted is indexed directly.
    void ClearStop() noexcept override { Log.push_back("choose " + ToUtf8(Wanted[Next])); }
    void ClearSheetFormulas() noexcept override {}
    void EndSheet(int32_t sheetNumber) override {
        // The number is only logged; progress depends on the count of calls, not on which sheet
        // ended.
        Log.push_back("end " + std::to_string(sheetNumber));
        ++Next;
    }

private:
    // The scripted steps above never reach the events or the globals of the real reader.
    static IVirtualReadEvents& NoEvents() {
        struct TNone final : IVirtualReadEvents {
            void FireStartReading(TVirtualCellStartReadingEventArgs&) override {}
            void FireCellRead(TVirtualCellReadEventArgs&) override {}
        };
        static TNone none;
        return none;
    }
    static const TWorkbookGlobals& NoGlobals() {
        static TWorkbookGlobals globals(nullptr);
        return globals;
    }
};

// Logs every call; the workbook part adds the sheets named in SheetNames, each sheet part one
// worksheet.
class TScriptedXlsxLoader : public TXlsxWorkbookLoader {
public:
    std::vector<std::u16string> SheetNames;
    // Ids returned by the workbook part as its external links; set them before loading.
    std::vector<std::u16string> ExternalLinks;
    std::vector<std::string> Log;
    bool MacroEnabled = false;

    void LoadWorkbookPart(TWorkbookGlobals& globals, std::vector<std::u16string>& externalLinkIds,
                          std::vector<std::u16string>& definedNameFormulas, bool& macroEnabled,
                          bool& isTemplate) override {
        Log.push_back("workbook");
        // Sheet ids and relationship ids count from 1, so the first name gets id 1 and rId1.
        for (size_t i = 0; i < SheetNames.size(); ++i)
            globals.AddBoundSheet(static_cast<uint32_t>(i + 1),
                                  TBoundSheetRecord::CreateNamed(0, u"rId" + FromUtf8(std::to_string(i + 1)), SheetNames[i]));
        // The out parameters are all assigned, so nothing the caller held in them before carries
        // over.
        externalLinkIds = ExternalLinks;
        definedNameFormulas.clear();
        macroEnabled = MacroEnabled;
        isTemplate = false;
    }
    void LoadCoreProperties(TFileProps*) override { Log.push_back("core"); }
    void LoadExtendedProperties(TFileProps*) override { Log.push_back("extended"); }
    void LoadCustomProperties(TFileProps*) override { Log.push_back("custom"); }
    void LoadCustomXmlParts(TWorkbookGlobals&) override { Log.push_back("customXml"); }
    void LoadCustomDataParts(TWorkbookGlobals&) override { Log.push_back("customData"); }
    void LoadUserCustomization(TWorkbookGlobals&) override { Log.push_back("userCustomization"); }
    void LoadTaskPanes(TWorkbookGlobals&) override { Log.push_back("taskPanes"); }
    void LoadOtherParts(TWorkbookGlobals&) override { Log.push_back("otherParts"); }
    void LoadExternalLink(TWorkbookGlobals&, const std::u16string& id) override { Log.push_back("link " + ToUtf8(id)); }
    void ParseDefinedNames(TWorkbookGlobals&, const std::vector<std::u16string>&) override { Log.push_back("names"); }
    void LoadStyles(TWorkbookGlobals&) override { Log.push_back("styles"); }
    void LoadConnections(TWorkbookGlobals&) override { Log.push_back("connections"); }
    void LoadXmlMaps(TWorkbookGlobals&) override { Log.push_back("xmlMaps"); }
    void LoadSharedStrings() override { Log.push_back("sharedStrings"); }
    void BeginSheet() override {}
    void LoadSheet(const std::u16string& id, TSheetList& sheets, TWorkbookGlobals& globals) override {
        Log.push_back("sheet " + ToUtf8(id));
        // The id is only logged. The new sheet goes to the end of the list, so its position
        // follows the order of the calls.
        sheets.Add(std::make_unique<TWorkSheet>(&globals, TSheet::NewSheetId()));
    }
    void LoadVbaProject() override { Log.push_back("vba"); }
    TEncryptionData* GetEncryptionData() override { return nullptr; }
};

// A workbook loaded through the scripted package loader, with worksheets of these names.
inline std::unique_ptr<TWorkbook> LoadedBook(const std::vector<std::u16string>& names) {
    // The caller owns the workbook.
    auto wb = std::make_unique<TWorkbook>(nullptr, nullptr);
    // The loader and its log end with this function; a test that needs the log must create a
    // loader of its own.
    TScriptedXlsxLoader loader;
    loader.SheetNames = names;
    // Receives the macro flag that loading reports, which is not passed on to the caller.
    bool macro = false;
    wb->LoadFromXlsxLoader(loader, nullptr, macro);
    return wb;
}

} // namespace tabulo::test
