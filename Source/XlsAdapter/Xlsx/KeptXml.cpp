/*
 * Turns an element's raw XML into a record that keeps it as text, resolving AlternateContent
 * wrappers on the way. A plain text scan first removes the self-closing wrappers; an XML reader
 * then walks what remains, copying what lies outside the wrappers and, from inside them, just the
 * Fallback content. Text that never mentions AlternateContent skips both passes and is kept
 * character for character.
 */
#include "Source/XlsAdapter/Xlsx/KeptXml.h"

#include <algorithm>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"

namespace tabulo {

namespace {
constexpr std::u16string_view MarkupCompatibilityNs = u"http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::u16string_view AlternateContent = u"AlternateContent";
// Drops self-closing AlternateContent tags: they hold no fallback, so nothing stays in their
// place, and the reader below could not tell where such a tag ends.
std::u16string DropEmptyAlternateContent(std::u16string_view xml) {
    std::u16string out;
    out.reserve(xml.size());
    size_t i = 0;
    while (i < xml.size()) {
        const size_t lt = xml.find(u'<', i);
        if (lt == std::u16string_view::npos) break;
        // The tag's end, passing over quoted attribute values.
        size_t j = lt + 1;
        // XML allows a bare '>' inside an attribute value, so only one found outside quotes ends
        // the tag. The variable holds the quote character that is open, or 0.
        char16_t quote = 0;
        for (; j < xml.size(); ++j) {
            const char16_t c = xml[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        // An unclosed tag stops the scan with i still ahead of it, so the final append copies it
        // and the text before it unchanged.
        if (j >= xml.size()) break;
        const std::u16string_view tag = xml.substr(lt, j + 1 - lt);
        // In an end tag this stops at once on the leading '/', which leaves an empty name: end
        // tags never match below and are copied through.
        size_t nameEnd = 1;
        while (nameEnd < tag.size() && tag[nameEnd] != u' ' && tag[nameEnd] != u'/' && tag[nameEnd] != u'>' &&
               tag[nameEnd] != u'\t' && tag[nameEnd] != u'\r' && tag[nameEnd] != u'\n')
            ++nameEnd;
        const std::u16string_view name = tag.substr(1, nameEnd - 1);
        const size_t colon = name.find(u':');
        const std::u16string_view local = colon == std::u16string_view::npos ? name : name.substr(colon + 1);
        out.append(xml.substr(i, lt - i));
        if (!(local == AlternateContent && tag.size() >= 2 && tag[tag.size() - 2] == u'/')) out.append(tag);
        i = j + 1;
    }
    out.append(xml.substr(std::min(i, xml.size())));
    return out;
}

} // namespace

std::u16string StripAlternateContent(std::u16string_view text) {
    // Most kept elements hold no AlternateContent: they are kept as they are, without a re-read.
    if (text.find(AlternateContent) == std::u16string_view::npos) return std::u16string(text);
    const std::u16string cleaned = DropEmptyAlternateContent(text);
    std::u16string_view xml = cleaned;
    // The self-closing wrappers may have been the only ones, and then no parse is needed.
    if (xml.find(AlternateContent) == std::u16string_view::npos) return cleaned;
    const std::string utf8 = ToUtf8(xml);
    TMemoryStream stream(TBytes(utf8.begin(), utf8.end()));
    TXmlReader reader(stream);
    std::u16string result;
    for (;;) {
        result += reader.CopyUntilTag(AlternateContent, MarkupCompatibilityNs);
        if (reader.Eof() || !reader.Read()) break;
        bool ended = false;
        while (!(reader.IsEndElement() && reader.LocalName() == AlternateContent)) {
            // The inner XML is read for the other children too, since that read is what consumes
            // their content; their text is then dropped.
            const bool fallback = !reader.IsEndElement() && reader.LocalName() == u"Fallback";
            std::u16string inner = reader.ReadInnerXml();
            if (fallback) result += inner;
            if (!reader.Read()) {
                // The break leaves just the inner loop, so the flag carries the end of input to
                // the outer one.
                ended = true;
                break;
            }
        }
        if (ended || reader.Eof()) break;
    }
    return result;
}

TRecordPtr<TFutureStorageRecord> MakeKeptXmlRecord(std::u16string_view xml) {
    return MakeRecord<TFutureStorageRecord>(xml.empty() ? std::u16string() : StripAlternateContent(xml));
}

} // namespace tabulo
