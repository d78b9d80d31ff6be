/*
 * Implements the comparisons, defaults and text access of drawing text, from attributes through
 * runs and paragraphs to the whole rich string. Comparison works downwards: a rich string compares
 * its paragraphs, and a paragraph its runs and then its settings, with the first difference
 * deciding. Text is gathered the same way and cached at the paragraph and rich string levels on
 * first use, so contents should be complete before GetText is called. Changes such as
 * ReplaceParagraph or WithDefaultRunProperties return a modified copy and leave the original as it
 * was.
 */
#include "Source/XlsAdapter/Drawing/DrawingText.h"

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"

namespace tabulo {

namespace {

template <typename T> int32_t Cmp(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Reduces the library's result, whose size is unspecified, to -1, 0 or 1.
int32_t CmpText(const std::u16string& a, const std::u16string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first comparison that is not 0.
int32_t First(std::initializer_list<int32_t> results) {
    // The list is built before the call, so all comparisons have already run; their order sets
    // only which difference decides.
    for (int32_t r : results)
        if (r != 0) return r;
    return 0;
}

} // namespace

int32_t TDrawingTextAttributes::CompareTo(const TDrawingTextAttributes& o) const {
    // The order of the entries is the sort order: a difference in Kumimoji outweighs one in Size,
    // and Bookmark decides last.
    return First({Kumimoji.CompareTo(o.Kumimoji), CmpText(Language, o.Language),
                  CmpText(AlternativeLanguage, o.AlternativeLanguage), Size.CompareTo(o.Size), Bold.CompareTo(o.Bold),
                  Italic.CompareTo(o.Italic), Underline.CompareTo(o.Underline), Strike.CompareTo(o.Strike),
                  Kerning.CompareTo(o.Kerning), Capitalization.CompareTo(o.Capitalization),
                  Spacing.CompareTo(o.Spacing), NormalizeHeight.CompareTo(o.NormalizeHeight),
                  Baseline.CompareTo(o.Baseline), NoProof.CompareTo(o.NoProof), Cmp(Dirty, o.Dirty),
                  Cmp(SpellingError, o.SpellingError), Cmp(SmartTagClean, o.SmartTagClean),
                  Cmp(SmartTagId, o.SmartTagId), CmpText(Bookmark, o.Bookmark)});
}

bool TDrawingTextOtherProperties::IsEmpty() const {
    return Highlight.IsNull() && Underline.IsEmpty() && HyperlinkClick.IsEmpty() && HyperlinkMouseOver.IsEmpty();
}

bool TDrawingTextProperties::IsEmpty() const {
    // Attributes count as empty when they equal the default set, so a single attribute that
    // differs from it makes the properties non-empty.
    return !Fill && !Line && !Effects && FFonts.IsEmpty() && FOther.IsEmpty() &&
           !RightToLeft && Attributes.Equal(TDrawingTextAttributes::Empty());
}

// Only the text counts: runs with equal text and different formatting compare as 0, and so do
// paragraphs that differ only in this.
int32_t TDrawingTextRun::CompareTo(const TDrawingTextRun& other) const { return CmpText(Text, other.Text); }

TDrawingParagraphProperties TDrawingParagraphProperties::Default() {
    TDrawingParagraphProperties p;
    // The negative indent pulls the first line back almost to the edge: 347663 - 342900 = 4763
    // EMU.
    p.MarginLeft = 347663;
    p.Indent = TDrawingCoordinate::Create(-342900);
    p.EastAsianLineBreak = true;
    p.FontAlignment = FontAlignmentBaseline;
    p.LatinLineBreak = true;
    return p;
}

TDrawingParagraphProperties TDrawingParagraphProperties::DefaultFor(int32_t alignment) {
    TDrawingParagraphProperties p = Default();
    p.Alignment = alignment;
    return p;
}

TDrawingParagraphProperties TDrawingParagraphProperties::WithDefaultRunProperties(
    const TDrawingTextProperties& properties) const {
    TDrawingParagraphProperties p = *this;
    p.DefaultRunProperties = properties;
    // The flag is set even for empty properties, which keeps "given but empty" apart from "not
    // given".
    p.HasDefaultRunProperties = true;
    return p;
}

// The default run properties take no part, so paragraphs that differ only in them compare as
// equal.
int32_t TDrawingParagraphProperties::CompareTo(const TDrawingParagraphProperties& o) const {
    return First({Cmp(MarginLeft, o.MarginLeft), Cmp(MarginRight, o.MarginRight), Cmp(Level, o.Level),
                  Cmp(Indent.Emu, o.Indent.Emu), Alignment.CompareTo(o.Alignment),
                  Cmp(DefaultTabSize.Emu, o.DefaultTabSize.Emu), RightToLeft.CompareTo(o.RightToLeft),
                  Cmp(EastAsianLineBreak, o.EastAsianLineBreak), Cmp(FontAlignment, o.FontAlignment),
                  Cmp(LatinLineBreak, o.LatinLineBreak), Cmp(HangingPunctuation, o.HangingPunctuation)});
}

TDrawingTextParagraph TDrawingTextParagraph::CreateFromText(std::u16string text, TDrawingParagraphProperties properties,
                                                            TDrawingTextProperties endRunProperties) {
    std::vector<TDrawingTextRun> runs;
    // One run is made even for empty text, and line feeds inside the text do not split it.
    runs.push_back(TDrawingTextRun::Create(std::move(text), TDrawingTextProperties::Empty()));
    return TDrawingTextParagraph(std::move(runs), std::move(properties), std::move(endRunProperties));
}

// Returns a reference into the paragraph, valid only while its runs stay in place; an index
// outside 0 to RunCount() - 1 throws.
const TDrawingTextRun& TDrawingTextParagraph::GetRun(int32_t index) const {
    if (index < 0 || index >= RunCount()) throw ERangeError();
    return Runs[static_cast<size_t>(index)];
}

const std::u16string& TDrawingTextParagraph::GetText() const {
    // An empty cache means "not gathered yet", so a paragraph without text is walked again on each
    // call. Once filled, the cache does not follow later changes to Runs.
    if (FCachedText.empty())
        for (const TDrawingTextRun& run : Runs) FCachedText += run.Text;
    return FCachedText;
}

int32_t TDrawingTextParagraph::CompareTo(const TDrawingTextParagraph& o) const {
    // Extra XML takes precedence: a paragraph without it sorts before one with it, and when both
    // have it, only the XML is compared.
    if (!ExtraXml.empty() || !o.ExtraXml.empty()) {
        if (ExtraXml.empty()) return -1;
        if (o.ExtraXml.empty()) return 1;
        return CmpText(ExtraXml, o.ExtraXml);
    }
    // Fewer runs sort first whatever their text, which also keeps the loop below within both
    // lists.
    if (const int32_t c = Cmp(RunCount(), o.RunCount())) return c;
    for (size_t i = 0; i < Runs.size(); ++i)
        if (const int32_t c = Runs[i].CompareTo(o.Runs[i])) return c;
    return Properties.CompareTo(o.Properties);
}

TDrawingRichString TDrawingRichString::Create(std::u16string text) {
    return CreateFromParagraphs({TDrawingTextParagraph::CreateFromText(
        std::move(text), TDrawingParagraphProperties::Default(), TDrawingTextProperties::Empty())});
}

TDrawingRichString TDrawingRichString::CreateAligned(std::u16string text, int32_t alignment) {
    return CreateFromParagraphs({TDrawingTextParagraph::CreateFromText(
        std::move(text), TDrawingParagraphProperties::DefaultFor(alignment), TDrawingTextProperties::Empty())});
}

TDrawingRichString TDrawingRichString::CreateFromParagraphs(std::vector<TDrawingTextParagraph> paragraphs) {
    TDrawingRichString r;
    r.Paragraphs = std::move(paragraphs);
    return r;
}

// Unlike GetRun this returns a copy, so changing the result does not affect the rich string.
TDrawingTextParagraph TDrawingRichString::GetParagraph(int32_t index) const {
    if (index < 0 || index >= ParagraphCount()) throw ERangeError();
    return (*Paragraphs)[static_cast<size_t>(index)];
}

const std::u16string& TDrawingRichString::GetText() const {
    if (FCachedText.empty() && Paragraphs)
        for (size_t i = 0; i < Paragraphs->size(); ++i) {
            // Feeds go between paragraphs only: "a", "" and "b" give "a\n\nb", and a single
            // paragraph gets none.
            if (i > 0) FCachedText += u'\n';
            FCachedText += (*Paragraphs)[i].GetText();
        }
    return FCachedText;
}

bool TDrawingRichString::HasExtraXml() const {
    if (Paragraphs)
        for (const TDrawingTextParagraph& p : *Paragraphs)
            if (!p.ExtraXml.empty()) return true;
    return false;
}

int32_t TDrawingRichString::Compare(const TDrawingRichString& o) const {
    // Equal counts are settled first, so the loop can index both sides and never touches
    // paragraphs that are not set.
    if (const int32_t c = Cmp(ParagraphCount(), o.ParagraphCount())) return c;
    for (int32_t i = 0; i < ParagraphCount(); ++i)
        if (const int32_t c = (*Paragraphs)[size_t(i)].CompareTo((*o.Paragraphs)[size_t(i)])) return c;
    return 0;
}

TDrawingRichString TDrawingRichString::ReplaceParagraph(int32_t index, TDrawingTextParagraph paragraph) const {
    if (index < 0 || index >= ParagraphCount()) throw ERangeError();
    // Built anew from the paragraphs instead of copying the object, so the copy starts without the
    // cached text, which would still hold the old paragraph.
    TDrawingRichString copy = CreateFromParagraphs(*Paragraphs);
    (*copy.Paragraphs)[static_cast<size_t>(index)] = std::move(paragraph);
    return copy;
}

int32_t HAlignmentToDrawingAlignment(int32_t alignment) {
    // Several codes share a result, so the mapping cannot be reversed: 2 and 6 both centre, 4 and
    // 7 both distribute. Codes not listed, such as 0 and 1, become left.
    switch (alignment) {
    case 2: case 6: return daCenter;
    case 3: return daRight;
    case 4: case 7: return daDistributed;
    case 5: return daJustified;
    default: return daLeft;
    }
}

// Mixes the index with the colour's hash, so the same theme font in another colour normally hashes
// differently.
int32_t TShapeFont::GetHashCode() const { return HashCoder::GetHash(FontIndex, Color.GetHashCode()); }

IShapeFont MakeShapeFont(int32_t fontIndex, TDrawingColor color) {
    return std::make_shared<TShapeFont>(fontIndex, std::move(color));
}

} // namespace tabulo
