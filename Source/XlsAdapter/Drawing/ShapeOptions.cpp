/*
 * Holds the drawing properties of a shape as a map from numeric option id to a number or a block
 * of bytes, next to a hyperlink and extra data. Two static tables give ids a name and a kind; the
 * kind decides how booleans are packed together and which checked setters accept an id. Typed
 * getters and setters convert between the raw values and integers, 16.16 fixed point numbers,
 * flags, strings and links. The integer, fixed point, string and byte setters remove an option
 * that gets its default or empty input, so a missing entry stands for the default, which the
 * reader supplies.
 */
#include "Source/XlsAdapter/Drawing/ShapeOptions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "Source/Core/Foundation/Checked.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/Hash.h"
#include "Source/Core/Foundation/Streams.h"
#include "Source/Core/Foundation/Utf.h"
#include "Source/XlsAdapter/Drawing/EmbeddedObjects.h"
#include "Source/XlsAdapter/Model/HLinkFactory.h"

namespace tabulo {

namespace {

// One row of the id-to-name table. ShapeOptionName finds rows by binary search, so a new row has
// to go in at its sorted place; a row out of order can hide others as well as itself. Having a
// name does not give an id a kind: 0 is named here, yet GetShapeOptionType reports Other for it.
struct TNamedOption {
    int32_t Id;
    // Points at a string literal, which lives as long as the program, so ShapeOptionName can hand
    // out a view without copying.
    const char16_t* Name;
};

// Ascending by id.
constexpr TNamedOption OptionNames[] = {
    {0, u"None"}, {4, u"Rotation"}, {119, u"LockRotation"}, {120, u"fLockAspectRatio"},
    {121, u"fLockPosition"}, {122, u"fLockAgainstSelect"}, {123, u"fLockCropping"}, {124, u"fLockVertices"},
    {125, u"fLockText"}, {126, u"fLockAdjustHandles"}, {127, u"fLockAgainstGrouping"}, {128, u"lTxid"},
    {129, u"dxTextLeft"}, {130, u"dyTextTop"}, {131, u"dxTextRight"}, {132, u"dyTextBottom"},
    {133, u"WrapText"}, {134, u"scaleText"}, {135, u"anchorText"}, {136, u"txflTextFlow"},
    {137, u"cdirFont"}, {138, u"hspNext"}, {139, u"txdir"}, {187, u"fSelectText"},
    {188, u"fAutoTextMargin"}, {189, u"fRotateText"}, {190, u"fFitShapeToText"}, {191, u"fFitTextToShape"},
    {192, u"gtextUNICODE"}, {193, u"gtextRTF"}, {194, u"gtextAlign"}, {195, u"gtextSize"},
    {196, u"gtextSpacing"}, {197, u"gtextFont"}, {240, u"gtextFReverseRows"}, {241, u"fGtext"},
    {242, u"gtextFVertical"}, {243, u"gtextFKern"}, {244, u"gtextFTight"}, {245, u"gtextFStretch"},
    {246, u"gtextFShrinkFit"}, {247, u"gtextFBestFit"}, {248, u"gtextFNormalize"}, {249, u"gtextFDxMeasure"},
    {250, u"gtextFBold"}, {251, u"gtextFItalic"}, {252, u"gtextFUnderline"}, {253, u"gtextFShadow"},
    {254, u"gtextFSmallcaps"}, {255, u"gtextFStrikethrough"}, {256, u"cropFromTop"}, {257, u"cropFromBottom"},
    {258, u"cropFromLeft"}, {259, u"cropFromRight"}, {260, u"pib"}, {261, u"pibName"},
    {262, u"pibFlags"}, {263, u"pictureTransparent"}, {264, u"pictureContrast"}, {265, u"pictureBrightness"},
    {266, u"pictureGamma"}, {267, u"pictureId"}, {268, u"pictureDblCrMod"}, {272, u"pibPrintName"},
    {273, u"pibPrintFlags"}, {316, u"fNoHitTestPicture"}, {317, u"pictureGray"}, {318, u"pictureBiLevel"},
    {319, u"pictureActive"}, {320, u"geoLeft"}, {321, u"geoTop"}, {322, u"geoRight"},
    {323, u"geoBottom"}, {324, u"shapePath"}, {325, u"pVertices"}, {326, u"pSegmentInfo"},
    {327, u"adjustValue"}, {328, u"adjust2Value"}, {329, u"adjust3Value"}, {330, u"adjust4Value"},
    {331, u"adjust5Value"}, {332, u"adjust6Value"}, {333, u"adjust7Value"}, {334, u"adjust8Value"},
    {335, u"adjust9Value"}, {336, u"adjust10Value"}, {337, u"pConnectionSites"}, {338, u"pConnectionSitesDir"},
    {339, u"xLimo"}, {340, u"yLimo"}, {341, u"pAdjustHandles"}, {342, u"pGuides"},
    {343, u"pInscribe"}, {378, u"fShadowOK"}, {379, u"f3DOK"}, {380, u"fLineOK"},
    {381, u"fGtextOK"}, {382, u"fFillShadeShapeOK"}, {383, u"fFillOK"}, {384, u"fillType"},
    {385, u"fillColor"}, {386, u"fillOpacity"}, {387, u"fillBackColor"}, {388, u"fillBackOpacity"},
    {389, u"fillCrMod"}, {390, u"fillBlip"}, {391, u"fillBlipName"}, {392, u"fillBlipFlags"},
    {393, u"fillWidth"}, {394, u"fillHeight"}, {395, u"fillAngle"}, {396, u"fillFocus"},
    {397, u"fillToLeft"}, {398, u"fillToTop"}, {399, u"fillToRight"}, {400, u"fillToBottom"},
    {401, u"fillRectLeft"}, {402, u"fillRectTop"}, {403, u"fillRectRight"}, {404, u"fillRectBottom"},
    {405, u"fillDztype"}, {406, u"fillShadePreset"}, {407, u"fillShadeColors"}, {408, u"fillOriginX"},
    {409, u"fillOriginY"}, {410, u"fillShapeOriginX"}, {411, u"fillShapeOriginY"}, {412, u"fillShadeType"},
    {443, u"fFilled"}, {444, u"fHitTestFill"}, {445, u"fillShape"}, {446, u"fillUseRect"},
    {447, u"fNoFillHitTest"}, {448, u"lineColor"}, {449, u"lineOpacity"}, {450, u"lineBackColor"},
    {451, u"lineCrMod"}, {452, u"lineType"}, {453, u"lineFillBlip"}, {454, u"lineFillBlipName"},
    {455, u"lineFillBlipFlags"}, {456, u"lineFillWidth"}, {457, u"lineFillHeight"}, {458, u"lineFillDztype"},
    {459, u"lineWidth"}, {460, u"lineMiterLimit"}, {461, u"lineStyle"}, {462, u"lineDashing"},
    {463, u"lineDashStyle"}, {464, u"lineStartArrowhead"}, {465, u"lineEndArrowhead"}, {466, u"lineStartArrowWidth"},
    {467, u"lineStartArrowLength"}, {468, u"lineEndArrowWidth"}, {469, u"lineEndArrowLength"}, {470, u"lineJoinStyle"},
    {471, u"lineEndCapStyle"}, {473, u"lineColorExt"}, {505, u"fInsetPen"}, {506, u"fInsetPenOK"},
    {507, u"fArrowheadsOK"}, {508, u"fLine"}, {509, u"fHitTestLine"}, {510, u"lineFillShape"},
    {511, u"fNoLineDrawDash"}, {512, u"shadowType"}, {513, u"shadowColor"}, {514, u"shadowHighlight"},
    {515, u"shadowCrMod"}, {516, u"shadowOpacity"}, {517, u"shadowOffsetX"}, {518, u"shadowOffsetY"},
    {519, u"shadowSecondOffsetX"}, {520, u"shadowSecondOffsetY"}, {521, u"shadowScaleXToX"}, {522, u"shadowScaleYToX"},
    {523, u"shadowScaleXToY"}, {524, u"shadowScaleYToY"}, {525, u"shadowPerspectiveX"}, {526, u"shadowPerspectiveY"},
    {527, u"shadowWeight"}, {528, u"shadowOriginX"}, {529, u"shadowOriginY"}, {574, u"fShadow"},
    {575, u"fshadowObscured"}, {576, u"perspectiveType"}, {577, u"perspectiveOffsetX"}, {578, u"perspectiveOffsetY"},
    {579, u"perspectiveScaleXToX"}, {580, u"perspectiveScaleYToX"}, {581, u"perspectiveScaleXToY"}, {582, u"perspectiveScaleYToY"},
    {583, u"perspectivePerspectiveX"}, {584, u"perspectivePerspectiveY"}, {585, u"perspectiveWeight"}, {586, u"perspectiveOriginX"},
    {587, u"perspectiveOriginY"}, {639, u"fPerspective"}, {640, u"c3DSpecularAmt"}, {641, u"c3DDiffuseAmt"},
    {642, u"c3DShininess"}, {643, u"c3DEdgeThickness"}, {644, u"c3DExtrudeForward"}, {645, u"c3DExtrudeBackward"},
    {646, u"c3DExtrudePlane"}, {647, u"c3DExtrusionColor"}, {648, u"c3DCrMod"}, {700, u"f3D"},
    {701, u"fc3DMetallic"}, {702, u"fc3DUseExtrusionColor"}, {703, u"fc3DLightFace"}, {704, u"c3DYRotationAngle"},
    {705, u"c3DXRotationAngle"}, {706, u"c3DRotationAxisX"}, {707, u"c3DRotationAxisY"}, {708, u"c3DRotationAxisZ"},
    {709, u"c3DRotationAngle"}, {710, u"c3DRotationCenterX"}, {711, u"c3DRotationCenterY"}, {712, u"c3DRotationCenterZ"},
    {713, u"c3DRenderMode"}, {714, u"c3DTolerance"}, {715, u"c3DXViewpoint"}, {716, u"c3DYViewpoint"},
    {717, u"c3DZViewpoint"}, {718, u"c3DOriginX"}, {719, u"c3DOriginY"}, {720, u"c3DSkewAngle"},
    {721, u"c3DSkewAmount"}, {722, u"c3DAmbientIntensity"}, {723, u"c3DKeyX"}, {724, u"c3DKeyY"},
    {725, u"c3DKeyZ"}, {726, u"c3DKeyIntensity"}, {727, u"c3DFillX"}, {728, u"c3DFillY"},
    {729, u"c3DFillZ"}, {730, u"c3DFillIntensity"}, {763, u"fc3DConstrainRotation"}, {764, u"fc3DRotationCenterAuto"},
    {765, u"fc3DParallel"}, {766, u"fc3DKeyHarsh"}, {767, u"fc3DFillHarsh"}, {769, u"hspMaster"},
    {771, u"cxstyle"}, {772, u"bWMode"}, {773, u"bWModePureBW"}, {774, u"bWModeBW"},
    {780, u"wzEquationXML"}, {826, u"fOleIcon"}, {827, u"fPreferRelativeResize"}, {828, u"fLockShapeType"},
    {829, u"fInitiator"}, {830, u"fDeleteAttachedObject"}, {831, u"fBackground"}, {832, u"spcot"},
    {833, u"dxyCalloutGap"}, {834, u"spcoa"}, {835, u"spcod"}, {836, u"dxyCalloutDropSpecified"},
    {837, u"dxyCalloutLengthSpecified"}, {889, u"fCallout"}, {890, u"fCalloutAccentBar"}, {891, u"fCalloutTextBorder"},
    {892, u"fCalloutMinusX"}, {893, u"fCalloutMinusY"}, {894, u"fCalloutDropAuto"}, {895, u"fCalloutLengthSpecified"},
    {896, u"wzName"}, {897, u"wzDescription"}, {898, u"pihlShape"}, {899, u"pWrapPolygonVertices"},
    {900, u"dxWrapDistLeft"}, {901, u"dyWrapDistTop"}, {902, u"dxWrapDistRight"}, {903, u"dyWrapDistBottom"},
    {904, u"lidRegroup"}, {909, u"hyperlinkHint"}, {928, u"tableRowProperties"}, {937, u"xlsxShapeDefinition"},
    {944, u"fLayoutInCell"}, {945, u"fIsBullet"}, {946, u"fStandardHR"}, {947, u"fNoshadeHR"},
    {948, u"fHorizRule"}, {949, u"fUserDrawn"}, {950, u"fAllowOverlap"}, {951, u"fReallyHidden"},
    {952, u"fScriptAnchor"}, {953, u"fEditedWrap"}, {954, u"fBehindDocument"}, {955, u"fOnDblClickNotify"},
    {956, u"fIsButton"}, {957, u"fOneD"}, {958, u"fHidden"}, {959, u"fPrint"},
    {1284, u"pRelationTbl"}, {1288, u"dgmConstrainBounds"}, {1359, u"lineLeftDashStyle"}, {1423, u"lineTopDashStyle"},
    {1487, u"lineRightDashStyle"}, {1551, u"lineBottomDashStyle"},
};

// One run of ids that share a kind. For booleans the end of an unbroken run matters beyond the
// lookup: BoolGroup climbs to the last Boolean id and keeps the flags of the whole run under it.
// Moving that end, or making two Boolean runs touch, shifts flags to other bits and another group
// id, and stored values would then be read wrongly.
struct TOptionKindRange {
    // Both ends are inclusive, so a row for a single id has First equal to Last.
    int32_t First, Last;
    TShapeOptionType Kind;
};

// Ascending, disjoint; ids outside every range are Other.
constexpr TOptionKindRange OptionKinds[] = {
    {4, 4, TShapeOptionType::FixedPoint},
    {119, 127, TShapeOptionType::Boolean},
    {128, 137, TShapeOptionType::SignedInteger},
    {138, 138, TShapeOptionType::UnsignedInteger},
    {139, 139, TShapeOptionType::SignedInteger},
    {187, 191, TShapeOptionType::Boolean},
    {192, 192, TShapeOptionType::String},
    {193, 193, TShapeOptionType::String},
    {194, 194, TShapeOptionType::UnsignedInteger},
    {195, 195, TShapeOptionType::FixedPoint},
    {196, 196, TShapeOptionType::FixedPoint},
    {197, 197, TShapeOptionType::String},
    {240, 255, TShapeOptionType::Boolean},
    {256, 259, TShapeOptionType::FixedPoint},
    {260, 260, TShapeOptionType::Image},
    {261, 261, TShapeOptionType::String},
    {262, 262, TShapeOptionType::SignedInteger},
    {263, 263, TShapeOptionType::UnsignedInteger},
    {264, 267, TShapeOptionType::SignedInteger},
    {268, 268, TShapeOptionType::UnsignedInteger},
    {272, 272, TShapeOptionType::String},
    {273, 273, TShapeOptionType::UnsignedInteger},
    {316, 319, TShapeOptionType::Boolean},
    {320, 324, TShapeOptionType::SignedInteger},
    {325, 325, TShapeOptionType::ByteArray},
    {326, 326, TShapeOptionType::ByteArray},
    {327, 336, TShapeOptionType::SignedInteger},
    {337, 337, TShapeOptionType::ByteArray},
    {338, 338, TShapeOptionType::ByteArray},
    {339, 339, TShapeOptionType::SignedInteger},
    {340, 340, TShapeOptionType::SignedInteger},
    {341, 343, TShapeOptionType::ByteArray},
    {378, 383, TShapeOptionType::Boolean},
    {384, 384, TShapeOptionType::UnsignedInteger},
    {385, 385, TShapeOptionType::UnsignedInteger},
    {386, 386, TShapeOptionType::FixedPoint},
    {387, 387, TShapeOptionType::UnsignedInteger},
    {388, 388, TShapeOptionType::FixedPoint},
    {389, 389, TShapeOptionType::UnsignedInteger},
    {390, 390, TShapeOptionType::Image},
    {391, 391, TShapeOptionType::String},
    {392, 392, TShapeOptionType::UnsignedInteger},
    {393, 393, TShapeOptionType::SignedInteger},
    {394, 394, TShapeOptionType::SignedInteger},
    {395, 395, TShapeOptionType::FixedPoint},
    {396, 396, TShapeOptionType::SignedInteger},
    {397, 400, TShapeOptionType::FixedPoint},
    {401, 404, TShapeOptionType::SignedInteger},
    {405, 405, TShapeOptionType::UnsignedInteger},
    {406, 406, TShapeOptionType::SignedInteger},
    {407, 407, TShapeOptionType::ByteArray},
    {408, 411, TShapeOptionType::FixedPoint},
    {412, 412, TShapeOptionType::UnsignedInteger},
    {443, 447, TShapeOptionType::Boolean},
    {448, 448, TShapeOptionType::UnsignedInteger},
    {449, 449, TShapeOptionType::SignedInteger},
    {450, 452, TShapeOptionType::UnsignedInteger},
    {453, 453, TShapeOptionType::Image},
    {454, 454, TShapeOptionType::String},
    {455, 455, TShapeOptionType::UnsignedInteger},
    {456, 456, TShapeOptionType::SignedInteger},
    {457, 457, TShapeOptionType::SignedInteger},
    {458, 458, TShapeOptionType::UnsignedInteger},
    {459, 459, TShapeOptionType::SignedInteger},
    {460, 460, TShapeOptionType::FixedPoint},
    {461, 461, TShapeOptionType::UnsignedInteger},
    {462, 462, TShapeOptionType::UnsignedInteger},
    {463, 463, TShapeOptionType::ByteArray},
    {464, 471, TShapeOptionType::UnsignedInteger},
    {473, 473, TShapeOptionType::UnsignedInteger},
    {507, 511, TShapeOptionType::Boolean},
    {512, 515, TShapeOptionType::UnsignedInteger},
    {516, 516, TShapeOptionType::FixedPoint},
    {517, 520, TShapeOptionType::SignedInteger},
    {521, 526, TShapeOptionType::FixedPoint},
    {527, 527, TShapeOptionType::UnsignedInteger},
    {528, 528, TShapeOptionType::FixedPoint},
    {529, 529, TShapeOptionType::FixedPoint},
    {574, 574, TShapeOptionType::Boolean},
    {575, 575, TShapeOptionType::Boolean},
    {576, 576, TShapeOptionType::UnsignedInteger},
    {577, 577, TShapeOptionType::SignedInteger},
    {578, 578, TShapeOptionType::SignedInteger},
    {579, 584, TShapeOptionType::FixedPoint},
    {585, 585, TShapeOptionType::UnsignedInteger},
    {586, 586, TShapeOptionType::FixedPoint},
    {587, 587, TShapeOptionType::FixedPoint},
    {639, 639, TShapeOptionType::Boolean},
    {640, 642, TShapeOptionType::FixedPoint},
    {643, 645, TShapeOptionType::SignedInteger},
    {646, 648, TShapeOptionType::UnsignedInteger},
    {700, 703, TShapeOptionType::Boolean},
    {704, 712, TShapeOptionType::FixedPoint},
    {713, 713, TShapeOptionType::UnsignedInteger},
    {714, 720, TShapeOptionType::FixedPoint},
    {721, 721, TShapeOptionType::SignedInteger},
    {722, 730, TShapeOptionType::FixedPoint},
    {763, 767, TShapeOptionType::Boolean},
    {769, 769, TShapeOptionType::UnsignedInteger},
    {771, 774, TShapeOptionType::UnsignedInteger},
    {780, 780, TShapeOptionType::String},
    {826, 831, TShapeOptionType::Boolean},
    {832, 832, TShapeOptionType::SignedInteger},
    {833, 833, TShapeOptionType::SignedInteger},
    {834, 834, TShapeOptionType::UnsignedInteger},
    {835, 835, TShapeOptionType::UnsignedInteger},
    {836, 836, TShapeOptionType::SignedInteger},
    {837, 837, TShapeOptionType::SignedInteger},
    {889, 895, TShapeOptionType::Boolean},
    {896, 896, TShapeOptionType::String},
    {897, 897, TShapeOptionType::String},
    {898, 898, TShapeOptionType::Hyperlink},
    {899, 899, TShapeOptionType::ByteArray},
    {900, 903, TShapeOptionType::SignedInteger},
    {904, 904, TShapeOptionType::UnsignedInteger},
    {909, 909, TShapeOptionType::String},
    {928, 928, TShapeOptionType::ByteArray},
    {937, 937, TShapeOptionType::ByteArray},
    {944, 959, TShapeOptionType::Boolean},
    {1284, 1284, TShapeOptionType::ByteArray},
    {1288, 1288, TShapeOptionType::ByteArray},
    {1359, 1359, TShapeOptionType::ByteArray},
    {1423, 1423, TShapeOptionType::ByteArray},
    {1487, 1487, TShapeOptionType::ByteArray},
    {1551, 1551, TShapeOptionType::ByteArray},
};

using ShapeOption::gtextRTF, ShapeOption::wzEquationXML, ShapeOption::pihlShape;

} // namespace

// Looks the kind up by binary search over the starts of the ranges, then checks the end of the one
// candidate. BoolGroup and the checked setters build on this answer.
TShapeOptionType GetShapeOptionType(TShapeOption option) {
    // Finds the first range that starts after the id, so the candidate is the row before it. For
    // 130 the search lands on 138, steps back to 128..137 and yields SignedInteger. For 200 it
    // lands on 240 and steps back to 197..197, which ends too early, so the result is Other.
    auto it = std::upper_bound(std::begin(OptionKinds), std::end(OptionKinds), option,
                               [](int32_t id, const TOptionKindRange& r) { return id < r.First; });
    // An id below the first range has no row before it, and stepping back here would leave the
    // table.
    if (it == std::begin(OptionKinds)) return TShapeOptionType::Other;
    --it;
    return option <= it->Last ? it->Kind : TShapeOptionType::Other;
}

// Returns an empty view for an id without a row. RaiseWrongKind passes the result on as it is, so
// its message then carries an empty name.
std::u16string_view ShapeOptionName(TShapeOption option) {
    auto it = std::lower_bound(std::begin(OptionNames), std::end(OptionNames), option,
                               [](const TNamedOption& n, int32_t id) { return n.Id < id; });
    // For an id in a gap the search stops at the next higher row, as 5 stops at 119, so the ids
    // must be compared before the name is used.
    if (it == std::end(OptionNames) || it->Id != option) return {};
    return it->Name;
}

int32_t ShapeOptionNameCount() { return static_cast<int32_t>(std::size(OptionNames)); }

// Reads a 16.16 fixed point number: the upper 16 bits are the signed whole part, the lower 16 a
// fraction in steps of 1/65536. For example 0x00018000 gives 1 + 32768/65536 = 1.5.
double FixedToDouble(int64_t value) {
    // Only the low 32 bits count and they are taken as signed, so a value held as 4294934528
    // (0xFFFF8000) and one held as -32768 both come out as -0.5.
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(value));
    // The shift rounds the whole part down and the fraction is added as a positive amount: -32768
    // splits into -1 and 32768/65536, which makes -0.5.
    return static_cast<double>(low >> 16) + static_cast<double>(low & 0xFFFF) / 65536.0;
}

// Counterpart of FixedToDouble, splitting the number the same way: the whole part goes down to the
// next lower integer and the fraction counts up from there. The checked helpers guard the
// conversions, the multiplication and the sum.
int64_t DoubleToFixed(double value) {
    // floor rather than truncation keeps the fraction from going negative. For -0.5 the whole part
    // is -1 and the fraction 0.5, so the result is -65536 + 32768 = -32768.
    const double whole = std::floor(value);
    const int64_t fraction = CheckedDoubleToInt64((value - whole) * 65536.0) & 0xFFFF;
    return CheckedAdd(CheckedMul<int64_t>(CheckedDoubleToInt64(whole), 65536), fraction);
}

// Encodes text in the layout its option uses and adds a terminating zero of the matching width.
// ShapeOptionBytesString has to choose the same layout for the same id, so a new special case
// belongs in both functions.
std::vector<uint8_t> ShapeOptionStringBytes(TShapeOption option, std::u16string_view text) {
    std::vector<uint8_t> bytes;
    if (option == gtextRTF) {
        // RTF is stored with one byte per character; only the low byte of each UTF-16 unit is
        // kept.
        for (char16_t c : text) bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    } else if (option == wzEquationXML) {
        const std::string u = ToUtf8(text);
        bytes.assign(u.begin(), u.end());
        bytes.push_back(0);
    } else {
        // Two bytes for each UTF-16 unit plus two for the terminator.
        bytes.reserve(text.size() * 2 + 2);
        for (char16_t c : text) {
            // Low byte first, written out by hand so that the result does not depend on the byte
            // order of the machine. The letter A becomes 41 00, followed by the terminator 00 00.
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// Decodes what ShapeOptionStringBytes wrote. Terminators are first decoded like other characters
// and then stripped from the end, so input with none, one or several trailing zeros gives the same
// text; zeros inside the text stay.
std::u16string ShapeOptionBytesString(TShapeOption option, std::span<const uint8_t> bytes) {
    std::u16string s;
    if (option == gtextRTF) {
        for (uint8_t c : bytes) s += static_cast<char16_t>(c);
    } else if (option == wzEquationXML) {
        s = FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        s.reserve(bytes.size() / 2);
        // Testing i + 1 keeps the pair inside the buffer, so an odd last byte is ignored. The
        // bytes 41 00 42 give just the letter A.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) s += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// Puts the stored bytes into the form the general hyperlink reader expects and converts its
// result. When that reader reports failure the caller's default is returned instead of an error.
TDrawingHyperlink DecodeShapeHyperlink(std::span<const uint8_t> bytes, const TDrawingHyperlink& defaultValue) {
    // The stored link is an HLINK body without its cell range: an empty range goes in front.
    std::vector<uint8_t> body(8, 0);
    // The stored bytes follow the eight zero bytes of the empty range, so they keep their order
    // and start at offset 8.
    body.insert(body.end(), bytes.begin(), bytes.end());
    THyperLink link;
    if (!THLinkFactory::Instance().GetHyperLink(body, link)) return defaultValue;
    return TDrawingHyperlink::FromHyperLink(link);
}

// ---- values ----

const char16_t* ShapeOptionValueTypeName(TShapeOptionValueType kind) {
    switch (kind) {
    case TShapeOptionValueType::Empty: return u"Empty";
    case TShapeOptionValueType::Number: return u"Number";
    case TShapeOptionValueType::ByteArray: return u"ByteArray";
    case TShapeOptionValueType::ImageByteArray: return u"ImageByteArray";
    }
    // Reached only when kind holds a number that is none of the enumerators.
    return u"";
}

// Takes over the bytes and puts them in a shared, read-only array. Copies of the value share that
// array rather than duplicating it, and Equals relies on this because it compares the arrays by
// identity.
TShapeOptionValue::TShapeOptionValue(std::vector<uint8_t> bytes, bool isImage)
    : Kind(isImage ? TShapeOptionValueType::ImageByteArray : TShapeOptionValueType::ByteArray),
      Bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

// Strict access: a value of another kind raises an error that names the actual and the expected
// kind. The getters of the list fall back to a default instead.
int64_t TShapeOptionValue::GetNumber() const {
    if (!IsNumber())
        TbuMessages::RaiseError(TTbuErr::IncompatibleTypes,
                                {ShapeOptionValueTypeName(Kind), ShapeOptionValueTypeName(TShapeOptionValueType::Number)});
    return Number;
}

// Gives a view into the shared array, not a copy, so it must not be used after the last value
// holding that array is gone. Other kinds, and a value with no array, give an empty view.
std::span<const uint8_t> TShapeOptionValue::GetBytes() const {
    if ((IsByteArray() || IsImageByteArray()) && Bytes) return *Bytes;
    return {};
}

// Raises an error when the value is not a byte array. Bytes that are present but cannot be read as
// a link give the empty link, so the two cases can be told apart.
TDrawingHyperlink TShapeOptionValue::GetHyperLink() const {
    if (!IsByteArray())
        TbuMessages::RaiseError(TTbuErr::IncompatibleTypes, {ShapeOptionValueTypeName(Kind),
                                                            ShapeOptionValueTypeName(TShapeOptionValueType::ByteArray)});
    return DecodeShapeHyperlink(GetBytes(), TDrawingHyperlink::Empty());
}

// An empty value on the right never matches, even when this one is empty too. Numbers compare by
// value.
bool TShapeOptionValue::Equals(const TShapeOptionValue& other) const {
    if (other.IsEmpty() || Kind != other.Kind) return false;
    if (IsNumber()) return Number == other.Number;
    // Compares the pointers, not the contents: a copied value equals its source, while two values
    // built separately from the same bytes do not.
    return Bytes == other.Bytes;
}

// Must stay in step with Equals: values that are equal there have to give the same hash here.
int32_t TShapeOptionValue::GetHashCode() const {
    // Byte values are equal only when they share the array: its size is a hash that agrees.
    const int64_t content = IsNumber() ? Number : static_cast<int64_t>(Bytes ? Bytes->size() : 0);
    return static_cast<int32_t>(Kind) * 31 + HashCoder::HashInt64(content);
}

// ---- the list ----

IShapeOptionList MakeShapeOptionList() { return std::make_shared<TShapeOptionList>(); }

// Stores the value as given and replaces an earlier one. It does not compare the option's kind
// with the value; SetNumber and the setters that call RequireKind do that first.
void TShapeOptionList::SetValue(TShapeOption option, const TShapeOptionValue& value) {
    FOptions.AddOrSetValue(option, value);
}

// A missing option gives a default-constructed value, so callers test the kind of the result
// instead of looking for a null.
TShapeOptionValue TShapeOptionList::GetValue(TShapeOption option) const {
    const TShapeOptionValue* v = FOptions.Find(option);
    return v ? *v : TShapeOptionValue();
}

// Returns a separate copy of the keys, so a caller can add or remove options while walking through
// it.
std::vector<TShapeOption> TShapeOptionList::Keys() const {
    std::vector<TShapeOption> keys;
    keys.reserve(static_cast<size_t>(FOptions.Count()));
    for (const TShapeOption k : FOptions.Keys()) keys.push_back(k);
    return keys;
}

// The default is returned both when the option is missing and when its value is not a number.
int64_t TShapeOptionList::GetInt64(TShapeOption option, int64_t defaultValue) const {
    const TShapeOptionValue* v = FOptions.Find(option);
    return v && v->IsNumber() ? v->Number : defaultValue;
}

// Storing the default removes the entry, so a reader has to pass the same default to get the value
// back. After SetInt64(option, 5, 5), a read with default 0 gives 0.
void TShapeOptionList::SetInt64(TShapeOption option, int64_t value, int64_t defaultValue) {
    if (value == defaultValue)
        FOptions.Remove(option);
    else
        SetValue(option, TShapeOptionValue(value));
}

// Cuts the number to its low 32 bits and extends their sign, so 4294967295 (0xFFFFFFFF) reads as
// -1. The default takes the same path and must fit in 32 signed bits to come back unchanged.
int64_t TShapeOptionList::GetInt64Signed32(TShapeOption option, int64_t defaultValue) const {
    return static_cast<int32_t>(static_cast<uint32_t>(GetInt64(option, defaultValue)));
}

// Same cut as GetInt64Signed32, but with a 32-bit result.
int32_t TShapeOptionList::GetInt32(TShapeOption option, int32_t defaultValue) const {
    return static_cast<int32_t>(static_cast<uint32_t>(GetInt64(option, defaultValue)));
}

// Reads the low 32 bits as unsigned, so a stored -1 comes back as 4294967295.
uint32_t TShapeOptionList::GetUInt32(TShapeOption option, uint32_t defaultValue) const {
    return static_cast<uint32_t>(GetInt64(option, static_cast<int64_t>(defaultValue)));
}

// The default is an ordinary double and is returned as it is; only a stored number goes through
// FixedToDouble.
double TShapeOptionList::GetFixed(TShapeOption option, double defaultValue) const {
    const TShapeOptionValue* v = FOptions.Find(option);
    return v && v->IsNumber() ? FixedToDouble(v->Number) : defaultValue;
}

// The comparison with the default is exact and happens before conversion. A value that differs
// slightly from the default is therefore stored, even if both have the same fixed point form.
void TShapeOptionList::SetFixed(TShapeOption option, double value, double defaultValue) {
    if (value == defaultValue)
        FOptions.Remove(option);
    else
        SetValue(option, TShapeOptionValue(DoubleToFixed(value)));
}

// Finds where a flag lives. A run of Boolean ids shares one number, stored under the last id of
// the run, and the flag's bit is its distance from that id. For 957 the walk passes 957, 958 and
// 959 and stops at 960, giving group 959 and bit 2.
std::pair<TShapeOption, int32_t> TShapeOptionList::BoolGroup(TShapeOption option) {
    // Starts at -1 because the loop also counts the option itself, so the last id of a run ends
    // with bit 0.
    int32_t bit = -1;
    TShapeOption id = option;
    while (GetShapeOptionType(id) == TShapeOptionType::Boolean) {
        ++bit;
        ++id;
    }
    // The option is not Boolean, so the loop never ran; the option is then its own group with bit
    // 0.
    if (bit < 0) return {option, 0};
    return {id - 1, bit};
}

// The low 16 bits of a group hold the flag values and the high 16 bits say which of them were set.
// A flag whose high bit is clear has no value of its own, and the default applies.
bool TShapeOptionList::GetBoolInGroup(TShapeOption group, bool defaultValue, int32_t bit) const {
    // With 16 flags to a group, a higher bit would reach into the half that marks flags as set, or
    // past it.
    if (bit < 0 || bit > 15) return defaultValue;
    const TShapeOptionValue* v = FOptions.Find(group);
    if (!v || !v->IsNumber()) return defaultValue;
    const auto n = static_cast<uint64_t>(v->Number);
    if ((n & (uint64_t{1} << (16 + bit))) == 0) return defaultValue;
    return (n & (uint64_t{1} << bit)) != 0;
}

// Changes one flag and keeps the others in its group. For bit 1, starting from nothing, true
// stores 0x00020002 and false stores 0x00020000, so an explicit false stays distinct from a flag
// never set.
void TShapeOptionList::SetBoolInGroup(TShapeOption group, bool value, int32_t bit) {
    if (bit < 0 || bit > 15) return;
    const TShapeOptionValue* v = FOptions.Find(group);
    // Starts from zero when the group is missing or holds something other than a number; in the
    // latter case the old value is overwritten.
    auto n = static_cast<uint64_t>(v && v->IsNumber() ? v->Number : 0);
    // Marks the flag as set for false as well; without this bit GetBoolInGroup would ignore the
    // value and return the default.
    n |= uint64_t{1} << (16 + bit);
    if (value)
        n |= uint64_t{1} << bit;
    else
        n &= ~(uint64_t{1} << bit);
    SetValue(group, TShapeOptionValue(static_cast<int64_t>(n)));
}

// Translates the option to its group and bit first, because the number is stored under the group's
// id and a lookup by the option's own id would usually miss it.
bool TShapeOptionList::GetBool(TShapeOption option, bool defaultValue) const {
    const auto [group, bit] = BoolGroup(option);
    return GetBoolInGroup(group, defaultValue, bit);
}

// Unlike the integer and string setters this takes no default and never removes the entry.
void TShapeOptionList::SetBool(TShapeOption option, bool value) {
    const auto [group, bit] = BoolGroup(option);
    SetBoolInGroup(group, value, bit);
}

// Empty text removes the option, so a later GetString returns its default and not an empty string.
void TShapeOptionList::SetString(TShapeOption option, std::u16string_view text) {
    if (text.empty())
        FOptions.Remove(option);
    else
        SetValue(option, TShapeOptionValue(ShapeOptionStringBytes(option, text)));
}

// Anything other than a byte array gives the default. Decoding depends on the option id, so text
// has to be read with the id it was stored under.
std::u16string TShapeOptionList::GetString(TShapeOption option, std::u16string_view defaultValue) const {
    const TShapeOptionValue* v = FOptions.Find(option);
    if (!v || !v->IsByteArray()) return std::u16string(defaultValue);
    return ShapeOptionBytesString(option, v->GetBytes());
}

// An empty array removes the option. The isImage flag only selects the kind of the stored value;
// the bytes are kept unchanged.
void TShapeOptionList::SetBytes(TShapeOption option, std::vector<uint8_t> bytes, bool isImage) {
    if (bytes.empty())
        FOptions.Remove(option);
    else
        SetValue(option, TShapeOptionValue(std::move(bytes), isImage));
}

// Returns a copy the caller may change, since the stored array is shared with other values.
std::vector<uint8_t> TShapeOptionList::GetBytes(TShapeOption option) const {
    const TShapeOptionValue* v = FOptions.Find(option);
    if (!v || !v->IsByteArray()) return {};
    const auto b = v->GetBytes();
    return {b.begin(), b.end()};
}

// Bytes held directly in the option are copied out. Otherwise the value can be a number that
// refers to an image kept by the workbook, which is then asked to write it to a stream.
std::vector<uint8_t> TShapeOptionList::GetImageBytes(IEmbeddedObjects* workbook, std::u16string_view objectPath,
                                                     TShapeOption option) const {
    const TShapeOptionValue value = GetValue(option);
    if (value.IsByteArray()) return value.Bytes ? *value.Bytes : std::vector<uint8_t>();
    // The number is narrowed to 32 bits below, so only 1 to INT32_MAX is accepted, and only when
    // the value is marked as an image reference. Anything else, or a null workbook, gives an empty
    // result.
    if (!workbook || !value.IsNumber() || !value.IsImageRef || value.Number <= 0 || value.Number > INT32_MAX) return {};
    TMemoryStream stream;
    workbook->GetImageData(static_cast<int32_t>(value.Number), objectPath, stream, false,
                           option == ShapeOption::fillBlip, false, TXlsImgType::Unknown);
    return stream.TakeBytes();
}

// For pihlShape the link held in the Hyperlink field wins over bytes stored in the options, which
// are decoded only when that field has no value.
TDrawingHyperlink TShapeOptionList::GetHyperlink(TShapeOption option, const TDrawingHyperlink& defaultValue) const {
    if (option == pihlShape && Hyperlink.HasValue()) return Hyperlink;
    const TShapeOptionValue* v = FOptions.Find(option);
    if (!v || !v->IsByteArray()) return defaultValue;
    return DecodeShapeHyperlink(v->GetBytes(), defaultValue);
}

// Copies the options, the extra data and the link. The copied byte values still share their arrays
// with the source, which is cheap because the arrays are read-only, and it is what lets Equals
// match them.
IShapeOptionList TShapeOptionList::Clone() const {
    IShapeOptionList r = MakeShapeOptionList();
    for (const auto& e : FOptions) r->SetValue(e.Key, e.Value);
    r->SetExtraData(FExtraData);
    // Equals compares the link: a clone without it would differ from its source.
    r->Hyperlink = Hyperlink.Copy();
    return r;
}

namespace {
[[noreturn]] void RaiseWrongKind(TShapeOption option) {
    TbuMessages::RaiseError(TTbuErr::InvalidShapeOptionType, {std::u16string(ShapeOptionName(option))});
}
// Called before anything is stored, so a rejected call leaves the list as it was.
void RequireKind(TShapeOption option, TShapeOptionType kind) {
    if (GetShapeOptionType(option) != kind) RaiseWrongKind(option);
}
} // namespace

// Picks the storage form from the option's kind: 1.5 is stored as 98304 for a fixed point option,
// while integer kinds go through a checked conversion. Zero is the default in both cases, so
// setting 0 removes the option. Other kinds, Boolean included, raise an error.
void TShapeOptionList::SetNumber(TShapeOption option, double value) {
    switch (GetShapeOptionType(option)) {
    case TShapeOptionType::FixedPoint: SetFixed(option, value, 0); return;
    case TShapeOptionType::SignedInteger:
    case TShapeOptionType::UnsignedInteger: SetInt64(option, CheckedDoubleToInt64(value), 0); return;
    default: RaiseWrongKind(option);
    }
}

// SetBool alone would accept an option that is not Boolean and treat it as its own group,
// overwriting a value of another kind; the check rules that out.
void TShapeOptionList::SetBoolChecked(TShapeOption option, bool value) {
    RequireKind(option, TShapeOptionType::Boolean);
    SetBool(option, value);
}

// The option is used only for the check and is not passed on: pihlShape is the one id of kind
// Hyperlink in the table.
void TShapeOptionList::SetHyperlinkChecked(TShapeOption option, const TDrawingHyperlink& link) {
    RequireKind(option, TShapeOptionType::Hyperlink);
    SetHyperlink(link);
}

void TShapeOptionList::SetStringChecked(TShapeOption option, std::u16string_view text) {
    RequireKind(option, TShapeOptionType::String);
    SetString(option, text);
}

// Marks the value as an image, unlike SetByteArray. As in SetBytes, empty input removes the
// option.
void TShapeOptionList::SetImage(TShapeOption option, std::vector<uint8_t> bytes) {
    RequireKind(option, TShapeOptionType::Image);
    SetBytes(option, std::move(bytes), true);
}

void TShapeOptionList::SetByteArray(TShapeOption option, std::vector<uint8_t> bytes) {
    RequireKind(option, TShapeOptionType::ByteArray);
    SetBytes(option, std::move(bytes), false);
}

// Keys are unique, so equal counts plus a match for each of this list's keys prove that both hold
// the same options, whatever their order.
bool TShapeOptionList::Equals(const TShapeOptionList& other) const {
    if (FOptions.Count() != other.FOptions.Count()) return false;
    for (const auto& e : FOptions) {
        const TShapeOptionValue* v = other.FOptions.Find(e.Key);
        if (!v || !e.Value.Equals(*v)) return false;
    }
    return Hyperlink == other.Hyperlink && FExtraData == other.FExtraData;
}

// Unsigned arithmetic lets the sums and products wrap around, which would be undefined for signed
// integers.
int32_t TShapeOptionList::GetHashCode() const {
    // Equals ignores the order of the options, so their hashes are summed.
    uint32_t h = 0;
    // Multiplying the key spreads neighbouring ids apart, so swapping the values of two options
    // normally changes the sum.
    for (const auto& e : FOptions)
        h += static_cast<uint32_t>(e.Key) * 0x9E3779B1u + static_cast<uint32_t>(e.Value.GetHashCode());
    // Only the link's address is hashed. Lists whose links differ elsewhere may share a hash, and
    // Equals has to tell them apart.
    h = h * 31 + static_cast<uint32_t>(HashCoder::HashString(Hyperlink.Address));
    h = h * 31 + static_cast<uint32_t>(HashCoder::HashBytes(FExtraData));
    return static_cast<int32_t>(h);
}

} // namespace tabulo
