/*
 * Builds drawing objects for OBJ records from fixed byte templates, one per kind of object. The
 * creators hand their template to CreateFromTemplate, which copies the bytes, patches the flag
 * word in the copy, parses it into a TMsObj and then gives the object its own id. The templates
 * are constant and shared, so changes for one object are made on the copy or on the parsed record.
 * Linked pictures and charts get their formula or chart section after that common path has
 * finished.
 */
#include "Source/XlsAdapter/Drawing/ObjTemplates.h"

#include <vector>

#include "Source/Core/Formulas/ParsedTokenList.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"
#include "Source/XlsAdapter/Drawing/ObjRecord.h"
#include "Source/XlsAdapter/Model/Sheet.h"

namespace tabulo {

namespace {

// ftCmo of 18 bytes: type, id 1, flags and twelve reserved zero bytes.
#define TABULO_CMO(type, flags) 0x15, 0x00, 0x12, 0x00, type, 0x00, 0x01, 0x00, (flags) & 0xFF, (flags) >> 8, \
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
// Closing block with type 0 and length 0. The three templates that end in list-box data,
// AutoFilterBytes, ComboBoxBytes and ListBoxBytes, do without it.
#define TABULO_END 0x00, 0x00, 0x00, 0x00

// Each block after the first 22 bytes is a two-byte type, a two-byte length and that many data
// bytes, low byte first. An edit to the data must keep the length in step.
constexpr uint8_t PictureBytes[] = {TABULO_CMO(8, 0x6011), 0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF,
                                    0x08, 0x00, 0x02, 0x00, 0x01, 0x00, TABULO_END};
// Differs from PictureBytes only in byte 32, which is 0x00 here and 0x01 there.
constexpr uint8_t LinkedPictureBytes[] = {TABULO_CMO(8, 0x6011), 0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF,
                                          0x08, 0x00, 0x02, 0x00, 0x00, 0x00, TABULO_END};
// Its flags 0x2015 have the 0x0004 bit set, the one that CreateFromTemplate takes from
// DefaultSize.
constexpr uint8_t ActiveXBytes[] = {TABULO_CMO(8, 0x2015), 0x07, 0x00, 0x02, 0x00, 0x02, 0x00,
                                    0x08, 0x00, 0x02, 0x00, 0x31, 0x00, TABULO_END};
constexpr uint8_t ShapeBytes[] = {TABULO_CMO(30, 0x6011), TABULO_END};
constexpr uint8_t ChartBytes[] = {TABULO_CMO(5, 0x4011), TABULO_END};
constexpr uint8_t GroupBytes[] = {TABULO_CMO(0, 0x6011), 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, TABULO_END};
// The second block declares 0x16, that is 22 data bytes, and exactly 22 stand before the closing
// block.
constexpr uint8_t CommentBytes[] = {TABULO_CMO(25, 0x4011), 0x0D, 0x00, 0x16, 0x00, 0x00, 0x12, 0x23, 0x8C,
                                    0x6C, 0x50, 0x8B, 0x4D, 0xA8, 0xC5, 0x7B, 0x64, 0xFF, 0xA8, 0xC5, 0xA3,
                                    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, TABULO_END};
constexpr uint8_t ButtonBytes[] = {TABULO_CMO(7, 0x4001), TABULO_END};
// The list-box data of drop-downs and list boxes carries the length 0x1FEE that spreadsheets
// write there; its real size follows from its content.
constexpr uint8_t AutoFilterBytes[] = {
    TABULO_CMO(20, 0x2101), 0x0C, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x00, 0x01, 0x00, 0x0A, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x03,
    0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00};
// Same object type 20 as the autofilter arrow, but with flags 0x0011 instead of 0x2101, so the
// print bit 0x0010 is set here and clear there.
constexpr uint8_t ComboBoxBytes[] = {
    TABULO_CMO(20, 0x0011), 0x0C, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Ten bytes follow the 0x1FEE length here, against twenty in the combo box.
constexpr uint8_t ListBoxBytes[] = {TABULO_CMO(18, 0x0011), 0x0C, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00,
                                    0x13, 0x00, 0xEE, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
                                    0x00, 0x00};
constexpr uint8_t CheckBoxBytes[] = {TABULO_CMO(11, 0x0011), 0x0A, 0x00, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0x12, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0x03, 0x00,
                                     TABULO_END};
constexpr uint8_t OptionButtonBytes[] = {TABULO_CMO(12, 0x0011), 0x0A, 0x00, 0x0C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0x0B, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0,
                                         0x12, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0x03, 0x00,
                                         0x11, 0x00, 0x04, 0x00, 0, 0, 0, 0, TABULO_END};
constexpr uint8_t GroupBoxBytes[] = {TABULO_CMO(19, 0x0011), 0x0F, 0x00, 0x06, 0x00, 0, 0, 0, 0, 0, 0,
                                     TABULO_END};
constexpr uint8_t LabelBytes[] = {TABULO_CMO(14, 0x0011), TABULO_END};
constexpr uint8_t SpinnerBytes[] = {TABULO_CMO(16, 0x0011), 0x0C, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0x64, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00,
                                    TABULO_END};
// Identical to SpinnerBytes except for the object type, 17 instead of 16.
constexpr uint8_t ScrollBarBytes[] = {TABULO_CMO(17, 0x0011), 0x0C, 0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0x64, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00,
                                      TABULO_END};

#undef TABULO_CMO
#undef TABULO_END

// Rewrites one bit of the flag word that TABULO_CMO puts at bytes 8 and 9, low byte first. The
// body must therefore start with that block and hold at least ten bytes. Clearing 0x0010 in
// 0x6011, stored as 0x11 0x60, gives 0x6001, stored as 0x01 0x60.
void SetFlag(std::vector<uint8_t>& body, uint16_t mask, bool on) {
    uint16_t flags = static_cast<uint16_t>(body[8] | (body[9] << 8));
    flags = on ? static_cast<uint16_t>(flags | mask) : static_cast<uint16_t>(flags & ~mask);
    body[8] = static_cast<uint8_t>(flags);
    body[9] = static_cast<uint8_t>(flags >> 8);
}

} // namespace

namespace ObjTemplate {
// The spans view static arrays, so they stay valid for the whole run and the receiver has nothing
// to free.
std::span<const uint8_t> Picture() { return PictureBytes; }
std::span<const uint8_t> LinkedPicture() { return LinkedPictureBytes; }
// OLE objects start from the same bytes as pictures, so a change to PictureBytes reaches both.
std::span<const uint8_t> OleObject() { return PictureBytes; }
std::span<const uint8_t> ActiveXControl() { return ActiveXBytes; }
std::span<const uint8_t> Shape() { return ShapeBytes; }
std::span<const uint8_t> Chart() { return ChartBytes; }
std::span<const uint8_t> Group() { return GroupBytes; }
std::span<const uint8_t> Comment() { return CommentBytes; }
std::span<const uint8_t> Button() { return ButtonBytes; }
std::span<const uint8_t> AutoFilterDropDown() { return AutoFilterBytes; }
std::span<const uint8_t> ComboBox() { return ComboBoxBytes; }
std::span<const uint8_t> ListBox() { return ListBoxBytes; }
std::span<const uint8_t> CheckBox() { return CheckBoxBytes; }
std::span<const uint8_t> OptionButton() { return OptionButtonBytes; }
std::span<const uint8_t> GroupBox() { return GroupBoxBytes; }
std::span<const uint8_t> Label() { return LabelBytes; }
std::span<const uint8_t> Spinner() { return SpinnerBytes; }
std::span<const uint8_t> ScrollBar() { return ScrollBarBytes; }
} // namespace ObjTemplate

// The flag word has to be patched before the parse, because the record is read from these bytes;
// the automatic-picture flag and the id are set on the parsed object instead.
std::unique_ptr<TMsObj> CreateFromTemplate(int32_t& counter, std::span<const uint8_t> bytes,
                                           const TBaseImageProperties* props, bool withAutoFlags,
                                           TFunctionCache& cache) {
    std::vector<uint8_t> body(bytes.begin(), bytes.end());
    // Without props the template's own flags stand, and the automatic-picture flag below is
    // skipped as well.
    if (props) {
        SetFlag(body, 0x0001, props->Lock);
        SetFlag(body, 0x0004, props->DefaultSize);
        SetFlag(body, 0x0008, props->Published);
        SetFlag(body, 0x0010, props->Print);
        SetFlag(body, 0x0080, props->Disabled);
        // When this is off, the bits 0x2000 and 0x4000 keep the template's value whatever props
        // says: a picture from 0x6011 keeps both, a check box from 0x0011 has neither.
        if (withAutoFlags) {
            SetFlag(body, 0x2000, props->AutoFill);
            SetFlag(body, 0x4000, props->AutoLine);
        }
    }
    // The whole body is in one piece, so there are no continue records to pass.
    TRecordPtr<TContinueRecord> none;
    auto obj = std::make_unique<TMsObj>();
    obj->LoadFromRecord(TObjRecord::CreateFromBiff(body, none, cache, nullptr));
    if (props) obj->ObjRecord->SetPioFlag(0x0001, props->AutoPict);
    // The templates all carry id 1; without this step the objects made from them would share it.
    obj->AssignNextId(counter);
    return obj;
}

std::unique_ptr<TMsObj> CreatePicture(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, PictureBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateLinkedPicture(int32_t& counter, const TBaseImageProperties* props,
                                            std::unique_ptr<TParsedTokenList> formula, TFunctionCache& cache) {
    auto obj = CreateFromTemplate(counter, LinkedPictureBytes, props, false, cache);
    // The token list is moved into the formula, so the caller gives up ownership.
    obj->ObjRecord->AddPictFmla(TObjFormula::CreateFromTokens(std::move(formula)));
    return obj;
}

std::unique_ptr<TMsObj> CreateShape(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                    TFunctionCache& cache) {
    return CreateFromTemplate(counter, ShapeBytes, props, withAutoFlags, cache);
}

// The chart section is attached only after the record exists, and its ownership passes to the
// returned object.
std::unique_ptr<TMsObj> CreateChart(int32_t& counter, std::unique_ptr<TTbuChart> chart,
                                    const TBaseImageProperties* props, bool withAutoFlags, TFunctionCache& cache) {
    auto obj = CreateFromTemplate(counter, ChartBytes, props, withAutoFlags, cache);
    obj->SetChart(std::move(chart));
    return obj;
}

std::unique_ptr<TMsObj> CreateGroup(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                    TFunctionCache& cache) {
    return CreateFromTemplate(counter, GroupBytes, props, withAutoFlags, cache);
}

// Props from CreateStandardCommentProperties, applied with withAutoFlags, lead back to the
// template's own 0x4011.
std::unique_ptr<TMsObj> CreateComment(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                      TFunctionCache& cache) {
    return CreateFromTemplate(counter, CommentBytes, props, withAutoFlags, cache);
}

// The template flags 0x4001 leave the print bit 0x0010 clear, so a button gets it only from props
// with Print set.
std::unique_ptr<TMsObj> CreateButton(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                     TFunctionCache& cache) {
    return CreateFromTemplate(counter, ButtonBytes, props, withAutoFlags, cache);
}

// Passing null props leaves the flags at 0x2101.
std::unique_ptr<TMsObj> CreateAutoFilterDropDown(int32_t& counter, TFunctionCache& cache) {
    return CreateFromTemplate(counter, AutoFilterBytes, nullptr, false, cache);
}

// The combo box and the controls below it pass false for the auto flags, so AutoFill and AutoLine
// in props have no effect on them.
std::unique_ptr<TMsObj> CreateComboBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, ComboBoxBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateListBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, ListBoxBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateCheckBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, CheckBoxBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateOptionButton(int32_t& counter, const TBaseImageProperties* props,
                                           TFunctionCache& cache) {
    return CreateFromTemplate(counter, OptionButtonBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateGroupBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, GroupBoxBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateLabel(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, LabelBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateSpinner(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, SpinnerBytes, props, false, cache);
}

std::unique_ptr<TMsObj> CreateScrollBar(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache) {
    return CreateFromTemplate(counter, ScrollBarBytes, props, false, cache);
}

} // namespace tabulo
