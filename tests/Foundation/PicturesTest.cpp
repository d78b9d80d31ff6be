/*
 * Checks picture recognition by leading bytes, conversion to PNG, the reading of JPEG orientation,
 * and the rebuilding of bitmap headers. Conversions are judged by decoding the result and
 * comparing pixels with a stored PNG, because encoded bytes may differ for the same picture.
 * Header tests instead build small byte buffers by hand and patch single fields, so each expected
 * offset can be worked out from the layout. Malformed and shortened input appears throughout, and
 * the expected answer is a neutral result, a refusal or an exception, depending on the function.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Platform/Graphics/PictureCodec.h"
#include "Source/Core/Foundation/ImageUtils.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

TBytes ReadFixture(const std::string& name) {
    std::ifstream f(test::DataDir() / "Pictures" / name, std::ios::binary);
    // A non-fatal check, since the fatal macros cannot be used in a function that returns a value.
    // A missing fixture is reported here and then yields empty data.
    EXPECT_TRUE(f.good()) << name;
    return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Pixels equal within tolerance; the colour of a fully transparent pixel does not count.
void ExpectSamePixels(const TRgbaImage& actual, const TRgbaImage& expected, int tolerance = 0) {
    // These checks are fatal so that the loop below does not index past the end of a smaller
    // image.
    ASSERT_EQ(actual.Width, expected.Width);
    ASSERT_EQ(actual.Height, expected.Height);
    ASSERT_EQ(actual.Pixels.size(), expected.Pixels.size());
    int differences = 0;
    // Four bytes make a pixel, with alpha as the last.
    for (size_t i = 0; i < actual.Pixels.size(); i += 4) {
        if (actual.Pixels[i + 3] == 0 && expected.Pixels[i + 3] == 0) continue;
        for (size_t k = 0; k < 4; ++k)
            if (std::abs(actual.Pixels[i + k] - expected.Pixels[i + k]) > tolerance) ++differences;
    }
    EXPECT_EQ(differences, 0);
}

TRgbaImage DecodeOrFail(const TBytes& data) {
    TRgbaImage image;
    // After a failed decode the image is still returned, so a size mismatch may follow as a second
    // failure.
    EXPECT_TRUE(TPictureCodec::Decode(data, image));
    return image;
}

} // namespace

TEST(Pictures, KindsBySignature) {
    struct Case {
        TBytes data;
        int64_t pos;
        TXlsImgType kind;
    };
    TBytes emf(48, 0);
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; // another kind at the start
    std::copy(std::begin(png), std::end(png), emf.begin());
    // The EMF mark sits at offset 40, not at the start, so it has to be looked for before the PNG
    // signature in the first bytes decides the kind. With nothing after the mark, as in the
    // shortened copy, PNG wins.
    emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
    TBytes emfShort(emf.begin(), emf.begin() + 44); // nothing after the signature
    const Case cases[] = {
        {{0xFF, 0xD8, 0xFF}, 0, TXlsImgType::Unknown}, // no longer than the signature
        {{0xFF, 0xD8, 0xFF, 0xE0}, 0, TXlsImgType::Jpeg},
        {{0, 0xFF, 0xD8, 0xFF, 0xE0}, 1, TXlsImgType::Jpeg},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0}, 0, TXlsImgType::Png},
        {{0xD7, 0xCD, 0xC6, 0x9A, 0}, 0, TXlsImgType::Wmf},
        {{'B', 'M', 0}, 0, TXlsImgType::Bmp},
        {{'M', 'M', 0, 42, 0}, 0, TXlsImgType::Tiff},
        {{'I', 'I', 42, 0, 0}, 0, TXlsImgType::Tiff},
        {{'G', 'I', 'F', '8'}, 0, TXlsImgType::Gif},
        {{'G', 'I', 'F'}, 0, TXlsImgType::Unknown},
        {{'x', 'y', 'z', 'w'}, 0, TXlsImgType::Unknown},
        {{'B', 'M', 0}, 5, TXlsImgType::Unknown},
        {{'B', 'M', 0}, -1, TXlsImgType::Unknown},
        {emf, 0, TXlsImgType::Emf},
        {emfShort, 0, TXlsImgType::Png},
    };
    // A start position beyond the data or below zero gives Unknown and does not throw.
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtils::DetectPictureFormat(c.data, c.pos), c.kind) << "case " << (&c - cases);
    EXPECT_EQ(ImageUtils::DetectPictureFormatAtStart(ReadFixture("palette.gif")), TXlsImgType::Gif);
}

TEST(Pictures, GifAndTiffBecomePngWithTheSamePixels) {
    for (const char* name : {"palette.gif", "rgb.tif", "rgb_lzw.tif", "rgba.tif", "palette8.bmp"}) {
        SCOPED_TRACE(name);
        std::string base = name;
        base = base.substr(0, base.find('.'));
        // The LZW file holds the same picture as the other one, so both share one expected image.
        if (base == "rgb_lzw") base = "rgb";
        TBytes data = ReadFixture(name);
        TXlsImgType kind = ImageUtils::DetectPictureFormatAtStart(data);
        // The data and the kind are both replaced in place, and the checks below confirm that they
        // still match each other.
        ImageUtils::NormalizePictureData(data, kind, false);
        EXPECT_EQ(kind, TXlsImgType::Png);
        EXPECT_EQ(ImageUtils::DetectPictureFormatAtStart(data), TXlsImgType::Png);
        // libtiff premultiplies alpha on reading; taking it back out may be one step off.
        ExpectSamePixels(DecodeOrFail(data), DecodeOrFail(ReadFixture(base + ".expected.png")),
                         base == "rgba" ? 1 : 0);
    }
}

TEST(Pictures, NormalizeKeepsWhatWorkbooksHold) {
    TBytes jpeg = ReadFixture("no_exif.jpg");
    TXlsImgType kind = TXlsImgType::Jpeg;
    const TBytes original = jpeg;
    ImageUtils::NormalizePictureData(jpeg, kind, false);
    EXPECT_EQ(kind, TXlsImgType::Jpeg);
    // A JPEG must come through byte for byte; encoding it again would lose quality.
    EXPECT_EQ(jpeg, original);

    // A bitmap of at most 24 bits stays one when bitmaps are kept.
    TBytes bmp = ReadFixture("rgb24.bmp");
    kind = TXlsImgType::Bmp;
    ImageUtils::NormalizePictureData(bmp, kind, true);
    EXPECT_EQ(kind, TXlsImgType::Bmp);
    // The same buffer is used again: the first call left it a bitmap, so only the changed flag
    // makes it a PNG now.
    ImageUtils::NormalizePictureData(bmp, kind, false);
    EXPECT_EQ(kind, TXlsImgType::Png);
    ExpectSamePixels(DecodeOrFail(bmp), DecodeOrFail(ReadFixture("rgb.expected.png")));

    // A 32-bit bitmap becomes PNG even when bitmaps are kept.
    TRgbaImage image = DecodeOrFail(ReadFixture("rgba.expected.png"));
    TBytes bmp32 = TPictureCodec::EncodeBmp(image);
    // Confirms that the encoder really wrote more than 24 bits; otherwise the conversion below
    // would test the wrong rule.
    EXPECT_TRUE(ImageUtils::BmpHasMoreThan24Bits(bmp32, 0));
    kind = TXlsImgType::Bmp;
    ImageUtils::NormalizePictureData(bmp32, kind, true);
    EXPECT_EQ(kind, TXlsImgType::Png);

    // Unreadable pictures raise core error 47 and stay as they were.
    for (TBytes bad : {TBytes{'G', 'I', 'F', '8', '9', 'a', 1, 2}, TBytes{'n', 'o', 'p', 'e'},
                       TBytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}}) {
        TBytes data = bad;
        kind = ImageUtils::DetectPictureFormatAtStart(data);
        const TXlsImgType before = kind;
        try {
            ImageUtils::NormalizePictureData(data, kind, false);
            ADD_FAILURE() << "no exception";
        } catch (const ETabuloCoreException& e) {
            EXPECT_EQ(e.ErrorCode(), 47);
            EXPECT_EQ(e.Message(), u"Image is invalid.");
        }
        // The conversion must not write to its arguments before it has succeeded, or a caller that
        // catches the error is left with damaged data.
        EXPECT_EQ(data, bad);
        EXPECT_EQ(kind, before);
    }
    TBytes out;
    // Unlike NormalizePictureData, this call reports an unknown picture through the kind and an
    // empty output, without an exception.
    ImageUtils::ConvertPictureToPng(TBytes{'x'}, out, kind);
    EXPECT_EQ(kind, TXlsImgType::Unknown);
    EXPECT_TRUE(out.empty());
}

TEST(Pictures, JpegOrientation) {
    EXPECT_EQ(ImageUtils::GetJpegOrientation(ReadFixture("orientation6.jpg")), TJpegOrientation::Rotate90);
    // The enumeration starts at zero while EXIF counts from one, so EXIF 6 is stored as 5 and 8 as
    // 7.
    EXPECT_EQ(static_cast<int>(ImageUtils::GetJpegOrientation(ReadFixture("orientation6.jpg"))), 5);
    EXPECT_EQ(static_cast<int>(ImageUtils::GetJpegOrientation(ReadFixture("orientation8.jpg"))), 7);
    EXPECT_EQ(ImageUtils::GetJpegOrientation(ReadFixture("orientation1.jpg")), TJpegOrientation::Normal);
    EXPECT_EQ(ImageUtils::GetJpegOrientation(ReadFixture("no_exif.jpg")), TJpegOrientation::Normal);

    // Little-endian EXIF, directly after the start marker; then the same cut short at every length.
    const TBytes le = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  // APP1
                       'I', 'I', 42, 0, 8, 0, 0, 0,                                   // TIFF header
                       2, 0,                                                          // two entries
                       0x0F, 0x01, 2, 0, 1, 0, 0, 0, 'x', 0, 0, 0,                    // another tag
                       0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,                      // orientation 3
                       0xFF, 0xD9};
    EXPECT_EQ(ImageUtils::GetJpegOrientation(le), TJpegOrientation::Rotate180);
    // The loop leaves out only cuts inside the closing end marker, which the orientation does not
    // depend on. Each shorter prefix lacks some of the tag's entry or what comes before it.
    for (size_t n = 0; n < le.size() - 2; ++n)
        EXPECT_NE(ImageUtils::GetJpegOrientation(TByteSpan(le).first(n)), TJpegOrientation::Rotate180) << n;
    TBytes wrongType = le;
    // Byte 36 is the low byte of the type in the second entry: 12 bytes up to the TIFF header, 8
    // for it, 2 for the count, 12 for the first entry, then 2 for the tag.
    wrongType[36] = 4; // orientation stored as LONG
    EXPECT_EQ(ImageUtils::GetJpegOrientation(wrongType), TJpegOrientation::Normal);
    TBytes hugeOffset = le;
    // Bytes 16 to 19 hold the directory offset, lowest byte first, so it becomes 0x7F0000FF, far
    // beyond the data.
    hugeOffset[16] = 0xFF, hugeOffset[19] = 0x7F;
    EXPECT_EQ(ImageUtils::GetJpegOrientation(hugeOffset), TJpegOrientation::Normal);
    // A frame marker before any APP1 ends the search.
    const TBytes sof = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    EXPECT_EQ(ImageUtils::GetJpegOrientation(sof), TJpegOrientation::Normal);
}

TEST(Pictures, BitmapHeaders) {
    // An 8-bit bitmap with a 40-byte header and a full palette: pixels at 14 + 40 + 1024.
    TBytes dib(8 + 40 + 1024 + 16, 0);
    // The header starts at offset 8, so code that ignores the start position reads zeros. From
    // there the size is at 0, width at 4, height at 8, planes at 12 and bits per pixel at 14.
    BitOps::SetCardinal(dib, 8, 40);
    BitOps::SetCardinal(dib, 8 + 4, 4);
    BitOps::SetCardinal(dib, 8 + 8, 4);
    BitOps::SetWord(dib, 8 + 12, 1);
    BitOps::SetWord(dib, 8 + 14, 8);
    TBytes bmp = ImageUtils::DibToBmp(dib, 8);
    // The 14-byte file header is added and the 8 bytes before the start position are left out.
    ASSERT_EQ(bmp.size(), 14 + dib.size() - 8);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(BitOps::GetInt32(bmp, 2), static_cast<int32_t>(bmp.size()));
    EXPECT_EQ(BitOps::GetInt32(bmp, 6), 0);
    // The pixel offset is 14 + 40 + 256 palette entries of 4 bytes = 1078.
    EXPECT_EQ(BitOps::GetInt32(bmp, 10), 1078);
    EXPECT_EQ(ImageUtils::GetDibBitCount(dib, 8), 8);
    EXPECT_FALSE(ImageUtils::BmpHasMoreThan24Bits(bmp, 0));

    // Colours used count: a 4-colour palette.
    BitOps::SetCardinal(dib, 8 + 32, 4);
    // A nonzero count of used colours replaces the 256 implied by 8 bits, so the palette takes 4 *
    // 4 = 16 bytes.
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(dib, 8), 10), 14 + 40 + 16);
    // 16 bits per pixel: no palette (not 65536 entries).
    BitOps::SetCardinal(dib, 8 + 32, 0);
    BitOps::SetWord(dib, 8 + 14, 16);
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(dib, 8), 10), 14 + 40);
    // 16 bits with colour masks after a 40-byte header.
    BitOps::SetCardinal(dib, 8 + 16, 3);
    // Compression value 3 means bit fields: three 4-byte masks lie between the header and the
    // pixels.
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(dib, 8), 10), 14 + 40 + 12);
    // A palette the data do not hold: the offset stops at the end of the data.
    TBytes cut(dib.begin(), dib.begin() + 8 + 40 + 100);
    BitOps::SetCardinal(cut, 8 + 16, 0);
    BitOps::SetWord(cut, 8 + 14, 8);
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(cut, 8), 10), 14 + 40 + 100);
    // Adding 14 to this header size would wrap around in 32 bits and give a small, plausible
    // offset; the result must still stop at the end of the data.
    BitOps::SetCardinal(cut, 8, 0xFFFFFFF0u);
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(cut, 8), 10), 14 + 40 + 100);
    // A core header: 3-byte palette entries.
    TBytes core(12 + 48, 0);
    // This header is 12 bytes long and keeps its bit count at offset 10. Four bits give 16
    // colours, and 16 * 3 = 48 palette bytes.
    BitOps::SetCardinal(core, 0, 12);
    BitOps::SetWord(core, 10, 4);
    EXPECT_EQ(BitOps::GetInt32(ImageUtils::DibToBmp(core, 0), 10), 14 + 12 + 48);
    EXPECT_EQ(ImageUtils::GetDibBitCount(core, 0), 4);
    // The buffer has 60 bytes, so position 61 lies past its end.
    EXPECT_THROW(ImageUtils::DibToBmp(core, 61), ERangeError);
    EXPECT_THROW(ImageUtils::DibToBmp(TBytes{1, 2}, 0), ERangeError);
    EXPECT_THROW(ImageUtils::GetDibBitCount(TBytes{40, 0, 0}, 0), ERangeError);
    EXPECT_THROW(ImageUtils::BmpHasMoreThan24Bits(TBytes{'B', 'M'}, 0), ERangeError);
}

TEST(Pictures, BitmapToCoreHeader) {
    const TBytes bmp = ReadFixture("rgb24.bmp");
    TMemoryStream out;
    ASSERT_TRUE(ImageUtils::BmpToCoreDib(bmp, out));
    const TBytes& core = out.Bytes();
    // The info header follows the 14-byte file header and begins with its own size.
    const uint32_t headerSize = BitOps::GetCardinal(bmp, 14);
    // Only the headers change: the file header goes, the info header shrinks to 12 bytes, and the
    // pixel bytes keep their number.
    ASSERT_EQ(core.size(), 12 + bmp.size() - 14 - headerSize);
    EXPECT_EQ(BitOps::GetCardinal(core, 0), 12u);
    EXPECT_EQ(BitOps::GetWord(core, 4), 23);
    EXPECT_EQ(BitOps::GetWord(core, 6), 17);
    EXPECT_EQ(BitOps::GetWord(core, 8), 1);
    EXPECT_EQ(BitOps::GetWord(core, 10), 24);
    // Made back into a bitmap file, it shows the same picture.
    ExpectSamePixels(DecodeOrFail(ImageUtils::DibToBmp(core, 0)), DecodeOrFail(ReadFixture("rgb.expected.png")));

    TBytes tall = bmp;
    // Offset 22 is the height in the file. 40000 would fit an unsigned 16-bit field but not a
    // signed one, and it is refused.
    BitOps::SetCardinal(tall, 22, 40000);
    TMemoryStream none;
    EXPECT_FALSE(ImageUtils::BmpToCoreDib(tall, none));
    TBytes topDown = bmp;
    // A negative height means rows stored from the top down, which the 16-bit height of the core
    // header cannot express.
    BitOps::SetCardinal(topDown, 22, static_cast<uint32_t>(-17));
    EXPECT_FALSE(ImageUtils::BmpToCoreDib(topDown, none));
    TBytes tiny = bmp;
    BitOps::SetWord(tiny, 14, 11);
    EXPECT_FALSE(ImageUtils::BmpToCoreDib(tiny, none));
    // One stream served all three refusals, so a size of zero shows that none of them wrote a
    // partial header.
    EXPECT_EQ(none.Size(), 0);
}
