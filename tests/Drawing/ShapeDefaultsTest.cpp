// The property tables new shapes start with, the records a drawing group needs before its first
// shape, and the split-menu colours: byte for byte as spreadsheets write them, and picture tables
// that share the picture store the way loaded ones do.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Model/ModelTestUtil.h"
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/DrawingBuilders.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/SaveData.h"

namespace tabulo {
namespace {

using TBytes = std::vector<uint8_t>;

// The record as it is saved: its escher header and body.
TBytes Saved(const TEscherRecord& record) {
    TMemoryDataStream out;
    SaveEscherTree(out, TSaveData{}, record, 0xEC, {});
    TBytes all;
    // A long tree may be saved as several records. Their bodies are joined without the record
    // headers, so the result reads as one unbroken piece.
    for (const auto& r : test::SplitRecords(out.Data())) all.insert(all.end(), r.Body.begin(), r.Body.end());
    return all;
}

// A property table: header (version 3, instance n, 0xF00B, 6n), then the entries as given.
TBytes Table(std::initializer_list<std::pair<uint16_t, uint32_t>> entries) {
    const auto n = static_cast<uint32_t>(entries.size());
    // Six bytes for each entry: a two-byte word and a four-byte value.
    const uint32_t length = 6 * n;
    // The instance shares its first byte with the version: two entries give 0x23, 0x00, then the
    // type and a length of 12. Just the low two length bytes are computed, so a table must stay
    // below 64 KB.
    TBytes b = {uint8_t(3 | (n << 4)), uint8_t(n >> 4), 0x0B, 0xF0, uint8_t(length), uint8_t(length >> 8), 0, 0};
    for (auto [word, value] : entries) {
        // Entries are written low byte first and in the order given, with no sorting, because the
        // order in the saved table is part of what is tested.
        b.push_back(uint8_t(word));
        b.push_back(uint8_t(word >> 8));
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(value >> (8 * i)));
    }
    return b;
}

using TBuilder = std::function<std::unique_ptr<TEscherOPTRecord>(TEscherDwgGroupCache*, TEscherDwgCache*,
                                                                  TEscherContainerRecord*)>;

TEST(ShapeDefaults, TablesOfTheShapeKinds) {
    struct TCase {
        const char* Name;
        // Builders take the group cache, the drawing cache and the parent container, in that
        // order.
        TBuilder Build;
        TBytes Expected;
    };
    const TCase cases[] = {
        {"comment", NewCommentProperties,
         Table({{0x0080, 0}, {0x00BF, 0x00080008}, {0x0158, 0}, {0x0181, 0x08000050}, {0x0183, 0x08000050},
                {0x01BF, 0x00110010}, {0x0201, 0}, {0x023F, 0x00030003}, {0x03BF, 0x000A0002}})},
        {"shape", NewShapeProperties, Table({{0x00BF, 0x00080008}, {0x01BF, 0x00110010}})},
        {"group", NewGroupProperties, Table({{0x0004, 0}, {0x007F, 0x00040004}, {0x03BF, 0}})},
        {"group defaults", NewDefaultProperties,
         Table({{0x00BF, 0x00080008}, {0x0181, 0x08000009}, {0x01C0, 0x08000040}})},
        {"filter arrow", NewFilterArrowProperties,
         Table({{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01FF, 0x00080000}, {0x03BF, 0x00020000}})},
        {"check box", NewCheckBoxProperties,
         Table({{0x007F, 0x01000100}, {0x0080, 0}, {0x0085, 1}, {0x008B, 2}, {0x00BF, 0x001A0008},
                {0x017F, 0x00290029}, {0x0181, 0x08000041}, {0x01BF, 0x00100000}, {0x01C0, 0x08000040},
                {0x01FF, 0x00080000}})},
        {"button", NewButtonProperties,
         Table({{0x007F, 0x01000100}, {0x0080, 0}, {0x0085, 1}, {0x008B, 2}, {0x00BF, 0x001A0008},
                {0x0181, 0x08000043}, {0x0183, 0x08000043}, {0x01BF, 0x00110011}, {0x01C0, 0x08000040},
                {0x03BF, 0x00080008}})},
        {"group box", NewGroupBoxProperties,
         Table({{0x007F, 0x01000100}, {0x0080, 0}, {0x0085, 1}, {0x008B, 2}, {0x00BF, 0x001A0008},
                {0x01BF, 0x00100000}, {0x01C0, 0x08000040}, {0x01FF, 0x00080008}})},
        {"drop-down", NewDropDownProperties,
         Table({{0x007F, 0x01000100}, {0x0085, 1}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040},
                {0x01FF, 0x00080000}})},
        {"list box", NewListBoxProperties,
         Table({{0x007F, 0x01000100}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}})},
        {"label", NewLabelProperties,
         Table({{0x007F, 0x01000100}, {0x0080, 0}, {0x0085, 1}, {0x008B, 2}, {0x00BF, 0x001A0008},
                {0x0181, 0x08000041}, {0x01BF, 0x00100000}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}})},
        {"scroll", NewScrollProperties, Table({{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}})},
        {"chart frame", NewChartFrameProperties,
         Table({{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x0181, 0x0800004E}, {0x01BF, 0x00100010},
                {0x03BF, 0x00020000}})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // These builders need neither caches nor a parent, so null is passed for all three; the
        // picture tables further down do need both caches.
        auto opt = c.Build(nullptr, nullptr, nullptr);
        EXPECT_EQ(Saved(*opt), c.Expected);
        // A built table must count as completely read, with as many bytes loaded as its size says.
        EXPECT_EQ(opt->Loaded, opt->Size);
    }
    // A comment box starts hidden.
    EXPECT_FALSE(NewCommentProperties(nullptr, nullptr, nullptr)->GetVisible());
}

// Just the PNG signature and its IHDR chunk, without pixel data. The bytes are static, so the
// reference stays valid and every picture below has the same content, which is what lets the store
// keep them as one.
const TBytes& Png() {
    static const TBytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R',
                               0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
    return png;
}

TEST(ShapeDefaults, PictureTablesShareTheStore) {
    TDrawingGroup group(0x00EB, 0);
    // Has to run before the builders, since it makes the picture store that they add to.
    group.EnsureGroup();
    // A plain pointer into the group, which keeps ownership, so group must outlive each use of g.
    TEscherDwgGroupCache* g = group.GroupContext.get();
    TEscherDwgCache context;
    context.Reset();

    // Default image settings add nothing to the three entries.
    TImageProperties plain;
    auto first = NewPictureProperties(Png(), TXlsImgType::Png, &plain, nullptr, &context, g, u"");
    // The picture entry holds 1, the number of the picture in the store counted from 1. Its word
    // is 0x4104, which is id 0x104 with the flag 0x4000; lookups such as GetBlip below use the id
    // alone.
    EXPECT_EQ(Saved(*first), Table({{0x4104, 1}, {0x01BF, 0x00010000}, {0x03BF, 0x00080000}}));
    auto second = NewPictureProperties(Png(), TXlsImgType::Png, nullptr, nullptr, &context, g, u"");
    // Equal image bytes do not make a second store entry. The first entry's reference count goes
    // to 2 instead, and both tables point to the same picture.
    ASSERT_EQ(group.BStore()->Count(), 1);
    EXPECT_EQ(group.BStore()->Entry(0)->RefCount(), 2u);
    EXPECT_EQ(first->GetBlip(0x104), second->GetBlip(0x104));
    // The drawing counts its uses of pictures and not the pictures themselves: two here, against
    // one entry in the store.
    EXPECT_EQ(context.Pictures->Count(), 2);

    // Image settings follow in their order; values at their defaults stay out.
    TImageProperties set;
    set.FileName = u"a.png";
    set.Contrast = 0x20000;
    set.PreferRelativeSize = false;
    set.Grayscale = true;
    set.SetCropArea(TCropArea::Create(6553, 0, 0, 0));
    auto third = NewPictureProperties(Png(), TXlsImgType::Png, &set, nullptr, &context, g, u"Picture 3");
    // File name and shape name are kept apart: the first comes from the image settings, the second
    // from the builder's last argument.
    EXPECT_EQ(third->GetPictureName(), u"a.png");
    EXPECT_EQ(third->GetShapeName(), u"Picture 3");
    EXPECT_EQ(third->GetContrast(), 0x20000u);
    EXPECT_FALSE(third->GetPreferRelativeResize());
    EXPECT_TRUE(third->GetPictureGray());
    EXPECT_EQ(third->GetCrop().Top, 6553);
    // Brightness was left at its default, so the table has no entry for it and the lookup returns
    // the fallback, 99.
    EXPECT_EQ(third->GetNumber(ShapeOption::pictureBrightness, 99), 99u);

    // OLE objects not shown as icons keep their relative-resize group at 0.
    auto ole = NewOleObjectProperties(Png(), TXlsImgType::Png, nullptr, nullptr, &context, g, u"", false);
    // The order is not by id: 0x01FF stands before 0x01C0. Sorting the entries while building
    // would break this comparison.
    EXPECT_EQ(Saved(*ole), Table({{0x00BF, 0x00080008}, {0x4104, 1}, {0x010B, 1}, {0x0181, 0x08000041},
                                  {0x0183, 0x08000041}, {0x01FF, 0x00080008}, {0x01C0, 0x08000040}, {0x033F, 0}}));
    // The last argument asks for an icon, and the table then carries a value for fBackground that
    // the plain object's table does not have.
    auto icon = NewOleObjectProperties(Png(), TXlsImgType::Png, nullptr, nullptr, &context, g, u"", true);
    EXPECT_EQ(icon->GetNumber(ShapeOption::fBackground, 0), 0x00100010u);
    auto activeX = NewActiveXProperties(Png(), TXlsImgType::Png, nullptr, nullptr, &context, g, u"");
    EXPECT_EQ(Saved(*activeX), Table({{0x00BF, 0x00080008}, {0x4104, 1}, {0x010B, 1}, {0x0181, 0x08000009},
                                      {0x0183, 0x08000009}, {0x01FF, 0x00080000}}));
    // Six tables refer to the picture by now: three pictures, two OLE objects and the ActiveX
    // control. The store still holds it once.
    EXPECT_EQ(group.BStore()->Entry(0)->RefCount(), 6u);
}

TEST(ShapeDefaults, MandatoryGroupRecords) {
    TDrawingGroup group(0x00EB, 0);
    group.EnsureGroup();
    TEscherContainerRecord* root = group.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Id, 0xF000);
    // The root has exactly four children, and their order matters as much as their presence: the
    // group record, the picture store, the default properties and the split-menu colours.
    ASSERT_EQ(root->Children.Count(), 4);
    EXPECT_EQ(root->Children.Get(0)->Id, 0xF006);
    EXPECT_EQ(root->Children.Get(1)->Id, 0xF001);
    EXPECT_EQ(root->Children.Get(1)->Instance(), 2);
    // BStore() returns the child of the root itself and not a copy, so pictures added through it
    // are saved with the group.
    EXPECT_EQ(root->Children.Get(1), group.BStore());
    // The same bytes as the "group defaults" case above.
    EXPECT_EQ(Saved(*root->Children.Get(2)), Table({{0x00BF, 0x00080008}, {0x0181, 0x08000009}, {0x01C0, 0x08000040}}));
    // An eight-byte header with type 0xF11E and length 0x10 = 16, then four colours of four bytes
    // each.
    EXPECT_EQ(Saved(*root->Children.Get(3)), (TBytes{0x40, 0x00, 0x1E, 0xF1, 0x10, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00,
                                                    0x08, 0x0C, 0x00, 0x00, 0x08, 0x17, 0x00, 0x00, 0x08, 0xF7, 0x00,
                                                    0x00, 0x10}));
    // A complete group stays as it is, and no record sequence may follow it.
    const TBytes before = Saved(*root);
    // A second call must add nothing, because callers may ask for the group before each new shape.
    group.EnsureGroup();
    EXPECT_EQ(Saved(*group.Root()), before);
    // A drawing group record that arrives after the group is complete would be a second group, so
    // loading it throws.
    EXPECT_ANY_THROW(group.LoadRecord(TxBaseRecord(0xEB, before)));
}

// A group loaded without its split-menu record, and one without its default properties, get
// what they miss in its place.
TEST(ShapeDefaults, PartialGroupsAreCompleted) {
    // A group record with a body of 16 bytes, the only child that the loaded root will have.
    const TBytes dgg = {0x00, 0x00, 0x06, 0xF0, 0x10, 0x00, 0x00, 0x00, 2, 0, 0, 0, 1, 0, 0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0};
    // The root's header. The length fits in one byte because the child takes just 24.
    TBytes bytes = {0x0F, 0x00, 0x00, 0xF0, uint8_t(dgg.size()), 0, 0, 0};
    bytes.insert(bytes.end(), dgg.begin(), dgg.end());
    TDrawingGroup group(0x00EB, 0);
    group.LoadRecord(TxBaseRecord(0xEB, bytes));
    group.EnsureGroup();
    TEscherContainerRecord* root = group.Root();
    // Three children were missing, the picture store among them, and have been added behind the
    // loaded record.
    ASSERT_EQ(root->Children.Count(), 4);
    const int32_t ids[] = {0xF006, 0xF001, 0xF00B, 0xF11E};
    // The ids come out in the same order as in a group built from nothing.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(root->Children.Get(i)->Id, ids[i]) << i;
}

TEST(ShapeDefaults, TertiaryRecordEdits) {
    // A tooltip alone: one complex entry and the text with its closing NUL.
    auto hint = TEscherXlsxShapeRecord::NewHintRecord(u"A", nullptr, nullptr, nullptr);
    // In the header 0x13 is version 3 with one entry, and the length 10 is six bytes of entry plus
    // four of text. The entry's word 0xC38D is id 0x38D with 0xC000 set, and its value 4 is the
    // byte length of "A" and its NUL in UTF-16.
    EXPECT_EQ(Saved(*hint), (TBytes{0x13, 0x00, 0x22, 0xF1, 0x0A, 0x00, 0x00, 0x00, 0x8D, 0xC3, 0x04, 0x00, 0x00,
                                    0x00, 'A', 0x00, 0x00, 0x00}));
    EXPECT_EQ(GetHyperlinkHint(*hint), u"A");

    // Entries stay sorted by id, each part at its entry's place among the parts.
    const TBytes low = {1, 2, 3}, high = {9};
    SetTertiaryProperty(*hint, 0x3A9, &high, 0);
    // The last argument is the number of zero bytes appended to the part: three bytes and one zero
    // give a length of 4, while the single byte above gets none and has length 1.
    SetTertiaryProperty(*hint, 0x100, &low, 1);
    EXPECT_EQ(hint->Instance(), 3);
    // Id 0x100 was added last but comes first, and its part moves ahead of the others as well. An
    // entry carries no position, so a reader finds a part by adding up the lengths before it;
    // entries and parts must keep the same order.
    EXPECT_EQ(hint->Data, (TBytes{0x00, 0xC1, 4,    0,    0,    0,    0x8D, 0xC3, 4,   0, 0, 0, 0xA9, 0xC3,
                                  1,    0,    0,    0,    1,    2,    3,    0,    'A', 0, 0, 0, 9}));
    // Three entries of six bytes and parts of 4, 4 and 1 bytes: 18 + 9 = 27.
    EXPECT_EQ(hint->Size, 27);
    SetHyperlinkHint(*hint, u"Tip");
    EXPECT_EQ(GetHyperlinkHint(*hint), u"Tip");
    // An empty tooltip removes its entry and its part; for other ids a null part does the same.
    // The entry count in the header falls from 3 to 1 with them.
    SetHyperlinkHint(*hint, u"");
    SetTertiaryProperty(*hint, 0x100, nullptr, 0);
    EXPECT_EQ(hint->Instance(), 1);
    EXPECT_EQ(hint->Data, (TBytes{0xA9, 0xC3, 1, 0, 0, 0, 9}));
    EXPECT_EQ(GetHyperlinkHint(*hint), u"");
    // A table that claims more entries than it holds is refused.
    hint->Pre = 0x53;
    // In 0x53 the instance is 5, which would need 30 bytes of entries, while the data holds 7. The
    // edit must throw before it reads past the end.
    EXPECT_ANY_THROW(SetHyperlinkHint(*hint, u"x"));
}

// A shape link's tooltip goes into a record of its own right after the shape's table, and leaves
// with the link.
TEST(ShapeDefaults, LinkTooltips) {
    TEscherContainerRecord shape(TEscherRecordHeader::Create(0xF, 0xF004, 0), nullptr, nullptr, nullptr);
    // The table gets the container as its parent, which is how a later edit of the table can reach
    // its siblings.
    shape.Children.Add(NewShapeProperties(nullptr, nullptr, &shape));
    // A second child after the table, so that a new record in between can be told from one
    // appended at the end.
    shape.Children.Add(std::make_unique<TEscherDataRecord>(0, 0xF010, TBytes(18, 0)));
    // The container owns the table. The pointer is used again after a record has been inserted, so
    // an insertion must not move or replace the table.
    auto* opt = static_cast<TEscherOPTRecord*>(shape.Children.Get(0));
    SetClickHyperlink(*opt, TDrawingHyperlink::Create(u"#Sheet1!A1", u"", u"Go there", u"", false, true, false));
    ASSERT_EQ(shape.Children.Count(), 3);
    // Index 1 lies between the table and the data record that used to follow it.
    auto* tertiary = dynamic_cast<TEscherDataRecord*>(shape.Children.Get(1));
    ASSERT_EQ(tertiary->Id, 0xF122);
    EXPECT_EQ(GetHyperlinkHint(*tertiary), u"Go there");
    SetClickHyperlink(*opt, TDrawingHyperlink::Empty());
    EXPECT_EQ(GetHyperlinkHint(*tertiary), u"");
    // Clearing the link empties the tooltip record but does not take it out of the shape, so the
    // pointer from above can still be read here.
    EXPECT_EQ(tertiary->Instance(), 0);
    // The link's own entry is gone from the table entirely, not just set to an empty value.
    EXPECT_EQ(opt->Properties.count(ShapeOption::pihlShape), 0u);
}

} // namespace
} // namespace tabulo
