#include "Source/XlsAdapter/Xlsx/XlsxTablesPart.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_set>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/FormulaWorkbook.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// The id of a single-cell table: 0 when the text is no integer.
int32_t IntegerOrZero(std::u16string_view text) {
    const std::string ascii(text.begin(), text.end());
    int32_t value = 0;
    for (char16_t c : text)
        if (c > 0x7F) return 0;
    const char* end = ascii.data() + ascii.size();
    const auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
    return ec == std::errc() && ptr == end ? value : 0;
}

bool InsideSheet(int32_t row, int32_t col) {
    return row >= 1 && row <= TbuConsts::MaxRowCount && col >= 1 && col <= TbuConsts::MaxColumnCount;
}

// "B2:C4": the range's corners in the order it holds them, as a range is written.
std::u16string RangeText(const TXlsCellRange& r) {
    return ColumnIndexToLetters(r.Left) + FromUtf8(std::to_string(r.Top)) + u":" + ColumnIndexToLetters(r.Right) +
           FromUtf8(std::to_string(r.Bottom));
}

// A 1-based range of the text when it is one and lies inside the sheet; null otherwise.

TXlsCellRange SheetRange(std::u16string_view text) {
    if (text.empty()) return TXlsCellRange::Null();
    TXlsCellRange range = TXlsCellRange::Null();
    try {
        range = TXlsCellRange::CreateFromText(text);
    } catch (const Exception&) {
        return TXlsCellRange::Null();
    }
    if (!InsideSheet(range.Top, range.Left) || !InsideSheet(range.Bottom, range.Right)) return TXlsCellRange::Null();
    return range;
}

// Placed at the element concerned.
void ReportSkipped(int32_t sheetIndex, const std::u16string& fileName, std::u16string message,
                   std::u16string formulaText, std::u16string tableName, const TTagPlace& at) {
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TXlsxTableItemError>(std::move(message), std::move(formulaText),
                                                          std::move(tableName), sheetIndex + 1, fileName);
        at.Place(*info);
        return info;
    });
}

void ReportSkipped(const TXlsxTablesTarget& target, std::u16string message, std::u16string formulaText,
                   std::u16string tableName, const TTagPlace& at) {
    ReportSkipped(target.SheetIndex, target.FileName, std::move(message), std::move(formulaText), std::move(tableName),
                  at);
}

// A table read whole, with its column formulas that wait for every table of the workbook. The
// formulas point into the table's columns: they may be handed on only together with the table.
struct TWholeTable {
    std::unique_ptr<TXlsxTable> Table;
    std::vector<TPendingTableFormula> Formulas;
};

class TTableReader {
public:
    TTableReader(TOpenXmlReader& reader, const TXlsxTablesTarget& target) : R(reader), T(target) {}

    // The table element at the reader's position; what an error leaves half read goes with it.
    TWholeTable Read();
    // The query table of the table part (the current part) when it relates to exactly one.
    void ReadQueryTable(TXlsxTable& table);

private:
    void ReadAttributes(TXlsxTable& table);
    void ReportNoQueryTable(const std::u16string& tableName);
    void ReadAutoFilter(TXlsxTable& table);
    std::unique_ptr<TXlsxTableColumn> ReadColumn(TXlsxTable& table);
    void ReadFormula(TXlsxTable& table, std::unique_ptr<TTableTotalFormula>& slot);
    std::unique_ptr<TTableColumnXmlProp> ReadXmlColumnPr();
    std::unique_ptr<TTableStyleInfo> ReadStyleInfo();
    void MakeColumnIdsUnique(TXlsxTable& table);

    TOpenXmlReader& R;
    const TXlsxTablesTarget& T;
    // A column whose id cannot tell it from the others, and why.
    struct TUnusableColumnId {
        enum TKind { Missing, NoNumber, NotAboveZero, Repeated };
        int32_t Column = 0;     // its position, 0-based
        std::u16string Written; // the id as written
        TKind Kind = Missing;
        int32_t FirstWithId = 0; // for Repeated: the earlier column that keeps the id
    };

    // Of the table being read: its column formulas, and the columns whose id is missing or no
    // number, in column order.
    std::vector<TPendingTableFormula> FFormulas;
    std::vector<TUnusableColumnId> FUnnumbered;
    // The line and column of each column's element, in column order, for the report of their ids.
    std::vector<std::pair<int64_t, int64_t>> FColumnPlaces;
    size_t FColumnFormulas = 0; // where the formulas of the column being read begin in FFormulas
};

TWholeTable TTableReader::Read() {
    FFormulas.clear();
    FUnnumbered.clear();
    FColumnPlaces.clear();
    auto table = std::make_unique<TXlsxTable>();
    table->SheetId = T.Sheet->SheetId;
    ReadAttributes(*table);
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"autoFilter") {
            ReadAutoFilter(*table);
        } else if (name == u"sortState") {
            R.FinishElement();
        } else if (name == u"tableColumns") {
            ForEachChildElement(R, [&] {
                if (R.GetLocalName() == u"tableColumn") {
                    int64_t line = -1, column = -1;
                    R.TagPlace(line, column);
                    FColumnPlaces.emplace_back(line, column);
                    table->AddColumn(ReadColumn(*table));
                    return;
                }
                // The columns are all the list holds: another name is a damaged one.
                if (R.InMainNamespace()) R.NoteUnexpectedElement();
                R.FinishElement();
            });
        } else if (name == u"tableStyleInfo") {
            table->StyleInfo = ReadStyleInfo();
        } else {
            // Kept as written; a name the schema does not give is a damaged one, which the name
            // table tells.
            RetainElement(R, table->Extra);
        }
    });
    MakeColumnIdsUnique(*table);
    return TWholeTable{std::move(table), std::move(FFormulas)};
}

// Structured references find a table's columns by their ids: a column whose id is missing, no
// number, not above 0, or that of an earlier column, would make references to it find no column or
// another one. Such a column takes its position (1-based) as its id, or, when another column has
// that id, the smallest id no column has; the first column of a repeated id keeps it.
void TTableReader::MakeColumnIdsUnique(TXlsxTable& table) {
    const int32_t count = table.Columns.Count();
    std::vector<bool> renumbered(static_cast<size_t>(count), false);
    for (const auto& u : FUnnumbered) renumbered[static_cast<size_t>(u.Column)] = true;
    std::unordered_set<int32_t> used;
    std::vector<TUnusableColumnId> unusable;
    size_t nextUnnumbered = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (renumbered[static_cast<size_t>(i)]) {
            unusable.push_back(FUnnumbered[nextUnnumbered++]);
            continue;
        }
        const int32_t id = table.Columns[i].Id;
        if (id > 0 && used.insert(id).second) continue;
        renumbered[static_cast<size_t>(i)] = true;
        TUnusableColumnId u{i, Int32ToString(id), id > 0 ? TUnusableColumnId::Repeated : TUnusableColumnId::NotAboveZero};
        if (id > 0)
            for (int32_t k = 0; k < i; ++k)
                if (!renumbered[static_cast<size_t>(k)] && table.Columns[k].Id == id) {
                    u.FirstWithId = k;
                    break;
                }
        unusable.push_back(std::move(u));
    }
    if (unusable.empty()) return;
    int32_t smallestFree = 1; // only grows, as used does
    for (const TUnusableColumnId& u : unusable) {
        int32_t id = u.Column + 1;
        if (used.count(id)) {
            while (used.count(smallestFree)) ++smallestFree;
            id = smallestFree;
        }
        used.insert(id);
        table.SetColumnId(u.Column, id);
    }
    // One report a table, however many of its columns it concerns.
    const TUnusableColumnId& first = unusable.front();
    auto columnText = [&](int32_t index) {
        return u"the column \"" + ValueForMessage(table.Columns[index].Name) + u"\"";
    };
    std::u16string why;
    switch (first.Kind) {
    case TUnusableColumnId::Missing: why = u"is missing"; break;
    case TUnusableColumnId::NoNumber: why = u"is no number"; break;
    case TUnusableColumnId::NotAboveZero: why = u"is not above 0"; break;
    case TUnusableColumnId::Repeated: why = u"is also the id of " + columnText(first.FirstWithId); break;
    }
    const std::u16string id = first.Kind == TUnusableColumnId::Missing
                                  ? u"The id"
                                  : u"The id \"" + ValueForMessage(first.Written) + u"\"";
    const std::u16string message =
        unusable.size() == 1
            ? id + u" of " + columnText(first.Column) + u" in " + R.CurrentPartName() + u" " + why +
                  u"; the column takes the id " + Int32ToString(table.Columns[first.Column].Id) + u"."
            : Int64ToString(static_cast<int64_t>(unusable.size())) + u" column ids in " + R.CurrentPartName() +
                  u" cannot tell their columns apart (first " +
                  (first.Kind == TUnusableColumnId::Missing ? u"a missing one"
                                                            : u"\"" + ValueForMessage(first.Written) + u"\"") +
                  u", of " + columnText(first.Column) + u", " + why +
                  u"); each such column takes its position as its id, or the smallest id no other column has.";
    TTagPlace at;
    at.Part = R.CurrentPartName();
    if (static_cast<size_t>(first.Column) < FColumnPlaces.size())
        std::tie(at.Line, at.Column) = FColumnPlaces[static_cast<size_t>(first.Column)];
    ReportSkipped(T, message, u"", table.DisplayName, at);
}

void TTableReader::ReadAttributes(TXlsxTable& table) {
    table.Id = R.GetAttributeAsInteger(u"id", -1);
    table.Name = R.GetAttribute(u"name");
    table.DisplayName = R.GetAttribute(u"displayName");
    table.Comment = R.GetAttribute(u"comment");
    if (R.HasAttribute(u"ref")) {
        const std::u16string ref = R.GetAttribute(u"ref");
        const TXlsCellRange range = SheetRange(ref);
        if (range.HasValue) {
            table.SetRange(range);
            // A range whose corners are written otherwise than a cell is written (a row with leading
            // zeros) is read as the range it spans: the table shows another text, told.
            const std::u16string read = RangeText(range);
            const std::u16string corner = ColumnIndexToLetters(range.Left) + FromUtf8(std::to_string(range.Top));
            if (ref != read && !(range.Top == range.Bottom && range.Left == range.Right && ref == corner))
                ReportSkipped(T, u"The range \"" + ValueForMessage(ref) + u"\" of a table of " + R.CurrentPartName() +
                                     u" is not written as the range it spans; the table covers " + read + u".",
                              u"", table.DisplayName, TTagPlace(R));
        } else {
            // A range the sheet cannot hold: the table stays, covering no cell.
            ReportSkipped(T, u"The range \"" + ref + u"\" of a table of " + R.CurrentPartName() +
                                 u" is not inside the sheet; the table has no range.",
                          u"", table.DisplayName, TTagPlace(R));
        }
    }
    table.TableType = R.GetAttributeAsKeyword(u"tableType", {u"worksheet", u"xml", u"queryTable"}, 0, 0);
    // A query table reaches its query through its part's relationships alone.
    if (table.TableType == 2 && !R.NamesRelationshipOfType(R.CurrentPartName(), R.Namespaces().QueryTableRel))
        ReportNoQueryTable(table.DisplayName);
    table.HeaderRowCount = R.GetAttributeAsInteger(u"headerRowCount", 1);
    table.InsertRow = R.GetAttributeAsBoolean(u"insertRow", false);
    table.InsertRowShift = R.GetAttributeAsBoolean(u"insertRowShift", false);
    table.TotalsRowCount = R.GetAttributeAsInteger(u"totalsRowCount", 0);
    table.TotalsRowShown = R.GetAttributeAsBoolean(u"totalsRowShown", true);
    table.Published = R.GetAttributeAsBoolean(u"published", false);
    table.HeaderRowDxfId = R.GetAttributeAsInteger(u"headerRowDxfId", -1);
    table.DataDxfId = R.GetAttributeAsInteger(u"dataDxfId", -1);
    table.TotalsRowDxfId = R.GetAttributeAsInteger(u"totalsRowDxfId", -1);
    table.HeaderRowBorderDxfId = R.GetAttributeAsInteger(u"headerRowBorderDxfId", -1);
    table.TableBorderDxfId = R.GetAttributeAsInteger(u"tableBorderDxfId", -1);
    table.TotalsRowBorderDxfId = R.GetAttributeAsInteger(u"totalsRowBorderDxfId", -1);
    table.HeaderRowCellStyle = R.GetAttribute(u"headerRowCellStyle");
    table.DataCellStyle = R.GetAttribute(u"dataCellStyle");
    table.TotalsRowCellStyle = R.GetAttribute(u"totalsRowCellStyle");
    table.ConnectionId = R.GetAttributeAsInteger(u"connectionId", -1);
}

void TTableReader::ReadAutoFilter(TXlsxTable& table) {
    // A filter range the sheet cannot hold makes no filter, as one without a range.
    const std::u16string ref = R.GetAttribute(u"ref");
    const TXlsCellRange range = SheetRange(ref);
    if (!range.HasValue) {
        if (!ref.empty()) R.NoteUnusableValue(u"ref", ref);
        R.FinishElement();
        return;
    }
    auto filter = std::make_unique<TXlsxAutoFilter>();
    filter->Range = range;
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"filterColumn" || name == u"sortState")
            R.FinishElement();
        else
            RetainElement(R, filter->Extra);
    });
    table.AutoFilter = std::move(filter);
}

std::unique_ptr<TXlsxTableColumn> TTableReader::ReadColumn(TXlsxTable& table) {
    auto c = std::make_unique<TXlsxTableColumn>();
    FColumnFormulas = FFormulas.size();
    if (R.HasAttribute(u"id")) {
        std::u16string id = R.GetAttribute(u"id");
        if (!TryParseInt32(id, c->Id)) {
            c->Id = 0;
            FUnnumbered.push_back({table.Columns.Count(), std::move(id), TUnusableColumnId::NoNumber});
        }
    } else {
        FUnnumbered.push_back({table.Columns.Count(), u"", TUnusableColumnId::Missing});
    }
    c->UniqueName = R.GetAttribute(u"uniqueName");
    c->Name = R.GetAttribute(u"name");
    c->TotalsRowLabel = R.GetAttribute(u"totalsRowLabel");
    const std::u16string totals = R.GetAttribute(u"totalsRowFunction");
    c->TotalsRowFunction = TXlsxTableColumn::TotalsFunctionFromText(totals);
    if (c->TotalsRowFunction == 0 && !totals.empty() && totals != TXlsxTableColumn::TotalsFunctionText(0))
        R.NoteUnusableValue(u"totalsRowFunction", totals);
    c->QueryTableFieldId = R.GetAttributeAsInteger(u"queryTableFieldId", -1);
    c->HeaderRowDxfId = R.GetAttributeAsInteger(u"headerRowDxfId", -1);
    c->DataDxfId = R.GetAttributeAsInteger(u"dataDxfId", -1);
    c->TotalsRowDxfId = R.GetAttributeAsInteger(u"totalsRowDxfId", -1);
    c->HeaderRowCellStyle = R.GetAttribute(u"headerRowCellStyle");
    c->DataCellStyle = R.GetAttribute(u"dataCellStyle");
    c->TotalsRowCellStyle = R.GetAttribute(u"totalsRowCellStyle");
    ForEachChildElement(R, [&] {
        const std::u16string_view name = R.GetLocalName();
        if (name == u"calculatedColumnFormula")
            ReadFormula(table, c->CalculatedColumnFormula);
        else if (name == u"totalsRowFormula")
            ReadFormula(table, c->TotalsRowFormula);
        else if (name == u"xmlColumnPr")
            c->XmlColumnPr = ReadXmlColumnPr();
        else
            RetainElement(R, c->Extra);
    });
    return c;
}

void TTableReader::ReadFormula(TXlsxTable& table, std::unique_ptr<TTableTotalFormula>& slot) {
    const TTagPlace at(R);
    const bool isArray = R.GetAttributeAsBoolean(u"array", false);
    std::u16string text = R.ReadElementText();
    // A later formula of a kind replaces an earlier one, also an empty one.
    slot.reset();
    // Only this column's formulas can have the slot.
    const auto from = FFormulas.begin() + static_cast<ptrdiff_t>(FColumnFormulas);
    FFormulas.erase(std::remove_if(from, FFormulas.end(), [&](const TPendingTableFormula& p) { return p.Slot == &slot; }),
                    FFormulas.end());
    if (text.empty() || !T.Formulas || !T.Deferred) return;
    FFormulas.push_back(
        TPendingTableFormula{&table, &slot, std::move(text), isArray, T.SheetIndex, {}, at.Part, at.Line, at.Column});
}

std::unique_ptr<TTableColumnXmlProp> TTableReader::ReadXmlColumnPr() {
    auto p = std::make_unique<TTableColumnXmlProp>();
    p->MapId = R.GetAttributeAsInteger(u"mapId", 0);
    p->XPath = R.GetAttribute(u"xpath");
    p->Denormalized = R.GetAttributeAsBoolean(u"denormalized", false);
    p->XmlDataType = R.GetAttribute(u"xmlDataType");
    ForEachChildElement(R, [&] { RetainElement(R, p->Extra); });
    return p;
}

std::unique_ptr<TTableStyleInfo> TTableReader::ReadStyleInfo() {
    auto s = std::make_unique<TTableStyleInfo>();
    s->Name = R.GetAttribute(u"name");
    s->ShowFirstColumn = R.GetAttributeAsBoolean(u"showFirstColumn", false);
    s->ShowLastColumn = R.GetAttributeAsBoolean(u"showLastColumn", false);
    s->ShowRowStripes = R.GetAttributeAsBoolean(u"showRowStripes", false);
    s->ShowColumnStripes = R.GetAttributeAsBoolean(u"showColumnStripes", false);
    R.FinishElement();
    return s;
}

// The current element and all it holds, element by element, so that text right after a start tag
// is told as text after an end tag is (the reader's depth limit bounds the recursion).
void ReadElementsOnly(TOpenXmlReader& reader) {
    ForEachChildElement(reader, [&] { ReadElementsOnly(reader); });
}

// The root element of a query table part, with all it holds, as text; empty for a part without a
// root. A name the root's attributes may not have is told: the text keeps it as written. A root
// other than a query table's is told as the part opens, and left out.
std::u16string ReadQueryTableXml(TOpenXmlReader& reader) {
    std::u16string xml;
    ForEachRootElement(reader, [&] {
        if (xml.empty() && !reader.RootUnexpected()) {
            xml = reader.ReadOuterXml();
        } else {
            reader.FinishElement();
        }
    });
    if (xml.empty()) return xml;
    // Kept as its text, the part has its names checked as a part read element by element has: it
    // is read again element by element, what that tells of its names told with its place. Its
    // breaks were told by the reading that kept it, and so were its notices where it gave any;
    // else what only a reading element by element sees is told: text between its elements.
    const std::u16string part = reader.CurrentPartName();
    const bool noticed = reader.Noticed();
    try {
        reader.OpenPartByName(part, reader.Namespaces().SpreadsheetMain, reader.Namespaces().QueryTableRel);
        if (noticed) reader.SilenceNotices();
        ForEachRootElement(reader, [&] { ReadElementsOnly(reader); });
    } catch (const Exception& e) {
        if (!NotWellFormed(e)) throw;
    }
    return xml;
}

// Opens a part by its absolute name on top of the current one for the scope's lifetime; the type of
// the relationship that leads to it names the root the part must start with.
class TNamedPartScope {
public:
    TNamedPartScope(TOpenXmlReader& reader, std::u16string_view partName, std::u16string_view mainNamespace,
                    std::u16string_view relationshipType = {})
        : FReader(reader) {
        reader.PushPart();
        try {
            reader.OpenPartByName(partName, mainNamespace, relationshipType);
        } catch (...) {
            reader.PopPart();
            throw;
        }
    }
    ~TNamedPartScope() { FReader.PopPart(); }
    TNamedPartScope(const TNamedPartScope&) = delete;
    TNamedPartScope& operator=(const TNamedPartScope&) = delete;

private:
    TOpenXmlReader& FReader;
};

// Told with the table's start tag: its part names no query table part, so its query is left out.
void TTableReader::ReportNoQueryTable(const std::u16string& tableName) {
    int64_t line = -1, column = -1;
    R.TagPlace(line, column);
    TabuloTrace::Report([&] {
        const std::u16string& part = R.CurrentPartName();
        std::u16string message = u"The table \"" + ValueForMessage(tableName) + u"\" of " + part +
                                 u" is a query table, but its part has no relationship to a query table part (line " +
                                 FromUtf8(std::to_string(line)) + u", column " + FromUtf8(std::to_string(column)) +
                                 u"); its query is left out";
        if (!T.FileName.empty()) message += u" (" + T.FileName + u")";
        message += u".";
        return std::make_unique<TXlsxMissingPartError>(std::move(message), T.FileName, part, line, column);
    });
}

void TTableReader::ReadQueryTable(TXlsxTable& table) {
    const std::vector<std::u16string> parts = R.GetRelatedPartNames(R.Namespaces().QueryTableRel);
    if (parts.size() != 1) return;
    TNamedPartScope scope(R, parts[0], R.Namespaces().SpreadsheetMain, R.Namespaces().QueryTableRel);
    std::u16string xml = ReadQueryTableXml(R);
    if (!xml.empty()) table.QueryTable = std::make_unique<TXlsxQueryTable>(std::move(xml));
}

// Hands a whole table to its sheet and the workbook's registry, and then its column formulas to
// the load; a table the registry refuses goes with its formulas.
void AddWholeTable(const TXlsxTablesTarget& target, TWholeTable whole, const TTagPlace& at) {
    const std::u16string written = whole.Table->DisplayName;
    try {
        target.Globals->TableCache.AddTable(*whole.Table, nullptr);
    } catch (const EArgumentOutOfRangeException&) {
        throw Exception(u"the name \"" + ValueForMessage(whole.Table->DisplayName) +
                        u"\" it would take is held by another table");
    }
    if (whole.Table->DisplayName != written) {
        // The table's own column formulas name it by the name it was written with, which now
        // belongs to another table: they follow it to its new name. Formulas elsewhere that name
        // it keep meaning the table that has the name.
        for (TPendingTableFormula& f : whole.Formulas) f.WrittenTableName = written;
        ReportSkipped(target,
                      u"The table \"" + ValueForMessage(written) + u"\" of " + at.Part +
                          u" takes the name \"" + ValueForMessage(whole.Table->DisplayName) +
                          u"\": another table has its name. Its own column formulas name it by the new name; other "
                          u"formulas naming \"" + ValueForMessage(written) + u"\" mean the other table.",
                      u"", whole.Table->DisplayName, at);
    }
    target.Sheet->Tables->Add(std::move(whole.Table));
    if (target.Deferred)
        for (TPendingTableFormula& f : whole.Formulas) target.Deferred->push_back(std::move(f));
}

// Points the structured references of a renamed table's own column formula that name the table by
// the name it was written with at the table's new name.
void FollowRenamedTable(IFormulaWorkbook& workbook, TParsedTokenList& tokens, const std::u16string& written,
                        const std::u16string& name) {
    for (int32_t i = 0; i < tokens.Count(); ++i)
        if (auto* s = dynamic_cast<TStructRefToken*>(tokens[i]))
            if (s->ExternSheet == -1 || workbook.IsThisWorkbook(s->ExternSheet)) s->RenameTable(written, name);
}

// The tables of the part the relationship id names. A value that cannot be read as its type reads
// as its default and is reported; a table that cannot be read whole (a part cut short, XML that
// is not well formed) is left out, reported with the part's name, and the tables read whole before
// it stay.
void ReadTablePart(TOpenXmlReader& reader, const TXlsxTablesTarget& target, std::u16string_view id) {
    // An id the sheet's relationships lack was told where the sheet names it.
    if (!reader.HasRelationship(id)) return;
    const int32_t parts = reader.PartStackDepth();
    std::u16string partName;
    std::u16string tableName;
    // Where a table left out is placed: its element, or the sheet's element that leads to its part.
    TTagPlace at(reader);
    try {
        reader.OpenRelatedPart(id, reader.Namespaces().SpreadsheetMain);
        TPartScope scope(reader);
        partName = reader.CurrentPartName();
        TUnusableValuesScope values(reader, target.FileName);
        TTableReader tables(reader, target);
        ForEachRootElement(reader, [&] {
            if (reader.GetLocalName() != u"table") {
                reader.FinishElement();
                return;
            }
            tableName = reader.GetAttribute(u"displayName");
            at = TTagPlace(reader);
            TWholeTable whole = tables.Read();
            // The part's relationships are those of the table part: its query table is read while
            // it is open.
            tables.ReadQueryTable(*whole.Table);
            AddWholeTable(target, std::move(whole), at);
            tableName.clear();
        });
    } catch (const Exception& e) {
        if (EndsTheLoad(e)) throw;
        while (reader.PartStackDepth() > parts) reader.PopPart();
        const std::u16string part = partName.empty() ? u"the table part of relationship \"" + ValueForMessage(id) + u"\""
                                                     : partName;
        std::u16string message =
            (tableName.empty() ? u"A table of " : u"The table \"" + ValueForMessage(tableName) + u"\" of ") + part +
            u" cannot be read whole and is left out: " + e.Message();
        // A break is told with its part and place.
        if (const TXmlNotWellFormed* where = NotWellFormed(e); where && !where->Document.empty())
            TabuloTrace::Report([&] {
                const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
                return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), where->Document, where->Line,
                                                                     where->Column, target.FileName,
                                                                     entry ? entry->ArchiveOffset() : -1);
            });
        else
            ReportSkipped(target, std::move(message), u"", tableName, at);
    }
}

} // namespace

void ReadTableParts(TOpenXmlReader& reader, const TXlsxTablesTarget& target) {
    // A reference whose name or relationship attribute is damaged loses its table: told in the
    // sheet, where the damage is, not only as a table part nothing leads to.
    ForEachChildElement(reader, [&] {
        if (reader.GetLocalName() == u"tablePart") {
            reader.CheckAttributeNames({});
            const std::u16string id = reader.GetRelationshipAttribute(u"id");
            if (!id.empty()) ReadTablePart(reader, target, id);
            else reader.NoteUnusableValue(u"r:id", id);
        } else if (reader.InMainNamespace() || reader.GetElementNamespace().empty()) {
            reader.NoteUnexpectedElement();
        }
        reader.FinishElement();
    });
}

namespace {

void ReadSingleCells(TOpenXmlReader& reader, const TXlsxTablesTarget& target) {
    TTableSingleCellList& list = *target.Sheet->SingleCellTables;
    ForEachRootElement(reader, [&] {
        if (reader.GetLocalName() != u"singleXmlCells" || reader.RootUnexpected()) {
            reader.FinishElement();
            return;
        }
        list.Attributes = reader.GetAttributes();
        ForEachChildElement(reader, [&] {
            const std::u16string r = reader.GetAttribute(u"r");
            TCellAddress cell;
            const bool valid = cell.TryParseA1(r) && InsideSheet(cell.Row, cell.Col);
            if (!valid) {
                ReportSkipped(target, u"The cell \"" + r + u"\" of a single-cell table of " + reader.CurrentPartName() +
                                          u" is not inside the sheet; the cell is left out.",
                              u"", u"", TTagPlace(reader));
                reader.FinishElement();
                return;
            }
            TTableSingleCell& c = list.AddNew();
            c.ElementName = std::u16string(reader.GetRawElementName());
            c.Attributes = reader.GetAttributes();
            c.Cell = TCellAddress::Create(cell.Row, cell.Col);
            c.Id = IntegerOrZero(reader.GetAttribute(u"id"));
            target.Globals->TableCache.RaiseHighestId(c.Id);
            ForEachChildElement(reader, [&] { c.AddChild(reader.ReadOuterXml()); });
        });
    });
}

} // namespace

void ParseTableFormulas(IFormulaWorkbook& workbook, std::vector<TPendingTableFormula>& formulas,
                        const std::u16string& fileName, TUnresolvedStructRefs& unresolved) {
    for (TPendingTableFormula& p : formulas) {
        p.Slot->reset();
        const TReportPlaceScope place(p.Part, p.Line, p.Column);
        try {
            TPendingStructRefList pending;
            TFormulaConvertTextToInternal parser(workbook, p.SheetIndex + 1, u"=" + p.Text);
            parser.SetFileReadingMode(&pending);
            if (p.Table->HasRange()) parser.SetBaseCell(p.Table->FirstRow - 1, p.Table->FirstCol - 1);
            parser.Parse();
            std::unique_ptr<TParsedTokenList> tokens = parser.GetParsedTokens();
            if (tokens && !p.WrittenTableName.empty())
                FollowRenamedTable(workbook, *tokens, p.WrittenTableName, p.Table->DisplayName);
            pending.ResolveAll(workbook, unresolved);
            auto f = std::make_unique<TTableTotalFormula>();
            f->Tokens = std::move(tokens);
            f->IsArray = p.IsArray;
            if (f->Tokens) *p.Slot = std::move(f);
        } catch (const Exception& e) {
            // Cell formulas that do not parse keep loading; a table's column formula does the same:
            // the table stays without it.
            TTagPlace at;
            at.Part = p.Part;
            at.Line = p.Line;
            at.Column = p.Column;
            ReportSkipped(p.SheetIndex, fileName, e.Message(), p.Text, p.Table->DisplayName, at);
        }
    }
    formulas.clear();
}

void ReadSheetRelatedTableParts(TOpenXmlReader& reader, const TXlsxTablesTarget& target) {
    for (const std::u16string& part : reader.GetRelatedPartNames(reader.Namespaces().QueryTableRel)) {
        TNamedPartScope scope(reader, part, reader.Namespaces().SpreadsheetMain, reader.Namespaces().QueryTableRel);
        std::u16string xml = ReadQueryTableXml(reader);
        if (!xml.empty()) target.Sheet->XlsxQueryTables->Add(std::make_unique<TXlsxQueryTable>(std::move(xml)));
    }
    for (const std::u16string& part : reader.GetRelatedPartNames(reader.Namespaces().TableSingleCellsRel)) {
        TNamedPartScope scope(reader, part, reader.Namespaces().SpreadsheetMain,
                              reader.Namespaces().TableSingleCellsRel);
        ReadSingleCells(reader, target);
    }
}

} // namespace tabulo
