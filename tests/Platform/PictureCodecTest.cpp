#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Graphics/PictureCodec.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream f(test::DataDir() / "Pictures" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Put16(std::vector<uint8_t>& d, size_t p, uint32_t v) {
    d[p] = static_cast<uint8_t>(v), d[p + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& d, size_t p, uint32_t v) {
    Put16(d, p, v & 0xFFFF), Put16(d, p + 2, v >> 16);
}

// A bitmap file with a 40-byte header and a two-entry palette, for hand-made pixel data.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> d(14 + 40 + 8, 0);
    d[0] = 'B', d[1] = 'M';
    Put32(d, 10, static_cast<uint32_t>(d.size()));
    Put32(d, 14, 40);
    Put32(d, 18, static_cast<uint32_t>(width));
    Put32(d, 22, static_cast<uint32_t>(height));
    Put16(d, 26, 1);
    Put16(d, 28, bits);
    Put32(d, 30, compression);
    Put32(d, 46, 2);
    d[54] = 0x10, d[55] = 0x20, d[56] = 0x30; // palette 0: blue 0x10, green 0x20, red 0x30
    d[58] = 0xFF, d[59] = 0xFF, d[60] = 0xFF; // palette 1: white
    d.insert(d.end(), pixels.begin(), pixels.end());
    Put32(d, 2, static_cast<uint32_t>(d.size()));
    return d;
}

} // namespace

TEST(PictureCodec, BitmapsRoundTripAndRle) {
    TRgbaImage image;
    image.Width = 3, image.Height = 2;
    image.Pixels = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
    TRgbaImage back;
    ASSERT_TRUE(TPictureCodec::Decode(TPictureCodec::EncodeBmp(image), back));
    EXPECT_EQ(back.Pixels.size(), image.Pixels.size());
    // A 32-bit bitmap without colour masks carries no alpha.
    for (size_t i = 0; i < image.Pixels.size(); ++i)
        EXPECT_EQ(back.Pixels[i], i % 4 == 3 ? 255 : image.Pixels[i]) << i;
    ASSERT_TRUE(TPictureCodec::Decode(TPictureCodec::EncodePng(image), back));
    EXPECT_EQ(back.Pixels, image.Pixels);

    // RLE8: a run of three palette-1 pixels, end of line, three literal pixels (padded to a word),
    // end of bitmap.
    const auto rle = Bitmap(4, 2, 8, 1, {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1});
    ASSERT_TRUE(TPictureCodec::Decode(rle, back));
    ASSERT_EQ(back.Width, 4u);
    const uint8_t* bottom = back.Pixels.data() + 4 * 4;
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[8 + 3], 255);
    EXPECT_EQ(bottom[12 + 3], 0); // never drawn: transparent
    EXPECT_EQ(back.Pixels[0], 0x30);
    EXPECT_EQ(back.Pixels[4], 255);
    EXPECT_EQ(back.Pixels[8], 0x30);
    EXPECT_EQ(back.Pixels[12 + 3], 0);

    // 1-bit rows padded to four bytes, bottom-up.
    const auto mono = Bitmap(2, 2, 1, 0, {0x40, 0, 0, 0, 0x80, 0, 0, 0});
    ASSERT_TRUE(TPictureCodec::Decode(mono, back));
    EXPECT_EQ(back.Pixels[0], 255);    // top row comes last: 1, 0
    EXPECT_EQ(back.Pixels[4], 0x30);
    EXPECT_EQ(back.Pixels[8], 0x30);   // bottom row: 0, 1
    EXPECT_EQ(back.Pixels[12], 255);
}

TEST(PictureCodec, RefusesDamagedAndOversizedPictures) {
    TRgbaImage image;
    EXPECT_FALSE(TPictureCodec::Decode(Bitmap(100000, 100000, 24, 0, {}), image));
    EXPECT_FALSE(TPictureCodec::Decode(Bitmap(4, 4, 24, 0, {1, 2, 3}), image)); // rows missing
    EXPECT_FALSE(TPictureCodec::Decode(Bitmap(4, -4, 8, 1, {0, 1}), image));  // top-down RLE
    EXPECT_FALSE(TPictureCodec::Decode(Bitmap(4, 4, 7, 0, std::vector<uint8_t>(64)), image));
    EXPECT_TRUE(image.Pixels.empty());
    // A GIF declaring a 65535 x 65535 screen.
    std::vector<uint8_t> gif = ReadFixture("palette.gif");
    ASSERT_GT(gif.size(), 10u);
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    EXPECT_FALSE(TPictureCodec::Decode(gif, image));
    EXPECT_FALSE(TPictureCodec::Decode(std::vector<uint8_t>{}, image));

    // Every truncation of every fixture decodes or fails cleanly.
    for (const char* name : {"palette.gif", "rgb.tif", "rgb_lzw.tif", "rgba.tif", "palette8.bmp", "rgb24.bmp",
                             "rgba.expected.png"}) {
        const std::vector<uint8_t> data = ReadFixture(name);
        ASSERT_FALSE(data.empty()) << name;
        ASSERT_TRUE(TPictureCodec::Decode(data, image)) << name;
        for (size_t n = 0; n < data.size(); n += (n < 64 ? 1 : 7))
            TPictureCodec::Decode(std::span<const uint8_t>(data).first(n), image);
    }
}
