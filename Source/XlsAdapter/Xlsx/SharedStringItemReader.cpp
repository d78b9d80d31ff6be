/*
 * Reads string items, colours and fonts from the reader's current element into the model's types.
 * A string item is gathered as one continuous text plus runs that mark where a font begins, and a
 * run's font goes through ReadFont, the same routine other loaders call for a font element.
 * ReadFont hands its children one by one to ReadFontChild, which takes the values from attributes
 * and then passes the element. A mask, when initialised, records which properties were written,
 * apart from what they were set to.
 */
#include "Source/XlsAdapter/Xlsx/SharedStringItemReader.h"

#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/NumberText.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"

namespace tabulo {

namespace {

using TFontChildSwitch =
    TNameSwitch<NameId(u"b"), NameId(u"i"), NameId(u"strike"), NameId(u"outline"), NameId(u"shadow"),
                NameId(u"condense"), NameId(u"extend"), NameId(u"vertAlign"), NameId(u"sz"), NameId(u"u"),
                NameId(u"color"), NameId(u"name"), NameId(u"rFont"), NameId(u"family"), NameId(u"charset"),
                NameId(u"scheme")>;
using TFontValueSwitch =
    TNameSwitch<NameId(u"superscript"), NameId(u"subscript"), NameId(u"single"), NameId(u"double"),
                NameId(u"singleAccounting"), NameId(u"doubleAccounting"), NameId(u"none"), NameId(u"major"),
                NameId(u"minor")>;

// Sets or clears one bit of the font's style and marks it in the mask either way, so that a
// property written as off differs from one not written. Turning bit 1 off in style 3 leaves 1, and
// the mask gains 2.
void SetStyleBit(TTbuFont& font, TTbuApplyFont& mask, int32_t bit, bool on) {
    const uint16_t b = static_cast<uint16_t>(1u << bit);
    font.Style = static_cast<uint16_t>(on ? (font.Style | b) : (font.Style & ~b));
    if (mask.Initialized) mask.Style = static_cast<uint16_t>(mask.Style | b);
}

void ReadRunProperties(TOpenXmlReader& reader, TxSSTRecord& record, TRTFRun& run) {
    ForEachChildElement(
        reader,
        [&] {
            // Only names of up to four characters are packed; a longer one gets key 0 and is
            // passed over with its content.
            const uint32_t key =
                reader.GetLocalName().size() <= 4 ? PackShortStringKey(reader.GetLocalName()) : 0;
            if (key == PackShortStringKey(u"t")) {
                // The text is appended to the whole item's text, not to the run, which knows only
                // its start.
                record.Text += reader.ReadElementText();
            } else if (key == PackShortStringKey(u"rPr")) {
                // A run with an rPr starts from the default font, so properties the rPr leaves out
                // have default values rather than those of the empty font set by the caller.
                run.Font.InitDefault();
                // ReadFont needs a mask argument; what it might hold is dropped here.
                TTbuApplyFont none;
                ReadFont(reader, run.Font, none);
            } else {
                reader.FinishElement();
            }
        },
        TTruncatedElement::IsInvalid);
}

} // namespace

TRecordPtr<TxSSTRecord> ReadSharedStringItem(TOpenXmlReader& reader) {
    auto record = MakeRecord<TxSSTRecord>();
    std::vector<TRTFRun> runs;
    ForEachChildElement(reader, [&] {
        switch (reader.GetElementNameChar()) {
        case u'r': {
            TRTFRun run;
            // The run starts where the text gathered so far ends, so this must come before
            // ReadRunProperties appends to it. After a first run "ab" the next has FirstChar 2; if
            // no text follows, 2 is not below the final length 2 and the loop at the end drops
            // that run.
            run.FirstChar = static_cast<int32_t>(record->Text.size());
            run.Font.InitEmpty();
            ReadRunProperties(reader, *record, run);
            // A run whose font still has no name is not recorded, but its text is already in the
            // item and stays there.
            if (!run.Font.Name.empty()) runs.push_back(std::move(run));
            break;
        }
        case u't':
            record->Text += reader.ReadElementText();
            break;
        default:
            reader.FinishElement();
            break;
        }
    });
    while (!runs.empty() && runs.back().FirstChar >= static_cast<int32_t>(record->Text.size())) runs.pop_back();
    record->Runs = std::move(runs);
    return record;
}

TRichString ReadRichStringItem(TOpenXmlReader& reader) {
    auto record = ReadSharedStringItem(reader);
    return TRichString::CreateWithRuns(std::move(record->Text), record->Runs);
}

// The first usable source wins, in the order auto, theme, rgb, indexed; with none of them the
// colour is automatic. The tint goes along with theme and rgb colours and is not applied to
// indexed or automatic ones.
TExcelColor ReadColor(TOpenXmlReader& reader, int32_t automaticKind) {
    const double tint = reader.GetAttributeAsDouble(u"tint", 0);
    if (reader.GetAttributeAsBoolean(u"auto", false)) return TExcelColor::FromAutomatic(automaticKind);
    const int32_t theme = reader.GetAttributeAsInteger(u"theme", -1);
    // A theme slot the theme has not (it has 12) leaves the colour to the attributes after it.
    if (theme != -1 && reader.AttributeInRange(u"theme", theme, 0, 11, false)) return TExcelColor::FromTheme(theme, tint);
    // The default -1 stands for a missing attribute, so a negative result moves on to indexed.
    // Sixteen hex digits with the top bit set also come out negative.
    const int64_t rgb = reader.GetAttributeAsHex64(u"rgb", -1);
    if (rgb >= 0) return TExcelColor::FromArgb(static_cast<uint32_t>(rgb & 0xFFFFFFFF), tint);
    const int32_t indexed = reader.GetAttributeAsInteger(u"indexed", -1);
    // The file's index is shifted down by 7, so indexed 8 becomes FromIndex(1).
    if (indexed >= 0) return TExcelColor::FromIndex(indexed - 7);
    return TExcelColor::FromAutomatic(automaticKind);
}

int32_t FontSchemeFromText(std::u16string_view text) {
    switch (TFontValueSwitch::LookupNameId(text)) {
    case NameId(u"major"): return 2;
    case NameId(u"minor"): return 1;
    default: return 0;
    }
}

namespace {

// One child of a font element (b, i, sz, color, ...), consumed whole.
void ReadFontChild(TOpenXmlReader& reader, TTbuFont& font, TTbuApplyFont& mask) {
    const bool m = mask.Initialized;
    switch (TFontChildSwitch::LookupNameId(reader.GetLocalName())) {
    // A missing val counts as true, so an empty b element turns bold on. The same holds for the
    // other flags below.
    case NameId(u"b"): SetStyleBit(font, mask, 0, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"i"): SetStyleBit(font, mask, 1, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"strike"): SetStyleBit(font, mask, 2, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"outline"): SetStyleBit(font, mask, 5, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"shadow"): SetStyleBit(font, mask, 6, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"condense"): SetStyleBit(font, mask, 7, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"extend"): SetStyleBit(font, mask, 8, reader.GetAttributeAsBoolean(u"val", true)); break;
    case NameId(u"vertAlign"): {
        const int32_t v = TFontValueSwitch::LookupNameId(reader.GetAttribute(u"val"));
        // Bits 8 and 16 are cleared together first, so a font cannot end up both superscript and
        // subscript. Any other word leaves both off and marks both in the mask, 24.
        font.Style = static_cast<uint16_t>(font.Style & ~(8u | 16u));
        if (v == NameId(u"superscript")) font.Style |= 8;
        else if (v == NameId(u"subscript")) font.Style |= 16;
        if (m) mask.Style |= v == NameId(u"superscript") ? 8 : v == NameId(u"subscript") ? 16 : 24;
        break;
    }
    case NameId(u"sz"): {
        // Sizes are kept in twentieths of a point: 10.5 becomes 210, and a missing val gives 10
        // points, 200.
        const double size20 = MathRound(reader.GetAttributeAsDouble(u"val", 10) * 20);
        // A size below 0 or past what a font can hold reads as the default size.
        if (size20 >= 0 && size20 <= 2147483647.0) {
            font.Size20 = static_cast<int32_t>(size20);
        } else {
            // A negative size is merely noted, while one too large or not a number goes to
            // UnusableValue, which raises an error when no collector is set on the reader. The 200
            // below is reached only if it returns.
            if (size20 < 0) reader.NoteOutOfRange(u"val", false);
            else reader.UnusableValue(u"val", reader.GetAttribute(u"val"));
            font.Size20 = 200;
        }
        if (m) mask.Size = true;
        break;
    }
    case NameId(u"u"): {
        switch (TFontValueSwitch::LookupNameId(reader.GetAttribute(u"val"))) {
        case NameId(u"double"): font.Underline = 2; break;
        case NameId(u"singleAccounting"): font.Underline = 3; break;
        case NameId(u"doubleAccounting"): font.Underline = 4; break;
        case NameId(u"none"): font.Underline = 0; break;
        // Single underline is the fallback, so a u element with no val, or with an unknown word,
        // underlines once; only "none" removes the line.
        default: font.Underline = 1; break;
        }
        if (m) mask.Underline = true;
        break;
    }
    case NameId(u"color"):
        font.Color = ReadColor(reader, acFont);
        if (m) mask.Color = true;
        break;
    case NameId(u"name"):
    case NameId(u"rFont"):
        font.Name = reader.GetAttribute(u"val");
        if (m) mask.Name = true;
        break;
    case NameId(u"family"):
        font.Family = static_cast<uint8_t>(reader.GetAttributeAsInteger(u"val", 0));
        if (m) mask.Family = true;
        break;
    case NameId(u"charset"):
        font.CharSet = static_cast<uint8_t>(reader.GetAttributeAsInteger(u"val", 0));
        if (m) mask.CharSet = true;
        break;
    case NameId(u"scheme"):
        font.Scheme = FontSchemeFromText(reader.GetAttribute(u"val"));
        if (m) mask.Scheme = true;
        break;
    default: break;
    }
    // The cases above read attributes and do not move the reader, so the element is passed here
    // once, whether its name was known or not.
    reader.FinishElement();
}

} // namespace

// Properties without a child element keep what the caller put in the font, and when a child is
// repeated the last one wins.
void ReadFont(TOpenXmlReader& reader, TTbuFont& font, TTbuApplyFont& mask) {
    ForEachChildElement(reader, [&] { ReadFontChild(reader, font, mask); }, TTruncatedElement::IsInvalid);
}

} // namespace tabulo
