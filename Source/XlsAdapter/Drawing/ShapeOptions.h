#pragma once
// The escher properties of a shape as a typed list that both file kinds share: the binary OPT
// table fills it, DrawingML shapes build it, and the shape and object descriptions read it back
// through getters with defaults. Booleans live packed in group properties, each bit with a use
// flag sixteen bits above it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Core/Foundation/Dictionaries.h"
#include "Source/XlsAdapter/Drawing/DrawingHyperlink.h"

namespace tabulo {

class IEmbeddedObjects;

// The escher property id (0 .. 1551).
using TShapeOption = int32_t;

// The ids the code names.
namespace ShapeOption {
constexpr int32_t Rotation = 0x004, fLockAgainstGrouping = 0x07F, cropFromTop = 0x100, cropFromBottom = 0x101,
                  cropFromLeft = 0x102, cropFromRight = 0x103, pib = 0x104, pibName = 0x105,
                  pictureTransparent = 0x107, pictureContrast = 0x108, pictureBrightness = 0x109,
                  pictureGamma = 0x10A, pictureActive = 0x13F, gtextRTF = 0x0C1, fillColor = 0x181,
                  pGuides = 0x156, fillBlip = 0x186, wzEquationXML = 0x30C, fBackground = 0x33F, wzName = 0x380,
                  wzDescription = 0x381, pihlShape = 0x382, fPrint = 0x3BF;
}

enum class TShapeOptionType : int32_t {
    FixedPoint = 0,
    SignedInteger = 1,
    UnsignedInteger = 2,
    Hyperlink = 3,
    Boolean = 4,
    String = 5,
    ByteArray = 6,
    Image = 7,
    Other = 8
};

TShapeOptionType GetShapeOptionType(TShapeOption option);
// The empty text for an id outside the table.
std::u16string_view ShapeOptionName(TShapeOption option);
// The number of named options.
int32_t ShapeOptionNameCount();
// A 16.16 value (its low 32 bits) as a number.
double FixedToDouble(int64_t value);
// The 16.16 form of a number; overflow raises the arithmetic error.
int64_t DoubleToFixed(double value);

// A text option as stored, with its closing NUL: ASCII for gtextRTF, UTF-8 for wzEquationXML,
// UTF-16LE for every other option; and back, without the closing NULs.
std::vector<uint8_t> ShapeOptionStringBytes(TShapeOption option, std::u16string_view text);
std::u16string ShapeOptionBytesString(TShapeOption option, std::span<const uint8_t> bytes);

enum class TShapeOptionValueType : int32_t { Empty = 0, Number = 1, ByteArray = 2, ImageByteArray = 3 };
const char16_t* ShapeOptionValueTypeName(TShapeOptionValueType kind);

class TShapeOptionValue {
public:
    using TBytes = std::shared_ptr<const std::vector<uint8_t>>;

    TShapeOptionValue() = default;
    explicit TShapeOptionValue(int64_t number, bool isImageRef = false)
        : Kind(TShapeOptionValueType::Number), Number(number), IsImageRef(isImageRef) {}
    explicit TShapeOptionValue(std::vector<uint8_t> bytes, bool isImage = false);

    TShapeOptionValueType Kind = TShapeOptionValueType::Empty;
    int64_t Number = 0;
    // Shared by copies: byte values are equal only when they share the array.
    TBytes Bytes;
    bool IsImageRef = false;

    bool IsEmpty() const { return Kind == TShapeOptionValueType::Empty; }
    bool IsNumber() const { return Kind == TShapeOptionValueType::Number; }
    bool IsByteArray() const { return Kind == TShapeOptionValueType::ByteArray; }
    bool IsImageByteArray() const { return Kind == TShapeOptionValueType::ImageByteArray; }
    // Core error 192 for another kind.
    int64_t GetNumber() const;
    std::span<const uint8_t> GetBytes() const;
    // The bytes of a ByteArray decoded as a hyperlink; core error 192 for another kind.
    TDrawingHyperlink GetHyperLink() const;

    bool Equals(const TShapeOptionValue& other) const;
    int32_t GetHashCode() const;
};

class TShapeOptionList;
using IShapeOptionList = std::shared_ptr<TShapeOptionList>;

class TShapeOptionList {
public:
    TDrawingHyperlink Hyperlink;

    void SetValue(TShapeOption option, const TShapeOptionValue& value);
    // The stored value, or an Empty one.
    TShapeOptionValue GetValue(TShapeOption option) const;
    // The options present, in the dictionary's order.
    std::vector<TShapeOption> Keys() const;
    int32_t Count() const { return FOptions.Count(); }

    int64_t GetInt64(TShapeOption option, int64_t defaultValue) const;
    // A value equal to the default removes the option.
    void SetInt64(TShapeOption option, int64_t value, int64_t defaultValue);
    int64_t GetInt64Signed32(TShapeOption option, int64_t defaultValue) const;
    int32_t GetInt32(TShapeOption option, int32_t defaultValue) const;
    uint32_t GetUInt32(TShapeOption option, uint32_t defaultValue) const;
    double GetFixed(TShapeOption option, double defaultValue) const;
    void SetFixed(TShapeOption option, double value, double defaultValue);

    bool GetBoolInGroup(TShapeOption group, bool defaultValue, int32_t bit) const;
    void SetBoolInGroup(TShapeOption group, bool value, int32_t bit);
    bool GetBool(TShapeOption option, bool defaultValue) const;
    void SetBool(TShapeOption option, bool value);
    // The group property that holds a boolean, and its bit there; a non-boolean is its own group.
    static std::pair<TShapeOption, int32_t> BoolGroup(TShapeOption option);

    // Empty text removes the option; stored with one closing NUL.
    void SetString(TShapeOption option, std::u16string_view text);
    std::u16string GetString(TShapeOption option, std::u16string_view defaultValue) const;
    // Empty bytes remove the option.
    void SetBytes(TShapeOption option, std::vector<uint8_t> bytes, bool isImage);
    // The bytes of a ByteArray; empty for any other kind.
    std::vector<uint8_t> GetBytes(TShapeOption option) const;
    // The picture of an option: the bytes of a ByteArray, or for a picture number above 0 the
    // picture the workbook writes for it (the fill picture for fillBlip); empty otherwise.
    std::vector<uint8_t> GetImageBytes(IEmbeddedObjects* workbook, std::u16string_view objectPath,
                                       TShapeOption option) const;

    void SetHyperlink(const TDrawingHyperlink& link) { Hyperlink = link; }
    TDrawingHyperlink GetHyperlink(TShapeOption option, const TDrawingHyperlink& defaultValue) const;
    void SetExtraData(std::span<const uint8_t> bytes) { FExtraData.assign(bytes.begin(), bytes.end()); }
    std::vector<uint8_t> GetExtraData() const { return FExtraData; }

    // Options share their byte arrays with the source, so a clone equals it.
    IShapeOptionList Clone() const;

    // By the option's kind; core error 196 for a kind that takes no number.
    void SetNumber(TShapeOption option, double value);
    // Core error 196 unless the option has the kind of the setter.
    void SetBoolChecked(TShapeOption option, bool value);
    void SetHyperlinkChecked(TShapeOption option, const TDrawingHyperlink& link);
    void SetStringChecked(TShapeOption option, std::u16string_view text);
    void SetImage(TShapeOption option, std::vector<uint8_t> bytes);
    void SetByteArray(TShapeOption option, std::vector<uint8_t> bytes);

    bool Equals(const TShapeOptionList& other) const;
    // Follows the content Equals compares.
    int32_t GetHashCode() const;

private:
    TFDictionary<TShapeOption, TShapeOptionValue> FOptions;
    std::vector<uint8_t> FExtraData;
};

IShapeOptionList MakeShapeOptionList();

} // namespace tabulo
