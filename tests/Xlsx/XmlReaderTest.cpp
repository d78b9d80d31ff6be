#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Xlsx/XmlReader.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// A stream that hands out its bytes in small pieces of varying size.
class TTrickleStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    size_t Read(void* buffer, size_t count) override {
        FTurn = (FTurn * 7 + 3) % 13;
        return TMemoryStream::Read(buffer, std::min<size_t>(count, FTurn + 1));
    }

private:
    size_t FTurn = 0;
};

// Every tag as text: start tags with their attributes, end tags, and the text of the elements
// named in texts (read with ReadElementText, after which the reader already stands on the next tag).
std::string Trace(const std::string& xml, std::set<std::u16string> texts = {u"t"}, bool trickle = false) {
    std::unique_ptr<TStream> s = trickle ? std::make_unique<TTrickleStream>(Bytes(xml))
                                             : std::make_unique<TMemoryStream>(Bytes(xml));
    TXmlReader r(*s);
    std::string out;
    r.Read();
    while (r.AtTag()) {
        if (r.IsEndElement()) {
            out += "</" + U8(r.RawName()) + ">";
            r.Read();
            continue;
        }
        out += "<" + U8(r.RawName());
        for (const auto& a : r.GetAttributes())
            out += " " + (a.Prefix.empty() ? "" : U8(a.Prefix) + ":") + U8(a.LocalName) + "=" + U8(a.Value);
        out += r.IsEmptyElement() ? "/>" : ">";
        if (texts.count(std::u16string(r.LocalName())) && !r.IsEmptyElement()) {
            out += "[" + U8(r.ReadElementText()) + "]";
        } else {
            r.Read();
        }
    }
    return out;
}

std::string TraceError(const std::string& xml, std::set<std::u16string> texts = {u"t"}) {
    return ErrorOf([&] { Trace(xml, texts); });
}

} // namespace

TEST(XmlReader, Fragments) {
    struct TCase {
        const char* Xml;
        const char* Expected;
    } cases[] = {
        {"", ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a/>", "<a/>"},
        {"<a b=\"1\" c='2'><d/></a>", "<a b=1 c=2><d/></a>"},
        {"<a  b = \"1\"\n\tc='x\"y' />", "<a b=1 c=x\"y/>"},
        {"<x:a xmlns:x=\"urn:x\" x:b=\"1\"></x:a>", "<x:a x:b=1></x:a>"},
        // References and escapes in attribute values; an empty element has no end tag.
        {"<e v=\"x&#65;_x0042_&lt;\"/>", "<e v=xAB</>"},
        {"<e v=\"&amp;&quot;&apos;&gt;&#x20AC;&#128512;\"/>", "<e v=&\"'>\u20ac\U0001F600/>"},
        {"<e v=\"_x004g\" w=\"_x0041\" u=\"_x_x0041_\" z=\"a_b\"/>", "<e v=_x004g w=_x0041 u=_xA z=a_b/>"},
        // Attribute-value normalisation: whitespace written as such reads as one space each (CR LF
        // is one line end); what references give stays, and so do escapes.
        {"<e v=\"line\r\nbreak\" w=\"a\nb\tc\rd\" x=\"e&#10;f&#9;g&#13;h\" y=\"_x000A_\"/>",
         "<e v=line break w=a b c d x=e\nf\tg\rh y=\n/>"},
        {"<c r=\"A1\" s=\"1\" t=\"s\" cm=\"a\tb\"><v>1</v></c>", "<c r=A1 s=1 t=s cm=a b><v></v></c>"},
        {"<r><a p=\"1\"/><a p=\"x\ny\"/></r>", "<r><a p=1/><a p=x y/></r>"},
        // Element text: references kept, literal line ends normalised, comments dropped, CDATA verbatim.
        {"<t>&#13;&#10;|a\r\nb\rc</t>", "<t>[\r\n|a\nb\nc]"},
        {"<r><t>ab<!-- note -->cd<![CDATA[<tag>&amp;]]><?pi x?>ef</t></r>", "<r><t>[abcd<tag>&amp;ef]</r>"},
        {"<r><t/><t></t><t>_x0041__x0042_</t></r>", "<r><t/><t>[]<t>[AB]</r>"},
        {"<r>text between tags is dropped<t>x</t>tail</r>", "<r><t>[x]</r>"},
        {"<!-- c --><a><![CDATA[</a>]]></a>", "<a></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        EXPECT_EQ(Trace(c.Xml), c.Expected);
        EXPECT_EQ(Trace(c.Xml, {u"t"}, true), c.Expected);
    }
}

TEST(XmlReader, Errors) {
    struct TCase {
        const char* Xml;
        const char* Error;
    } cases[] = {
        {"<", "Invalid XML file."},  // fewer than three bytes
        {"<a", "Invalid XML file."},
        {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "Invalid XML file."},
        {"<a/ >", "Invalid XML file."},
        {"<a b></a>", "Invalid XML file."},
        {"<a b=1></a>", "Invalid XML file."},
        {"<a b='1></a>", "Invalid XML file."},  // the input ends inside the value
        {"<a b=\"&foo;\"/>", "Invalid XML file."},
        {"<a b=\"&amp\"/>", "Invalid XML file."},
        {"<a b=\"x<y\"/>", "Invalid XML file."},  // a "<" in a value
        {"<a <b=\"1\"/>", "Invalid XML file."},  // a "<" where an attribute's name belongs
        {"<t>x<b/>y</t>", "Invalid XML file."},  // a child inside a text element
        {"<a><!-- never closed", "Reached the end of the xml file."},
        {"<a><!-- a -- b --></a>", "Invalid XML file."},
        {"<a><![CDATA[ never closed", "Reached the end of the xml file."},
        {"<t>never closed", "Reached the end of the xml file."},
        {"<a b=\"&#xZZ;\"/>", "'#xZZ' is not a valid integer value"},
        {"<a b=\"&#1114112;\"/>", "'#1114112' is not a valid integer value"},
        {"<a b=\"&#X41;\"/>", "'#X41' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        EXPECT_EQ(TraceError(c.Xml), c.Error);
    }
}

// A part (a named document) that ends before its root element has lost all it held: a break at
// its end, placed; a bare fragment may be empty. The first bytes are read with the first move, so
// that a part cut inside its first tag breaks there, named, too.
TEST(XmlReader, NamedDocumentWithoutRoot) {
    struct TCase {
        const char* Xml;
        const char* Error;
    } cases[] = {
        {"", "Reached the end of the xml file. The part /p.xml is not well-formed XML at line 1, column 1."},
        {"<?xml version=\"1.0\"?>\n",
         "Reached the end of the xml file. The part /p.xml is not well-formed XML at line 2, column 1."},
        {"<?xml version=\"1.0\"?>\n<!-- c -->",
         "Reached the end of the xml file. The part /p.xml is not well-formed XML at line 2, column 11."},
        {"<w", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        TMemoryStream s(Bytes(c.Xml));
        TXmlReader r(s);
        r.SetDocumentName(u"/p.xml");
        EXPECT_EQ(ErrorOf([&] { r.Read(); }), c.Error);
        TMemoryStream bare(Bytes(c.Xml));
        TXmlReader b(bare);
        if (std::string(c.Xml).find('w') == std::string::npos) EXPECT_FALSE(b.Read());
    }
}

// The declaration ends at its first ">": one whose "?>" is damaged breaks where that shows, not at
// the part's end (a later "?>" or none); written right, in any of its forms, it is passed over.
TEST(XmlReader, DamagedDeclarationBreaksWhereItShows) {
    struct TCase {
        const char* Xml;
        const char* Error;  // empty: the document reads
    } cases[] = {
        {"<?xml version=\"1.0\" standalone=\"yes\"X>\n<a/>", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 38."},
        {"<?xml version=\"1.0\" standalone=\"yes\"?X\n<a b=\"1\"/>\n<?pi ?>", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 38."},
        {"<?xml version=\"1.0\" standalone=\"yes\"\xC0>\n<a/>", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 38."},
        {"<?xml version=\"1.0 encoding=\"UTF-8\"?>\n<a/>", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 35."},
        {"<?xml version=\"1.0\" standalone=\"ye", "Reached the end of the xml file. The part /p.xml is not well-formed XML at line 1, column 35."},
        {"<?xml version=\"1.0\" standalone=\"yes\"", "Reached the end of the xml file. The part /p.xml is not well-formed XML at line 1, column 37."},
        {"<?xml version='1.0' encoding = \"UTF-8\"\n ?><a/>", ""},
        {"<?xml-stylesheet href=\"s>\"?><a/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        for (bool trickle : {false, true}) {
            std::unique_ptr<TStream> s = trickle ? std::make_unique<TTrickleStream>(Bytes(c.Xml))
                                                 : std::make_unique<TMemoryStream>(Bytes(c.Xml));
            TXmlReader r(*s);
            r.SetDocumentName(u"/p.xml");
            EXPECT_EQ(ErrorOf([&] {
                          while (r.Read()) {}
                      }),
                      c.Error);
        }
    }
}

TEST(XmlReader, Encodings) {
    auto utf16 = [](std::u16string_view s, bool le, std::string bom) {
        std::string out = bom;
        for (char16_t c : s) {
            if (le) {
                out += static_cast<char>(c & 0xFF);
                out += static_cast<char>(c >> 8);
            } else {
                out += static_cast<char>(c >> 8);
                out += static_cast<char>(c & 0xFF);
            }
        }
        return out;
    };
    const std::u16string doc = u"<a v=\"\u00e9\U0001F600\"><t>\u20ac x</t></a>";
    const std::string expected = "<a v=\u00e9\U0001F600><t>[\u20ac x]</a>";
    EXPECT_EQ(Trace(utf16(doc, true, "\xff\xfe")), expected);
    EXPECT_EQ(Trace(utf16(doc, true, "")), expected);  // 3C 00 without a mark
    EXPECT_EQ(Trace(utf16(doc, false, "\xfe\xff")), expected);
    EXPECT_EQ(Trace(utf16(doc, false, "")), expected);  // 00 3C
    EXPECT_EQ(Trace("\xef\xbb\xbf" + U8(doc)), expected);
    EXPECT_EQ(Trace(utf16(doc, true, "\xff\xfe"), {u"t"}, true), expected);
    // Long enough to be read in several blocks of both sizes: every character comes out whole,
    // whatever pieces the stream hands out.
    std::u16string longDoc = u"<r>", longExpected = u"<r>";
    for (int i = 0; i < 30000; ++i) {
        const std::u16string n = FromUtf8(std::to_string(i));
        longDoc += u"<t>\u00e9" + n + u"\U0001F600\u20ac</t>";
        longExpected += u"<t>[\u00e9" + n + u"\U0001F600\u20ac]";
    }
    longDoc += u"</r>";
    longExpected += u"</r>";
    for (const bool le : {true, false})
        for (const bool trickle : {false, true}) {
            SCOPED_TRACE(std::to_string(le) + std::to_string(trickle));
            EXPECT_TRUE(Trace(utf16(longDoc, le, le ? "\xff\xfe" : ""), {u"t"}, trickle) == U8(longExpected));
        }
    // Malformed UTF-8 becomes U+FFFD; the encoding named in the declaration is ignored.
    EXPECT_EQ(Trace("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xe9t\xe9</t>"), "<t>[\ufffdt\ufffd]");
}

// UTF-16 without a mark leaves three detection bytes pending; a first block of characters of
// three UTF-8 bytes each (after a two-byte one) then made more than the buffer could hold.
TEST(XmlReader, Utf16FirstBlockFitsTheBuffer) {
    for (const bool le : {false, true}) {
        // 00 F9 marks big-endian, 3C 00 little-endian; text before the root is passed over.
        std::u16string doc = le ? u"<r>" : u"\u00f9";
        doc.append(40000, u'\u4e00');
        doc += le ? u"<t>x</t></r>" : u"<r><t>x</t></r>";
        std::string bytes;
        for (const char16_t c : doc) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            bytes += le ? std::string{lo, hi} : std::string{hi, lo};
        }
        TMemoryStream stream(Bytes(bytes));
        TXmlReader r(stream);
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(U8(r.RawName()), "r");
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(U8(r.RawName()), "t");
        EXPECT_EQ(U8(r.ReadElementText()), "x");
    }
}

TEST(XmlReader, AttributesBeyondTheInlineSlots) {
    std::string tag = "<e xmlns:p=\"urn:p\"";
    for (int i = 1; i <= 11; ++i) tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    for (const char* last : {" a12=\"12\"/>", " p:a12=\"12\"/>"}) {
        TMemoryStream s(Bytes(tag + last));
        TXmlReader r(s);
        ASSERT_TRUE(r.Read());
        EXPECT_EQ(r.AttributeCount(), 12);
        EXPECT_EQ(U8(r.GetAttribute(u"a11")), "11");
        const bool prefixed = std::string(last).find("p:") != std::string::npos;
        // Without a URI the twelfth is found only when it has no prefix; with its URI only when it has.
        EXPECT_EQ(U8(r.GetAttribute(u"a12")), prefixed ? "" : "12");
        EXPECT_EQ(U8(r.GetAttribute(u"a12", u"urn:p")), prefixed ? "12" : "");
    }
    // Among the further attributes a later one of the same local name replaces an earlier one.
    TMemoryStream s(Bytes(tag + " d=\"first\" x=\"1\" d=\"second\"/>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(U8(r.GetAttribute(u"d")), "second");
    EXPECT_EQ(r.AttributeCount(), 13);
    EXPECT_EQ(U8(r.AttributeLocalName(11)), "d");
    EXPECT_EQ(U8(r.AttributeValue(11)), "second");
    // An unbound prefix among them is found when the tag is read.
    EXPECT_EQ(TraceError(tag + " q:z=\"1\"/>"), "Namespace not found.");
}

TEST(XmlReader, AttributeViewsStayValidTogether) {
    TMemoryStream s(Bytes("<c r=\"B7\" s=\"&#49;2\" t=\"_x0073_\" u=\"plain\"/>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    std::u16string_view a, b, c, d;
    ASSERT_TRUE(r.TryGetAttribute(u"r", a));
    ASSERT_TRUE(r.TryGetAttribute(u"s", b));
    ASSERT_TRUE(r.TryGetAttribute(u"t", c));
    std::u16string_view absent = u"x";
    EXPECT_FALSE(r.TryGetAttribute(u"v", absent));
    EXPECT_TRUE(absent.empty());
    ASSERT_TRUE(r.TryGetAttribute(u"u", d));
    EXPECT_EQ(U8(a) + U8(b) + U8(c) + U8(d), "B712splain");
    std::string_view u8;
    ASSERT_TRUE(r.TryGetAttributeUtf8("s", u8));
    EXPECT_EQ(u8, "12");
    EXPECT_EQ(U8(a), "B7");
}

TEST(XmlReader, Namespaces) {
    const std::string xml =
        "<a xmlns=\"urn:default\" xmlns:x=\"urn:one\">"
        "<x:b/><c xmlns:x=\"urn:two\"><x:d/></c><x:e/><f xmlns=\"\"/><y:g/></a>";
    TMemoryStream s(Bytes(xml));
    TXmlReader r(s);
    std::vector<std::string> seen;
    std::string error;
    while (r.Read()) {
        if (r.IsEndElement()) continue;
        error = ErrorOf([&] { seen.push_back(U8(r.LocalName()) + "=" + U8(r.NamespaceURI())); });
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a=urn:default", "b=urn:one", "c=urn:default", "d=urn:two", "e=urn:one", "f="}));
    EXPECT_EQ(error, "Namespace not found.");  // y is bound nowhere
    EXPECT_EQ(U8(r.ResolvePrefix(u"")), "");
}

TEST(XmlReader, NamespaceScopeEndsAfterEndTag) {
    TMemoryStream s(Bytes("<r><a xmlns:p=\"urn:p\"><p:b/></a><p:c/></r>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read() && r.Read() && r.Read());  // r, a, p:b
    EXPECT_EQ(U8(r.NamespaceURI()), "urn:p");
    ASSERT_TRUE(r.Read());  // </a>: its bindings are still visible
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(U8(r.ResolvePrefix(u"p")), "urn:p");
    ASSERT_TRUE(r.Read());  // p:c
    EXPECT_EQ(ErrorOf([&] { r.NamespaceURI(); }), "Namespace not found.");
}

TEST(XmlReader, SkipAndRawContent) {
    const std::string xml =
        "<r><e a=\"1\"><e><!-- </e> --><![CDATA[</e>]]><e/><e x=\"a>b\"/><ef></ef></e>text</e ><next/>"
        "<inner><x:i xmlns:x=\"u\">1</x:i>&amp;</inner><after/></r>";
    TMemoryStream s(Bytes(xml));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read() && r.Read());
    EXPECT_EQ(U8(r.LocalName()), "e");
    r.Skip();
    EXPECT_EQ(U8(r.LocalName()), "next");
    r.Skip();  // empty element
    EXPECT_EQ(U8(r.LocalName()), "inner");
    EXPECT_EQ(U8(r.ReadInnerXml()), "<x:i xmlns:x=\"u\">1</x:i>&amp;");
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(U8(r.RawName()), "inner");
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(U8(r.LocalName()), "after");
    r.Skip();
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_FALSE(r.Read());
    EXPECT_TRUE(r.Eof());
}

TEST(XmlReader, OuterXml) {
    const std::string xml =
        "<root xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" xmlns:z=\"urn:z\">"
        "<x:e a=\"q&quot;&lt;&#10;_x0041_\" y:b=\"2\"><x:e/><x:e c=\"1\"/><z:k xml:space=\"preserve\">t</z:k></x:e>"
        "<x:e xmlns:w=\"urn:w\"/><last/></root>";
    TMemoryStream s(Bytes(xml));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read() && r.Read());
    EXPECT_EQ(U8(r.ReadOuterXml()),
              "<x:e xmlns:y=\"urn:y\" xmlns:x=\"urn:x\" xmlns:z=\"urn:z\" a = \"q&quot;&lt;&#xA;A\" y:b = \"2\">"
              "<x:e/><x:e c=\"1\"/><z:k xml:space=\"preserve\">t</z:k></x:e>");
    EXPECT_EQ(U8(r.RawName()), "x:e");
    EXPECT_EQ(U8(r.ReadOuterXml()), "<x:e xmlns:w = \"urn:w\" xmlns:x=\"urn:x\" />");
    EXPECT_EQ(U8(r.LocalName()), "last");
    EXPECT_EQ(U8(EscapeXmlAttributeValue(u"a\tb c\x01_x0041_\uffff")), "a&#x9;b c_x0001__x005F_x0041__xFFFF_");
}

// Content read whole (outer or inner XML, kept as it stands) must nest its tags: an end tag lost
// inside it, or one closing another element, breaks the document there, placed; comments, CDATA,
// processing instructions and ">" in values are no tags.
TEST(XmlReader, KeptContentThatDoesNotNestBreaks) {
    struct TCase {
        const char* Xml;
        const char* Error;  // null: read whole
    } cases[] = {
        {"<r>\n<k><i><x/></k></r>", "Invalid XML file. The part /p.xml is not well-formed XML at line 2, column 11."},
        {"<r><k><i></j></i></k></r>", "Invalid XML file. The part /p.xml is not well-formed XML at line 1, column 10."},
        {"<r><k>\n <i>\n <j></i></k></r>",
         "Invalid XML file. The part /p.xml is not well-formed XML at line 3, column 5."},
        {"<r><k><!-- </i> --><![CDATA[</j>]]><?p </q>?><i a=\"x>y\"/><k>t</k></k></r>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        for (bool inner : {false, true}) {
            TMemoryStream s(Bytes(c.Xml));
            TXmlReader r(s);
            r.SetDocumentName(u"/p.xml");
            ASSERT_TRUE(r.Read() && r.Read());
            const std::string error = ErrorOf([&] { inner ? r.ReadInnerXml() : r.ReadOuterXml(); });
            EXPECT_EQ(error, c.Error ? c.Error : "");
        }
    }
}

TEST(XmlReader, ElementTextValuesAndEndTags) {
    TMemoryStream s(Bytes("<r><n> 42 </n><m>4x</m><k>-7</k><end/></r>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read() && r.Read());
    EXPECT_EQ(r.ReadElementInteger(), 42);
    EXPECT_EQ(ErrorOf([&] { r.ReadElementInteger(); }), "'4x' is not a valid integer value");
    EXPECT_EQ(r.ReadElementInteger(), -7);
    EXPECT_EQ(r.NameChar(), 0);
    EXPECT_EQ(ErrorOf([&] { r.ReadEndTag(u"r"); }), "Invalid XML file.");
    r.ReadEndTag(u"end");
    EXPECT_TRUE(r.IsEndElement());
    EXPECT_EQ(U8(r.RawName()), "r");
}

TEST(XmlReader, CopyUntilTag) {
    TMemoryStream s(Bytes("<a><b>kept <x:c/> text</b><x:stopper>rest</x:stopper><y:stop a=\"1\"/>tail</a>"));
    TXmlReader r(s);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(U8(r.CopyUntilTag(u"stop", u"")), "<b>kept <x:c/> text</b><x:stopper>rest</x:stopper>");
    EXPECT_TRUE(r.IsEndElement());
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(U8(r.RawName()), "a");
}

TEST(XmlReader, DeepNestingStops) {
    std::string ok, deep;
    for (int i = 0; i < TXmlReader::MaxDepth - 1; ++i) ok += "<a>";
    for (int i = 0; i < TXmlReader::MaxDepth - 1; ++i) ok += "</a>";
    for (int i = 0; i < TXmlReader::MaxDepth + 1; ++i) deep += "<a>";
    EXPECT_EQ(ErrorOf([&] { Trace(ok); }), "");
    EXPECT_EQ(ErrorOf([&] { Trace(deep); }), "Invalid XML file.");
}

// Texts, attribute values and escapes cut at every position by the block boundaries.
TEST(XmlReader, BlockBoundaries) {
    // Long enough for the first block, the larger blocks read after it, and a cut at every place
    // of a tag, a reference, an escape and a multi-byte character at each.
    std::string body, expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        body += "<c r=\"A" + n + "\" v=\"&amp;_x0041_\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + n + "\"><t>line\r\n" + n +
                "&lt;_x0042_\xe2\x82\xac</t></c>";
        expected += "<c r=A" + n + " v=&A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + n + "><t>[line\n" + n + "<B\xe2\x82\xac]</c>";
    }
    for (int pad = 0; pad < 24; ++pad) {
        SCOPED_TRACE(pad);
        const std::string xml = "<root" + std::string(pad, ' ') + ">" + body + "</root>";
        ASSERT_GT(xml.size(), size_t(64 * 1024 + 256 * 1024));
        ASSERT_EQ(Trace(xml), "<root>" + expected + "</root>");
    }
    // One value larger than the reader's buffer.
    const std::string big(300000, 'v');
    EXPECT_EQ(Trace("<a v=\"" + big + "\"><t>" + big + "</t></a>"), "<a v=" + big + "><t>[" + big + "]</a>");
}

namespace {

// The reports a named document's reading makes, as "line:column message" each.
std::vector<std::string> NoticesOf(const std::string& xml, bool trickle) {
    std::vector<std::string> heard;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        const auto* at = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
        heard.push_back(at ? std::to_string(at->Line) + ":" + std::to_string(at->Column) + " " + U8(info.Message())
                           : U8(info.Message()));
    };
    std::unique_ptr<TStream> s = trickle ? std::make_unique<TTrickleStream>(Bytes(xml))
                                         : std::make_unique<TMemoryStream>(Bytes(xml));
    TXmlReader r(*s);
    r.SetDocumentName(u"/doc.xml");
    while (r.Read()) {
    }
    TabuloTrace::OnError = nullptr;
    return heard;
}

// The same for a document whose element q is kept as written (its outer XML).
std::vector<std::string> KeptNoticesOf(const std::string& xml, bool trickle, std::string* kept) {
    std::vector<std::string> heard;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        const auto* at = dynamic_cast<const TXlsxPartNotWellFormedError*>(&info);
        heard.push_back(at ? std::to_string(at->Line) + ":" + std::to_string(at->Column) + " " + U8(info.Message())
                           : U8(info.Message()));
    };
    std::unique_ptr<TStream> s = trickle ? std::make_unique<TTrickleStream>(Bytes(xml))
                                         : std::make_unique<TMemoryStream>(Bytes(xml));
    TXmlReader r(*s);
    r.SetDocumentName(u"/doc.xml");
    while (r.Read())
        if (!r.IsEndElement() && r.RawName() == u"q") *kept = U8(r.ReadOuterXml());
    TabuloTrace::OnError = nullptr;
    return heard;
}

} // namespace

// Markup kept as written is not well-formed where an attribute's name has no "=" and quoted value
// after it, or follows another value without white space: told once a kind with its place, and the
// markup kept as it stands. Sound markup, quoted either way and spaced around "=", tells nothing.
TEST(XmlReader, AttributesOfMarkupKeptAsWrittenAreChecked) {
    const struct {
        std::string Xml;
        const char* Place;  // "line:column", null when nothing is told
        const char* Says;
    } cases[] = {
        {"<a><q x=\"1\"><f id = '1' n=\"x>y\"/><g/><f/></q></a>", nullptr, nullptr},
        {"<a><q>\n<f id\"1\" n=\"x\"/></q></a>", "2:4", "not followed by \"=\" and a quoted value"},
        {"<a><q><f id=\"1\" n/></q></a>", "1:17", "not followed by \"=\" and a quoted value"},
        {"<a><q><f id=1/></q></a>", "1:10", "not followed by \"=\" and a quoted value"},
        {"<a><q><q id\"1\"/></q></a>", "1:10", "not followed by \"=\" and a quoted value"},
        {"<a><q><f id=\"1\"n=\"x\"/></q></a>", "1:16", "an attribute follows another without white space"},
    };
    for (const auto& c : cases)
        for (bool trickle : {false, true}) {
            SCOPED_TRACE(c.Xml + (trickle ? " (trickled)" : ""));
            std::string kept;
            const std::vector<std::string> heard = KeptNoticesOf(c.Xml, trickle, &kept);
            const size_t q = c.Xml.find("<q");
            EXPECT_NE(kept.find(c.Xml.substr(c.Xml.find('>', q) + 1, c.Xml.rfind("</q>") - c.Xml.find('>', q) - 1)),
                      std::string::npos)
                << kept;
            if (!c.Place) {
                EXPECT_TRUE(heard.empty()) << heard[0];
                continue;
            }
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].substr(0, heard[0].find(' ')), c.Place) << heard[0];
            EXPECT_NE(heard[0].find(c.Says), std::string::npos) << heard[0];
        }
}

// Input read past that is not well-formed is told once a kind, naming the document and the place:
// bytes that are not UTF-8 (wherever the input's blocks cut a sequence), a name that starts with
// what no name may start with, an attribute that follows another without white space. Sound
// characters of every length tell nothing.
TEST(XmlReader, InputReadPastThatIsNotWellFormedIsTold) {
    const struct {
        std::string Xml;
        const char* Place;  // "line:column", null when nothing is told
        const char* Says;
    } cases[] = {
        {"<a><t>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</t><b c=\"\xc3\xa9\"/></a>", nullptr, nullptr},
        {"<a><t>x\xffy</t></a>", "1:8", "not UTF-8"},
        {"<a><t>x\xc3</t></a>", "1:8", "not UTF-8"},
        {"<a><t>\xe0\x80\x80</t></a>", "1:7", "not UTF-8"},
        {"<a>\n<b c=\"\xf4\x90\x80\x80\"/></a>", "2:7", "not UTF-8"},
        {"<a b=\"1\"c=\"2\"/>", "1:9", "an attribute follows another without white space"},
        {"<a>\n<1b/></a>", "2:2", "a name starts with a character no name may start with"},
        {"<a -b=\"2\"/>", "1:4", "a name starts with a character no name may start with"},
    };
    for (const auto& c : cases)
        for (bool trickle : {false, true}) {
            SCOPED_TRACE(c.Xml + (trickle ? " (trickled)" : ""));
            const std::vector<std::string> heard = NoticesOf(c.Xml, trickle);
            if (!c.Place) {
                EXPECT_TRUE(heard.empty()) << heard[0];
                continue;
            }
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].substr(0, heard[0].find(' ')), c.Place) << heard[0];
            EXPECT_NE(heard[0].find("/doc.xml"), std::string::npos) << heard[0];
            EXPECT_NE(heard[0].find(c.Says), std::string::npos) << heard[0];
        }
    // A character cut by the end of the first block is completed by the next; a sequence broken
    // there is told at its place.
    for (size_t shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        const std::string head = "<a><t>" + std::string(64 * 1024 - 8 + shift, 'x');
        EXPECT_TRUE(NoticesOf(head + "\xf0\x9f\x98\x80</t></a>", false).empty());
        const std::vector<std::string> heard = NoticesOf(head + "\xf0\x9f\x98</t></a>", false);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NE(heard[0].find("not UTF-8"), std::string::npos) << heard[0];
    }
}

namespace {

// Every tag with its namespace, the text of each v element in braces, and how many c elements
// took the plain-child shortcut; with fast unset the reader goes tag by tag.
std::string SimpleChildTrace(const std::string& xml, bool fast, int& taken) {
    TMemoryStream s(Bytes(xml));
    TXmlReader r(s);
    std::string out;
    r.Read();
    while (r.AtTag()) {
        if (r.IsEndElement()) {
            out += "</" + U8(r.RawName()) + ">";
            r.Read();
            continue;
        }
        if (r.LocalName() == u"v" && !r.IsEmptyElement()) {
            out += "{" + std::string(r.ReadElementTextUtf8()) + "}";
            continue;
        }
        out += "<" + U8(r.RawName()) + "@" + U8(r.NamespaceURI()) + (r.IsEmptyElement() ? "/>" : ">");
        std::string_view text;
        if (fast && r.LocalName() == u"c" && r.TryReadSimpleChild('v', text)) {
            ++taken;
            out += "{" + std::string(text) + "}";
            continue;  // the reader stands on the end tag of c
        }
        r.Read();
    }
    return out;
}

} // namespace

// The plain-child shortcut reads exactly what going tag by tag reads, and leaves everything else
// to it: escapes, references, line ends, markup, namespaces and malformed end tags.
TEST(XmlReader, SimpleChildReadsLikeTagByTag) {
    struct TCase {
        std::string Xml;
        int Taken;
    } cases[] = {
        {"<r><c a=\"1\"><v>12</v></c><c><v>-1.5E3</v></c><c><v></v></c></r>", 3},
        {"<r xmlns=\"urn:m\"><c><v xml:space=\"preserve\" q='a&amp;'> 7 </v></c><d/></r>", 1},
        {"<r><c><v>a&amp;b</v></c><c><v>x_x0041_</v></c><c><v>1\r\n2</v></c></r>", 0},
        {"<r><c><v>1</v> </c><c><v>1</v ></c><c><v>1<!--x--></v></c><c><vv>1</vv></c></r>", 0},
        {"<r><c><v/></c><c><x:v xmlns:x=\"u\">1</x:v></c><c><v xmlns=\"u\">1</v></c><c><v a = \"1\">2</v></c></r>", 0},
        {"<r><c><v a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\">1</v></c><c><v>1</v><f/></c></r>", 0},
        // The scope of a declaration on c ends with it.
        {"<r><c xmlns:p=\"u\"><v>1</v></c><p:e/></r>", 1},
        {"<r><c><v>1</v></d></r>", 0},
        {"<r><x:c xmlns:x=\"u\"><v>5</v></x:c><x:c xmlns:x=\"u\"><v>5</v></c></r>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Xml);
        int taken = 0, none = 0;
        std::string slow, fast;
        const std::string slowError = ErrorOf([&] { slow = SimpleChildTrace(c.Xml, false, none); });
        const std::string fastError = ErrorOf([&] { fast = SimpleChildTrace(c.Xml, true, taken); });
        EXPECT_EQ(fast, slow);
        EXPECT_EQ(fastError, slowError);
        EXPECT_EQ(taken, c.Taken);
    }
    // Nothing that is not in the buffer yet is taken: a cell cut by the block end reads the
    // general way, whatever the cut.
    std::string body;
    for (int i = 0; i < 9000; ++i) body += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
    int taken = 0, none = 0;
    EXPECT_EQ(SimpleChildTrace("<r>" + body + "</r>", true, taken), SimpleChildTrace("<r>" + body + "</r>", false, none));
    EXPECT_GT(taken, 8900);
}

// Attributes found together are the ones found one by one: the first of a name among the first
// few, and past them the later one of a name, unprefixed.
TEST(XmlReader, AttributesFoundTogetherAsOneByOne) {
    const std::string tags[] = {
        "<row r=\"1\" s=\"2\" ht=\"3\"/>",
        "<row x:r=\"1\" r=\"2\" s=\"&amp;\" xmlns:x=\"u\"/>",
        "<row a=\"1\" b=\"1\" c=\"1\" d=\"1\" e=\"1\" f=\"1\" g=\"1\" h=\"1\" i=\"1\" j=\"1\" k=\"1\" r=\"5\" s=\"6\" r=\"7\"/>",
        "<row a=\"1\" b=\"1\" c=\"1\" d=\"1\" e=\"1\" f=\"1\" g=\"1\" h=\"1\" i=\"1\" j=\"1\" k=\"1\" x:s=\"6\" xmlns:x=\"u\"/>",
    };
    const std::string_view names[] = {"r", "s", "ht", "none"};
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        TMemoryStream s(Bytes(tag));
        TXmlReader r(s);
        ASSERT_TRUE(r.Read());
        int32_t at[4];
        r.FindAttributesUtf8(names, at);
        for (size_t i = 0; i < 4; ++i) {
            std::string_view one;
            const bool found = r.TryGetAttributeUtf8(names[i], one);
            ASSERT_EQ(at[i] >= 0, found) << names[i];
            if (found) EXPECT_EQ(r.AttributeValueUtf8At(at[i]), one) << names[i];
        }
    }
}

namespace {

// The notes a reader tells, as "kind:name:parent@offset".
class TCollectedNotes final : public IXmlNameNotes {
public:
    void NameNote(TKind kind, std::string_view name, std::string_view parent, uint64_t offset) override {
        Notes.push_back(std::to_string(kind) + ":" + std::string(name) + ":" + std::string(parent) + "@" +
                        std::to_string(offset));
    }
    std::vector<std::string> Notes;
};

// The tags read with notes, as Trace gives them, the elements named in skipped passed over whole.
std::string TraceNoted(const std::string& xml, TCollectedNotes& notes, const std::set<std::u16string>& skipped = {},
                       bool trickle = false) {
    std::unique_ptr<TStream> s = trickle ? std::make_unique<TTrickleStream>(Bytes(xml))
                                             : std::make_unique<TMemoryStream>(Bytes(xml));
    TXmlReader r(*s);
    r.SetNameNotes(&notes);
    std::string out;
    r.Read();
    while (r.AtTag()) {
        if (r.IsEndElement()) {
            out += "</" + U8(r.RawName()) + ">";
            r.Read();
        } else if (skipped.count(std::u16string(r.LocalName()))) {
            out += "<" + U8(r.RawName()) + "...>";
            r.Skip();
        } else if (r.LocalName() == u"t" && !r.IsEmptyElement()) {
            out += "<t>[" + U8(r.ReadElementText()) + "]";
        } else {
            out += "<" + U8(r.RawName()) + (r.IsEmptyElement() ? "/>" : ">");
            r.Read();
        }
    }
    return out;
}

} // namespace

// An end tag that names another element than the one open is told once, where it stands, and the
// reader resynchronises: a damaged name (of the start or the end tag: one byte changed, added or lost)
// reads as the end of the element open, under that element's name, and an end tag of an element open
// around it closes both, so that what follows reads as in the whole document. An end tag that names
// no element open (a surplus one, or one after the root) closes nothing: it is told (4) and passed
// over, so that the root ends at its own end tag. Skipping an element ends where its content's tags do.
TEST(XmlReader, AnEndTagNamingAnotherElementResynchronises) {
    struct TCase {
        const char* Xml;
        const char* Trace;
        std::vector<std::string> Notes;
        std::set<std::u16string> Skipped;
    } cases[] = {
        {"<r><a><Xb><c/></b><b>2</b></a></r>", "<r><a><Xb><c/></Xb><b></b></a></r>", {"3:b:Xb@14"}, {}},
        {"<r><a><bb><c/></bX><bb/></a></r>", "<r><a><bb><c/></bb><bb/></a></r>", {"3:bX:bb@14"}, {}},
        {"<r><a><b><c/></a><a/></r>", "<r><a><b><c/></b></a><a/></r>", {"3:a:b@13"}, {}},
        {"<r><a><b><c><d/></a><a/></r>", "<r><a><b><c><d/></c></b></a><a/></r>", {"3:a:c@16"}, {}},
        {"<r><a><t>x</a><a/></r>", "<r><a><t>[x]</a><a/></r>", {"3:a:t@10"}, {}},
        {"<r><a><Xt>x</t><a/></a></r>", "<r><a><Xt></Xt><a/></a></r>", {"3:t:Xt@11"}, {}},
        {"<r><Xa><b/><c>1</c></a><d/></r>", "<r><Xa...><d/></r>", {"3:a:Xa@19"}, {u"Xa"}},
        {"<r><s><a><b/></s><d/></r>", "<r><s><a...></s><d/></r>", {"3:s:a@13"}, {u"a"}},
        // Surplus end tags, in the content read tag by tag, in a text and in a skipped element.
        {"<r><a><b><c/></b></b><b/></a></r>", "<r><a><b><c/></b><b/></a></r>", {"4:b:a@17"}, {}},
        {"<root><a/></a></a><b/></root>", "<root><a/><b/></root>", {"4:a:root@10", "4:a:root@14"}, {}},
        {"<r><a><t>x</X>y</a><a/></r>", "<r><a><t>[xy]</a><a/></r>", {"4:X:t@10", "3:a:t@15"}, {}},
        {"<r><s><a><b/></b></a><d/></s></r>", "<r><s><a...><d/></s></r>", {"4:b:a@13"}, {u"a"}},
        {"<r/></r>", "<r/>", {"4:r:@4"}, {}},
        {"<r></x></r>", "<r></r>", {"4:x:r@3"}, {}},
    };
    for (const TCase& c : cases)
        for (const bool trickle : {false, true}) {
            SCOPED_TRACE(std::string(c.Xml) + (trickle ? " (trickled)" : ""));
            TCollectedNotes notes;
            EXPECT_EQ(TraceNoted(c.Xml, notes, c.Skipped, trickle), c.Trace);
            EXPECT_EQ(notes.Notes, c.Notes);
        }
    // Nested like the whole document, nothing is told.
    TCollectedNotes notes;
    EXPECT_EQ(TraceNoted("<r><a><b><c/></b><b/></a><a><t>x</t></a></r>", notes, {u"b"}),
              "<r><a><b...><b...></a><a><t>[x]</a></r>");
    EXPECT_TRUE(notes.Notes.empty());
}
