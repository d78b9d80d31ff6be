#include "Source/XlsAdapter/Drawing/PresetShapeTypes.h"

#include <unordered_map>
#include <utility>

namespace tabulo {

namespace {

struct TPresetPair {
    int32_t Type;
    std::u16string_view Name;
};

// Ascending by type.
constexpr TPresetPair PresetPairs[] = {
    {1, u"rect"},
    {2, u"roundRect"},
    {3, u"ellipse"},
    {4, u"diamond"},
    {5, u"triangle"},
    {6, u"rtTriangle"},
    {7, u"parallelogram"},
    {9, u"hexagon"},
    {10, u"octagon"},
    {11, u"plus"},
    {12, u"star5"},
    {13, u"rightArrow"},
    {15, u"homePlate"},
    {16, u"cube"},
    {19, u"arc"},
    {20, u"line"},
    {21, u"plaque"},
    {22, u"can"},
    {23, u"donut"},
    {32, u"straightConnector1"},
    {33, u"bentConnector2"},
    {34, u"bentConnector3"},
    {35, u"bentConnector4"},
    {36, u"bentConnector5"},
    {37, u"curvedConnector2"},
    {38, u"curvedConnector3"},
    {39, u"curvedConnector4"},
    {40, u"curvedConnector5"},
    {41, u"callout1"},
    {42, u"callout2"},
    {43, u"callout3"},
    {44, u"accentCallout1"},
    {45, u"accentCallout2"},
    {46, u"accentCallout3"},
    {47, u"borderCallout1"},
    {48, u"borderCallout2"},
    {49, u"borderCallout3"},
    {50, u"accentBorderCallout1"},
    {51, u"accentBorderCallout2"},
    {52, u"accentBorderCallout3"},
    {53, u"ribbon"},
    {54, u"ribbon2"},
    {55, u"chevron"},
    {56, u"pentagon"},
    {57, u"noSmoking"},
    {58, u"star8"},
    {59, u"star16"},
    {60, u"star32"},
    {61, u"wedgeRectCallout"},
    {62, u"wedgeRoundRectCallout"},
    {63, u"wedgeEllipseCallout"},
    {64, u"wave"},
    {65, u"foldedCorner"},
    {66, u"leftArrow"},
    {67, u"downArrow"},
    {68, u"upArrow"},
    {69, u"leftRightArrow"},
    {70, u"upDownArrow"},
    {71, u"irregularSeal1"},
    {72, u"irregularSeal2"},
    {73, u"lightningBolt"},
    {74, u"heart"},
    {76, u"quadArrow"},
    {77, u"leftArrowCallout"},
    {78, u"rightArrowCallout"},
    {79, u"upArrowCallout"},
    {80, u"downArrowCallout"},
    {81, u"leftRightArrowCallout"},
    {82, u"upDownArrowCallout"},
    {83, u"quadArrowCallout"},
    {84, u"bevel"},
    {85, u"leftBracket"},
    {86, u"rightBracket"},
    {87, u"leftBrace"},
    {88, u"rightBrace"},
    {89, u"leftUpArrow"},
    {90, u"bentUpArrow"},
    {91, u"bentArrow"},
    {92, u"star24"},
    {93, u"stripedRightArrow"},
    {94, u"notchedRightArrow"},
    {95, u"blockArc"},
    {96, u"smileyFace"},
    {97, u"verticalScroll"},
    {98, u"horizontalScroll"},
    {99, u"circularArrow"},
    {101, u"uturnArrow"},
    {102, u"curvedRightArrow"},
    {103, u"curvedLeftArrow"},
    {104, u"curvedUpArrow"},
    {105, u"curvedDownArrow"},
    {106, u"cloudCallout"},
    {107, u"ellipseRibbon"},
    {108, u"ellipseRibbon2"},
    {109, u"flowChartProcess"},
    {110, u"flowChartDecision"},
    {111, u"flowChartInputOutput"},
    {112, u"flowChartPredefinedProcess"},
    {113, u"flowChartInternalStorage"},
    {114, u"flowChartDocument"},
    {115, u"flowChartMultidocument"},
    {116, u"flowChartTerminator"},
    {117, u"flowChartPreparation"},
    {118, u"flowChartManualInput"},
    {119, u"flowChartManualOperation"},
    {120, u"flowChartConnector"},
    {121, u"flowChartPunchedCard"},
    {122, u"flowChartPunchedTape"},
    {123, u"flowChartSummingJunction"},
    {124, u"flowChartOr"},
    {125, u"flowChartCollate"},
    {126, u"flowChartSort"},
    {127, u"flowChartExtract"},
    {128, u"flowChartMerge"},
    {129, u"flowChartOfflineStorage"},
    {130, u"flowChartOnlineStorage"},
    {131, u"flowChartMagneticTape"},
    {132, u"flowChartMagneticDisk"},
    {133, u"flowChartMagneticDrum"},
    {134, u"flowChartDisplay"},
    {135, u"flowChartDelay"},
    {176, u"flowChartAlternateProcess"},
    {177, u"flowChartOffpageConnector"},
    {182, u"leftRightUpArrow"},
    {183, u"sun"},
    {184, u"moon"},
    {185, u"bracketPair"},
    {186, u"bracePair"},
    {187, u"star4"},
    {188, u"doubleWave"},
    {189, u"actionButtonBlank"},
    {190, u"actionButtonHome"},
    {191, u"actionButtonHelp"},
    {192, u"actionButtonInformation"},
    {193, u"actionButtonForwardNext"},
    {194, u"actionButtonBackPrevious"},
    {195, u"actionButtonEnd"},
    {196, u"actionButtonBeginning"},
    {197, u"actionButtonReturn"},
    {198, u"actionButtonDocument"},
    {199, u"actionButtonSound"},
    {200, u"actionButtonMovie"},
    {1000, u"lineInv"},
    {1001, u"nonIsoscelesTrapezoid"},
    {1002, u"heptagon"},
    {1003, u"decagon"},
    {1004, u"dodecagon"},
    {1006, u"star6"},
    {1007, u"star7"},
    {1009, u"star10"},
    {1010, u"star12"},
    {1011, u"round1Rect"},
    {1012, u"round2SameRect"},
    {1013, u"round2DiagRect"},
    {1014, u"snipRoundRect"},
    {1015, u"snip1Rect"},
    {1016, u"snip2SameRect"},
    {1017, u"snip2DiagRect"},
    {1018, u"teardrop"},
    {1019, u"pieWedge"},
    {1020, u"pie"},
    {1021, u"rightArrow"},
    {1022, u"leftCircularArrow"},
    {1023, u"leftRightCircularArrow"},
    {1024, u"frame"},
    {1025, u"halfFrame"},
    {1026, u"corner"},
    {1027, u"diagStripe"},
    {1028, u"chord"},
    {1029, u"cloud"},
    {1030, u"leftRightRibbon"},
    {1031, u"gear6"},
    {1032, u"gear9"},
    {1033, u"funnel"},
    {1034, u"mathPlus"},
    {1035, u"mathMinus"},
    {1036, u"mathMultiply"},
    {1037, u"mathDivide"},
    {1038, u"mathEqual"},
    {1039, u"mathNotEqual"},
    {1040, u"cornerTabs"},
    {1041, u"squareTabs"},
    {1042, u"plaqueTabs"},
    {1043, u"chartX"},
    {1044, u"chartStar"},
    {1045, u"chartPlus"},
    {1046, u"swooshArrow"},
    {1047, u"trapezoid"},
};

struct TPresetMaps {
    std::unordered_map<int32_t, std::u16string_view> ByType;
    std::unordered_map<std::u16string_view, int32_t> ByName;
    TPresetMaps() {
        for (const TPresetPair& p : PresetPairs) {
            ByType.emplace(p.Type, p.Name);
            if (p.Type != 13) ByName[p.Name] = p.Type;
        }
    }
};

const TPresetMaps& Maps() {
    static const TPresetMaps maps;
    return maps;
}

} // namespace

bool PresetNameOfShapeType(int32_t shapeType, std::u16string_view& name) {
    const auto& m = Maps().ByType;
    auto it = m.find(shapeType);
    if (it == m.end()) return false;
    name = it->second;
    return true;
}

int32_t ShapeTypeOfPresetName(std::u16string_view name) {
    const auto& m = Maps().ByName;
    auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
}

} // namespace tabulo
