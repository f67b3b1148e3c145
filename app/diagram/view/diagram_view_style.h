/*
 * Holds the sizes, colours and title with which the error panel, its icon and its source box are
 * built and painted; lengths and font sizes are in pixels.
 */
#pragma once

#include "app/diagram/model/style.h"

// The look of the diagram view's error panel, declared once.
namespace vostrel::app::diagram::view_style {

inline constexpr int kPanelPadding = 16;
inline constexpr double kPanelRadius = 8;
inline constexpr Argb kPanelBackground = 0xFFFFEBEE;
inline constexpr Argb kPanelBorder = 0xFFEF9A9A;
inline constexpr int kIconSize = 18;
inline constexpr Argb kTitleColor = 0xFFD32F2F;
inline constexpr int kTitlePixels = 14;
// Used twice: between the icon and the title, and again below the title row.
inline constexpr int kTitleGap = 8;
inline constexpr Argb kErrorColor = 0xFFB71C1C;
inline constexpr int kErrorPixels = 12;
inline constexpr int kSourceGap = 12;
inline constexpr int kSourcePadding = 8;
inline constexpr double kSourceRadius = 4;
inline constexpr Argb kSourceBackground = 0xFFF5F5F5;
inline constexpr int kSourcePixels = 11;
// Read with QString::fromLatin1, so it must stay within Latin-1.
inline constexpr const char* kTitle = "Mermaid Parse Error";

}  // namespace vostrel::app::diagram::view_style
