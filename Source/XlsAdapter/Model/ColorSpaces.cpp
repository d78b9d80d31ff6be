/*
 * Turns an RGB colour into CIE Lab by way of linear RGB and XYZ, and measures how far apart two
 * Lab colours are. ColorToLab chains the two conversions and keeps the RGB bytes beside the
 * result.
 */
#include "Source/XlsAdapter/Model/ColorSpaces.h"

#include <cmath>

namespace tabulo {

void RgbToXyz(uint8_t red, uint8_t green, uint8_t blue, double& x, double& y, double& z) {
    const double r = SrgbToLinear(red / 255.0);
    const double g = SrgbToLinear(green / 255.0);
    const double b = SrgbToLinear(blue / 255.0);
    x = 0.412453 * r + 0.35758 * g + 0.180423 * b;
    y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    z = 0.019334 * r + 0.119193 * g + 0.950227 * b;
}

void XyzToLab(double x, double y, double z, double& l, double& a, double& b) {
    // The straight line replaces the cube root near zero; black gives 16/116, hence L = 0.
    auto f = [](double t) { return t <= 0.008856 ? 7.787 * t + 16.0 / 116.0 : std::cbrt(t); };
    const double fx = f(x / 0.9505);
    const double fy = f(y / 1.0);
    const double fz = f(z / 1.089);
    l = 116 * fy - 16;
    a = 500 * (fx - fy);
    b = 200 * (fy - fz);
}

TLabColor ColorToLab(TUIColor color) {
    TLabColor lab;
    lab.Red = color.GetR();
    lab.Green = color.GetG();
    lab.Blue = color.GetB();
    double x, y, z;
    RgbToXyz(lab.Red, lab.Green, lab.Blue, x, y, z);
    XyzToLab(x, y, z, lab.L, lab.A, lab.B);
    return lab;
}

double LabDistance(const TLabColor& first, const TLabColor& second) {
    // Opposite signs, or a zero on either side, weigh the difference 100000 times: A of 0 and 3
    // adds 900000, while 3 and 6 add 9.
    const double wa = first.A * second.A <= 0 ? 100000 : 1;
    const double wb = first.B * second.B <= 0 ? 100000 : 1;
    const double dl = second.L - first.L;
    const double da = second.A - first.A;
    const double db = second.B - first.B;
    // This is a squared distance, with no root taken.
    return dl * dl + wa * da * da + wb * db * db;
}

} // namespace tabulo
