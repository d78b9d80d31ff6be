// The descriptions the binary drawings of the corpus build: every object gets the class its kind
// asks for, with its shape below it, group members with their paths, and copies that compare
// equal; header and footer pictures get their size and picture.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "BiffLoad/BiffLoadTestUtil.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherCaches.h"
#include "Source/XlsAdapter/Drawing/MsObj.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"
#include "Source/XlsAdapter/WorkbookFile/ModelDump.h"
#include "common/TestUtil.h"

namespace tabulo {
namespace {

// Members is a subset, not a class of its own: a group member is counted there and again under
// Comments, Pictures or Objects when Check recurses into it. Texts likewise overlaps the other
// counts.
struct TKinds {
    int Comments = 0, Pictures = 0, Objects = 0, Members = 0, Texts = 0;
};

// Recurses through groups depth first. A failed ASSERT here leaves only this call, so the callers
// go on with the next object; where grows by " member i" at each level and so names the path to
// the failing one.
void Check(const IImageProperties& p, const std::string& where, TKinds& kinds) {
    ASSERT_TRUE(p && p->ShapeProperties) << where;
    const TShapeProperties& shape = *p->ShapeProperties;
    const auto* object = dynamic_cast<const TObjectProperties*>(p.get());
    // Comments are tested first, so a comment is counted as one whether or not the cast to
    // TObjectProperties succeeded as well.
    if (dynamic_cast<const TCommentProperties*>(p.get())) {
        ++kinds.Comments;
        EXPECT_EQ(shape.ObjectType, ObjType::Comment) << where;
        EXPECT_TRUE(shape.IsInternalObject) << where;
    } else if (!object) {
        ++kinds.Pictures;
        // A picture may also carry the type -1, so IsImage below is the check that holds for both
        // cases.
        EXPECT_TRUE(shape.ObjectType == ObjType::Picture || shape.ObjectType == -1) << where;
        EXPECT_TRUE(p->IsImage()) << where;
    } else {
        ++kinds.Objects;
        EXPECT_NE(shape.ObjectType, ObjType::Comment) << where;
        EXPECT_EQ(object->ShapeId, shape.ShapeId) << where;
    }
    EXPECT_TRUE(p->Clone()->EqualProperties(p.get())) << where;
    // The text object's text comes back whole from its DrawingML form.
    if (shape.Text.HasValue()) {
        ++kinds.Texts;
        EXPECT_EQ(shape.GetText(nullptr).Value, shape.Text.GetText()) << where;
    }
    // Plain pictures have a null object and end here, as does an object without a child list.
    if (!object || !object->Children) return;
    ASSERT_EQ(static_cast<int32_t>(object->Children->size()), shape.ChildCount()) << where;
    for (size_t i = 0; i < object->Children->size(); ++i) {
        const IObjectProperties& child = (*object->Children)[i];
        ASSERT_TRUE(child && child->ShapeProperties) << where;
        const std::u16string& path = child->ShapeProperties->NestedPath;
        // A member's path must start with its parent's path plus a backslash: under a parent at ""
        // it starts with "\", under one at "\A" with "\A\". substr clamps its length, so a path
        // that is too short fails the comparison and does not throw.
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
            // A file that can't be loaded is skipped without failing the test, and its objects are
            // missing from the totals below.
            continue;
        }
        for (auto& sheet : x->Workbook->Sheets()) {
            if (!sheet || !sheet->Drawing) continue;
            const auto list = BuildDrawingObjectProperties(*sheet->Drawing, nullptr);
            // Adds 1 for a sheet with at least one object and 0 otherwise.
            sheets += !list.empty();
            for (size_t i = 0; i < list.size(); ++i) {
                // Top-level objects have an empty relative path, while Check demands a non-empty
                // one of every group member.
                EXPECT_EQ(list[i]->ShapeProperties->GetRelativePath(), u"") << file.filename();
                Check(list[i], file.filename().string() + " object " + std::to_string(i), kinds);
            }
        }
    }
    std::cout << "sheets with objects: " << sheets << "; comments " << kinds.Comments << ", pictures "
              << kinds.Pictures << ", other objects " << kinds.Objects << " (group members " << kinds.Members
              << "), with text " << kinds.Texts << "\n";
    // The only total that is pinned. It includes comments found inside groups, and it moves when
    // the corpus changes or when a different set of files loads.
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
            // The copy needs a fill object of its own; EqualProperties alone would also hold if
            // both shared one.
            EXPECT_NE(copy->BlipFill.get(), p->BlipFill.get());
        }
    }
    // Without this count the test would pass when no picture is found, since the loop body would
    // never run.
    EXPECT_EQ(pictures, 1);
}

// Form controls as LibreOffice writes them (tests/data/Drawings/make_form_controls.py): the values
// are those POI's BiffViewer shows in the subrecords of their OBJ records.
TEST(Descriptions, FormControls) {
    const auto path = test::DataDir() / "Drawings" / "form-controls.xls";
    auto book = test::LoadXls(path);
    // A reference into the loaded workbook, so book has to outlive every use of sheet and of its
    // drawing.
    TSheet& sheet = *book->Workbook->Sheets()[0];
    ASSERT_TRUE(sheet.Drawing);
    const auto objects = BuildDrawingObjectProperties(*sheet.Drawing, nullptr);
    std::vector<int32_t> types;
    std::vector<std::u16string> names;
    for (const auto& p : objects) {
        types.push_back(p->ShapeProperties->ObjectType);
        names.push_back(p->ShapeName);
    }
    // The order matters as much as the values, because the checks below pick the controls by their
    // index in this list.
    EXPECT_EQ(types, (std::vector<int32_t>{11, 19, 12, 12, 18, 20, 16, 17, 7, 14}));
    EXPECT_EQ(names[0], u"Check");
    EXPECT_EQ(names[9], u"Label");
    // Yields null if the description at that index is of another class.
    const auto object = [&](size_t i) { return std::dynamic_pointer_cast<TObjectProperties>(objects[i]); };
    // FtCblsData holds 2 for the check box, 1 and 0 for the option buttons.
    EXPECT_EQ(object(0)->CheckboxState, 2);
    EXPECT_EQ(object(2)->CheckboxState, 1);
    EXPECT_EQ(object(3)->CheckboxState, 0);
    ASSERT_TRUE(object(5)->ComboBox);
    EXPECT_EQ(object(5)->ComboBox->DropLines, 4);
    EXPECT_EQ(object(6)->ScrollBar.Min, 1);
    EXPECT_EQ(object(6)->ScrollBar.Max, 20);
    EXPECT_EQ(object(6)->ScrollBar.Incr, 2);
    EXPECT_EQ(object(7)->ScrollBar.Max, 100);
    EXPECT_EQ(object(7)->ScrollBar.Incr, 5);
    EXPECT_EQ(object(7)->ScrollBar.Page, 20);

    // The links as formula text, through the dump.
    TModelDumpOptions options;
    std::ostringstream out;
    // The dump is made from the path, not from the book loaded above.
    ASSERT_TRUE(DumpWorkbookFile(path, u"form-controls.xls", std::nullopt, options, out));
    const std::string dump = out.str();
    // Each piece is matched literally, so key order and spacing count too. The last two tie a link
    // to its limits: $C$3 goes with 1 to 20, the range of object 6, and $C$4 with the maximum 100
    // of object 7.
    for (const char* link : {R"("checked":2,"linkedCell":"$C$1")", R"("inputRange":"$A$1:$A$5")",
                             R"("linkedCell":"$C$3","min":1,"max":20)", R"("linkedCell":"$C$4","min":0,"max":100)"})
        EXPECT_NE(dump.find(link), std::string::npos) << link;

    // The option buttons load loose and join their group box by place. LibreOffice writes them
    // without FtRboData, so there is no chain to follow and no ring to store (the hand-made
    // drawing of DrawingEdges.OptionButtonsFormRingsInTheirGroups has both).
    TRadioButtonCache& buttons = *sheet.Drawing->Context.OptionButtons;
    // Has to be checked before GroupOptionButtons runs: at this point both groups exist, but the
    // two buttons belong to neither.
    ASSERT_EQ(buttons.Loose.size(), 2u);
    ASSERT_EQ(buttons.Groups.size(), 2u);
    buttons.GroupOptionButtons();
    // Stops the test before the two indexed reads below if a button is missing.
    ASSERT_EQ(buttons.Groups[1].Buttons.size(), 2u);
    const auto* a = dynamic_cast<const TMsObj*>(buttons.Groups[1].Buttons[0]->ClientData.get());
    const auto* b = dynamic_cast<const TMsObj*>(buttons.Groups[1].Buttons[1]->ClientData.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ObjId(), 3);
    EXPECT_EQ(b->ObjId(), 4);
    EXPECT_FALSE(a->HasOptionButtonData());
    // GroupOf leads from an object id to an index in Groups: ids 3 and 4 both give 1, the group
    // whose buttons were just read. at() throws for an id that was never entered, where operator[]
    // would add it with group 0.
    EXPECT_EQ(buttons.GroupOf.at(3), 1);
    EXPECT_EQ(buttons.GroupOf.at(4), 1);
    // The other group stays empty, so the buttons were placed by position and not simply given to
    // the first group.
    EXPECT_TRUE(buttons.Groups[0].Buttons.empty());
}

} // namespace tabulo
