/*
 * Turns attribute text into typed values and gathers what cannot be read for later reports. Apart
 * from the keyword getter, the typed getters take their text from AttributeView and run a parser
 * through ParsedOr, which lets a failure out as an exception unless a collector is set on the
 * reader; then the value is noted and the fallback returned. TUnusableValuesScope sets such a
 * collector for its lifetime. Notes made with no collector, and notes on unexpected names, wait in
 * the reader until ReportUnusableValues. Repeated problems are counted in groups, so a badly
 * damaged part does not give a report for each place.
 */
#include "Source/XlsAdapter/Xlsx/TypedAttributes.h"

#include <cmath>
#include <utility>

#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/FormatSettings.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/Core/Foundation/Strings.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"

namespace tabulo {

namespace {

// Being noreturn lets the digit loop of ParseXmlHex64 call this in its last branch without giving
// the digit a value.
[[noreturn]] void NotAnInteger(std::u16string_view text) {
    throw EConvertError(u"'" + ValueForMessage(text) + u"' is not a valid integer value");
}

} // namespace

double ParseXmlDouble(std::u16string_view text) {
    // Made once: building the settings (a dozen texts) for each number cost more than the number.
    static const TFormatSettings invariant = GetInvariantFormatSettings();
    // The invariant settings keep the reading of numbers in a file independent of the user's
    // locale.
    return ParseDouble(text, invariant);
}
int32_t ParseXmlInt32(std::u16string_view text) { return ParseInt32(text); }
int64_t ParseXmlInt64(std::u16string_view text) { return ParseInt64(text); }

// Takes 1 to 16 hex digits in either case, with no sign or prefix. Sixteen digits fill all 64
// bits, so the result can be negative: sixteen F's give -1, the same number ReadColor uses as its
// default for a missing attribute.
int64_t ParseXmlHex64(std::u16string_view text) {
    if (text.empty() || text.size() > 16) NotAnInteger(text);
    uint64_t v = 0;
    for (char16_t c : text) {
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else NotAnInteger(text);
        // Four bits come in per digit: "1F" gives 1, then 16 + 15 = 31.
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(v);
}

// Gives a fraction where 1 is the whole. Both notations are understood: "50%" is 50 / 100 and
// "50000" is 50000 / 100000, each 0.5.
double ParseXmlPercent(std::u16string_view text) {
    if (!text.empty() && text.back() == u'%') return ParseXmlDouble(text.substr(0, text.size() - 1)) / 100;
    return ParseXmlDouble(text) / 100000;
}

// Gives a length in EMU, 914400 to the inch. A number followed by a unit is scaled, so "1in" and
// "2.54cm" both give 914400, and "12pt" and "1pc" both give 152400. Text without a known unit is
// read as a whole number of EMU.
int64_t ParseXmlCoordinate(std::u16string_view text) {
    // A unit needs two letters and at least one character of number before them; shorter text goes
    // straight to the integer parser.
    if (text.size() >= 3) {
        double factor = 0;
        switch (PackShortStringKey(text.substr(text.size() - 2))) {
        case PackShortStringKey(u"cm"): factor = 360000; break;
        case PackShortStringKey(u"mm"): factor = 36000; break;
        case PackShortStringKey(u"in"): factor = 914400; break;
        case PackShortStringKey(u"pt"): factor = 12700; break;
        case PackShortStringKey(u"pc"):
        case PackShortStringKey(u"pi"): factor = 152400; break;
        default: break;
        }
        // The packed key only looks at low bytes: the unit must really be those two letters.
        if (factor != 0 && text[text.size() - 2] < 0x80 && text[text.size() - 1] < 0x80) {
            const double emu = ParseXmlDouble(text.substr(0, text.size() - 2)) * factor;
            const double r = MathRound(emu);
            // Written as a negated comparison so that a value that is not a number fails as well.
            // The limit lies just below the largest int64_t, about 9.22e18, which keeps the cast
            // below defined.
            if (!(std::fabs(r) < 9.2e18)) throw ERangeError();
            return static_cast<int64_t>(r);
        }
    }
    return ParseXmlInt64(text);
}

TXlsCellRange ParseXmlRange(std::u16string_view text, bool oneBased) {
    TXlsCellRange r = TXlsCellRange::CreateFromText(text);
    // The parsed range is taken as one-based, and a caller wanting zero-based cells gets all four
    // edges lowered by one, row 1 becoming row 0. A range without a value is left as it is, since
    // its edges mean nothing.
    if (!oneBased && r.HasValue) {
        --r.Top;
        --r.Left;
        --r.Bottom;
        --r.Right;
    }
    return r;
}

std::vector<TXlsCellRange> ParseXmlRangeList(std::u16string_view text, bool oneBased) {
    std::vector<TXlsCellRange> result;
    size_t i = 0;
    // The loop ends because i moves past the end after the last piece. In "A1 B2" the pieces are 0
    // to 2 and 3 to 5, then i is 6 with a size of 5. Repeated spaces give empty pieces, which are
    // skipped, so blank text yields no ranges.
    while (i <= text.size()) {
        size_t j = text.find(u' ', i);
        if (j == std::u16string_view::npos) j = text.size();
        const std::u16string_view piece = TrimAscii<TAsciiBlanks::XmlSpace>(text.substr(i, j - i));
        if (!piece.empty()) result.push_back(ParseXmlRange(piece, oneBased));
        i = j + 1;
    }
    return result;
}

// ---- the reader's getters ----

namespace {

// The value parsed; while unusable values are collected, one that does not parse is noted and
// gives fallback.
template <class T, class F>
T ParsedOr(TOpenXmlReader& reader, std::u16string_view name, std::u16string_view value, T fallback, F&& parse) {
    // With no collector the parser's own exception reaches the caller. With one, only failures of
    // type Exception turn into a note, and others still pass through.
    if (!reader.UnusableValues()) return parse(value);
    try {
        return parse(value);
    } catch (const Exception&) {
        reader.UnusableValue(name, value);
        return fallback;
    }
}

} // namespace

// The strict way to refuse a value: it raises the invalid file error when no collector is set.
// NoteUnusableValue below is the lenient one, which keeps the note in FLooseUnusable instead, so
// choosing between the two decides whether a bad value can stop a load.
void TOpenXmlReader::UnusableValue(std::u16string_view name, std::u16string_view value) {
    if (!FUnusable) XlsMessages::RaiseError(TXlsErr::InvalidFile);
    NoteUnusableValue(name, value);
}

void TOpenXmlReader::NoteUnusableValue(std::u16string_view name, std::u16string_view value, TUnusableWhy why) {
    // Line and column start as -1, which the report takes as an unknown place and leaves out of
    // its text.
    int64_t line = -1, column = -1;
    TagPlace(line, column);
    (FUnusable ? *FUnusable : FLooseUnusable).Add(CurrentPartName(), GetLocalName(), name, value, line, column, why);
}

void TOpenXmlReader::NoteOutOfRange(std::u16string_view name, bool clamped) {
    // The attribute is fetched again so that the report shows the text as written, not the number
    // the caller made of it.
    NoteUnusableValue(name, GetAttribute(name), clamped ? TUnusableWhy::Clamped : TUnusableWhy::OutOfRange);
}

// Reports what was noted without a collector, then the unexpected names. Values in a scope's
// collector are not covered here; the scope or the owner of the collector reports those.
void TOpenXmlReader::ReportUnusableValues() {
    if (!FLooseUnusable.Empty()) FLooseUnusable.Report(FFileName);
    ReportUnexpectedNames();
}

void TOpenXmlReader::ReportUnexpectedNames() {
    if (FUnexpected.empty()) return;
    // The notes are moved out first, so that a listener that throws or calls back into the reader
    // cannot have the same ones reported twice.
    const std::vector<TUnexpectedNote> notes = std::exchange(FUnexpected, {});
    for (const TUnexpectedNote& n : notes)
        TabuloTrace::Report([&]() -> std::unique_ptr<TTabuloErrorInfo> {
            const std::u16string place = u" at line " + Int64ToString(n.Line) + u", column " + Int64ToString(n.Column);
            const std::u16string file = FFileName.empty() ? u"." : u" (" + FFileName + u").";
            // Chooses singular or plural wording throughout the messages below.
            const bool one = n.Count == 1;
            if (n.Kind == MoreTextBetweenElements) {
                // The first place was told as the reader met it; these are the places after it.
                const std::u16string message =
                    u"The part " + n.Part + u" holds text between elements in " + Int64ToString(n.Count) +
                    (one ? u" more place" : u" more places") + u" than the one told, the first" + place +
                    u", where only white space belongs; " + (one ? u"it is" : u"each is") +
                    u" left out, with the element it may have been" + file;
                auto info = std::make_unique<TXlsxPartNotWellFormedError>(message, n.Part, n.Line, n.Column,
                                                                          FFileName);
                info->SetPartPlace(n.Part, n.Line, n.Column);
                return info;
            }
            // These three kinds break the rules of XML itself and are reported as a part that is
            // not well-formed. The kinds further down are sound XML with names the format does not
            // know, and get another error type that also carries the count.
            if (n.Kind == DuplicateAttribute || n.Kind == IXmlNameNotes::MismatchedEndTag ||
                n.Kind == IXmlNameNotes::StrayEndTag) {
                std::u16string message = u"The part " + n.Part + u" is not well-formed XML: " + Int64ToString(n.Count);
                if (n.Kind == DuplicateAttribute)
                    message += (one ? u" start tag writes an attribute" : u" start tags write an attribute") +
                               std::u16string(u" twice, the first ") + n.First + u" of <" + n.Parent + u">" + place +
                               u"; the first value written is read";
                else if (n.Kind == IXmlNameNotes::StrayEndTag)
                    message += (one ? u" end tag names" : u" end tags name") +
                               std::u16string(u" no element open, the first </") + n.First + u">" + place +
                               (n.Parent.empty() ? u" outside the root" : u" where <" + n.Parent + u"> is open") +
                               u"; it closes nothing and is passed over";
                else
                    message += (one ? u" end tag names" : u" end tags name") +
                               std::u16string(u" another element than the one it closes, the first </") + n.First +
                               u">" + place + (n.Parent.empty() ? u"" : u" where <" + n.Parent + u"> is open") +
                               u"; it is read as the end of the element open there, and one that names an element "
                               u"open around that one as the end of both";
                auto info = std::make_unique<TXlsxPartNotWellFormedError>(message + file, n.Part, n.Line, n.Column,
                                                                          FFileName);
                info->SetPartPlace(n.Part, n.Line, n.Column);
                return info;
            }
            if (n.Kind == UnknownHtmlTag) {
                const std::u16string message =
                    u"The part " + n.Part + u" holds " + Int64ToString(n.Count) + (one ? u" tag" : u" tags") +
                    u" in the HTML of a text box that name" + (one ? u"s" : u"") + u" no HTML element, the first <" +
                    n.First + u">" + place + u"; the text is kept without the formatting " +
                    (one ? u"it" : u"they") + u" may have given" + file;
                auto info = std::make_unique<TXlsxUnexpectedXmlError>(message, n.Part, n.Line, n.Column, n.Count,
                                                                      FFileName);
                info->SetPartPlace(n.Part, n.Line, n.Column);
                return info;
            }
            // What remains is an unknown attribute or an unknown element. With a count of 3 the
            // text reads "holds 3 attributes whose name the format does not give where they
            // stand", with 1 "holds 1 attribute ... where it stands". The parent element is named
            // for attributes only.
            const bool attribute = n.Kind == UnknownAttribute;
            const std::u16string what = attribute ? u"attribute" : u"element";
            std::u16string message = u"The part " + n.Part + u" holds " + Int64ToString(n.Count) + u" " + what +
                                     (one ? u"" : u"s") + u" whose name the format does not give where " +
                                     (one ? u"it stands" : u"they stand") + u", the first " +
                                     (attribute ? n.First + u" of <" + n.Parent + u">" : u"<" + n.First + u">") + place +
                                     (attribute ? u"; what they set is left out" : u"; they are left out with what they hold");
            auto info = std::make_unique<TXlsxUnexpectedXmlError>(message + file, n.Part, n.Line, n.Column, n.Count,
                                                                  FFileName);
            info->SetPartPlace(n.Part, n.Line, n.Column);
            return info;
        });
}

bool TOpenXmlReader::InMainNamespace() {
    if (!FXml) return false;
    const std::u16string& uri = FXml->NamespaceURI();
    return uri == FMainNamespace;
}

// Adds to an existing note of the same kind in the current part, if there is one. The name is not
// compared: unknown elements "foo" and then "bar" in one part share a note with count 2 that still
// names "foo" and its place.
bool TOpenXmlReader::CountedUnexpected(TKind kind) {
    const std::u16string& part = CurrentPartName();
    for (TUnexpectedNote& n : FUnexpected)
        if (n.Kind == kind && n.Part == part) {
            ++n.Count;
            return true;
        }
    return false;
}

void TOpenXmlReader::NoteUnexpected(bool attribute, std::u16string first) {
    const TKind kind = attribute ? UnknownAttribute : UnknownElement;
    // NameNote may already have counted this name for the same tag. A match in tag offset, kind
    // and name means it is the same finding, and counting it again would double the number
    // reported.
    if (FXml && FNotedTag == FXml->TagOffset())
        for (const auto& [k, name] : FNotedNames)
            if (k == kind && name == first) return;
    if (CountedUnexpected(kind)) return;
    TUnexpectedNote n;
    n.Part = CurrentPartName();
    n.Kind = kind;
    n.First = ValueForMessage(first);
    // For an attribute this is the element carrying it. For an element it is that element itself,
    // which the report does not print as a parent.
    n.Parent = ValueForMessage(FXml ? FXml->RawName() : std::u16string_view());
    n.Count = 1;
    TagPlace(n.Line, n.Column);
    FUnexpected.push_back(std::move(n));
}

// Receives a finding on a name as UTF-8 text with the byte offset of its tag. Unknown names are
// also remembered for NoteUnexpected, which may come upon the same one later.
void TOpenXmlReader::NameNote(TKind kind, std::string_view name, std::string_view parent, uint64_t offset) {
    std::u16string first = FromUtf8(name);
    if (kind == UnknownElement || kind == UnknownAttribute) {
        // The remembered names belong to a single tag, so the list starts afresh when the offset
        // changes.
        if (FNotedTag != offset) {
            FNotedTag = offset;
            FNotedNames.clear();
        }
        // A reader's own check names an element by its raw name and an attribute by its local one.
        std::u16string local = first;
        // An attribute "r:foo" is remembered as "foo".
        if (kind == UnknownAttribute) {
            const size_t colon = local.rfind(u':');
            if (colon != std::u16string::npos) local.erase(0, colon + 1);
        }
        // Remembered before the counting below returns early; otherwise a second unknown name in a
        // part would not be recognised when NoteUnexpected meets it.
        FNotedNames.emplace_back(kind, std::move(local));
    }
    if (CountedUnexpected(kind)) return;
    TUnexpectedNote n;
    n.Part = CurrentPartName();
    n.Kind = kind;
    n.First = ValueForMessage(first);
    n.Parent = ValueForMessage(FromUtf8(parent));
    n.Count = 1;
    // The offset may belong to another tag than the one the reader stands on, so its own place is
    // looked up first and the current tag's is used only when that fails.
    if (!FXml || !FXml->PlaceOfOffset(offset, n.Line, n.Column)) TagPlace(n.Line, n.Column);
    FUnexpected.push_back(std::move(n));
}

void TOpenXmlReader::NoteUnexpectedElement() {
    if (FXml) NoteUnexpected(false, std::u16string(FXml->RawName()));
}

void TOpenXmlReader::NoteUnexpectedAttribute(std::u16string_view name) { NoteUnexpected(true, std::u16string(name)); }

// With no XML open every name is allowed.
bool TOpenXmlReader::AttributeNameAllowed(std::u16string_view name) {
    return !FXml || FXml->AttributeNameAllowed(ToUtf8(name));
}

// Notes the attributes of the current element that the format does not give it. Those without a
// prefix are held against the caller's list. Prefixed ones are judged by namespace in a second
// pass, and the caller's list plays no part there.
void TOpenXmlReader::CheckAttributeNames(std::span<const std::u16string_view> allowed) {
    if (!FXml) return;
    // The names the format gives attributes of the relationships namespace, anywhere: another one
    // is a damaged "r:id" or "r:embed", whose relationship is lost.
    static constexpr std::u16string_view RelationshipNames[] = {u"id", u"embed", u"link", u"pict", u"href",
                                                                u"dm", u"lo",    u"qs",   u"cs"};
    const int32_t n = FXml->AttributeCount();
    bool namespaced = false;
    for (int32_t i = 0; i < n; ++i) {
        if (!FXml->AttributePrefix(i).empty()) {
            namespaced = true;
            continue;
        }
        const std::u16string_view name = FXml->AttributeLocalName(i);
        bool known = false;
        for (std::u16string_view a : allowed)
            if (a == name) {
                known = true;
                break;
            }
        if (!known) NoteUnexpectedAttribute(name);
    }
    // The second pass needs the attributes with their namespaces resolved, which GetAttributes
    // supplies, so it is skipped when no prefix was seen.
    if (!namespaced) return;
    const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(false);
    const TOpenXmlNamespaces& s = GetOpenXmlNamespaces(true);
    for (const TXlsxAttribute& a : GetAttributes()) {
        // Either of the two relationships namespaces counts, whichever set the file uses. Prefixed
        // attributes of other namespaces are passed over without a note.
        if (a.NamespaceUri != t.RelationshipsNs && a.NamespaceUri != s.RelationshipsNs) continue;
        bool known = false;
        for (std::u16string_view r : RelationshipNames)
            known = known || r == a.LocalName;
        if (!known) NoteUnexpectedAttribute(a.Prefix + u":" + a.LocalName);
    }
}

// Gives first plus the position of the matching keyword, so the order of the list is part of its
// meaning: with three keywords and first 1, the third gives 3. The comparison is exact, including
// case. An unknown word is noted and gives absent, and this holds without a collector too, where
// the parsing getters would throw.
int32_t TOpenXmlReader::GetAttributeAsKeyword(std::u16string_view name,
                                              std::initializer_list<std::u16string_view> keywords, int32_t first,
                                              int32_t absent) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return absent;
    int32_t code = first;
    for (std::u16string_view k : keywords) {
        if (k == v) return code;
        ++code;
    }
    NoteUnusableValue(name, v, TUnusableWhy::Keyword);
    return absent;
}

namespace {

// Whether the current element has the attribute written empty: no boolean word, so not the
// attribute left out either (a flag set by the file's writer may be what it lost). Noted, and
// the getter gives what it gives for an absent one.
bool EmptyBoolean(TOpenXmlReader& reader, TXmlReader* xml, std::u16string_view name) {
    std::u16string_view v;
    if (!xml || !xml->TryGetAttribute(name, v) || !v.empty()) return false;
    // Uses the lenient note, so a flag written empty does not stop the load even when no collector
    // is set.
    reader.NoteUnusableValue(name, v);
    return true;
}

} // namespace

bool TOpenXmlReader::GetAttributeAsBoolean(std::u16string_view name, bool defaultValue) {
    std::u16string_view v;
    if (AttributeView(name, v)) return ParsedOr(*this, name, v, defaultValue, ParseBooleanKeyword);
    // AttributeView gave no value here; this tells an attribute written empty from one left out
    // and notes the former. Both end in the default.
    EmptyBoolean(*this, FXml.get(), name);
    return defaultValue;
}

// A null result keeps "not stated" apart from false. An empty value, or an unreadable one that is
// collected, also gives null.
NullableBoolean TOpenXmlReader::GetAttributeAsNullableBoolean(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) {
        EmptyBoolean(*this, FXml.get(), name);
        return nullptr;
    }
    return ParsedOr(*this, name, v, NullableBoolean(nullptr),
                    [](std::u16string_view t) { return NullableBoolean(ParseBooleanKeyword(t)); });
}

double TOpenXmlReader::GetAttributeAsDouble(std::u16string_view name, double defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlDouble) : defaultValue;
}

int32_t TOpenXmlReader::GetAttributeAsInteger(std::u16string_view name, int32_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlInt32) : defaultValue;
}

NullableInt32 TOpenXmlReader::GetAttributeAsNullableInt32(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParsedOr(*this, name, v, NullableInt32(nullptr),
                    [](std::u16string_view t) { return NullableInt32(ParseXmlInt32(t)); });
}

int64_t TOpenXmlReader::GetAttributeAsInt64(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlInt64) : defaultValue;
}

int64_t TOpenXmlReader::GetAttributeAsHex64(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlHex64) : defaultValue;
}

// The file holds 60000ths of a degree, so 5400000 gives 90. The default is divided as well and
// must be passed in the file's unit, not in degrees.
double TOpenXmlReader::GetAttributeAsAngle(std::u16string_view name, int32_t defaultValue) {
    std::u16string_view v;
    return (AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlInt32) : defaultValue) / 60000.0;
}

// Unlike the default of GetAttributeAsAngle, this one is returned unchanged, so it is a fraction
// already: 0.5 for half, not 50000.
double TOpenXmlReader::GetAttributeAsPercent(std::u16string_view name, double defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlPercent) : defaultValue;
}

NullableRealNumber TOpenXmlReader::GetAttributeAsNullablePercent(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParsedOr(*this, name, v, NullableRealNumber(nullptr),
                    [](std::u16string_view t) { return NullableRealNumber(ParseXmlPercent(t)); });
}

// The default is in EMU, the unit of the result.
int64_t TOpenXmlReader::GetAttributeAsCoordinate(std::u16string_view name, int64_t defaultValue) {
    std::u16string_view v;
    return AttributeView(name, v) ? ParsedOr(*this, name, v, defaultValue, ParseXmlCoordinate) : defaultValue;
}

NullableInt64 TOpenXmlReader::GetAttributeAsNullableCoordinate(std::u16string_view name) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return nullptr;
    return ParsedOr(*this, name, v, NullableInt64(nullptr),
                    [](std::u16string_view t) { return NullableInt64(ParseXmlCoordinate(t)); });
}

// The address is both input and output: when the attribute is missing, or its value is noted as
// unusable, what the caller put there stays.
void TOpenXmlReader::GetAttributeAsCellAddress(std::u16string_view name, TCellAddress& address) {
    std::u16string_view v;
    if (AttributeView(name, v))
        address = ParsedOr(*this, name, v, address, [](std::u16string_view t) { return TCellAddress::CreateFromText(t); });
}

// A missing attribute and an unusable one that was noted both give the null range, so the caller
// cannot tell them apart from the result.
TXlsCellRange TOpenXmlReader::GetAttributeAsRange(std::u16string_view name, bool oneBased) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return TXlsCellRange::Null();
    return ParsedOr(*this, name, v, TXlsCellRange::Null(),
                    [&](std::u16string_view t) { return ParseXmlRange(t, oneBased); });
}

// The list is parsed as a whole: if one range in it fails while values are being collected, the
// result is empty, without the ranges that were read before it, and the note holds the full text.
std::vector<TXlsCellRange> TOpenXmlReader::GetAttributeAsRangeList(std::u16string_view name, bool oneBased) {
    std::u16string_view v;
    if (!AttributeView(name, v)) return {};
    return ParsedOr(*this, name, v, std::vector<TXlsCellRange>(),
                    [&](std::u16string_view t) { return ParseXmlRangeList(t, oneBased); });
}

// ---- values that cannot be used ----

void TUnusableValues::Add(std::u16string_view partName, std::u16string_view element, std::u16string_view attribute,
                          std::u16string_view value, int64_t line, int64_t column, TUnusableWhy why) {
    // One entry stands for an attribute of an element in a part. The reason is not compared, so a
    // later value that fails in another way only raises the count, and the value, place and reason
    // of the first remain.
    for (TKind& k : FKinds)
        if (k.Attribute == attribute && k.Element == element && k.Part == partName) {
            ++k.Count;
            return;
        }
    FKinds.push_back(TKind{std::u16string(partName), std::u16string(element), std::u16string(attribute),
                           ValueForMessage(value), 1, line, column, why});
}

namespace {

// What is wrong with the values, and what they read as, in the report's words.
std::u16string UnusableWhyText(TUnusableWhy why, bool one) {
    // The phrases begin with a space because Report joins them directly to its subject. Report
    // also swaps the word "attribute's" for "element's" when the value was an element's text, so
    // that wording has to match in both places.
    switch (why) {
    case TUnusableWhy::Keyword:
        return one ? u" is not one of the attribute's values and reads as its default"
                   : u" are not one of the attribute's values and read as their default";
    case TUnusableWhy::Clamped:
        return one ? u" lies outside the attribute's range and reads as the nearest value in it"
                   : u" lie outside the attribute's range and read as the nearest values in it";
    case TUnusableWhy::OutOfRange:
        return one ? u" lies outside the attribute's range and reads as its default"
                   : u" lie outside the attribute's range and read as their default";
    case TUnusableWhy::Unmatched:
        return one ? u" names nothing the workbook holds; what it links to is left out"
                   : u" name nothing the workbook holds; what they link to is left out";
    case TUnusableWhy::Undeclared:
        return one ? u" names a namespace prefix no declaration gives; the content requiring it is passed over"
                   : u" name a namespace prefix no declaration gives; the content requiring them is passed over";
    case TUnusableWhy::Invalid:
        return one ? u" is not a valid value of the attribute and is kept as written"
                   : u" are not valid values of the attribute and are kept as written";
    case TUnusableWhy::LowBits:
        return one ? u" lies outside the attribute's range and reads as its low three bits"
                   : u" lie outside the attribute's range and read as their low three bits";
    // Leaves the switch for the general wording at the end, which also serves any reason not
    // listed.
    case TUnusableWhy::Type:
        break;
    }
    return one ? u" cannot be read as the attribute's type and reads as its default"
               : u" cannot be read as the attribute's type and read as their default";
}

} // namespace

void TUnusableValues::Report(std::u16string_view fileName) {
    for (const TKind& k : FKinds)
        TabuloTrace::Report([&] {
            // Without an attribute the value is the element's text.
            std::u16string why = UnusableWhyText(k.Why, k.Count == 1);
            if (k.Attribute.empty()) why = StringReplace(why, u"attribute's", u"element's");
            // The parts come in the order count, element and attribute, part name, reason, then
            // the first value with its place. The part name and the place are left out when
            // unknown.
            std::u16string message = Int64ToString(k.Count) + (k.Count == 1 ? u" value" : u" values") + u" of <" +
                                     k.Element + (k.Attribute.empty() ? u"" : u" " + k.Attribute) + u">" +
                                     (k.Part.empty() ? u"" : u" in " + k.Part) + why + u" (first \"" + k.First + u"\"" +
                                     (k.Line < 0 ? u"" : u" at line " + Int64ToString(k.Line) + u", column " +
                                                             Int64ToString(k.Column)) +
                                     u")";
            if (!fileName.empty()) message += u" (" + std::u16string(fileName) + u")";
            auto info = std::make_unique<TTabuloErrorInfo>(TabuloError_XlsxElementDropped, std::move(message));
            if (!k.Part.empty()) info->SetPartPlace(k.Part, k.Line, k.Column);
            return info;
        });
    // Emptied after reporting, so that a further call tells only what was added since.
    FKinds.clear();
}

// Starts collecting into the scope's own list, which is reported when the scope ends. If the
// reader already has a collector this scope changes nothing, and values found inside it go to the
// outer one and are reported there.
TUnusableValuesScope::TUnusableValuesScope(TOpenXmlReader& reader, std::u16string fileName)
    : FReader(reader), FSaved(reader.UnusableValues()), FFileName(std::move(fileName)) {
    if (!FSaved) reader.SetUnusableValues(&FOwn);
}

// Collects into the caller's list instead. That list has to outlive the scope, and its owner does
// the reporting.
TUnusableValuesScope::TUnusableValuesScope(TOpenXmlReader& reader, TUnusableValues& into)
    : FReader(reader), FSaved(reader.UnusableValues()), FInto(&into) {
    if (!FSaved) reader.SetUnusableValues(&into);
}

TUnusableValuesScope::~TUnusableValuesScope() {
    // The outer scope's collector was left in place, so there is nothing to undo or report.
    if (FSaved) return;
    // Detached before anything else, since the reader would otherwise keep a pointer to a list
    // that ends with this scope.
    FReader.SetUnusableValues(nullptr);
    if (FInto) return;
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
        FOwn.Report(FFileName);
    } catch (...) {
        // A listener that fails cannot fail the load that is ending or unwinding here.
    }
}

} // namespace tabulo
