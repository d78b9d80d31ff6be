/*
 * Turns the settings elements of a worksheet, from sheetPr and sheetViews to page setup and
 * background picture, into the records of a TSheet. ReadWorksheetSetting picks the reader by
 * element name, while ReadXlsxPrintSettings runs the page readers on a TPageSetup of its own.
 * Readers take the attributes while their element is current and then move past it with
 * FinishElement or ForEachChildElement, so those steps cannot change places. The attribute helpers
 * at the top decide what absent, out-of-range and unusable values become. Much of what cannot be
 * used is noted and left out, so that the rest of the sheet still loads.
 */
#include "Source/XlsAdapter/Xlsx/XlsxWorksheetSettings.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/ImageUtils.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Model/BgPicRecord.h"
#include "Source/XlsAdapter/Model/SectionRecords.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetProtection.h"
#include "Source/XlsAdapter/Model/SheetViews.h"
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

// The place of the element concerned: its start tag, taken before the element is read past.
struct TSettingPlace {
    // Held as a string of its own, because the place is reported after the reader has moved on.
    // When it is empty, ReportSkipped gives no place.
    std::u16string Part;
    // Both hold -1 until TagPlace fills them in.
    int64_t Line = -1, Column = -1;
    explicit TSettingPlace(TOpenXmlReader& reader) : Part(reader.CurrentPartName()) { reader.TagPlace(Line, Column); }
};

// Tells that one setting was left out while the load goes on. Callers build the place at the start
// of their element, since by the time they report, the reader already stands past it.
void ReportSkipped(const TXlsxSheetSettingsTarget& t, std::u16string what, const TSettingPlace& at) {
    TabuloTrace::Report([&] {
        auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxSheetSettingSkipped,
                                                       what + u" (" + t.FileName + u")");
        // Line and column mean something only within a named part, so without a part name the
        // report carries the message and file name alone.
        if (!at.Part.empty()) info->SetPartPlace(at.Part, at.Line, at.Column);
        return info;
    });
}

// An integer attribute clamped into low..high; absent gives the default. Text that is no integer
// raises the getter's conversion error; a number outside the range is told as it is clamped,
// unless quietAbove and the number is past high.
int32_t ClampedAttribute(TOpenXmlReader& reader, std::u16string_view name, int64_t defaultValue, int64_t low,
                         int64_t high, bool quietAbove = false) {
    // Read as 64 bits so that a number too large for the 32-bit result can still be compared and
    // clamped instead of wrapping round.
    const int64_t v = reader.GetAttributeAsInt64(name, defaultValue);
    // Called for its note alone; the result comes from the clamp below. With 0..65535, 70000 is
    // noted and gives 65535, while under quietAbove it gives 65535 without a note. A number below
    // low is noted either way.
    if (!(quietAbove && v > high)) reader.AttributeInRange(name, v, low, high, true);
    // The cast keeps the value only while low and high themselves fit 32 bits, which a new caller
    // has to respect.
    return static_cast<int32_t>(std::clamp(v, low, high));
}

// An integer attribute that reads as the default when absent or outside low..high: a scale of 0
// or no copies (as some writers state them) print as if nothing were stated.
int32_t RangedAttribute(TOpenXmlReader& reader, std::u16string_view name, int64_t defaultValue, int64_t low,
                        int64_t high) {
    // Unlike ClampedAttribute, this puts the default in place of a bad number and notes nothing.
    // For a scale with range 10..400 and default 100, 400 stays 400, but 5 and 401 both read as
    // 100.
    const int64_t v = reader.GetAttributeAsInt64(name, defaultValue);
    return static_cast<int32_t>(v < low || v > high ? defaultValue : v);
}

// Whether a page setup element states any of the values the printer-data flag hides.
bool StatesPrinterData(TOpenXmlReader& reader) {
    // Presence alone counts, whatever the value. ReadXlsxPageSetup asks this before it sets the
    // option bit that would hide these values.
    for (const char16_t* name : {u"paperSize", u"scale", u"orientation", u"horizontalDpi", u"verticalDpi", u"copies"})
        if (reader.HasAttribute(name)) return true;
    return false;
}

// A split position: the whole part of a number, kept inside what a pane record holds.
int32_t SplitAttribute(TOpenXmlReader& reader, std::u16string_view name) {
    // An absent split reads as 0.
    const double v = reader.GetAttributeAsDouble(name, 0);
    // Only NaN differs from itself. It has to be caught here, because a clamp lets NaN through and
    // converting it to an integer is undefined.
    if (!(v == v)) {
        reader.NoteOutOfRange(name, false);
        return 0;
    }
    reader.AttributeInRange(name, v, 0.0, 65535.0, true);
    // Clamping comes before the cast so that the number fits the integer: 1200.9 gives 1200, -3
    // gives 0 and 70000 gives 65535.
    return static_cast<int32_t>(std::trunc(std::clamp(v, 0.0, 65535.0)));
}

// A cell given as A1 text, 0-based; false when absent or not a cell of the sheet.
bool CellAttribute(TOpenXmlReader& reader, std::u16string_view name, int32_t& row, int32_t& col) {
    // An absent cell is no fault and returns false without a note; only text that names no cell of
    // the sheet is noted. In both cases row and col stay untouched, so a caller must test the
    // result or set them beforehand.
    const std::u16string text = reader.GetAttribute(name);
    if (text.empty()) return false;
    TCellAddress a;
    if (!a.TryParseA1(text) || a.Row < 1 || a.Col < 1 || a.Row > TbuConsts::MaxRowCount ||
        a.Col > TbuConsts::MaxColumnCount) {
        reader.NoteUnusableValue(name, text);
        return false;
    }
    // The parsed address counts from 1 and the records from 0, so B3 gives row 2 and column 1.
    row = a.Row - 1;
    col = a.Col - 1;
    return true;
}

// A list of 0-based ranges inside the sheet; a piece that is no range leaves the whole list empty,
// told as a value the reader cannot use.
std::vector<TXlsCellRange> RangeListAttribute(TOpenXmlReader& reader, std::u16string_view name, bool oneBased) {
    // Two kinds of failure end the same way: text the getter refuses with an exception, and ranges
    // that parse but are reversed or lie outside the sheet. Either gives one note and an empty
    // list, so callers see no partly read list.
    try {
        std::vector<TXlsCellRange> list = reader.GetAttributeAsRangeList(name, oneBased);
        // With oneBased the ranges are returned counted from 1, so both ends of the permitted span
        // move up by one: the lowest row is then 1 and the highest MaxRowIndex + 1.
        const int32_t base = oneBased ? 1 : 0;
        for (const TXlsCellRange& r : list)
            if (!r.HasValue || r.Top < base || r.Left < base || r.Bottom > TbuConsts::MaxRowIndex + base ||
                r.Right > TbuConsts::MaxColumnIndex + base || r.Top > r.Bottom || r.Left > r.Right) {
                reader.NoteUnusableValue(name, reader.GetAttribute(name));
                return {};
            }
        return list;
    } catch (const ETabuloException&) {
        reader.NoteUnusableValue(name, reader.GetAttribute(name));
        return {};
    }
}

// One range; a list of several is a value the reader cannot use.
TXlsCellRange RangeAttribute(TOpenXmlReader& reader, std::u16string_view name) {
    std::vector<TXlsCellRange> list = RangeListAttribute(reader, name, false);
    // A list with a bad piece comes back empty and was noted already, so only a list of several
    // good ranges needs a note here. No range is picked from such a list; the result is Null.
    if (list.size() > 1) reader.NoteUnusableValue(name, reader.GetAttribute(name));
    return list.size() == 1 ? list[0] : TXlsCellRange::Null();
}

// A pane attribute; a name of no pane is told and reads as the top left one.
int32_t PaneAttribute(TOpenXmlReader& reader, std::u16string_view name) {
    // The position in the list is the pane number that the pane and selection records take: 0 for
    // bottomRight, 1 for topRight, 2 for bottomLeft and 3 for topLeft.
    return reader.GetAttributeAsKeyword(name, {u"bottomRight", u"topRight", u"bottomLeft", u"topLeft"}, 0, 3);
}

// The range an element cannot do without: one absent or empty is told as one that is no range is.
TXlsCellRange RequiredRangeAttribute(TOpenXmlReader& reader, std::u16string_view name) {
    const TXlsCellRange r = RangeAttribute(reader, name);
    // Text that is there but unusable was noted by the helpers below this one. Testing for empty
    // text adds the note for the remaining case without telling the same fault twice.
    if (!r.HasValue && reader.GetAttribute(name).empty()) reader.NoteUnusableValue(name, u"");
    return r;
}

// The lists these walk hold one kind of child alone: another name of the main namespace is a
// damaged one, noted as such.
template <class F> void EachChild(TOpenXmlReader& reader, std::u16string_view child, F&& f) {
    // The callback must read past its child itself, because nothing finishes the element after f
    // returns. Elements from other namespaces are passed over without a note.
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == child) {
            f();
            return;
        }
        if (reader.InMainNamespace()) reader.NoteUnexpectedElement();
        reader.FinishElement();
    });
}

// ---- sheetPr ----

void ReadSheetPr(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& t) {
    TSheet& sheet = *t.Sheet;
    TSheetGlobals& g = *sheet.SheetGlobals;
    TSheetOptions& o = g.SheetOptions;
    int32_t row, col;
    // Without a usable syncRef the sheet keeps the Sync it had.
    if (CellAttribute(reader, u"syncRef", row, col)) g.Sync = TSyncRecord::CreateFromValues(row, col);
    o.SyncHorizontal = reader.GetAttributeAsBoolean(u"syncHorizontal", false);
    o.SyncVertical = reader.GetAttributeAsBoolean(u"syncVertical", false);
    o.TransitionEntry = reader.GetAttributeAsBoolean(u"transitionEntry", false);
    o.TransitionEvaluation = reader.GetAttributeAsBoolean(u"transitionEvaluation", false);
    // Both live in the sheet's extension record, made without a colour when the sheet has none.
    const bool published = reader.GetAttributeAsBoolean(u"published", true);
    // Both flags default to true, so the extension record is touched only when the file turns one
    // of them off.
    const bool calc = reader.GetAttributeAsBoolean(u"enableFormatConditionsCalculation", true);
    if ((!published || !calc) && !sheet.SheetExt)
        sheet.SheetExt = MakeRecord<TSheetExtRecord>(TSheetExtRecord::RecordId, std::vector<uint8_t>());
    // The test above covers both flags, so SheetExt exists whenever this line or the next one uses
    // it. With published="0" and no record yet, an empty one is made first and then marked.
    if (!published) sheet.SheetExt->SetNotPublished(true);
    if (!calc) sheet.SheetExt->SetCondFmtCalc(false);
    const std::u16string code = reader.GetAttribute(u"codeName");
    if (!code.empty()) sheet.SetCodeName(code);
    // Only a true value is stored; a false or absent one does not reset a FilterMode that is
    // already set.
    if (reader.GetAttributeAsBoolean(u"filterMode", false)) sheet.SortAndFilter->FilterMode = true;
    // Attributes of sheetPr have to be read before this point, since walking the children moves
    // the reader off the start tag. A child that is absent leaves its options as they were, while
    // a child that is present sets them all, with defaults for the attributes it omits.
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"outlinePr") {
            o.ApplyStyles = reader.GetAttributeAsBoolean(u"applyStyles", false);
            o.SummaryBelow = reader.GetAttributeAsBoolean(u"summaryBelow", true);
            o.SummaryRight = reader.GetAttributeAsBoolean(u"summaryRight", true);
            o.ShowOutlineSymbols = reader.GetAttributeAsBoolean(u"showOutlineSymbols", true);
        } else if (name == u"pageSetUpPr") {
            o.AutoPageBreaks = reader.GetAttributeAsBoolean(u"autoPageBreaks", true);
            o.FitToPage = reader.GetAttributeAsBoolean(u"fitToPage", false);
        } else if (name == u"tabColor") {
            sheet.SetTabColor(ReadColor(reader, 0));
        }
        reader.FinishElement();
    });
}

// ---- sheetViews ----

void ReadSelection(TOpenXmlReader& reader, TWindow& window) {
    // -1 in both stands for no usable active cell. It is what the fallback range below tests, and
    // it is passed on to SetPaneSelection as it is.
    int32_t row = -1, col = -1;
    if (!CellAttribute(reader, u"activeCell", row, col)) row = col = -1;
    const int32_t activeId = ClampedAttribute(reader, u"activeCellId", 0, 0, INT32_MAX);
    std::vector<TXlsCellRange> ranges = RangeListAttribute(reader, u"sqref", false);
    // Without sqref the selection is the active cell, or A1 (the schema's default) without one.
    if (ranges.empty()) ranges.push_back(row >= 0 ? TXlsCellRange::Create(row, col, row, col) : TXlsCellRange::CreateZero());
    const int32_t pane = PaneAttribute(reader, u"pane");
    // For example, activeCell="B3" without sqref gives row 2, column 1 and the single range from
    // (2, 1) to (2, 1).
    window.Selection.SetPaneSelection(pane, ranges, row, activeId, col);
    reader.FinishElement();
}

// Fills the window's pane record and also sets the frozen flags, which live in Window2 and not in
// the pane. Window2 must therefore be in place before this is called.
void ReadPane(TOpenXmlReader& reader, TWindow& window) {
    auto pane = TRecordPtr<TPaneRecord>(new TPaneRecord());
    pane->X = SplitAttribute(reader, u"xSplit");
    pane->Y = SplitAttribute(reader, u"ySplit");
    int32_t row, col;
    // Without a usable topLeftCell the new record keeps its own TopRow and LeftCol.
    if (CellAttribute(reader, u"topLeftCell", row, col)) {
        pane->TopRow = row;
        pane->LeftCol = col;
    }
    pane->ActivePane = PaneAttribute(reader, u"activePane");
    const int32_t state = reader.GetAttributeAsKeyword(u"state", {u"split", u"frozen", u"frozenSplit"}, 0, 0);
    // "frozen" sets both flags, "frozenSplit" only the first, and "split" neither, so the second
    // flag is what tells the two frozen states apart.
    if (state == 1) {
        window.Window2->SetFrozen(true);
        window.Window2->SetFrozenNoSplit(true);
    } else if (state == 2) {
        window.Window2->SetFrozen(true);
    }
    window.Pane = std::move(pane);
    reader.FinishElement();
}

// Builds the view records from the attributes first and reads pane and selection children last.
// The sheet has one window, so a later sheetView replaces the Window2 and Plv that an earlier one
// stored. Children of other names go into kept, which the caller owns and shares between the
// views.
void ReadSheetView(TOpenXmlReader& reader, TWindow& window, std::unique_ptr<TFutureStorage>& kept) {
    auto w2 = TWindow2Record::CreateDefault(false);
    // The options word starts at zero and bit only ever adds to it, so a flag that is false needs
    // no clearing.
    uint16_t o = 0;
    auto bit = [&](uint16_t mask, bool v) {
        if (v) o |= mask;
    };
    bit(TWindow2Record::OptShowFormulas, reader.GetAttributeAsBoolean(u"showFormulas", false));
    bit(TWindow2Record::OptShowGridLines, reader.GetAttributeAsBoolean(u"showGridLines", true));
    bit(TWindow2Record::OptShowHeadings, reader.GetAttributeAsBoolean(u"showRowColHeaders", true));
    bit(TWindow2Record::OptShowZeros, reader.GetAttributeAsBoolean(u"showZeros", true));
    bit(TWindow2Record::OptDefaultGridColor, reader.GetAttributeAsBoolean(u"defaultGridColor", true));
    bit(TWindow2Record::OptRightToLeft, reader.GetAttributeAsBoolean(u"rightToLeft", false));
    bit(TWindow2Record::OptShowOutlineSymbols, reader.GetAttributeAsBoolean(u"showOutlineSymbols", true));
    bit(TWindow2Record::OptSelected, reader.GetAttributeAsBoolean(u"tabSelected", false));
    const int32_t view = reader.GetAttributeAsKeyword(u"view", {u"normal", u"pageBreakPreview", u"pageLayout"}, 0, 0);
    // The view keyword is split over two records: 1 (pageBreakPreview) becomes this bit, and 2
    // (pageLayout) goes to the Plv record below.
    bit(TWindow2Record::OptPageBreakPreview, view == 1);
    w2->Options = o;
    // The colour is kept whether or not the default-colour bit lets it show.
    const int32_t colorId = ClampedAttribute(reader, u"colorId", TWindow2Record::AutomaticColorIndex, 0, 0xFFFF);
    w2->GridLinesColor = TExcelColor::FromBiffIndex(colorId);
    int32_t row, col;
    if (CellAttribute(reader, u"topLeftCell", row, col)) {
        w2->FirstRow = row;
        w2->FirstCol = col;
    }
    w2->SetNormalZoom(ClampedAttribute(reader, u"zoomScaleNormal", 0, 0, 0xFFFF));
    w2->SetPageBreakZoom(ClampedAttribute(reader, u"zoomScaleSheetLayoutView", 0, 0, 0xFFFF));
    // Has to happen before the children are read, because ReadPane writes its frozen flags through
    // window.Window2. After the move w2 is empty and must not be used again.
    window.Window2 = std::move(w2);
    window.Plv = TPlvRecord::CreateNew(ClampedAttribute(reader, u"zoomScalePageLayoutView", 0, 0, 0xFFFF),
                                       view == 2, reader.GetAttributeAsBoolean(u"showRuler", true),
                                       !reader.GetAttributeAsBoolean(u"showWhiteSpace", true));
    // No record is made when zoomScale is absent, so an unstated zoom stays distinct from a stated
    // 100.
    if (reader.HasAttribute(u"zoomScale"))
        window.Scl = TSCLRecord::CreateFromPercent(ClampedAttribute(reader, u"zoomScale", 100, 0, 0xFFFF));
    window.ZoomToFit = reader.GetAttributeAsBoolean(u"zoomToFit", false);
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"pane") ReadPane(reader, window);
        else if (name == u"selection") ReadSelection(reader, window);
        else if (name == u"pivotSelection") reader.FinishElement();
        else RetainElement(reader, kept);
    });
}

// One storage gathers the retained elements of the list and of its views, and it is attached to
// the window only at the end, once nothing more can be added.
void ReadSheetViews(TOpenXmlReader& reader, TSheet& sheet) {
    TWindow& window = *sheet.Window;
    std::unique_ptr<TFutureStorage> kept;
    ForEachChildElement(reader, [&] {
        if (reader.GetElementName() == u"sheetView") ReadSheetView(reader, window, kept);
        else RetainElement(reader, kept);
    });
    // The window shares the storage as const. With nothing retained, the window's FutureStorage is
    // left as it was.
    if (kept) window.FutureStorage = std::shared_ptr<const TFutureStorage>(std::move(kept));
}

// ---- merged cells and hyperlinks ----

void ReadMergeCells(TOpenXmlReader& reader, TSheet& sheet) {
    EachChild(reader, u"mergeCell", [&] {
        const TXlsCellRange r = RequiredRangeAttribute(reader, u"ref");
        if (r.HasValue) sheet.MergedCells->AddRange(r);
        reader.FinishElement();
    });
}

// The length test comes first so that a text shorter than the prefix gives false.
bool StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && AsciiEqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Settles the target first, then the texts, then the kind of link, and adds the record last. Each
// early return finishes the element first, because EachChild relies on the callback to move past
// it.
void ReadHyperlink(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& t) {
    // Taken before anything is read past, for the report at the end about a missing range.
    const TSettingPlace at(reader);
    const TXlsCellRange range = RangeAttribute(reader, u"ref");
    THyperLink link;
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    // A link whose relationship is lost has lost its target: it goes, told where its id is named,
    // and the sheet's other links stay.
    if (!id.empty() && !reader.HasRelationship(id)) {
        reader.FinishElement();
        return;
    }
    bool addressLost = false;
    if (!id.empty()) {
        link.Text = reader.GetRelationshipTarget(id);
        // A relationship without its target (a damaged one) leaves the link without the address
        // it leads to: told, and the link stays only where it also leads into the workbook.
        addressLost = link.Text.empty();
        if (addressLost) {
            int64_t line = -1, column = -1;
            reader.TagPlace(line, column);
            const std::u16string part = reader.CurrentPartName();
            TabuloTrace::Report([&] {
                std::u16string message = u"The hyperlink at line " + Int64ToString(line) + u", column " +
                                         Int64ToString(column) + u" of " + part + u" names the relationship \"" +
                                         ValueForMessage(id) + u"\" of " + RelationshipPartName(part) +
                                         u", which names no target; the address it leads to is left out";
                if (!t.FileName.empty()) message += u" (" + t.FileName + u")";
                message += u".";
                return std::make_unique<TXlsxMissingPartError>(std::move(message), t.FileName, part, line, column);
            });
        }
    } else if (t.RaiseOnInvalidHyperlinks) {
        XlsMessages::RaiseError(TXlsErr::InvalidHyperlink);
    }
    link.TextMark = reader.GetAttribute(u"location");
    // With the address gone, a location inside the workbook is the only thing left to follow.
    // Without one the link is dropped, having been reported above.
    if (addressLost && link.TextMark.empty()) {
        reader.FinishElement();
        return;
    }
    link.Hint = reader.GetAttribute(u"tooltip");
    link.Description = reader.GetAttribute(u"display");
    if (link.Text.empty()) {
        link.LinkType = hlCurrentWorkbook;
    } else if (StartsWithAsciiNoCase(link.Text, u"file:///")) {
        link.LinkType = hlUNC;
        link.Text.erase(0, 8);
    } else if (link.Text.find(u"://") != std::u16string::npos || link.Text.starts_with(u"mailto:")) {
        link.LinkType = hlUrl;
    } else {
        link.LinkType = hlLocalFile;
    }
    reader.FinishElement();
    if (!range.HasValue) {
        ReportSkipped(t, u"A hyperlink without a valid range was left out", at);
        return;
    }
    t.Sheet->HyperLinks->Add(THLinkRecord::CreateFromHyperLink(range, link));
}

// ---- protection ----

void ReadSheetProtection(TOpenXmlReader& reader, TSheet& sheet) {
    // Only the low 16 bits are kept, as the password record takes a 16-bit verifier: 1ABCD gives
    // ABCD. A value of 0 counts as no verifier, and a stated verifier is used in preference to a
    // hash.
    const int64_t verifier = reader.GetAttributeAsHex64(u"password", 0) & 0xFFFF;
    const std::u16string hash = reader.GetAttribute(u"hashValue");
    TRecordPtr<TPasswordRecord> password;
    if (verifier != 0)
        password = TPasswordRecord::Create(static_cast<uint16_t>(verifier));
    else if (!hash.empty())
        password = TPasswordRecord::CreateFromHash(reader.GetAttribute(u"algorithmName"),
                                                   ClampedAttribute(reader, u"spinCount", 0, 0, INT32_MAX),
                                                   reader.GetAttribute(u"saltValue"), hash);
    TSheetProtectionOptions o;
    // These three are taken as the file states them, unlike the ones that follow.
    o.Contents = reader.GetAttributeAsBoolean(u"sheet", false);
    o.Objects = reader.GetAttributeAsBoolean(u"objects", false);
    o.Scenarios = reader.GetAttributeAsBoolean(u"scenarios", false);
    // In the file a true value means the action is locked, while the option says it is allowed, so
    // each is inverted. formatCells="0" gives CellFormatting true, and leaving the attribute out
    // gives false.
    o.CellFormatting = !reader.GetAttributeAsBoolean(u"formatCells", true);
    o.ColumnFormatting = !reader.GetAttributeAsBoolean(u"formatColumns", true);
    o.RowFormatting = !reader.GetAttributeAsBoolean(u"formatRows", true);
    o.InsertColumns = !reader.GetAttributeAsBoolean(u"insertColumns", true);
    o.InsertRows = !reader.GetAttributeAsBoolean(u"insertRows", true);
    o.InsertHyperlinks = !reader.GetAttributeAsBoolean(u"insertHyperlinks", true);
    o.DeleteColumns = !reader.GetAttributeAsBoolean(u"deleteColumns", true);
    o.DeleteRows = !reader.GetAttributeAsBoolean(u"deleteRows", true);
    // Selecting cells is unlocked by default in the file, so here the default is false and an
    // absent attribute allows it. The same holds for SelectUnlockedCells.
    o.SelectLockedCells = !reader.GetAttributeAsBoolean(u"selectLockedCells", false);
    o.SortCellRange = !reader.GetAttributeAsBoolean(u"sort", true);
    o.EditAutoFilter = !reader.GetAttributeAsBoolean(u"autoFilter", true);
    o.EditPivotTables = !reader.GetAttributeAsBoolean(u"pivotTables", true);
    o.SelectUnlockedCells = !reader.GetAttributeAsBoolean(u"selectUnlockedCells", false);
    reader.FinishElement();
    sheet.SetProtectionOptions(o);
    // A sheet that states neither verifier nor hash keeps the Password it has.
    if (password) sheet.Protection->Password = std::move(password);
}

// Each range stands alone: one that is empty or refused is reported by name and the loop goes on
// to the next.
void ReadProtectedRanges(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& t) {
    EachChild(reader, u"protectedRange", [&] {
        // Both reports below come after the element is finished, when the reader could no longer
        // give its place.
        const TSettingPlace at(reader);
        TProtectedRange range;
        range.Name = reader.GetAttribute(u"name");
        const std::u16string password = reader.GetAttribute(u"password");
        if (!password.empty()) range.SetPasswordHash(password);
        range.SecurityDescriptorText = reader.GetAttribute(u"securityDescriptor");
        // These ranges are asked for counted from 1, unlike those of selections and merged cells
        // in this reader, so A1 arrives here as row 1, column 1.
        std::vector<TXlsCellRange> ranges = RangeListAttribute(reader, u"sqref", true);
        reader.FinishElement();
        // The editing interface refuses such a range with its error; a file that holds one still
        // loads, without it.
        if (ranges.empty()) {
            ReportSkipped(t, u"A protected range without cells was left out: \"" + range.Name + u"\"", at);
            return;
        }
        range.Ranges = std::move(ranges);
        try {
            // Adding may refuse the range with an exception. Catching it inside the loop costs
            // only this range and not the rest of the load.
            t.Sheet->Protection->ProtectedRanges.AddStored(range);
        } catch (const ETabuloException&) {
            ReportSkipped(t, u"A protected range was left out: \"" + range.Name + u"\"", at);
        }
    });
}

// ---- autofilter and background ----

void ReadAutoFilter(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& t) {
    TSheet& sheet = *t.Sheet;
    const TSettingPlace at(reader);
    const TXlsCellRange r = RequiredRangeAttribute(reader, u"ref");
    std::unique_ptr<TFutureStorage> kept;
    // Walked even when ref is unusable, because this is also what moves the reader past the
    // element before the return below.
    ForEachChildElement(reader, [&] { RetainElement(reader, kept); });
    if (!r.HasValue) return;
    try {
        // Top, Left and Right of the range are passed on; its bottom row is not.
        sheet.SetAutoFilter(t.Workbook, t.SheetIndex, r.Top, r.Left, r.Right);
    } catch (const ETabuloException&) {
        ReportSkipped(t, u"The autofilter's name could not be defined", at);
    }
    // The retained children belong to a filter, so they are stored only if the sheet has one after
    // the attempt above.
    if (sheet.HasAutoFilter()) sheet.SortAndFilter->AutoFilter.Extra = std::move(kept);
}

// The fallback for bytes whose format is not recognised. The comparison is exact, so a type in
// other letter case, or one followed by parameters, gives Unknown.
TXlsImgType ImageTypeFromContentType(std::u16string_view type) {
    static constexpr std::pair<std::u16string_view, TXlsImgType> Types[] = {
        {u"image/x-emf", TXlsImgType::Emf},  {u"image/x-wmf", TXlsImgType::Wmf}, {u"image/jpeg", TXlsImgType::Jpeg},
        {u"image/png", TXlsImgType::Png},    {u"image/bmp", TXlsImgType::Bmp},   {u"image/tiff", TXlsImgType::Tiff},
        {u"image/gif", TXlsImgType::Gif},
    };
    for (const auto& [name, kind] : Types)
        if (name == type) return kind;
    return TXlsImgType::Unknown;
}

void ReadPicture(TOpenXmlReader& reader, TSheet& sheet) {
    std::u16string target, contentType;
    std::vector<uint8_t> bytes = reader.ReadRelatedPartBytes(reader.GetRelationshipAttribute(u"id"), target, contentType);
    reader.FinishElement();
    // Without bytes the sheet keeps the background it had.
    if (bytes.empty()) return;
    // The bytes decide before the declared content type does: a part declared as image/png whose
    // data starts as a JPEG is stored as a JPEG.
    TXlsImgType kind = ImageUtils::DetectPictureFormatAtStart(bytes);
    if (kind == TXlsImgType::Unknown) kind = ImageTypeFromContentType(contentType);
    // "image/pict" names a format no background record holds.
    if (kind == TXlsImgType::Unknown) return;
    sheet.Background = TBgPicRecord::CreateFromImage(kind, std::move(bytes));
}

// ---- printing ----

void ReadPrintOptions(TOpenXmlReader& reader, TSheet& sheet) {
    sheet.PageSetup->HCenter = reader.GetAttributeAsBoolean(u"horizontalCentered", false);
    sheet.PageSetup->VCenter = reader.GetAttributeAsBoolean(u"verticalCentered", false);
    TSheetGlobals& g = *sheet.SheetGlobals;
    g.PrintHeaders = reader.GetAttributeAsBoolean(u"headings", false);
    g.PrintGridLines = reader.GetAttributeAsBoolean(u"gridLines", false);
    g.GridSet = reader.GetAttributeAsBoolean(u"gridLinesSet", true);
    reader.FinishElement();
}

// positionLimit: the rows (or columns) a break may stand before; spanLimit: the last column (or
// row) its span may reach.
void ReadBreaks(TOpenXmlReader& reader, IPageBreakList& list, int32_t positionLimit, int32_t spanLimit) {
    EachChild(reader, u"brk", [&] {
        // Only manual breaks are stored; one without man set to true is passed over.
        if (reader.GetAttributeAsBoolean(u"man", false)) {
            // A break past the grid stands at its edge, as writers of a larger grid place them.
            const int32_t id = ClampedAttribute(reader, u"id", 0, 0, positionLimit, true);
            // The span is clamped as quietly as the position. For row breaks it runs over columns
            // and for column breaks over rows, which is why ReadWorksheetSetting swaps the two
            // limits between its calls.
            const int32_t min = ClampedAttribute(reader, u"min", 0, 0, spanLimit, true);
            const int32_t max = ClampedAttribute(reader, u"max", 0, 0, spanLimit, true);
            list.Add(id, min, false, max);
        }
        reader.FinishElement();
    });
}

} // namespace

// Reads the margins under either set of names: l, r, t and b with chartNames, or left, right, top
// and bottom without. The header and footer margins have the same names in both and are stored in
// the setup record, not in TPageSetup itself.
void ReadXlsxPageMargins(TOpenXmlReader& reader, TPageSetup& setup, bool chartNames) {
    // A margin below 0 is none (the page setup's "not stated"): the page keeps its default one.
    const auto margin = [&](std::u16string_view name) {
        const double v = reader.GetAttributeAsDouble(name, 0);
        // This only notes a negative margin; the value is returned unchanged, since a number below
        // 0 has a meaning in the page setup. HUGE_VAL means there is no upper limit.
        reader.AttributeInRange(name, v, 0.0, HUGE_VAL, false);
        return v;
    };
    setup.LeftMargin = margin(chartNames ? u"l" : u"left");
    setup.RightMargin = margin(chartNames ? u"r" : u"right");
    setup.TopMargin = margin(chartNames ? u"t" : u"top");
    setup.BottomMargin = margin(chartNames ? u"b" : u"bottom");
    // Must come before setup.Setup is used in the lines below.
    setup.EnsureSetup(false);
    setup.Setup->SetHeaderMargin(reader.GetAttributeAsDouble(u"header", 0));
    setup.Setup->SetFooterMargin(reader.GetAttributeAsDouble(u"footer", 0));
    reader.FinishElement();
}

// Numbers go straight into the setup record, while the flags are gathered in o and stored together
// near the end. The printer data comes last, as it lives in a related part.
void ReadXlsxPageSetup(TOpenXmlReader& reader, TPageSetup& setup) {
    setup.EnsureSetup(false);
    TSetupRecord& s = *setup.Setup;
    // Words of the record: a larger number is clamped to what it holds.
    s.SetPaperSize(ClampedAttribute(reader, u"paperSize", 1, 0, 0xFFFF));
    s.SetScale(RangedAttribute(reader, u"scale", 100, 10, 400));
    s.SetFitWidth(ClampedAttribute(reader, u"fitToWidth", 1, 0, 0xFFFF));
    s.SetFitHeight(ClampedAttribute(reader, u"fitToHeight", 1, 0, 0xFFFF));
    s.SetCopies(RangedAttribute(reader, u"copies", 1, 1, 0xFFFF));
    for (const auto& [name, x] : {std::pair{u"horizontalDpi", true}, std::pair{u"verticalDpi", false}}) {
        const int64_t dpi = reader.GetAttributeAsInt64(name, 600);
        // A negative resolution, or one above 2147483646, is passed over and the record keeps its
        // own. Others are cut to 16 bits' worth: 100000 becomes 65535, and an absent one is stored
        // as 600.
        if (dpi < 0 || dpi > 2147483646) continue;
        const int32_t v = static_cast<int32_t>(std::min<int64_t>(dpi, 0xFFFF));
        if (x) s.SetXResolution(v);
        else s.SetYResolution(v);
    }
    const int64_t firstPage = reader.GetAttributeAsInt64(u"firstPageNumber", 1);
    // The record holds the first page as a signed 16-bit number, so the low 16 bits are kept and
    // read with a sign: 65535 becomes -1 and 40000 becomes -25536.
    const int32_t pageStart = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(firstPage) & 0xFFFF));
    int32_t o = 0;
    if (reader.GetAttribute(u"pageOrder") == u"overThenDown") o |= 0x0001;
    // Without a stated orientation the page prints in the sheet's default one, as for "default".
    const int32_t orientation = reader.GetAttributeAsKeyword(u"orientation", {u"default", u"portrait", u"landscape"}, 0, 0);
    // Together with the 0x0040 test below, portrait sets 0x0002, landscape sets neither bit, and
    // the default orientation sets 0x0040 alone.
    if (orientation == 1) o |= 0x0002;
    // The flag says the record holds no printer data; LibreOffice writes it beside every page
    // setup, whose paper, scale, orientation, resolutions and copies are data all the same.
    if (!reader.GetAttributeAsBoolean(u"usePrinterDefaults", true) && !StatesPrinterData(reader)) o |= 0x0004;
    if (reader.GetAttributeAsBoolean(u"blackAndWhite", false)) o |= 0x0008;
    if (reader.GetAttributeAsBoolean(u"draft", false)) o |= 0x0010;
    if (reader.HasAttribute(u"cellComments")) {
        const int32_t comments = reader.GetAttributeAsKeyword(u"cellComments", {u"none", u"asDisplayed", u"atEnd"}, 0, -1);
        // The two bits build on each other: asDisplayed gives 0x0020 and atEnd gives 0x0220.
        if (comments != 0) o |= 0x0020;
        if (comments == 2) o |= 0x0200;
    }
    if (orientation != 1 && orientation != 2) o |= 0x0040;
    if (reader.GetAttributeAsBoolean(u"useFirstPageNumber", false)) o |= 0x0080;
    // The choice takes the two bits from 0x0400 up: blank gives 0x0400, dash 0x0800 and NA 0x0C00.
    o |= reader.GetAttributeAsKeyword(u"errors", {u"displayed", u"blank", u"dash", u"NA"}, 0, 0) << 10;
    s.SetPageStart(pageStart);
    s.SetOptions(o);
    std::u16string target, contentType;
    // The id is an attribute, so it has to be read before the element is finished; the related
    // part can be fetched afterwards.
    const std::u16string id = reader.GetRelationshipAttribute(u"id");
    reader.FinishElement();
    if (!id.empty()) {
        std::vector<uint8_t> bytes = reader.ReadRelatedPartBytes(id, target, contentType);
        if (!bytes.empty()) setup.SetPrinterDriverSettings(TPrinterDriverSettings(bytes));
        // Printer data that the settings bring mark the record as holding printer data.
        s.SetOptions(o);
    }
}

// The flags come from the attributes and the six texts from the children. A text whose element is
// absent keeps what the setup already holds.
void ReadXlsxHeaderFooter(TOpenXmlReader& reader, TPageSetup& setup) {
    THeaderAndFooter& hf = setup.HeaderFooter;
    hf.DifferentOddEven = reader.GetAttributeAsBoolean(u"differentOddEven", false);
    hf.DifferentFirst = reader.GetAttributeAsBoolean(u"differentFirst", false);
    hf.ScaleWithDoc = reader.GetAttributeAsBoolean(u"scaleWithDoc", true);
    hf.AlignWithMargins = reader.GetAttributeAsBoolean(u"alignWithMargins", true);
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        std::u16string* text = name == u"oddHeader"     ? &hf.DefaultHeader
                               : name == u"oddFooter"   ? &hf.DefaultFooter
                               : name == u"evenHeader"  ? &hf.EvenHeader
                               : name == u"evenFooter"  ? &hf.EvenFooter
                               : name == u"firstHeader" ? &hf.FirstHeader
                               : name == u"firstFooter" ? &hf.FirstFooter
                                                        : nullptr;
        // ReadElementText reads past the element, so this branch returns without FinishElement;
        // finishing again would go on to whatever follows.
        if (text) {
            *text = reader.ReadElementText();
            return;
        }
        // The six texts are all the element holds: another name is a damaged one.
        if (reader.InMainNamespace()) reader.NoteUnexpectedElement();
        reader.FinishElement();
    });
}

// For print settings that belong to no worksheet setup: the result is a new TPageSetup that the
// caller owns. Children may come in any order, and unknown ones are passed over.
std::unique_ptr<TPageSetup> ReadXlsxPrintSettings(TOpenXmlReader& reader) {
    auto setup = std::make_unique<TPageSetup>();
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetElementName();
        if (name == u"headerFooter") ReadXlsxHeaderFooter(reader, *setup);
        else if (name == u"pageSetup") ReadXlsxPageSetup(reader, *setup);
        else if (name == u"pageMargins") {
            // The two vocabularies are told apart by the attributes themselves. One of the long
            // names is enough to choose them; otherwise the short l, r, t and b are read.
            const bool sheetNames = reader.HasAttribute(u"left") || reader.HasAttribute(u"right") ||
                                    reader.HasAttribute(u"top") || reader.HasAttribute(u"bottom");
            ReadXlsxPageMargins(reader, *setup, !sheetNames);
        } else reader.FinishElement();
    });
    return setup;
}

// Returns true once the element has been read and the reader stands past it. False means the name
// is not one of these settings and the reader has not moved, so the caller must still deal with
// the element.
bool ReadWorksheetSetting(TOpenXmlReader& reader, const TXlsxSheetSettingsTarget& t) {
    TSheet& sheet = *t.Sheet;
    const std::u16string_view name = reader.GetElementName();
    if (name == u"sheetPr") ReadSheetPr(reader, t);
    else if (name == u"sheetViews") ReadSheetViews(reader, sheet);
    else if (name == u"mergeCells") ReadMergeCells(reader, sheet);
    else if (name == u"hyperlinks") EachChild(reader, u"hyperlink", [&] { ReadHyperlink(reader, t); });
    else if (name == u"printOptions") ReadPrintOptions(reader, sheet);
    else if (name == u"pageMargins") ReadXlsxPageMargins(reader, *sheet.PageSetup, false);
    else if (name == u"pageSetup") ReadXlsxPageSetup(reader, *sheet.PageSetup);
    else if (name == u"headerFooter") ReadXlsxHeaderFooter(reader, *sheet.PageSetup);
    else if (name == u"rowBreaks") ReadBreaks(reader, *sheet.SheetGlobals->HPageBreaks, TbuConsts::MaxRowIndex, TbuConsts::MaxColumnIndex);
    else if (name == u"colBreaks") ReadBreaks(reader, *sheet.SheetGlobals->VPageBreaks, TbuConsts::MaxColumnIndex, TbuConsts::MaxRowIndex);
    else if (name == u"sheetProtection") ReadSheetProtection(reader, sheet);
    else if (name == u"protectedRanges") ReadProtectedRanges(reader, t);
    else if (name == u"autoFilter") ReadAutoFilter(reader, t);
    else if (name == u"picture") ReadPicture(reader, sheet);
    else return false;
    return true;
}

} // namespace tabulo
