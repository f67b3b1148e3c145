#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "app/diagram/model/enums.h"

namespace vostrel::app::diagram {

// 32-bit colour written 0xAARRGGBB.
using Argb = std::uint32_t;

// Colours a painter uses where a node style leaves one out.
inline constexpr Argb kFallbackFill = 0xFFE3F2FD;
inline constexpr Argb kFallbackStroke = 0xFF1976D2;
inline constexpr Argb kFallbackText = 0xFF212121;

struct NodeStyle {
  std::optional<Argb> fillColor;
  std::optional<Argb> strokeColor;
  double strokeWidth = 1.0;
  std::optional<Argb> textColor;
  double fontSize = 14.0;
  double borderRadius = 4.0;

  NodeStyle withFontSize(double size) const;
  bool operator==(const NodeStyle&) const = default;
};

// The one edge style there is.
struct EdgeStyle {
  Argb lineColor = 0xFF616161;
  double strokeWidth = 1.5;
  double labelFontSize = 12.0;
  bool operator==(const EdgeStyle&) const = default;
};

inline NodeStyle defaultNodeStyle() {
  return {kFallbackFill, kFallbackStroke, 1.0, kFallbackText, 14.0, 4.0};
}

struct MermaidStyle {
  Argb backgroundColor = 0xFFFFFFFF;
  NodeStyle defaultNodeStyle = diagram::defaultNodeStyle();
  EdgeStyle edgeStyle;
  double nodeSpacingX = 50.0;
  double nodeSpacingY = 50.0;
  double padding = 20.0;
  std::optional<QString> fontFamily;
  MermaidThemeMode themeMode = MermaidThemeMode::light;
  std::map<QString, NodeStyle> classStyles;

  // The class's style when the class is known, else the default node style.
  const NodeStyle& getNodeStyle(const std::optional<QString>& className) const;

  struct Changes {
    std::optional<double> padding;
    std::optional<NodeStyle> defaultNodeStyle;
    std::optional<double> nodeSpacingX;
    std::optional<double> nodeSpacingY;
  };
  // Background, font family and class styles are kept; edge style and theme go back to the defaults.
  MermaidStyle copyWith(const Changes& changes) const;

  bool operator==(const MermaidStyle&) const = default;
};

}  // namespace vostrel::app::diagram
