#pragma once
// The main form's logic: the species-list and ecology-database conversions, the two table
// components they write through and the collected error lines. The form's controls are reached
// through IFormMainView, which the Qt window implements; tests implement it without a display.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tabulo/DbfTable.h>
#include "app/WorkbookReader.h"

namespace tabulo {

class TCharactersNotStored;
class TSheetCells;

// What the conversions need of the window.
class IFormMainView {
public:
    virtual ~IFormMainView() = default;
    // The texts of edtSpecieslist and edtEcodbase, as they stand.
    virtual std::u16string SpeciesListFileName() const = 0;
    virtual std::u16string EcodbaseFileName() const = 0;
    // chkStoreInFptFile and chkReplaceMissingVernacularNames.
    virtual bool StoreInFptFile() const = 0;
    virtual bool ReplaceMissingVernacularNames() const = 0;
    // The progress bar, 0..100; it repaints at once when the value changes.
    virtual void SetProgress(int percent) = 0;
    // Lets the user see the finished bar before the window goes.
    virtual void Pause(int milliseconds) = 0;
    // Closes the main window, which ends the program.
    virtual void CloseWindow() = 0;
    // Ends the program at once.
    virtual void TerminateProgram() = 0;
};

// An accepted taxon as the synonyms take it over.
struct TTaxon {
    int32_t species_nr = 0;
    std::u16string lettercode;
    std::u16string shortname;
    std::u16string abbreviat;
    std::u16string author;
    int32_t famno = 0;
    int32_t groupno = 0;
};

// One sheet column of the ecology conversion.
struct TColumn {
    std::u16string Name;  // trimmed, ASCII upper-cased header; empty for an empty header cell
    int32_t Width = 1;    // the length of the longest value, at least 1
};

// A short name of at most 22 characters (or one blank per word when a name has more than 22
// words) for a scientific name: rank words abbreviated, then every word cut to the same length.
std::u16string MakeShortName(std::u16string_view name);

class TFormMain {
public:
    TFormMain(IFormMainView& view, TWorkbookReaderFactory workbooks);
    TFormMain(const TFormMain&) = delete;
    TFormMain& operator=(const TFormMain&) = delete;

    // The species conversion (command "Quorrel"): the sheet "PLOTBASE" of the workbook named by
    // edtSpecieslist becomes species.dbf (and species.fpt) in its folder, with Errors.txt.
    void ImportSpeciesList();
    bool CreateSpeciesTable(const std::u16string& folder);
    void AssignLetterCodes();
    void ResolveSynonyms();

    // The ecology conversion (command "Create ecodbase"): the active sheet of the workbook named
    // by edtEcodbase becomes ecodbase.dbf in its folder.
    void CreateEcodbase();
    bool CreateEcodbaseTable(const std::u16string& folder, const std::vector<TColumn>& columns);

    const std::u16string& Errors() const { return FErrors; }

    // The form's two table components.
    TDbfTable Species{u"Species"};
    TDbfTable Ecodbase{u"Ecodbase"};

private:
    void Progress(int64_t done, int64_t total);
    // The rows of the ecology table, written to the new table's file and flushed.
    void WriteEcodbaseRows(TSheetCells& sheet, IWorkbookReader& xls, const std::vector<TColumn>& columns,
                           int32_t colSpeciesNr, const std::filesystem::path& table, TCharactersNotStored& notStored);

    IFormMainView& FView;
    TWorkbookReaderFactory FWorkbooks;
    std::u16string FErrors;
    // The sheet row of each record of the species table, for the lines of Errors.txt.
    std::vector<int32_t> FRecordRows;
    // The sheet whose header row the ecology conversion has read, as messages name it.
    std::u16string FHeaderPlace;
    int FLastProgress = -1;
};

// The folder part of a file name: up to and including its last path delimiter ("" without one).
std::u16string ExtractFilePath(std::u16string_view fileName);

} // namespace tabulo
