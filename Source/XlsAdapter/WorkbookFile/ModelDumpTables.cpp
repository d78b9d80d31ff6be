/*
 * Writes the table and pivot parts of the dump at two levels: SheetTableFacet answers one key of a
 * sheet, and the Dump functions each write one key of the workbook. The binary flag decides where
 * much of the data comes from, because the two kinds of file fill different lists. A key that
 * applies just to the other kind is written as null, which is distinct from a count of 0 or an
 * empty list. Binary records are mostly reduced to counts, while package parts are written field
 * by field, with kept XML as text.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpTables.h"

#include <map>

#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetViews.h"
#include "Source/XlsAdapter/WorkbookFile/SheetRecordsDump.h"

namespace tabulo::dump {

namespace {

constexpr int32_t QsiId = 0x01AD;

// Supplies the value for a key the caller has already written. The callback is handed no writer,
// so it has to put its one value into the same output itself.
void Formula(const TTableTotalFormula* f, const TXlsxTable& t, const TTableFormulaWriter& write, TJsonWriter& w) {
    if (!f || !f->Tokens) return w.Null();
    // The formula's base cell is the table's first cell as a zero-based row and column: a table
    // that starts at B3 passes 2 and 1. A table without a range passes 0 and 0.
    write(f->Tokens.get(), t.HasRange() ? t.FirstRow - 1 : 0, t.HasRange() ? t.FirstCol - 1 : 0);
}

void Table(TJsonWriter& w, const TXlsxTable& t, const TTableFormulaWriter& write) {
    w.BeginObject();
    w.StringKey("name", t.Name);
    w.StringKey("displayName", t.DisplayName);
    w.IntKey("id", t.Id);
    w.Key("ref");
    // Each bound is passed one lower than stored: rows 3 to 10 and columns 2 to 4 go out as 2, 1,
    // 9, 3.
    if (t.HasRange()) w.String(DumpRangeText(t.FirstRow - 1, t.FirstCol - 1, t.LastRow - 1, t.LastCol - 1));
    else w.Null();
    w.IntKey("tableType", t.TableType);
    w.IntKey("headerRowCount", t.HeaderRowCount);
    w.IntKey("totalsRowCount", t.TotalsRowCount);
    w.BoolKey("totalsRowShown", t.TotalsRowShown);
    w.Key("style");
    if (const TTableStyleInfo* s = t.StyleInfo.get()) {
        w.BeginObject();
        w.StringKey("name", s->Name);
        w.BoolKey("showFirstColumn", s->ShowFirstColumn);
        w.BoolKey("showLastColumn", s->ShowLastColumn);
        w.BoolKey("showRowStripes", s->ShowRowStripes);
        w.BoolKey("showColumnStripes", s->ShowColumnStripes);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("autoFilter");
    // An autofilter that has no range prints null, the same as a table with no autofilter.
    if (t.AutoFilter && t.AutoFilter->Range.HasValue) {
        const TXlsCellRange& r = t.AutoFilter->Range;
        w.String(DumpRangeText(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    } else {
        w.Null();
    }
    w.BoolKey("queryTable", t.QueryTable != nullptr);
    w.Key("columns");
    w.BeginArray();
    for (int32_t i = 0; i < t.Columns.Count(); ++i) {
        const TXlsxTableColumn& c = t.Columns[i];
        w.BeginObject();
        w.IntKey("id", c.Id);
        w.StringKey("name", c.Name);
        w.StringKey("totalsFunction", TXlsxTableColumn::TotalsFunctionText(c.TotalsRowFunction));
        w.StringKey("totalsLabel", c.TotalsRowLabel);
        w.Key("calculatedFormula");
        Formula(c.CalculatedColumnFormula.get(), t, write, w);
        w.Key("totalsFormula");
        Formula(c.TotalsRowFormula.get(), t, write, w);
        w.EndObject();
    }
    w.EndArray();
    w.Key("queryTableXml");
    if (t.QueryTable) w.String(t.QueryTable->Xml);
    else w.Null();
    w.EndObject();
}

// The records of a list counted by id: {"0x0872": 2, ...}.
void RecordCounts(TJsonWriter& w, const TMiscRecordList* list) {
    // The map puts the ids in ascending order, so the output does not depend on the order of the
    // records. Null entries are not counted, and a null list gives an empty object.
    std::map<int32_t, int32_t> counts;
    for (int32_t i = 0; list && i < list->Count(); ++i)
        if (const TBaseRecord* r = list->GetItem(i)) ++counts[r->GetId()];
    w.BeginObject();
    for (const auto& [id, n] : counts) {
        HexKey(w, id);
        w.Int(n);
    }
    w.EndObject();
}

// What a pivot part keeps as written: the root's attributes ("name=value", a namespaced one as
// "{uri}name=value") and the children kept as text, in order.
void KeptPivotParts(TJsonWriter& w, const TXlsxPivot& p) {
    w.Key("attributes");
    w.BeginArray();
    for (const TXlsxAttribute& a : p.Attributes)
        w.String((a.NamespaceUri.empty() ? u"" : u"{" + a.NamespaceUri + u"}") + a.LocalName + u"=" + a.Value);
    w.EndArray();
    w.Key("kept");
    w.BeginArray();
    for (const auto& r : p.Records) {
        // Kept text takes precedence: a cache source record lists its children only when its own
        // Xml is empty. Records with no Xml that are not cache sources add nothing to the array.
        if (!r->Xml.empty()) w.String(r->Xml);
        else if (auto* s = dynamic_cast<const TCacheSourceRecord*>(r.get()))
            for (const std::u16string& child : s->Children) w.String(child);
    }
    w.EndArray();
}

} // namespace

// As in the other facets, an unknown key returns false with nothing written. The pivotTables
// branch does not test binary, so for a binary sheet SheetViewFacet has to be asked for that key
// first; otherwise the package list would be printed in its place.
bool SheetTableFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key, bool binary,
                     const TTableFormulaWriter& formula, int32_t pivotCount) {
    if (key == "tables") {
        w.Key("tables");
        w.BeginArray();
        for (int32_t i = 0; sheet.Tables.IfCreated() && i < sheet.Tables.IfCreated()->Count(); ++i) Table(w, sheet.Tables.IfCreated()->GetItem(i), formula);
        w.EndArray();
    } else if (key == "queryTables") {
        // Binary sheets: their QSI records, one per query table.
        int32_t n = 0;
        // Packages count their query table list as a whole. The binary loop below filters by id,
        // so null entries and other records in that list do not count.
        if (!binary) n = sheet.XlsxQueryTables.IfCreated() ? sheet.XlsxQueryTables.IfCreated()->Count() : 0;
        for (int32_t i = 0; binary && sheet.QueryTables.IfCreated() && i < sheet.QueryTables.IfCreated()->Count(); ++i)
            if ((*sheet.QueryTables.IfCreated())[i] && (*sheet.QueryTables.IfCreated())[i]->GetId() == QsiId) ++n;
        w.IntKey("queryTables", n);
    } else if (key == "pivotTables") {
        // Packages only: binary sheets' pivot views are the sheet records' facet.
        const TPartView<TXlsxPivotTableList> listPart(sheet.XlsxPivotTables);
        const TXlsxPivotTableList* list = listPart.get();
        w.Key("pivotTables");
        w.BeginObject();
        // The caller's count is used when it is 0 or more, while tables follows the loaded list,
        // so the two can differ.
        w.IntKey("count", pivotCount >= 0 ? pivotCount : list ? list->Count() : 0);
        w.Key("tables");
        w.BeginArray();
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            const TXlsxPivotTable& t = list->GetItem(i);
            w.BeginObject();
            w.StringKey("name", t.Name());
            w.IntKey("cacheId", t.Id());
            w.Key("location");
            const TXlsxPivotLocationRecord* l = t.Location();
            if (l && l->Ref.HasValue) w.String(DumpRangeText(l->Ref.Top - 1, l->Ref.Left - 1, l->Ref.Bottom - 1, l->Ref.Right - 1));
            else w.Null();
            KeptPivotParts(w, t);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    } else if (key == "scenarios") {
        if (!binary) w.NullKey("scenarios");
        else w.IntKey("scenarios", sheet.Scenarios.IfCreated() ? sheet.Scenarios.IfCreated()->Records.Count() : 0);
    } else if (key == "dataConnections") {
        // For binary sheets the DCon record adds one to the number of other records: DCon with
        // three records gives 4, three records alone give 3.
        if (!binary) w.NullKey("dataConnections");
        else
            w.IntKey("dataConnections", sheet.DataConnections.IfCreated() ? (sheet.DataConnections.IfCreated()->DCon ? 1 : 0) +
                                                                    sheet.DataConnections.IfCreated()->Records.Count()
                                                              : 0);
    } else if (key == "tableFeatures") {
        w.Key("tableFeatures");
        // The comma operator writes the null and then yields true, because the key is already out
        // and must count as handled.
        if (!binary) return w.Null(), true;
        // Without this list the result is an empty object, so null here stays reserved for
        // packages.
        RecordCounts(w, sheet.MiscEnd2.IfCreated());
    } else if (key == "singleXmlCells") {
        w.IntKey("singleXmlCells", sheet.SingleCellTables.IfCreated() ? sheet.SingleCellTables.IfCreated()->Count() : 0);
    } else {
        return false;
    }
    return true;
}

void DumpPivotCaches(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary) {
    w.Key("pivotCaches");
    if (binary) return w.Null();
    w.BeginArray();
    // Three lists are walked as one, the main caches first. Either extension list may be null and
    // is then skipped. The list field, 0 to 2, is the index in this array and tells where a cache
    // came from.
    const TXlsxPivotCacheList* lists[] = {&globals.PivotCaches, globals.ExtPivotCaches[0].get(),
                                          globals.ExtPivotCaches[1].get()};
    for (int32_t list = 0; list < 3; ++list) {
        for (int32_t i = 0; lists[list] && i < lists[list]->Count(); ++i) {
            const TXlsxPivotCache& c = lists[list]->GetItem(i);
            const TCacheSourceRecord* s = c.Source();
            // Null when the cache has no source or its source has no worksheet part. In that case
            // ref prints null, but sheet and name print empty strings.
            const TWorksheetSource* ws = s ? s->WorksheetSource.get() : nullptr;
            w.BeginObject();
            w.IntKey("id", c.CacheId);
            w.Key("sourceType");
            if (s) w.String(s->Type);
            else w.Null();
            w.Key("ref");
            if (ws && ws->Ref.HasValue)
                w.String(DumpRangeText(ws->Ref.Top - 1, ws->Ref.Left - 1, ws->Ref.Bottom - 1, ws->Ref.Right - 1));
            else w.Null();
            w.StringKey("sheet", ws ? ws->Sheet : u"");
            w.StringKey("name", ws ? ws->Name : u"");
            w.IntKey("list", list);
            w.BoolKey("extension", c.FromExtension);
            KeptPivotParts(w, c);
            w.EndObject();
        }
    }
    w.EndArray();
}

// The binary counterpart of pivotCaches: for a given workbook one of these two keys is null and
// the other holds the data.
void DumpPivotRecords(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary) {
    w.Key("pivotRecords");
    if (!binary) return w.Null();
    RecordCounts(w, &globals.PivotRecords);
}

void DumpTableStyles(TJsonWriter& w, const TWorkbookGlobals& globals, bool binary) {
    w.Key("tableStyles");
    if (binary) return w.Null();
    const TXlsxTableStyleRecordList& list = globals.XlsxTableStyles;
    w.BeginObject();
    w.StringKey("defaultTableStyle", list.DefaultTableStyle);
    w.StringKey("defaultPivotStyle", list.DefaultPivotStyle);
    w.Key("styles");
    w.BeginArray();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TXlsxTableStyleRecord& s = list.GetItem(i);
        w.BeginObject();
        w.StringKey("name", s.Name);
        w.BoolKey("table", s.IsTable);
        w.BoolKey("pivot", s.IsPivot);
        w.Key("elements");
        w.BeginArray();
        // Walks the possible element types rather than a stored list, so elements come out in type
        // order and a type the style does not define leaves no entry.
        for (int32_t t = 0; t < TableStyleElementTypeCount; ++t) {
            const TXlsxTableStyleElementRecord* e = s.GetElement(t);
            if (!e) continue;
            w.BeginObject();
            w.StringKey("type", TableStyleElementTypeText(t));
            w.IntKey("size", e->BandSize);
            w.IntKey("dxf", e->DxfIndex);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    // The built-in styles come from the record loader factory, not from this workbook, and are
    // just counted; 0 also covers a factory that gives no dictionary.
    const TBuiltinTableStyleDictionary* builtIn = XlsxRecordLoaderFactory().BuiltinTableStyles();
    w.IntKey("builtIn", builtIn ? static_cast<int64_t>(builtIn->size()) : 0);
    w.EndObject();
}

} // namespace tabulo::dump
