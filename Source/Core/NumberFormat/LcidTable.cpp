/*
 * Turns a numeric locale identifier into a culture name through a constant table held in ascending
 * order. The search finds the first row whose identifier is not below the one asked for, and an
 * equality check then decides between that row's name and an empty view. Nothing is written at run
 * time, so calls need no setup, order or lock. Several identifiers may share a name (1034 and 3082
 * both give es-ES), so a name does not lead back to a single identifier.
 */
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "Source/Core/NumberFormat/FormatCulture.h"

namespace tabulo {

namespace {

// One row of the table; a new row must go at its numeric place, since a row out of order can make
// the search miss it or its neighbours.
struct TLcidName {
    // Written in decimal here, while format brackets use hexadecimal: [$-407] is 4 * 256 + 7 =
    // 1031, the de-DE row.
    int32_t Lcid;
    // Points to a zero-terminated literal, which the conversion to a view relies on to find the
    // length.
    const char16_t* Name;
};

// Sorted by identifier for the binary search.
constexpr TLcidName LcidTable[] = {
    {1025, u"ar-SA"}, {1026, u"bg-BG"}, {1027, u"ca-ES"}, {1028, u"zh-TW"}, {1029, u"cs-CZ"},
    {1030, u"da-DK"}, {1031, u"de-DE"}, {1032, u"el-GR"}, {1033, u"en-US"}, {1034, u"es-ES"},
    {1035, u"fi-FI"}, {1036, u"fr-FR"}, {1037, u"he-IL"}, {1038, u"hu-HU"}, {1039, u"is-IS"},
    {1040, u"it-IT"}, {1041, u"ja-JP"}, {1042, u"ko-KR"}, {1043, u"nl-NL"}, {1044, u"nb-NO"},
    {1045, u"pl-PL"}, {1046, u"pt-BR"}, {1047, u"rm-CH"}, {1048, u"ro-RO"}, {1049, u"ru-RU"},
    {1050, u"hr-HR"}, {1051, u"sk-SK"}, {1052, u"sq-AL"}, {1053, u"sv-SE"}, {1054, u"th-TH"},
    {1055, u"tr-TR"}, {1056, u"ur-PK"}, {1057, u"id-ID"}, {1058, u"uk-UA"}, {1059, u"be-BY"},
    {1060, u"sl-SI"}, {1061, u"et-EE"}, {1062, u"lv-LV"}, {1063, u"lt-LT"}, {1064, u"tg-Cyrl-TJ"},
    {1065, u"fa-IR"}, {1066, u"vi-VN"}, {1067, u"hy-AM"}, {1068, u"az-Latn-AZ"}, {1069, u"eu-ES"},
    {1070, u"hsb-DE"}, {1071, u"mk-MK"}, {1074, u"tn-ZA"}, {1076, u"xh-ZA"}, {1077, u"zu-ZA"},
    {1078, u"af-ZA"}, {1079, u"ka-GE"}, {1080, u"fo-FO"}, {1081, u"hi-IN"}, {1082, u"mt-MT"},
    {1083, u"se-NO"}, {1086, u"ms-MY"}, {1087, u"kk-KZ"}, {1088, u"ky-KG"}, {1089, u"sw-KE"},
    {1090, u"tk-TM"}, {1091, u"uz-Latn-UZ"}, {1092, u"tt-RU"}, {1093, u"bn-IN"}, {1094, u"pa-IN"},
    {1095, u"gu-IN"}, {1096, u"or-IN"}, {1097, u"ta-IN"}, {1098, u"te-IN"}, {1099, u"kn-IN"},
    {1100, u"ml-IN"}, {1101, u"as-IN"}, {1102, u"mr-IN"}, {1103, u"sa-IN"}, {1104, u"mn-MN"},
    {1105, u"bo-CN"}, {1106, u"cy-GB"}, {1107, u"km-KH"}, {1108, u"lo-LA"}, {1110, u"gl-ES"},
    {1111, u"kok-IN"}, {1114, u"syr-SY"}, {1115, u"si-LK"}, {1117, u"iu-Cans-CA"}, {1118, u"am-ET"},
    {1121, u"ne-NP"}, {1122, u"fy-NL"}, {1123, u"ps-AF"}, {1124, u"fil-PH"}, {1125, u"dv-MV"},
    {1128, u"ha-Latn-NG"}, {1130, u"yo-NG"}, {1131, u"quz-BO"}, {1132, u"nso-ZA"}, {1133, u"ba-RU"},
    {1134, u"lb-LU"}, {1135, u"kl-GL"}, {1136, u"ig-NG"}, {1144, u"ii-CN"}, {1146, u"arn-CL"},
    {1148, u"moh-CA"}, {1150, u"br-FR"}, {1152, u"ug-CN"}, {1153, u"mi-NZ"}, {1154, u"oc-FR"},
    {1155, u"co-FR"}, {1156, u"gsw-FR"}, {1157, u"sah-RU"}, {1158, u"quc-Latn-GT"}, {1159, u"rw-RW"},
    {1160, u"wo-SN"}, {1164, u"prs-AF"}, {2049, u"ar-IQ"}, {2052, u"zh-CN"}, {2055, u"de-CH"},
    {2057, u"en-GB"}, {2058, u"es-MX"}, {2060, u"fr-BE"}, {2064, u"it-CH"}, {2067, u"nl-BE"},
    {2068, u"nn-NO"}, {2070, u"pt-PT"}, {2074, u"sr-Latn-CS"}, {2077, u"sv-FI"}, {2092, u"az-Cyrl-AZ"},
    {2108, u"ga-IE"}, {2110, u"ms-BN"}, {2115, u"uz-Cyrl-UZ"}, {2117, u"bn-BD"}, {2128, u"mn-Mong-CN"},
    {2143, u"tzm-Latn-DZ"}, {2155, u"quz-EC"}, {3073, u"ar-EG"}, {3076, u"zh-HK"}, {3079, u"de-AT"},
    {3081, u"en-AU"}, {3082, u"es-ES"}, {3084, u"fr-CA"}, {3098, u"sr-Cyrl-CS"}, {3179, u"quz-PE"},
    {4097, u"ar-LY"}, {4100, u"zh-SG"}, {4103, u"de-LU"}, {4105, u"en-CA"}, {4106, u"es-GT"},
    {4108, u"fr-CH"}, {4122, u"hr-BA"}, {5121, u"ar-DZ"}, {5124, u"zh-MO"}, {5127, u"de-LI"},
    {5129, u"en-NZ"}, {5130, u"es-CR"}, {5132, u"fr-LU"}, {5146, u"bs-Latn-BA"}, {6145, u"ar-MA"},
    {6153, u"en-IE"}, {6154, u"es-PA"}, {6156, u"fr-MC"}, {7169, u"ar-TN"}, {7177, u"en-ZA"},
    {7178, u"es-DO"}, {8193, u"ar-OM"}, {8201, u"en-JM"}, {8202, u"es-VE"}, {9217, u"ar-YE"},
    {9225, u"en-029"}, {9226, u"es-CO"}, {10241, u"ar-SY"}, {10249, u"en-BZ"}, {10250, u"es-PE"},
    {11265, u"ar-JO"}, {11273, u"en-TT"}, {11274, u"es-AR"}, {12289, u"ar-LB"}, {12297, u"en-ZW"},
    {12298, u"es-EC"}, {13313, u"ar-KW"}, {13321, u"en-PH"}, {13322, u"es-CL"}, {14337, u"ar-AE"},
    {14346, u"es-UY"}, {15361, u"ar-BH"}, {15370, u"es-PY"}, {16385, u"ar-QA"}, {16393, u"en-IN"},
    {16394, u"es-BO"}, {17417, u"en-MY"}, {17418, u"es-SV"}, {18441, u"en-SG"}, {18442, u"es-HN"},
    {19466, u"es-NI"}, {20490, u"es-PR"}, {21514, u"es-US"},
};

} // namespace

// There is no fallback to a related culture: an identifier without its own row gives an empty
// view.
std::u16string_view LcidToCultureName(int32_t lcid) {
    // The comparison looks at the identifier alone, so no dummy row has to be built for the
    // search.
    auto it = std::lower_bound(std::begin(LcidTable), std::end(LcidTable), lcid,
                               [](const TLcidName& e, int32_t v) { return e.Lcid < v; });
    // The end test must come first, because an identifier above 21514 leaves no row to read. A gap
    // lands on the next row: 1072 stops at 1074, differs, and gives the empty view.
    if (it == std::end(LcidTable) || it->Lcid != lcid) return {};
    // The view refers to a literal with static lifetime, so callers may keep it without copying.
    return it->Name;
}

} // namespace tabulo
