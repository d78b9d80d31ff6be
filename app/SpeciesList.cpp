// The species-list conversion: sheet "PLOTBASE" to species.dbf, species.fpt and Errors.txt.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tabulo/Errors.h>
#include <tabulo/NumberText.h>
#include <tabulo/Utf.h>
#include <tabulo/AsciiText.h>
#include "app/CellReading.h"
#include "app/ConversionHelpers.h"
#include "app/FormMain.h"
#include "app/GeneralFunctions.h"
#include "app/TableFiles.h"

namespace tabulo {

namespace {

// Thrown past every handler when a SYNONYM cell makes the program end.
struct TEndProgram {};

// The header list's look-up, which ignores case.
bool HasHeader(const std::vector<std::u16string>& headers, std::u16string_view name) {
    for (const std::u16string& h : headers)
        if (AsciiEqualsIgnoreCase(h, name)) return true;
    return false;
}

// Whether a text is a decimal number (digits with a point, an exponent), and if so whether it is
// a whole one, judged on its digits so that no binary rounding makes 7.0000000000000001 whole;
// with the number of digits before its point (1E+20 has 21).
enum class TNumberKind { NotANumber, Whole, Fraction };
TNumberKind KindOfNumber(std::u16string_view text, int64_t& integerDigits) {
    integerDigits = 0;
    const std::u16string_view t = TrimAscii(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    std::u16string digits;  // without the point
    int64_t point = -1;
    for (; i < t.size(); ++i) {
        if (t[i] >= u'0' && t[i] <= u'9') digits += t[i];
        else if (t[i] == u'.' && point < 0) point = static_cast<int64_t>(digits.size());
        else break;
    }
    if (digits.empty()) return TNumberKind::NotANumber;
    if (point < 0) point = static_cast<int64_t>(digits.size());
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
        if (i == t.size()) return TNumberKind::NotANumber;
        int64_t exponent = 0;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
            exponent = std::min<int64_t>(exponent * 10 + (t[i] - u'0'), 1 << 30);
        point += negative ? -exponent : exponent;
    }
    if (i != t.size()) return TNumberKind::NotANumber;
    const size_t lead = std::min(digits.find_first_not_of(u'0'), digits.size());
    integerDigits = std::max<int64_t>(point - static_cast<int64_t>(lead), 0);
    for (size_t k = static_cast<size_t>(std::max<int64_t>(point, 0)); k < digits.size(); ++k)
        if (digits[k] != u'0') return TNumberKind::Fraction;
    return TNumberKind::Whole;
}

// Why a text that the strict integer conversion refuses cannot be a species number: digits too
// many for the field (and for a 32-bit integer), in any notation, a fraction, a whole number in
// another form than plain digits, or no number at all.
std::u16string NotASpeciesNumber(std::u16string_view text, const TDbfField& field) {
    const std::u16string doesNotFit = u"it does not fit a numeric field of width " +
                                      FromAscii(std::to_string(field.Width())) + u" with " +
                                      FromAscii(std::to_string(field.Decimals())) + u" decimals";
    size_t i = text.find_first_not_of(u' ');
    const bool negative = i != std::u16string_view::npos && text[i] == u'-';
    if (i != std::u16string_view::npos && (text[i] == u'+' || text[i] == u'-')) ++i;
    const bool digits = i < text.size() && text.find_first_not_of(u"0123456789", i) == std::u16string_view::npos;
    if (digits) return doesNotFit;
    int64_t integerDigits = 0;
    switch (KindOfNumber(text, integerDigits)) {
    case TNumberKind::Fraction: return u"it is not a whole number";
    case TNumberKind::Whole:
        if (integerDigits + (negative ? 1 : 0) > field.Width()) return doesNotFit;
        return u"a species number is written in digits alone";
    default: return u"it is not a number";
    }
}

// What one run writes: Errors.txt belongs to the tables beside it and is replaced with them.
const std::vector<std::string> SpeciesFiles = {"species.dbf", "species.fpt", "Errors.txt"};

} // namespace

bool TFormMain::CreateSpeciesTable(const std::u16string& folder) {
    namespace fs = std::filesystem;
    fs::path dir(ToUtf8(folder));
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(dir, ec)) fs::create_directory(dir, ec);
    try {
        // Made under a temporary name; the tables of the previous run stay until this one has
        // succeeded. An empty folder is the current folder.
        Species.CreateNew(TemporaryTableFile(dir / "species.dbf"), TDbfTable::FoxProTableType, 10);
        Species.CreateField(u"SPECIES_NR", 'N', 6, 0);
        Species.CreateField(u"LETTERCODE", 'C', 7, 0);
        Species.CreateField(u"SHORTNAME", 'C', 22, 0);
        Species.CreateField(u"ABBREVIAT", 'C', 56, 0);
        Species.CreateField(u"NATIVENAME", 'C', 56, 0);
        if (FView.StoreInFptFile()) Species.CreateField(u"AUTHOR", 'M', 10, 0);
        else Species.CreateField(u"AUTHOR", 'C', 200, 0);
        Species.CreateField(u"SYNONYM", 'L', 1, 0);
        Species.CreateField(u"VALID_NR", 'N', 6, 0);
        Species.CreateField(u"GROUP", 'N', 1, 0);
        Species.CreateField(u"FAMILY", 'N', 3, 0);
        Species.CreateExec();
        Species.SetDatabaseName(dir);
        return true;
    } catch (const std::exception& e) {
        ShowError(NameTheUsersFiles(ExceptionMessage(e), dir, SpeciesFiles));
        return false;
    }
}

void TFormMain::ImportSpeciesList() {
    FErrors.clear();
    FRecordRows.clear();
    const std::u16string fileName = FView.SpeciesListFileName();
    const std::u16string folder = ExtractFilePath(fileName);
    const std::filesystem::path dir(ToUtf8(folder));
    // The workbook is opened first, so that a name typed wrong is told as the workbook's, before
    // the folder is touched or a table is made for it.
    std::unique_ptr<IWorkbookReader> xls = FWorkbooks();
    try {
        xls->Open(fileName);
    } catch (const std::exception& e) {
        ShowError(WorkbookMessage(fileName, e));
        FView.CloseWindow();
        return;
    }
    // From here until the files are in place the set is locked: a run of another copy of the
    // program into this folder stops this one here, before anything is touched.
    std::optional<TTableReplacement> tables(std::in_place, dir, SpeciesFiles, std::vector<std::string>{"species.cdx"});
    if (!CreateSpeciesTable(folder)) return;
    tables->Made("species.dbf");
    if (FView.StoreInFptFile()) tables->Made("species.fpt");

    bool converted = false;
    std::u16string failure;
    try {
        TTableCloser closeSpecies(Species);
        Species.Open(tables->Temporary("species.dbf"));
        std::vector<std::u16string> headers;

        try {
            xls->SetActiveSheetByName(u"PLOTBASE");
        } catch (...) {
            // No such sheet: the workbook's own active sheet is read.
        }
        TSheetCells sheet(*xls, fileName);

        int32_t colSpeciesNr = 0, colSynonym = 0, colValidNr = 0, colAbbreviat = 0;
        const int32_t colCount = xls->ColCount();
        for (int32_t c = 1; c <= colCount; ++c) {
            sheet.RequireSavedResult(1, c);
            std::u16string h(TrimAscii(xls->GetStringFromCell(1, c).Value));
            std::u16string role = AsciiUpperCase(h);
            if (role == u"SPECIES_NR") colSpeciesNr = c;
            else if (role == u"SYNONYM") colSynonym = c;
            else if (role == u"VALID_NR") colValidNr = c;
            else if (role == u"ABBREVIAT") colAbbreviat = c;
            headers.push_back(std::move(h));
        }
        if (colAbbreviat == 0)
            throw Exception(u"Column ABBREVIAT is missing in input file \"" + fileName + u"\": row 1 of its sheet \"" +
                            xls->ActiveSheetName() + u"\" holds " + HeaderList(headers));

        // The field each header writes to, found once: the table's fields do not change.
        std::vector<TDbfField*> headerFields;
        headerFields.reserve(headers.size());
        for (const std::u16string& h : headers) headerFields.push_back(Species.FindField(h));
        TDbfField& fSpeciesNr = Species.FieldByName(u"SPECIES_NR");
        TDbfField& fShortName = Species.FieldByName(u"SHORTNAME");
        TDbfField& fAbbreviat = Species.FieldByName(u"ABBREVIAT");
        TDbfField& fNativeName = Species.FieldByName(u"NATIVENAME");
        TDbfField& fSynonym = Species.FieldByName(u"SYNONYM");
        TDbfField& fValidNr = Species.FieldByName(u"VALID_NR");
        TDbfField& fLetterCode = Species.FieldByName(u"LETTERCODE");
        const bool hasShortName = HasHeader(headers, u"SHORTNAME");
        const bool hasSynonym = HasHeader(headers, u"SYNONYM");
        const bool hasValidNr = HasHeader(headers, u"VALID_NR");
        const bool hasLetterCode = HasHeader(headers, u"LETTERCODE");
        const bool replaceVernacular = FView.ReplaceMissingVernacularNames();

        const int32_t rowCount = xls->RowCount();

        // Every further occurrence of a name is a line of its own. The cells the conversion reads
        // are checked here, row by row, so that a formula no program calculated is named before
        // anything is written of it: a name whose formula shows nothing would else be a row left
        // out.
        std::unordered_set<std::u16string> names;
        for (int32_t r = 2; r <= rowCount; ++r) {
            Progress(r, rowCount);
            sheet.RequireSavedResult(r, colAbbreviat);
            TRichString shown = xls->GetStringFromCell(r, colAbbreviat);
            if (IsEmptyRichText(shown)) continue;
            for (size_t i = 0; i < headerFields.size(); ++i)
                if (headerFields[i] && static_cast<int32_t>(i + 1) != colAbbreviat)
                    sheet.RequireSavedResult(r, static_cast<int32_t>(i + 1));
            std::u16string& a = shown.Value;
            if (a.empty()) continue;
            if (names.contains(a)) {
                FErrors += a + u" exists more than once\r\n";
            } else {
                if (colSpeciesNr > 0) {
                    const std::u16string nr =
                        sheet.WholeNumberText(r, colSpeciesNr, xls->GetStringFromCell(r, colSpeciesNr).Value, fSpeciesNr);
                    int32_t number = 0;
                    if (!TryParseInt32(nr, number))
                        RefuseCellValue(EConvertError(u"Field SPECIES_NR cannot take the value '" + nr + u"': " +
                                                      NotASpeciesNumber(nr, fSpeciesNr)),
                                        r, colSpeciesNr);
                }
                names.insert(std::move(a));
            }
        }

        TCharactersNotStored notStored;
        TValuesCut cut;
        // The whole values of names and of the sheet's letter codes that their fields cut, by
        // record: a cut may make two of them one.
        std::unordered_map<size_t, std::u16string> cutNames, cutCodes;
        auto told = [&] {
            for (std::u16string& line : cut.TakeLines()) FErrors += line + u"\r\n";
        };
        for (int32_t r = 2; r <= rowCount; ++r) {
            Progress(r, rowCount);
            if (IsEmptyRichText(xls->GetStringFromCell(r, colAbbreviat))) continue;
            Species.AppendBlank();
            const size_t record = FRecordRows.size();
            // The SYNONYM cell's value, when it has one: its row's numbers are compared once the
            // row is written, as its fields hold them.
            std::optional<bool> synonymCell;
            for (size_t i = 0; i < headers.size(); ++i) {
                const int32_t c = static_cast<int32_t>(i + 1);
                const std::u16string& h = headers[i];
                TRichString cell = xls->GetStringFromCell(r, c);
                if (IsEmptyRichText(cell) || headerFields[i] == nullptr) continue;
                TDbfField& field = *headerFields[i];
                try {
                    if (h == u"ABBREVIAT") {
                        std::u16string_view name = TrimAscii(cell.Value);
                        field.SetAsString(name);
                        notStored.Check(Species, field, name, r, c);
                        if (cut.Check(field, name, r, c)) cutNames.emplace(record, name);
                        if (!hasShortName) {
                            const std::u16string shortName = MakeShortName(name);
                            fShortName.SetAsString(shortName);
                            cut.Check(fShortName, shortName, r, c, u"the short name formed of its name");
                        }
                    } else if (h == u"SYNONYM") {
                        TCellValue value = xls->GetCellValue(r, colSynonym);
                        // A formula counts as the value it shows: LibreOffice writes logical cells
                        // as =TRUE() and =FALSE().
                        if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.FormulaResult);
                        if (value.IsBoolean()) {
                            field.SetAsBoolean(value.AsBoolean());
                        } else if (value.IsString()) {
                            std::u16string u = AsciiUpperCase(value.AsString().Value);
                            field.SetAsBoolean(u == u"TRUE" || u == u"Y");
                        } else {
                            ShowError(u"Not a correct logical value (e.g. TRUE/FALSE) in column SYNONYM; row " +
                                      RowText(r));
                            throw TEndProgram();
                        }
                        if (colSpeciesNr == 0 || colValidNr == 0)
                            throw Exception(u"Row " + RowText(r) + u", column " + ColumnLetters(c) + u": " +
                                            (colSpeciesNr == 0 && colValidNr == 0 ? u"Columns SPECIES_NR and VALID_NR are"
                                             : colSpeciesNr == 0                  ? u"Column SPECIES_NR is"
                                                                                  : u"Column VALID_NR is") +
                                            u" missing in input file \"" + fileName +
                                            u"\": a SYNONYM is checked against the SPECIES_NR and VALID_NR of its "
                                            u"row; row 1 of its sheet \"" + xls->ActiveSheetName() + u"\" holds " +
                                            HeaderList(headers));
                        synonymCell = field.AsBoolean();
                    } else if (field.DataType() == 'N') {
                        field.SetAsString(sheet.WholeNumberText(r, c, cell.Value, field));
                    } else {
                        std::u16string text(TrimAscii(cell.Value));
                        size_t times = text.find(u'\u00D7');
                        if (times != std::u16string::npos) text[times] = u'x';
                        field.SetAsString(text);
                        notStored.Check(Species, field, text, r, c);
                        if (cut.Check(field, text, r, c) && &field == &fLetterCode) cutCodes.emplace(record, text);
                    }
                } catch (const EDbfError& e) {
                    RefuseCellValue(e, r, c);
                }
            }
            told();
            if (synonymCell) {
                // As the fields hold them: " 5 " and 5 shown as "5.0" are the number 5.
                const bool same = fSpeciesNr.AsString() == fValidNr.AsString();
                if (same && *synonymCell)
                    FErrors += u"Row " + RowText(r) + u": In case of a synonym, SPECIES_NR and VALID_NR may not be the same\r\n";
                else if (!same && !*synonymCell)
                    FErrors += u"Row " + RowText(r) +
                               u": In case of an accepted taxon, SPECIES_NR and VALID_NR may not be different\r\n";
            }
            if (!hasSynonym) fSynonym.SetAsBoolean(false);
            if (fNativeName.AsString().empty() && replaceVernacular) fNativeName.SetAsString(fAbbreviat.AsString());
            if (!hasValidNr) {
                fValidNr.SetAsInteger(fSpeciesNr.AsInteger());
            } else if (TrimAscii(xls->GetStringFromCell(r, colValidNr).Value).empty()) {
                FErrors += u"Row " + RowText(r) + u": VALID_NR may not be empty\r\n";
            }
            Species.Commit();
            FRecordRows.push_back(r);
        }
        for (const std::u16string& line : notStored.Lines()) FErrors += line + u"\r\n";
        // Two names, or two of the sheet's codes of accepted taxa, that the cut has made one.
        if (!cutNames.empty() || (hasLetterCode && !cutCodes.empty())) {
            TValuesMadeEqual sameNames(u"ABBREVIAT", false), sameCodes(u"LETTERCODE", true);
            size_t record = 0;
            for (Species.First(); !Species.Eof(); Species.Next(), ++record) {
                const int32_t row = FRecordRows[record];
                if (!cutNames.empty()) {
                    const std::u16string kept = fAbbreviat.AsString();
                    auto whole = cutNames.find(record);
                    sameNames.Add(row, whole == cutNames.end() ? kept : whole->second, kept);
                }
                if (!cutCodes.empty() && !fSynonym.AsBoolean()) {
                    const std::u16string kept = fLetterCode.AsString();
                    auto whole = cutCodes.find(record);
                    sameCodes.Add(row, whole == cutCodes.end() ? kept : whole->second, kept);
                }
            }
            for (TValuesMadeEqual* same : {&sameNames, &sameCodes})
                for (const std::u16string& line : same->TakeLines()) FErrors += line + u"\r\n";
        }

        if (!HasHeader(headers, u"LETTERCODE")) AssignLetterCodes();
        ResolveSynonyms();
        Species.Flush();
        converted = true;
    } catch (const TEndProgram&) {
        // The new files are dropped; those of the previous run stay as they were.
        FView.TerminateProgram();
        return;
    } catch (const std::exception& e) {
        failure = tables->Message(e);
    }
    // The table is closed by now. A run that failed leaves the files of the previous run as they
    // were, its Errors.txt included: the lines collected so far belong to no tables.
    if (converted) {
        if (!FErrors.empty()) {
            try {
                SaveStringToFile(FromUtf8(tables->Temporary("Errors.txt").string()), FErrors);
            } catch (const EFileError& e) {
                throw EFileError(tables->Message(e));
            }
            tables->Made("Errors.txt");
        }
        // The new tables and their Errors.txt (or none, when no lines were collected) together.
        tables->Commit();
    }
    // The run is over before a box waits for the user: another copy of the program may convert
    // into this folder meanwhile.
    tables.reset();
    if (!converted) ShowError(failure);
    else if (!FErrors.empty()) ShowWarning(u"Errors have been found.\nPlease check the file 'Errors.txt'");
    FView.CloseWindow();
}

} // namespace tabulo
