// The descriptions the binary drawings of the corpus build: every object gets the class its kind
// asks for, with its shape below it, group members with their paths, and copies that compare
// equal; header and footer pictures get their size and picture.
#include <gtest/gtest.h>

#include <iostream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

struct TKinds {
    int Comments = 0, Pictures = 0, Objects = 0, Members = 0;
};

void Check(const IImageProperties& p, const std::string& where, TKinds& kinds) {
    ASSERT_TRUE(p && p->ShapeProperties) << where;
    const TShapeProperties& shape = *p->ShapeProperties;
    const auto* object = dynamic_cast<const TObjectProperties*>(p.get());
    if (dynamic_cast<const TCommentProperties*>(p.get())) {
        ++kinds.Comments;
        EXPECT_EQ(shape.ObjectType, ObjType::Comment) << where;
        EXPECT_TRUE(shape.IsInternalObject) << where;
    } else if (!object) {
        ++kinds.Pictures;
        EXPECT_TRUE(shape.ObjectType == ObjType::Picture || shape.ObjectType == -1) << where;
        EXPECT_TRUE(p->IsImage()) << where;
    } else {
        ++kinds.Objects;
        EXPECT_NE(shape.ObjectType, ObjType::Comment) << where;
        EXPECT_EQ(object->ShapeId, shape.ShapeId) << where;
    }
    EXPECT_TRUE(p->Clone()->EqualProperties(p.get())) << where;
    if (!object || !object->Children) return;
    ASSERT_EQ(static_cast<int32_t>(object->Children->size()), shape.ChildCount()) << where;
    for (size_t i = 0; i < object->Children->size(); ++i) {
        const IObjectProperties& child = (*object->Children)[i];
        ASSERT_TRUE(child && child->ShapeProperties) << where;
        const std::u16string& path = child->ShapeProperties->NestedPath;
        EXPECT_EQ(path.substr(0, shape.NestedPath.size() + 1), shape.NestedPath + u"\\") << where;
        EXPECT_FALSE(child->ShapeProperties->GetRelativePath().empty()) << where;
        ++kinds.Members;
        Check(child, where + " member " + std::to_string(i), kinds);
    }
}

} // namespace

TEST(Descriptions, CorpusObjectsAreDescribedByTheirKind) {
    TABULO_REQUIRE_CORPUS();
    TKinds kinds;
    int sheets = 0;
    for (const auto& file : test::CorpusXlsFiles()) {
        std::unique_ptr<test::TLoadedXls> x;
        try {
            x = test::LoadXls(file);
        } catch (const std::exception&) {
            continue;
        }
        for (auto& sheet : x->Workbook->Sheets()) {
            if (!sheet || !sheet->Drawing) continue;
            const auto list = BuildDrawingObjectProperties(*sheet->Drawing, nullptr);
            sheets += !list.empty();
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(list[i]->ShapeProperties->GetRelativePath(), u"") << file.filename();
                Check(list[i], file.filename().string() + " object " + std::to_string(i), kinds);
            }
        }
    }
    std::cout << "sheets with objects: " << sheets << "; comments " << kinds.Comments << ", pictures "
              << kinds.Pictures << ", other objects " << kinds.Objects << " (group members " << kinds.Members
              << ")\n";
    EXPECT_EQ(kinds.Comments, 299);
}

TEST(Descriptions, HeaderAndFooterPictures) {
    TABULO_REQUIRE_CORPUS();
    auto book = test::LoadXls(test::CorpusDir() / "excel" / "files" / "apachepoi_50939.xls");
    int pictures = 0;
    for (auto& sheet : book->Workbook->Sheets()) {
        if (!sheet || !sheet->HeaderImages) continue;
        for (const auto& p : BuildHeaderOrFooterImageProperties(*sheet->HeaderImages, nullptr)) {
            ++pictures;
            EXPECT_TRUE(p->IsImage());
            EXPECT_EQ(p->Anchor.Width, 933);
            EXPECT_EQ(p->Anchor.Height, 68);
            ASSERT_TRUE(p->BlipFill && p->BlipFill->GetBlip());
            EXPECT_EQ(p->BlipFill->GetBlip()->GetStoreIndex(), 2);
            auto copy = p->Clone();
            EXPECT_TRUE(copy->EqualProperties(p.get()));
            EXPECT_NE(copy->BlipFill.get(), p->BlipFill.get());
        }
    }
    EXPECT_EQ(pictures, 1);
}

} // namespace tabulo
