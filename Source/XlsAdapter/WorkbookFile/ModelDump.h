#pragma once
// What the model holds of a workbook, as one JSON document: keys in a fixed order, arrays in model
// order, texts in UTF-8, numbers in the shortest form that reads back the same double, cells and
// ranges in A1 form, sheets, rows and columns 1-based, sizes in the model's own units. A facet
// whose model is not built yet is null, an empty one []. Nothing depends on the culture in force.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Source/XlsAdapter/WorkbookFile/LoadReports.h"

namespace tabulo {

class TStream;
class TXlsFile;

struct TModelDumpOptions {
    // Empty: every sheet; digits: that 1-based sheet; anything else: the sheet of that name.
    std::u16string Sheet;
    // Every stored cell of each sheet dumped, under "cells".
    bool Cells = false;
    // With Cells, each formula cell also lists its formula as public tokens.
    bool Tokens = false;
    // Indented over several lines instead of one line.
    bool Pretty = false;
    // The file opened as delimited text, in that code page, every column kept as text when asked.
    bool Text = false;
    char16_t TextDelimiter = u'\t';
    int32_t TextCodePage = 65001;
    bool KeepText = false;
    // The file opened in virtual mode: "cells" lists what the read events handed over.
    bool Virtual = false;
    // Edits applied in order after opening, before the dump (ApplyDumpEdits); empty: none.
    std::u16string Edit;
    // The workbook opened with the file object's RecoveryMode on.
    bool Recovery = false;
    // Every formula text the workbook hands out (cells, whether dumped or not, names, rule and
    // validation formulas, chart links, object formulas) is parsed back by the library's formula
    // parser for its sheet and cell, after the rest of the document is made; "formulaCheck" lists
    // the texts that do not read back.
    bool CheckFormulas = false;
    // With CheckFormulas, "formulaCheck" also lists every text with the BIFF8 token bytes it
    // compiles to, so that a damage sweep can tell a changed formula the file really writes from
    // one the reader made up.
    bool FormulaBytes = false;
};

// Applies edits separated by ";" to the open workbook, 1-based, RANGE and CELL in A1 form, SHEET a
// number or a name: insert-rows SHEET ROW N, delete-rows SHEET ROW N, insert-cols SHEET COL N,
// delete-cols SHEET COL N (COL a number or letters), insert-range SHEET RANGE N down|right,
// delete-range SHEET RANGE up|left, clear-range SHEET RANGE all|values|formats, move-range SHEET
// RANGE CELL, copy-range SHEET RANGE CELL N (N copies over what is there, one below the other),
// insert-sheets BEFORE N, copy-sheet SHEET BEFORE, delete-sheets SHEET N. An Exception naming the edit for one it cannot read; the
// library's error for an edit the workbook refuses.
void ApplyDumpEdits(TXlsFile& file, std::u16string_view edits);

// Writes the document of an open workbook, ended by a line break. fileName is what its "file" key
// says; its last key, "reports", lists the reports given (null without any list). The library's
// errors pass through (a sheet that --sheet names and the workbook lacks, a workbook that is not
// open); nothing is written then.
void DumpModel(TXlsFile& file, std::u16string_view fileName, const TModelDumpOptions& options, std::ostream& out,
               const std::vector<TLoadReport>* reports = nullptr);

// The document of a file the library refused: {"file": ..., "error": {"kind": "core", "adapter"
// or "other", "code": n or null, "message": ...}}, ended by a line break.
void DumpModelError(std::u16string_view fileName, const std::exception& error, const TModelDumpOptions& options,
                    std::ostream& out);

// Opens the file (with the password, when given) into a new workbook-file object and writes its
// document, or the error document when opening or dumping fails. False after an error document.
// Every report the trace hears meanwhile goes into the document's "reports" and, when reports is
// given, into that list as well (also after an error document, which has no "reports").
bool DumpWorkbookFile(const std::filesystem::path& path, std::u16string_view fileName,
                      const std::optional<std::u16string>& password, const TModelDumpOptions& options,
                      std::ostream& out, std::vector<TLoadReport>* reports = nullptr);
// The same for a workbook in a stream, opened with automatic format detection.
bool DumpWorkbookStream(TStream& stream, std::u16string_view fileName, const std::optional<std::u16string>& password,
                        const TModelDumpOptions& options, std::ostream& out,
                        std::vector<TLoadReport>* reports = nullptr);

} // namespace tabulo
