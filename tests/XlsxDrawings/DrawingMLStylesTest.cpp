// What the shapes of a package keep on their property tables from their DrawingML form: scheme
// colours resolved through the theme (the placeholder through the style), fonts and effects; and
// pictures of the metafile kinds other writers store.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherAnchors.h"
#include "Source/XlsAdapter/Drawing/EscherGroupRecords.h"
#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/OptDrawingML.h"
#include "Source/XlsAdapter/Drawing/ShapeProperties.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/Model/SheetList.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"
#include "common/TestUtil.h"

using namespace tabulo;

namespace {

struct TOpened {
    TXlsFile File;
    explicit TOpened(const char* name) {
        TMemoryStream stream(test::ReadFileBytes(test::DataDir() / "XlsxDrawings" / name));
        File.Open(stream);
    }
    // The property tables of the first sheet's top-level shapes, in anchor order.
    std::vector<TEscherOPTRecord*> Tables() {
        std::vector<TEscherOPTRecord*> out;
        TDrawing* d = File.Workbook().Sheets().GetSheet(0)->Drawing.get();
        if (!d || !d->Context.Anchors) return out;
        for (int32_t i = 0; i < d->Context.Anchors->Count(); ++i) {
            auto* shape = dynamic_cast<TEscherSpContainerRecord*>(d->Context.Anchors->Items(i)->FindRoot());
            out.push_back(shape ? shape->Opt() : nullptr);
        }
        return out;
    }
};

constexpr int32_t FillColor = 0x181, LineColor = 0x1C0;

} // namespace

// The workbook failed to open with core error 165 before: bg1, tx1, bg2 and tx2 had no slot of the
// scheme, and phClr outside a theme style none either.
TEST(DrawingMLStyles, SchemeColoursOfFillsAndLines) {
    TOpened book("scheme-colors.xlsx");
    const auto tables = book.Tables();
    ASSERT_EQ(tables.size(), 3u);
    // 0x00BBGGRR of the workbook's Office theme: lt1 white, dk1 black, lt2 EEECE1, dk2 1F497D,
    // accent2 C0504D, accent6 F79646.
    struct TCase {
        uint32_t Fill, Line;
    };
    const TCase cases[] = {{0xFFFFFF, 0x000000}, {0x7D491F, 0xE1ECEE}, {0x4D50C0, 0x4696F7}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(tables[i], nullptr);
        EXPECT_EQ(tables[i]->GetNumber(FillColor, 0xDEAD), cases[i].Fill) << "shape " << i;
        EXPECT_EQ(tables[i]->GetNumber(LineColor, 0xDEAD), cases[i].Line) << "shape " << i;
    }
    // The theme look-up itself: the second names stand for the first four slots.
    for (int32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(book.File.GetThemeColor(256 + slot).ToUIColor(&book.File).ARGB,
                  book.File.GetThemeColor(slot).ToUIColor(&book.File).ARGB);
}

// A colour carrying a legacy palette index takes the workbook's palette entry, the palette as the
// styles part changed it (index 10 is 123456 there); an index without an entry (64) the colour it
// qualifies. Every one of them read black before, in shapes and in charts alike.
TEST(DrawingMLStyles, LegacyPaletteIndexesTakeTheWorkbooksPalette) {
    TOpened book("legacy-colors.xlsx");
    // The text boxes by their shape ids (the drawing part's order): which of the anchors the
    // chart's comes before is the loader's business.
    std::map<int32_t, TEscherOPTRecord*> boxes;
    TDrawing* d = book.File.Workbook().Sheets().GetSheet(0)->Drawing.get();
    ASSERT_TRUE(d && d->Context.Anchors);
    for (int32_t i = 0; i < d->Context.Anchors->Count(); ++i) {
        auto* shape = dynamic_cast<TEscherSpContainerRecord*>(d->Context.Anchors->Items(i)->FindRoot());
        ASSERT_TRUE(shape && shape->Sp());
        if (shape->Sp()->ShapeType() == 202) boxes[shape->Sp()->ShapeId()] = shape->Opt();
    }
    ASSERT_EQ(boxes.size(), 4u);
    const uint32_t bgr[] = {0x000000, 0xFFFFFF, 0x563412, 0x554433};
    size_t i = 0;
    for (const auto& [id, table] : boxes) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetNumber(FillColor, 0xDEAD), bgr[i]) << "shape " << id;
        ++i;
    }
    // What the dump shows: the text boxes' fills, then the chart series'.
    TModelDumpOptions options;
    std::ostringstream out;
    ASSERT_TRUE(DumpWorkbookFile(test::DataDir() / "XlsxDrawings" / "legacy-colors.xlsx", u"legacy-colors.xlsx",
                                 std::nullopt, options, out));
    const std::string dump = out.str();
    const std::regex solid(R"re("fill":\{"kind":"solid","color":"([0-9A-F]{6})")re");
    std::vector<std::string> colors;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), solid); it != std::sregex_iterator(); ++it)
        colors.push_back((*it)[1]);
    const std::vector<std::string> expected = {"000000", "FFFFFF", "123456", "334455"};
    ASSERT_EQ(colors.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(colors.begin(), colors.begin() + 4), expected);
    EXPECT_EQ(std::vector<std::string>(colors.begin() + 4, colors.end()), expected);
}

TEST(DrawingMLStyles, FontsAndEffectsStayOnTheTable) {
    TOpened book("fonts-effects.xlsx");
    const auto tables = book.Tables();
    ASSERT_EQ(tables.size(), 4u);
    std::vector<const TOptDrawingML*> ml;
    for (auto* t : tables) {
        ASSERT_NE(t, nullptr);
        ml.push_back(FindDrawingML(*t));
        ASSERT_NE(ml.back(), nullptr);
    }
    // Run fonts: typeface, size in hundredths of a point, bold and italic.
    struct TRunCase {
        const char16_t* Latin;
        int32_t Size;
        bool Bold, Italic;
    };
    const TRunCase runs[] = {{u"Georgia", 1400, true, false}, {u"Courier New", 900, false, true}};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(ml[i]->XlsxFont, nullptr);
        EXPECT_EQ(ml[i]->XlsxFont->FontIndex, 1); // minor
        const TDrawingRichString& text = ml[i]->TextProperties.Paragraphs;
        ASSERT_EQ(text.ParagraphCount(), 1);
        const TDrawingTextRun& run = (*text.Paragraphs)[0].Runs.at(0);
        ASSERT_TRUE(run.Properties.Latin().HasValue());
        EXPECT_EQ(run.Properties.Latin().Value().Typeface, runs[i].Latin);
        EXPECT_EQ(run.Properties.Attributes.Size.GetValueOrDefault(), runs[i].Size);
        EXPECT_EQ(run.Properties.Attributes.Bold.GetValueOrDefault(), runs[i].Bold);
        EXPECT_EQ(run.Properties.Attributes.Italic.GetValueOrDefault(), runs[i].Italic);
    }
    // The effect reference of the style, and the shapes' own effect lists.
    ASSERT_NE(ml[0]->XlsxEffects, nullptr);
    EXPECT_EQ(ml[0]->XlsxEffects->Index, 2);
    EXPECT_EQ(ml[0]->XlsxEffectStyle, nullptr);
    ASSERT_NE(ml[2]->XlsxEffectStyle, nullptr);
    ASSERT_NE(ml[2]->XlsxEffectStyle->EffectProperties, nullptr);
    const TEffectList* list = ml[2]->XlsxEffectStyle->EffectProperties->GetEffectList();
    ASSERT_NE(list, nullptr);
    auto* glow = dynamic_cast<const TGlowEffect*>(list->Slots[TEffectList::Glow].get());
    auto* shadow = dynamic_cast<const TOuterShadowEffect*>(list->Slots[TEffectList::OuterShadow].get());
    auto* soft = dynamic_cast<const TSoftEdgesEffect*>(list->Slots[TEffectList::SoftEdges].get());
    ASSERT_TRUE(glow && shadow && soft);
    EXPECT_EQ(glow->Radius, 63500);
    EXPECT_EQ(shadow->BlurRadius, 50800);
    EXPECT_EQ(shadow->Distance, 38100);
    EXPECT_DOUBLE_EQ(shadow->Direction, 45.0);
    EXPECT_EQ(soft->Radius, 12700);
    const TEffectList* inner = ml[3]->XlsxEffectStyle->EffectProperties->GetEffectList();
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(dynamic_cast<const TBlurEffect*>(inner->Slots[TEffectList::Blur].get()), nullptr);
    EXPECT_NE(dynamic_cast<const TInnerShadowEffect*>(inner->Slots[TEffectList::InnerShadow].get()), nullptr);
}

// LibreOffice stores metafiles without the placeable header; such a picture was dropped.
TEST(DrawingMLStyles, WmfWithoutPlaceableHeaderIsKept) {
    TOpened book("wmf-bare.xlsx");
    TEscherBStoreRecord* store = book.File.Workbook().Globals().DrawingGroup.BStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->Count(), 1);
    const TEscherBSERecord* entry = store->Entry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->PictureKind(), TXlsImgType::Wmf);
    TXlsImgType kind = TXlsImgType::Unknown;
    const std::vector<uint8_t> file = entry->SavePicture(kind);
    EXPECT_EQ(kind, TXlsImgType::Wmf);
    // The part's own bytes behind the placeable header the store writes.
    const std::vector<uint8_t> part = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
    ASSERT_GT(file.size(), 22u + part.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 22, file.begin() + 22 + int64_t(part.size())), part);
    ASSERT_EQ(book.Tables().size(), 2u);
    EXPECT_TRUE(book.Tables()[0]->HasPib());

    // The picture and the fill picture through the shape options give the store's bytes.
    ASSERT_EQ(book.File.ObjectCount(), 2);
    const IShapeProperties picture = book.File.GetObjectProperties(1, {}, true);
    ASSERT_TRUE(picture && picture->ShapeOptions);
    EXPECT_EQ(picture->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::pib), file);
    EXPECT_TRUE(picture->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::fillColor).empty());
    const IShapeProperties box = book.File.GetObjectProperties(2, {}, true);
    ASSERT_TRUE(box && box->ShapeOptions);
    EXPECT_EQ(box->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::fillBlip), file);
    double width = -1, height = -1;
    const auto fill = box->GetFillPicture(&book.File, width, height);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->Position(), 0);
    EXPECT_EQ(fill->TakeBytes(), file);
    EXPECT_GE(width, 0);
    EXPECT_GE(height, 0);
    EXPECT_EQ(picture->GetFillPicture(&book.File, width, height), nullptr);
}

// A fill picture held by the options themselves (a picture record) is written as a file of its kind.
TEST(DrawingMLStyles, FillPictureFromStoredBytes) {
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4};
    const auto entry = BuildBlipStoreEntry(png, TXlsImgType::Png, nullptr, nullptr);
    const std::vector<uint8_t> record(entry->Data.begin() + 36, entry->Data.end());
    TShapeProperties shape;
    shape.ShapeOptions->SetBytes(ShapeOption::fillBlip, record, false);
    shape.ShapeOptions->SetInt64(0x189, 254000, 0);
    double width = 0, height = 0;
    const auto fill = shape.GetFillPicture(nullptr, width, height);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->TakeBytes(), png);
    EXPECT_DOUBLE_EQ(width, 20.0);
    EXPECT_DOUBLE_EQ(height, 0.0);
    EXPECT_EQ(shape.ShapeOptions->GetImageBytes(nullptr, u"", ShapeOption::fillBlip), record);
    // A record of a type that holds no picture gives none, whatever its instance names.
    std::vector<uint8_t> unknown = record;
    unknown[2] = 0x18;
    shape.ShapeOptions->SetBytes(ShapeOption::fillBlip, unknown, false);
    EXPECT_EQ(shape.GetFillPicture(nullptr, width, height), nullptr);
}

// A picture part of no kind the store can hold leaves the picture without bytes, says so to the
// trace, and the workbook opens; the text box filled with it has no fill picture to give.
TEST(DrawingMLStyles, PictureOfNoKnownKindIsReported) {
    std::vector<std::u16string> reports;
    TabuloTrace::OnError = [&](const TTabuloErrorInfo& e) {
        if (e.ErrorType() == TabuloError_DrawingValueSkipped) reports.push_back(e.Message());
    };
    std::unique_ptr<TOpened> book;
    EXPECT_NO_THROW(book = std::make_unique<TOpened>("unknown-picture.xlsx"));
    TabuloTrace::OnError = nullptr;
    ASSERT_TRUE(book);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"Picture 1"), std::u16string::npos) << test::U8(reports[0]);
    EXPECT_NE(reports[0].find(u"Image is invalid."), std::u16string::npos) << test::U8(reports[0]);
    ASSERT_EQ(book->Tables().size(), 2u);
    EXPECT_FALSE(book->Tables()[0]->HasPib());
    const IShapeProperties box = book->File.GetObjectProperties(2, {}, true);
    ASSERT_TRUE(box && box->ShapeOptions);
    double width = -1, height = -1;
    EXPECT_EQ(box->GetFillPicture(&book->File, width, height), nullptr);
}

// The pictures and the fill picture of one drawing, the filled text box anchored first: each table
// gives the picture the store holds for it, by the number its options carry.
TEST(DrawingMLStyles, PicturesAndFillPicturesByNumber) {
    TOpened book("fill-and-pictures.xlsx");
    ASSERT_EQ(book.File.ObjectCount(), 3);
    ASSERT_EQ(book.File.ImageCount(), 2);
    const auto tables = book.Tables();
    ASSERT_EQ(tables.size(), 3u);
    const auto stored = [](const TEscherOPTRecord* t, int32_t option) {
        const TEscherBSERecord* entry = t ? t->GetBlip(option) : nullptr;
        TXlsImgType kind = TXlsImgType::Unknown;
        return entry ? entry->SavePicture(kind) : std::vector<uint8_t>();
    };
    // The text box: its fill picture only.
    const std::vector<uint8_t> fill = stored(tables[0], ShapeOption::fillBlip);
    ASSERT_FALSE(fill.empty());
    const IShapeProperties box = book.File.GetObjectProperties(1, {}, true);
    ASSERT_TRUE(box && box->ShapeOptions);
    EXPECT_EQ(box->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::fillBlip), fill);
    EXPECT_TRUE(box->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::pib).empty());
    double width = -1, height = -1;
    const auto picture = box->GetFillPicture(&book.File, width, height);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->TakeBytes(), fill);
    // The pictures: the first and second images of the workbook, not the ones after them.
    for (int32_t i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> own = stored(tables[size_t(i)], ShapeOption::pib);
        ASSERT_FALSE(own.empty());
        TXlsImgType kind = TXlsImgType::Unknown;
        EXPECT_EQ(book.File.GetImageData(i, kind), own);
        EXPECT_EQ(kind, TXlsImgType::Png);
        const IShapeProperties shape = book.File.GetObjectProperties(i + 1, {}, true);
        ASSERT_TRUE(shape && shape->ShapeOptions);
        EXPECT_EQ(shape->ShapeOptions->GetImageBytes(&book.File, u"", ShapeOption::pib), own);
        EXPECT_EQ(shape->GetFillPicture(&book.File, width, height), nullptr);
    }
    EXPECT_NE(stored(tables[1], ShapeOption::pib), stored(tables[2], ShapeOption::pib));
}

