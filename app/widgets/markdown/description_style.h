#pragma once

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

#include "app/ui/theme.h"

// The look of rendered descriptions, declared once: the preview, the full-screen preview, the
// task card and the share image read these.
namespace vostrel::app::description_style {

inline constexpr QRgb kBodyText = 0xFF333333;
inline constexpr QRgb kCodeBackground = 0xFFF5F5F5;
inline constexpr QRgb kLinkText = 0xFF1976D2;
inline constexpr QRgb kQuoteText = 0xFF666666;
inline constexpr QRgb kQuoteBar = 0xFFDDDDDD;
inline constexpr QRgb kTableBorder = 0xFFDDDDDD;
inline constexpr QRgb kTableHeaderBackground = 0xFFF5F5F5;
inline constexpr QRgb kImageText = 0xFF757575;
inline constexpr QRgb kFadeDots = 0xFF9E9E9E;
inline constexpr QRgb kTaskMark = theme::kPrimary;  // a task list item's check box
inline constexpr QRgb kHintText = 0xFF757575;
inline constexpr QRgb kHintBackground = 0xE6FFFFFF;
inline constexpr QRgb kHintBorder = 0xFFE0E0E0;
// A wide diagram's sideways position, in the theme's scroll bar colours.
inline constexpr QRgb kScrollTrack = theme::kSurfaceVariant;
inline constexpr QRgb kScrollHandle = theme::kOutline;

inline constexpr int kH1Pixels = 22;
inline constexpr int kH2Pixels = 20;
inline constexpr int kH3Pixels = 18;
inline constexpr int kBodyPixels = 15;
inline constexpr int kCodePixels = 13;
inline constexpr int kPillPixels = 13;
inline constexpr int kHintPixels = 11;

inline constexpr int kCodeRadius = 8;
inline constexpr int kCodePadding = 8;
inline constexpr int kBlockGap = 8;
inline constexpr int kListIndent = 20;
inline constexpr int kQuoteIndent = 14;
inline constexpr int kTaskMarkGap = 4;  // between a task list item's check box and its text
inline constexpr int kTableCellPadding = 6;
inline constexpr int kTaskPillRadius = 6;
inline constexpr int kTaskPillInsetX = 6;
inline constexpr int kTaskPillInsetY = 2;
inline constexpr int kMemberPillRadius = 4;
inline constexpr int kMemberPillInsetX = 3;
inline constexpr int kFadeHeight = 28;
inline constexpr int kHintInset = 8;
inline constexpr int kHintRadius = 4;
inline constexpr int kHintPaddingX = 6;
inline constexpr int kHintPaddingY = 2;

}  // namespace vostrel::app::description_style

namespace vostrel::app {

// The formats of rendered descriptions: headings of levels 1 to 3, paragraphs, code.
struct DescriptionStyleSheet {
  QTextCharFormat h1;
  QTextCharFormat h2;
  QTextCharFormat h3;
  QTextCharFormat paragraph;
  QTextCharFormat code;  // inline code and code blocks; blocks draw their own box
  // Body text rows at least this many times the paragraph's pixel size; 0 keeps the font's own.
  double lineHeight = 0;
  // The least row of body text in pixels, 0 without a line height.
  double bodyRowHeight() const;
};

QTextCharFormat descriptionTextStyle(int pixels, int weight, QRgb color = description_style::kBodyText);
QTextCharFormat descriptionCodeStyle();
DescriptionStyleSheet descriptionMarkdownStyleSheet(const QTextCharFormat& h1, const QTextCharFormat& h2,
                                                    const QTextCharFormat& h3, const QTextCharFormat& paragraph);
// Headings of 22, 20 and 18 (bold, bold, semi-bold), body of 15 in #333333.
DescriptionStyleSheet defaultDescriptionStyleSheet();

}  // namespace vostrel::app
