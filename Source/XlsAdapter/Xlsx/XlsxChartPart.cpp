// The chart part reader. Every element reader starts on its element's start tag and returns past
// its end tag; element names are told apart by their ids (a name outside the chart namespace has
// the namespace in front, so it never passes for a chart element).
#include "Source/XlsAdapter/Xlsx/XlsxChartPart.h"

#include <algorithm>
#include <cmath>

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/ErrorCodes.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageTables.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Charts/ChartSummary.h"
#include "Source/XlsAdapter/Charts/XlsxChartModel.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/DrawingObjectBuilder.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/EscherClientData.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Model/PageSetup.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/Namespaces.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorksheetSettings.h"

namespace tabulo {

namespace {

// Compared character for character with an ext element's uri in ReadDLblsExtLst; an ext with
// another uri is kept as raw XML instead of being read into the label group.
constexpr std::u16string_view LeaderLinesExtension = u"{CE6537A1-D6FC-4f65-9D91-7224C49458BB}";
// The counterpart for series, used in ReadSerExtLst. The comparison is case-sensitive, so the same
// uri written in another letter case is kept like an unknown extension.
constexpr std::u16string_view InvertFillExtension = u"{6F2FDCE9-48DA-4B69-8628-5D25D57E5C99}";
// User-shape anchors hold positions in 1/4000 of the chart area.
constexpr double UserShapeUnits = 4000.0;

// Declared ahead of its definition because ReadGraphicFrameChart, which stands before it, has to
// unlink the waiting shapes of a chart that failed.
void DropUserShapes(TXlsxChartReader& state, const TXlsxChartSpace& space);

// Placed at the element concerned (its part, line and column).
void ReportChartItem(std::u16string message, const TTagPlace& at) {
    ReportAtPlace(TabuloError_XlsxChartItem, std::move(message), at);
}

// Walks a chart part and fills a TXlsxChartSpace. Each element has a reader that switches on child
// ids, hands nested elements to other readers and skips or keeps the rest, so the cursor advances
// by one whole element per callback. User-shape objects do not go into the chart space but wait in
// S until a drawing takes them. Trouble confined to one formula, anchor or cached point is
// reported and reading goes on; other exceptions leave through ReadChartPart.
class TChartPartReader {
public:
    // R binds to *state.Reader here, so the state must have its reader before this object is
    // built; InitChartReader sees to that.
    TChartPartReader(TXlsxChartReader& state)
        : S(state), R(*state.Reader), FColors(state.Globals), FLoader(R, &FColors) {}
    // ReadChartUserShapes enters at the private ReadUserShapesPart, since it has a drawing part to
    // read but no chart space element around it.
    friend void tabulo::ReadChartUserShapes(TOpenXmlReader&, TWorkbookGlobals*, TTbuChart*, int32_t,
                                            TChartShapePropsList&, std::u16string_view);

    void ReadChartSpace(TXlsxChartSpace& space) {
        // 2 is the style of a chart space without a style element, and IntVal(2) below gives the
        // same for a style element without val. Where both spellings of the element occur, the one
        // read last decides.
        space.Style = 2;
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"date1904"): space.Date1904 = BoolVal(); break;
            case NameId(u"lang"): space.Lang = TextVal(); break;
            case NameId(u"roundedCorners"): space.RoundedCorners = BoolVal(); break;
            case NameId(u"style"):
            case NameId(u"http://schemas.microsoft.com/office/drawing/2007/8/2/chart:style"):
                space.Style = IntVal(2);
                break;
            case NameId(u"clrMapOvr"): space.ClrMapOvr = ReadColorMapOverride(); break;
            case NameId(u"pivotSource"): space.PivotSource = ReadPivotSource(); break;
            case NameId(u"protection"): space.Protection = ReadProtection(); break;
            case NameId(u"chart"):
                // The record exists before its children are read, so a self-closing chart element
                // still leaves Chart non-null.
                space.Chart = std::make_unique<TXlsxChartChartRecord>();
                ReadChartElement(*space.Chart);
                break;
            case NameId(u"spPr"): space.SpPr = ShapeProps(); break;
            case NameId(u"txPr"): TextProps(space.TxPr); break;
            case NameId(u"printSettings"): space.PrintSettings = ReadPrintSettings(); break;
            case NameId(u"userShapes"): ReadUserShapes(space); break;
            case NameId(u"extLst"): Keep(space.ExtLst); break;
            default: Skip(); // externalData among them: the data lives in the workbook itself
            }
        });
    }

private:
    // ---- the walk and the value readers ----

    int32_t Id() { return LookupNameId(R.GetElementName()); }

    // Calls onChild with the id of each child element. The callback starts on the child's start
    // tag and must consume that child whole, by reading, keeping or skipping it; one that returned
    // without doing so would break the walk over the siblings.
    template <class F> void Children(F&& onChild) {
        ForEachChildElement(R, [&] { onChild(Id()); });
    }

    void Skip() { R.SkipElement(); }
    // spPr and txPr (or rich) through the drawing layer's DrawingML readers.
    TChartSpPr ShapeProps() {
        // Read as a drawing object's properties, of which the chart keeps what the element says.
        TObjectProperties read(TClientAnchor::CreateEmpty(), std::u16string());
        // The loader fills the property set of a drawing object, so a throwaway one with an empty
        // anchor and no name serves as its target.
        FLoader.ReadShapeProperties(read);
        // The result is non-null even for an spPr without content. ReadSerExtLst relies on this
        // when it dereferences the result without a check.
        return TChartSpPr(std::make_unique<TChartShapeFormat>(read));
    }
    // The body is read into a local first, so target changes only once ReadTextBody has returned;
    // an exception on the way leaves target as it was.
    void TextProps(TChartTxPr& target) {
        TTxPr text;
        FLoader.ReadTextBody(text, nullptr);
        target.Set(std::move(text));
    }
    // ReadOuterXml takes the element with its tags and moves past it, so Keep counts as consuming
    // the element and must not be followed by Skip.
    void Keep(TChartExtLst& ext) { ext.Add(MakeKeptXmlRecord(R.ReadOuterXml())); }

    // A value element may hold children in a malformed part: they go with it.
    bool BoolVal() {
        // A boolean element without val means true: a bare autoTitleDeleted turns its flag on,
        // while an absent element leaves the field at its own default. The attribute has to be
        // read before FinishElement moves the reader off the tag.
        const bool v = R.GetAttributeAsBoolean(u"val", true);
        R.FinishElement();
        return v;
    }
    int32_t IntVal(int32_t def = 0) {
        // def stands in for a missing val. Style passes 2 and marker size 5, where the usual 0
        // would not be a usable value.
        const int32_t v = R.GetAttributeAsInteger(u"val", def);
        R.FinishElement();
        return v;
    }
    int64_t Int64Val() {
        const int64_t v = R.GetAttributeAsInt64(u"val", 0);
        R.FinishElement();
        return v;
    }
    double DoubleVal() {
        // A missing val gives 0.0. No percent sign is taken off here; elements that may carry one
        // go through DoubleValOr or PercentVal instead.
        const double v = R.GetAttributeAsDouble(u"val", 0.0);
        R.FinishElement();
        return v;
    }
    // Percentages are stored as fractions: 75 and "75%" both give 0.75. The default is in percent
    // as well, so PercentVal(150) gives 1.5 when val is missing or empty.
    double PercentVal(double def = 0) { return DoubleValOr(def) / 100.0; }
    // Serves gap width and gap depth alike, with 150 percent, stored as 1.5, when val is missing.
    // The model fields named GapWidth receive the result of this method.
    double GapWidth() { return PercentVal(150); }
    // A percentage may be written as a number or, as newer writers do, as the number with a '%'
    // sign after it ("150%"): both mean the same.
    double DoubleValOr(double def) {
        std::u16string text = R.GetAttribute(u"val");
        R.FinishElement();
        // One trailing sign is removed: "150%" becomes 150, and a lone "%" becomes empty and falls
        // back to def. ParseXmlPercent would not do here, since it reads a plain number in
        // thousandths of a percent, while a chart writes 50 for a half.
        if (!text.empty() && text.back() == u'%') text.pop_back();
        return text.empty() ? def : ParseXmlDouble(text);
    }
    std::u16string TextVal() {
        std::u16string v = R.GetAttribute(u"val");
        R.FinishElement();
        return v;
    }
    // The id of the val text, 0 for a text that is no known name.
    int32_t EnumVal() { return LookupNameId(TextVal()); }

    // ---- chart space ----

    static int32_t ThemeColorIndex(std::u16string_view text) {
        // The position in this list is the value stored in the color map, so the order must stay
        // as it is: accent1 gives 4 and folHlink gives 11. A text outside the list gives 0, the
        // same as lt1.
        static constexpr std::u16string_view names[] = {u"lt1",     u"dk1",     u"lt2",     u"dk2",
                                                        u"accent1", u"accent2", u"accent3", u"accent4",
                                                        u"accent5", u"accent6", u"hlink",   u"folHlink"};
        for (int32_t i = 0; i < 12; ++i)
            if (names[i] == text) return i;
        return 0;
    }

    std::unique_ptr<TColorMapOvr> ReadColorMapOverride() {
        auto o = std::make_unique<TColorMapOvr>();
        // fields and attributes run in parallel: entry i of one belongs to entry i of the other,
        // and the loop below counts on 12 in both. A change to one list must be made in the other
        // at the same place.
        int32_t* fields[] = {&o->Bg1,     &o->Tx1,     &o->Bg2,     &o->Tx2,   &o->Accent1, &o->Accent2,
                             &o->Accent3, &o->Accent4, &o->Accent5, &o->Accent6, &o->Hlink,  &o->FolHlink};
        static constexpr std::u16string_view attributes[] = {u"bg1",     u"tx1",     u"bg2",     u"tx2",
                                                             u"accent1", u"accent2", u"accent3", u"accent4",
                                                             u"accent5", u"accent6", u"hlink",   u"folHlink"};
        // The map sits in attributes of the start tag, so this has to run before Children moves on
        // to the child elements.
        for (int32_t i = 0; i < 12; ++i) *fields[i] = ThemeColorIndex(R.GetAttribute(attributes[i]));
        Children([&](int32_t id) {
            if (id == NameId(u"extLst")) Keep(o->ExtLst);
            else Skip();
        });
        return o;
    }

    std::unique_ptr<TPivotSource> ReadPivotSource() {
        // An empty element gives null like an absent one, so the chart space does not tell the two
        // apart.
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TPivotSource>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"name"): p->Name = R.ReadElementText(); break;
            case NameId(u"fmtId"): p->FmtId = IntVal(); break;
            case NameId(u"extLst"): Keep(p->ExtLst); break;
            default: Skip();
            }
        });
        return p;
    }

    std::unique_ptr<TChartProtection> ReadProtection() {
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TChartProtection>();
        // A flag whose child element is absent keeps the record's own default, while a child
        // without val sets its flag to true.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"chartObject"): p->ChartObject = BoolVal(); break;
            case NameId(u"data"): p->Data = BoolVal(); break;
            case NameId(u"formatting"): p->Formatting = BoolVal(); break;
            case NameId(u"selection"): p->Selection = BoolVal(); break;
            case NameId(u"userInterface"): p->UserInterface = BoolVal(); break;
            default: Skip();
            }
        });
        return p;
    }

    // A self-closing element: the reader moves past it and the caller creates nothing.
    bool EmptyElement() {
        // On true the reader has already moved past the element. The caller must then return
        // without Children or Skip, which would swallow the next sibling; on false nothing has
        // been consumed and the element is still to be read.
        if (!R.IsEmptyElement()) return false;
        R.NextTag();
        return true;
    }

    std::unique_ptr<TPageSetup> ReadPrintSettings() {
        // There is no test for an empty element here, so a printSettings without children still
        // gives a setup object. The three readers below all write into this one object.
        auto setup = std::make_unique<TPageSetup>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"headerFooter"): ReadXlsxHeaderFooter(R, *setup); break;
            case NameId(u"pageMargins"): ReadXlsxPageMargins(R, *setup, true); break;
            case NameId(u"pageSetup"): ReadXlsxPageSetup(R, *setup); break;
            default: Skip();
            }
        });
        return setup;
    }

    void ReadUserShapes(TXlsxChartSpace& space) {
        // The list is created before the relationship is looked up: a non-null UserShapes tells
        // that the chart had the element, even when it names no part or the part holds no shapes.
        space.UserShapes = std::make_unique<TChartShapePropsList>();
        const std::u16string id = R.GetRelationshipAttribute(u"id");
        // The element is finished before the other part is opened, so that the walk over the chart
        // space resumes behind userShapes once the drawing part has been read. The id had to be
        // taken first, while the reader was still on the tag.
        R.FinishElement();
        if (!id.empty()) ReadUserShapesPart(id, space);
    }

    // The anchors of the user-shape drawing part with the object each holds. The objects wait in
    // the reader's state for the chart section whose drawing takes them.
    void ReadUserShapesPart(const std::u16string& id, TXlsxChartSpace& space) {
        R.OpenRelatedPart(id, R.Namespaces().ChartNs);
        // Held for the whole walk, so that the reader goes back to the part it came from when this
        // method ends, by an exception too.
        TPartScope scope(R);
        ForEachRootElement(R, [&] {
            if (R.GetLocalName() != u"userShapes") {
                Skip();
                return;
            }
            ForEachChildElement(R, [&] {
                const std::u16string_view n = R.GetLocalName();
                // Local names are compared here, so the namespace the anchors are written in plays
                // no part. The two kinds share one reader, and the flag decides whether a size is
                // stored.
                if (n == u"relSizeAnchor" || n == u"absSizeAnchor") ReadUserShapeAnchor(n == u"absSizeAnchor", space);
                else Skip();
            });
        });
    }

    // A fraction of the chart area in the drawing's units (1/4000 of the area, truncated), through
    // checked narrowing: false for a value that does not fit.
    static bool ToChartUnits(double fraction, int32_t& out) {
        // Infinity and NaN are refused before the multiplication; a finite value that is too large
        // makes the checked conversion throw, which becomes false. The cut goes toward zero:
        // 0.12345 gives 493.8 and so 493, and -0.12345 gives -493.
        if (!std::isfinite(fraction)) return false;
        try {
            out = CheckedDoubleToInt32(std::trunc(fraction * UserShapeUnits));
            return true;
        } catch (const Exception&) {
            return false;
        }
    }

    void ReadUserShapeAnchor(bool absolute, TXlsxChartSpace& space) {
        // Taken on the anchor's start tag, because the reader has passed the whole anchor by the
        // time a report is due.
        const TTagPlace at(R);
        // Positions are kept twice: x and y hold the fractions as written, for the props, and
        // units holds the same positions as whole numbers, for the anchor of the drawing object.
        // Nothing is stored in space or S until all children have been read, so a bad coordinate
        // leaves neither half behind.
        double x[2] = {0, 0}, y[2] = {0, 0}, cx = 0, cy = 0;
        // The order is from-x, from-y, to-x, to-y: the index is corner * 2, plus 1 for y, so the y
        // of the to corner lands in units[3].
        int32_t units[4] = {0, 0, 0, 0};
        bool ok = true, hasObject = false;
        TDrawingObjectDesc object;
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            const int32_t corner = n == u"from" ? 0 : n == u"to" ? 1 : -1;
            if (corner >= 0) {
                ForEachChildElement(R, [&] {
                    const std::u16string_view c = R.GetLocalName();
                    double* target = c == u"x" ? &x[corner] : c == u"y" ? &y[corner] : nullptr;
                    if (!target) {
                        Skip();
                        return;
                    }
                    double v = 0;
                    // A coordinate that is no number in the invariant format, or does not fit the
                    // units, spoils the whole anchor. Reading still goes on to the end, since the
                    // walk needs the reader past this element.
                    if (!TryParseDouble(R.ReadElementText(), v, GetInvariantFormatSettings()) ||
                        !ToChartUnits(v, units[corner * 2 + (c == u"y" ? 1 : 0)]))
                        ok = false;
                    else *target = v;
                });
            } else if (n == u"ext") {
                // The size is read whichever kind of anchor this is, but only an absolute one
                // stores it further down. Both attributes must be taken before FinishElement.
                cx = static_cast<double>(R.GetAttributeAsInt64(u"cx", 0));
                cy = static_cast<double>(R.GetAttributeAsInt64(u"cy", 0));
                R.FinishElement();
            } else if (hasObject || !ReadXlsxDrawingObject(R, S.Globals, object)) {
                // Reached for an element ReadXlsxDrawingObject declines, and for whatever follows
                // once an object has been read: hasObject is tested first, so a second object is
                // not even tried and cannot overwrite the first.
                Skip();
            } else {
                hasObject = true;
            }
        });
        if (!ok) {
            ReportChartItem(u"A chart user shape whose anchor is out of range was left out.", at);
            return;
        }
        auto p = std::make_unique<TChartShapeProps>();
        p->FromX = x[0];
        p->FromY = y[0];
        p->ToX = x[1];
        p->ToY = y[1];
        p->IsAbsolute = absolute ? 1 : 0;
        // A relative anchor gets its size from its two corners, so ExtCx and ExtCy are left at
        // their defaults there.
        if (absolute) {
            p->ExtCx = cx;
            p->ExtCy = cy;
        }
        if (hasObject) {
            // An absolute shape has no far corner: its last row and column stay 0.
            object.Anchor = TClientAnchor::CreateFull(true, 0, units[1], 0, units[0], 0, units[3], 0, units[2], 0);
            // The props belong to space while the object waits in S, tied to both by plain
            // pointers. Moving p into Items below does not change the address stored here, but the
            // entry has to be unlinked, by DropUserShapes or AddUserShapes, before space is
            // destroyed. In the anchor the y units come ahead of the x units: a from corner at x
            // 0.25, y 0.5 passes 2000 and then 1000.
            S.UserShapes.push_back({&space, p.get(), std::move(object)});
        }
        // The props are added with or without an object, so an anchor whose content was not
        // recognised still has its place in the list.
        space.UserShapes->Items.emplace_back(std::move(p));
    }

    // ---- chart ----

    void ReadChartElement(TXlsxChartChartRecord& c) {
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"title"): c.Title = ReadTitle(); break;
            case NameId(u"autoTitleDeleted"): c.AutoTitleDeleted = BoolVal(); break;
            case NameId(u"pivotFmts"): c.PivotFmts = ReadPivotFmts(); break;
            case NameId(u"view3D"): c.View3D = ReadView3D(); break;
            case NameId(u"floor"): c.Floor = ReadSurface(); break;
            case NameId(u"sideWall"): c.SideWall = ReadSurface(); break;
            case NameId(u"backWall"): c.BackWall = ReadSurface(); break;
            case NameId(u"plotArea"): c.PlotArea = ReadPlotArea(); break;
            case NameId(u"legend"): c.Legend = ReadLegend(); break;
            case NameId(u"plotVisOnly"): c.PlotVisOnly = BoolVal(); break;
            case NameId(u"dispBlanksAs"): {
                // EnumVal consumes the element, so its result is taken once into v; calling it per
                // comparison would read from the tags that follow. gap gives 0, span gives 2, and
                // zero or an unknown text gives 1.
                const int32_t v = EnumVal();
                c.DispBlanksAs = v == NameId(u"gap") ? 0 : v == NameId(u"span") ? 2 : 1;
                break;
            }
            case NameId(u"showDLblsOverMax"): c.ShowDLblsOverMax = BoolVal(); break;
            case NameId(u"extLst"): Keep(c.ExtLst); break;
            default: Skip();
            }
        });
    }

    std::unique_ptr<TXlsxChartTitle> ReadTitle() {
        // A self-closing title gives null, so a chart or axis with one looks the same as one
        // without a title.
        if (EmptyElement()) return nullptr;
        auto t = std::make_unique<TXlsxChartTitle>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"tx"): t->Tx = ReadText(); break;
            case NameId(u"layout"): t->Layout = ReadLayout(); break;
            case NameId(u"overlay"): t->Overlay = BoolVal(); break;
            case NameId(u"spPr"): t->SpPr = ShapeProps(); break;
            case NameId(u"txPr"): TextProps(t->TxPr); break;
            case NameId(u"extLst"): Keep(t->ExtLst); break;
            default: Skip();
            }
        });
        return t;
    }

    std::unique_ptr<TXlsxChartTx> ReadText() {
        if (EmptyElement()) return nullptr;
        auto t = std::make_unique<TXlsxChartTx>();
        // Rich text and a string reference go into separate fields and do not clear each other,
        // unlike the two forms of a series name in ReadSerTx.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"rich"): TextProps(t->Rich); break;
            case NameId(u"strRef"): t->StrRef = ReadStrRef(); break;
            default: Skip();
            }
        });
        return t;
    }

    std::unique_ptr<TXlsxChartStrRef> ReadStrRef() {
        if (EmptyElement()) return nullptr;
        auto r = std::make_unique<TXlsxChartStrRef>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"f"): r->F = ReadFormula(); break;
            case NameId(u"strCache"): r->StrCache = ReadStrCache(); break;
            case NameId(u"extLst"): Keep(r->ExtLst); break;
            default: Skip();
            }
        });
        return r;
    }

    // A formula that does not parse keeps an empty token list, and is reported: the chart keeps
    // its cached values.
    std::unique_ptr<TXlsxChartFormulaRecord> ReadFormula() {
        // The place is taken before the text is read, since the reports further down come after
        // the reader has left the element.
        const TTagPlace at(R);
        std::u16string text = R.ReadElementText();
        auto f = std::make_unique<TXlsxChartFormulaRecord>();
        // Without a workbook, as when called through ReadChartUserShapes, or without text there is
        // nothing to parse and Tokens stays as the record was built. The element has been consumed
        // by now, so the walk is in order.
        if (!S.File || text.empty()) return f;
        // A series linked to a workbook name, as Excel writes it for dynamic charts: "[0]" is this
        // workbook, and the name one of its own.
        const std::u16string_view ownBook = u"[0]!";
        // "[0]!Sales" becomes "Sales", and the parser below receives "=Sales". A prefix with
        // another number stays, since it points to a different book.
        const std::u16string formula = StringStartsWith(text, ownBook) ? text.substr(ownBook.size()) : text;
        auto parse = [&](bool bookRefsByName) {
            TFormulaConvertTextToInternal parser(*S.File, S.SheetIndex, u"=" + formula);
            parser.SetFileReadingMode(S.Pending);
            // Other writers name a book by its file ("'[book.xlsx]Sheet1'!A1") where a package
            // numbers its external links: that book is linked by its name.
            if (bookRefsByName) parser.SetBookRefsByName();
            parser.Parse();
            // Tokens is replaced only after Parse has returned, so a try that throws leaves
            // nothing half-read in the record.
            if (auto tokens = parser.GetParsedTokens()) f->Tokens = std::move(tokens);
        };
        try {
            // References by number come first, because that is how a package normally names other
            // books. The second try runs only for a text with a closing bracket; without one there
            // is no book name that reading by name could settle. ETabuloException alone is caught,
            // so other failures end the reading of the chart.
            parse(false);
        } catch (const ETabuloException& first) {
            bool read = false;
            if (formula.find(u']') != std::u16string::npos) {
                try {
                    parse(true);
                    read = true;
                } catch (const ETabuloException&) {
                }
            }
            if (!read) {
                // After two failed tries the record gets an empty list rather than a null one. The
                // report carries the message of the first try, the one for the normal form, and
                // the text as it was written, prefix included.
                f->Tokens = std::make_unique<TParsedTokenList>();
                ReportChartItem(u"Chart series formula \"" + text + u"\" cannot be read and is left empty: " +
                                first.Message() + u" (" + S.FileName + u")",
                                at);
            }
        }
        return f;
    }

    std::unique_ptr<TXlsxChartStrData> ReadStrCache() {
        auto d = std::make_unique<TXlsxChartStrData>();
        // An empty cache gives an empty record here, while ReadNumCache gives null. ReadStrLit
        // hands this result on, so a literal without points still has a StrCache.
        if (EmptyElement()) return d;
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"pt"): d->Pt.emplace_back(ReadStrPoint()); break;
            case NameId(u"extLst"): Keep(d->ExtLst); break;
            default: Skip(); // ptCount among them: a cache's extent is given by its points
            }
        });
        return d;
    }

    std::unique_ptr<TXlsxChartStrVal> ReadStrPoint() {
        auto p = std::make_unique<TXlsxChartStrVal>();
        // idx has to be taken before Children leaves the start tag. It gives the point's position,
        // so points may be missing in between; without the attribute the point counts as number 0.
        p->Idx = R.GetAttributeAsInt64(u"idx", 0);
        Children([&](int32_t id) {
            if (id == NameId(u"v")) p->V = R.ReadElementText();
            else Skip();
        });
        return p;
    }

    // ---- layout, labels, markers, pivot formats, view, surfaces ----

    std::unique_ptr<TXlsxChartLayout> ReadLayout() {
        // An empty layout gives null, while an empty manualLayout inside a layout gives a record
        // with default fields.
        if (EmptyElement()) return nullptr;
        auto l = std::make_unique<TXlsxChartLayout>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"manualLayout"): l->ManualLayout = ReadManualLayout(); break;
            case NameId(u"extLst"): Keep(l->ExtLst); break;
            default: Skip();
            }
        });
        return l;
    }

    TXlsxChartLayoutMode ModeVal() {
        // Only edge is told apart: factor, an unknown word and a missing val all give Factor.
        return EnumVal() == NameId(u"edge") ? TXlsxChartLayoutMode::Edge : TXlsxChartLayoutMode::Factor;
    }

    std::unique_ptr<TXlsxChartManualLayout> ReadManualLayout() {
        auto m = std::make_unique<TXlsxChartManualLayout>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"layoutTarget"):
                m->LayoutTarget =
                    EnumVal() == NameId(u"inner") ? TXlsxChartLayoutTarget::Inner : TXlsxChartLayoutTarget::Outer;
                break;
            case NameId(u"xMode"): m->XMode = ModeVal(); break;
            case NameId(u"yMode"): m->YMode = ModeVal(); break;
            case NameId(u"wMode"): m->WMode = ModeVal(); break;
            case NameId(u"hMode"): m->HMode = ModeVal(); break;
            // The four numbers are stored as written; how each is to be understood depends on the
            // mode with the same letter, which may be read before or after it.
            case NameId(u"x"): m->X = DoubleVal(); break;
            case NameId(u"y"): m->Y = DoubleVal(); break;
            case NameId(u"w"): m->W = DoubleVal(); break;
            case NameId(u"h"): m->H = DoubleVal(); break;
            case NameId(u"extLst"): Keep(m->ExtLst); break;
            default: Skip();
            }
        });
        return m;
    }

    std::unique_ptr<TXlsxChartPivotFmts> ReadPivotFmts() {
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TXlsxChartPivotFmts>();
        Children([&](int32_t id) {
            if (id != NameId(u"pivotFmt")) {
                Skip();
                return;
            }
            // EmptyElement has passed the element already, so returning is enough; an empty
            // pivotFmt adds nothing to the list.
            if (EmptyElement()) return;
            // f refers to the record on the heap and not to the list's slot, so it stays good when
            // the list grows.
            auto& f = *p->PivotFmt.emplace_back(std::make_unique<TXlsxChartPivotFmt>());
            Children([&](int32_t cid) {
                switch (cid) {
                case NameId(u"idx"): f.Idx = Int64Val(); break;
                case NameId(u"spPr"): f.SpPr = ShapeProps(); break;
                case NameId(u"txPr"): TextProps(f.TxPr); break;
                case NameId(u"marker"): f.Marker = ReadMarker(); break;
                case NameId(u"dLbl"): f.DLbl = ReadDLbl(); break;
                case NameId(u"extLst"): Keep(f.ExtLst); break;
                default: Skip();
                }
            });
        });
        return p;
    }

    std::unique_ptr<TXlsxChartMarker> ReadMarker() {
        if (EmptyElement()) return nullptr;
        auto m = std::make_unique<TXlsxChartMarker>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"symbol"): {
                const int32_t v = EnumVal();
                // auto and none both give symbol 0, so the automatic case needs this flag of its
                // own to be told from a marker that is switched off.
                m->SymbolAuto = v == NameId(u"auto");
                m->Symbol = MarkerSymbol(v);
                break;
            }
            case NameId(u"size"): {
                const int32_t size = IntVal(5);
                // A missing val and a 0 both mean 5. Other sizes are brought into the range from 2
                // to 72, so 1 gives 2 and 100 gives 72.
                m->Size = size == 0 ? 5 : std::clamp(size, 2, 72);
                break;
            }
            case NameId(u"spPr"): m->SpPr = ShapeProps(); break;
            case NameId(u"extLst"): Keep(m->ExtLst); break;
            default: Skip();
            }
        });
        return m;
    }

    static int32_t MarkerSymbol(int32_t id) {
        // The results are the model's codes for symbols, and 0 takes in none, auto and names that
        // are not known.
        switch (id) {
        case NameId(u"square"): return 1;
        case NameId(u"diamond"): return 2;
        case NameId(u"triangle"): return 3;
        case NameId(u"x"): return 4;
        case NameId(u"star"): return 5;
        case NameId(u"dot"): return 6;
        case NameId(u"dash"): return 7;
        case NameId(u"circle"): return 8;
        case NameId(u"plus"): return 9;
        case NameId(u"picture"): return 10;
        default: return 0;
        }
    }

    std::unique_ptr<TXlsxChartDLbl> ReadDLbl() {
        if (EmptyElement()) return nullptr;
        auto l = std::make_unique<TXlsxChartDLbl>();
        // The label's own children are handled here; what is left goes to ReadDataLabelProps,
        // whose default branch skips, so there is no Skip in this switch.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"idx"): l->Idx = Int64Val(); break;
            case NameId(u"delete"): l->Delete = BoolVal(); break;
            case NameId(u"layout"): l->Group.Layout = ReadLayout(); break;
            case NameId(u"tx"): l->Group.Tx = ReadText(); break;
            case NameId(u"extLst"): Keep(l->ExtLst); break;
            default: ReadDataLabelProps(id, l->Group.Shared);
            }
        });
        return l;
    }

    static uint8_t LabelPosition(int32_t id) {
        // The codes follow the alphabetical order of the XML names, from b with 1 to t with 9; 0
        // means that no known position was given.
        switch (id) {
        case NameId(u"b"): return 1;
        case NameId(u"bestFit"): return 2;
        case NameId(u"ctr"): return 3;
        case NameId(u"inBase"): return 4;
        case NameId(u"inEnd"): return 5;
        case NameId(u"l"): return 6;
        case NameId(u"outEnd"): return 7;
        case NameId(u"r"): return 8;
        case NameId(u"t"): return 9;
        default: return 0;
        }
    }

    void ReadDataLabelProps(int32_t id, TXlsxChartDLblShared& s) {
        // Serves single labels, label groups and the leader-line extension. It is the last reader
        // in each of these chains, so it must consume whatever id reaches it; without the Skip in
        // default the walk would stop advancing.
        switch (id) {
        case NameId(u"numFmt"): s.NumFmt = ReadNumFmt(); break;
        case NameId(u"spPr"): s.SpPr = ShapeProps(); break;
        case NameId(u"txPr"): TextProps(s.TxPr); break;
        case NameId(u"dLblPos"): s.DLblPos = LabelPosition(EnumVal()); break;
        case NameId(u"showLegendKey"): s.ShowLegendKey = BoolVal(); break;
        case NameId(u"showVal"): s.ShowVal = BoolVal(); break;
        case NameId(u"showCatName"): s.ShowCatName = BoolVal(); break;
        case NameId(u"showSerName"): s.ShowSerName = BoolVal(); break;
        case NameId(u"showPercent"): s.ShowPercent = BoolVal(); break;
        case NameId(u"showBubbleSize"): s.ShowBubbleSize = BoolVal(); break;
        case NameId(u"separator"): s.Separator = R.ReadElementText(); break;
        default: Skip();
        }
    }

    TXlsxChartNumFmt ReadNumFmt() {
        TXlsxChartNumFmt f;
        f.FormatCode = R.GetAttribute(u"formatCode");
        // sourceLinked counts as false when it is absent, other than the val of a boolean element,
        // which counts as true.
        f.SourceLinked = R.GetAttributeAsBoolean(u"sourceLinked", false);
        R.FinishElement();
        return f;
    }

    std::unique_ptr<TXlsxChartDLbls> ReadDLbls() {
        auto d = std::make_unique<TXlsxChartDLbls>();
        // An empty dLbls still gives a record, so a series that has the element differs from one
        // without it.
        if (EmptyElement()) return d;
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"delete"): d->Delete = BoolVal(); break;
            case NameId(u"dLbl"):
                // A self-closing dLbl gives null, which must not get into the list.
                if (auto l = ReadDLbl()) d->DLbl.emplace_back(std::move(l));
                break;
            case NameId(u"extLst"): ReadDLblsExtLst(*d); break;
            default: ReadDLblsGroupProps(id, d->Group);
            }
        });
        return d;
    }

    void ReadDLblsGroupProps(int32_t id, TXlsxChartDLblsGroup& g) {
        // The ids arrive from ordinary children and from those of the extension, so leader lines
        // end up in the same fields wherever they are written. HasLeaderLines tells that the
        // element was there even when it gave no shape properties.
        if (id == NameId(u"leaderLines")) {
            g.LeaderLines = ReadShapeHolder();
            g.HasLeaderLines = true;
        } else if (id == NameId(u"showLeaderLines")) {
            g.ShowLeaderLines = BoolVal();
        } else {
            ReadDataLabelProps(id, g.Shared);
        }
    }

    // The leader-line extension belongs to the collection's own settings; other extensions are kept.
    void ReadDLblsExtLst(TXlsxChartDLbls& d) {
        if (EmptyElement()) return;
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() != u"ext") {
                Skip();
                return;
            }
            // The uri is an attribute of ext, so it is checked before the children are entered.
            // Afterwards either the inner walk or Keep consumes the whole ext.
            if (R.GetAttribute(u"uri") == LeaderLinesExtension) {
                ForEachChildElement(R, [&] { ReadDLblsGroupProps(ExtensionChildId(), d.Group); });
            } else {
                // The ext element is kept and not the extLst around it, so a list that mixes known
                // and unknown extensions keeps only the unknown ones as text.
                Keep(d.ExtLst);
            }
        });
    }

    // The children of a known extension are named in another namespace (c15): they are told
    // apart by their local names.
    int32_t ExtensionChildId() { return LookupNameId(R.GetLocalName()); }

    std::unique_ptr<TXlsxChartView3D> ReadView3D() {
        if (EmptyElement()) return nullptr;
        auto v = std::make_unique<TXlsxChartView3D>();
        Children([&](int32_t id) {
            switch (id) {
            // Values out of range are brought to the nearest limit instead of being refused: rotX
            // 120 gives 90, rotY -10 gives 0 and perspective 300 gives 240.
            case NameId(u"rotX"): v->RotX = std::clamp(IntVal(), -90, 90); break;
            // Stored as a fraction of one, so 50 gives 0.5; depthPercent below is treated in the
            // same way.
            case NameId(u"hPercent"): v->HPercent = PercentVal(); break;
            case NameId(u"rotY"): v->RotY = std::clamp(IntVal(), 0, 360); break;
            case NameId(u"depthPercent"): v->DepthPercent = PercentVal(); break;
            case NameId(u"rAngAx"): v->RAngAx = BoolVal(); break;
            case NameId(u"perspective"): v->Perspective = std::clamp(IntVal(), 0, 240); break;
            case NameId(u"extLst"): Keep(v->ExtLst); break;
            default: Skip();
            }
        });
        return v;
    }

    std::unique_ptr<TXlsxChartSurface> ReadSurface() {
        if (EmptyElement()) return nullptr;
        auto s = std::make_unique<TXlsxChartSurface>();
        Children([&](int32_t id) {
            switch (id) {
            // The thickness may carry a percent sign but is stored undivided: 10 and "10%" both
            // give 10, not 0.1.
            case NameId(u"thickness"): s->Thickness = DoubleValOr(0); break;
            case NameId(u"spPr"): s->SpPr = ShapeProps(); break;
            case NameId(u"pictureOptions"): s->PictureOptions = ReadPictureOptions(); break;
            case NameId(u"extLst"): Keep(s->ExtLst); break;
            default: Skip();
            }
        });
        return s;
    }

    std::unique_ptr<TXlsxChartPictureOptions> ReadPictureOptions() {
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TXlsxChartPictureOptions>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"applyToFront"): p->ApplyToFront = BoolVal(); break;
            case NameId(u"applyToSides"): p->ApplyToSides = BoolVal(); break;
            case NameId(u"applyToEnd"): p->ApplyToEnd = BoolVal(); break;
            case NameId(u"pictureFormat"): {
                const int32_t v = EnumVal();
                // stack gives 1 and stackScale gives 2; stretch shares 0 with unknown texts.
                p->PictureFormat = v == NameId(u"stack") ? 1 : v == NameId(u"stackScale") ? 2 : 0;
                break;
            }
            case NameId(u"pictureStackUnit"): p->PictureStackUnit = DoubleVal(); break;
            default: Skip();
            }
        });
        return p;
    }

    // ---- plot area and chart groups ----

    std::unique_ptr<TXlsxChartPlotArea> ReadPlotArea() {
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TXlsxChartPlotArea>();
        // Groups and axes go into two separate lists, each in document order. A group refers to
        // its axes by number through axId, and the numbers are only stored during this walk, so it
        // does not matter that the axes are read after the groups that use them.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"layout"): p->Layout = ReadLayout(); break;
            case NameId(u"areaChart"): ReadGroup<TXlsxAreaChart>(*p); break;
            case NameId(u"area3DChart"): ReadGroup<TXlsxArea3DChart>(*p); break;
            case NameId(u"lineChart"): ReadGroup<TXlsxLineChart>(*p); break;
            case NameId(u"line3DChart"): ReadGroup<TXlsxLine3DChart>(*p); break;
            case NameId(u"stockChart"): ReadGroup<TXlsxStockChart>(*p); break;
            case NameId(u"radarChart"): ReadGroup<TXlsxRadarChart>(*p); break;
            case NameId(u"scatterChart"): ReadGroup<TXlsxScatterChart>(*p); break;
            case NameId(u"pieChart"): ReadGroup<TXlsxPieChart>(*p); break;
            case NameId(u"pie3DChart"): ReadGroup<TXlsxPie3DChart>(*p); break;
            case NameId(u"doughnutChart"): ReadGroup<TXlsxDoughnutChart>(*p); break;
            case NameId(u"barChart"): ReadGroup<TXlsxBarChart>(*p); break;
            case NameId(u"bar3DChart"): ReadGroup<TXlsxBar3DChart>(*p); break;
            case NameId(u"ofPieChart"): ReadGroup<TXlsxOfPieChart>(*p); break;
            case NameId(u"surfaceChart"): ReadGroup<TXlsxSurfaceChart>(*p); break;
            case NameId(u"surface3DChart"): ReadGroup<TXlsxSurface3DChart>(*p); break;
            case NameId(u"bubbleChart"): ReadGroup<TXlsxBubbleChart>(*p); break;
            case NameId(u"valAx"): ReadAxis<TXlsxChartValueAxis>(*p); break;
            case NameId(u"catAx"): ReadAxis<TXlsxChartCategoryAxis>(*p); break;
            case NameId(u"dateAx"): ReadAxis<TXlsxChartDateAxis>(*p); break;
            case NameId(u"serAx"): ReadAxis<TXlsxChartSeriesAxis>(*p); break;
            case NameId(u"dTable"): p->DTable = ReadDTable(); break;
            case NameId(u"spPr"): p->SpPr = ShapeProps(); break;
            case NameId(u"extLst"): Keep(p->ExtLst); break;
            default: Skip();
            }
        });
        return p;
    }

    // The group is in the list before its element is read, so a self-closing one still counts.
    template <class TGroup> void ReadGroup(TXlsxChartPlotArea& plot) {
        // The list holds base pointers, and the cast back is valid because the object has just
        // been made as a TGroup. g refers to that object itself, so it stays good when the list
        // grows.
        auto& g = static_cast<TGroup&>(*plot.ChartGroups.emplace_back(std::make_unique<TGroup>()));
        // Surface groups alone fill this. It is declared for the other kinds too, so that
        // ReadGroupChild has the same parameters for all of them.
        std::vector<TChartOwned<TXlsxChartBandFmt>> bands;
        Children([&](int32_t id) {
            // The group's own reader goes first. When it returns false it must have left the
            // element untouched, because ReadGroupCommon then consumes it.
            if (!ReadGroupChild(g, id, bands)) ReadGroupCommon(g, id);
        });
        // The compile-time test keeps the assignment out of groups that do not have the field.
        // With no bands read, BandFmts stays as the group was built.
        if constexpr (std::is_base_of_v<TXlsxSurfaceChartShared, TGroup>)
            if (!bands.empty()) g.BandFmts = std::move(bands);
    }

    void ReadGroupCommon(TXlsxChartDefinition& g, int32_t id) {
        if (id == NameId(u"dLbls")) g.DLbls = ReadDLbls();
        else if (id == NameId(u"extLst")) Keep(g.ExtLst);
        else Skip();
    }

    static int32_t Grouping(int32_t id) {
        // The codes do not follow the order of the names: clustered and unknown texts give 1,
        // between standard with 0 and stacked with 2.
        switch (id) {
        case NameId(u"standard"): return 0;
        case NameId(u"stacked"): return 2;
        case NameId(u"percentStacked"): return 3;
        default: return 1;
        }
    }

    static int32_t BarShape(int32_t id) {
        // box and unknown texts give 0. Both a 3D bar group and a single bar series use this
        // mapping, so the two fields hold the same codes.
        switch (id) {
        case NameId(u"cone"): return 1;
        case NameId(u"coneToMax"): return 2;
        case NameId(u"cylinder"): return 3;
        case NameId(u"pyramid"): return 4;
        case NameId(u"pyramidToMax"): return 5;
        default: return 0;
        }
    }

    // The children a group kind reads itself; false for the ones left to ReadGroupCommon.
    template <class TGroup>
    bool ReadGroupChild(TGroup& g, int32_t id, std::vector<TChartOwned<TXlsxChartBandFmt>>& bands) {
        // Which elements a kind reads is settled at compile time, by its base class or by whether
        // it has the field in question. An element for a field the kind lacks falls through to
        // false and is skipped by ReadGroupCommon. To let a kind read one of the shared elements,
        // it is enough to give it the field.
        if constexpr (std::is_base_of_v<TXlsxChartDefinitionWithAxis, TGroup>) {
            if (id == NameId(u"axId")) {
                g.AxId.push_back(Int64Val());
                return true;
            }
        }
        if (id == NameId(u"ser")) {
            // AddSeries puts the series into the group before it is read, so a self-closing ser
            // still has its place. Its return type picks the matching ReadSeries.
            ReadSeries(g.AddSeries());
            return true;
        }
        if constexpr (requires { g.VaryColors; }) {
            if (id == NameId(u"varyColors")) {
                g.VaryColors = BoolVal();
                return true;
            }
        }
        if constexpr (requires { g.Grouping; }) {
            if (id == NameId(u"grouping")) {
                g.Grouping = Grouping(EnumVal());
                return true;
            }
        }
        if constexpr (requires { g.DropLines; }) {
            if (id == NameId(u"dropLines")) {
                // ReadShapeHolder gives shape properties even for a bare element, and the flag
                // records that the lines are shown. The high-low lines below follow the same
                // pattern.
                g.DropLines = ReadShapeHolder();
                g.HasDropLines = true;
                return true;
            }
        }
        if constexpr (requires { g.HiLowLines; }) {
            if (id == NameId(u"hiLowLines")) {
                g.HiLowLines = ReadShapeHolder();
                g.HasHiLowLines = true;
                return true;
            }
        }
        if constexpr (requires { g.UpDownBars; }) {
            if (id == NameId(u"upDownBars")) {
                g.UpDownBars = ReadUpDownBars();
                return true;
            }
        }
        if constexpr (requires { g.GapDepth; }) {
            if (id == NameId(u"gapDepth")) {
                g.GapDepth = GapWidth();
                return true;
            }
        }
        if constexpr (requires { g.GapWidth; }) {
            if (id == NameId(u"gapWidth")) {
                g.GapWidth = GapWidth();
                return true;
            }
        }
        if constexpr (requires { g.SerLines; }) {
            if (id == NameId(u"serLines")) {
                // The element may occur more than once, so each occurrence adds an entry; a
                // self-closing one adds empty shape properties.
                g.SerLines.push_back(ReadShapeHolder());
                return true;
            }
        }
        if constexpr (requires { g.FirstSliceAng; }) {
            if (id == NameId(u"firstSliceAng")) {
                g.FirstSliceAng = IntVal();
                return true;
            }
        }
        if constexpr (std::is_same_v<TGroup, TXlsxLineChart>) {
            // In a line group marker is a plain flag, other than the marker of a series, which is
            // a record read by ReadMarker. Names that are neither of these two return false and
            // still reach ReadGroupCommon.
            if (id == NameId(u"marker")) g.Marker = BoolVal();
            else if (id == NameId(u"smooth")) g.Smooth = BoolVal();
            else return false;
            return true;
        }
        if constexpr (std::is_base_of_v<TXlsxBarChartShared, TGroup>) {
            if (id == NameId(u"barDir")) {
                // bar, for bars that lie flat, gives 0; col and unknown texts give 1.
                g.BarDir = EnumVal() == NameId(u"bar") ? 0 : 1;
                return true;
            }
        }
        if constexpr (std::is_same_v<TGroup, TXlsxBarChart>) {
            if (id == NameId(u"overlap")) {
                // The overlap may be negative: -50 gives -0.5 and 100 gives 1. A missing val means
                // no overlap.
                g.Overlap = PercentVal();
                return true;
            }
        }
        if constexpr (std::is_same_v<TGroup, TXlsxBar3DChart>) {
            if (id == NameId(u"shape")) {
                g.Shape = BarShape(EnumVal());
                return true;
            }
        }
        if constexpr (std::is_base_of_v<TXlsxSurfaceChartShared, TGroup>) {
            // The bands are only collected at this point; ReadGroup hands them to the group after
            // the last child.
            if (id == NameId(u"wireframe")) g.Wireframe = BoolVal();
            else if (id == NameId(u"bandFmts")) ReadBandFmts(bands);
            else return false;
            return true;
        }
        if constexpr (std::is_same_v<TGroup, TXlsxRadarChart>) {
            if (id == NameId(u"radarStyle")) {
                const int32_t v = EnumVal();
                // filled gives 2 and marker gives 1; standard shares 0 with unknown texts.
                g.RadarStyle = v == NameId(u"filled") ? 2 : v == NameId(u"marker") ? 1 : 0;
                return true;
            }
        }
        if constexpr (std::is_same_v<TGroup, TXlsxScatterChart>) {
            if (id == NameId(u"scatterStyle")) {
                g.ScatterStyle = ScatterStyle(EnumVal());
                return true;
            }
        }
        if constexpr (std::is_same_v<TGroup, TXlsxDoughnutChart>) {
            if (id == NameId(u"holeSize")) {
                // A hole without val gets 10 percent of the size, stored as 0.1.
                g.HoleSize = PercentVal(10);
                return true;
            }
        }
        // The tests for shared fields above have run by now, so ReadOfPieChild has to know only
        // what belongs to this kind.
        if constexpr (std::is_same_v<TGroup, TXlsxOfPieChart>) return ReadOfPieChild(g, id);
        if constexpr (std::is_same_v<TGroup, TXlsxBubbleChart>) {
            // A bubbleScale without val gives 100 percent, stored as 1. sizeRepresents gives 1 for
            // w, the width, and 0 for area and other texts.
            if (id == NameId(u"bubble3D")) g.Bubble3D = BoolVal();
            else if (id == NameId(u"bubbleScale")) g.BubbleScale = PercentVal(100);
            else if (id == NameId(u"showNegBubbles")) g.ShowNegBubbles = BoolVal();
            else if (id == NameId(u"sizeRepresents")) g.SizeRepresents = EnumVal() == NameId(u"w") ? 1 : 0;
            else return false;
            return true;
        }
        return false;
    }

    static int32_t ScatterStyle(int32_t id) {
        // marker has no case of its own: it shares 3 with unknown and missing texts.
        switch (id) {
        case NameId(u"none"): return 0;
        case NameId(u"line"): return 1;
        case NameId(u"lineMarker"): return 2;
        case NameId(u"smooth"): return 4;
        case NameId(u"smoothMarker"): return 5;
        default: return 3;
        }
    }

    bool ReadOfPieChild(TXlsxOfPieChart& g, int32_t id) {
        switch (id) {
        case NameId(u"ofPieType"): g.OfPieType = EnumVal() == NameId(u"bar") ? 1 : 0; return true;
        case NameId(u"splitType"): {
            const int32_t v = EnumVal();
            // auto and unknown texts give 0. The list under custSplit is read whatever the type
            // is, since the type is not consulted here.
            g.SplitType = v == NameId(u"cust")      ? 1
                          : v == NameId(u"percent") ? 2
                          : v == NameId(u"pos")     ? 3
                          : v == NameId(u"val")     ? 4
                                                    : 0;
            return true;
        }
        case NameId(u"splitPos"): g.SplitPos = DoubleVal(); return true;
        case NameId(u"custSplit"):
            Children([&](int32_t cid) {
                // The numbers are kept in the order written, one for each point that goes to the
                // second pie.
                if (cid == NameId(u"secondPiePt")) g.CustSplit.push_back(Int64Val());
                else Skip();
            });
            return true;
        // Without val the second pie has 75 percent of the first one's size, stored as 0.75.
        case NameId(u"secondPieSize"): g.SecondPieSize = PercentVal(75); return true;
        default: return false;
        }
    }

    void ReadBandFmts(std::vector<TChartOwned<TXlsxChartBandFmt>>& bands) {
        Children([&](int32_t id) {
            // EmptyElement is evaluated only for a bandFmt, as the test of the id comes first, and
            // when it returns true it has already passed the element. Skip may therefore run only
            // for other names; after an empty bandFmt it would swallow the next sibling.
            if (id != NameId(u"bandFmt") || EmptyElement()) {
                if (id != NameId(u"bandFmt")) Skip();
                return;
            }
            auto b = std::make_unique<TXlsxChartBandFmt>();
            Children([&](int32_t cid) {
                if (cid == NameId(u"idx")) b->Idx = Int64Val();
                else if (cid == NameId(u"spPr")) b->SpPr = ShapeProps();
                else Skip();
            });
            bands.emplace_back(std::move(b));
        });
    }

    // Lines and bars that are shown: the element's shape properties, empty ones when it gives
    // none, so that the holder is set whenever the element is there.
    TChartSpPr ReadShapeHolder() {
        TChartSpPr props;
        if (!EmptyElement())
            Children([&](int32_t id) {
                if (id == NameId(u"spPr")) props = ShapeProps();
                else Skip();
            });
        // props is still unset after a self-closing element and after one whose children hold no
        // spPr. Both get a default format, so callers can store the result without a null check.
        if (!props) props = TChartSpPr(std::make_unique<TChartShapeFormat>());
        return props;
    }

    std::unique_ptr<TXlsxChartUpDownBars> ReadUpDownBars() {
        // An empty upDownBars gives null. Otherwise the two flags are set by their own elements
        // alone, so a chart may have up bars without down bars.
        if (EmptyElement()) return nullptr;
        auto u = std::make_unique<TXlsxChartUpDownBars>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"gapWidth"): u->GapWidth = GapWidth(); break;
            case NameId(u"upBars"):
                u->UpBars = ReadShapeHolder();
                u->HasUpBars = true;
                break;
            case NameId(u"downBars"):
                u->DownBars = ReadShapeHolder();
                u->HasDownBars = true;
                break;
            case NameId(u"extLst"): Keep(u->ExtLst); break;
            default: Skip();
            }
        });
        return u;
    }

    // ---- series ----

    template <class TSer> void ReadSeries(TSer& s) {
        // The series is in its group already, so returning here leaves it there with its default
        // values.
        if (EmptyElement()) return;
        // The points are gathered outside the series because the list that holds them is made only
        // when there is at least one; a series without usable points keeps DPt unset.
        TChartOwnedList<TXlsxChartDPt> points;
        Children([&](int32_t id) {
            // The same two steps as for groups: what only some series have comes first, and false
            // passes an untouched element to the reader shared by all.
            if (!ReadSeriesChild(s, id, points)) ReadSeriesAxisData(s, id);
        });
        if (!points.empty()) {
            auto list = std::make_unique<TXlsxChartDPtList>();
            list->Items = std::move(points);
            s.DPt = std::move(list);
        }
    }

    template <class TSer> bool ReadSeriesChild(TSer& s, int32_t id, TChartOwnedList<TXlsxChartDPt>& points) {
        // A surface series takes no data points: its dPt returns false, reaches ReadSeriesAxisData
        // and is skipped there.
        if constexpr (!std::is_same_v<TSer, TXlsxChartSurfaceSer>) {
            if (id == NameId(u"dPt")) {
                // An empty dPt gives null and is left out, but the element has been consumed, so
                // true is still the right answer.
                if (auto p = ReadDataPoint()) points.emplace_back(std::move(p));
                return true;
            }
        }
        if constexpr (requires { s.Marker; }) {
            if (id == NameId(u"marker")) {
                s.Marker = ReadMarker();
                return true;
            }
        }
        if constexpr (requires { s.Smooth; }) {
            if (id == NameId(u"smooth")) {
                s.Smooth = BoolVal();
                return true;
            }
        }
        if constexpr (requires { s.PictureOptions; }) {
            if (id == NameId(u"pictureOptions")) {
                s.PictureOptions = ReadPictureOptions();
                return true;
            }
        }
        if constexpr (requires { s.InvertIfNegative; }) {
            if (id == NameId(u"invertIfNegative")) {
                s.InvertIfNegative = BoolVal();
                return true;
            }
        }
        if constexpr (std::is_same_v<TSer, TXlsxChartBarSer>) {
            if (id == NameId(u"shape")) {
                s.Shape = BarShape(EnumVal());
                return true;
            }
        }
        if constexpr (std::is_same_v<TSer, TXlsxChartPieSer>) {
            if (id == NameId(u"explosion")) {
                s.Explosion = IntVal();
                return true;
            }
        }
        if constexpr (std::is_same_v<TSer, TXlsxChartBubbleSer>) {
            if (id == NameId(u"bubble3D")) {
                s.Bubble3D = BoolVal();
                return true;
            }
            if (id == NameId(u"bubbleSize")) {
                s.BubbleSize = ReadNumDataSource();
                return true;
            }
        }
        // The test covers the kinds whose base class has error bars. For the others errBars falls
        // to ReadSeriesAxisData and is skipped.
        if constexpr (std::is_base_of_v<TXlsxChartSerBaseWithAxisAndErrBars, TSer>) {
            if (id == NameId(u"errBars")) {
                // A self-closing errBars still takes its place in the list, empty.
                s.ErrBars.emplace_back(ReadErrBars());
                return true;
            }
            if (id == NameId(u"trendline")) {
                s.Trendline = ReadTrendline();
                return true;
            }
        }
        return false;
    }

    void ReadSeriesAxisData(TXlsxChartSerBaseWithAxis& s, int32_t id) {
        // Categories and x values share Cat, and values and y values share Val, so a scatter or
        // bubble series is held in the same fields as a bar or line series. This is the last step
        // of the chain, hence the Skip for names nobody took.
        switch (id) {
        case NameId(u"cat"):
        case NameId(u"xVal"): s.Cat = ReadAxDataSource(); break;
        case NameId(u"val"):
        case NameId(u"yVal"): s.Val = ReadNumDataSource(); break;
        case NameId(u"dLbls"): s.DLbls = ReadDLbls(); break;
        case NameId(u"idx"): s.Idx = Int64Val(); break;
        case NameId(u"order"): s.Order = Int64Val(); break;
        case NameId(u"tx"): ReadSerTx(s); break;
        case NameId(u"spPr"): s.SpPr = ShapeProps(); break;
        case NameId(u"extLst"): ReadSerExtLst(s); break;
        default: Skip();
        }
    }

    void ReadSerTx(TXlsxChartSerBase& s) {
        if (EmptyElement()) return;
        auto tx = std::make_unique<TXlsxChartSerTx>();
        // The name is either a reference or a literal text. Each form clears the other, so at most
        // one is set and the later one wins when both are written. A tx with other children only
        // still gives a record, with both unset.
        Children([&](int32_t id) {
            if (id == NameId(u"strRef")) {
                tx->StrRef = ReadStrRef();
                tx->V.clear();
            } else if (id == NameId(u"v")) {
                tx->StrRef.reset();
                tx->V = R.ReadElementText();
            } else {
                Skip();
            }
        });
        s.Tx = std::move(tx);
    }

    // The fill a series shows for negative values belongs to its shape properties: without them
    // it has nothing to belong to and is dropped.
    void ReadSerExtLst(TXlsxChartSerBase& s) {
        if (EmptyElement()) return;
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() != u"ext") {
                Skip();
                return;
            }
            if (R.GetAttribute(u"uri") != InvertFillExtension) {
                // The whole ext is kept under its series, and returning at once is right because
                // Keep has moved past it.
                Keep(s.ExtLst);
                return;
            }
            ForEachChildElement(R, [&] {
                if (R.GetLocalName() != u"invertSolidFillFmt") {
                    Skip();
                    return;
                }
                ForEachChildElement(R, [&] {
                    if (R.GetLocalName() != u"spPr") {
                        Skip();
                        return;
                    }
                    // The properties are read even when the series has none of its own, since the
                    // element must be consumed either way. The fill can be stored only if the
                    // series' spPr came before its extLst, which is the order the schema
                    // prescribes.
                    const TChartSpPr invert = ShapeProps();
                    if (s.SpPr) s.SpPr->SecondFill = invert->ShapeFill;
                });
            });
        });
    }

    std::unique_ptr<TXlsxChartDPt> ReadDataPoint() {
        if (EmptyElement()) return nullptr;
        auto p = std::make_unique<TXlsxChartDPt>();
        // idx ties these settings to a point of the series. The points are stored in the order
        // written, so their place in the list does not tell which point is meant.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"idx"): p->Idx = Int64Val(); break;
            case NameId(u"invertIfNegative"): p->InvertIfNegative = BoolVal(); break;
            case NameId(u"bubble3D"): p->Bubble3D = BoolVal(); break;
            case NameId(u"marker"): p->Marker = ReadMarker(); break;
            case NameId(u"explosion"): p->Explosion = Int64Val(); break;
            case NameId(u"spPr"): p->SpPr = ShapeProps(); break;
            case NameId(u"pictureOptions"): p->PictureOptions = ReadPictureOptions(); break;
            case NameId(u"extLst"): Keep(p->ExtLst); break;
            default: Skip();
            }
        });
        return p;
    }

    std::unique_ptr<TXlsxChartTrendline> ReadTrendline() {
        if (EmptyElement()) return nullptr;
        auto t = std::make_unique<TXlsxChartTrendline>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"name"): t->Name = R.ReadElementText(); break;
            case NameId(u"spPr"): t->SpPr = ShapeProps(); break;
            case NameId(u"trendlineType"): t->TrendlineType = TrendlineType(EnumVal()); break;
            case NameId(u"order"): {
                const int32_t order = IntVal();
                // An order outside 2 to 6 falls back to 2, not to the nearest limit: 6 stays 6,
                // but 7 gives 2.
                t->Order = order < 2 || order > 6 ? 2 : order;
                break;
            }
            // A moving average needs two values at least, so a missing val, 0 and 1 all give 2.
            // There is no upper limit here.
            case NameId(u"period"): t->Period = std::max<int64_t>(Int64Val(), 2); break;
            case NameId(u"forward"): t->Forward = DoubleVal(); break;
            case NameId(u"backward"): t->Backward = DoubleVal(); break;
            case NameId(u"intercept"): t->Intercept = DoubleVal(); break;
            case NameId(u"dispRSqr"): t->DispRSqr = BoolVal(); break;
            case NameId(u"dispEq"): t->DispEq = BoolVal(); break;
            case NameId(u"trendlineLbl"): t->TrendlineLbl = ReadTrendlineLbl(); break;
            case NameId(u"extLst"): Keep(t->ExtLst); break;
            default: Skip();
            }
        });
        return t;
    }

    static int32_t TrendlineType(int32_t id) {
        // linear has no case of its own: it gives 1 together with unknown texts.
        switch (id) {
        case NameId(u"exp"): return 0;
        case NameId(u"log"): return 2;
        case NameId(u"movingAvg"): return 3;
        case NameId(u"poly"): return 4;
        case NameId(u"power"): return 5;
        default: return 1;
        }
    }

    std::unique_ptr<TXlsxChartTrendlineLbl> ReadTrendlineLbl() {
        if (EmptyElement()) return nullptr;
        auto l = std::make_unique<TXlsxChartTrendlineLbl>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"layout"): l->Layout = ReadLayout(); break;
            case NameId(u"tx"): l->Tx = ReadText(); break;
            case NameId(u"numFmt"): l->NumFmt = ReadNumFmt(); break;
            case NameId(u"spPr"): l->SpPr = ShapeProps(); break;
            case NameId(u"txPr"): TextProps(l->TxPr); break;
            case NameId(u"extLst"): Keep(l->ExtLst); break;
            default: Skip();
            }
        });
        return l;
    }

    std::unique_ptr<TXlsxChartErrBars> ReadErrBars() {
        if (EmptyElement()) return nullptr;
        auto e = std::make_unique<TXlsxChartErrBars>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"errDir"): {
                const std::u16string v = TextVal();
                // Only the first letter counts: y gives 1, while x, an empty text and other
                // letters give 0.
                e->ErrDir = !v.empty() && v[0] == u'y' ? 1 : 0;
                break;
            }
            case NameId(u"errBarType"): {
                const int32_t v = EnumVal();
                // minus gives 1 and plus gives 2; both shares 0 with unknown texts.
                e->ErrBarType = v == NameId(u"minus") ? 1 : v == NameId(u"plus") ? 2 : 0;
                break;
            }
            case NameId(u"errValType"): e->ErrValType = ErrValType(EnumVal()); break;
            case NameId(u"noEndCap"): e->NoEndCap = BoolVal(); break;
            // plus and minus are the custom amounts and val the single amount of the other types.
            // All three are stored whatever errValType says, so a reader of the record has to look
            // at the type first.
            case NameId(u"plus"): e->Plus = ReadNumDataSource(); break;
            case NameId(u"minus"): e->Minus = ReadNumDataSource(); break;
            case NameId(u"val"): e->Val = DoubleVal(); break;
            case NameId(u"spPr"): e->SpPr = ShapeProps(); break;
            case NameId(u"extLst"): Keep(e->ExtLst); break;
            default: Skip();
            }
        });
        return e;
    }

    static int32_t ErrValType(int32_t id) {
        // fixedVal gives 1 together with unknown texts, while custom amounts have 0.
        switch (id) {
        case NameId(u"cust"): return 0;
        case NameId(u"percentage"): return 2;
        case NameId(u"stdDev"): return 3;
        case NameId(u"stdErr"): return 4;
        default: return 1;
        }
    }

    // ---- data sources and caches ----

    std::unique_ptr<TXlsxChartAxDataSource> ReadAxDataSource() {
        if (EmptyElement()) return nullptr;
        std::unique_ptr<TXlsxChartAxDataSource> source;
        // Each known child makes a new source, so a later one replaces an earlier one whole. kind
        // tells what type is behind the base pointer: 0 and 3 are TXlsxChartStrRef, 1 is
        // TXlsxChartMultiLvlStrRef, 2 and 4 are TXlsxChartNumRef. A self-closing reference leaves
        // Ref null with its kind still set.
        const auto take = [&](int32_t kind, std::unique_ptr<TXlsxChartRef> ref) {
            source = std::make_unique<TXlsxChartAxDataSource>();
            source->Kind = kind;
            source->Ref = std::move(ref);
        };
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"strRef"): take(0, ReadStrRef()); break;
            case NameId(u"multiLvlStrRef"): take(1, ReadMultiLvlStrRef()); break;
            case NameId(u"numRef"): take(2, ReadNumRef()); break;
            case NameId(u"strLit"): take(3, ReadStrLit()); break;
            case NameId(u"numLit"): take(4, ReadNumLit()); break;
            default: Skip();
            }
        });
        // Still null when the element had children but none of the five known ones.
        return source;
    }

    std::unique_ptr<TXlsxChartNumDataSource> ReadNumDataSource() {
        if (EmptyElement()) return nullptr;
        auto d = std::make_unique<TXlsxChartNumDataSource>();
        Children([&](int32_t id) {
            if (id == NameId(u"numLit")) {
                // The kinds are numbered differently from those in ReadAxDataSource: here 0 is a
                // literal and 1 a reference. An element without either child still gives a record,
                // with Ref left unset.
                d->Kind = 0;
                d->Ref = ReadNumLit();
            } else if (id == NameId(u"numRef")) {
                d->Kind = 1;
                d->Ref = ReadNumRef();
            } else {
                Skip();
            }
        });
        return d;
    }

    std::unique_ptr<TXlsxChartNumRef> ReadNumRef() {
        if (EmptyElement()) return nullptr;
        auto r = std::make_unique<TXlsxChartNumRef>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"f"): r->F = ReadFormula(); break;
            case NameId(u"numCache"): r->NumCache = ReadNumCache(); break;
            case NameId(u"extLst"): Keep(r->ExtLst); break;
            default: Skip();
            }
        });
        return r;
    }

    std::unique_ptr<TXlsxChartNumRef> ReadNumLit() {
        auto r = std::make_unique<TXlsxChartNumRef>();
        // A literal has the same children as a numCache, so it goes through the same reader while
        // the reader stands on numLit itself. The record then has a cache but no formula; for an
        // empty literal the cache is null.
        r->NumCache = ReadNumCache();
        return r;
    }

    std::unique_ptr<TXlsxChartStrRef> ReadStrLit() {
        auto r = std::make_unique<TXlsxChartStrRef>();
        // As with numbers, F is left unset. The cache is non-null even for an empty literal,
        // because ReadStrCache returns an empty record in that case.
        r->StrCache = ReadStrCache();
        return r;
    }

    std::unique_ptr<TXlsxChartMultiLvlStrRef> ReadMultiLvlStrRef() {
        if (EmptyElement()) return nullptr;
        auto r = std::make_unique<TXlsxChartMultiLvlStrRef>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"f"): r->F = ReadFormula(); break;
            case NameId(u"multiLvlStrCache"): r->MultiLvlStrCache = ReadMultiLvlStrCache(); break;
            case NameId(u"extLst"): Keep(r->ExtLst); break;
            default: Skip();
            }
        });
        return r;
    }

    std::unique_ptr<TXlsxChartMultiLvlStrData> ReadMultiLvlStrCache() {
        if (EmptyElement()) return nullptr;
        auto d = std::make_unique<TXlsxChartMultiLvlStrData>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"lvl"): {
                // The level is added before the test for an empty element, since a level without
                // points still counts; leaving it out would move the levels after it one place up.
                auto& level = *d->Lvl.emplace_back(std::make_unique<TXlsxChartLvl>());
                if (EmptyElement()) break;
                Children([&](int32_t cid) {
                    if (cid == NameId(u"pt")) level.Pt.emplace_back(ReadStrPoint());
                    else Skip();
                });
                break;
            }
            case NameId(u"extLst"): Keep(d->ExtLst); break;
            default: Skip();
            }
        });
        return d;
    }

    std::unique_ptr<TXlsxChartNumData> ReadNumCache() {
        // Null for an empty element, so the callers store a null cache and not one without points.
        if (EmptyElement()) return nullptr;
        auto d = std::make_unique<TXlsxChartNumData>();
        std::vector<TXlsxChartNumVal> points;
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"formatCode"): d->FormatCode = R.ReadElementText(); break;
            case NameId(u"pt"): points.push_back(ReadNumPoint()); break;
            case NameId(u"extLst"): Keep(d->ExtLst); break;
            default: Skip();
            }
        });
        // The points are handed over in one go after the walk, each with its own idx. ptCount was
        // skipped above like other unknown names, so SetPoints gets no other extent than the
        // points themselves.
        d->SetPoints(std::move(points));
        return d;
    }

    TXlsxChartNumVal ReadNumPoint() {
        // A point is placed (for its report) only when its value cannot be read.
        int64_t line = -1, column = -1;
        // Must run while the reader stands on pt, since v is read later and a report is to name
        // the point.
        R.TagPlace(line, column);
        const int64_t idx = R.GetAttributeAsInt64(u"idx", 0);
        std::u16string formatCode = R.GetAttribute(u"formatCode");
        TCellValue value;
        Children([&](int32_t id) {
            if (id == NameId(u"v")) value = NumPointValue(R.ReadElementText(), R.CurrentPartName(), line, column);
            else Skip();
        });
        // A point without v keeps an empty cell value but still holds its index and number format.
        return TXlsxChartNumVal(idx, value, std::move(formatCode));
    }

    // A cached number, or an error literal. No cell depends on a cached point, so a text that is
    // neither stays as text rather than failing the workbook.
    static TCellValue NumPointValue(const std::u16string& text, const std::u16string& part, int64_t line,
                                    int64_t column) {
        double d;
        // A number is tried first, then the error texts, then plain text: "12.5" gives 12.5,
        // "#N/A" gives fe_NA, and "abc" is reported and kept as it is.
        if (TryParseDouble(text, d, GetInvariantFormatSettings())) return TCellValue(d);
        for (const TTbuFormulaErrorValue e : {fe_NULL, fe_DIV0, fe_VALUE, fe_REF, fe_NAME, fe_NUM, fe_NA, fe_GETTING_DATA})
            if (text == TFormulaMessages::ErrorCodeText(e)) return TCellValue(e);
        // Put together from what ReadNumPoint saved, because this method is static and the reader
        // has moved past the point's text by now.
        TTagPlace at;
        at.Part = part;
        at.Line = line;
        at.Column = column;
        ReportChartItem(u"A cached chart point that is neither a number nor an error was kept as text: " + text, at);
        return TCellValue(text);
    }

    // ---- axes, data table, legend ----

    template <class TAxis> void ReadAxis(TXlsxChartPlotArea& plot) {
        // The axis is in the list before its children are read, so a self-closing one counts too.
        // The cast gives back the type just created, and that type picks the ReadAxisChild
        // overload in the loop.
        auto& a = static_cast<TAxis&>(*plot.Axes.emplace_back(std::make_unique<TAxis>()));
        Children([&](int32_t id) {
            if (!ReadAxisChild(a, id)) ReadAxisCommon(a, id);
        });
    }

    static NullableTDateUnits TimeUnit(int32_t id) {
        // An unknown text gives null, which is different from the three units; the callers decide
        // what to make of it.
        switch (id) {
        case NameId(u"days"): return DateUnits::Days;
        case NameId(u"months"): return DateUnits::Months;
        case NameId(u"years"): return DateUnits::Years;
        default: return nullptr;
        }
    }

    bool ReadAxisChild(TXlsxChartValueAxis& a, int32_t id) {
        switch (id) {
        // midCat gives 1; between and unknown texts give 0.
        case NameId(u"crossBetween"): a.CrossBetween = EnumVal() == NameId(u"midCat") ? 1 : 0; return true;
        case NameId(u"dispUnits"): a.DispUnits = ReadDispUnits(); return true;
        case NameId(u"majorUnit"): a.MajorUnit = DoubleVal(); return true;
        case NameId(u"minorUnit"): a.MinorUnit = DoubleVal(); return true;
        default: return false;
        }
    }

    bool ReadAxisChild(TXlsxChartCategoryAxis& a, int32_t id) {
        switch (id) {
        case NameId(u"auto"): a.Auto = BoolVal(); return true;
        case NameId(u"lblAlgn"): {
            const int32_t v = EnumVal();
            // l gives 1 and r gives 2; ctr shares 0 with unknown texts.
            a.LblAlgn = v == NameId(u"l") ? 1 : v == NameId(u"r") ? 2 : 0;
            return true;
        }
        // Stored as a fraction, so an offset of 100 gives 1.
        case NameId(u"lblOffset"): a.LblOffset = PercentVal(); return true;
        case NameId(u"tickLblSkip"): a.TickLblSkip = Int64Val(); return true;
        case NameId(u"tickMarkSkip"): a.TickMarkSkip = Int64Val(); return true;
        case NameId(u"noMultiLvlLbl"): a.NoMultiLvlLbl = BoolVal(); return true;
        default: return false;
        }
    }

    bool ReadAxisChild(TXlsxChartDateAxis& a, int32_t id) {
        switch (id) {
        case NameId(u"auto"): a.Auto = BoolVal(); return true;
        case NameId(u"lblOffset"): a.LblOffset = PercentVal(); return true;
        // The base unit keeps the null of an unknown text. The major and minor units further down
        // store a plain unit and take the default value in that case.
        case NameId(u"baseTimeUnit"): a.BaseTimeUnit = TimeUnit(EnumVal()); return true;
        case NameId(u"majorUnit"): a.MajorUnit = DoubleVal(); return true;
        case NameId(u"minorUnit"): a.MinorUnit = DoubleVal(); return true;
        case NameId(u"majorTimeUnit"):
            a.MajorTimeUnit = TimeUnit(EnumVal()).GetValueOrDefault();
            return true;
        case NameId(u"minorTimeUnit"):
            a.MinorTimeUnit = TimeUnit(EnumVal()).GetValueOrDefault();
            return true;
        default: return false;
        }
    }

    bool ReadAxisChild(TXlsxChartSeriesAxis& a, int32_t id) {
        // Only the two skips belong to a series axis itself; its remaining elements return false
        // and go to ReadAxisCommon.
        switch (id) {
        case NameId(u"tickLblSkip"): a.TickLblSkip = Int64Val(); return true;
        case NameId(u"tickMarkSkip"): a.TickMarkSkip = Int64Val(); return true;
        default: return false;
        }
    }

    static int32_t TickMark(int32_t id) {
        // cross gives 3 together with unknown texts.
        switch (id) {
        case NameId(u"none"): return 0;
        case NameId(u"in"): return 1;
        case NameId(u"out"): return 2;
        default: return 3;
        }
    }

    void ReadAxisCommon(TXlsxChartAxis& a, int32_t id) {
        switch (id) {
        case NameId(u"axId"): a.AxId = Int64Val(); break;
        case NameId(u"scaling"): a.Scaling = ReadScaling(); break;
        case NameId(u"delete"): a.Delete = BoolVal(); break;
        case NameId(u"axPos"): {
            // The first letter tells the side; a text that starts with none of them is told.
            const std::u16string v = R.GetAttribute(u"val");
            // An empty val counts as left and is not noted. Since only the first letter is looked
            // at, "bottom" gives 3 just like "b".
            const char16_t c = v.empty() ? u'l' : v[0];
            // Noted before FinishElement, while the reader still stands on the element that has
            // the value. The axis goes on being read and is placed on the left.
            if (c != u'l' && c != u'b' && c != u'r' && c != u't') R.NoteUnusableValue(u"val", v);
            R.FinishElement();
            a.AxPos = c == u'b' ? 3 : c == u'r' ? 2 : c == u't' ? 1 : 0;
            break;
        }
        case NameId(u"majorGridlines"):
            // A bare majorGridlines means that the lines are shown in their default look; the flag
            // and the non-null holder both record that.
            a.MajorGridlines = ReadShapeHolder();
            a.HasMajorGridlines = true;
            break;
        case NameId(u"minorGridlines"):
            a.MinorGridlines = ReadShapeHolder();
            a.HasMinorGridlines = true;
            break;
        case NameId(u"title"): a.Title = ReadTitle(); break;
        case NameId(u"numFmt"): a.NumFmt = ReadNumFmt(); break;
        case NameId(u"majorTickMark"): a.MajorTickMark = TickMark(EnumVal()); break;
        case NameId(u"minorTickMark"): a.MinorTickMark = TickMark(EnumVal()); break;
        case NameId(u"tickLblPos"): {
            const int32_t v = EnumVal();
            // nextTo and unknown texts give 3, the labels beside the axis.
            a.TickLblPos = v == NameId(u"none") ? 0 : v == NameId(u"low") ? 1 : v == NameId(u"high") ? 2 : 3;
            break;
        }
        case NameId(u"spPr"): a.SpPr = ShapeProps(); break;
        case NameId(u"txPr"): TextProps(a.TxPr); break;
        case NameId(u"crossAx"): a.CrossAx = Int64Val(); break;
        case NameId(u"crosses"): {
            const int32_t v = EnumVal();
            // crosses and crossesAt share one field. The mapping here does not yield 1, which is
            // reserved for an axis that crosses at a given number, and CrossesAt is set back to 0
            // so that no older number stays. When both elements are written, the later one wins.
            a.Crosses = v == NameId(u"autoZero") ? 2 : v == NameId(u"max") ? 3 : v == NameId(u"min") ? 4 : 0;
            a.CrossesAt = 0;
            break;
        }
        case NameId(u"crossesAt"):
            a.Crosses = 1;
            a.CrossesAt = DoubleVal();
            break;
        case NameId(u"extLst"): Keep(a.ExtLst); break;
        default: Skip();
        }
    }

    std::unique_ptr<TXlsxChartScaling> ReadScaling() {
        if (EmptyElement()) return nullptr;
        auto s = std::make_unique<TXlsxChartScaling>();
        // The limits and the log base are set only by their own elements; without them the fields
        // keep the defaults of the record.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"logBase"): s->LogBase = DoubleVal(); break;
            case NameId(u"orientation"): s->Orientation = EnumVal() == NameId(u"maxMin") ? 1 : 0; break;
            case NameId(u"max"): s->Max = DoubleVal(); break;
            case NameId(u"min"): s->Min = DoubleVal(); break;
            case NameId(u"extLst"): Keep(s->ExtLst); break;
            default: Skip();
            }
        });
        return s;
    }

    static int32_t BuiltInUnit(int32_t id) {
        // The codes rise with the size of the unit, from hundreds with 1 to trillions with 9; 0
        // means no known unit.
        switch (id) {
        case NameId(u"hundreds"): return 1;
        case NameId(u"thousands"): return 2;
        case NameId(u"tenThousands"): return 3;
        case NameId(u"hundredThousands"): return 4;
        case NameId(u"millions"): return 5;
        case NameId(u"tenMillions"): return 6;
        case NameId(u"hundredMillions"): return 7;
        case NameId(u"billions"): return 8;
        case NameId(u"trillions"): return 9;
        default: return 0;
        }
    }

    std::unique_ptr<TXlsxChartDispUnits> ReadDispUnits() {
        if (EmptyElement()) return nullptr;
        auto d = std::make_unique<TXlsxChartDispUnits>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"builtInUnit"):
                d->BuiltInUnit = BuiltInUnit(EnumVal());
                // A built-in and a custom unit exclude each other: each branch clears the other's
                // field, so the later element decides.
                d->CustUnit = 0;
                break;
            case NameId(u"custUnit"):
                d->BuiltInUnit = 0;
                d->CustUnit = DoubleVal();
                break;
            case NameId(u"dispUnitsLbl"): {
                // The break leaves the switch with the element already passed, so an empty label
                // leaves DispUnitsLbl unset. The other units of the record are not affected.
                if (EmptyElement()) break;
                auto l = std::make_unique<TXlsxChartDispUnitsLbl>();
                Children([&](int32_t cid) {
                    switch (cid) {
                    case NameId(u"layout"): l->Layout = ReadLayout(); break;
                    case NameId(u"tx"): l->Tx = ReadText(); break;
                    case NameId(u"spPr"): l->SpPr = ShapeProps(); break;
                    case NameId(u"txPr"): TextProps(l->TxPr); break;
                    default: Skip();
                    }
                });
                d->DispUnitsLbl = std::move(l);
                break;
            }
            case NameId(u"extLst"): Keep(d->ExtLst); break;
            default: Skip();
            }
        });
        return d;
    }

    std::unique_ptr<TXlsxChartDTable> ReadDTable() {
        if (EmptyElement()) return nullptr;
        auto t = std::make_unique<TXlsxChartDTable>();
        // A border, outline or key flag without its element keeps the record's default; one
        // without val is switched on.
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"showHorzBorder"): t->ShowHorzBorder = BoolVal(); break;
            case NameId(u"showVertBorder"): t->ShowVertBorder = BoolVal(); break;
            case NameId(u"showOutline"): t->ShowOutline = BoolVal(); break;
            case NameId(u"showKeys"): t->ShowKeys = BoolVal(); break;
            case NameId(u"spPr"): t->SpPr = ShapeProps(); break;
            case NameId(u"txPr"): TextProps(t->TxPr); break;
            case NameId(u"extLst"): Keep(t->ExtLst); break;
            default: Skip();
            }
        });
        return t;
    }

    std::unique_ptr<TXlsxChartLegend> ReadLegend() {
        if (EmptyElement()) return nullptr;
        auto l = std::make_unique<TXlsxChartLegend>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"legendPos"): {
                const int32_t v = EnumVal();
                // r gives 3 together with unknown texts, so a legend stands on the right unless
                // the part clearly says otherwise.
                l->LegendPos = v == NameId(u"b")    ? 0
                               : v == NameId(u"tr") ? 1
                               : v == NameId(u"t")  ? 2
                               : v == NameId(u"l")  ? 4
                                                    : 3;
                break;
            }
            case NameId(u"legendEntry"):
                // An empty legendEntry gives null and is left out of the list.
                if (auto e = ReadLegendEntry()) l->LegendEntry.emplace_back(std::move(e));
                break;
            case NameId(u"layout"): l->Layout = ReadLayout(); break;
            case NameId(u"overlay"): l->Overlay = BoolVal(); break;
            case NameId(u"spPr"): l->SpPr = ShapeProps(); break;
            case NameId(u"txPr"): TextProps(l->TxPr); break;
            case NameId(u"extLst"): Keep(l->ExtLst); break;
            default: Skip();
            }
        });
        return l;
    }

    std::unique_ptr<TXlsxChartLegendEntry> ReadLegendEntry() {
        if (EmptyElement()) return nullptr;
        auto e = std::make_unique<TXlsxChartLegendEntry>();
        Children([&](int32_t id) {
            switch (id) {
            case NameId(u"idx"): e->Idx = Int64Val(); break;
            case NameId(u"delete"): e->Delete = BoolVal(); break;
            // The text properties of a single entry go into Data, separate from the TxPr of the
            // legend as a whole.
            case NameId(u"txPr"): TextProps(e->Data); break;
            case NameId(u"extLst"): Keep(e->ExtLst); break;
            default: Skip();
            }
        });
        return e;
    }

    // The members are built in this order, and the constructor passes R and the address of FColors
    // to FLoader. FLoader therefore has to stay last.
    TXlsxChartReader& S;
    TOpenXmlReader& R;
    TLoadingColors FColors;
    TXlsxDrawingLoader FLoader;
};

} // namespace

void InitChartReader(TOpenXmlReader& reader, IFormulaWorkbook* file, TPendingStructRefList* pending,
                     TXlsxChartReader& state, int32_t sheetIndex, TTbuChart* chartSection,
                     TWorkbookGlobals* globals) {
    // Starts from an empty state, so charts, waiting user shapes, the parts already read and other
    // fields set before this call are gone. Set further fields, such as the file name used in
    // formula reports, after it. file and pending may be null, as ReadChartUserShapes passes them;
    // formulas are then left unparsed.
    state = TXlsxChartReader{};
    state.Globals = globals;
    state.Reader = &reader;
    state.File = file;
    state.Pending = pending;
    state.SheetIndex = sheetIndex;
    state.ChartSection = chartSection;
}

void ReadChartPart(TXlsxChartReader& state, std::u16string_view relationshipId, TXlsxChartSpace& chartSpace) {
    TOpenXmlReader& reader = *state.Reader;
    reader.OpenRelatedPart(relationshipId, reader.Namespaces().ChartNs);
    // Declared before the level guard and outside the try block. The understood level is thus
    // taken back before the part is left, and both are still in force when the catch block below
    // runs.
    TPartScope scope(reader);
    // The c14 style and the other newer elements come in AlternateContent choices.
    reader.PushUnderstoodLevel(TExcelFileFormat::v2019);
    // Takes the level back when the function ends, by an exception too; otherwise the parts read
    // afterwards would choose their AlternateContent branches by the chart's level.
    struct TLevel {
        TOpenXmlReader& R;
        ~TLevel() { R.PopUnderstoodLevel(); }
    } level{reader};
    TChartPartReader chart(state);
    try {
        ForEachRootElement(reader, [&] {
            // A root of another name is read and its text dropped, which only serves to move past
            // it; chartSpace then stays as the caller passed it.
            if (LookupNameId(reader.GetElementName()) == NameId(u"chartSpace")) chart.ReadChartSpace(chartSpace);
            else reader.ReadOuterXml();
        });
    } catch (const Exception&) {
        // Where the chart stopped being read, for the report of the chart left out.
        state.StoppedAt = TTagPlace(reader);
        throw;
    }
}

int32_t ReadGraphicFrameChart(TXlsxChartReader& state, std::u16string_view relationshipId) {
    TOpenXmlReader& reader = *state.Reader;
    // The key joins the drawing part and the chart's target, since the target alone may be
    // relative and so mean different parts in different folders.
    const std::u16string part = reader.CurrentPartName() + u"|" + reader.GetRelationshipTarget(relationshipId);
    // The key is inserted before the part is read, so a part that failed is not tried again
    // either. The -1 returned here and after a failure makes TakeChart give null for the frame.
    if (!state.PartsRead.insert(part).second) {
        ReportChartItem(u"A chart part that another graphic frame holds already was not read again.", TTagPlace(reader));
        return -1;
    }
    auto space = std::make_unique<TXlsxChartSpace>();
    // A chart that cannot be read is placed where it stopped, or at its frame's element.
    state.StoppedAt = TTagPlace(reader);
    try {
        ReadChartPart(state, relationshipId, *space);
    } catch (const Exception& e) {
        // The cells never depend on a chart: one that cannot be read (malformed XML, a value that
        // does not convert) goes, the workbook opens.
        DropUserShapes(state, *space);
        std::u16string message =
            XlsMessages::FormatMessage(TXlsErr::InvalidChart, {}, -1) + u" " + part + u": " + e.Message();
        // Malformed XML with a known document gets a report of its own, with the place given by
        // the exception. The archive offset is -1 unless the cause is a damaged package entry.
        // Other failures are reported at StoppedAt.
        if (const TXmlNotWellFormed* where = NotWellFormed(e); where && !where->Document.empty())
            TabuloTrace::Report([&] {
                const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
                return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), where->Document, where->Line,
                                                                     where->Column, reader.FileName(),
                                                                     entry ? entry->ArchiveOffset() : -1);
            });
        else
            ReportChartItem(std::move(message), state.StoppedAt);
        return -1;
    }
    state.Charts.push_back(std::move(space));
    // The index stays valid because charts are only appended here, and TakeChart empties a slot
    // without removing it.
    return static_cast<int32_t>(state.Charts.size()) - 1;
}

namespace {

// The chart objects among the objects, parents before their members, as the drawing holds them.
void CollectChartObjects(const std::vector<TDrawingObjectDesc>& objects, std::vector<const TDrawingObjectDesc*>& out,
                         int32_t depth) {
    // The drawing reader bounds the nesting already; the walk keeps a bound of its own.
    if (depth > 64) return;
    for (const TDrawingObjectDesc& o : objects) {
        // The object is added before its children are visited, which gives the order that
        // AttachXlsxDrawingCharts needs to pair descriptions with the objects of the drawing.
        if (o.Kind == TDrawingObjectDesc::TKind::Chart) out.push_back(&o);
        CollectChartObjects(o.Children, out, depth + 1);
    }
}

std::unique_ptr<TSheetChartProps> ChartPropsOf(const TDrawingObjectDesc& o, int64_t objectId) {
    auto props = std::make_unique<TSheetChartProps>();
    props->FLocksWithSheet = o.Locked;
    props->FPrintsWithSheet = o.Print;
    props->Hidden = o.Hidden ? 1 : 0;
    props->Descr = o.AltText;
    props->HlinkClick.Address = o.Hyperlink;
    props->Id = objectId;
    props->Name = o.Name;
    // A blank name is the chart's default name.
    if (props->Name.find_first_not_of(u" \t") == std::u16string::npos)
        props->Name = u"Chart " + Int64ToString(objectId);
    // The anchor is copied because o is only lent; the description goes on belonging to the
    // caller.
    props->Anchor = o.Anchor;
    return props;
}

std::unique_ptr<TXlsxChartSpace> TakeChart(TXlsxChartReader& state, const TDrawingObjectDesc& o) {
    // -1, the result for a chart that was not read, gives null here. Moving the chart out leaves
    // null in its slot, so asking twice for the same index also gives null the second time.
    if (o.ChartIndex < 0 || o.ChartIndex >= static_cast<int32_t>(state.Charts.size())) return nullptr;
    return std::move(state.Charts[static_cast<size_t>(o.ChartIndex)]);
}

void DropUserShapes(TXlsxChartReader& state, const TXlsxChartSpace& space) {
    // The entries stay in the list with a null Space, which matches no chart in the searches here
    // and in AddUserShapes. Only the link is cut; the described object remains until the state
    // goes.
    for (TXlsxChartUserShape& u : state.UserShapes)
        if (u.Space == &space) u.Space = nullptr;
}

// The user shapes read for space go into the drawing of its chart section, and their props hold
// that drawing's patriarch.
void AddUserShapes(TXlsxChartReader& state, const TXlsxChartSpace& space, TTbuChart& section,
                   TWorkbookGlobals& globals) {
    std::vector<TDrawingObjectDesc> objects;
    std::vector<TChartShapeProps*> props;
    for (TXlsxChartUserShape& u : state.UserShapes) {
        if (u.Space != &space) continue;
        objects.push_back(std::move(u.Object));
        props.push_back(u.Props);
        // The link is cut for each shape that is taken, so a second call for the same chart finds
        // nothing. This happens even when the section has no drawing, in which case the objects
        // are dropped and the props keep no patriarch.
        u.Space = nullptr;
    }
    if (objects.empty() || !section.Drawing) return;
    TDrawing& drawing = *section.Drawing;
    AddDescribedObjects(drawing, objects, globals.FunctionCache);
    // The patriarch is read after AddDescribedObjects, so that one made while the objects were
    // added is seen as well. The props pointers are good as long as the chart space that owns them
    // lives.
    for (TChartShapeProps* p : props) p->Shapes = drawing.Context.Patriarch;
}

} // namespace

void AttachXlsxDrawingCharts(TXlsxChartReader& state, TDrawing& drawing, const std::vector<TDrawingObjectDesc>& objects,
                             TWorkbookGlobals& globals) {
    std::vector<const TDrawingObjectDesc*> charts;
    CollectChartObjects(objects, charts, 0);
    if (charts.empty()) return;
    // Pairs the n-th chart object of the drawing with the n-th chart description. This works only
    // while both sides are in the same order, parents before members.
    size_t next = 0;
    for (const TDrawingClient& client : DrawingClients(&drawing)) {
        if (next >= charts.size()) break;
        auto* obj = dynamic_cast<TMsObj*>(client.Record->ClientData.get());
        if (!obj || obj->ObjectType() != ObjType::Chart) continue;
        // next moves on before the chart is looked at, so a chart that could not be read uses up
        // its turn and the following objects still meet their own descriptions.
        const TDrawingObjectDesc& o = *charts[next++];
        std::unique_ptr<TXlsxChartSpace> space = TakeChart(state, o);
        // The object itself stays in the drawing, without a chart.
        if (!space) continue;
        if (obj->GetChart()) {
            // The chart is dropped with its waiting shapes, whose props it owns.
            DropUserShapes(state, *space);
            continue;
        }
        auto def = TChartDef::CreateFromChartSpace(&globals, ChartPropsOf(o, obj->ObjId()), std::move(space));
        // The space now belongs to def, which is moved away on the next line, so a plain pointer
        // is kept for the steps after it.
        TXlsxChartSpace* held = def->ChartSpace.get();
        obj->SetChart(TTbuChart::CreateWithDef(&globals, TSheet::NewSheetId(), std::move(def), 1));
        // The section exists only after SetChart, so the link back and the user shapes, which go
        // into that section's drawing, have to come last.
        held->ChartSection = obj->GetChart();
        AddUserShapes(state, *held, *obj->GetChart(), globals);
    }
}

void ReadChartUserShapes(TOpenXmlReader& reader, TWorkbookGlobals* globals, TTbuChart* chartSection,
                         int32_t sheetIndex, TChartShapePropsList& shapes,
                         std::u16string_view relationshipId) {
    TXlsxChartReader state;
    // No workbook and no pending list are passed, so formulas met in the shapes through this state
    // would be left unparsed.
    InitChartReader(reader, nullptr, nullptr, state, sheetIndex, chartSection, globals);
    TXlsxChartSpace space;
    // ReadUserShapesPart appends to this list without creating it; in the chart walk
    // ReadUserShapes does that.
    space.UserShapes = std::make_unique<TChartShapePropsList>();
    TChartPartReader(state).ReadUserShapesPart(std::u16string(relationshipId), space);
    // Runs before the props are moved out below. The waiting entries point to the props
    // themselves, so handing over their ownership afterwards does not disturb the patriarch set
    // here. Without a section or globals the props are returned without their drawing objects.
    if (chartSection && globals) AddUserShapes(state, space, *chartSection, *globals);
    for (auto& p : space.UserShapes->Items) shapes.Items.emplace_back(std::move(p));
}

void AttachXlsxChartSheetChart(TXlsxChartReader& state, TTbuChart& sheet,
                               const std::vector<TDrawingObjectDesc>& objects, TWorkbookGlobals& globals) {
    std::vector<const TDrawingObjectDesc*> charts;
    CollectChartObjects(objects, charts, 0);
    for (const TDrawingObjectDesc* o : charts) {
        std::unique_ptr<TXlsxChartSpace> space = TakeChart(state, *o);
        // Charts that could not be read are passed over, so the sheet takes the first one that can
        // be used.
        if (!space) continue;
        // Kept because space is moved on the next line; the links after it need the chart space
        // itself.
        TXlsxChartSpace* held = space.get();
        sheet.ChartDef = TChartDef::CreateFromChartSpace(&globals, ChartPropsOf(*o, o->SourceId >= 0 ? o->SourceId : 1), std::move(space));
        // The section is the sheet itself and exists already, other than for an embedded chart, so
        // nothing has to be created before the user shapes are added.
        held->ChartSection = &sheet;
        AddUserShapes(state, *held, sheet, globals);
        // A chart sheet shows one chart: further charts stay in state and are not attached.
        return;
    }
}

} // namespace tabulo
