// Construction, opening and format detection.
#include <functional>
#include <utility>

#include "Source/XlsAdapter/Biff/Biff2To4RecordLoader.h"
#include "Source/XlsAdapter/Model/EncryptionData.h"
#include "Source/XlsAdapter/Biff/Ole2File.h"
#include "Source/XlsAdapter/Biff/PxlRecordLoader.h"
#include "Source/XlsAdapter/Biff/Xls95RecordLoader.h"
#include "Source/XlsAdapter/Biff/XlsRecordLoader.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetDirectory.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookWindow.h"
#include "Source/XlsAdapter/WorkbookFile/FormatDetection.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "Source/XlsAdapter/Xlsx/EncryptedPackage.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

namespace tabulo {

namespace {

// The model finds the built-in themes through the readers' factory, which must be registered
// before the first workbook starts with its theme.
std::unique_ptr<TWorkbook> FirstWorkbook(TXlsFile* file) {
    XlsxRecordLoaderFactory();
    return std::make_unique<TWorkbook>(file, nullptr);
}

// Refuses a stream that no loader took. A stream that begins with a BOF one field of which the
// worksheet streams of their own never have is told so. A compound file is told why: its root
// holds no workbook stream. When the directory shows a damaged one (a stream of the root without a name, or a
// "Workbook" that lies inside an embedded document's storage, which is never taken for the file's
// own), it is a damaged file (error 4); otherwise the refusal keeps its code and says what is
// missing.
[[noreturn]] void RefuseUnread(TStream& stream, TXlsErr code) {
    const int64_t start = stream.Position();
    std::u16string text;
    bool damaged = false;
    {
        TOle2File ole(stream, true);
        if (!ole.NotOle2()) text = ole.DescribeMissingStreams({u"Workbook", u"Book"}, damaged);
    }
    stream.SetPosition(start);
    // A worksheet stream of its own whose first record is a BOF with one field out of bounds.
    if (text.empty()) text = DescribeDeclinedBof(stream);
    if (text.empty()) XlsMessages::RaiseError(code);
    if (damaged) code = TXlsErr::InvalidFile;
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(code, {}, -1) + u" (" + text + u")",
                                     static_cast<int32_t>(code));
}

// Runs the load of a workbook stream. A refusal that says nothing of where it happened (a stream
// that ends inside a record, a record that cannot be read, a seek outside the stream) is told
// where the reader stood in the compound file.
template <class F>
void WithStreamPlace(TOle2File& ole, F load) {
    try {
        load();
    } catch (const ETabuloXlsAdapterException& e) {
        const int32_t code = e.ErrorCode();
        const bool unplaced = (code == static_cast<int32_t>(TXlsErr::InvalidFile) ||
                               code == static_cast<int32_t>(TXlsErr::EndOfStreamReached) ||
                               code == static_cast<int32_t>(TXlsErr::InvalidOleStreamOperation)) &&
                              e.Message().find(u" (") == std::u16string::npos;
        const std::u16string place = ole.PlaceText();
        if (!unplaced || place.empty()) throw;
        throw ETabuloXlsAdapterException(e.Message() + u" (" + place + u")", code);
    } catch (const EReadError& e) {
        const std::u16string place = ole.PlaceText();
        if (place.empty() || e.Message().find(u" (") != std::u16string::npos) throw;
        throw EReadError(e.Message() + u" (" + place + u")");
    }
}

// A workbook stream read to its end whose globals name no sheet is refused as a damaged file, as
// any workbook without a sheet is, naming the place in the compound file and the last record the
// stream held (a stream cut inside the workbook globals ends after it). Sheets the globals name
// and the stream no longer holds (cut at the end of the globals, or inside the first sheet's BOF)
// stay as empty sheets, told by ReportSheetsLeftOut.
void RefuseWithoutSheet(TWorkbook& workbook, TXlsRecordLoader& loader, TOle2File& ole) {
    const int32_t sheets = workbook.Sheets().Count();
    if (workbook.Globals().SheetCount() > 0) return;
    std::u16string place = ole.PlaceText();
    const std::u16string why = loader.DescribeMissingSheets(sheets);
    if (!why.empty()) {
        if (!place.empty()) place += u": ";
        place += why;
    }
    if (place.empty()) XlsMessages::RaiseInvalidRecords();
    throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (" +
                                         place + u")",
                                     static_cast<int32_t>(TXlsErr::InvalidFile));
}

} // namespace

TXlsFile::TXlsFile() : FWorkbook(FirstWorkbook(this)) {}

TXlsFile::~TXlsFile() = default;

void TXlsFile::OpenFile(const std::filesystem::path& fileName, TWorkbookFileFormat format) {
    FActiveFileName.clear();
    // Others may go on reading and writing the file while it is open here.
    TFileStream stream(fileName, TFileStream::TMode::OpenRead);
    OpenStream(stream, format);
    FActiveFileName = fileName.u16string();
}

void TXlsFile::OpenStream(TStream& stream, TWorkbookFileFormat format) {
    LoadStream(stream, format);
    TVirtualCellEndReadingEventArgs ended;
    DoEndReading(*this, ended);
}

void TXlsFile::LoadStream(TStream& stream, TWorkbookFileFormat format) {
    FActiveFileName.clear();
    FLoadingFileName.clear();
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) FLoadingFileName = file->FileName().filename().u16string();
    const auto kind = static_cast<int32_t>(format);
    if (kind < 0 || kind > static_cast<int32_t>(TWorkbookFileFormat::Xlsm))
        XlsMessages::RaiseError(TXlsErr::UnsupportedFileFormat);
    try {
        OpenDetected(stream, format);
    } catch (...) {
        // A failed open must not leave a half-loaded model or the previous file's active sheet
        // behind: afterwards the object reads as having no open file.
        ResetToNoFile();
        ForgetFileKind();
        throw;
    }
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) FActiveFileName = file->FileName().u16string();
}

void TXlsFile::CheckOpenStream(TStream& stream) {
    const int64_t size = stream.Size();
    if (size == 0) XlsMessages::RaiseError(TXlsErr::EmptyFile);
    if (stream.Position() >= size) XlsMessages::RaiseError(TXlsErr::StreamAtEnd);
}

void TXlsFile::OpenDetected(TStream& stream, TWorkbookFileFormat format) {
    if (format == TWorkbookFileFormat::Text) return LoadTextStream(stream);
    ForgetFileKind();
    CheckOpenStream(stream);
    const int64_t start = stream.Position();
    const TDetectedFormat detected = DetectWorkbookFormat(stream);
    stream.SetPosition(start);

    switch (format) {
    case TWorkbookFileFormat::Automatic: break;
    case TWorkbookFileFormat::Xls:
        // A BIFF2-4 worksheet is an xls file of its own; everything else needs the compound file.
        if (detected != TDetectedFormat::Biff8 && detected != TDetectedFormat::Biff5 &&
            detected != TDetectedFormat::Biff2To4) {
            { TOle2File ole(stream); } // raises the plain "not xls 2 or up" error for no compound file
            stream.SetPosition(start);
            RefuseUnread(stream, TXlsErr::NotXls2OrNewer);
        }
        break;
    case TWorkbookFileFormat::Pxl:
        // Nothing is created for a stream that is no Pocket Excel file.
        if (detected != TDetectedFormat::Pxl) XlsMessages::RaiseError(TXlsErr::UnsupportedFileFormat);
        LoadPxl(stream);
        return;
    case TWorkbookFileFormat::Xlsx:
    case TWorkbookFileFormat::Xlsm:
        LoadXlsx(stream, detected == TDetectedFormat::EncryptedPackage);
        return;
    default: break;
    }

    switch (detected) {
    case TDetectedFormat::Biff8:
    case TDetectedFormat::Biff5: {
        TOle2File ole(stream);
        if (ClassifyCompoundFile(ole) == TDetectedFormat::Biff8) LoadBiff8(ole);
        else LoadBiff5(ole);
        break;
    }
    case TDetectedFormat::Biff2To4: LoadBiff2To4(stream); break;
    case TDetectedFormat::Xlsx: LoadXlsx(stream, false); break;
    case TDetectedFormat::EncryptedPackage: LoadXlsx(stream, true); break;
    case TDetectedFormat::Pxl: LoadPxl(stream); break;
    case TDetectedFormat::Unknown: RefuseUnread(stream, TXlsErr::UnsupportedFileFormat);
    }
}

// ---- one function per loader ----

void TXlsFile::LoadBiff8(TOle2File& ole) {
    // The stream ("Workbook", or a "Book" that starts as BIFF8) was selected when the file was
    // classified.
    ole.RequireStreamData();
    std::u16string password;
    WithStreamPlace(ole, [&] {
        LoadIntoNewWorkbook(TWorkbookFileFormat::Xls, [&](TWorkbook& workbook) {
            std::unique_ptr<TVirtualReader> reader = NewVirtualReader(workbook);
            TXlsRecordLoader loader(ole, workbook.Globals(), this, NewEncryptionData(), reader.get(),
                                    FLoadingFileName);
            loader.FormulaWorkbook = this;
            workbook.LoadFromRecordLoader(loader, &password);
            RefuseWithoutSheet(workbook, loader, ole);
            loader.ReportSheetsLeftOut(workbook.Sheets().Count());
            // The sheets the stream does not hold stay in the workbook, empty, as the directory
            // names them.
            workbook.FillEmptySheets(workbook.Globals().SheetCount());
        });
    });
    FBiffGeneration = 8;
    KeepOtherStreamsAfterLoad(ole);
    // The password that opened the file (an answer of the password event included) is kept.
    Protection().SetOpenPassword(std::move(password));
}

void TXlsFile::LoadIntoNewWorkbook(TWorkbookFileFormat format, const std::function<void(TWorkbook&)>& load) {
    // Callbacks made while the model is built (fonts, sheet and name look-ups of the formula
    // parser) must see the workbook being loaded, so it stands in place while it loads.
    ForgetDocumentProperties();
    std::shared_ptr<TWorkbook> previous = std::exchange(FWorkbook, std::make_shared<TWorkbook>(this, FFileProps.get()));
    FWorkbook->Globals().References.Recovery = TRecoveryOptions{RecoveryMode, FLoadingFileName, this};
    try {
        load(*FWorkbook);
        FWorkbook->Globals().References.Recovery.Formulas = nullptr;
    } catch (...) {
        FVirtualReader = nullptr;
        FWorkbook = std::move(previous);
        throw;
    }
    const bool virtualLoad = FVirtualReader != nullptr;
    FVirtualReader = nullptr;
    std::shared_ptr<TWorkbook> loaded = std::exchange(FWorkbook, std::move(previous));
    AdoptLoaded(std::move(loaded), format);
    if (virtualLoad) FinishVirtualLoad();
}

std::unique_ptr<TVirtualReader> TXlsFile::NewVirtualReader(TWorkbook& workbook) {
    if (!VirtualMode) return nullptr;
    IVirtualReadEvents& events = *this;
    auto reader = std::make_unique<TVirtualReader>(events, workbook.Globals(), this);
    reader->SetFormulaReadOptions(FileFormulaReadOptions());
    FVirtualReader = reader.get();
    return reader;
}

void TXlsFile::FinishVirtualLoad() {
    // The strings of the cells that were handed over and forgotten.
    Globals().SST.RemoveUnused();
}

void TXlsFile::FireStartReading(TVirtualCellStartReadingEventArgs& args) { DoStartReading(*this, args); }

void TXlsFile::FireCellRead(TVirtualCellReadEventArgs& args) { DoCellRead(*this, args); }

void TXlsFile::LoadBiff5(TOle2File& ole) {
    if (!ole.TrySelectStream(u"Book", true)) XlsMessages::RaiseError(TXlsErr::NotXls2OrNewer);
    ole.RequireStreamData();
    WithStreamPlace(ole, [&] {
        LoadIntoNewWorkbook(TWorkbookFileFormat::Xls, [&](TWorkbook& workbook) {
            std::unique_ptr<TVirtualReader> reader = NewVirtualReader(workbook);
            TXls95RecordLoader loader(ole, workbook.Globals(), this, NewEncryptionData(), std::nullopt,
                                      FLoadingFileName, reader.get());
            loader.FormulaWorkbook = this;
            workbook.LoadFromRecordLoader(loader, nullptr);
            RefuseWithoutSheet(workbook, loader, ole);
            loader.ReportSheetsLeftOut(workbook.Sheets().Count());
            workbook.FillEmptySheets(workbook.Globals().SheetCount());
            // Formulas point into the sheet references only now that every sheet is read.
            loader.FinishGlobals(workbook.Globals());
            loader.FinishLoad();
        });
    });
    FBiffGeneration = 5;
    SizeOldCommentBoxes();
}

void TXlsFile::LoadBiff2To4(TStream& stream) {
    int32_t generation = 0;
    LoadIntoNewWorkbook(TWorkbookFileFormat::Xls, [&](TWorkbook& workbook) {
        TWorkbookGlobals& globals = workbook.Globals();
        std::unique_ptr<TVirtualReader> reader = NewVirtualReader(workbook);
        TXls2_4RecordLoader loader(stream, globals, this, NewEncryptionData(), reader.get(),
                                   FLoadingFileName);
        const int64_t start = stream.Position();
        if (!loader.IsBiff2To4Stream()) {
            stream.SetPosition(start);
            XlsMessages::RaiseError(TXlsErr::NotXls2OrNewer);
        }
        loader.SetEncoding(std::nullopt);
        generation = loader.Generation();
        // The stream is one worksheet without a directory: the sheet is named after the file.
        globals.SheetDirectory.Add(TBoundSheetRecord::CreateWithPosition(0, WorksheetFileSheetName(FLoadingFileName), 0));
        loader.Session().EnsureXFMap(globals.StyleXFs, globals.CellXFs);
        loader.FormulaWorkbook = this;
        workbook.LoadFromRecordLoader(loader, nullptr);
        loader.FinishGlobals(globals);
        loader.FinishLoad();
    });
    FBiffGeneration = generation;
    SizeOldCommentBoxes();
}

void TXlsFile::LoadXlsx(TStream& stream, bool encrypted) {
    std::unique_ptr<TEncryptionData> encryption = NewEncryptionData();
    std::unique_ptr<TStream> decrypted;
    if (encrypted) decrypted = OpenEncryptedPackage(stream, *encryption);
    RunXlsxLoader(decrypted ? *decrypted : stream, std::move(encryption));
}

void TXlsFile::RunXlsxLoader(TStream& package, std::unique_ptr<TEncryptionData> encryption) {
    bool strict = false;
    // The file's reading options decide whether a part that a relationship names but the package
    // lacks fails the load or is reported and read as empty.
    TOpenXmlReader reader(package, strict, true, IgnoreMissingParts, ErrorActions, FLoadingFileName, false);
    TXlsxLoaderSettings settings;
    settings.File = this;
    settings.FormulaWorkbook = this;
    settings.FileName = FLoadingFileName;
    settings.RecoveryMode = RecoveryMode;
    settings.Strict = strict;
    settings.ScreenScaling = FScreenScaling;
    settings.VbaProject = [this](std::vector<uint8_t> bytes) { SetVbaProject(bytes); };
    bool macro = false;
    LoadIntoNewWorkbook(TWorkbookFileFormat::Xlsx, [&](TWorkbook& workbook) {
        std::unique_ptr<TVirtualReader> virtualReader = NewVirtualReader(workbook);
        TXlsxRecordLoader loader(reader, settings);
        workbook.LoadFromXlsxLoader(loader, nullptr, macro, virtualReader.get());
        loader.ResolvePendingStructRefs();
        reader.ReportUnusableValues();
    });
    if (macro) FFileFormat = TWorkbookFileFormat::Xlsm;
    FHasMacros = macro;
    FStrictOoxml = strict;
    if (encryption) Protection().SetOpenPassword(encryption->Password());
}

void TXlsFile::LoadPxl(TStream& stream) {
    int32_t version = 0;
    LoadIntoNewWorkbook(TWorkbookFileFormat::Pxl, [&](TWorkbook& workbook) {
        // The file is read into a temporary workbook and merged into the new one, whose default
        // font and cell XF stay in front of the file's.
        TWorkbookGlobals& globals = workbook.Globals();
        globals.EnsureRequiredRecords(true);
        TWorkbook temporary(this, nullptr);
        // The file is read into the temporary workbook: it reports what it cannot read as the
        // workbook does.
        temporary.Globals().References.Recovery = globals.References.Recovery;
        TExternSheetList externSheets;
        TPxlRecordLoader loader(stream, temporary.Globals(), globals.FunctionCache, this,
                                NewEncryptionData(), nullptr, globals.CellXFs.Count(), externSheets,
                                FLoadingFileName);
        const int64_t start = stream.Position();
        if (!loader.IsPxlStream()) {
            stream.SetPosition(start);
            if (!loader.IsPxlStreamWithDamagedBof()) {
                stream.SetPosition(start);
                XlsMessages::RaiseError(TXlsErr::UnsupportedFileFormat);
            }
        }
        temporary.LoadFromRecordLoader(loader, nullptr);
        version = loader.Version();
        // A file that ends before a sheet its directory names keeps that sheet, empty.
        loader.CheckSheetsNamed();
        temporary.FillEmptySheets(temporary.Globals().SheetCount());
        workbook.FillEmptySheets(temporary.Sheets().Count());
        workbook.MergeFrom(temporary);
        // Converted formulas point into the references by the index each sheet entry got while
        // reading: the entries must land at those same indexes.
        for (int32_t i = 0; i < externSheets.Count(); ++i)
            if (externSheets.Items(i).AddToReferences(globals.SheetCount(), globals.References) != i)
                XlsMessages::RaiseError(TXlsErr::InternalError);
    });
    FPxlVersion = version;
}

void TXlsFile::ForgetFileKind() noexcept {
    FBiffGeneration = 0;
    FPxlVersion = 0;
    FStrictOoxml = false;
    FEncryptionMethod = TEncryptionMethod::None;
}

std::unique_ptr<TEncryptionData> TXlsFile::NewEncryptionData() {
    std::unique_ptr<TEncryptionData> data = Protection().CreateEncryptionData();
    data->MethodFound = [this](TEncryptionMethod method) { FEncryptionMethod = method; };
    return data;
}

std::u16string TXlsFile::WorksheetFileSheetName(std::u16string_view fileName) {
    // Both separators count: names written on other systems arrive here too.
    const size_t slash = fileName.find_last_of(u"/\\");
    std::u16string_view base = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.rfind(u'.');
    if (dot != std::u16string_view::npos) base = base.substr(0, dot);
    if (base.empty()) return XlsMessages::FormatMessage(TXlsErr::SheetNameBase, {}, -1); // "Sheet"
    return TSheetNameList::MakeValidName(base);
}

void TXlsFile::ActivateLoadedSheet(TWorkbookFileFormat format) {
    const int32_t count = FWorkbook->Sheets().Count();
    // A workbook without any sheet cannot be shown; the file is damaged.
    if (count == 0 || FWorkbook->Globals().SheetCount() == 0) XlsMessages::RaiseInvalidRecords();
    // The active tab lives in the first workbook window; a file without one gets the default.
    TWorkbookGlobals& globals = FWorkbook->Globals();
    if (globals.Windows.empty()) globals.Windows.push_back(TWindow1Record::CreateDefault());
    else if (!globals.Windows.front()) globals.Windows.front() = TWindow1Record::CreateDefault();
    int32_t active = FWorkbook->GetActiveSheet();
    if (active < 0 || active >= count) {
        active = 0;
        FWorkbook->SetActiveSheet(0);
    }
    FActiveSheet = active + 1;
    FActiveSection = FWorkbook->Sheets().GetSheet(active);
    FFileFormat = format;
    FLoaded = true;
    FLoadFlag = false;
}

void TXlsFile::AdoptWorkbook(std::unique_ptr<TWorkbook> workbook, TWorkbookFileFormat format) {
    AdoptLoaded(std::move(workbook), format);
}

void TXlsFile::AdoptLoaded(std::shared_ptr<TWorkbook> workbook, TWorkbookFileFormat format) {
    ResetToNoFile();
    FWorkbook = std::move(workbook);
    // Formula cells name their sheets, names and other books in their text through this object,
    // whichever loader built them.
    TSheetList& sheets = FWorkbook->Sheets();
    for (int32_t i = 0; i < sheets.Count(); ++i)
        if (TSheet* sheet = sheets[i]; sheet && sheet->Cells) sheet->Cells->SetFormulaWorkbook(this);
    try {
        ActivateLoadedSheet(format);
    } catch (...) {
        ResetToNoFile();
        throw;
    }
}

void TXlsFile::ResetToNoFile() noexcept {
    FActiveSheet = 0;
    FActiveSection = nullptr;
    FLoaded = false;
    FHasMacros = false;
    FWorkbook = std::make_shared<TWorkbook>(this, nullptr);
}

} // namespace tabulo
