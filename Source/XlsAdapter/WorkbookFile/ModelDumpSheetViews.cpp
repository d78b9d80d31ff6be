/*
 * Writes a sheet's view and printing settings one key at a time: SheetViewFacet picks the writer
 * for the key, and that writer puts out the key and one value even when the sheet lacks the part,
 * so the JSON stays well formed. Selection differs in writing a bare array, with the key left to
 * its caller. Custom views reuse the page setup, page break and selection writers, so a change to
 * one of these shows in two places of the dump.
 */
#include "Source/XlsAdapter/WorkbookFile/ModelDumpSheetViews.h"

#include <map>

#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo::dump {

// Prints the low 16 bits as four digits, highest first: for 0x0872 the shifts by 12, 8, 4 and 0
// give 0, 8, 7 and 2. Ids that differ only above bit 15 would get the same key.
void HexKey(TJsonWriter& w, int32_t id) {
    static const char hex[] = "0123456789ABCDEF";
    char text[7] = {'0', 'x', hex[(id >> 12) & 0xF], hex[(id >> 8) & 0xF], hex[(id >> 4) & 0xF], hex[id & 0xF], 0};
    w.Key(text);
}

namespace {

void Zoom(TJsonWriter& w, const TWindow* window) {
    w.Key("zoom");
    if (!window) {
        w.Null();
        return;
    }
    const TWindow2Record* w2 = window->Window2.get();
    w.BeginObject();
    w.Key("scl");
    if (window->Scl) w.Int(window->Scl->GetZoom());
    else w.Null();
    w.Key("normal");
    if (w2) w.Int(w2->NormalZoom);
    else w.Null();
    w.Key("pageBreakPreview");
    if (w2) w.Int(w2->PageBreakZoom);
    else w.Null();
    w.Key("pageLayout");
    if (window->Plv) w.Int(window->Plv->GetZoom());
    else w.Null();
    const char* view = "normal";
    // Page layout view wins when the page break preview flag is set as well; "normal" remains when
    // neither applies or both records are absent.
    if (window->Plv && window->Plv->GetPageLayoutView()) view = "pageLayout";
    else if (w2 && (w2->GetOptions() & TWindow2Record::OptPageBreakPreview)) view = "pageBreakPreview";
    w.AsciiKey("view", view);
    w.EndObject();
}

void Panes(TJsonWriter& w, const TWindow* window) {
    w.Key("panes");
    // A missing window and a window without a pane give the same null. Past the check below window
    // cannot be null, which the IsFrozen call relies on.
    const TPaneRecord* pane = window ? window->Pane.get() : nullptr;
    if (!pane) {
        w.Null();
        return;
    }
    w.BeginObject();
    w.BoolKey("frozen", window->IsFrozen());
    w.Key("split");
    w.BeginArray();
    w.Int(pane->X);
    w.Int(pane->Y);
    w.EndArray();
    w.StringKey("topLeftCell", CellRef(pane->TopRow, pane->LeftCol));
    w.IntKey("activePane", pane->ActivePane);
    w.EndObject();
}

void Selection(TJsonWriter& w, const TSheetSelection& selection) {
    w.BeginArray();
    // Panes without a selection are skipped, so the array index is not the pane number: with just
    // panes 0 and 3 set, the second entry has pane 3.
    for (int32_t p = 0; p < 4; ++p) {
        const TPaneSelection* s = selection.GetPane(p);
        if (!s) continue;
        w.BeginObject();
        w.IntKey("pane", p);
        w.StringKey("activeCell", CellRef(s->ActiveRow, s->ActiveCol));
        w.Key("ranges");
        w.BeginArray();
        for (const TXlsCellRange& r : s->Ranges) w.String(RangeRef(r.Top, r.Left, r.Bottom, r.Right));
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

// A negative value stands for a margin that is not set; 0 is a real margin and stays a number.
void Margin(TJsonWriter& w, std::string_view key, double value) {
    w.Key(key);
    if (value < 0) w.Null();
    else w.Double(value);
}

// Null means that there is no page setup at all. A page setup without its setup record still gives
// the full object, filled from a default record.
void PageSetup(TJsonWriter& w, const TPageSetup* ps) {
    w.Key("pageSetup");
    if (!ps) {
        w.Null();
        return;
    }
    // Reading the options of a record without printer data writes the defaults into it: the dump
    // reads a copy.
    TRecordPtr<TSetupRecord> setup =
        ps->Setup ? TBaseRecord::CloneAs(ps->Setup.get(), nullptr) : TSetupRecord::CreateDefault();
    w.BeginObject();
    w.IntKey("paperSize", setup->GetPaperSize());
    w.IntKey("scale", setup->GetScale());
    w.IntKey("fitWidth", setup->GetFitWidth());
    w.IntKey("fitHeight", setup->GetFitHeight());
    w.Key("pageStart");
    const NullableInt32 start = setup->GetPageStart();
    if (start.HasValue()) w.Int(start.Value());
    else w.Null();
    w.IntKey("copies", setup->GetCopies());
    w.BoolKey("landscape", setup->GetLandscape(false));
    w.IntKey("hResolution", setup->GetXResolution());
    w.IntKey("vResolution", setup->GetYResolution());
    w.IntKey("options", setup->GetRawOptions());
    w.Key("margins");
    w.BeginObject();
    Margin(w, "left", ps->LeftMargin);
    Margin(w, "right", ps->RightMargin);
    Margin(w, "top", ps->TopMargin);
    Margin(w, "bottom", ps->BottomMargin);
    w.Key("header");
    w.Double(setup->GetHeaderMargin());
    w.Key("footer");
    w.Double(setup->GetFooterMargin());
    w.EndObject();
    w.BoolKey("hCentered", ps->HCenter);
    w.BoolKey("vCentered", ps->VCenter);
    HeaderFooterKeys(w, ps->HeaderFooter);
    w.Key("printerSettings");
    // Just the size of the printer data is written; null tells a missing record from an empty one,
    // which gives 0.
    if (ps->Pls) w.Int(static_cast<int64_t>(ps->Pls->GetSettings().size()));
    else w.Null();
    w.Key("printSize");
    if (ps->PrintSize >= 0) w.Int(ps->PrintSize);
    else w.Null();
    w.EndObject();
}

// One is added to each stored number: a break at 9 that spans 0 to 255 prints position 10, first 1
// and last 256. Widening to 64 bits before the addition keeps the largest 32-bit value from
// overflowing.
void Breaks(TJsonWriter& w, std::string_view key, const TPageBreakList* list) {
    w.Key(key);
    w.BeginArray();
    for (int32_t i = 0; list && i < list->Count(); ++i) {
        const TPageBreak& b = list->GetItem(i);
        w.BeginObject();
        w.IntKey("position", int64_t(b.GetPosition()) + 1);
        w.IntKey("first", int64_t(b.GetMin()) + 1);
        w.IntKey("last", int64_t(b.GetMax()) + 1);
        w.EndObject();
    }
    w.EndArray();
}

void PageBreaks(TJsonWriter& w, const TPageBreakList* rows, const TPageBreakList* columns) {
    w.Key("pageBreaks");
    w.BeginObject();
    Breaks(w, "rows", rows);
    Breaks(w, "columns", columns);
    w.EndObject();
}

void CustomViews(TJsonWriter& w, const TCustomViewList* views) {
    w.Key("customViews");
    w.BeginArray();
    for (int32_t i = 0; views && i < views->Count(); ++i) {
        const TCustomView& v = *views->Views[static_cast<size_t>(i)];
        w.BeginObject();
        w.StringKey("guid", GuidToString(v.Guid()));
        PageSetup(w, &v.PageSetup);
        PageBreaks(w, &v.HPageBreaks, &v.VPageBreaks);
        w.Key("selection");
        Selection(w, v.Selection);
        w.EndObject();
    }
    w.EndArray();
}

// Splits one flat record list into views: each SXVIEW record closes the group before it, opens the
// next and is counted in its own group. The sequence A, SXVIEW, B, B, SXVIEW gives two tables, the
// first with one SXVIEW and two B, the second with one SXVIEW; A is dropped.
void PivotTables(TJsonWriter& w, const TPivotViewList* views, int32_t count) {
    w.Key("pivotTables");
    w.BeginObject();
    // A count given by the caller wins over the list's own, so it need not equal the length of
    // tables, which is built from the records.
    w.IntKey("count", count >= 0 ? count : views ? views->PivotTableCount() : 0);
    w.Key("tables");
    w.BeginArray();
    // Records before the first SXVIEW belong to no view.
    std::map<int32_t, int32_t> counts;
    bool open = false;
    // Does nothing until a view is open, so the first SXVIEW does not put out an empty table
    // before itself.
    auto flush = [&] {
        if (!open) return;
        w.BeginObject();
        w.Key("records");
        w.BeginObject();
        for (const auto& [id, n] : counts) {
            HexKey(w, id);
            w.Int(n);
        }
        w.EndObject();
        w.EndObject();
        counts.clear();
    };
    if (views) {
        for (const auto& r : views->Records) {
            if (!r) continue;
            if (r->GetId() == TSxViewRecord::RecordId) {
                flush();
                open = true;
            }
            if (open) ++counts[r->GetId()];
        }
    }
    // No SXVIEW follows the last view to close it, so it is written here.
    flush();
    w.EndArray();
    w.EndObject();
}

} // namespace

// Adds its keys to an object the caller has opened and will close. The even and first page texts
// are written even when their flags are off, so stored text that is not in use still shows.
void HeaderFooterKeys(TJsonWriter& w, const THeaderAndFooter& hf) {
    w.StringKey("header", hf.DefaultHeader);
    w.StringKey("footer", hf.DefaultFooter);
    w.StringKey("evenHeader", hf.EvenHeader);
    w.StringKey("evenFooter", hf.EvenFooter);
    w.StringKey("firstHeader", hf.FirstHeader);
    w.StringKey("firstFooter", hf.FirstFooter);
    w.BoolKey("differentOddEven", hf.DifferentOddEven);
    w.BoolKey("differentFirst", hf.DifferentFirst);
    w.BoolKey("scaleWithDoc", hf.ScaleWithDoc);
    w.BoolKey("alignWithMargins", hf.AlignWithMargins);
}

bool SheetViewFacet(TJsonWriter& w, const TSheet& sheet, std::string_view key, bool binary, int32_t pivotCount) {
    // For a package sheet pivotTables is refused here, which leaves the key to SheetTableFacet.
    // The test comes before any output, so a refusal leaves the writer as it was.
    const bool mine = key == "zoom" || key == "panes" || key == "selection" || key == "pageSetup" ||
                      key == "pageBreaks" || key == "customViews" || (key == "pivotTables" && binary);
    if (!mine) return false;
    const TPartView<TWindow> windowPart(sheet.Window);
    const TWindow* window = windowPart.get();
    const TPartView<TSheetGlobals> sgPart(sheet.SheetGlobals);
    const TSheetGlobals* sg = sgPart.get();
    if (key == "zoom") {
        Zoom(w, window);
    } else if (key == "panes") {
        Panes(w, window);
    } else if (key == "selection") {
        w.Key("selection");
        if (window) Selection(w, window->Selection);
        else w.Null();
    } else if (key == "pageSetup") {
        PageSetup(w, TPartView<TPageSetup>(sheet.PageSetup).get());
    } else if (key == "pageBreaks") {
        if (sg) PageBreaks(w, sg->HPageBreaks.get(), sg->VPageBreaks.get());
        else w.NullKey(key);
    } else if (key == "customViews") {
        CustomViews(w, sheet.CustomViews.IfCreated());
    } else {
        // The test of mine leaves just pivotTables for this branch; a key added to that test needs
        // its own branch above, or it would print pivot tables.
        PivotTables(w, sheet.PivotViews.IfCreated(), pivotCount);
    }
    return true;
}

} // namespace tabulo::dump
