/*
 * Writes the sheet options as one flat JSON object, and returns false before it has written
 * anything when asked for another key, so the caller can offer that key elsewhere.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetOptions.h"

#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetGlobals.h"
#include "Source/XlsAdapter/Model/SheetViews.h"

namespace tabulo::dump {

bool SheetOptionsFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key) {
    if (key != "sheetOptions") return false;
    w.Key(key);
    const TPartView<TSheetGlobals> sgPart(sheet.SheetGlobals);
    const TSheetGlobals* sg = sgPart.get();
    // The key is already out at this point, so a sheet without globals still needs a value: it
    // gets null and the key counts as handled.
    if (!sg) {
        w.Null();
        return true;
    }
    const TSheetOptions& o = sg->SheetOptions;
    w.BeginObject();
    w.BoolKey("autoPageBreaks", o.AutoPageBreaks);
    w.BoolKey("dialogSheet", o.DialogSheet);
    w.BoolKey("applyStyles", o.ApplyStyles);
    w.BoolKey("summaryBelow", o.SummaryBelow);
    w.BoolKey("summaryRight", o.SummaryRight);
    w.BoolKey("fitToPage", o.FitToPage);
    w.BoolKey("showOutlineSymbols", o.ShowOutlineSymbols);
    w.BoolKey("syncHorizontal", o.SyncHorizontal);
    w.BoolKey("syncVertical", o.SyncVertical);
    w.BoolKey("transitionEvaluation", o.TransitionEvaluation);
    w.BoolKey("transitionEntry", o.TransitionEntry);
    if (sg->Sync) w.StringKey("syncCell", CellRef(sg->Sync->Row, sg->Sync->Col));
    else w.NullKey("syncCell");
    // The two options of the sheet's extension record (SHEETEXT; a package's sheetPr).
    w.BoolKey("published", !(sheet.SheetExt && sheet.SheetExt->GetNotPublished()));
    // Without an extension record both options come out true: published negates the stored flag,
    // while this one is taken as stored.
    w.BoolKey("formatConditionsCalculation", !sheet.SheetExt || sheet.SheetExt->GetCondFmtCalc());
    w.EndObject();
    return true;
}

} // namespace tabulo::dump
