/*
 * Builds tagged values: a factory starts from a default property, sets Kind and fills the fields
 * that kind uses. Text arrives either finished, in Text, or as raw Bytes that wait for the
 * section's code page.
 */
#include "Source/XlsAdapter/Biff/OleProperty.h"

namespace tabulo {

TOleProperty TOleProperty::FromUnconverted(TUnconvertedString s) {
    TOleProperty p;
    p.Kind = String;
    p.Bytes = std::move(s.Bytes);
    p.IsUtf16 = s.IsUtf16;
    // ReadSection decodes only values with this flag, then clears it.
    p.IsUnconverted = true;
    return p;
}

TOleProperty TOleProperty::FromText(std::u16string text) {
    TOleProperty p;
    p.Kind = String;
    p.Text = std::move(text);
    return p;
}

TOleProperty TOleProperty::FromInt(int64_t v) {
    TOleProperty p;
    p.Kind = Integer;
    p.IntValue = v;
    return p;
}

TOleProperty TOleProperty::FromFloat(double v) {
    TOleProperty p;
    p.Kind = Float;
    p.FloatValue = v;
    return p;
}

TOleProperty TOleProperty::FromDateTime(double v) {
    TOleProperty p;
    p.Kind = DateTime;
    // Dates share FloatValue with plain numbers, so only Kind tells them apart.
    p.FloatValue = v;
    return p;
}

TOleProperty TOleProperty::FromBool(bool v) {
    TOleProperty p;
    p.Kind = Boolean;
    p.BoolValue = v;
    return p;
}

TOleProperty TOleProperty::FromBlob(std::vector<uint8_t> bytes) {
    TOleProperty p;
    p.Kind = Blob;
    p.Bytes = std::move(bytes);
    return p;
}

TOleProperty TOleProperty::FromName(int32_t id, TUnconvertedString name) {
    TOleProperty p;
    p.Kind = Name;
    p.NameId = id;
    p.Bytes = std::move(name.Bytes);
    p.IsUtf16 = name.IsUtf16;
    // Names are decoded like strings but keep Kind Name, which GetText leaves out.
    p.IsUnconverted = true;
    return p;
}

} // namespace tabulo
