/*
 * Prints the autofilter state of one sheet from two sources: the counts and flags come from the
 * sheet's own sort and filter part, while the range is asked of the workbook file, which answers
 * for its current reading sheet. The file is therefore switched to the sheet for that one query,
 * and sheetIndex must name the same sheet as the sheet object.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetSettings.h"

#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/WorkbookFile/SheetRecordsDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo::dump {

namespace {

void AutoFilter(TJsonWriter& w, TXlsFile& file, const TSheet& sheet, int32_t sheetIndex) {
    w.Key("autoFilter");
    const TPartView<TSortAndFilter> sfPart(sheet.SortAndFilter);
    const TSortAndFilter* sf = sfPart.get();
    w.BeginObject();
    // The value -1 marks a sheet without a sort and filter part, as distinct from a stored count
    // of 0.
    w.IntKey("columns", sf ? sf->AutoFilter.FilterColumnCount : -1);
    w.IntKey("filterRecords", sf ? sf->AutoFilter.FilterRecords.Count() : 0);
    w.IntKey("sortRecords", sf ? sf->AutoFilter.Filter12Records.Count() : 0);
    w.BoolKey("filterMode", sf && sf->FilterMode);
    w.BoolKey("sort", sf && (sf->SortRecord || sf->SortDataRecord));
    w.Key("views");
    w.BeginArray();
    for (size_t i = 0; sheet.CustomViews.IfCreated() && i < sheet.CustomViews.IfCreated()->Views.size(); ++i)
        w.Int(sheet.CustomViews.IfCreated()->Views[i]->AutoFilter.FilterColumnCount);
    w.EndArray();
    w.Key("range");
    const int32_t previous = file.SetReadingSheet(sheetIndex);
    const TXlsCellRange r = file.GetAutoFilterRange();
    // A previous value below 1 is no sheet number, so nothing is put back then.
    if (previous >= 1) file.SetReadingSheet(previous);
    if (r.HasValue) w.String(DumpRangeText(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    else w.Null();
    w.EndObject();
}

} // namespace

bool SheetSettingsFacet(TJsonWriter& w, TXlsFile& file, const TSheet& sheet, int32_t sheetIndex, std::string_view key) {
    if (key == "autoFilter") AutoFilter(w, file, sheet, sheetIndex);
    else return false;
    return true;
}

} // namespace tabulo::dump
