// Picture-store entries name the kind of the picture record they hold, and write the picture as a
// file of that kind: QuickDraw pictures of workbooks saved on a Macintosh included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"

using namespace tabulo;

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A QuickDraw picture as such files hold it: size, frame, then opcodes; the bytes only have to
// come back unchanged.
std::vector<uint8_t> Pict() {
    std::vector<uint8_t> p = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20, 0x00, 0x11, 0x02, 0xFF};
    for (int i = 0; i < 40; ++i) p.push_back(static_cast<uint8_t>(i * 7));
    p.push_back(0x00);
    p.push_back(0xFF);
    return p;
}

// A store entry as a Macintosh workbook writes it: btWin32 names the metafile kind Windows is to
// show (WMF), btMacOS the QuickDraw picture; the picture record is a PICT record with one or two
// ids, its metafile header and the picture compressed (or stored).
std::unique_ptr<TEscherBSERecord> MacEntry(const std::vector<uint8_t>& picture, bool twoIds, bool compressed) {
    std::vector<uint8_t> body(twoIds ? 32 : 16, 0xAB);
    const std::vector<uint8_t> stored = compressed ? CompressPicture(picture, true) : picture;
    PutU32(body, static_cast<uint32_t>(picture.size()));
    for (uint32_t v : {0u, 0u, 32u, 32u, 406400u, 406400u}) PutU32(body, v);
    PutU32(body, static_cast<uint32_t>(stored.size()));
    body.push_back(compressed ? 0 : 0xFE);
    body.push_back(0xFE);
    body.insert(body.end(), stored.begin(), stored.end());
    std::vector<uint8_t> header(36, 0);
    header[0] = 3;
    header[1] = 4;
    std::memcpy(header.data() + 2, body.data(), 16);
    const int64_t size = 36 + 8 + static_cast<int64_t>(body.size());
    std::vector<uint8_t> pictureHeader(8);
    TEscherRecordHeader{(twoIds ? 0x543 : 0x542) << 4, 0xF01C, static_cast<int64_t>(body.size())}.Write(
        pictureHeader.data());
    auto entry = std::make_unique<TEscherBSERecord>(TEscherRecordHeader::Create(2 | (3 << 4), EscherIds::BSE, size),
                                                    nullptr, nullptr, nullptr);
    entry->SetPictureData(header, pictureHeader, body);
    return entry;
}

} // namespace

TEST(PictureKinds, MacintoshPicturesAreKeptAsPictInflated) {
    const std::vector<uint8_t> pict = Pict();
    for (bool twoIds : {false, true})
        for (bool compressed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "two ids " << twoIds << ", compressed " << compressed);
            const auto entry = MacEntry(pict, twoIds, compressed);
            EXPECT_EQ(entry->PictureKind(), TXlsImgType::Pict);
            TXlsImgType kind = TXlsImgType::Unknown;
            EXPECT_EQ(entry->SavePicture(kind), pict);
            EXPECT_EQ(kind, TXlsImgType::Pict);
        }
}

TEST(PictureKinds, TheRecordTypeNamesTheKind) {
    struct TCase {
        int32_t RecordType;
        TXlsImgType Kind;
    };
    const TCase cases[] = {{0xF01A, TXlsImgType::Emf},  {0xF01B, TXlsImgType::Wmf},  {0xF01C, TXlsImgType::Pict},
                           {0xF01D, TXlsImgType::Jpeg}, {0xF02A, TXlsImgType::Jpeg}, {0xF01E, TXlsImgType::Png},
                           {0xF01F, TXlsImgType::Bmp},  {0xF029, TXlsImgType::Tiff}, {0xF018, TXlsImgType::Unknown},
                           {0xF007, TXlsImgType::Unknown}};
    for (const TCase& c : cases) {
        EXPECT_EQ(PictureKindOfBlipRecord(c.RecordType), c.Kind) << std::hex << c.RecordType;
    }
    // A store entry built for a kind writes a record that names it again.
    for (TXlsImgType kind : {TXlsImgType::Emf, TXlsImgType::Wmf, TXlsImgType::Pict}) {
        std::vector<uint8_t> bytes(64, 1);
        if (kind == TXlsImgType::Emf) std::memcpy(bytes.data() + 40, " EMF", 4);
        EXPECT_EQ(BuildBlipStoreEntry(bytes, kind, nullptr, nullptr)->PictureKind(), kind);
    }
}
