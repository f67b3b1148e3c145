#pragma once

#include <QColor>
#include <QStringList>

class QApplication;
class QFont;

// The one light theme of the interface: colours, fonts and spacing every screen draws with.
namespace vostrel::app::theme {

// The seed every other colour of the palette is derived from.
inline constexpr QRgb kSeed = 0xFF1976D2;

// Named colours screens use as they stand.
inline constexpr QRgb kBlue700 = 0xFF1976D2;
inline constexpr QRgb kBlue50 = 0xFFE3F2FD;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr QRgb kRed700 = 0xFFD32F2F;
inline constexpr QRgb kGreen = 0xFF4CAF50;
inline constexpr QRgb kGreen100 = 0xFFC8E6C9;
inline constexpr QRgb kGreen900 = 0xFF1B5E20;
inline constexpr QRgb kAmber = 0xFFFFB300;
inline constexpr QRgb kOrange = 0xFFFF6D00;
inline constexpr QRgb kYellow800 = 0xFFF9A825;
inline constexpr QRgb kGrey50 = 0xFFF5F5F5;
inline constexpr QRgb kGrey300 = 0xFFE0E0E0;
inline constexpr QRgb kGrey500 = 0xFF9E9E9E;
inline constexpr QRgb kGrey600 = 0xFF757575;
inline constexpr QRgb kGrey700 = 0xFF616161;
inline constexpr QRgb kDivider = 0xFFDDDDDD;
inline constexpr QRgb kTextStrong = 0xFF333333;
inline constexpr QRgb kTextMuted = 0xFF666666;
inline constexpr QRgb kTextFaint = 0xFF999999;

// Surfaces of the light scheme.
inline constexpr QRgb kSurface = 0xFFFFFFFF;
inline constexpr QRgb kBackground = 0xFFF7F9FC;
inline constexpr QRgb kOnSurface = 0xFF1A1C1E;

// Spacing scale in device-independent pixels.
inline constexpr int kSpaceXS = 4;
inline constexpr int kSpaceS = 8;
inline constexpr int kSpaceM = 12;
inline constexpr int kSpaceL = 16;
inline constexpr int kSpaceXL = 24;
inline constexpr int kRadius = 8;
inline constexpr int kRadiusLarge = 16;

// Latin first, then CJK, then emoji, then a font every Debian has.
QStringList fontFamilies();
QFont font(int pointSize = 10, int weight = 400);

// Fusion, the palette, the font list and the shared style sheet, on the whole application.
void apply(QApplication& app);

// The primary colour in a lighter or darker tone (0 black … 100 white), for tinted surfaces.
QColor primaryTone(int tone);

}  // namespace vostrel::app::theme
