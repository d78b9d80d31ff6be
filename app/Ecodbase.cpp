// The ecology-database conversion: the active sheet to ecodbase.dbf.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tabulo/Errors.h>
#include <tabulo/Utf.h>
#include <tabulo/AsciiText.h>
#include "app/CellReading.h"
#include "app/ConversionHelpers.h"
#include "app/FormMain.h"
#include "app/GeneralFunctions.h"
#include "app/TableFiles.h"

namespace tabulo {

namespace {

constexpr int32_t MaxCharacterWidth = 254;

// A column that becomes a character field of its own.
bool HasField(const TColumn& column) { return !column.Name.empty() && column.Name != u"SPECIES_NR"; }

} // namespace

bool TFormMain::CreateEcodbaseTable(const std::u16string& folder, const std::vector<TColumn>& columns) {
    namespace fs = std::filesystem;
    fs::path dir(ToUtf8(folder));
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(dir, ec)) fs::create_directory(dir, ec);
    try {
        // Made under a temporary name; the table of the previous run stays until this one has
        // succeeded.
        Ecodbase.CreateNew(TemporaryTableFile(dir / "ecodbase.dbf"), TDbfTable::FoxProTableType,
                           static_cast<int>(columns.size()));
        Ecodbase.CreateField(u"SPECIES_NR", 'N', 5, 0);
        for (size_t i = 0; i < columns.size(); ++i) {
            if (!HasField(columns[i])) continue;
            try {
                Ecodbase.CreateField(columns[i].Name, 'C', columns[i].Width, 0);
            } catch (const EDbfError& e) {
                // The header the table refuses, with every column that gives that name.
                std::vector<std::u16string> letters;
                for (size_t k = 0; k < columns.size(); ++k)
                    if (columns[k].Name == columns[i].Name)
                        letters.push_back(ColumnLetters(static_cast<int32_t>(k + 1)));
                std::u16string named = letters.size() == 1 ? u"column " : u"columns ";
                for (size_t k = 0; k < letters.size(); ++k)
                    named += (k == 0 ? u"" : k + 1 == letters.size() ? u" and " : u", ") + letters[k];
                throw EDbfError(e.Message() + u" (" + named + u" of " +
                                (FHeaderPlace.empty() ? std::u16string(u"the sheet") : FHeaderPlace) + u")");
            }
        }
        Ecodbase.CreateExec();
        Ecodbase.SetDatabaseName(dir);
        return true;
    } catch (const std::exception& e) {
        ShowError(NameTheUsersFiles(ExceptionMessage(e), dir, {"ecodbase.dbf"}));
        return false;
    }
}

void TFormMain::CreateEcodbase() {
    FHeaderPlace.clear();
    std::unique_ptr<IWorkbookReader> xls = FWorkbooks();
    std::vector<TColumn> columns;
    const std::u16string fileName = FView.EcodbaseFileName();
    // Made once the workbook has been read; whatever ends this method, the table is closed before
    // it goes, and unless the run completes, the new table is dropped and the previous one stays.
    std::optional<TTableReplacement> tables;
    TTableCloser closeEcodbase(Ecodbase);

    try {
        xls->Open(fileName);
    } catch (const std::exception& e) {
        throw ETabuloException(WorkbookMessage(fileName, e));
    }

    TSheetCells sheet(*xls, fileName);
    int32_t colSpeciesNr = 0;
    const int32_t colCount = xls->ColCount();
    for (int32_t c = 1; c <= colCount; ++c) {
        sheet.RequireSavedResult(1, c);
        TColumn column;
        column.Name = AsciiUpperCase(TrimAscii(xls->GetStringFromCell(1, c).Value));
        if (column.Name == u"SPECIES_NR") colSpeciesNr = c;
        columns.push_back(std::move(column));
    }
    FHeaderPlace = SheetPlace(xls->ActiveSheetName(), fileName);
    if (colSpeciesNr == 0) {
        std::vector<std::u16string> names;
        for (const TColumn& column : columns) names.push_back(column.Name);
        ShowError(u"Field 'SPECIES_NR' is missing: row 1 of " + FHeaderPlace + u" holds " + HeaderList(names));
        return;
    }

    // A formula no program calculated is named before anything is made of the sheet: a species
    // number whose formula shows nothing would else be a row left out.
    const int32_t rowCount = xls->RowCount();
    try {
        for (int32_t r = 2; r <= rowCount; ++r) {
            sheet.RequireSavedResult(r, colSpeciesNr);
            if (IsEmptyRichText(xls->GetStringFromCell(r, colSpeciesNr))) continue;
            for (size_t i = 0; i < columns.size(); ++i)
                if (!columns[i].Name.empty() && static_cast<int32_t>(i + 1) != colSpeciesNr)
                    sheet.RequireSavedResult(r, static_cast<int32_t>(i + 1));
        }
    } catch (const Exception& e) {
        ShowError(e.Message());
        return;
    }

    // Each field is as wide as the longest text that will be written to it: the displayed text
    // as it stands, blanks included, so that nothing of a value is cut off.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!HasField(columns[i])) continue;
        // The first row that holds the longest value: where the user finds it.
        int32_t longestRow = 0;
        for (int32_t r = 2; r <= rowCount; ++r) {
            size_t length = xls->GetStringFromCell(r, static_cast<int32_t>(i + 1)).Value.size();
            if (length > static_cast<size_t>(columns[i].Width)) {
                columns[i].Width = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
                longestRow = r;
            }
        }
        if (columns[i].Width > MaxCharacterWidth) {
            ShowError(u"Row " + RowText(longestRow) + u", column " + ColumnLetters(static_cast<int32_t>(i + 1)) +
                      u": Column " + columns[i].Name + u" holds a value of " +
                      FromAscii(std::to_string(columns[i].Width)) + u" characters; a character field holds at most " +
                      FromAscii(std::to_string(MaxCharacterWidth)));
            return;
        }
    }

    // From here until the table is in place it is locked: a run of another copy of the program
    // into this folder stops this one here, before anything is touched.
    tables.emplace(std::filesystem::path(ToUtf8(ExtractFilePath(fileName))), std::vector<std::string>{"ecodbase.dbf"},
                   std::vector<std::string>{"ecodbase.cdx"});
    if (!CreateEcodbaseTable(ExtractFilePath(fileName), columns)) return;
    tables->Made("ecodbase.dbf");

    // What fails while the table is written names the table the user knows, not its temporary name
    // (a full disk, a value the table refuses).
    TCharactersNotStored notStored;
    try {
        WriteEcodbaseRows(sheet, *xls, columns, colSpeciesNr, tables->Temporary("ecodbase.dbf"), notStored);
    } catch (const EDbfError& e) {
        throw EDbfError(tables->Message(e));
    } catch (const EFileError& e) {
        throw EFileError(tables->Message(e));
    }
    FView.Pause(500);
    xls.reset();
    columns.clear();
    tables->Commit();
    // The run is over before a box waits for the user.
    tables.reset();
    if (!notStored.Empty()) {
        std::u16string message;
        for (const std::u16string& line : notStored.Lines()) message += (message.empty() ? u"" : u"\n") + line;
        ShowWarning(message);
    }
    FView.CloseWindow();
}

void TFormMain::WriteEcodbaseRows(TSheetCells& sheet, IWorkbookReader& xls, const std::vector<TColumn>& columns,
                                  int32_t colSpeciesNr,
                                  const std::filesystem::path& table, TCharactersNotStored& notStored) {
    Ecodbase.Open(table);
    // The field of each named column, found once.
    std::vector<TDbfField*> fields(columns.size(), nullptr);
    for (size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].Name.empty()) fields[i] = &Ecodbase.FieldByName(columns[i].Name);

    const int32_t rows = xls.RowCount();
    for (int32_t r = 2; r <= rows; ++r) {
        Progress(r, rows);
        if (IsEmptyRichText(xls.GetStringFromCell(r, colSpeciesNr))) continue;
        Ecodbase.AppendBlank();
        const int32_t cols = std::min<int32_t>(xls.ColCount(), static_cast<int32_t>(columns.size()));
        for (int32_t c = 1; c <= cols; ++c) {
            if (!fields[c - 1]) continue;
            try {
                const std::u16string value = xls.GetStringFromCell(r, c).Value;
                TDbfField& field = *fields[c - 1];
                // The species number is the number typed, whatever its format shows of it.
                if (field.DataType() == 'N') {
                    field.SetAsString(sheet.WholeNumberText(r, c, value, field));
                    continue;
                }
                field.SetAsString(value);
                notStored.Check(Ecodbase, field, value, r, c);
            } catch (const EDbfError& e) {
                RefuseCellValue(e, r, c);
            }
        }
        Ecodbase.Commit();
    }

    Ecodbase.Flush();
    Ecodbase.Close();
}

} // namespace tabulo
