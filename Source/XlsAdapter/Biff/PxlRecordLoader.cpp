/*
 * Loads a Pocket Excel workbook by converting its records to the BIFF8 shapes that the shared
 * dispatcher and the workbook model take. The reader stays one header ahead: ReadBof and
 * LoadRecord start from a header already read, take the body, and leave the following header read.
 * Records carry no length of their own, so text and tokens behind a fixed body must be consumed
 * before that next header. Places where the frame is lost, mended or cut by the end of the file
 * are kept in fields shared by these methods, so that one trouble is reported once.
 * CheckSheetsNamed belongs after the sections.
 */
#include "Source/XlsAdapter/Biff/PxlRecordLoader.h"

#include <algorithm>
#include <cstring>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/BiffStrings.h"
#include "Source/XlsAdapter/Model/BofRecord.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"

namespace tabulo {

namespace {

uint16_t Word(std::span<const uint8_t> body, int64_t offset) { return BitOps::GetWord(body, offset); }

} // namespace

// The base class is given pointers into globals (its names and number formats), and FReader works
// on the same stream as FInput, so both globals and the stream must outlive the loader.
TPxlRecordLoader::TPxlRecordLoader(TStream& input, TWorkbookGlobals& globals, TFunctionCache& functionCache,
                                   IValueWorkbook* file, std::unique_ptr<TEncryptionData> encryption,
                                   TVirtualReader* virtualReader, int32_t xfOffset, TExternSheetList& externSheets,
                                   std::u16string fileName)
    : TBinRecordLoader(globals, globals.SST, file, std::move(encryption), &globals.Names, &functionCache,
                       &globals.Formats, virtualReader),
      FInput(input), FReader(input), FXFOffset(xfOffset), FExternSheets(externSheets),
      FFileName(std::move(fileName)) {}

TPxlRecordLoader::~TPxlRecordLoader() = default;

// Returns null when the file ends inside the record, and also when the current record is no BOF;
// in both cases the header after it has been read, so the caller must test the result before using
// it.
TRecordPtr<TBOFRecord> TPxlRecordLoader::ReadBof() {
    const uint16_t id = FReader.HeaderId();
    const int64_t position = FReader.HeaderPosition();
    const bool madeUp = FReader.HeaderMadeUp();
    try {
        FReader.ReadBody(FBody);
    } catch (const Exception& e) {
        // Only a cut by the end of the file is survivable here. After another failure the start of
        // the next record is unknown, so the load ends naming this one.
        if (!FReader.CutByEnd()) RaiseForUnreadRecord(e, id, position);
        // The file ends inside the BOF of a sheet: the sheets from it on are not there.
        FLastHeldId = id;
        FLastHeldAt = position;
        FCutByEnd = true;
        std::u16string text = DescribeBiffRecord(id, position) + u": " + WhatCut(e);
        // FSheetsBegun does not yet count the sheet whose BOF was cut: with two sheets begun and
        // the third one's BOF cut, 2 is passed and the third is among those left out.
        const std::u16string left = DescribeSheetsLeftOut(FSheetsBegun);
        if (!left.empty()) text += u"; " + left;
        // Keeps CheckSheetsNamed from telling of the same end of the stream again.
        FStreamEndTold = true;
        WriteStreamReport(id, position, 0, text);
        ReadNextHeader();
        Dispatcher().SetLastRecordId(id);
        return nullptr;
    }
    // A made-up header stands for no bytes of the stream, so the last held record stays the last
    // real one, which is what later messages point at.
    if (!madeUp) {
        FLastHeldId = id;
        FLastHeldAt = position;
    }
    TRecordPtr<TBOFRecord> bof;
    if (id == PxlIds::Bof) {
        // The version has to be known before other records are converted, since their layouts and
        // the width of some text counts depend on it.
        FReader.SetVersionFromBof(FBody);
        // FDamagedBofResume is set by IsPxlStreamWithDamagedBof, which therefore has to run before
        // this. That stream gets its own report, and no mend is searched for in it.
        if (FSheetsBegun == 0 && position == 0 && FDamagedBofResume >= 0) {
            const TMessageArg args[] = {TMessageArg(FReader.Version()), TMessageArg(FDamagedBofResume)};
            ReportRecord(id, position,
                         StringFormatInvariant(u" is damaged (its version or kind off, or bytes of it lost or "
                                               u"gained): it reads as the globals BOF of a version {0} workbook, "
                                               u"whose records frame from stream position {1} to the file's end, "
                                               u"and the records after it are read on",
                                               args, 1));
        } else if (FSheetsBegun == 0 && position == 0 && !madeUp) {
            // The search runs once, at the intact BOF that opens the stream. If the record off its
            // frame is this BOF itself, it is passed here, after its body was read, so its fields
            // still serve below.
            FindMend();
            if (FMend && FMend->At == position) PassMendedRecord(id, position);
        }
        bof = MakeRecord<TBOFRecord>(PxlIds::Bof, TPxlRecords::ConvertBof(FBody));
        // Every section after the globals is a worksheet: a BOF there of another kind (its fields
        // off their frame) begins the sheet the directory names all the same.
        const uint16_t type = bof->BofType();
        // The count test leaves alone a BOF met while no further sheet is named. With 3 sheets
        // named and 1 begun, a BOF of another kind becomes the worksheet BOF of sheet 2; with 3
        // begun it keeps its kind.
        if (type != TBOFRecord::Globals && type != TBOFRecord::Worksheet && FSheetsBegun < Globals().SheetCount()) {
            bof->SetWord(2, TBOFRecord::Worksheet);
            const TMessageArg args[] = {TMessageArg(int32_t{type}), TMessageArg(FSheetsBegun + 1)};
            WriteStreamReport(id, position, FSheetsBegun + 1,
                              DescribeBiffRecord(id, position) +
                                  StringFormatInvariant(u" names a section of kind 0x{0:X4} where sheet {1} begins: "
                                                        u"it reads as the worksheet the directory names",
                                                        args, 1));
        }
        // Counted after the kind was corrected. FSheetsBegun pairs sections with the named sheets
        // by order alone, so skipping one here would shift the later ones in the reports.
        if (bof->BofType() != TBOFRecord::Globals) ++FSheetsBegun;
    }
    ReadNextHeader();
    Dispatcher().SetLastRecordId(id);
    return bof;
}

// Reads from the start whatever the current position, so the stream must be seekable; an empty
// stream gives an empty vector.
std::vector<uint8_t> TPxlRecordLoader::ReadWholeInput() {
    const int64_t size = FInput.Size();
    if (size <= 0) return {};
    const int64_t at = FInput.Position();
    std::vector<uint8_t> data(static_cast<size_t>(size));
    FInput.SetPosition(0);
    FInput.ReadBuffer(data.data(), data.size());
    // FReader reads from this same stream, so the position has to be put back or its next read
    // would start at the end.
    FInput.SetPosition(at);
    return data;
}

void TPxlRecordLoader::FindMend() {
    const std::vector<uint8_t> data = ReadWholeInput();
    if (!data.empty()) FMend = TPxlRecords::FindGlobalsMend(data);
}

// On success the reader is set to go on behind the damaged BOF with the version found, and the
// resume position is kept for ReadBof to report. On failure nothing is changed.
bool TPxlRecordLoader::IsPxlStreamWithDamagedBof() {
    const auto start = TPxlRecords::FindDamagedStart(ReadWholeInput());
    if (!start) return false;
    FReader.StartAfterDamagedBof(start->Version, start->ResumeAt);
    FDamagedBofResume = start->ResumeAt;
    return true;
}

void TPxlRecordLoader::PassMendedRecord(uint16_t id, int64_t position) {
    // The distance told is signed: a record at 100 with a header size of 12 ends its fixed part at
    // 100 + 1 + 12 = 113, so resuming at 116 is told as 3 bytes and resuming at 110 as -3.
    const int64_t resume = FMend->ResumeAt;
    // The record's fixed part as its kind has it ends here: how far off the frame resumes.
    const int64_t fixedEnd = position + 1 + FReader.HeaderSize();
    FReader.SetPosition(resume);
    TRecordDispatcher& d = Dispatcher();
    std::u16string cost;
    switch (id) {
    case PxlIds::Bof: cost = u"its fields are read, the bytes after them passed by"; break;
    case PxlIds::Font:
        // Cell formats refer to fonts by index, so a font must be added even though this one is
        // lost. FFirstFont is filled by Dispatch at the first font it converts.
        if (FFirstFont.empty()) {
            TTbuFont font;
            font.Name = u"Arial";
            font.Size20 = 200;
            d.AddFont(TFontRecord::CreateFromFont(font, false));
        } else {
            d.AddFont(TFontRecord::CreateFromBiff(FFirstFont));
        }
        cost = u"its font is left out, the first font (or Arial 10 before any) standing in its place so that the "
               u"later fonts keep their indexes";
        break;
    case PxlIds::XF: {
        std::vector<uint8_t> body = FFirstXF;
        if (body.empty()) {
            // A plain cell format: general, bottom-aligned, locked, no fill, automatic colours.
            body.assign(20, 0);
            body[4] = 1;
            body[6] = 0x20;
            body[9] = 0xFC;
            BitOps::SetWord(body, 12, 0x2040);
            BitOps::SetWord(body, 14, 0x2040);
            body[18] = 0xC0;
            body[19] = 0x20;
        }
        d.AddXF(body, TXFRecord::CreateFromBiff8(body, XFMap(), Globals().Fills, Globals().Borders));
        ++Session().XFCount;
        cost = u"its cell format is left out, the first cell format (or a plain one before any) standing in its "
               u"place so that the later ones keep their indexes";
        break;
    }
    case PxlIds::Format:
        // The index of a number format comes from this counter alone. If it stands at n here, the
        // next format still gets n + 1, though no format is added for n.
        ++FFormatCounter;
        cost = u"its number format is left out";
        break;
    case PxlIds::Name: cost = u"its defined name is left out"; break;
    default: cost = u"it is left out"; break;
    }
    const TMessageArg args[] = {TMessageArg(resume), TMessageArg(resume - fixedEnd)};
    ReportRecord(id, position,
                 StringFormatInvariant(u" is off its frame (its fixed part or the text behind it shorter or longer "
                                       u"than its kind's): the records after it take their frame again at stream "
                                       u"position {0}, {1} bytes from where its fixed part ends; ",
                                       args, 1) +
                     cost + u"; the records after it are read on");
}

// Meant for after the sections: throws when no sheet was named, and otherwise tells of a loss or
// an early end that no section has reported.
void TPxlRecordLoader::CheckSheetsNamed() {
    if (Globals().SheetCount() == 0) {
        // With no cut, no reported end and no lost frame there is no place to name, so the general
        // error is raised; otherwise the exception says where the records stop.
        if (!FCutByEnd && !FStreamEndTold && FLostAt < 0) XlsMessages::RaiseInvalidRecords();
        const std::u16string where = FLostAt >= 0 ? DescribeLostRecords()
                                                  : DescribeStreamEnd(FReader.HeaderPosition(), FReader.HeaderPosition());
        throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (" + where +
                                             u", before any BOUNDSHEET record names a sheet)",
                                         static_cast<int32_t>(TXlsErr::InvalidFile));
    }
    // Lost between two sections: no section heard of it.
    if (FLostAt >= 0 && !FLostTold) ReportLostRecords(false);
    // The file ends right after a section, before the sheets it has not reached.
    if (FSheetsBegun < Globals().SheetCount() && !FStreamEndTold && FLastHeldAt >= 0) {
        // ReportLostRecords sets this flag too, so a lost frame is not followed by a second
        // message about the end. With 5 sheets named and 3 begun, 3 is passed on and the last two
        // are told as left out.
        FStreamEndTold = true;
        WriteStreamReport(FLastHeldId, FLastHeldAt, 0,
                          DescribeStreamEnd(FReader.HeaderPosition(), FReader.HeaderPosition()) + u"; " +
                              DescribeSheetsLeftOut(FSheetsBegun));
    }
}

// Turns a byte that begins no known record into a remembered loss instead of an exception, so what
// was read before it is kept. Other errors pass through.
void TPxlRecordLoader::ReadNextHeader() {
    try {
        FReader.ReadHeader();
    } catch (const ETabuloXlsAdapterException& e) {
        if (e.ErrorCode() != static_cast<int32_t>(TXlsErr::UnknownPxlToken)) throw;
        // Taken while the reader still holds the header that failed. FLostAt being 0 or more is
        // the mark of a loss for the other methods.
        FLostAt = FReader.HeaderPosition();
        FLostId = FReader.UnknownId();
        FReader.StopRecords();
    }
}

// Gives an empty text when the fields fit a sheet. As records have no length, a row or column
// outside the grid is taken as a sign that the frame was lost earlier. Rows count from 0 here and
// from 1 in the text: 16383 passes, 16384 is told as row 16385.
std::u16string TPxlRecordLoader::OffFrameFields(uint16_t id, int64_t position, int32_t row) {
    // Pocket Excel's grid: 16384 rows of 256 columns.
    constexpr int32_t LastRow = 16383, LastCol = 255;
    const bool cell = id == PxlIds::Blank || id == PxlIds::Number || id == PxlIds::Label || id == PxlIds::BoolErr ||
                      id == PxlIds::Formula;
    std::u16string what;
    if ((cell || id == PxlIds::Row) && row > LastRow) {
        const TMessageArg args[] = {TMessageArg(row + 1)};
        what = StringFormatInvariant(u" names row {0}, beyond the last row of a sheet", args, 0);
    } else if (id == PxlIds::ColInfo && FBody.size() >= 4) {
        // Before version 2 the record names a single column, so first serves as last as well. A
        // run from 5 to 3 is refused and told as columns 6 to 4.
        const int32_t first = Word(FBody, 0), last = FReader.Version() >= 2 ? Word(FBody, 2) : first;
        if (last > LastCol || first > last) {
            const TMessageArg args[] = {TMessageArg(first + 1), TMessageArg(last + 1)};
            what = StringFormatInvariant(u" names columns {0} to {1}, no run of columns of a sheet", args, 1);
        }
    }
    if (what.empty()) return what;
    return DescribeBiffRecord(id, position) + what;
}

// FLostWhat is filled only when a record had impossible fields; when it is empty, the loss was a
// byte that begins no record, and that byte is named instead.
std::u16string TPxlRecordLoader::DescribeLostRecords() const {
    if (!FLostWhat.empty())
        return FLostWhat + u": the records before it lost their frame, and those from there on cannot be told apart "
                           u"and are left out";
    const TMessageArg args[] = {TMessageArg(int32_t{FLostId}), TMessageArg(FLostAt)};
    std::u16string text = StringFormatInvariant(u"the byte 0x{0:X2} at stream position {1}", args, 1);
    if (FLastHeldAt >= 0) text += u", after " + DescribeBiffRecord(FLastHeldId, FLastHeldAt) + u",";
    return text + u" begins no record the format has: the records from there on cannot be told apart and are left out";
}

void TPxlRecordLoader::ReportLostRecords(bool isGlobals) {
    // Both flags are set, as a lost frame also explains why the later sheets are missing;
    // CheckSheetsNamed then stays silent about either.
    FLostTold = true;
    FStreamEndTold = true;
    std::u16string text = DescribeLostRecords();
    const bool inGlobals = isGlobals || !Dispatcher().CurrentSheet();
    const int32_t sheet = inGlobals ? 0 : GetSheetIndex() + 1;
    if (Dispatcher().CurrentSheet() || isGlobals) {
        const TMessageArg args[] = {TMessageArg(sheet)};
        text += inGlobals ? u"; the workbook globals keep the records read before it"
                          : StringFormatInvariant(u"; sheet {0} keeps the records read before it", args, 0);
    }
    const std::u16string left = DescribeSheetsLeftOut(inGlobals ? 0 : std::max(GetSheetIndex() + 1, FSheetsBegun));
    if (!left.empty()) text += u"; " + left;
    // If no real record was held before the loss, id 0 and the position of the loss itself stand
    // in for the last held record.
    WriteStreamReport(FLastHeldAt >= 0 ? FLastHeldId : 0, FLastHeldAt >= 0 ? FLastHeldAt : FLostAt, sheet, text);
}

// Cuts at the first colon and space only, so later ones stay in the text; a message without them
// comes back whole.
std::u16string TPxlRecordLoader::WhatCut(const Exception& e) {
    // The reader's message after "Error reading record: ".
    const std::u16string& message = e.Message();
    const size_t colon = message.find(u": ");
    return colon == std::u16string::npos ? message : message.substr(colon + 2);
}

// Goes back to the start of the stream whichever sheet is asked for, and reads the first header,
// since ReadBof and LoadRecord expect one to be there.
void TPxlRecordLoader::SeekToSheet(int32_t, TWorkbookGlobals&) {
    FReader.SetPosition(0);
    FReader.ReadHeader();
}

// Takes the head that cell records share: row in bytes 0 and 1, column in byte 2, cell format in
// bytes 3 and 4. With an offset of 21, a stored format 15 becomes 36, its place among the formats
// of the workbook.
void TPxlRecordLoader::FillRcxCell(TRCX* rcx) const {
    if (!rcx) return;
    if (FBody.size() < 5) XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    rcx->Row = Word(FBody, 0);
    rcx->Col = FBody[2];
    rcx->XF = Word(FBody, 3) + FXFOffset;
}

// The count lies in the fixed body, the characters behind it in the stream, so a call moves the
// reader past the text. A 16-bit count at offset 5 needs a body of at least 7 bytes.
std::u16string TPxlRecordLoader::ReadFixedCountText(int32_t countOffset, bool count16) {
    if (FBody.size() < static_cast<size_t>(countOffset + (count16 ? 2 : 1)))
        XlsMessages::RaiseError(TXlsErr::ErrorReadingRecord);
    return FReader.ReadText(count16 ? Word(FBody, countOffset) : FBody[static_cast<size_t>(countOffset)]);
}

// Handles one record and leaves the next header ready. A null rcx still has the record read and
// its trailing text consumed, but no cell or row is stored.
void TPxlRecordLoader::LoadRecord(TRCX* rcx, bool isGlobals) {
    const uint16_t id = FReader.HeaderId();
    const int64_t position = FReader.HeaderPosition();
    const bool madeUp = FReader.HeaderMadeUp();
    NoteRecordBeingRead(id, position);
    if (!madeUp) {
        FLastHeldId = id;
        FLastHeldAt = position;
    }
    // Tested before the body is read: the frame of this record is known to be off, and the reader
    // has to jump to the resume position instead.
    if (FMend && !madeUp && position == FMend->At && id == FMend->Id) [[unlikely]] {
        PassMendedRecord(id, position);
        ReadNextHeader();
        Dispatcher().SetLastRecordId(id);
        return;
    }
    try {
        int32_t row = 0;
        FReader.ReadBody(FBody, &row);
        // The row comes from ReadBody and is what a Row record relies on; cell records overwrite
        // all three fields in FillRcxCell.
        if (rcx) {
            rcx->Row = row;
            rcx->Col = 0;
            rcx->XF = 0;
        }
        // The file ends inside the section, or its records cannot be told apart from some place
        // on: told with where its records stop.
        if (id == PxlIds::Eof && madeUp) {
            // A made-up Eof means the reader ran out of records; FLostAt tells a lost frame from a
            // plain end of the file. The Eof is still dispatched below, so the section is closed
            // as usual.
            if (FLostAt >= 0) ReportLostRecords(isGlobals);
            else ReportStreamEndInSection(isGlobals, position, position, false);
        }
        // Checked before dispatch, so that a cell with an impossible place never reaches the
        // sheet. The globals have no cells and are not checked.
        if (!madeUp && !isGlobals) [[likely]] {
            std::u16string off = OffFrameFields(id, position, row);
            if (!off.empty()) [[unlikely]] {
                FLostWhat = std::move(off);
                FLostAt = position;
                FLostId = static_cast<uint8_t>(id);
                // The reader is stopped rather than moved to another header, so ReadNextHeader is
                // not called. The loss itself is told later, when the made-up Eof comes through
                // here.
                FReader.StopRecords();
                Dispatcher().SetLastRecordId(id);
                return;
            }
        }
        // Texts and tokens behind the fixed body are read by the record's conversion, so the next
        // header comes after it.
        Dispatch(rcx, isGlobals, id);
    } catch (const Exception& e) {
        // Records have no length of their own: after any other failure the next one cannot be
        // found, and the load ends naming this one. The file ending inside it costs the record;
        // the records before it stay.
        if (!FReader.CutByEnd()) RaiseForUnreadRecord(e, id, position);
        // Lets CheckSheetsNamed name the place where the file ends if no sheet was named by then.
        FCutByEnd = true;
        ReportRecord(id, position, u" cannot be read whole and is left out: " + WhatCut(e));
    }
    ReadNextHeader();
    Dispatcher().SetLastRecordId(id);
}

// Converts by kind and hands the result on. Cases with text or tokens behind the body must read
// them even if the result is dropped, or the next header would be taken from the middle of them.
void TPxlRecordLoader::Dispatch(TRCX* rcx, bool isGlobals, int32_t id) {
    TRecordDispatcher& d = Dispatcher();
    TWorkbookGlobals& g = Globals();
    TSheet* s = d.CurrentSheet();
    const int32_t version = FReader.Version();
    switch (id) {
    case PxlIds::Blank:
        FillRcxCell(rcx);
        // A blank cell has nothing beyond its place and format, which rcx carries, so one shared
        // record serves.
        if (rcx) d.AddCellRecord(*rcx, TRecordPtr<TCellRecord>(TBlankRecord::Shared()));
        return;
    case PxlIds::Number: {
        FillRcxCell(rcx);
        double v = 0;
        std::memcpy(&v, FBody.data() + 5, 8);
        if (rcx) d.AddCellRecord(*rcx, MakeRecord<TNumberRecord>(v));
        return;
    }
    case PxlIds::Label: {
        FillRcxCell(rcx);
        // Read before the test of rcx, because this is what moves the reader past the text.
        const std::u16string text = ReadFixedCountText(5, true);
        if (!rcx) return;
        TSSTEntry* entry = SST().AddString(text);
        d.AddCellRecord(*rcx, TRecordPtr<TCellRecord>(entry));
        return;
    }
    case PxlIds::BoolErr:
        FillRcxCell(rcx);
        if (rcx) d.AddCellRecord(*rcx, MakeRecord<TBoolErrRecord>(FBody[5], FBody[6] != 0));
        return;
    case PxlIds::Formula: {
        FillRcxCell(rcx);
        // A formula that cannot be converted or decoded costs only itself, as in the other
        // generations.
        std::optional<std::u16string> unreadable;
        const auto body = TPxlRecords::ConvertFormula(FBody, FReader, FXFOffset, FExternSheets, &unreadable);
        auto f = d.DecodeFormula(rcx, body);
        if (rcx) d.AddFormula(*rcx, std::move(f));
        return;
    }
    case PxlIds::String: {
        // The count is 16 bits wide from version 2 on and 8 bits before. The text is then packed
        // again as a BIFF8 string, the form in which the dispatcher gets the result of a formula.
        const std::u16string text = ReadFixedCountText(0, version >= 2);
        const TExcelString s8 = TExcelString::FromText(2, text, false);
        std::vector<uint8_t> body(static_cast<size_t>(s8.TotalSize()), 0);
        s8.CopyToBytes(body, 0);
        d.SetFormulaString(TxBaseRecord(PxlIds::String, std::move(body)));
        return;
    }
    case PxlIds::Row:
        if (rcx) d.AddRow(*rcx, TRowRecord::CreateFromBiff(TPxlRecords::ConvertRow(FBody, version, FXFOffset), nullptr));
        return;
    case PxlIds::Eof:
        if (isGlobals) d.SetGlobalsEof(TEOFRecord::Create());
        else d.SetSectionEof(TEOFRecord::Create());
        return;
    case PxlIds::Name: {
        // A formula that cannot be converted or decoded costs only itself, as in a BIFF8 NAME.
        std::optional<std::u16string> unreadable;
        const auto body = TPxlRecords::ConvertName(FBody, FReader, FExternSheets, &unreadable);
        // The converted body has the BIFF8 layout, so the BIFF8 id of NAME goes with it instead of
        // the id read from the file.
        g.Names.Add(TNameRecord::CreateFromBiff(Names(), 0x0018, body, *FunctionCache(), &g.References.Recovery));
        return;
    }
    case PxlIds::Selection:
        d.AddSheetOther(MakeRecord<TxBaseRecord>(id, TPxlRecords::ConvertSelection(FBody)));
        return;
    case PxlIds::FilePass:
        // Pocket Excel protection cannot be undone here; the message names the file.
        XlsMessages::RaiseError(TXlsErr::PasswordProtected, {FFileName});
    case PxlIds::Font: {
        auto body = TPxlRecords::ConvertFont(FBody, FReader);
        if (FFirstFont.empty()) FFirstFont = body;
        d.AddFont(TFontRecord::CreateFromBiff(body));
        return;
    }
    case PxlIds::Window1:
        d.SetWindow1(MakeRecord<TWindow1Record>(id, TPxlRecords::ConvertWindow1(FBody)), isGlobals);
        return;
    case PxlIds::Pane:
        d.AddSheetOther(MakeRecord<TxBaseRecord>(id, TPxlRecords::ConvertPane(FBody)));
        return;
    case PxlIds::CodePage:
        // The texts of the file are ASCII or UTF-16 whatever it says; it is kept for saving.
        g.CodePage = MakeRecord<TCodePageRecord>(id, FBody);
        return;
    case PxlIds::DefColWidth:
        // Outside a sheet, or in one without column information, the record is passed over.
        if (s && s->ColumnInfo) s->ColumnInfo->DefaultColWidthChars = GetWordOrZero(TPxlRecords::ConvertDefColWidth(FBody));
        return;
    case PxlIds::ColInfo:
        if (s && s->ColumnInfo)
            s->ColumnInfo->AddColInfoRecord(
                TPxlRecords::ConvertColInfo(FBody, version, FXFOffset, ColWidthUnitsPerPixel), nullptr);
        return;
    case PxlIds::BoundSheet:
        // Only the name is taken, from an 8-bit count at offset 1. The section of a sheet is found
        // by order, as ReadBof counts the sheets begun.
        d.AddBoundSheet(TBoundSheetRecord::CreateWithPosition(0, ReadFixedCountText(1, false), 0));
        return;
    case PxlIds::Country:
        g.Country = MakeRecord<TCountryRecord>(id, FBody);
        return;
    case PxlIds::XF: {
        const auto body = TPxlRecords::ConvertXF(FBody, version);
        // The number formats below the first custom one are Pocket Excel's own built-in list,
        // which differs from the workbook's: the text is stored with the index so that it stays
        // the format the file meant.
        const int32_t format = Word(body, 2);
        // An index that already has a format is left as it is, so a second cell format with the
        // same index adds nothing. Indexes from 233 on are left to the Format records.
        if (format < 233 && !g.Formats.GetRecord(format)) {
            const std::u16string_view builtIn = TFormatRecordList::GetPxlBuiltInFormat(format);
            if (!builtIn.empty())
                g.Formats.Add(TFormatRecord::CreateFromText(std::u16string(builtIn), FFileName, false, format));
        }
        if (FFirstXF.empty()) FFirstXF = body;
        d.AddXF(body, TXFRecord::CreateFromBiff8(body, XFMap(), g.Fills, g.Borders));
        ++Session().XFCount;
        return;
    }
    case PxlIds::DefaultRowHeight: {
        auto body = TPxlRecords::ConvertDefaultRowHeight(FBody);
        if (s && s->SheetGlobals)
            s->SheetGlobals->DefaultRowHeight = MakeRecord<TDefaultRowHeightRecord>(id, std::move(body), nullptr);
        return;
    }
    case PxlIds::Window2:
        if (!s) return;
        // Created once, so that a window already there keeps its other settings when this record
        // is replaced.
        if (!s->Window) s->Window = std::make_unique<TWindow>();
        s->Window->Window2 = TWindow2Record::CreateFromData(id, TPxlRecords::ConvertWindow2(FBody, version));
        return;
    case PxlIds::Format:
        // The record holds no index: its place among the Format records gives it, which is why
        // PassMendedRecord advances the same counter.
        d.AddFormat(TFormatRecord::CreateFromText(ReadFixedCountText(0, false), FFileName, false, FFormatCounter++));
        return;
    default:
        // An unknown kind ends the load through the handler in LoadRecord, as there is no length
        // by which to step over it.
        XlsMessages::RaiseError(TXlsErr::InvalidPxlFile);
    }
}

} // namespace tabulo
