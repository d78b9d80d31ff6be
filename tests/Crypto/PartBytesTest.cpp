// Reading parts whole and building part trees, with missing parts reported or traced.
#include <gtest/gtest.h>

#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Xlsx/PartBytes.h"
#include "Xlsx/ZipBuilder.h"
#include "common/TestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

const std::string Image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
const std::string Drawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
const std::string Vba = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
const std::string Doc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const std::string Custom = "http://example.com/custom";

std::string Rels(const std::string& items) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + items +
           "</Relationships>";
}

// Nothing is escaped here, so an id, type or target holding a quote or an ampersand would break
// the XML.
std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

// The package lives in memory only. Stream must stay declared before Package: members are
// initialised in declaration order, and Package is constructed from Stream.
struct TFixture {
    TMemoryStream Stream;
    TPackageReader Package;
    TFixture()
        : Stream(Build()), Package(Stream) {}
    // Some targets lead nowhere: custom/gone.xml and xl/media/missing.png are named by
    // relationships but are not in the zip, and one target is the literal text NULL. drawing1
    // reaches the missing image twice, directly through rId2 and one level down through rId4 and
    // drawing2.
    static TBytes Build() {
        const std::string zip = BuildZip({
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/></Types>"},
            {"_rels/.rels", Rels(Rel("rId1", Doc, "xl/workbook.xml") + Rel("rId2", Custom, "custom/a.xml") +
                                 Rel("rId3", Custom, "custom/gone.xml"))},
            {"xl/workbook.xml", "<workbook/>"},
            {"xl/_rels/workbook.xml.rels", Rels(Rel("rId1", Vba, "vbaProject.bin"))},
            {"xl/vbaProject.bin", "VBA"},
            {"xl/drawings/drawing1.xml", "<drawing/>"},
            {"xl/drawings/_rels/drawing1.xml.rels",
             Rels(Rel("rId1", Image, "../media/image1.png") + Rel("rId2", Image, "../media/missing.png") +
                  Rel("rId3", Image, "NULL") + Rel("rId4", Drawing, "../drawings/drawing2.xml"))},
            {"xl/drawings/drawing2.xml", "<drawing2/>"},
            {"xl/drawings/_rels/drawing2.xml.rels", Rels(Rel("rId1", Image, "../media/missing.png"))},
            {"xl/media/image1.png", "PNGDATA"},
            {"custom/a.xml", "<a/>"},
        });
        return TBytes(zip.begin(), zip.end());
    }
};

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Gives -1 when f raises nothing. Exceptions of other types pass through and fail the calling
// test.
int32_t PartAdapterError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETabuloXlsAdapterException& e) {
        return e.ErrorCode();
    }
    return -1;
}

const std::u16string Drawing1 = u"/xl/drawings/drawing1.xml";

} // namespace

TEST(PartBytes, ReadsPartsWithReservedHeader) {
    TFixture f;
    TPartBytesReader reader(f.Package, {u"book.xlsx"});
    std::u16string contentType, target;
    EXPECT_EQ(Text(reader.ReadPartBytes(u"", u"/xl/media/image1.png", contentType)), "PNGDATA");
    EXPECT_EQ(contentType, u"image/png");
    // Reserved room before the bytes, which start at the offset.
    const auto withHeader = reader.ReadPartBytes(Drawing1, u"../media/image1.png", contentType, 4, 4);
    // Four reserved bytes and seven of data make eleven; the reserved ones read as zero.
    EXPECT_EQ(Text(withHeader), std::string(4, '\0') + "PNGDATA");
    // Room for eight with the data at offset 2: bytes 0 to 1 are zero, 2 to 8 hold PNGDATA and 9
    // to 14 stay zero, 15 in all.
    EXPECT_EQ(Text(reader.ReadPartBytes(Drawing1, u"../media/image1.png", contentType, 8, 2)),
              std::string(2, '\0') + "PNGDATA" + std::string(6, '\0'));
    // With offset 3 and only 2 bytes reserved, the seven bytes would end at 10 in a buffer of 9,
    // so the offset may not exceed the reserved size.
    EXPECT_THROW(reader.ReadPartBytes(Drawing1, u"../media/image1.png", contentType, 2, 3), ERangeError);

    EXPECT_EQ(Text(reader.ReadRelatedPartBytes(u"/xl/workbook.xml", U16(Vba))), "VBA");
    // The workbook has a VBA relationship but no image one. A type without a relationship gives
    // empty bytes even in this reader, which reports missing parts as errors.
    EXPECT_TRUE(reader.ReadRelatedPartBytes(u"/xl/workbook.xml", U16(Image)).empty());

    EXPECT_EQ(Text(reader.ReadPartBytesByRelId(Drawing1, u"rId1", 0, target, contentType)), "PNGDATA");
    // The target comes back as the relationship spells it, still relative to the drawing.
    EXPECT_EQ(target, u"../media/image1.png");
    // "NULL" targets, unknown ids, empty ids and no current part: empty, nothing raised.
    EXPECT_TRUE(reader.ReadPartBytesByRelId(Drawing1, u"rId3", 0, target, contentType).empty());
    EXPECT_EQ(target, u"NULL");
    EXPECT_TRUE(reader.ReadPartBytesByRelId(Drawing1, u"rId9", 0, target, contentType).empty());
    EXPECT_TRUE(reader.ReadPartBytesByRelId(Drawing1, u"", 0, target, contentType).empty());
    EXPECT_TRUE(reader.ReadPartBytesByRelId(u"", u"rId1", 0, target, contentType).empty());
}

TEST(PartBytes, MissingPartsAreErrorsOrTraced) {
    TFixture f;
    TPartBytesReader strict(f.Package, {u"book.xlsx"});
    std::u16string target, contentType;
    try {
        strict.ReadPartBytesByRelId(Drawing1, u"rId2", 0, target, contentType);
        FAIL();
    } catch (const ETabuloXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 88);
        // The message names the part by its full path: ../media/missing.png taken from
        // /xl/drawings/ gives /xl/media/missing.png.
        EXPECT_EQ(e.Message(), u"The file \"book.xlsx\" doesn't contain the part \"/xl/media/missing.png\".");
    }

    std::vector<std::u16string> traced;
    // The handler is global and the lambda refers to the local vector, so the saved handler has to
    // be put back before the test returns.
    auto saved = TabuloTrace::OnError;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& info) {
        if (auto* m = dynamic_cast<const TXlsxMissingPartError*>(&info)) traced.push_back(m->PartName);
    };
    TPartBytesReader lenient(f.Package, {u"book.xlsx", 16, true});
    EXPECT_TRUE(lenient.ReadPartBytesByRelId(Drawing1, u"rId2", 0, target, contentType).empty());
    EXPECT_TRUE(contentType.empty());
    TabuloTrace::OnError = saved;
    // Traced with the relationships part whose target leads nowhere, which may be what is damaged.
    EXPECT_EQ(traced, (std::vector<std::u16string>{u"xl/drawings/_rels/drawing1.xml.rels"}));
}

// A node holds a part's data, its content type and the relationship that led to it. Going through
// rId4 reaches drawing2, which exists; error 88 comes from the image below it, so the walk follows
// relationships down from the top part.
TEST(PartBytes, PartTrees) {
    TFixture f;
    TPartBytesReader strict(f.Package, {u"book.xlsx"});
    // Built by id, a missing part below is reported...
    EXPECT_EQ(PartAdapterError([&] { strict.GetPartTreeById(Drawing1, u"rId4"); }), 88);
    // An unknown id raises here, while ReadPartBytesByRelId gives empty bytes for one.
    EXPECT_THROW(strict.GetPartTreeById(Drawing1, u"rId7"), Exception);
    auto image = strict.GetPartTreeById(Drawing1, u"rId1");
    EXPECT_EQ(Text(image->Data), "PNGDATA");
    EXPECT_EQ(image->Relationship.Id, u"rId1");

    // ...built by type it is silent, and a missing top part gives an empty node.
    auto trees = strict.GetPartTreesOfType(u"", U16(Custom));
    // An empty source part stands for the package itself, whose _rels/.rels holds two
    // relationships of the custom type, rId2 and rId3.
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(Text(trees[0]->Data), "<a/>");
    EXPECT_EQ(trees[0]->ContentType, u"application/xml");
    EXPECT_TRUE(trees[1]->Data.empty());
    EXPECT_EQ(trees[1]->Relationship.Id, u"rId3");

    const std::u16string skip[] = {U16(Doc)};
    // Leaving out the document type drops rId1 and keeps the two custom relationships, the one
    // without a part included.
    auto others = strict.GetPartTreesExceptTypes(u"", skip);
    EXPECT_EQ(others.size(), 2u);
    EXPECT_TRUE(strict.GetPartTreesOfType(u"", u"none").empty());
}
