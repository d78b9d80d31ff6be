// The OBJ and IMDATA pictures of BIFF2-5 files become pictures of the sheet drawing: a bitmap as
// PNG with the bitmap's pixels, a Windows metafile as stored, each with its object's anchor.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Graphics/PictureCodec.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/ImDataPictures.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

using TBytes = std::vector<uint8_t>;

// The picture made by tests/data/OldBiff/make_imdata_fixtures.py: red, green, blue over yellow,
// cyan, white.
const uint8_t Pixels[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 0}, {0, 255, 255}, {255, 255, 255}}};

TBytes Metafile() {
    // Header, SETWINDOWEXT, RECTANGLE, EOF (as the fixture script writes it).
    return {1, 0, 9, 0, 0, 3, 24, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5,  0, 0, 0, 12, 2, 100, 0, 200, 0,
            7, 0, 0, 0, 27, 4, 90, 0, 190, 0, 10, 0, 10, 0, 3, 0, 0, 0, 0, 0};
}

TBytes Body(std::initializer_list<uint8_t> head, const TBytes& data) {
    TBytes b(head);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(OldPictures, BitmapsAndMetafilesOfBiff4And5) {
    for (const char* name : {"imdata-biff4.xls", "imdata-biff5.xls"}) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.Open(test::DataDir() / "OldBiff" / name);
        TEscherBStoreRecord* store = file.Workbook().Globals().DrawingGroup.BStore();
        ASSERT_TRUE(store);
        // The Macintosh picture gives none: a bitmap and a metafile.
        ASSERT_EQ(store->Count(), 2);
        bool bitmap = false, metafile = false;
        for (int32_t i = 0; i < store->Count(); ++i) {
            TXlsImgType kind;
            const TBytes saved = store->Entry(i)->SavePicture(kind);
            if (kind == TXlsImgType::Png) {
                TRgbaImage image;
                ASSERT_TRUE(TPictureCodec::Decode(saved, image));
                ASSERT_EQ(image.Width, 3u);
                ASSERT_EQ(image.Height, 2u);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 3; ++x)
                        EXPECT_EQ(0, std::memcmp(&image.Pixels[size_t(4 * (3 * y + x))], Pixels[y][x], 3)) << x << "," << y;
                bitmap = true;
            } else if (kind == TXlsImgType::Wmf) {
                // Behind the placeable header the store writes, the metafile as stored.
                ASSERT_GT(saved.size(), 22u);
                EXPECT_EQ(TBytes(saved.begin() + 22, saved.end()), Metafile());
                metafile = true;
            }
        }
        EXPECT_TRUE(bitmap && metafile);
    }
}

TEST(OldPictures, ObjectsAndPictureKinds) {
    TMsObj95 obj;
    obj.Body.assign(26, 0);
    for (auto [type, expected] : {std::pair{8, 8}, {9, 9}, {10, -1}, {20, 20}, {21, -1}}) {
        obj.Body[4] = uint8_t(type);
        EXPECT_EQ(obj.ObjectType(), expected) << type;
    }
    // Flags at 8: bit 2 moves with cells, bit 1 sizes with them.
    for (auto [flags, type] : {std::pair{0, 3}, {2, 3}, {4, 2}, {6, 0}}) {
        obj.Body[8] = uint8_t(flags);
        EXPECT_EQ(obj.GetAnchor().AnchorType, type) << flags;
    }
    EXPECT_TRUE(TMsObj95{TBytes(20, 0)}.GetAnchor().IsEmpty());

    const TBytes meta = Metafile();
    EXPECT_EQ(ImData::PictureKind(Body({2, 0, 1, 0, 0, 0, 0, 0}, meta)), TXlsImgType::Wmf);
    EXPECT_EQ(ImData::PictureKind(Body({2, 0, 2, 0, 0, 0, 0, 0}, meta)), TXlsImgType::Unknown);
    EXPECT_EQ(ImData::PictureKind(Body({9, 0, 1, 0, 0, 0, 0, 0}, {})), TXlsImgType::Png);
    EXPECT_EQ(ImData::PictureKind(TBytes{9, 0, 1}), TXlsImgType::Unknown);
    // The metafile runs on in the CONTINUE records, after the 8-byte picture header.
    TBytes first = Body({2, 0, 1, 0, 0, 0, 0, 0, 8, 0, 200, 0, 100, 0, 0, 0}, TBytes(meta.begin(), meta.begin() + 10));
    auto more = MakeRecord<TContinueRecord>(0x003C, TBytes(meta.begin() + 10, meta.end()));
    EXPECT_EQ(ImData::GetPictureBytes(first, more.get()), meta);
    // A bitmap the decoder cannot read gives nothing.
    EXPECT_TRUE(ImData::GetPictureBytes(Body({9, 0, 1, 0, 4, 0, 0, 0}, {1, 2, 3, 4}), nullptr).empty());
}
