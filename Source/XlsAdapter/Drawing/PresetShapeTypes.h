#pragma once
// The escher shape types and the DrawingML preset geometry names that stand for the same outline.
#include <cstdint>
#include <string_view>

namespace tabulo {

// The preset name of an escher shape type; false when the type has none.
bool PresetNameOfShapeType(int32_t shapeType, std::u16string_view& name);
// The escher shape type of a preset name (names compared exactly); 0 when unknown. Where two
// types share a name the later one wins, except that type 13 never answers: "rightArrow" gives
// 1021.
int32_t ShapeTypeOfPresetName(std::u16string_view name);

} // namespace tabulo
