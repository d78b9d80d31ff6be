#include "Platform/Graphics/TextMeasure.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "Source/Core/Foundation/Utf.h"

namespace tabulo {

struct TMeasuringFont::TFace {
    FT_Face Face = nullptr;
    std::string Family;
    double UnitsPerEm = 1;
    double LineSpacing = 0; // font units
};

namespace {

// FreeType faces are not safe to use from two threads at once: every use goes through this lock.
std::mutex& FontMutex() {
    static std::mutex m;
    return m;
}

class TFaceRegistry {
public:
    ~TFaceRegistry() {
        for (auto& [key, face] : FFaces)
            if (face && face->Face) FT_Done_Face(face->Face);
        FFaces.clear();
        if (FLibrary) FT_Done_FreeType(FLibrary);
        // Fontconfig keeps its configuration until told otherwise.
        if (FFontconfigReady) FcFini();
    }

    // Under FontMutex.
    std::shared_ptr<TMeasuringFont::TFace> Get(const std::string& name, bool bold, bool italic) {
        const auto key = std::make_tuple(name, bold, italic);
        if (auto it = FFaces.find(key); it != FFaces.end()) return it->second;
        std::shared_ptr<TMeasuringFont::TFace> face = Load(name, bold, italic);
        // A name fontconfig cannot resolve to a loadable file falls back to the default face.
        if (!face && !name.empty()) face = Load("", bold, italic);
        FFaces.emplace(key, face);
        return face;
    }

private:
    bool Init() {
        if (FInitTried) return FLibrary != nullptr;
        FInitTried = true;
        if (!FcInit()) return false;
        FFontconfigReady = true;
        if (FT_Init_FreeType(&FLibrary) != 0) FLibrary = nullptr;
        return FLibrary != nullptr;
    }

    std::shared_ptr<TMeasuringFont::TFace> Load(const std::string& name, bool bold, bool italic) {
        if (!Init()) return nullptr;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return nullptr;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.empty() ? "sans-serif" : name.c_str()));
        // A face of the name itself still comes first; without one, the stand-in whose widths are
        // closest rather than fontconfig's generic face, which is far wider.
        if (const char* standIn = WidthStandIn(name))
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(standIn));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FcChar8* family = nullptr;
        std::shared_ptr<TMeasuringFont::TFace> face;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FT_Face ft = nullptr;
            if (FT_New_Face(FLibrary, reinterpret_cast<const char*>(file), index, &ft) == 0) {
                if (ft->units_per_EM > 0) {
                    face = std::make_shared<TMeasuringFont::TFace>();
                    face->Face = ft;
                    face->UnitsPerEm = ft->units_per_EM;
                    face->LineSpacing = LineSpacing(ft);
                    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
                        face->Family = reinterpret_cast<const char*>(family);
                } else {
                    FT_Done_Face(ft);
                }
            }
        }
        FcPatternDestroy(match);
        return face;
    }

    // Windows faces that have no metric-compatible clone here but set text close to one that does:
    // Trebuchet MS runs within a few percent of Arial's widths (columns Excel fitted in Trebuchet
    // come out within a few units with Liberation Sans, and about a fifth too wide with DejaVu Sans).
    static const char* WidthStandIn(const std::string& name) {
        static constexpr std::pair<const char*, const char*> StandIns[] = {
            {"Trebuchet MS", "Liberation Sans"},
        };
        for (const auto& [face, standIn] : StandIns)
            if (name == face) return standIn;
        return nullptr;
    }

    // The Windows ascent and descent, plus the part of the typographic line gap that reaches
    // beyond them (the external leading); fonts without those tables use FreeType's height.
    static double LineSpacing(FT_Face face) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        if (os2 && os2->version != 0xFFFF && hhea && os2->usWinAscent + os2->usWinDescent > 0) {
            const double win = double(os2->usWinAscent) + double(os2->usWinDescent);
            const double typo = double(hhea->Ascender) - double(hhea->Descender);
            const double externalLeading = std::max(0.0, double(hhea->Line_Gap) - (win - typo));
            return win + externalLeading;
        }
        return face->height;
    }

    FT_Library FLibrary = nullptr;
    bool FInitTried = false;
    bool FFontconfigReady = false;
    std::map<std::tuple<std::string, bool, bool>, std::shared_ptr<TMeasuringFont::TFace>> FFaces;
};

TFaceRegistry& FaceRegistry() {
    static TFaceRegistry registry;
    return registry;
}

} // namespace

std::shared_ptr<TMeasuringFont> TMeasuringFont::Create(std::u16string_view name, bool bold, bool italic,
                                                       double sizePoints) {
    std::string utf8 = ToUtf8(name);
    // Fontconfig takes C strings.
    utf8.erase(std::remove(utf8.begin(), utf8.end(), '\0'), utf8.end());
    std::lock_guard<std::mutex> lock(FontMutex());
    std::shared_ptr<TFace> face = FaceRegistry().Get(utf8, bold, italic);
    if (!face) return nullptr;
    return std::make_shared<TMeasuringFont>(std::move(face), sizePoints);
}

bool TMeasuringFont::Available() {
    std::lock_guard<std::mutex> lock(FontMutex());
    return FaceRegistry().Get("", false, false) != nullptr;
}

double TMeasuringFont::MeasureWidth(std::u16string_view text, double dpi) const {
    std::lock_guard<std::mutex> lock(FontMutex());
    double units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const FT_UInt glyph = FT_Get_Char_Index(FFace->Face, cp);
        FT_Fixed advance = 0;
        if (FT_Get_Advance(FFace->Face, glyph, FT_LOAD_NO_SCALE, &advance) == 0) units += double(advance);
    }
    return units / FFace->UnitsPerEm * FSize * dpi / 72.0;
}

double TMeasuringFont::Height(double dpi) const {
    return FFace->LineSpacing / FFace->UnitsPerEm * FSize * dpi / 72.0;
}

const std::string& TMeasuringFont::FamilyName() const { return FFace->Family; }

} // namespace tabulo
