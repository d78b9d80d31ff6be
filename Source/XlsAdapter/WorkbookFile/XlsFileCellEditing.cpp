// Writing cells: typed values, formulas as text, and texts converted as a user typed them.
#include <algorithm>

#include "Source/Core/Foundation/CaseFolding.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Values/DateSerial.h"
#include "Source/Core/Values/TextToNumber.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Formulas/FormulaRecord.h"
#include "Source/XlsAdapter/Formulas/SharedFormulas.h"
#include "Source/XlsAdapter/Model/CellList.h"
#include "Source/XlsAdapter/Model/FormatRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/SteadyImport.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

namespace {

// The currency format the regional settings give a typed amount; decimals only when the text
// had a decimal separator.
std::u16string CurrencyFormatText(const TFormatSettings& fs, bool withDecimals) {
    // With two currency decimals and a separator in the typed text this becomes "###,###.00";
    // without the separator it stays "###,###".
    std::u16string n = u"###,###";
    if (withDecimals && fs.CurrencyDecimals > 0) n += u"." + std::u16string(fs.CurrencyDecimals, u'0');
    const std::u16string& c = fs.CurrencyString;
    const std::u16string b = u"\\ ";
    const std::u16string r = u";[Red]";
    const std::u16string paren = u"_);[Red]\\(";
    std::u16string positive;
    switch (fs.CurrencyFormat) {
    case 1: positive = n + c; break;
    case 2: positive = c + b + n; break;
    case 3: positive = n + b + c; break;
    default: positive = c + n; break;
    }
    std::u16string negative;
    // The negative section is red in each pattern. Pattern 1 with "$" adds ";[Red]-$###,###". The
    // bracketed patterns start with "_)", which still belongs to the positive section: it leaves a
    // gap as wide as a closing bracket, so positive and negative amounts line up.
    switch (fs.NegCurrFormat) {
    case 1: negative = r + u"-" + c + n; break;
    case 2: negative = r + c + u"-" + n; break;
    case 3: negative = r + c + n + u"-"; break;
    case 4: negative = paren + n + c + u"\\)"; break;
    case 5: negative = r + u"-" + n + c; break;
    case 6: negative = r + n + u"-" + c; break;
    case 7: negative = r + n + c + u"-"; break;
    case 8: negative = r + u"-" + n + b + c; break;
    case 9: negative = r + u"-" + c + b + n; break;
    case 10: negative = r + n + b + c + u"-"; break;
    case 11: negative = r + c + b + n + u"-"; break;
    case 12: negative = r + c + b + u"-" + n; break;
    case 13: negative = r + n + u"-" + b + c; break;
    case 14: negative = paren + c + b + n + u"\\)"; break;
    case 15: negative = paren + n + b + c + u"\\)"; break;
    default: negative = paren + c + n + u"\\)"; break;
    }
    return positive + negative;
}

// A culture without a designator of its own falls back to the message table. Only a to z are
// raised, in the same way as the typed text in DateTimeBuiltInFormat, so the two can be compared
// directly.
std::u16string UpperDesignator(const std::u16string& regional, int32_t tableIndex) {
    std::u16string s = regional.empty() ? std::u16string(TbuMessageTable[tableIndex]) : regional;
    std::transform(s.begin(), s.end(), s.begin(), [](char16_t ch) -> char16_t {
        return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
    });
    return s;
}

// The built-in format a typed date or time gets, by the separators it holds.
int32_t DateTimeBuiltInFormat(std::u16string_view text, const TFormatSettings& fs) {
    // Date separators are counted first. Time separators are then counted over the whole text,
    // unless a fourth date separator is found, in which case counting starts just after it. Both
    // counts are capped at three, as the choices below need no more.
    int32_t dates = 0;
    size_t timeFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != fs.DateSeparator) continue;
        if (++dates == 4) {
            timeFrom = i + 1;
            break;
        }
    }
    const int32_t d = std::min(dates, 3);
    int32_t t = 0;
    for (size_t i = timeFrom; i < text.size() && t < 3; ++i)
        if (text[i] == fs.TimeSeparator) ++t;
    // With "/" and ":" as separators, "1/2/2024" counts two and none and gets 14, while "1/2/2024
    // 10:30" counts two and one and gets 22. A single date separator without a time gets 17. A
    // text with neither separator gets 22.
    if (d >= 2) return t == 0 ? 14 : 22;
    if (d == 1) return t == 0 ? 17 : 22;
    if (t == 0) return 22;
    std::u16string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t ch) -> char16_t {
        return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
    });
    const std::u16string am = UpperDesignator(fs.TimeAMString, 2);
    const std::u16string pm = UpperDesignator(fs.TimePMString, 3);
    // The search starts at the second character, so a designator at the very start of the text
    // does not count.
    const auto after1 = [&](const std::u16string& designator) {
        return !designator.empty() && upper.size() > 1 && upper.find(designator, 1) != std::u16string::npos;
    };
    const bool designated = after1(am) || after1(pm);
    // Only times without a date separator get here. "10:30" has one separator and gets 20, or 18
    // with a designator; "10:30:05" has two and gets 21, or 19 with one.
    if (t == 1) return designated ? 18 : 20;
    return designated ? 19 : 21;
}

} // namespace

// ---- typed values ----

void TXlsFile::SetCellValue(int32_t row, int32_t col, int32_t xf, const TCellValue& value) {
    CheckFileOpen();
    SetCellValueOnSheet(FActiveSheet, row, col, xf, value);
}

void TXlsFile::SetCellValueOnSheet(int32_t sheet, int32_t row, int32_t col, int32_t xf, const TCellValue& value) {
    CheckFileOpen();
    // Every argument is checked, and the cell list found, before anything is marked or written, so
    // a refused call leaves the workbook as it was.
    CheckRowAndCol(row, col);
    CheckSheet(sheet);
    CheckCellInFileGrid(row, col);
    TCellList* cells = CellsOf(sheet);
    // A chart sheet holds no cells to write.
    if (!cells) XlsMessages::RaiseError(TXlsErr::InternalError);
    // Constants set this as well as formulas, since results stored with other formulas may depend
    // on the cell being written.
    FNeedsRecalc = true;
    const int32_t r = row - 1, c = col - 1;
    // Formulas have to be parsed, and may fill a whole range, so they take their own path. Strings
    // are passed with their rich text and the KeepEmptyStrings setting; the other kinds go to the
    // list as they are.
    switch (value.Kind) {
    case TCellType::Formula: SetFormulaValue(*cells, sheet, r, c, xf, value); break;
    case TCellType::StringValue: cells->SetRichStringValue(r, c, xf, value.RichText, KeepEmptyStrings); break;
    default: cells->SetCellValue(r, c, xf, value); break;
    }
}

namespace {

// The token is moved into a vector first, because an initializer list would have to copy it.
std::unique_ptr<TParsedTokenList> OneToken(TParsedTokenPtr token) {
    std::vector<TParsedTokenPtr> tokens;
    tokens.push_back(std::move(token));
    return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// Only blanks are taken off, not tabs or line breaks. The result is a view into the caller's text
// and is valid only as long as that text.
std::u16string_view Trimmed(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

// The two input cells of a data-table text "{=TABLE(row input,column input)}", written in the
// reference style (A1 or R1C1, relative parts counted from the 0-based cell); false for any other
// text. An empty or unreadable input is an empty address.
bool ReadTableText(std::u16string_view text, int32_t style, int32_t row, int32_t col, TCellAddress& rowInput,
                   TCellAddress& colInput) {
    constexpr std::u16string_view head = u"{=TABLE(";
    // The two extra characters leave room for the closing ")}", so head and tail cannot overlap
    // and the length of the inner part cannot go below zero. "{=TABLE(B1,A2)}" has 15 characters:
    // 8 of head, 2 of tail and the 5 of "B1,A2". The head is matched in any letter case.
    if (text.size() < head.size() + 2 || !EqualsLowerCase(text.substr(0, head.size()), head) || !text.ends_with(u")}"))
        return false;
    const std::u16string_view inner = text.substr(head.size(), text.size() - head.size() - 2);
    const size_t comma = inner.find(u',');
    // Exactly one comma is required. "{=TABLE(B1)}" is therefore not taken as a data table, and
    // the caller goes on to read it as an array formula.
    if (comma == std::u16string_view::npos || inner.find(u',', comma + 1) != std::u16string_view::npos) return false;
    // A failure while reading one input, thrown or returned, ends as an empty address, so one bad
    // input does not make the whole text something else.
    const auto read = [&](std::u16string_view part) {
        part = Trimmed(part);
        TCellAddress address;
        TCellAddress::TParseInfo info;
        try {
            // A whole row or column ("R2", "C3") is no input cell.
            if (!part.empty() && address.TryParse(part, style, row + 1, col + 1, false, &info) && !info.NoRowPart &&
                !info.NoColPart)
                return address;
        } catch (const Exception&) {
        }
        return TCellAddress::Clear();
    };
    // Order matters: the row input comes first. "{=TABLE(,A2)}" gives an empty row input and A2 as
    // the column input.
    rowInput = read(inner.substr(0, comma));
    colInput = read(inner.substr(comma + 1));
    return true;
}

} // namespace

void TXlsFile::SetFormulaValue(TCellList& cells, int32_t sheet, int32_t row, int32_t col, int32_t xf,
                               const TCellValue& value) {
    // Cells of arrays and data tables read as "={=...}"; written back, that is the "{=...}" form.
    const std::u16string& read = value.RichText.Value;
    const std::u16string text = read.starts_with(u"={") && read.ends_with(u"}") ? read.substr(1) : read;
    const TFormulaSpan& span = value.FormulaSpan;
    // Cells of an array or data table other than its first one are written with it.
    const bool first = span.IsTopLeft();
    // A span of zero counts as one cell. A span of 3 rows by 2 columns at 0-based row 4, column 1
    // covers rows 4 to 6 and columns 1 to 2.
    const TXlsCellRange range =
        TXlsCellRange::Create(row, col, row + std::max(span.RowCount(), 1) - 1, col + std::max(span.ColCount(), 1) - 1);
    // The range must end inside the grid before any cell is written. The error reports the 1-based
    // index, hence the + 1.
    if (range.Bottom > TbuConsts::MaxRowCount - 1) TbuMessages::RaiseError(TTbuErr::InvalidRowIndex, {range.Bottom + 1});
    if (range.Right > TbuConsts::MaxColumnCount - 1)
        TbuMessages::RaiseError(TTbuErr::InvalidColumnIndex, {range.Right + 1});
    TCellAddress rowInput, colInput;
    // Tested before the array case, because a data-table text also starts with a brace and would
    // otherwise go to the formula parser.
    if (ReadTableText(text, FormulaReferenceStyle == 1 ? rsR1C1 : rsA1, row, col, rowInput, colInput)) {
        // Any other cell of the table only takes its format here; its contents were or will be
        // written with the top-left cell, so replaying a table cell by cell does not break it up.
        if (!first) return cells.SetCellFormat(row, col, xf);
        WriteDataTable(cells, range, rowInput, colInput, xf);
        return;
    }
    const bool array = text.size() > 1 && text[0] == u'{';
    if (array && !first) return cells.SetCellFormat(row, col, xf);
    // Parsed before anything changes: a text that does not parse leaves the cells as they were.
    SetUnsupportedFormulaCell(TCellAddress::CreateOnSheet(Globals().GetSheetName(sheet - 1), row + 1, col + 1,
                                                          false, false));
    std::u16string source = text;
    // The outer braces are not part of the formula: "{=A1:A3}" is parsed as "=A1:A3". A missing
    // closing brace is tolerated, so only the opening one is then dropped.
    if (array) source = text.size() > 2 && text.back() == u'}' ? text.substr(1, text.size() - 2) : text.substr(1);
    auto parser = TFormulaConvertTextToInternal::Create(*this, sheet, source);
    if (FormulaReferenceStyle == 1) parser->SetR1C1(true);
    // The parser takes the 0-based cell as the point from which relative references are counted.
    parser->SetBaseCell(row, col);
    parser->Parse();
    if (!array) {
        cells.SetFormulaRecord(row, col, xf,
                               TFormulaRecord::CreateFromTokens(row, col, parser->GetParsedTokens(), value.FormulaResult));
        return;
    }
    // The parsed tokens can be moved only once, so they go to the top-left cell alone. Every cell
    // of the range, that one included, gets a single token pointing at the top-left cell.
    std::unique_ptr<TParsedTokenList> arrayTokens = parser->GetParsedTokens();
    // Running from the bottom right to the top left makes the top-left cell, which carries the
    // array formula, the last one written.
    for (int32_t r = range.Bottom; r >= range.Top; --r)
        for (int32_t c = range.Right; c >= range.Left; --c) {
            auto cellTokens = OneToken(TParsedTokenPtr(new TExp_Token(range.Top, range.Left)));
            const bool master = r == range.Top && c == range.Left;
            cells.SetFormulaRecord(
                r, c, xf,
                master ? TFormulaRecord::CreateFromTokens(r, c, std::move(cellTokens), value.FormulaResult, 0, false,
                                                          std::move(arrayTokens), &range)
                       : TFormulaRecord::CreateFromTokens(r, c, std::move(cellTokens), TSingleFormulaValue()));
        }
}

void TXlsFile::WriteDataTable(TCellList& cells, const TXlsCellRange& range, const TCellAddress& rowInput,
                              const TCellAddress& colInput, int32_t xf) {
    if (range.IsNull()) return;
    const bool hasRow = rowInput.HasValue(), hasCol = colInput.HasValue();
    // One input is the row input if it is given and the column input otherwise. A column input
    // alone needs no flag, both together set the two-input flag, and no column input sets the row
    // flag.
    uint16_t options = !hasCol ? TTableRecord::OptionRowInput : hasRow ? TTableRecord::OptionTwoInputs : 0;
    // With neither input readable, the table is still written, with both inputs marked as deleted.
    if (!hasRow && !hasCol) options |= TTableRecord::OptionInput1Deleted | TTableRecord::OptionInput2Deleted;
    // The first slot of the record holds the row input, or the column input when it is the only
    // one. The second slot is used only when there are two.
    const TCellAddress& input1 = hasRow ? rowInput : colInput;
    const bool two = hasRow && hasCol;
    for (int32_t r = range.Bottom; r >= range.Top; --r)
        for (int32_t c = range.Right; c >= range.Left; --c) {
            auto record = TFormulaRecord::CreateFromTokens(
                r, c, OneToken(TParsedTokenPtr(new TTableToken(range.Top, range.Left))), TSingleFormulaValue());
            // Each cell points at the top-left one, and only that cell carries the table record.
            // Addresses are 1-based and the record 0-based, so B1 is stored as row 0, column 1,
            // and an absent input as -1.
            if (r == range.Top && c == range.Left) {
                record->SetTableRecord(TTableRecord::CreateFromRange(
                    TTableRecord::RecordId, options, range.Top, range.Bottom, range.Left, range.Right,
                    input1.HasValue() ? input1.Row - 1 : -1, input1.HasValue() ? input1.Col - 1 : -1,
                    two ? colInput.Row - 1 : -1, two ? colInput.Col - 1 : -1));
            }
            cells.SetFormulaRecord(r, c, xf, std::move(record));
        }
}

// ---- data tables ----

std::vector<TCellAddress> TXlsFile::GetDataTables() {
    CheckFileOpen();
    const TCellList* cells = ActiveSection().Cells.IfCreated();
    return cells ? cells->FormulaCache().DataTableCells() : std::vector<TCellAddress>();
}

void TXlsFile::GetDataTableInfo(int32_t sheet, int32_t row, int32_t col, TXlsCellRange& range,
                                TCellAddress& rowInput, TCellAddress& colInput) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    CheckSheet(sheet);
    // The results are cleared before the lookup, so a sheet without cells gives back a null range
    // and two empty inputs.
    rowInput = TCellAddress::Clear();
    colInput = TCellAddress::Clear();
    range = TXlsCellRange::Null();
    const TCellList* cells = CellsOf(sheet);
    if (!cells) return;
    // Each cell of a table points at the one that holds the TABLE record.
    int32_t r = row - 1, c = col - 1;
    // For a table over B2:D4, asking about C3 starts at 0-based (2, 2), finds the pointer and
    // moves to (1, 1). A cell without such a pointer is looked up at its own position.
    if (const TFormulaRecord* f = cells->GetFormula(r, c); f && f->GetTokens().Count() == 1)
        if (const auto* pointer = dynamic_cast<const TTableToken*>(f->GetTokens()[0])) {
            r = pointer->Row;
            c = pointer->Col;
        }
    cells->GetTableFormulaInfo(r, c, range, rowInput, colInput);
}

void TXlsFile::SetDataTable(const TXlsCellRange& range, const TCellAddress& rowInput, const TCellAddress& colInput) {
    CheckFileOpen();
    // A null range is a silent no-op, tested before the corner checks, which would otherwise judge
    // its coordinates.
    if (range.IsNull()) return;
    CheckRowAndCol(range.Top, range.Left);
    CheckRowAndCol(range.Bottom, range.Right);
    TCellList* cells = ActiveSection().Cells.get();
    if (!cells) XlsMessages::RaiseError(TXlsErr::InternalError);
    FNeedsRecalc = true;
    // Only the range is shifted to 0-based here. The input addresses stay 1-based, as
    // WriteDataTable subtracts the 1 itself when it fills the record.
    WriteDataTable(*cells,
                   TXlsCellRange::Create(range.Top - 1, range.Left - 1, range.Bottom - 1, range.Right - 1),
                   rowInput, colInput, -1);
}

// ---- typed texts ----

int32_t TXlsFile::XFWithNumberFormat(int32_t xf, const std::u16string& formatText) {
    // During an import that keeps such a memory, the pair of xf and format text is looked up
    // first, which saves building and adding the same format for each cell. Otherwise known is
    // null and the format is worked out every time.
    TSteadyImport* known = TSteadyImport::Of(*this);
    int32_t result = xf;
    if (known && known->Find(xf, formatText, result)) return result;
    TTbuFormat format = GetFormat(xf);
    // The change is made on a copy, which AddFormat turns into an index, so other cells using xf
    // keep their look. If the text already matches, xf itself is returned.
    if (format.Format != formatText) {
        format.Format = formatText;
        result = AddFormat(format);
    }
    if (known) known->Remember(xf, formatText, result);
    return result;
}

// The order of the attempts decides the type: formula, number, logical value, date or time, then
// plain text. xf goes in as the cell's format and may come out as another one that suits what was
// typed, so the caller must store the value with the xf it gets back.
TCellValue TXlsFile::ConvertString(const TRichString& text, int32_t& xf, std::span<const std::u16string> dateFormats) {
    const std::u16string& s = text.Value;
    if (s.empty()) return TCellValue();

    // A lone "=" or "{" is too short to be a formula and is read on as text.
    if (s.size() >= 2 && (s[0] == u'=' || s[0] == u'{')) {
        try {
            auto parser = TFormulaConvertTextToInternal::Create(*this, FActiveSheet, s);
            if (FormulaReferenceStyle == 1) parser->SetR1C1(true);
            // This parse is only a test, and its tokens are dropped. The value keeps the text,
            // which SetFormulaValue parses again for the cell it is written to.
            parser->Parse();
            return TCellValue(TFormula::Create(s));
        } catch (const Exception&) {
            // Not a formula this workbook can hold: read on as a number, date or text.
        }
    }

    const TFormatSettings& fs = TTabuloFormatSettings::Current().Settings();
    double number = 0;
    TNumberTextInfo info;
    if (TryParseNumberEx(s, true, number, info)) {
        // An exponent wins over a percent sign, and that over a currency. With "." as the
        // separator, "12%" gets built-in format 9 and "12.5%" gets 10. A plain number leaves xf
        // alone.
        if (info.HasExponent) xf = XFWithNumberFormat(xf, TFormatRecordList::GetBuiltInFormat(11));
        else if (info.Percent)
            xf = XFWithNumberFormat(xf, TFormatRecordList::GetBuiltInFormat(
                                            s.find(fs.DecimalSeparator) != std::u16string::npos ? 10 : 9));
        else if (info.Currency)
            xf = XFWithNumberFormat(xf, CurrencyFormatText(fs, s.find(fs.DecimalSeparator) != std::u16string::npos));
        return TCellValue(number);
    }

    // Lower-cased under any culture an ASCII text keeps its length, so only texts of the words'
    // lengths, or with other characters, can be them.
    const bool maybeWord = s.size() == 4 || s.size() == 5 ||
                           std::any_of(s.begin(), s.end(), [](char16_t ch) { return ch >= 0x80; });
    if (maybeWord && EqualsLowerCase(s, u"TRUE")) return TCellValue(true);
    if (maybeWord && EqualsLowerCase(s, u"FALSE")) return TCellValue(false);

    double dateTime = 0;
    // When the caller gives date formats, they are handed to the parser; with none given, the
    // overload without them is used.
    if (dateFormats.empty() ? TryParseDateOrTime(s, dateTime) : TryParseDateOrTime(s, dateFormats, dateTime)) {
        double serial = 0;
        // The serial number depends on whether the workbook counts from 1904. It serves only the
        // display test below; the value returned is made from dateTime.
        TryDateTimeToSerial(Dates1904(), dateTime, serial);
        TUIColor color = TUIColor::Empty();
        // A negative or unknown xf is tested as format 0, since ShownFormat needs a real index.
        const int32_t shown = xf < 0 || xf >= FormatCount() ? 0 : xf;
        // If the cell's present format already shows the date exactly as typed, it is kept. Only
        // otherwise does a built-in format chosen by the separators replace its number format.
        const bool formatShowsIt =
            FormatValue(TFormatValueKind::Number, serial, ShownFormat(shown), color, this).Value == s;
        if (!formatShowsIt)
            xf = XFWithNumberFormat(xf, TFormatRecordList::GetBuiltInFormat(DateTimeBuiltInFormat(s, fs)));
        return TCellValue::FromDateTime(dateTime);
    }

    // Taking the CRs out adds no line feed, so the text itself is searched.
    if (s.find(u'\n') != std::u16string::npos) {
        TTbuFormat format = GetFormat(xf);
        // A text with a line break needs wrapping to show its lines. A format that already wraps
        // is kept, so no new one is added for it.
        if (!format.WrapText) {
            format.WrapText = true;
            xf = AddFormat(format);
        }
    }
    return TCellValue(text);
}

void TXlsFile::SetCellFromString(int32_t sheet, int32_t row, int32_t col, const TRichString& text, int32_t xf,
                                 std::span<const std::u16string> dateFormats) {
    CheckFileOpen();
    CheckRowAndCol(row, col);
    // A negative xf stands for the format the cell already has. It must be resolved before the
    // conversion, which builds any new format from it.
    if (xf < 0) xf = GetCellXFOnSheet(sheet, row, col);
    const TCellValue value = ConvertString(text, xf, dateFormats);
    SetCellValueOnSheet(sheet, row, col, xf, value);
}

// ---- sheet sections and names ----

int32_t TXlsFile::SheetSectionCount() { return FWorkbook->Sheets().Count(); }

int32_t TXlsFile::GetSheetIndexOfSection(const TGuid& sheetId) {
    CheckFileOpen();
    TSheetList& sheets = FWorkbook->Sheets();
    // The result is 1-based, like the sheet numbers elsewhere in the class, which leaves 0 free to
    // mean that no section has this id.
    for (int32_t i = 0; i < sheets.Count(); ++i)
        if (const TSheet* sheet = sheets[i]; sheet && sheet->SheetId == sheetId) return i + 1;
    return 0;
}

std::u16string TXlsFile::ActiveSheetName() {
    CheckWorkbookLoaded();
    return Globals().GetSheetName(FActiveSheet - 1);
}

void TXlsFile::SetActiveSheetName(std::u16string_view name) {
    // This asks for a loaded workbook, where most calls here ask for an active sheet through
    // CheckFileOpen.
    CheckWorkbookLoaded();
    Globals().RenameSheet(FActiveSheet - 1, name);
}

} // namespace tabulo
