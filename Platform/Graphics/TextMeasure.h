#pragma once
// Text measurement with installed fonts (FreeType over the faces fontconfig picks): the width of a
// text and the line height of a font at a given resolution, from the fonts' design metrics.
// Fontconfig's substitutions find metric-compatible faces for the usual spreadsheet fonts
// (Carlito for Calibri, Liberation Sans for Arial, Liberation Serif for Times New Roman).
#include <memory>
#include <string>
#include <string_view>

namespace tabulo {

class TMeasuringFont {
public:
    // The installed face that best matches the name and flags, at a size in points. An unknown name
    // gives the system's default face; null only when no face can be loaded at all.
    static std::shared_ptr<TMeasuringFont> Create(std::u16string_view name, bool bold, bool italic,
                                                  double sizePoints);
    // Whether any face can be loaded, i.e. whether measuring is possible on this machine.
    static bool Available();

    // Width in pixels of the text's advances (no kerning, no hinting).
    double MeasureWidth(std::u16string_view text, double dpi) const;
    // Line spacing in pixels as the platform's text layout uses it: the font's Windows ascent and
    // descent plus whatever line gap the typographic metrics add beyond them.
    double Height(double dpi) const;
    // The family of the face actually used ("Carlito" for "Calibri").
    const std::string& FamilyName() const;

    struct TFace;
    TMeasuringFont(std::shared_ptr<TFace> face, double sizePoints) : FFace(std::move(face)), FSize(sizePoints) {}

private:
    std::shared_ptr<TFace> FFace;
    double FSize;
};

} // namespace tabulo
