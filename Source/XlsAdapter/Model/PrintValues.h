#pragma once
// Printing values exchanged through the workbook-file object.
namespace tabulo {

// Print margins in inches.
struct TXlsMargins {
    // What an unset side margin reads: 19 mm left and right, 25 mm top and bottom.
    static constexpr double DefaultSide = 0.7480314960629921;
    static constexpr double DefaultTopBottom = 0.984251968503937;

    double Left = DefaultSide;
    double Top = DefaultTopBottom;
    double Right = DefaultSide;
    double Bottom = DefaultTopBottom;
    double Header = 0.5;
    double Footer = 0.5;
};

} // namespace tabulo
