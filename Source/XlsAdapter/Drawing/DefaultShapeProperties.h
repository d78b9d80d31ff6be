#pragma once
// The property tables that shapes made by the library start with, one per kind of shape, as a
// spreadsheet writes them for a new shape of that kind. Each is parsed like a loaded table, so a
// picture reference enters the picture store and the drawing's picture list the usual way.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "Source/Core/Foundation/ImageUtils.h"

namespace tabulo {

class TEscherOPTRecord;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TBaseImageProperties;

// The file name, shape name and picture settings of props (null: the names only) on a picture's
// table; settings at their defaults leave what the table holds.
void ApplyImageProperties(TEscherOPTRecord& opt, const TBaseImageProperties* props, std::u16string_view shapeName);

// Picture tables: the picture enters the group's picture store (an equal picture is shared and
// gains a reference), then the names and image settings of props (null: none) are applied.
std::unique_ptr<TEscherOPTRecord> NewPictureProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                       const TBaseImageProperties* props,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                       TEscherDwgGroupCache* groupContext,
                                                       std::u16string_view shapeName);
std::unique_ptr<TEscherOPTRecord> NewActiveXProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                       const TBaseImageProperties* props,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                       TEscherDwgGroupCache* groupContext,
                                                       std::u16string_view shapeName);
// An object not shown as an icon leaves its relative-resize group at 0.
std::unique_ptr<TEscherOPTRecord> NewOleObjectProperties(std::span<const uint8_t> bytes, TXlsImgType kind,
                                                         const TBaseImageProperties* props,
                                                         TEscherContainerRecord* parent, TEscherDwgCache* context,
                                                         TEscherDwgGroupCache* groupContext,
                                                         std::u16string_view shapeName, bool showAsIcon);

std::unique_ptr<TEscherOPTRecord> NewCommentProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewShapeProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewGroupProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent);
// The drawing group's own defaults.
std::unique_ptr<TEscherOPTRecord> NewDefaultProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewFilterArrowProperties(TEscherDwgGroupCache* groupContext,
                                                           TEscherDwgCache* context, TEscherContainerRecord* parent);
// Check boxes and option buttons.
std::unique_ptr<TEscherOPTRecord> NewCheckBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewButtonProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                      TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewGroupBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewDropDownProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                        TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewListBoxProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                       TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewLabelProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                     TEscherContainerRecord* parent);
// Spinners and scroll bars.
std::unique_ptr<TEscherOPTRecord> NewScrollProperties(TEscherDwgGroupCache* groupContext, TEscherDwgCache* context,
                                                      TEscherContainerRecord* parent);
std::unique_ptr<TEscherOPTRecord> NewChartFrameProperties(TEscherDwgGroupCache* groupContext,
                                                          TEscherDwgCache* context, TEscherContainerRecord* parent);

} // namespace tabulo
