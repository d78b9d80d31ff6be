// OBJ records of new objects: every creator writes the record a spreadsheet writes for a new
// object of its kind, takes the flags of the description and the next id of the counter, and the
// record reads back as the kind it claims to be.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Source/Core/Formulas/TokenCache.h"
#include "Source/XlsAdapter/Drawing/ObjTemplates.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/DataStream.h"
#include "Source/XlsAdapter/Model/SaveData.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {
namespace {

using TBytes = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes and steps over spaces, so "0C 00" gives {0x0C, 0x00}. The
// loop needs two characters ahead of it: an empty string gives no bytes, and a lone digit at the
// end is dropped.
TBytes Hex(const std::string& text) {
    TBytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The common subrecord as the record starts: type, id, flags, twelve reserved bytes.
TBytes Cmo(int type, int id, int flags) {
    // Words are stored low byte first, so flags 0x6011 become 11 60. The second word, 0x12 = 18,
    // counts what follows the first four bytes: three words and the twelve reserved bytes.
    TBytes b = {0x15, 0x00, 0x12, 0x00, uint8_t(type), uint8_t(type >> 8), uint8_t(id), uint8_t(id >> 8),
                uint8_t(flags), uint8_t(flags >> 8)};
    // Ten bytes are set so far; growing to 22 appends the twelve zeros.
    b.resize(22, 0);
    return b;
}

// Drops the four-byte record header from the stream, so the result is the body alone and compares
// directly with Cmo and the subrecords after it.
TBytes Saved(const TMsObj& obj) {
    TMemoryDataStream out;
    obj.ObjRecord->SaveToStream(out, TSaveData{}, 0);
    return TBytes(out.Data().begin() + 4, out.Data().end());
}

struct TTemplateCase {
    const char* Name;
    // The counter goes in by reference because a creator both reads it and moves it on.
    std::function<std::unique_ptr<TMsObj>(int32_t&, TFunctionCache&)> Create;
    int Type;
    int Flags;
    std::string Rest;
    // Size of the whole body with the 22 bytes of Cmo included: for the picture 22 + 16 = 38.
    size_t Length;
};

TEST(ObjTemplates, EveryCreatorWritesItsRecord) {
    const std::string sbsCombo = "0C 00 14 00 00 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 10 00 01 00";
    // Differs from sbsCombo in a single byte, 0x64 instead of 0 at offset 12, so the two strings
    // are not interchangeable.
    const std::string sbsSpin = "0C 00 14 00 00 00 00 00 00 00 00 00 64 00 01 00 01 00 00 00 10 00 01 00";
    const std::string cbls = "0A 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const std::string cblsData = "12 00 08 00 00 00 00 00 00 00 03 00";
    // Descriptions are null here, so the expected flags are those of the templates themselves.
    // Where a record has the 13 00 subrecord, its next word is 0x1FEE = 8174 although only 20
    // bytes follow, or 10 for the list box; that word is no byte count of what is written.
    const TTemplateCase cases[] = {
        {"picture", [](int32_t& c, TFunctionCache& f) { return CreatePicture(c, nullptr, f); }, 8, 0x6011,
         "07 00 02 00 FF FF 08 00 02 00 01 00 00 00 00 00", 38},
        {"shape", [](int32_t& c, TFunctionCache& f) { return CreateShape(c, nullptr, false, f); }, 30, 0x6011,
         "00 00 00 00", 26},
        {"chart", [](int32_t& c, TFunctionCache& f) { return CreateChart(c, nullptr, nullptr, false, f); }, 5,
         0x4011, "00 00 00 00", 26},
        {"group", [](int32_t& c, TFunctionCache& f) { return CreateGroup(c, nullptr, false, f); }, 0, 0x6011,
         "06 00 02 00 00 00 00 00 00 00", 32},
        {"comment", [](int32_t& c, TFunctionCache& f) { return CreateComment(c, nullptr, false, f); }, 25, 0x4011,
         "0D 00 16 00 00 12 23 8C 6C 50 8B 4D A8 C5 7B 64 FF A8 C5 A3 00 00 10 00 00 00 00 00 00 00", 52},
        {"button", [](int32_t& c, TFunctionCache& f) { return CreateButton(c, nullptr, false, f); }, 7, 0x4001,
         "00 00 00 00", 26},
        {"autofilter", [](int32_t& c, TFunctionCache& f) { return CreateAutoFilterDropDown(c, f); }, 20, 0x2101,
         "0C 00 14 00 00 00 00 00 00 00 00 00 64 00 01 00 0A 00 00 00 10 00 01 00 "
         "13 00 EE 1F 00 00 00 00 04 00 01 03 00 00 02 00 08 00 6C 00 00 00 00 00",
         70},
        {"combo box", [](int32_t& c, TFunctionCache& f) { return CreateComboBox(c, nullptr, f); }, 20, 0x0011,
         sbsCombo + " 13 00 EE 1F 00 00 00 00 00 00 08 00 00 00 00 00 08 00 00 00 00 00 00 00", 70},
        {"list box", [](int32_t& c, TFunctionCache& f) { return CreateListBox(c, nullptr, f); }, 18, 0x0011,
         sbsCombo + " 13 00 EE 1F 00 00 00 00 00 00 08 00 00 00", 60},
        {"check box", [](int32_t& c, TFunctionCache& f) { return CreateCheckBox(c, nullptr, f); }, 11, 0x0011,
         cbls + " " + cblsData + " 00 00 00 00", 54},
        {"option button", [](int32_t& c, TFunctionCache& f) { return CreateOptionButton(c, nullptr, f); }, 12,
         0x0011,
         cbls + " 0B 00 06 00 00 00 00 00 00 00 " + cblsData + " 11 00 04 00 00 00 00 00 00 00 00 00",
         72},
        {"group box", [](int32_t& c, TFunctionCache& f) { return CreateGroupBox(c, nullptr, f); }, 19, 0x0011,
         "0F 00 06 00 00 00 00 00 00 00 00 00 00 00", 36},
        {"label", [](int32_t& c, TFunctionCache& f) { return CreateLabel(c, nullptr, f); }, 14, 0x0011,
         "00 00 00 00", 26},
        {"spinner", [](int32_t& c, TFunctionCache& f) { return CreateSpinner(c, nullptr, f); }, 16, 0x0011,
         sbsSpin + " 00 00 00 00", 50},
        {"scroll bar", [](int32_t& c, TFunctionCache& f) { return CreateScrollBar(c, nullptr, f); }, 17, 0x0011,
         sbsSpin + " 00 00 00 00", 50},
    };
    TFunctionCache cache;
    for (const TTemplateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Creators raise the counter first and then use it: 6 becomes 7, and the object gets id 7.
        int32_t counter = 6;
        auto obj = c.Create(counter, cache);
        EXPECT_EQ(counter, 7);
        TBytes expected = Cmo(c.Type, 7, c.Flags);
        const TBytes rest = Hex(c.Rest);
        expected.insert(expected.end(), rest.begin(), rest.end());
        // Guards the table itself: a byte lost or doubled in Rest shows up here, apart from any
        // difference in what the creator wrote.
        EXPECT_EQ(expected.size(), c.Length);
        EXPECT_EQ(Saved(*obj), expected);
        // Type and id are read back through the object, so the bytes must also make sense to its
        // readers and not just match the table.
        EXPECT_EQ(obj->ObjectType(), c.Type);
        EXPECT_EQ(obj->ObjId(), 7);
    }
}

// The templates of the road that builds pictures, OLE objects and controls from packages: the
// bytes, and what the object readers make of them.
TEST(ObjTemplates, PictureFamilyTemplates) {
    EXPECT_EQ(TBytes(ObjTemplate::OleObject().begin(), ObjTemplate::OleObject().end()),
              TBytes(ObjTemplate::Picture().begin(), ObjTemplate::Picture().end()));
    // The template already carries id 1. After the common part it has the picture's two subrecords
    // with other values: 02 00 in place of FF FF, and 31 00 in place of 01 00.
    TBytes activeX = Cmo(8, 1, 0x2015);
    const TBytes rest = Hex("07 00 02 00 02 00 08 00 02 00 31 00 00 00 00 00");
    activeX.insert(activeX.end(), rest.begin(), rest.end());
    EXPECT_EQ(TBytes(ObjTemplate::ActiveXControl().begin(), ObjTemplate::ActiveXControl().end()), activeX);

    TFunctionCache cache;
    int32_t counter = 0;
    // The token list is handed over by unique_ptr, and even a list without tokens makes the
    // picture count as one with a formula.
    auto linked = CreateLinkedPicture(counter, nullptr, std::make_unique<TParsedTokenList>(), cache);
    EXPECT_TRUE(linked->HasPictureFormula());
    EXPECT_FALSE(linked->IsAutoPict());
    // Arrow and combo box are both of type 20, so the type alone cannot tell them apart; the
    // checks below pin that the readers still do.
    auto arrow = CreateAutoFilterDropDown(counter, cache);
    EXPECT_TRUE(arrow->IsAutoFilterDropDown());
    EXPECT_FALSE(arrow->IsFormControl());
    auto combo = CreateComboBox(counter, nullptr, cache);
    EXPECT_FALSE(combo->IsAutoFilterDropDown());
    EXPECT_TRUE(combo->IsFormControl());
    EXPECT_EQ(combo->DropLines(), 8);
    EXPECT_EQ(CreateCheckBox(counter, nullptr, cache)->CheckState(), 0);
    // Linked picture, arrow, combo box and check box took one id each, starting from 0.
    EXPECT_EQ(counter, 4);
}

TEST(ObjTemplates, DescriptionFlags) {
    TFunctionCache cache;
    // Each setting is the opposite of what the picture template holds, so a flag that fails to
    // follow the description keeps its old bit and is noticed.
    TImageProperties props;
    props.Lock = false;
    props.Print = false;
    props.DefaultSize = true;
    props.Published = true;
    props.Disabled = true;
    props.AutoFill = false;
    props.AutoLine = false;
    props.AutoPict = false;
    int32_t counter = 0;
    // 0x6011 loses locked and print, gains default size, published and disabled; auto fill and
    // auto line follow the description only when the caller asks.
    EXPECT_EQ(CreateShape(counter, &props, false, cache)->ObjectFlags(), 0x608C);
    // Without locked and print 0x6011 is 0x6000, and the three gained flags add 0x8C, giving
    // 0x608C. Here auto fill and auto line follow as well, which clears 0x6000 and leaves 0x008C.
    EXPECT_EQ(CreateShape(counter, &props, true, cache)->ObjectFlags(), 0x008C);
    auto picture = CreatePicture(counter, &props, cache);
    EXPECT_EQ(picture->ObjectFlags(), 0x608C);
    // Automatic picture is not in the common flags but in bit 0 of this subrecord's word at offset
    // 4, which is 1 in the template.
    EXPECT_FALSE(picture->ObjRecord->FindxSubrecord(ObjFt::PioGrbit)->Word(4) & 1);
    props.AutoPict = true;
    EXPECT_TRUE(CreatePicture(counter, &props, cache)->ObjRecord->FindxSubrecord(ObjFt::PioGrbit)->Word(4) & 1);
    // The arrows of an autofilter keep their template flags whatever the counter.
    EXPECT_EQ(CreateAutoFilterDropDown(counter, cache)->ObjectFlags(), 0x2101);
    // Two shapes, two pictures and the arrow: five ids.
    EXPECT_EQ(counter, 5);
}

TEST(ObjTemplates, CounterOverflowIsRefused) {
    TFunctionCache cache;
    int32_t counter = INT32_MAX;
    // No id follows INT32_MAX in 32 bits, so the creator has to throw instead of wrapping round to
    // a negative id.
    EXPECT_ANY_THROW(CreateShape(counter, nullptr, false, cache));
}

} // namespace
} // namespace tabulo
