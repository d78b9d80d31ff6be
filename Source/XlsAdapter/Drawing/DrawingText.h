#pragma once
// DrawingML text as values: paragraphs of runs, each run with its run properties (fill, line,
// effects, fonts, hyperlinks and the attributes of an rPr element), each paragraph with its
// paragraph properties and the run properties of its end; and the font reference of a shape
// style. Copies own their strings and share the fill, line and effect objects they hold.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Nullable.h"
#include "Source/XlsAdapter/Drawing/DrawingEffects.h"
#include "Source/XlsAdapter/Drawing/DrawingFills.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"
#include "Source/XlsAdapter/Drawing/DrawingLines.h"
#include "Source/XlsAdapter/Drawing/DrawingValues.h"
#include "Source/XlsAdapter/Drawing/Theme.h"

namespace tabulo {

// The underline kinds in the order of the DrawingML list (none, words, sng, dbl, heavy, dotted,
// dottedHeavy, dash, dashHeavy, dashLong, dashLongHeavy, dotDash, dotDashHeavy, dotDotDash,
// dotDotDashHeavy, wavy, wavyHeavy, wavyDbl).
enum TDrawingUnderlineStyle : int32_t { dusNone = 0, dusWords = 1, dusSingle = 2, dusDouble = 3, dusWavyDouble = 17 };
enum TDrawingTextStrike : int32_t { dtsNoStrike = 0, dtsSingle = 1, dtsDouble = 2 };
enum TDrawingTextCapitalization : int32_t { dtcNone = 0, dtcSmall = 1, dtcAll = 2 };
enum TDrawingAlignment : int32_t { daLeft = 0, daCenter = 1, daRight = 2, daJustified = 3, daJustLow = 4,
                                   daDistributed = 5, daThaiDistributed = 6 };
// Font alignment of a paragraph: 0 auto, 1 top, 2 centre, 3 baseline, 4 bottom.
constexpr int32_t FontAlignmentBaseline = 3;

using NullableTDrawingUnderlineStyle = TNullable<int32_t, u"NullableTDrawingUnderlineStyle">;
using NullableTDrawingTextStrike = TNullable<int32_t, u"NullableTDrawingTextStrike">;
using NullableTDrawingTextCapitalization = TNullable<int32_t, u"NullableTDrawingTextCapitalization">;
using NullableTDrawingAlignment = TNullable<int32_t, u"NullableTDrawingAlignment">;

// The attributes of a run-properties element.
struct TDrawingTextAttributes {
    NullableBoolean Kumimoji;
    std::u16string Language;
    std::u16string AlternativeLanguage;
    // Hundredths of a point.
    NullableInt32 Size;
    NullableBoolean Bold;
    NullableBoolean Italic;
    NullableTDrawingUnderlineStyle Underline;
    NullableTDrawingTextStrike Strike;
    NullableInt32 Kerning;
    NullableTDrawingTextCapitalization Capitalization;
    NullableTDrawingCoordinate Spacing;
    NullableBoolean NormalizeHeight;
    // A fraction: 30000 in the file is 0.3.
    NullableRealNumber Baseline;
    NullableBoolean NoProof;
    bool Dirty = false;
    bool SpellingError = false;
    bool SmartTagClean = false;
    int32_t SmartTagId = 0;
    std::u16string Bookmark;

    static TDrawingTextAttributes Empty() { return {}; }
    void Clear() { *this = Empty(); }
    // Field by field in order: a null value after a set one, texts by code unit.
    int32_t CompareTo(const TDrawingTextAttributes& other) const;
    bool Equal(const TDrawingTextAttributes& other) const { return CompareTo(other) == 0; }
};

// The uLn/uLnTx and uFill/uFillTx elements of a run, kept as XML text.
struct TDrawingUnderline {
    std::u16string LineXml;
    std::u16string FillXml;

    static TDrawingUnderline Create(std::u16string lineXml, std::u16string fillXml) {
        return TDrawingUnderline{std::move(lineXml), std::move(fillXml)};
    }
    bool IsEmpty() const { return LineXml.empty() && FillXml.empty(); }
    bool HasValue() const { return !IsEmpty(); }
    void Clear() { *this = {}; }
};

// A part of a value made when first set and copied with it: most values leave it unset, and an
// unset one reads as an empty one.
template <class T> class TPartSetOnDemand {
public:
    TPartSetOnDemand() = default;
    TPartSetOnDemand(const TPartSetOnDemand& other) : FPart(other.FPart ? std::make_unique<T>(*other.FPart) : nullptr) {}
    TPartSetOnDemand& operator=(const TPartSetOnDemand& other) {
        if (this != &other) FPart = other.FPart ? std::make_unique<T>(*other.FPart) : nullptr;
        return *this;
    }
    TPartSetOnDemand(TPartSetOnDemand&&) noexcept = default;
    TPartSetOnDemand& operator=(TPartSetOnDemand&&) noexcept = default;

    const T& Get() const {
        static const T none;
        return FPart ? *FPart : none;
    }
    T& Edit() {
        if (!FPart) FPart = std::make_unique<T>();
        return *FPart;
    }
    bool IsEmpty() const { return !FPart || FPart->IsEmpty(); }

private:
    std::unique_ptr<T> FPart;
};

// The fonts a run names: Latin, east Asian, complex-script and symbol.
struct TDrawingTextFonts {
    NullableTThemeTextFont Latin;
    NullableTThemeTextFont EastAsian;
    NullableTThemeTextFont ComplexScript;
    NullableTThemeTextFont Symbol;

    bool IsEmpty() const { return Latin.IsNull() && EastAsian.IsNull() && ComplexScript.IsNull() && Symbol.IsNull(); }
};

// The run settings few runs have: a highlight, an underline's own line and fill, and hyperlinks.
struct TDrawingTextOtherProperties {
    NullableTDrawingColor Highlight;
    TDrawingUnderline Underline;
    TDrawingHyperlink HyperlinkClick;
    TDrawingHyperlink HyperlinkMouseOver;

    bool IsEmpty() const;
};

// Run properties. A text body holds them for every run and twice for every paragraph (its default
// and end run properties, the end ones mostly a language alone), so the fonts and the settings
// few runs have are kept apart, each made when first set.
struct TDrawingTextProperties {
    IFillStyle Fill;
    ILineStyle Line;
    IEffectProperties Effects;
    bool RightToLeft = false;
    TDrawingTextAttributes Attributes;

    // The fonts; null ones when none is set.
    const TDrawingTextFonts& Fonts() const { return FFonts.Get(); }
    // The same, to be set: made when first asked for.
    TDrawingTextFonts& EditFonts() { return FFonts.Edit(); }
    const NullableTThemeTextFont& Latin() const { return Fonts().Latin; }
    const NullableTThemeTextFont& EastAsian() const { return Fonts().EastAsian; }
    const NullableTThemeTextFont& ComplexScript() const { return Fonts().ComplexScript; }
    const NullableTThemeTextFont& Symbol() const { return Fonts().Symbol; }

    // The settings few runs have; empty ones when none is set.
    const TDrawingTextOtherProperties& Other() const { return FOther.Get(); }
    TDrawingTextOtherProperties& EditOther() { return FOther.Edit(); }
    const NullableTDrawingColor& Highlight() const { return Other().Highlight; }
    const TDrawingUnderline& Underline() const { return Other().Underline; }
    const TDrawingHyperlink& HyperlinkClick() const { return Other().HyperlinkClick; }
    const TDrawingHyperlink& HyperlinkMouseOver() const { return Other().HyperlinkMouseOver; }

    static TDrawingTextProperties Empty() { return {}; }
    bool IsEmpty() const;

private:
    TPartSetOnDemand<TDrawingTextFonts> FFonts;
    TPartSetOnDemand<TDrawingTextOtherProperties> FOther;
};

// A run; a run whose text is one line feed is a line break.
struct TDrawingTextRun {
    std::u16string Text;
    TDrawingTextProperties Properties;

    static TDrawingTextRun Create(std::u16string text, TDrawingTextProperties properties) {
        return TDrawingTextRun{std::move(text), std::move(properties)};
    }
    void Clear() { *this = {}; }
    // By text alone; the properties take no part.
    int32_t CompareTo(const TDrawingTextRun& other) const;
    bool IsLineBreak() const { return Text == u"\n"; }
};

struct TDrawingParagraphProperties {
    // EMU.
    int32_t MarginLeft = 0;
    int32_t MarginRight = 0;
    int32_t Level = 0;
    TDrawingCoordinate Indent{};
    NullableTDrawingAlignment Alignment;
    TDrawingCoordinate DefaultTabSize{};
    NullableBoolean RightToLeft;
    bool EastAsianLineBreak = false;
    int32_t FontAlignment = 0;
    bool LatinLineBreak = false;
    bool HangingPunctuation = false;
    TDrawingTextProperties DefaultRunProperties;
    bool HasDefaultRunProperties = false;

    // A left margin of 347663 EMU with an indent of -342900, line breaks allowed, baseline font
    // alignment, no alignment and no default run properties.
    static TDrawingParagraphProperties Default();
    static TDrawingParagraphProperties DefaultFor(int32_t alignment);
    TDrawingParagraphProperties WithDefaultRunProperties(const TDrawingTextProperties& properties) const;
    // The layout settings in order; the default run properties take no part.
    int32_t CompareTo(const TDrawingParagraphProperties& other) const;
    void Clear() { *this = {}; }
};

class TDrawingTextParagraph {
public:
    TDrawingTextParagraph() = default;
    TDrawingTextParagraph(std::vector<TDrawingTextRun> runs, TDrawingParagraphProperties properties,
                          TDrawingTextProperties endRunProperties, std::u16string extraXml = {})
        : Runs(std::move(runs)), Properties(std::move(properties)), EndRunProperties(std::move(endRunProperties)),
          ExtraXml(std::move(extraXml)) {}
    // One run holding the text, with empty run properties.
    static TDrawingTextParagraph CreateFromText(std::u16string text, TDrawingParagraphProperties properties,
                                                TDrawingTextProperties endRunProperties);

    std::vector<TDrawingTextRun> Runs;
    TDrawingParagraphProperties Properties;
    TDrawingTextProperties EndRunProperties;
    std::u16string ExtraXml;

    int32_t RunCount() const { return static_cast<int32_t>(Runs.size()); }
    // The range error outside the runs.
    const TDrawingTextRun& GetRun(int32_t index) const;
    // The runs' texts joined (kept once built).
    const std::u16string& GetText() const;
    std::vector<TDrawingTextRun> CopyRuns() const { return Runs; }
    // A paragraph with XML of its own after one without (two such by that XML alone); else run
    // counts, runs, then paragraph properties. End run properties take no part.
    int32_t CompareTo(const TDrawingTextParagraph& other) const;
    void Clear() { *this = {}; }

private:
    mutable std::u16string FCachedText;
};

// DrawingML text of a shape, comment or label: its paragraphs; without paragraphs (not even an
// empty list) the value is empty.
class TDrawingRichString {
public:
    static TDrawingRichString Empty() { return {}; }
    // One paragraph of the text with the default paragraph settings (aligned as given).
    static TDrawingRichString Create(std::u16string text);
    static TDrawingRichString CreateAligned(std::u16string text, int32_t alignment);
    static TDrawingRichString CreateFromParagraphs(std::vector<TDrawingTextParagraph> paragraphs);

    std::optional<std::vector<TDrawingTextParagraph>> Paragraphs;

    int32_t ParagraphCount() const { return Paragraphs ? static_cast<int32_t>(Paragraphs->size()) : 0; }
    // The range error outside the paragraphs.
    TDrawingTextParagraph GetParagraph(int32_t index) const;
    // The paragraphs' texts joined by line feeds (kept once built).
    const std::u16string& GetText() const;
    bool IsEmpty() const { return !Paragraphs.has_value(); }
    bool HasValue() const { return Paragraphs.has_value(); }
    bool HasExtraXml() const;
    // Paragraph counts, then the paragraphs pair by pair.
    int32_t Compare(const TDrawingRichString& other) const;
    bool Equal(const TDrawingRichString& other) const { return Compare(other) == 0; }
    // A copy with the paragraph at index replaced; the range error outside the paragraphs.
    TDrawingRichString ReplaceParagraph(int32_t index, TDrawingTextParagraph paragraph) const;

private:
    mutable std::u16string FCachedText;
};

// A cell's horizontal alignment as a paragraph alignment: centred (2, 6), right (3), distributed
// (4, 7), justified (5), else left.
int32_t HAlignmentToDrawingAlignment(int32_t alignment);

// The fontRef of a shape style: 0 none, 1 minor, 2 major, with its colour.
class TShapeFont;
using IShapeFont = std::shared_ptr<TShapeFont>;
class TShapeFont {
public:
    TShapeFont(int32_t fontIndex, TDrawingColor color) : FontIndex(fontIndex), Color(std::move(color)) {}
    int32_t FontIndex;
    TDrawingColor Color;
    IShapeFont Clone() const { return std::make_shared<TShapeFont>(FontIndex, Color); }
    bool Equals(const TShapeFont& other) const { return FontIndex == other.FontIndex && Color == other.Color; }
    int32_t GetHashCode() const;
};
IShapeFont MakeShapeFont(int32_t fontIndex, TDrawingColor color);

} // namespace tabulo
