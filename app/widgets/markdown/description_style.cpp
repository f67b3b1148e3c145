/*
 * Builds the character formats and style sheets for rendered descriptions. The default sheet is
 * put together from one text format per level, and sheets made here share the monospace code
 * format and start with a line height of 0, which keeps the font's own rows.
 */
#include "app/widgets/markdown/description_style.h"

#include <cmath>

namespace vostrel::app {

QTextCharFormat descriptionTextStyle(int pixels, int weight, QRgb color) {
  QTextCharFormat f;
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  // Copies just the size and weight set above; the family and the rest stay unset, so the
  // document's default font supplies them.
  f.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
  f.setForeground(QColor::fromRgba(color));
  return f;
}

QTextCharFormat descriptionCodeStyle() {
  QTextCharFormat f = descriptionTextStyle(description_style::kCodePixels, QFont::Normal);
  f.setFontFamilies({QStringLiteral("monospace")});
  f.setFontStyleHint(QFont::Monospace);
  f.setFontFixedPitch(true);
  // Code shows the characters typed: a face's contextual forms would join "-->" into an arrow.
  f.setFontStyleStrategy(QFont::PreferNoShaping);
  return f;
}

double DescriptionStyleSheet::bodyRowHeight() const {
  const int pixels = paragraph.font().pixelSize();
  // Rounded up: 1.5 times 15 pixels is 22.5, so 23. A font sized in points reports a pixel size of
  // -1 and yields 0.
  return lineHeight > 0 && pixels > 0 ? std::ceil(lineHeight * pixels) : 0;
}

DescriptionStyleSheet descriptionMarkdownStyleSheet(const QTextCharFormat& h1, const QTextCharFormat& h2,
                                                    const QTextCharFormat& h3, const QTextCharFormat& paragraph) {
  return {h1, h2, h3, paragraph, descriptionCodeStyle(), 0};
}

DescriptionStyleSheet defaultDescriptionStyleSheet() {
  using namespace description_style;
  return descriptionMarkdownStyleSheet(descriptionTextStyle(kH1Pixels, QFont::Bold),
                                       descriptionTextStyle(kH2Pixels, QFont::Bold),
                                       descriptionTextStyle(kH3Pixels, QFont::DemiBold),
                                       descriptionTextStyle(kBodyPixels, QFont::Normal));
}

}  // namespace vostrel::app
