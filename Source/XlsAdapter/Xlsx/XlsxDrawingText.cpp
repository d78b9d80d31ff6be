// DrawingML text bodies: body properties, paragraphs with their properties, and runs with their
// run properties, as the text values of the drawing model.
#include <array>
#include <string>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

namespace {

// Whether a field's type is written as the names of field types are (slidenum, datetime12,
// CELLRANGE): letters and digits, a letter first, at most 64 of them.
bool IsFieldTypeName(std::u16string_view type) {
    if (type.empty() || type.size() > 64) return false;
    for (size_t i = 0; i < type.size(); ++i) {
        const char16_t c = type[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        // A digit counts only after the first character: "datetime12" passes, while "12datetime"
        // fails at i == 0. Any other character, such as a space, brace or underscore, fails at
        // every position.
        if (!letter && (i == 0 || c < u'0' || c > u'9')) return false;
    }
    return true;
}

// The place of text in a list of names; fallback when it is none of them.
template <size_t N>
int32_t IndexOf(const std::array<std::u16string_view, N>& names, std::u16string_view text, int32_t fallback) {
    // The comparison is exact and case-sensitive, so "Ctr" is not found among names that hold
    // "ctr" and gives the fallback.
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<int32_t>(i);
    return fallback;
}

// In this table and the ones below, the position of a name is the number that goes into the model:
// "sng" is stored as 2. An entry moved or inserted in the middle would shift every value after it
// away from the enumeration it is converted to.
constexpr std::array<std::u16string_view, 18> UnderlineNames = {
    u"none",       u"words",         u"sng",    u"dbl",          u"heavy",      u"dotted",
    u"dottedHeavy", u"dash",         u"dashHeavy", u"dashLong",  u"dashLongHeavy", u"dotDash",
    u"dotDashHeavy", u"dotDotDash",  u"dotDotDashHeavy", u"wavy", u"wavyHeavy", u"wavyDbl"};
constexpr std::array<std::u16string_view, 3> StrikeNames = {u"noStrike", u"sngStrike", u"dblStrike"};
constexpr std::array<std::u16string_view, 3> CapNames = {u"none", u"small", u"all"};
constexpr std::array<std::u16string_view, 7> AlignmentNames = {u"l",    u"ctr", u"r",       u"just",
                                                               u"justLow", u"dist", u"thaiDist"};
constexpr std::array<std::u16string_view, 5> FontAlignmentNames = {u"auto", u"t", u"ctr", u"base", u"b"};
constexpr std::array<std::u16string_view, 5> AnchorNames = {u"t", u"ctr", u"b", u"just", u"dist"};
constexpr std::array<std::u16string_view, 7> VerticalNames = {u"horz",   u"vert",          u"vert270",
                                                              u"wordArtVert", u"eaVert", u"mongolianVert",
                                                              u"wordArtVertRtl"};

// Whether the XML text holds an element of that local name anywhere (false for text no reader takes).
bool HoldsElement(const std::u16string& xml, std::u16string_view localName) {
    // The plain search spares the parse when the name does not occur at all. A hit proves nothing
    // yet, since the name may be part of an attribute value or of a longer name, so the parse
    // below decides.
    if (xml.find(localName) == std::u16string::npos) return false;
    try {
        const std::string utf8 = ToUtf8(xml);
        TMemoryStream stream(TBytes(utf8.begin(), utf8.end()));
        TXmlReader reader(stream);
        while (reader.Read())
            if (!reader.IsEndElement() && reader.LocalName() == localName) return true;
    } catch (const std::exception&) {
    }
    // Reached when no start element matched and also when the parser threw: malformed text counts
    // as not holding the element, and the load goes on.
    return false;
}

// Keeps a missing attribute apart from a written zero: the first gives null, the second a
// coordinate of 0.
NullableTDrawingCoordinate NullableCoordinate(TOpenXmlReader& r, std::u16string_view name) {
    const NullableInt64 v = r.GetAttributeAsNullableCoordinate(name);
    if (v.IsNull()) return {};
    return NullableTDrawingCoordinate(TDrawingCoordinate::Create(v.Value()));
}

// A missing attribute and a name outside the table both give null, so unknown text never passes
// for the first entry. With StrikeNames, "dblStrike" gives 2, "noStrike" gives 0 and "double"
// gives null.
template <class TNullableKind, size_t N>
TNullableKind NullableOf(TOpenXmlReader& r, std::u16string_view attribute,
                         const std::array<std::u16string_view, N>& names) {
    if (!r.HasAttribute(attribute)) return {};
    const int32_t i = IndexOf(names, r.GetAttribute(attribute), -1);
    return i < 0 ? TNullableKind() : TNullableKind(i);
}

} // namespace

// Everything is taken from the attributes, so they are all read before FinishElement leaves the
// element.
TDrawingHyperlink TXlsxDrawingLoader::ReadHyperlink() {
    // A damaged name ("rXid") would lose the link without a word: every name the format does not
    // give a DrawingML hyperlink is told.
    static constexpr std::u16string_view DrawingHyperlinkAttributes[] = {
        u"invalidUrl", u"action", u"tgtFrame", u"tooltip", u"history", u"highlightClick", u"endSnd"};
    FReader.CheckAttributeNames(DrawingHyperlinkAttributes);
    const std::u16string id = FReader.GetRelationshipAttribute(u"id");
    std::u16string target;
    // A link may carry only an action and no relationship id; the target then stays empty and no
    // relationship is looked up.
    if (!id.empty()) target = FReader.GetRelationshipTarget(id);
    // A missing history attribute counts as true, unlike the other two flags, which count as false
    // when missing.
    TDrawingHyperlink link = TDrawingHyperlink::Create(
        std::move(target), FReader.GetAttribute(u"tgtFrame"), FReader.GetAttribute(u"tooltip"),
        FReader.GetAttribute(u"action"), FReader.GetAttributeAsBoolean(u"highlightClick", false),
        FReader.GetAttributeAsBoolean(u"history", true), FReader.GetAttributeAsBoolean(u"endSnd", false));
    FReader.FinishElement();
    return link;
}

// Fills body from the children of the current element and, when textSettings is given, derives the
// sheet-style alignments as well. The namespace scope lets the names below be compared without a
// prefix, also in the methods called from here.
void TXlsxDrawingLoader::ReadTextBody(TTxPr& body, TObjectTextProperties* textSettings) {
    TMainNamespaceScope scope(FReader, FReader.Namespaces().DrawingMain);
    std::vector<TDrawingTextParagraph> paragraphs;
    // Each branch has to consume its element, by reading, keeping or skipping it, because the loop
    // goes on from where the callback leaves the reader.
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"bodyPr") {
            ReadBodyProperties(body.BodyPr, textSettings);
        } else if (name == u"lstStyle") {
            body.Extra.clear();
            body.Extra = FReader.ReadOuterXml();
        } else if (name == u"p") {
            ReadParagraph(paragraphs);
        } else {
            FReader.SkipElement();
        }
    });
    // Without paragraphs, body.Paragraphs keeps what it held, and the horizontal alignment stays
    // as ReadBodyProperties set it.
    if (paragraphs.empty()) return;
    if (textSettings) {
        // Only the first paragraph decides the alignment of the whole object. It is read here
        // because the vector is moved away at the end of the method.
        const NullableTDrawingAlignment a = paragraphs.front().Properties.Alignment;
        // The drawing alignment is translated to a different numbering: "ctr" gives 2, "r" gives
        // 3, "just" and "justLow" both give 5, and "dist" gives 7. Left, "thaiDist" and a missing
        // alignment end as 1.
        int32_t h = 1;
        if (a.HasValue()) {
            switch (a.Value()) {
            case daCenter: h = 2; break;
            case daRight: h = 3; break;
            case daJustified:
            case daJustLow: h = 5; break;
            case daDistributed: h = 7; break;
            default: h = 1; break;
            }
        }
        // Replaces the value that ReadBodyProperties derived from anchorCtr, so that one lasts
        // only for a body without paragraphs. As this runs after the loop, the position of bodyPr
        // among the children makes no difference.
        textSettings->HorizontalAlignment = h;
    }
    body.Paragraphs = TDrawingRichString::CreateFromParagraphs(std::move(paragraphs));
}

// All attributes are read first, because ReadOuterXml further down takes the whole element and
// moves the reader past it.
void TXlsxDrawingLoader::ReadBodyProperties(TBodyPr& body, TObjectTextProperties* textSettings) {
    TOpenXmlReader& r = FReader;
    // A missing inset does not mean zero: left and right fall back to 91440, top and bottom to
    // half of that, 45720. Only a written 0 removes the inset.
    body.LeftInset = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"lIns", 91440));
    body.TopInset = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"tIns", 45720));
    body.RightInset = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"rIns", 91440));
    body.BottomInset = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"bIns", 45720));
    // A missing or unknown anchor becomes 0, the place of "t"; "ctr" gives 1 and "b" gives 2. The
    // vertical direction below falls back to "horz" in the same way.
    body.Anchor = r.HasAttribute(u"anchor") ? IndexOf(AnchorNames, r.GetAttribute(u"anchor"), 0) : 0;
    body.AnchorCenter = r.GetAttributeAsBoolean(u"anchorCtr", false);
    body.Upright = r.GetAttributeAsBoolean(u"upright", false);
    // Null records that no rotation was written, which stays distinct from a written rotation of
    // 0.
    body.Rotation = r.HasAttribute(u"rot") ? NullableRealNumber(r.GetAttributeAsAngle(u"rot", 0)) : NullableRealNumber();
    body.Vertical = r.HasAttribute(u"vert") ? IndexOf(VerticalNames, r.GetAttribute(u"vert"), 0) : 0;
    // Only the exact text "none" turns wrapping off; any other value leaves it on.
    body.Wrap = r.GetAttribute(u"wrap") != u"none";
    body.Xml = r.ReadOuterXml();
    body.HasValue = u"y";
    // The fit mode is a child element, and the children were already consumed as text, so it is
    // looked up in the kept XML. Only spAutoFit sets the flag; other fit elements leave it false.
    body.AutoFit = HoldsElement(body.Xml, u"spAutoFit");
    if (textSettings) {
        // The anchor number is passed on unchanged and counts from 0, whereas the horizontal value
        // beside it counts from 1: 2 for centred, 1 otherwise.
        textSettings->VerticalAlignment = body.Anchor;
        textSettings->HorizontalAlignment = body.AnchorCenter ? 2 : 1;
    }
}

// Appends exactly one paragraph per call, whatever the element holds, so blank lines in the text
// keep their place.
void TXlsxDrawingLoader::ReadParagraph(std::vector<TDrawingTextParagraph>& paragraphs) {
    // An element without content has no children to walk: the reader is stepped past it and a
    // default paragraph is added.
    if (FReader.IsEmptyElement()) {
        FReader.NextTag();
        paragraphs.emplace_back();
        return;
    }
    TDrawingParagraphProperties properties = TDrawingParagraphProperties::Default();
    TDrawingTextProperties end = TDrawingTextProperties::Empty();
    std::vector<TDrawingTextRun> runs;
    // r, and fld of a text link: the text of t and the properties of rPr.
    const auto readRun = [&] {
        std::u16string text;
        TDrawingTextProperties run = TDrawingTextProperties::Empty();
        ForEachChildElement(FReader, [&] {
            const std::u16string_view name = FReader.GetElementName();
            // Text is appended rather than assigned, so several t children in one run are joined
            // in document order.
            if (name == u"t") text += FReader.ReadElementText();
            else if (name == u"rPr") ReadRunProperties(run);
            else FReader.SkipElement();
        });
        // The run is added even when no t was found, with empty text and whatever properties were
        // read.
        runs.push_back(TDrawingTextRun::Create(std::move(text), std::move(run)));
    };
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"pPr") {
            ReadParagraphProperties(properties);
        } else if (name == u"r") {
            readRun();
        } else if (name == u"br") {
            TDrawingTextProperties run = TDrawingTextProperties::Empty();
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() == u"rPr") ReadRunProperties(run);
                else FReader.SkipElement();
            });
            // A line break becomes a run of its own with the text "\n", so that its properties
            // survive: "a", br, "b" gives the three runs "a", "\n" and "b".
            runs.push_back(TDrawingTextRun::Create(u"\n", std::move(run)));
        } else if (name == u"fld") {
            const std::u16string type = FReader.GetAttribute(u"type");
            if (type == u"TxLink") {
                // A cell link's field has the same t and rPr children as a run, so the text stored
                // in the file is taken as an ordinary run.
                readRun();
            } else {
                // Fields of other types (slide numbers, dates) have no meaning in a sheet and are
                // passed over; a type that is no name at all may have been the cell link's.
                if (!IsFieldTypeName(type)) FReader.NoteUnusableValue(u"type", type);
                FReader.SkipElement();
            }
        } else if (name == u"endParaRPr") {
            ReadRunProperties(end);
        } else {
            FReader.SkipElement();
        }
    });
    paragraphs.emplace_back(std::move(runs), std::move(properties), std::move(end));
}

// Changes the values p comes in with: most attributes overwrite a field only when present, either
// behind HasAttribute or by passing the current value as the default. Alignment is the exception,
// being set to null when algn is missing or unknown.
void TXlsxDrawingLoader::ReadParagraphProperties(TDrawingParagraphProperties& p) {
    TOpenXmlReader& r = FReader;
    if (r.HasAttribute(u"indent")) p.Indent = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"indent", 0));
    p.Alignment = NullableOf<NullableTDrawingAlignment>(r, u"algn", AlignmentNames);
    if (r.HasAttribute(u"defTabSz"))
        p.DefaultTabSize = TDrawingCoordinate::Create(r.GetAttributeAsCoordinate(u"defTabSz", 0));
    if (r.HasAttribute(u"rtl")) p.RightToLeft = r.GetAttributeAsNullableBoolean(u"rtl");
    p.EastAsianLineBreak = r.GetAttributeAsBoolean(u"eaLnBrk", p.EastAsianLineBreak);
    p.LatinLineBreak = r.GetAttributeAsBoolean(u"latinLnBrk", p.LatinLineBreak);
    p.HangingPunctuation = r.GetAttributeAsBoolean(u"hangingPunct", p.HangingPunctuation);
    if (r.HasAttribute(u"fontAlgn")) p.FontAlignment = IndexOf(FontAlignmentNames, r.GetAttribute(u"fontAlgn"), p.FontAlignment);
    p.Level = r.GetAttributeAsInteger(u"lvl", p.Level);
    p.MarginRight = r.GetAttributeAsInteger(u"marR", p.MarginRight);
    p.MarginLeft = r.GetAttributeAsInteger(u"marL", p.MarginLeft);
    ForEachChildElement(FReader, [&] {
        if (FReader.GetElementName() == u"defRPr") {
            TDrawingTextProperties run = TDrawingTextProperties::Empty();
            ReadRunProperties(run);
            // The call hands back a paragraph value instead of changing p, so its result has to be
            // assigned.
            p = p.WithDefaultRunProperties(run);
        } else {
            FReader.SkipElement();
        }
    });
}

// Collects the attributes and children in a mutable value and assigns it as a whole at the end, so
// earlier contents of properties are replaced, not merged.
void TXlsxDrawingLoader::ReadRunProperties(TDrawingTextProperties& properties) {
    TOpenXmlReader& r = FReader;
    TMutableDrawingTextProperties run;
    run.InitEmpty();
    TDrawingTextAttributes& a = run.Fields.Attributes;
    // The nullable fields tell "not stated" from a stated value: without the b attribute Bold is
    // null, with b="0" it is false.
    a.Size = r.GetAttributeAsNullableInt32(u"sz");
    a.Bold = r.GetAttributeAsNullableBoolean(u"b");
    a.Italic = r.GetAttributeAsNullableBoolean(u"i");
    a.Underline = NullableOf<NullableTDrawingUnderlineStyle>(r, u"u", UnderlineNames);
    a.Strike = NullableOf<NullableTDrawingTextStrike>(r, u"strike", StrikeNames);
    a.Kerning = r.GetAttributeAsNullableInt32(u"kern");
    a.Capitalization = NullableOf<NullableTDrawingTextCapitalization>(r, u"cap", CapNames);
    a.Spacing = NullableCoordinate(r, u"spc");
    a.NormalizeHeight = r.GetAttributeAsNullableBoolean(u"normalizeH");
    a.NoProof = r.GetAttributeAsNullableBoolean(u"noProof");
    a.Kumimoji = r.GetAttributeAsNullableBoolean(u"kumimoji");
    a.Baseline = r.GetAttributeAsNullablePercent(u"baseline");
    // These fields are not nullable; a missing attribute leaves what InitEmpty put there.
    a.Dirty = r.GetAttributeAsBoolean(u"dirty", a.Dirty);
    a.SpellingError = r.GetAttributeAsBoolean(u"err", a.SpellingError);
    a.SmartTagClean = r.GetAttributeAsBoolean(u"smtClean", a.SmartTagClean);
    a.SmartTagId = r.GetAttributeAsInteger(u"smtId", a.SmartTagId);
    a.Bookmark = r.GetAttribute(u"bmk");
    a.AlternativeLanguage = r.GetAttribute(u"altLang");
    a.Language = r.GetAttribute(u"lang");
    TDrawingTextProperties& f = run.Fields;
    // Shared by latin, ea, cs and sym, which have the same attributes. They are read before
    // FinishElement moves the reader on.
    const auto themeFont = [&] {
        TThemeTextFont font = TThemeTextFont::Create(r.GetAttribute(u"typeface"), r.GetAttribute(u"panose"),
                                                     r.GetAttributeAsInteger(u"pitchFamily", 0),
                                                     r.GetAttributeAsInteger(u"charset", 1));
        r.FinishElement();
        return NullableTThemeTextFont(font);
    };
    ForEachChildElement(FReader, [&] {
        IFillStyle fill;
        // Fills are tried first because several element names can be one. On true the element has
        // been consumed and the callback must return; on false the code below relies on the reader
        // still standing on it.
        if (ReadFill(fill)) {
            f.Fill = fill;
            return;
        }
        const std::u16string_view name = r.GetElementName();
        if (name == u"ln") {
            f.Line = ReadLine();
        } else if (name == u"effectLst" || name == u"effectDag") {
            // The effect list and the effect container live in one object. Starting from a clone
            // of the present one keeps what an earlier sibling set, and leaves the object that was
            // held before unchanged.
            IEffectProperties effects = f.Effects ? f.Effects->Clone() : MakeEffectProperties();
            if (name == u"effectLst") effects->SetEffectList(ReadEffectList());
            else effects->SetEffectContainer(std::make_unique<TEffectContainer>(r.ReadOuterXml()));
            f.Effects = effects;
        } else if (name == u"highlight") {
            bool found = false;
            TDrawingColor color;
            ReadColor(found, color);
            // A highlight element in which no colour was found is stored as null, not as a default
            // colour.
            f.EditOther().Highlight = found ? NullableTDrawingColor(color) : NullableTDrawingColor();
        } else if (name == u"hlinkClick") {
            f.EditOther().HyperlinkClick = ReadHyperlink();
        } else if (name == u"hlinkMouseOver") {
            f.EditOther().HyperlinkMouseOver = ReadHyperlink();
        } else if (name == u"latin") {
            f.EditFonts().Latin = themeFont();
        } else if (name == u"ea") {
            f.EditFonts().EastAsian = themeFont();
        } else if (name == u"cs") {
            f.EditFonts().ComplexScript = themeFont();
        } else if (name == u"sym") {
            f.EditFonts().Symbol = themeFont();
        } else if (name == u"rtl") {
            f.RightToLeft = r.GetAttributeAsBoolean(u"val", false);
            r.FinishElement();
        } else if (name == u"uFill" || name == u"uFillTx") {
            // The underline's line and fill arrive as separate elements but are held in one value.
            // Each of the two branches rebuilds it with the other half carried over, so both
            // survive in either order.
            f.EditOther().Underline = TDrawingUnderline::Create(f.Underline().LineXml, r.ReadOuterXml());
        } else if (name == u"uLn" || name == u"uLnTx") {
            f.EditOther().Underline = TDrawingUnderline::Create(r.ReadOuterXml(), f.Underline().FillXml);
        } else {
            r.SkipElement();
        }
    });
    properties = run.ToProperties();
}

} // namespace tabulo
