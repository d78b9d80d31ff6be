#include "Source/XlsAdapter/Model/Workbook.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/Model/RecordLoader.h"
#include "Source/XlsAdapter/Model/VirtualReader.h"
#include "Source/XlsAdapter/Model/XlsxWorkbookLoader.h"

namespace tabulo {

TWorkbook::TWorkbook(IValueWorkbook* file, TFileProps* fileProps)
    : FileProps(fileProps),
      FFile(file),
      FGlobals(std::make_unique<TWorkbookGlobals>(file)),
      FSheets(std::make_unique<TSheetList>()) {}

TWorkbook::~TWorkbook() {
    // Sections point into the globals: they go first.
    FSheets.reset();
    FGlobals.reset();
}

void TWorkbook::Clear() {
    FSheets.reset();
    FGlobals.reset();
    FGlobals = std::make_unique<TWorkbookGlobals>(FFile);
    FSheets = std::make_unique<TSheetList>();
    FLoaded = false;
}

// ---------------- binary load ----------------

std::unique_ptr<TSheet> TWorkbook::CreateSection(uint16_t bofType) {
    const TGuid id = TSheet::NewSheetId();
    switch (bofType) {
    case TBOFRecord::Worksheet: return std::make_unique<TWorkSheet>(FGlobals.get(), id);
    case TBOFRecord::Chart: return std::make_unique<TTbuChart>(FGlobals.get(), id);
    case TBOFRecord::MacroSheet: return std::make_unique<TMacroSheet>(FGlobals.get(), id);
    default: return std::make_unique<TTbuUnsupportedSheet>(FGlobals.get(), id);
    }
}

void TWorkbook::LoadFromRecordLoader(TBaseRecordLoader& loader, std::u16string* openPassword) {
    FLoaded = false;
    FGlobals->Fills.EnsureDefaults();
    LoadSections(loader);
    FinishLoad(openPassword, loader.EncryptionData());
    loader.Session().DropXFMap();
}

namespace {

// Cells go to the virtual reader instead of the sheets while the workbook loads.
struct TVirtualReaderInPlace {
    TVirtualReaderInPlace(TWorkbookGlobals& globals, TVirtualReader* reader) : Globals(globals) {
        Globals.VirtualReader = reader;
    }
    ~TVirtualReaderInPlace() { Globals.VirtualReader = nullptr; }
    TWorkbookGlobals& Globals;
};

} // namespace

void TWorkbook::LoadSections(TBaseRecordLoader& loader) {
    TVirtualReader* reader = loader.VirtualReader();
    TVirtualReaderInPlace inPlace(*FGlobals, reader);
    bool inSheets = false;
    // In virtual mode: the sheet the handler chose to read next (-1 while none is chosen), and
    // whether the stream stands right after the section read last, as a normal open leaves it.
    int32_t chosen = -1;
    bool inStep = true;
    loader.ReadHeader();
    for (;;) {
        uint16_t id = TBOFRecord::Id;
        TRecordPtr<TBOFRecord> bof;
        bool seek = false;
        if (reader && inSheets && chosen < 0) {
            reader->ClearSheetFormulas();
            const int32_t following = FSheets->Count();
            if (!ChooseNextSheet(reader, chosen)) break;
            seek = chosen != following || !inStep;
        }
        if (seek) {
            // A sheet further on, or the next one after a sheet left before its end: the stream
            // goes to where the sheet directory places it. The sheets that follow each other are
            // read in stream order, as a normal open reads them, whatever the directory says.
            loader.SeekToSheet(chosen, *FGlobals);
            bof = loader.ReadBof();
            if (!bof) loader.RaiseNoSectionAt(chosen);
        } else {
            if (FLoaded && FSheets->Count() < FGlobals->SheetCount())
                loader.PlaceSheet(FSheets->Count(), *FGlobals);
            if (loader.AtEndOfStream() || loader.NextRecordId() == 0) break;
            id = loader.NextRecordId();
            bof = loader.ReadBof();
            // No section where one belongs after the sections read, and the stream ends there: the
            // records stop. A stream that starts with no section is no workbook.
            if (!bof && loader.AtEndOfStream() && (FLoaded || FSheets->Count() > 0)) break;
            if (reader && !inSheets && bof && bof->BofType() != TBOFRecord::Globals) {
                // A worksheet stream of its own: no globals come first, the start event fires here.
                reader->StartReading();
                inSheets = true;
                int32_t next = 0;
                if (!ChooseNextSheet(reader, next)) break;
                if (next != 0) XlsMessages::RaiseInvalidRecords();
            }
        }
        if (id == TBOFRecord::Id) {
            if (!bof) loader.RaiseNoSectionAt(-1);
            chosen = -1;
            loader.SetSheetIndex(FSheets->Count());
            if (reader) reader->BeginSheet(FSheets->Count() + 1);
            if (bof->BofType() == TBOFRecord::Globals) {
                FGlobals->LoadFromStream(loader, std::move(bof));
                FLoaded = true;
                if (reader) {
                    reader->StartReading();
                    inSheets = true;
                }
            } else {
                const uint16_t type = bof->BofType();
                FSheets->Add(CreateSection(type));
                FSheets->GetSheet(FSheets->Count() - 1)->LoadFromStream(loader, std::move(bof));
                // A sheet the handler left early leaves the stream inside it.
                inStep = !(reader && reader->IsFinished());
            }
            if (reader && inSheets) {
                if (reader->NoSheetToRead()) {
                    FillEmptySheets(FGlobals->SheetCount());
                    break;
                }
                if (!reader->IsFinished() && FSheets->Count() > 0) reader->EndSheet(FSheets->Count());
            }
        } else if (id != TEOFRecord::RecordId) {
            loader.RaiseNoSectionAt(-1);
        }
        const int32_t directory = FGlobals->SheetCount();
        // A handler that left the last sheet asking for another gets its answer first.
        const bool sheetAsked = reader && inSheets && reader->IsFinished() && !reader->NoSheetToRead();
        if (directory > 0 && FSheets->Count() >= directory && !sheetAsked) break;
    }
}

bool TWorkbook::ChooseNextSheet(TVirtualReader* reader, int32_t& index) {
    index = FSheets->Count();
    if (!reader) return true;
    const std::u16string name = reader->NoSheetToRead() ? std::u16string() : reader->NextSheetName();
    if (name.empty()) {
        FillEmptySheets(FGlobals->SheetCount());
        return false;
    }
    const int32_t found = FGlobals->SheetDirectory.SheetNames.GetIndex(name);
    if (found < FSheets->Count()) XlsMessages::RaiseError(TXlsErr::SheetAlreadyProcessed, {name});
    if (found > FSheets->Count()) FillEmptySheets(found);
    index = found;
    reader->ClearStop();
    return true;
}

void TWorkbook::FillEmptySheets(int32_t count) {
    while (FSheets->Count() < count) {
        auto sheet = std::make_unique<TWorkSheet>(FGlobals.get(), TSheet::NewSheetId());
        sheet->EnsureRequiredRecords();
        FSheets->Add(std::move(sheet));
    }
}

// ---------------- package load ----------------

void TWorkbook::LoadFromXlsxLoader(TXlsxWorkbookLoader& loader, std::u16string* openPassword, bool& macroEnabled,
                                   TVirtualReader* virtualReader) {
    FLoaded = false;
    LoadXlsxParts(loader, macroEnabled, virtualReader);
    FGlobals->Fills.EnsureDefaults();
    FinishLoad(openPassword, loader.GetEncryptionData());
}

void TWorkbook::LoadXlsxParts(TXlsxWorkbookLoader& loader, bool& macroEnabled, TVirtualReader* reader) {
    std::vector<std::u16string> externalLinks;
    std::vector<std::u16string> nameFormulas;
    bool isTemplate = false;
    macroEnabled = false;
    loader.LoadWorkbookPart(*FGlobals, externalLinks, nameFormulas, macroEnabled, isTemplate);
    FGlobals->IsTemplate = isTemplate;

    // The parts beside the workbook's sheets, cells and styles: one that cannot be read is left
    // out as far as it was not read, and the workbook opens.
    const auto besideTheCells = [](std::u16string_view what, auto&& load) {
        try {
            load();
        } catch (const Exception& e) {
            if (EndsTheLoad(e)) throw;
            ReportDroppedPart(what, e.Message(), u"");
        }
    };
    besideTheCells(u"Document properties", [&] {
        loader.LoadCoreProperties(FileProps);
        loader.LoadExtendedProperties(FileProps);
        loader.LoadCustomProperties(FileProps);
    });
    besideTheCells(u"Custom XML parts", [&] {
        loader.LoadCustomXmlParts(*FGlobals);
        loader.LoadCustomDataParts(*FGlobals);
    });
    besideTheCells(u"User customizations", [&] { loader.LoadUserCustomization(*FGlobals); });
    besideTheCells(u"Task panes", [&] { loader.LoadTaskPanes(*FGlobals); });
    besideTheCells(u"Other parts", [&] { loader.LoadOtherParts(*FGlobals); });

    for (const auto& link : externalLinks)
        besideTheCells(u"External links", [&] { loader.LoadExternalLink(*FGlobals, link); });
    loader.ParseDefinedNames(*FGlobals, nameFormulas);

    loader.LoadStyles(*FGlobals);
    besideTheCells(u"Connections", [&] { loader.LoadConnections(*FGlobals); });
    besideTheCells(u"XML maps", [&] { loader.LoadXmlMaps(*FGlobals); });

    FGlobals->EnsureRequiredRecords(true);
    FGlobals->MakeXFsUnique();
    FLoaded = true;

    const int32_t sheetCount = FGlobals->SheetCount();
    if (sheetCount == 0) XlsMessages::RaiseInvalidRecords();

    TVirtualReaderInPlace inPlace(*FGlobals, reader);
    if (reader) {
        reader->StartReading();
        if (reader->IsFinished()) {
            FillEmptySheets(sheetCount);
            return;
        }
    }

    loader.LoadSharedStrings();

    for (;;) {
        loader.BeginSheet();
        if (reader) reader->ClearSheetFormulas();
        int32_t next = 0;
        if (!ChooseNextSheet(reader, next)) break;
        if (next >= sheetCount) break;
        const int32_t before = FSheets->Count();
        if (reader) reader->BeginSheet(before + 1);
        loader.LoadSheet(FGlobals->GetSheetRelationshipId(next), *FSheets, *FGlobals);
        // A sheet part always becomes exactly one section.
        if (FSheets->Count() != before + 1) XlsMessages::RaiseInvalidRecords();
        FSheets->GetSheet(FSheets->Count() - 1)->EnsureRequiredRecords();
        if (reader && !reader->IsFinished()) reader->EndSheet(FSheets->Count());
    }

    loader.LoadVbaProject();
}

// ---------------- after every load ----------------

void TWorkbook::FinishLoad(std::u16string* openPassword, TEncryptionData* encryption) {
    FGlobals->SST.EndLoad();
    if (FGlobals->DrawingGroup.Root()) FGlobals->DrawingGroup.CompletelyLoaded = true;
    TrimRowRecords();
    if (encryption && openPassword) *openPassword = encryption->Password();
    FLoaded = true;
}

void TWorkbook::TrimRowRecords() {
    for (const auto& sheet : *FSheets) {
        if (!sheet || !sheet->Cells) continue;
        const int32_t height = sheet->GetDefaultRowHeight(false);
        const int32_t options = sheet->SheetGlobals ? sheet->SheetGlobals->GetDefaultRowOptions() : 0;
        // A row that has cells but no ROW record is a row of the sheet's default height, not one
        // of a height set by hand: the ROW records made for such rows, here and by later edits,
        // take the sheet's default-row-height record as it stands (a binary sheet brings it
        // among its records, after the cell list was made).
        const TDefaultRowHeightRecord* record =
            sheet->SheetGlobals ? sheet->SheetGlobals->DefaultRowHeight.get() : nullptr;
        if (record) sheet->Cells->SetDefaultRowHeight(record->GetHeight(), record->GetOptions());
        sheet->Cells->TrimRowRecords(height, options);
    }
}

void TWorkbook::MergeFrom(TWorkbook& other) {
    if (&other == this) return;
    FGlobals->MergeFrom(*other.FGlobals);
    FSheets->MergeFrom(*other.FSheets);
}

// ---------------- queries ----------------

bool TWorkbook::FindSheet(std::u16string_view name, int32_t& index) const {
    index = FGlobals->SheetDirectory.SheetNames.TryGetIndex(name);
    return index >= 0;
}

int32_t TWorkbook::GetActiveSheet() const { return FGlobals->GetActiveTab(); }

void TWorkbook::SetActiveSheet(int32_t index) {
    for (const auto& sheet : *FSheets)
        if (sheet) sheet->SetSelected(false);
    FGlobals->SetActiveTab(index);
    if (index >= 0 && index < FSheets->Count()) FSheets->GetSheet(index)->SetSelected(true);
}

bool TWorkbook::IsWorksheet(int32_t index) const { return dynamic_cast<TWorkSheet*>(FSheets->GetSheet(index)) != nullptr; }

TSheetType TWorkbook::GetSheetType(int32_t index) const { return FSheets->GetSheet(index)->GetSheetType(); }

TWorkSheet& TWorkbook::GetWorksheet(int32_t index) const {
    auto* ws = dynamic_cast<TWorkSheet*>(FSheets->GetSheet(index));
    if (!ws) throw EInvalidCast();
    return *ws;
}

void TWorkbook::ConvertFormulasToValues(int32_t sheetIndex, bool crossSheetOnly) {
    TSheet* sheet = FSheets->GetSheet(sheetIndex);
    if (sheet && sheet->Cells) sheet->Cells->ConvertFormulasToValues(crossSheetOnly);
}

void TWorkbook::CheckVisibleSheets() {
    const int32_t count = std::min(FSheets->Count(), FGlobals->SheetCount());
    int32_t firstVisible = -1;
    for (int32_t i = 0; i < count; ++i) {
        const bool visible = FGlobals->GetSheetVisible(i) == SheetVisible;
        if (!visible && FSheets->GetSheet(i)->IsSelected())
            XlsMessages::RaiseError(TXlsErr::NoSelectedVisibleSheet);
        if (visible && firstVisible < 0) firstVisible = i;
    }
    if (firstVisible < 0) XlsMessages::RaiseError(TXlsErr::NoVisibleSheets);
    const int32_t tab = FGlobals->GetFirstVisibleTab();
    if (tab < 0 || tab >= count || FGlobals->GetSheetVisible(tab) != SheetVisible) FGlobals->SetFirstVisibleTab(firstVisible);
}

void TWorkbook::EnsureCodeNames() {
    if (!FGlobals->HasVbaProject()) return;
    // Compared upper-cased with the invariant rules on both sides.
    std::set<std::u16string> used;
    used.insert(StringToUpperInvariant(FGlobals->GetCodeName()));
    for (const auto& sheet : *FSheets)
        if (sheet && sheet->CodeName) used.insert(StringToUpperInvariant(sheet->CodeName->GetName()));
    for (int32_t i = 0; i < FSheets->Count(); ++i) {
        TSheet* sheet = FSheets->GetSheet(i);
        if (!sheet || sheet->CodeName || i >= FGlobals->SheetCount()) continue;
        const std::u16string name = FGlobals->GetSheetName(i);
        size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9') --digits;
        const std::u16string prefix = name.substr(0, digits);
        std::u16string number = name.substr(digits);
        // Trailing digits as a number; a long run of them is kept as text until it has to grow.
        uint64_t next = 0;
        bool counting = number.empty();
        while (used.count(StringToUpperInvariant(prefix + number))) {
            if (!counting) {
                next = 0;
                for (char16_t c : number) next = next > UINT64_MAX / 20 ? next : next * 10 + static_cast<uint64_t>(c - u'0');
                counting = true;
            }
            ++next;
            const std::string digitsText = std::to_string(next);
            number.assign(digitsText.begin(), digitsText.end());
        }
        sheet->CodeName = TCodeNameRecord::CreateFromName(prefix + number);
        used.insert(StringToUpperInvariant(prefix + number));
    }
}

} // namespace tabulo
