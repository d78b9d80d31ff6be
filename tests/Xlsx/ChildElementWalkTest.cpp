// The element walk the xlsx part readers share (ForEachChildElement and its UTF-8 sibling of the
// sheet-data loops): which children it hands over, where it leaves the reader, and what a part
// that ends right after the element's start tag does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "XlsxTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

// A reader standing on the first element inside <root>.
struct TPart {
    TMemoryStream Stream;
    std::unique_ptr<TOpenXmlReader> Reader;
    explicit TPart(const std::string& xml) : Stream(Bytes("<root>" + xml)) {
        Reader = TOpenXmlReader::CreateOpenXmlStreamReader(Stream, false);
        Reader->NextTag();
        Reader->NextTag();
    }
};

enum class TWalk { EndsWalk, IsInvalid, Utf8 };

// The local names of the children the walk hands over, each consumed whole.
std::string Walk(TOpenXmlReader& reader, TWalk walk) {
    std::string seen;
    const auto onChild = [&] {
        seen += U8(reader.GetLocalName()) + ",";
        reader.FinishElement();
    };
    std::string raw = "left over";
    switch (walk) {
    case TWalk::EndsWalk: ForEachChildElement(reader, onChild); break;
    case TWalk::IsInvalid: ForEachChildElement(reader, onChild, TTruncatedElement::IsInvalid); break;
    case TWalk::Utf8: ForEachChildElementUtf8(reader, raw, onChild); break;
    }
    return seen;
}

} // namespace

TEST(ChildElementWalk, ChildrenInOrderAndTheReaderAfterTheEndTag) {
    struct {
        std::string Xml, Children;
    } cases[] = {
        {"<a></a>", ""},
        {"<a><b/></a>", "b,"},
        {"<a> <b>text<x/></b>\n<c/><b/> </a>", "b,c,b,"},
        {"<p:a xmlns:p='urn:p'><p:b/><c/></p:a>", "b,c,"},
        // A child of the same name as the element does not end the walk.
        {"<a><a><a/></a><b/></a>", "a,b,"},
        // A child is consumed up to its own end tag, not that of a child of the same name in it.
        {"<a><x><x><x/></x></x><b/></a>", "x,b,"},
    };
    for (TWalk walk : {TWalk::EndsWalk, TWalk::IsInvalid, TWalk::Utf8}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Xml + " walk " + std::to_string(static_cast<int>(walk)));
            TPart part(c.Xml + "<end/></root>");
            EXPECT_EQ(Walk(*part.Reader, walk), c.Children);
            EXPECT_EQ(U8(part.Reader->GetLocalName()), "end");
        }
    }
}

TEST(ChildElementWalk, AnEmptyElementHasNoChildren) {
    for (TWalk walk : {TWalk::EndsWalk, TWalk::IsInvalid}) {
        TPart part("<a/><end/></root>");
        EXPECT_EQ(Walk(*part.Reader, walk), "");
        EXPECT_EQ(U8(part.Reader->GetLocalName()), "end");
    }
}

TEST(ChildElementWalk, APartThatEndsAfterTheStartTag) {
    // The reader itself breaks wherever the input ends inside the root, whatever the walk.
    for (TWalk walk : {TWalk::EndsWalk, TWalk::IsInvalid, TWalk::Utf8}) {
        TPart part("<a>");
        EXPECT_EQ(RaisedError([&] { Walk(*part.Reader, walk); }), "other: Reached the end of the xml file.");
    }
    for (TWalk walk : {TWalk::EndsWalk, TWalk::IsInvalid, TWalk::Utf8}) {
        TPart part("<a><b/>");
        EXPECT_EQ(RaisedError([&] { Walk(*part.Reader, walk); }), "other: Reached the end of the xml file.");
    }
}

TEST(ChildElementWalk, AnEndTagOfAnotherNameIsInvalid) {
    for (TWalk walk : {TWalk::EndsWalk, TWalk::IsInvalid, TWalk::Utf8}) {
        TPart part("<a><b/></z><end/></root>");
        EXPECT_EQ(RaisedError([&] { Walk(*part.Reader, walk); }), "adapter 4");
    }
}

TEST(ChildElementWalk, TheUtf8WalkKeepsTheRawNameInTheCallersBuffer) {
    TPart part("<x:row xmlns:x='urn:x'><x:c/></x:row><end/></root>");
    std::string raw;
    raw.reserve(64);
    const char* buffer = raw.data();
    int children = 0;
    ForEachChildElementUtf8(*part.Reader, raw, [&] {
        ++children;
        part.Reader->FinishElement();
    });
    EXPECT_EQ(children, 1);
    EXPECT_EQ(raw, "x:row");
    EXPECT_EQ(raw.data(), buffer); // reused, not reallocated
}

// An element whose reading raises is left out, wherever the reading stopped: on its start tag,
// among its children, on its own end tag or past it; the reader then stands on what follows it.
TEST(ChildElementWalk, ReadOrDropLeavesOutTheElementAlone) {
    struct {
        const char* Label;
        std::function<void(TOpenXmlReader&)> Read;
    } cases[] = {
        {"on the start tag", [](TOpenXmlReader& r) { r.GetAttributeAsInteger(u"v", 0); }},
        {"on the start tag, its attributes read", [](TOpenXmlReader& r) {
             r.GetAttributes();
             throw EConvertError();
         }},
        {"among the children",
         [](TOpenXmlReader& r) {
             r.NextTag();
             r.NextTag();
             r.GetAttributeAsInteger(u"v", 0);
         }},
        {"on a child of the same name deeper down",
         [](TOpenXmlReader& r) {
             r.NextTag();
             r.NextTag();
             r.NextTag();
             r.NextTag();
             throw EConvertError();
         }},
        {"on its end tag",
         [](TOpenXmlReader& r) {
             const int32_t depth = r.XmlDepth();
             // Bounded: a walk that misses the end tag fails the case instead of looping.
             for (int i = 0; i < 20 && r.NextTag(); ++i)
                 if (r.IsEndElement() && r.XmlDepth() == depth) throw EConvertError();
             ADD_FAILURE() << "the element's end tag was not found";
         }},
        {"past it",
         [](TOpenXmlReader& r) {
             r.FinishElement();
             throw EConvertError();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TPart part("<a v='x'><b/><c v='y'><a><a/></a></c></a><next/></root>");
        std::vector<std::u16string> reports;
        EXPECT_FALSE(ReadOrDrop(*part.Reader, [&] { c.Read(*part.Reader); },
                                [&](const std::u16string& m) { reports.push_back(m); }));
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(U8(part.Reader->GetLocalName()), "next");
    }
    // An element read whole is left where its reading left the reader.
    TPart part("<a/><next/></root>");
    EXPECT_TRUE(ReadOrDrop(*part.Reader, [&] { part.Reader->FinishElement(); }, [](const std::u16string&) {}));
    EXPECT_EQ(U8(part.Reader->GetLocalName()), "next");
    // A part that ends inside the element still ends the load.
    TPart broken("<a v='x'><b>");
    EXPECT_EQ(RaisedError([&] {
                  ReadOrDrop(*broken.Reader, [&] { broken.Reader->GetAttributeAsInteger(u"v", 0); },
                             [](const std::u16string&) {});
              }),
              "other: Reached the end of the xml file.");
}

// Siblings dropped one after another in a walk: each drop moves past its element, so the walk ends.
TEST(ChildElementWalk, DropsInAWalkAlwaysMoveOn) {
    TPart part("<list><a v='x'/><a v='1'/><a v='y'><b v='z'/></a><a v='2'><a v='w'/></a></list><next/></root>");
    std::string kept;
    int dropped = 0;
    ForEachChildElement(*part.Reader, [&] {
        ReadOrDrop(
            *part.Reader,
            [&] {
                kept += std::to_string(part.Reader->GetAttributeAsInteger(u"v", 0)) + ",";
                part.Reader->FinishElement();
            },
            [&](const std::u16string&) { ++dropped; });
    });
    EXPECT_EQ(kept, "1,2,");
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(U8(part.Reader->GetLocalName()), "next");
}
