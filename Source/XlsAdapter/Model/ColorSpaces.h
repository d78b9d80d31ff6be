#pragma once
// CIE L*a*b* values of display colours and the weighted distance the palette search uses.
#include <cstdint>

#include "Source/Core/Values/UIColor.h"

namespace tabulo {

struct TLabColor {
    double L = 0;
    double A = 0;
    double B = 0;
    // The source colour's bytes.
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
};

// sRGB bytes to CIE XYZ (D65), through linear light.
void RgbToXyz(uint8_t red, uint8_t green, uint8_t blue, double& x, double& y, double& z);
void XyzToLab(double x, double y, double z, double& l, double& a, double& b);
TLabColor ColorToLab(TUIColor color);

// Squared distance with the a and b terms weighted 100000 when the two colours lie on opposite
// sides of (or on) the grey axis in that component, so that a colour of the other hue family is
// practically never the nearest one. No square root is taken.
double LabDistance(const TLabColor& first, const TLabColor& second);

} // namespace tabulo
