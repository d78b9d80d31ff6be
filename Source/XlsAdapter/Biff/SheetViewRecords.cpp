/*
 * Sorts the records that describe how a sheet is viewed and printed, along with its pivot and
 * query tables, into the objects of the sheet model. LoadSheetViewRecord is the way in: an open
 * custom view or else the page setup is offered the record first, then come the kinds handled
 * directly, the window records and, except on chart sheets, the pivot and query records. True
 * means the record is dealt with, even if it was damaged and only reported; false leaves it to the
 * caller. CustomView and QueryTable in the loader info carry over from one record to the next, so
 * records must arrive in stream order.
 */
#include "Source/XlsAdapter/Biff/SheetViewRecords.h"

#include <vector>

#include "Source/Core/Foundation/BitOps.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/CellAddress.h"
#include "Source/XlsAdapter/Biff/RecordDispatcher.h"
#include "Source/XlsAdapter/Biff/RecordStream.h"
#include "Source/XlsAdapter/Model/BinaryRecords.h"
#include "Source/XlsAdapter/Model/DroppedRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

// Records that belong to the pivot-table view before them.
bool IsPivotViewRecord(int32_t id) {
    // The record that opens a view, 0x00B0, is not in this list; LoadPivotOrQueryRecord tests for
    // it separately.
    switch (id) {
    case 0x00B1: // SXVD
    case 0x00B2: // SXVI
    case 0x00B4: // SXIVD
    case 0x00B5: // SXLI
    case 0x00B6: // SXPI
    case 0x00C5: // SXDI
    case 0x00D0: // SXTBL
    case 0x00D1: // SXTBRGIITM
    case 0x00D2: // SXTBPG
    case 0x00D5: // SXIDSTM
    case 0x00E3: // SXVS
    case 0x00F0: // SXRULE
    case 0x00F1: // SXEX
    case 0x00F2: // SXFILT
    case 0x00F4: // SXDXF
    case 0x00F5: // SXITM
    case 0x00F7: // SXSELECT
    case 0x00FB: // SXFORMAT
    case 0x0100: // SXVDEX
    case 0x080C: // SXVIEWEX
    case 0x080D: // SXTH
    case 0x080E: // SXPIEX
    case 0x080F: // SXVDTEX
    case 0x0810: // SXVIEWEX9
        return true;
    default:
        return false;
    }
}

namespace {

namespace ViewId {
constexpr int32_t VPageBreaks = 0x001A, HPageBreaks = 0x001B, Selection = 0x001D, Pane = 0x0041,
                  Sync = 0x0097, Lpr = 0x0098, Scl = 0x00A0, SxView = 0x00B0, UserSViewBegin = 0x01AA, UserSViewEnd = 0x01AB,
                  Qsi = 0x01AD, SortData = 0x0895, Plv = 0x088B, HeaderFooter = 0x089C;
} // namespace ViewId

void ReportDamaged(int32_t id) { ReportDroppedRecord(id, {}); }

// A BIFF8 page break whose position or span end lies past the sheet's grid, other than the
// format's last word (0xFFFF) that writers store for "to the end": the list reads it at the
// grid's end, which is not what the record says.
bool PageBreakPastGrid(int32_t id, std::span<const uint8_t> body) {
    if (body.size() < 2) return false;
    const size_t count = LoadUInt16LE(body.data());
    // A horizontal break sits at a row and spans columns, a vertical one the reverse, so the two
    // limits swap with the id.
    const int32_t lastPosition = id == ViewId::HPageBreaks ? TbuConsts::MaxRowIndex : TbuConsts::MaxColumnIndex;
    const int32_t lastSpan = id == ViewId::HPageBreaks ? TbuConsts::MaxColumnIndex : TbuConsts::MaxRowIndex;
    // Breaks are 6 bytes each after the 2-byte count, and only those wholly inside the body are
    // looked at: a count of 5 in a body of 14 bytes checks two, as the third would need 20.
    for (size_t i = 0; i < count && 2 + 6 * i + 6 <= body.size(); ++i) {
        const int32_t position = LoadUInt16LE(body.data() + 2 + 6 * i);
        // The last word of the entry is the span's end; the middle word, its start, is not
        // checked.
        const int32_t last = LoadUInt16LE(body.data() + 6 + 6 * i);
        if ((position > lastPosition && position != 0xFFFF) || (last > lastSpan && last != 0xFFFF)) return true;
    }
    return false;
}


void LoadHeaderFooter(TSheet& sheet, std::span<const uint8_t> body) {
    THeaderFooterRecordValues values;
    bool damaged = false;
    // A failed read is reported only when the reader calls the body damaged; otherwise the record
    // is passed over silently.
    if (!THeaderFooterRecordValues::Read(body, values, damaged)) {
        if (damaged) ReportDamaged(ViewId::HeaderFooter);
        return;
    }
    // A record naming no view of the sheet is dropped.
    if (TPageSetup* ps = sheet.GetViewPageSetup(values.ViewGuid)) values.ApplyTo(ps->HeaderFooter);
}

bool LoadWindowRecord(TSheet& sheet, int32_t id, std::span<const uint8_t> body, TRecordPtr<TContinueRecord>& chain) {
    // Tested before the window is made, so that a record of another kind does not give the sheet
    // an empty one.
    if (id != ViewId::Pane && id != ViewId::Plv && id != ViewId::Scl) return false;
    if (!sheet.Window) sheet.Window = std::make_unique<TWindow>();
    TWindow& w = *sheet.Window;
    switch (id) {
    case ViewId::Pane:
        // A short body leaves the pane read earlier in place, though the window has been created
        // by now.
        if (body.size() < 10) {
            ReportDamaged(id);
            return true;
        }
        w.Pane = TPaneRecord::CreateFromData(id, body);
        return true;
    case ViewId::Plv:
        // The view bits live in byte 14.
        if (body.size() < 15) {
            ReportDamaged(id);
            return true;
        }
        w.Plv = MakeRecord<TPlvRecord>(id, BodyBytes(body), std::move(chain));
        return true;
    case ViewId::Scl:
        if (body.size() < 4) {
            ReportDamaged(id);
            return true;
        }
        // A zoom past what a window shows (10% to 400%), or of no denominator, is kept as it stands
        // and told.
        if (const uint16_t num = LoadUInt16LE(body.data()), den = LoadUInt16LE(body.data() + 2);
            den == 0 || num * 100 < den * 10 || num * 100 > den * 400) [[unlikely]] {
            const TMessageArg args[] = {TMessageArg(int32_t{num}), TMessageArg(int32_t{den})};
            ReportDroppedRecord(id, StringFormatInvariant(u"its zoom of {0}/{1} lies outside the 10% to 400% a window "
                                                          u"shows: it is kept as it stands",
                                                          args, 1));
        }
        w.Scl = MakeRecord<TSCLRecord>(id, BodyBytes(body), std::move(chain));
        return true;
    default:
        return false;
    }
}

// Step 6 of the sheet records: query-table records stay with the query table they follow.
bool LoadPivotOrQueryRecord(TRecordDispatcher& d, TSheet& sheet, int32_t id, std::span<const uint8_t> body,
                            TRecordPtr<TContinueRecord>& chain) {
    TLoaderInfo& info = d.Info();
    // The opening record gets its own type and the ones after it stay plain, all in one list in
    // stream order, which is what ties them to their view.
    if (id == ViewId::SxView || IsPivotViewRecord(id)) {
        if (!sheet.PivotViews) sheet.PivotViews = std::make_unique<TPivotViewList>();
        if (id == ViewId::SxView)
            sheet.PivotViews->Add(MakeRecord<TSxViewRecord>(id, BodyBytes(body), std::move(chain)));
        else
            sheet.PivotViews->Add(MakeRecord<TxBaseRecord>(id, BodyBytes(body), std::move(chain)));
        return true;
    }
    if (!IsPivotViewContinuation(id)) return false;
    if (id == ViewId::SortData && info.CustomView) {
        // Sort data of a filter (kind 2) has no place in a custom view.
        if (body.size() >= 14 && ((LoadUInt16LE(body.data() + 12) >> 3) & 0x7) == 2) return true;
    }
    // Other sort data goes back to the caller, and QueryTable keeps its value.
    if (id == ViewId::SortData) return false;
    if (id == ViewId::Qsi) {
        if (!sheet.QueryTables) sheet.QueryTables = std::make_unique<TQueryTableList>();
        sheet.QueryTables->Add(MakeRecord<TxBaseRecord>(id, BodyBytes(body), std::move(chain)));
        // Marks the start of a query table, so that the continuation records after it join
        // QueryTables rather than PivotViews.
        info.QueryTable = true;
        return true;
    }
    // The flag alone is not enough: the last record must be of a continuation kind too, so a
    // record of another kind in between ends the query table's run. Qsi itself is such a kind,
    // having passed the test above, so the record right after it qualifies.
    if (info.QueryTable && IsPivotViewContinuation(d.LastRecordId())) {
        if (!sheet.QueryTables) sheet.QueryTables = std::make_unique<TQueryTableList>();
        sheet.QueryTables->Add(MakeRecord<TxBaseRecord>(id, BodyBytes(body), std::move(chain)));
        return true;
    }
    // Once a continuation record falls outside the run, it and the later ones go to the pivot
    // views until another Qsi sets the flag.
    info.QueryTable = false;
    if (!sheet.PivotViews) sheet.PivotViews = std::make_unique<TPivotViewList>();
    sheet.PivotViews->Add(MakeRecord<TxBaseRecord>(id, BodyBytes(body), std::move(chain)));
    return true;
}

} // namespace

bool LoadSheetViewRecord(TRecordDispatcher& d, TSheet& sheet, int32_t id, std::span<const uint8_t> body,
                         TRecordPtr<TContinueRecord>& chain) {
    // While a custom view is open the sheet's own page setup is not offered the record, which
    // keeps the view's settings from overwriting the sheet's. What the view does not take goes on
    // to the cases below.
    if (TCustomView* view = d.Info().CustomView) {
        bool damaged = false;
        // A header and footer record is held back from the open view because LoadHeaderFooter
        // finds its target by GUID.
        const bool taken = id != ViewId::HeaderFooter && view->LoadRecord(id, body, chain, damaged);
        if (damaged) ReportDamaged(id);
        if (taken) return true;
    } else if (sheet.PageSetup && sheet.PageSetup->LoadRecord(id, body, chain)) {
        return true;
    }
    switch (id) {
    case ViewId::HeaderFooter:
        LoadHeaderFooter(sheet, body);
        return true;
    case ViewId::HPageBreaks:
    case ViewId::VPageBreaks:
        // Without SheetGlobals there is nowhere to put the breaks; the record still counts as
        // taken.
        if (sheet.SheetGlobals) {
            // The cast gives both branches the common base pointer that the conditional needs.
            TPageBreakList* list = id == ViewId::HPageBreaks
                                       ? static_cast<TPageBreakList*>(sheet.SheetGlobals->HPageBreaks.get())
                                       : sheet.SheetGlobals->VPageBreaks.get();
            list->LoadFromRecord(TBiff8PageBreakRecord(id, BodyBytes(body)));
            if (PageBreakPastGrid(id, body))
                ReportDroppedRecord(id, u"a page break lies past the sheet's last row or column: it is read at the "
                                        u"sheet's end");
        }
        return true;
    case ViewId::Selection:
        if (!sheet.Window) sheet.Window = std::make_unique<TWindow>();
        sheet.Window->Selection.LoadRecord(MakeRecord<TBiff8SelectionRecord>(id, BodyBytes(body), std::move(chain)));
        return true;
    case ViewId::Sync:
        if (body.size() < 4) {
            ReportDamaged(id);
            return true;
        }
        if (sheet.SheetGlobals) sheet.SheetGlobals->Sync = TSyncRecord::CreateFromBiff(body);
        return true;
    case ViewId::Lpr:
        if (sheet.SheetGlobals) sheet.SheetGlobals->Lpr = MakeRecord<TLprRecord>(id, BodyBytes(body), std::move(chain));
        return true;
    case ViewId::UserSViewBegin:
        if (!sheet.CustomViews) sheet.CustomViews = std::make_unique<TCustomViewList>();
        // From here on records are offered to this view first, until UserSViewEnd clears the
        // pointer.
        d.Info().CustomView =
            sheet.CustomViews->AddView(MakeRecord<TUserSViewBeginRecord>(id, BodyBytes(body), std::move(chain)));
        return true;
    case ViewId::UserSViewEnd:
        d.Info().CustomView = nullptr;
        return true;
    default:
        break;
    }
    // Tried before the chart test, so chart sheets also get their pane, zoom and Plv records.
    if (LoadWindowRecord(sheet, id, body, chain)) return true;
    // Chart sheets keep pivot-chart records with their chart.
    if (sheet.IsChart()) return false;
    return LoadPivotOrQueryRecord(d, sheet, id, body, chain);
}

} // namespace tabulo
