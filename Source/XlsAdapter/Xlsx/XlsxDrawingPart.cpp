#include "Source/XlsAdapter/Xlsx/XlsxDrawingPart.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Drawing/DescribedObjects.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"
#include "Source/XlsAdapter/Drawing/Theme.h"
#include "Source/XlsAdapter/Drawing/ThemeRecord.h"
#include "Source/XlsAdapter/Drawing/XlsxWebExtension.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Formulas/StructuredReferences.h"
#include "Source/XlsAdapter/Model/RowColSize.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetLoadSizes.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxChartPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxLegacyObjects.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

TUIColor TLoadingColors::GetPaletteColor(int32_t index) {
    if (FGlobals) return FGlobals->GetPaletteRgb(index - 1, TUIColor::Empty());
    return TWorkbookPalette().GetColor(index - 1, TUIColor::Empty());
}

TDrawingColor TLoadingColors::GetThemeColor(int32_t themeIndex) {
    if (FGlobals && FGlobals->Theme && FGlobals->Theme->Theme)
        return FGlobals->Theme->Theme->GetElements().GetColorScheme().GetSchemeColor(themeIndex);
    return TDrawingColor::FromRgb(0, 0, 0);
}

namespace {

constexpr std::u16string_view SlicerNs = u"http://schemas.microsoft.com/office/drawing/2010/slicer";
constexpr std::u16string_view Slicer2012Ns = u"http://schemas.microsoft.com/office/drawing/2012/slicer";
constexpr std::u16string_view TimeSlicerNs = u"http://schemas.microsoft.com/office/drawing/2012/timeslicer";
constexpr std::u16string_view WebExtensionNs = u"http://schemas.microsoft.com/office/webextensions/webextension/2010/11";

// Groups inside groups deeper than this are passed over.
constexpr int32_t MaxShapeDepth = 32;

std::string Ascii(std::u16string_view text) {
    std::string s;
    for (char16_t c : text) {
        if (c > 0x7F) return {};
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') s += static_cast<char>(c);
    }
    return s;
}

// A DrawingML coordinate: EMU, or a number with a unit (mm, cm, in, pt, pc, pi). 0 when the text
// is no coordinate.
int64_t ParseCoordinate(std::u16string_view text) {
    const std::string s = Ascii(text);
    if (s.empty()) return 0;
    int64_t whole = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), whole);
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return whole;
    double value = 0;
    auto d = std::from_chars(s.data(), s.data() + s.size(), value);
    if (d.ec != std::errc()) return 0;
    const std::string_view unit(d.ptr, static_cast<size_t>(s.data() + s.size() - d.ptr));
    double factor;
    if (unit == "mm") factor = 36000;
    else if (unit == "cm") factor = 360000;
    else if (unit == "in") factor = 914400;
    else if (unit == "pt") factor = 12700;
    else if (unit == "pc" || unit == "pi") factor = 152400;
    else return 0;
    const double emu = std::nearbyint(value * factor);
    if (!(emu > -9.2e18 && emu < 9.2e18)) return 0;
    return static_cast<int64_t>(emu);
}

int32_t ParseInt32(std::u16string_view text, int32_t fallback) {
    const std::string s = Ascii(text);
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() ? v : fallback;
}

// EMU to pixels at 96 dots per inch, halves to even; the range error for a value no pixel count
// of the anchor can hold.
double EmuToPixels(int64_t emu) {
    const double px = std::nearbyint(static_cast<double>(emu) / 12700.0 * 4.0 / 3.0);
    if (!(px >= -2147483648.0 && px <= 2147483647.0)) throw ERangeError();
    return px;
}

// Passes over the current element with everything inside it, also when it holds elements of its
// own name (groups inside groups), which the reader's FinishElement would end at.
void SkipNested(TOpenXmlReader& r) {
    if (r.IsEmptyElement()) {
        r.NextTag();
        return;
    }
    const std::u16string raw(r.GetRawElementName());
    for (int32_t depth = 1; depth > 0;) {
        if (!r.NextTag()) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        if (r.GetRawElementName() != raw) continue;
        if (r.IsEndElement()) --depth;
        else if (!r.IsEmptyElement()) ++depth;
    }
    r.NextTag();
}

// The theme of the workbook being loaded, for the theme references of shape styles.
class TLoadingTheme final : public IShapeThemeWorkbook {
public:
    explicit TLoadingTheme(TWorkbookGlobals& globals) : FGlobals(globals) {}
    ITheme GetTheme() override { return FGlobals.Theme ? FGlobals.Theme->Theme : nullptr; }

private:
    TWorkbookGlobals& FGlobals;
};

struct TCellMarker {
    int32_t Col = 0, Row = 0;
    int64_t ColOff = 0, RowOff = 0;
    bool HasRow = false;
};

// A from or to marker: 1-based column and row (row 0 when none is given), offsets in EMU.
TCellMarker ReadCellMarker(TOpenXmlReader& R) {
    TCellMarker m;
    ForEachChildElement(R, [&] {
        const std::u16string name(R.GetLocalName());
        if (name == u"col") m.Col = ParseInt32(R.ReadElementText(), 0) + 1;
        else if (name == u"row") {
            m.Row = ParseInt32(R.ReadElementText(), 0) + 1;
            m.HasRow = true;
        } else if (name == u"colOff") m.ColOff = ParseCoordinate(R.ReadElementText());
        else if (name == u"rowOff") m.RowOff = ParseCoordinate(R.ReadElementText());
        else SkipNested(R);
    });
    if (!m.HasRow) m.Row = 0;
    return m;
}

class TDrawingPartReader {
public:
    TDrawingPartReader(TOpenXmlReader& reader, IRowColSize* sizes, TWorkbookGlobals* globals,
                       TXlsxChartReader* charts)
        : R(reader), FSizes(sizes), FColors(globals), FCharts(charts), FLoader(reader, &FColors) {}

    // One object element outside a sheet anchor (a chart's user shapes).
    bool ReadObject(TDrawingObjectDesc& o) { return ReadShape(o, 0); }

    void ReadAnchor(int32_t kind, std::vector<TDrawingObjectDesc>& objects) {
        // twoCell, the default, keeps type 0.
        const int32_t editAs = R.GetAttributeAsKeyword(u"editAs", {u"twoCell", u"oneCell", u"absolute"}, 1, 1);
        int32_t anchorType = editAs == 3 ? 3 : editAs == 2 ? 2 : 0;
        TCellMarker from, to;
        bool hasTo = false, hasExt = false;
        int64_t posX = 0, posY = 0, cx = 0, cy = 0;
        TDrawingObjectDesc object;
        bool hasObject = false;
        ForEachChildElement(R, [&] {
            const std::u16string_view name = R.GetLocalName();
            if (name == u"from" && kind >= 1) {
                from = ReadMarker();
            } else if (name == u"to" && kind == 2) {
                to = ReadMarker();
                hasTo = true;
            } else if (name == u"pos" && kind == 0) {
                posX = R.GetAttributeAsCoordinate(u"x", 0);
                posY = R.GetAttributeAsCoordinate(u"y", 0);
                SkipNested(R);
            } else if (name == u"ext" && kind <= 1) {
                cx = R.GetAttributeAsCoordinate(u"cx", 0);
                cy = R.GetAttributeAsCoordinate(u"cy", 0);
                hasExt = true;
                SkipNested(R);
            } else if (name == u"clientData") {
                object.Locked = R.GetAttributeAsBoolean(u"fLocksWithSheet", true);
                object.Print = R.GetAttributeAsBoolean(u"fPrintsWithSheet", true);
                SkipNested(R);
            } else if (!hasObject) {
                const bool locked = object.Locked, print = object.Print;
                if (ReadShape(object, 0)) {
                    hasObject = true;
                    object.Locked = locked;
                    object.Print = print;
                } else {
                    SkipNested(R);
                }
            } else {
                SkipNested(R);
            }
        });
        if (!hasObject) return;
        if (FSizes) object.Anchor = MakeAnchor(kind, anchorType, from, to, hasTo, hasExt, posX, posY, cx, cy);
        objects.push_back(std::move(object));
    }

private:
    TCellMarker ReadMarker() { return ReadCellMarker(R); }

    TClientAnchor MakeAnchor(int32_t kind, int32_t anchorType, TCellMarker from, const TCellMarker& to, bool hasTo,
                             bool hasExt, int64_t posX, int64_t posY, int64_t cx, int64_t cy) {
        TClientAnchor anchor = TClientAnchor::CreateEmpty();
        if (kind == 0) {
            // The position becomes the cell and offset that far from the sheet's corner.
            const TClientAnchor corner =
                TClientAnchor::CreateFromSize(3, 1, 0, 1, 0, EmuToPixels(posY), EmuToPixels(posX), FSizes);
            from.Row = corner.Row2;
            from.Col = corner.Col2;
            from.RowOff = static_cast<int64_t>(std::nearbyint(corner.Dy2Pix(*FSizes) / (4.0 / 3.0) * 12700));
            from.ColOff = static_cast<int64_t>(std::nearbyint(corner.Dx2Pix(*FSizes) / (4.0 / 3.0) * 12700));
            anchorType = 3;
        } else if (kind == 1) {
            anchorType = 2;
        }
        if (kind <= 1) {
            if (!hasExt || cx <= 0 || cy <= 0) return anchor;
            anchor = TClientAnchor::CreateFromSize(anchorType, from.Row, EmuToPixels(from.RowOff), from.Col,
                                                   EmuToPixels(from.ColOff), EmuToPixels(cy), EmuToPixels(cx), FSizes);
        } else {
            if (!hasTo || from.Row < 1 || to.Row < 1) return anchor;
            anchor = TClientAnchor::CreateFromPixels(anchorType, from.Row, EmuToPixels(from.RowOff), from.Col,
                                                     EmuToPixels(from.ColOff), to.Row, EmuToPixels(to.RowOff), to.Col,
                                                     EmuToPixels(to.ColOff), FSizes, false);
        }
        TClientAnchor stored = anchor.CopyDecRowCol();
        stored.CellAnchorKind = kind;
        return stored;
    }

    // sp, pic, cxnSp, graphicFrame or grpSp at the reader into object; false (nothing read) for any
    // other element.
    bool ReadShape(TDrawingObjectDesc& o, int32_t depth) {
        const std::u16string name(R.GetLocalName());
        using K = TDrawingObjectDesc::TKind;
        if (name != u"sp" && name != u"pic" && name != u"cxnSp" && name != u"graphicFrame" && name != u"grpSp")
            return false;
        o.Properties = MakeObjectProperties();
        TObjectProperties& p = *o.Properties;
        p.ShapeProperties = MakeShapeProperties();
        p.Published = R.GetAttributeAsBoolean(u"fPublished", false);
        p.Macro = R.GetAttribute(u"macro");
        // The preset type of the geometry read, -1 without one.
        const auto presetOf = [&] {
            return p.ShapeProperties->Geometry ? p.ShapeProperties->ShapeType : -1;
        };
        if (name == u"sp") {
            o.Kind = K::Shape;
            o.ShapeType = DrawingShapeType::Rectangle;
            o.ObjType = ObjType::Shape;
            bool textBox = false;
            p.TextProperties->LockText = R.GetAttributeAsBoolean(u"fLocksText", true);
            p.LinkedFormula = R.GetAttribute(u"textlink");
            ForEachChildElement(R, [&] {
                const std::u16string child(R.GetLocalName());
                if (child == u"nvSpPr") {
                    ForEachChildElement(R, [&] {
                        const std::u16string_view n = R.GetLocalName();
                        if (n == u"cNvPr") ReadNonVisual(o);
                        else {
                            if (n == u"cNvSpPr") textBox = R.GetAttributeAsBoolean(u"txBox", false);
                            SkipNested(R);
                        }
                    });
                } else if (child == u"spPr") {
                    FLoader.ReadShapeProperties(p);
                } else if (child == u"style") {
                    FLoader.ReadShapeStyle(p);
                } else if (child == u"txBody") {
                    FLoader.ReadTextBody(p.TextBody, p.TextProperties.get());
                    o.HasText = true;
                    o.Text = p.TextBody.Paragraphs.GetText();
                } else {
                    SkipNested(R);
                }
            });
            ParseTextLink(o);
            // Text without a font reference of its own takes the minor font in window text.
            if (!p.ShapeProperties->Font) p.ShapeProperties->Font = MakeShapeFont(1, TDrawingColor::FromSystem(30));
            const int32_t preset = presetOf();
            if (textBox) {
                o.ShapeType = DrawingShapeType::TextBox;
                o.ObjType = ObjType::Text;
            } else if (preset >= 0) {
                o.ShapeType = preset;
                if (preset == 1) o.ObjType = ObjType::Rectangle;
                else if (preset == 3) o.ObjType = ObjType::Oval;
                else if (preset == DrawingShapeType::Line) o.ObjType = ObjType::Line;
                else if (preset == 19) o.ObjType = ObjType::Arc;
            }
        } else if (name == u"pic") {
            o.Kind = K::Picture;
            o.ShapeType = DrawingShapeType::PictureFrame;
            o.ObjType = ObjType::Picture;
            // A picture has neither fill nor outline unless its properties give them.
            o.NoFill = true;
            o.NoLine = true;
            ForEachChildElement(R, [&] {
                const std::u16string_view child = R.GetLocalName();
                if (child == u"nvPicPr") ReadNonVisualGroup(o);
                else if (child == u"blipFill") ReadBlipFill(o);
                else if (child == u"spPr") FLoader.ReadShapeProperties(p);
                else if (child == u"style") FLoader.ReadShapeStyle(p);
                else SkipNested(R);
            });
        } else if (name == u"cxnSp") {
            o.Kind = K::Connector;
            o.ShapeType = 32;
            o.ObjType = ObjType::Line;
            // A connector is a line: it has nothing to fill.
            o.NoFill = true;
            ForEachChildElement(R, [&] {
                const std::u16string child(R.GetLocalName());
                if (child == u"nvCxnSpPr") {
                    ForEachChildElement(R, [&] {
                        const std::u16string_view n = R.GetLocalName();
                        if (n == u"cNvPr") ReadNonVisual(o);
                        else if (n == u"cNvCxnSpPr") ReadConnections(o);
                        else SkipNested(R);
                    });
                }
                else if (child == u"spPr") {
                    FLoader.ReadShapeProperties(p);
                    if (presetOf() > 0) o.ShapeType = presetOf();
                } else if (child == u"style") FLoader.ReadShapeStyle(p);
                else SkipNested(R);
            });
            if (o.ShapeType != 32 && o.ShapeType != DrawingShapeType::Line) o.ObjType = ObjType::Shape;
        } else if (name == u"graphicFrame") {
            o.Kind = K::Shape;
            o.ShapeType = DrawingShapeType::HostControl;
            o.ObjType = ObjType::Shape;
            ForEachChildElement(R, [&] {
                const std::u16string child(R.GetLocalName());
                if (child == u"nvGraphicFramePr") ReadNonVisualGroup(o);
                else if (child == u"xfrm") FLoader.ReadTransform(p);
                else if (child == u"graphic") ReadGraphic(o);
                else SkipNested(R);
            });
        } else if (name == u"grpSp") {
            o.Kind = K::Group;
            o.ShapeType = DrawingShapeType::NotPrimitive;
            o.ObjType = ObjType::Group;
            ForEachChildElement(R, [&] {
                const std::u16string child(R.GetLocalName());
                if (child == u"nvGrpSpPr") ReadNonVisualGroup(o);
                else if (child == u"grpSpPr") {
                    ForEachChildElement(R, [&] {
                        if (R.GetLocalName() == u"xfrm") FLoader.ReadTransform(p);
                        else SkipNested(R);
                    });
                } else if (depth < MaxShapeDepth) {
                    TDrawingObjectDesc c;
                    if (ReadShape(c, depth + 1)) o.Children.push_back(std::move(c));
                    else SkipNested(R);
                } else {
                    SkipNested(R);
                }
            });
        }
        o.FlipH = p.ShapeProperties->FlipH;
        o.FlipV = p.ShapeProperties->FlipV;
        return true;
    }

    // The cell a text box shows; a link that does not parse is dropped. A shape that stands for a
    // legacy one keeps the link there.
    void ParseTextLink(TDrawingObjectDesc& o) {
        const TObjectProperties& p = *o.Properties;
        if (p.LinkedFormula.empty() || !p.LegacyShapeId.empty() || !FCharts || !FCharts->File) return;
        try {
            // The link's table references wait with the description: it may be dropped (a comment
            // box takes the shape over) and the model keeps a copy of the link, not this list.
            auto refs = FCharts->Pending ? std::make_shared<TPendingStructRefList>() : nullptr;
            TFormulaConvertTextToInternal parser(*FCharts->File, FCharts->SheetIndex, u"=" + p.LinkedFormula);
            parser.SetFileReadingMode(refs.get());
            parser.Parse();
            if (auto tokens = parser.GetParsedTokens(); tokens && !tokens->IsEmpty()) {
                o.TextLink = std::move(tokens);
                if (refs && refs->Count() > 0) o.TextLinkRefs = std::move(refs);
            }
        } catch (const ETabuloException&) {
        }
    }

    // The non-visual properties element (nvPicPr, nvCxnSpPr, ...) whose cNvPr names the object.
    void ReadNonVisualGroup(TDrawingObjectDesc& o) {
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            if (n == u"cNvPr") {
                ReadNonVisual(o);
            } else if (n == u"cNvPicPr" && o.Properties) {
                o.Properties->PreferRelativeSize = R.GetAttributeAsBoolean(u"preferRelativeResize", true);
                ForEachChildElement(R, [&] {
                    if (R.GetLocalName() == u"picLocks")
                        o.Properties->LockAspectRatio = R.GetAttributeAsBoolean(u"noChangeAspect", false);
                    SkipNested(R);
                });
            } else if (n == u"cNvGraphicFramePr" && o.Properties) {
                ForEachChildElement(R, [&] {
                    if (R.GetLocalName() == u"graphicFrameLocks")
                        o.Properties->LockAspectRatio = R.GetAttributeAsBoolean(u"noChangeAspect", false);
                    SkipNested(R);
                });
            } else {
                SkipNested(R);
            }
        });
    }

    void ReadNonVisual(TDrawingObjectDesc& o) {
        const std::u16string id = R.GetAttribute(u"id");
        if (id.empty() || ParseInt32(id, -1) < 0) XlsMessages::RaiseError(TXlsErr::InvalidFile);
        o.SourceId = ParseInt32(id, -1);
        o.Name = R.GetAttribute(u"name");
        o.AltText = R.GetAttribute(u"descr");
        o.Hidden = R.GetAttributeAsBoolean(u"hidden", false);
        TObjectProperties* p = o.Properties.get();
        if (p) p->Title = R.GetAttribute(u"title");
        TMainNamespaceScope scope(R, R.Namespaces().DrawingMain);
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            if (n == u"hlinkClick" || n == u"hlinkHover") {
                TDrawingHyperlink link = FLoader.ReadHyperlink();
                if (n == u"hlinkClick") o.Hyperlink = link.Address;
                if (p) (n == u"hlinkClick" ? p->HyperlinkClick : p->HyperlinkHover) = std::move(link);
            } else if (n == u"extLst" && p) {
                ReadNonVisualExtensions(*p);
            } else {
                SkipNested(R);
            }
        });
    }

    // The compatibility extension names the legacy shape the object stands for; any other one is
    // kept as it is.
    void ReadNonVisualExtensions(TObjectProperties& p) {
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() != u"ext") {
                SkipNested(R);
                return;
            }
            if (R.GetAttribute(u"uri") != u"{63B3BB69-23CF-44E3-9099-C40C66FF867C}") {
                p.CompatibilityXml = R.ReadOuterXml();
                return;
            }
            ForEachChildElement(R, [&] {
                if (R.GetLocalName() == u"compatExt") {
                    p.LegacyShapeId = R.GetAttribute(u"spid");
                    // An id of no legacy shape: the object is drawn without the control it stands for.
                    if (LegacyShapeNumber(p.LegacyShapeId) < 0) R.NoteUnusableValue(u"spid", p.LegacyShapeId);
                }
                SkipNested(R);
            });
        });
    }

    // cNvCxnSpPr: the shapes a connector joins.
    void ReadConnections(TDrawingObjectDesc& o) {
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            if (n == u"stCxn") {
                o.StartId = R.GetAttributeAsInteger(u"id", -1);
                o.StartSite = R.GetAttributeAsInteger(u"idx", -1);
            } else if (n == u"endCxn") {
                o.EndId = R.GetAttributeAsInteger(u"id", -1);
                o.EndSite = R.GetAttributeAsInteger(u"idx", -1);
            }
            SkipNested(R);
        });
    }

    void ReadBlipFill(TDrawingObjectDesc& o) {
        ForEachChildElement(R, [&] {
            const std::u16string_view n = R.GetLocalName();
            if (n == u"blip") {
                // A damaged "r:embed" loses the picture: the name table tells its name.
                const std::u16string id = R.GetRelationshipAttribute(u"embed");
                if (!id.empty()) o.Picture = FLoader.ReadImagePart(id);
            } else if (n == u"srcRect") {
                o.CropLeft = R.GetAttributeAsPercent(u"l", 0);
                o.CropTop = R.GetAttributeAsPercent(u"t", 0);
                o.CropRight = R.GetAttributeAsPercent(u"r", 0);
                o.CropBottom = R.GetAttributeAsPercent(u"b", 0);
            } else if (R.GetElementNamespace().empty()) {
                // A damaged <a:blip> loses the picture: the name table tells a name damaged in the
                // drawing's namespaces; one whose prefix is damaged stands in none.
                R.NoteUnexpectedElement();
            }
            SkipNested(R);
        });
    }

    void ReadGraphic(TDrawingObjectDesc& o) {
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() == u"graphicData") {
                const std::u16string uri = R.GetAttribute(u"uri");
                // Every graphic type is named by a URI; a kind this reader does not know is passed
                // over as any other consumer of the format would, text that is no URI is told.
                if (uri.find(u':') == std::u16string::npos) R.NoteUnusableValue(u"uri", uri);
                const std::u16string_view chart = u"/chart";
                if (uri.size() >= chart.size() && uri.compare(uri.size() - chart.size(), chart.size(), chart) == 0) {
                    o.Kind = TDrawingObjectDesc::TKind::Chart;
                    o.ObjType = ObjType::Chart;
                    if (FCharts) {
                        ReadGraphicChart(o);
                        return;
                    }
                } else if (o.Properties && uri == WebExtensionNs) {
                    ReadWebExtension(*o.Properties);
                    return;
                } else if (o.Properties && (uri == SlicerNs || uri == TimeSlicerNs)) {
                    // Slicers and timelines are kept as their XML; older readers see a box naming them.
                    const int32_t kind = uri == TimeSlicerNs ? 4 : R.GetChoiceNamespace() == Slicer2012Ns ? 3 : 2;
                    o.Properties->Extension = std::make_unique<TXlsxObjectExtension>(R.ReadInnerXml(), kind);
                    o.ShapeType = DrawingShapeType::Rectangle;
                    return;
                }
            }
            SkipNested(R);
        });
    }

    // An add-in: its reference element kept as XML, with the part it names (the parts that part
    // relates to in turn are not kept); nothing without a reference.
    void ReadWebExtension(TObjectProperties& p) {
        std::u16string xml, id;
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() == u"webextensionref") id = R.GetRelationshipAttribute(u"id");
            xml += R.ReadOuterXml();
        });
        if (id.empty()) return;
        auto part = std::make_shared<TPartsAndRelationships>();
        part->Relationship.Id = id;
        part->Relationship.Type = R.GetRelationshipType(id);
        part->Data = R.ReadRelatedPartBytes(id, part->Relationship.Target, part->ContentType);
        p.Extension = std::make_unique<TXlsxWebExtension>(std::move(xml), std::move(part));
    }

    // The chart element of a chart's graphic data names the chart part.
    // A chart reference whose name or relationship attribute is damaged loses its chart: told in
    // this part, where the damage is, not only as a chart part nothing leads to.
    void ReadGraphicChart(TDrawingObjectDesc& o) {
        ForEachChildElement(R, [&] {
            if (R.GetLocalName() == u"chart" && o.ChartIndex < 0) {
                R.CheckAttributeNames({});
                const std::u16string id = R.GetRelationshipAttribute(u"id");
                if (!id.empty()) o.ChartIndex = ReadGraphicFrameChart(*FCharts, id);
                else R.NoteUnusableValue(u"r:id", id);
            } else if (const std::u16string ns = R.GetElementNamespace();
                       ns == R.Namespaces().ChartNs || ns == R.Namespaces().SpreadsheetDrawing || ns.empty()) {
                R.NoteUnexpectedElement();
            }
            SkipNested(R);
        });
    }

    TOpenXmlReader& R;
    IRowColSize* FSizes;
    TLoadingColors FColors;
    TXlsxChartReader* FCharts;
    TXlsxDrawingLoader FLoader;
};

} // namespace

namespace {

// The anchored objects of the drawing part the current part relates to by id, each handed to take
// as soon as it is read.
void ReadDrawingPartObjects(TOpenXmlReader& reader, std::u16string_view id, IRowColSize* sizes,
                            TWorkbookGlobals* globals, TXlsxChartReader* charts,
                            const std::function<void(TDrawingObjectDesc&)>& take) {
    // An id the part's relationships lack has been told where the element names it (or with the
    // relationships part that lost it): the drawing is left out, the others read on.
    if (!id.empty() && !reader.HasRelationship(id)) return;
    reader.OpenRelatedPart(id, reader.Namespaces().SpreadsheetDrawing);
    TPartScope scope(reader);
    TDrawingPartReader parts(reader, sizes, globals, charts);
    std::vector<TDrawingObjectDesc> read;
    // The objects read before a break of the part's XML stay; the break is reported.
    ReadKeepingWhatWasRead(reader, charts ? charts->FileName : std::u16string(), [&] {
        ForEachRootElement(reader, [&] {
            if (reader.GetLocalName() != u"wsDr") {
                SkipNested(reader);
                return;
            }
            reader.PushUnderstoodLevel(TExcelFileFormat::v2019);
            struct TLevel {
                TOpenXmlReader& R;
                ~TLevel() { R.PopUnderstoodLevel(); }
            } level{reader};
            ForEachChildElement(reader, [&] {
                const std::u16string_view n = reader.GetLocalName();
                const int32_t kind = n == u"absoluteAnchor" ? 0 : n == u"oneCellAnchor" ? 1 : n == u"twoCellAnchor" ? 2 : -1;
                if (kind < 0) {
                    // An anchor whose name is damaged loses its object: told with this part's place.
                    if (reader.InMainNamespace() || reader.GetElementNamespace().empty()) reader.NoteUnexpectedElement();
                    SkipNested(reader);
                    return;
                }
                // An object that cannot be read is left out; the drawing's others stay.
                const bool whole = ReadOrDropReported(reader, charts ? charts->FileName : std::u16string(),
                                                      [&] { parts.ReadAnchor(kind, read); });
                if (whole)
                    for (TDrawingObjectDesc& o : read) take(o);
                read.clear();
            });
        });
    });
}

// Whether the object is a chart frame or a group holding one.
bool HoldsChart(const TDrawingObjectDesc& o) {
    if (o.Kind == TDrawingObjectDesc::TKind::Chart) return true;
    for (const TDrawingObjectDesc& c : o.Children)
        if (HoldsChart(c)) return true;
    return false;
}

} // namespace

std::vector<TDrawingObjectDesc> ReadXlsxDrawingPart(TOpenXmlReader& reader, std::u16string_view id, IRowColSize* sizes,
                                                    TWorkbookGlobals* globals, TXlsxChartReader* charts) {
    std::vector<TDrawingObjectDesc> objects;
    ReadDrawingPartObjects(reader, id, sizes, globals, charts,
                           [&](TDrawingObjectDesc& o) { objects.push_back(std::move(o)); });
    return objects;
}

bool ReadControlAnchor(TOpenXmlReader& reader, IRowColSize* sizes, TClientAnchor& target) {
    const bool move = reader.GetAttributeAsBoolean(u"moveWithCells", false);
    const bool size = reader.GetAttributeAsBoolean(u"sizeWithCells", false);
    const int32_t anchorType = move && size ? 0 : move ? 2 : 3;
    TCellMarker from, to;
    ForEachChildElement(reader, [&] {
        const std::u16string_view name = reader.GetLocalName();
        if (name == u"from") from = ReadCellMarker(reader);
        else if (name == u"to") to = ReadCellMarker(reader);
        else SkipNested(reader);
    });
    if (!sizes || from.Row < 1 || to.Row < 1) return false;
    // Counted from zero, as the object's own anchor is once placed.
    target = TClientAnchor::CreateFromPixels(anchorType, from.Row, EmuToPixels(from.RowOff), from.Col,
                                             EmuToPixels(from.ColOff), to.Row, EmuToPixels(to.RowOff), to.Col,
                                             EmuToPixels(to.ColOff), sizes, false)
                 .CopyDecRowCol();
    return true;
}

bool ReadXlsxDrawingObject(TOpenXmlReader& reader, TWorkbookGlobals* globals, TDrawingObjectDesc& object) {
    TDrawingPartReader parts(reader, nullptr, globals, nullptr);
    return parts.ReadObject(object);
}

void LoadXlsxSheetDrawings(TOpenXmlReader& reader, const std::vector<std::u16string>& ids, TSheet& sheet,
                           TWorkbookGlobals& globals, TXlsxChartReader* charts,
                           const std::function<bool(const TDrawingObjectDesc&)>& takeOver,
                           ILegacyControls* legacy) {
    if (ids.empty()) return;
    TSheetLoadSizes sizes(sheet, globals);
    TLoadingColors colors(&globals);
    TLoadingTheme theme(globals);
    TPendingStructRefList* const pending = charts ? charts->Pending : nullptr;
    const TDrawingMLWorkbook workbook{&theme, &colors};
    if (takeOver) {
        // What the taker claims goes into the drawing first: every part is read before any object
        // is added.
        std::vector<TDrawingObjectDesc> objects;
        for (const std::u16string& id : ids)
            ReadDrawingPartObjects(reader, id, &sizes, &globals, charts, [&](TDrawingObjectDesc& o) {
                if (!takeOver(o)) objects.push_back(std::move(o));
            });
        if (objects.empty() || !sheet.Drawing) return;
        AddDescribedObjects(*sheet.Drawing, objects, globals.FunctionCache, workbook, legacy, pending);
        if (charts) AttachXlsxDrawingCharts(*charts, *sheet.Drawing, objects, globals);
        return;
    }
    // Each object is built as soon as it is read, so that the descriptions of a large part are
    // never all held at once; only chart frames are kept, to be given their charts at the end.
    std::unique_ptr<TDescribedObjectAdder> adder;
    std::vector<TDrawingObjectDesc> chartFrames;
    for (const std::u16string& id : ids)
        ReadDrawingPartObjects(reader, id, &sizes, &globals, charts, [&](TDrawingObjectDesc& o) {
            if (!sheet.Drawing) return;
            if (!adder) adder = std::make_unique<TDescribedObjectAdder>(*sheet.Drawing, globals.FunctionCache,
                                                                         workbook, legacy, pending);
            adder->Add(o);
            if (charts && HoldsChart(o)) chartFrames.push_back(std::move(o));
        });
    if (!adder) return;
    adder->Finish();
    if (charts && !chartFrames.empty()) AttachXlsxDrawingCharts(*charts, *sheet.Drawing, chartFrames, globals);
}

std::vector<TDrawingObjectDesc> ReadXlsxShapeDefinitionPart(TOpenXmlReader& reader, TWorkbookGlobals* globals) {
    std::vector<TDrawingObjectDesc> objects;
    TDrawingPartReader parts(reader, nullptr, globals, nullptr);
    ForEachRootElement(reader, [&] {
        const std::u16string_view root = reader.GetLocalName();
        // An object root holds the shape itself, as an anchor would.
        if (root == u"object") {
            parts.ReadAnchor(2, objects);
            return;
        }
        if (root != u"anchor") {
            SkipNested(reader);
            return;
        }
        ForEachChildElement(reader, [&] {
            const std::u16string_view n = reader.GetLocalName();
            if (n == u"absoluteAnchor") parts.ReadAnchor(0, objects);
            else if (n == u"oneCellAnchor") parts.ReadAnchor(1, objects);
            else if (n == u"twoCellAnchor") parts.ReadAnchor(2, objects);
            else SkipNested(reader);
        });
    });
    return objects;
}

} // namespace tabulo
