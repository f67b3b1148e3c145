/*
 * Finds the style of a node and makes altered copies of styles, leaving the originals as they
 * were.
 */
#include "app/diagram/model/style.h"

namespace vostrel::app::diagram {

NodeStyle NodeStyle::withFontSize(double size) const {
  NodeStyle copy = *this;
  copy.fontSize = size;
  return copy;
}

const NodeStyle& MermaidStyle::getNodeStyle(const std::optional<QString>& className) const {
  if (className) {
    auto it = classStyles.find(*className);
    // The reference points into this style's map, so it must not outlive the style.
    if (it != classStyles.end()) return it->second;
  }
  return defaultNodeStyle;
}

MermaidStyle MermaidStyle::copyWith(const Changes& changes) const {
  MermaidStyle copy;
  copy.backgroundColor = backgroundColor;
  copy.fontFamily = fontFamily;
  copy.classStyles = classStyles;
  // A change counts when it is set, even to 0; an unset one keeps the present value.
  copy.padding = changes.padding.value_or(padding);
  copy.defaultNodeStyle = changes.defaultNodeStyle.value_or(defaultNodeStyle);
  copy.nodeSpacingX = changes.nodeSpacingX.value_or(nodeSpacingX);
  copy.nodeSpacingY = changes.nodeSpacingY.value_or(nodeSpacingY);
  return copy;
}

}  // namespace vostrel::app::diagram
