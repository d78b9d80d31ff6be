/*
 * Builds the initial drawing property record for each kind of object from a fixed table of
 * property words and values. The New functions hand their table to Build, which serialises it to
 * bytes and lets the record parse them as if they had been read from a file. Those with a picture
 * first put it in the drawing group's store, since the table needs its position, and then lay the
 * caller's image settings over the defaults. The caller owns the returned record.
 */
#include "Source/XlsAdapter/Drawing/DefaultShapeProperties.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "Source/XlsAdapter/Drawing/EscherOpt.h"
#include "Source/XlsAdapter/Drawing/ObjectProperties.h"

namespace tabulo {

namespace {

using TEntry = std::pair<uint16_t, uint32_t>;

// The word whose value Build replaces with the picture's position; tables list it with 0 as a
// placeholder.
constexpr uint16_t Pib = 0x4104;

// Each entry takes 6 bytes, 2 for the word and 4 for the value. The count goes into the header
// above the low four bits, which hold 3: a table of 3 entries gives 0x33 and a size of 18. Both
// follow from the table's length, so entries can be added without other changes.
std::unique_ptr<TEscherOPTRecord> Build(std::initializer_list<TEntry> entries, TEscherDwgGroupCache* groupContext,
                                        TEscherDwgCache* context, TEscherContainerRecord* parent,
                                        uint32_t pictureIndex = 0) {
    const auto n = static_cast<int64_t>(entries.size());
    auto opt = std::make_unique<TEscherOPTRecord>(TEscherRecordHeader::Create(3 | (n << 4), EscherIds::OPT, 6 * n),
                                                  groupContext, context, parent);
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(6 * n));
    // Word and value are copies, so putting in the picture's position does not touch the table.
    for (auto [word, value] : entries) {
        if (word == Pib) value = pictureIndex;
        // Low byte first, whatever the machine's byte order: word 0x00BF with value 0x00080008
        // becomes BF 00 08 00 08 00.
        data.push_back(static_cast<uint8_t>(word));
        data.push_back(static_cast<uint8_t>(word >> 8));
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    opt->Data = std::move(data);
    // Marks the record as completely read. AfterLoad comes last because the data and this count
    // must be in place before it runs.
    opt->Loaded = opt->Size;
    opt->AfterLoad();
    return opt;
}

// The 1-based store position of the picture, which the table's picture reference holds.
uint32_t StorePicture(std::span<const uint8_t> bytes, TXlsImgType kind, TEscherDwgGroupCache* groupContext,
                      TEscherDwgCache* context) {
    // A temporary record with no entries, used only to reach AddPicture with the group's store; it
    // is gone when the function returns.
    TEscherOPTRecord probe(TEscherRecordHeader::Create(3, EscherIds::OPT, 0), groupContext, nullptr, nullptr);
    // AddPicture counts from 0, so the first picture gets 1.
    return static_cast<uint32_t>(probe.AddPicture(bytes, kind)) + 1;
}

} // namespace

// Without settings only the picture default flag and the shape name are set, and the rest of the
// table stays as built. It changes an existing record, so it has to run after Build.
void ApplyImageProperties(TEscherOPTRecord& opt, const TBaseImageProperties* props, std::u16string_view shapeName) {
    opt.SetPictureDefault(true);
    if (props) opt.SetPictureName(props->FileName);
    opt.SetShapeName(shapeName);
    if (!props) return;
    opt.SetTransparentColor(props->TransparentColor);
    // The record takes unsigned values, so a negative integer setting goes in as its two's
    // complement: -1 becomes 0xFFFFFFFF.
    opt.SetBrightness(static_cast<uint32_t>(props->Brightness));
    opt.SetContrast(static_cast<uint32_t>(props->Contrast));
    opt.SetGamma(static_cast<uint32_t>(props->Gamma));
    // This flag and the three below are written only when they differ from the state assumed by
    // default, which keeps needless entries out of the record.
    if (!props->PreferRelativeSize) opt.SetPreferRelativeResize(false);
    if (!props->LockAspectRatio) opt.SetLockProportions(false);
    if (props->BiLevel) opt.SetPictureBiLevel(true);
    if (props->Grayscale) opt.SetPictureGray(true);
    const TCropArea& c = props->CropArea();
    // The order is top, bottom, left, right, not the order around the rectangle.
    opt.SetCrop({c.CropFromTop, c.CropFromBottom, c.CropFromLeft, c.CropFromRight});
}

std::unique_ptr<TEscherOPTRecord> NewPictureProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                       const TBaseImageProperties* props,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                       TEscherDwgGroupCache* groupContext,
                                                       std::u16string_view shapeName) {
    // Has to come before Build, which writes the position into the record's bytes.
    const uint32_t pib = StorePicture(bytes, kind, groupContext, context);
    auto opt = Build({{Pib, 0}, {0x01BF, 0x00010000}, {0x03BF, 0x00080000}}, groupContext, context, parent, pib);
    ApplyImageProperties(*opt, props, shapeName);
    return opt;
}

// Works like NewPictureProperties with a larger table of 6 entries; the image settings are again
// applied on top of it.
std::unique_ptr<TEscherOPTRecord> NewActiveXProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                       const TBaseImageProperties* props,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                       TEscherDwgGroupCache* groupContext,
                                                       std::u16string_view shapeName) {
    const uint32_t pib = StorePicture(bytes, kind, groupContext, context);
    auto opt = Build({{0x00BF, 0x00080008},
                      {Pib, 0},
                      {0x010B, 1},
                      {0x0181, 0x08000009},
                      {0x0183, 0x08000009},
                      {0x01FF, 0x00080000}},
                     groupContext, context, parent, pib);
    ApplyImageProperties(*opt, props, shapeName);
    return opt;
}

std::unique_ptr<TEscherOPTRecord> NewOleObjectProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                         const TBaseImageProperties* props,
                                                         TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                         TEscherDwgGroupCache* groupContext,
                                                         std::u16string_view shapeName, bool showAsIcon) {
    const uint32_t pib = StorePicture(bytes, kind, groupContext, context);
    // The last entry is written in both cases, with value 0 when the object is not shown as an
    // icon, so the table keeps 8 entries and 48 bytes.
    auto opt = Build({{0x00BF, 0x00080008},
                      {Pib, 0},
                      {0x010B, 1},
                      {0x0181, 0x08000041},
                      {0x0183, 0x08000041},
                      {0x01FF, 0x00080008},
                      {0x01C0, 0x08000040},
                      {0x033F, showAsIcon ? 0x00100010u : 0u}},
                     groupContext, context, parent, pib);
    ApplyImageProperties(*opt, props, shapeName);
    return opt;
}

std::unique_ptr<TEscherOPTRecord> NewCommentProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent) {
    // No picture is stored and no image settings are applied here or in the functions below; the
    // table is the whole content. Entries with value 0 are still written and counted, so these 9
    // entries take 54 bytes.
    return Build({{0x0080, 0},
                  {0x00BF, 0x00080008},
                  {0x0158, 0},
                  {0x0181, 0x08000050},
                  {0x0183, 0x08000050},
                  {0x01BF, 0x00110010},
                  {0x0201, 0},
                  {0x023F, 0x00030003},
                  {0x03BF, 0x000A0002}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewShapeProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent) {
    // The shortest table, 2 entries in 12 bytes.
    return Build({{0x00BF, 0x00080008}, {0x01BF, 0x00110010}}, groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewGroupProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent) {
    return Build({{0x0004, 0}, {0x007F, 0x00040004}, {0x03BF, 0}}, groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewDefaultProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent) {
    return Build({{0x00BF, 0x00080008}, {0x0181, 0x08000009}, {0x01C0, 0x08000040}}, groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewFilterArrowProperties(TEscherDwgGroupCache* groupContext,
                                                           TEscherDwgCache* context, TEscherContainerRecord* parent) {
    return Build({{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01FF, 0x00080000}, {0x03BF, 0x00020000}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewCheckBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent) {
    // Differs from the label table only by the extra word 0x017F, so a change to the shared
    // entries may be needed in both places.
    return Build({{0x007F, 0x01000100},
                  {0x0080, 0},
                  {0x0085, 1},
                  {0x008B, 2},
                  {0x00BF, 0x001A0008},
                  {0x017F, 0x00290029},
                  {0x0181, 0x08000041},
                  {0x01BF, 0x00100000},
                  {0x01C0, 0x08000040},
                  {0x01FF, 0x00080000}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewButtonProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                      TEscherContainerRecord* parent) {
    // Shares its first five entries with the check box, group box and label tables, then sets its
    // own values for 0x0181, 0x0183 and 0x01BF.
    return Build({{0x007F, 0x01000100},
                  {0x0080, 0},
                  {0x0085, 1},
                  {0x008B, 2},
                  {0x00BF, 0x001A0008},
                  {0x0181, 0x08000043},
                  {0x0183, 0x08000043},
                  {0x01BF, 0x00110011},
                  {0x01C0, 0x08000040},
                  {0x03BF, 0x00080008}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewGroupBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent) {
    // The label table without 0x0181 and with 0x00080008 instead of 0x00080000 for 0x01FF.
    return Build({{0x007F, 0x01000100},
                  {0x0080, 0},
                  {0x0085, 1},
                  {0x008B, 2},
                  {0x00BF, 0x001A0008},
                  {0x01BF, 0x00100000},
                  {0x01C0, 0x08000040},
                  {0x01FF, 0x00080008}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewDropDownProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent) {
    // The list box table with one more entry, 0x0085.
    return Build({{0x007F, 0x01000100}, {0x0085, 1}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewListBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent) {
    return Build({{0x007F, 0x01000100}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}, {0x01FF, 0x00080000}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewLabelProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent) {
    return Build({{0x007F, 0x01000100},
                  {0x0080, 0},
                  {0x0085, 1},
                  {0x008B, 2},
                  {0x00BF, 0x001A0008},
                  {0x0181, 0x08000041},
                  {0x01BF, 0x00100000},
                  {0x01C0, 0x08000040},
                  {0x01FF, 0x00080000}},
                 groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewScrollProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                      TEscherContainerRecord* parent) {
    // Takes 0x01040104 for 0x007F, as the filter arrow and chart frame tables do, where the other
    // controls take 0x01000100.
    return Build({{0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01C0, 0x08000040}}, groupContext, context, parent);
}

std::unique_ptr<TEscherOPTRecord> NewChartFrameProperties(TEscherDwgGroupCache* groupContext,
                                                          TEscherDwgCache* context, TEscherContainerRecord* parent) {
    // Shares the entries for 0x007F, 0x00BF and 0x03BF with the filter arrow table; 0x0181 and
    // 0x01BF take the place of its 0x01FF.
    return Build({{0x007F, 0x01040104},
                  {0x00BF, 0x00080008},
                  {0x0181, 0x0800004E},
                  {0x01BF, 0x00100010},
                  {0x03BF, 0x00020000}},
                 groupContext, context, parent);
}

} // namespace tabulo
