#pragma once

#include <QColor>
#include <QString>
#include <QTimer>

#include <string>
#include <QWidget>

#include "app/ui/theme.h"

// The assistant screens' look, declared once: every fill, edge and radius their widgets paint.
namespace vostrel::app::chat_style {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

inline constexpr QRgb kPageBackground = theme::kBackground;
inline constexpr QRgb kUserBubble = theme::kPrimary;
inline constexpr QRgb kOnUserBubble = theme::kOnPrimary;
inline constexpr QRgb kUserLink = theme::kPrimaryContainerHigh;
inline constexpr QRgb kAgentBubble = 0xFFF3E5F5;  // light purple of the engine's own messages
inline constexpr QRgb kAssistantBubble = theme::kSurface;
inline constexpr QRgb kCardFill = theme::kSurfaceVariant;
inline constexpr QRgb kCardEdge = theme::kOutlineVariant;
inline constexpr QRgb kRefChip = theme::kNumberBadge;
inline constexpr QRgb kDetailFill = 0xFFF1F8FF;
inline constexpr QRgb kDetailEdge = theme::kPrimaryContainerHigh;
inline constexpr QRgb kAnalysisFill = theme::kSuccessContainer;
inline constexpr QRgb kSelectedStrip = theme::kPrimaryContainer;
inline constexpr QRgb kSelectedBar = theme::kPrimary;
inline constexpr QRgb kCapsule = 0xFFFFF9C4;
inline constexpr QRgb kBanner = theme::kSuccessContainer;
inline constexpr QRgb kOnBanner = theme::kSuccess;
inline constexpr QRgb kNoKeyCard = theme::kWarningContainer;
inline constexpr QRgb kPill = theme::kPrimaryContainer;
inline constexpr QRgb kMentionPill = theme::kPrimaryContainer;
inline constexpr QRgb kMentionText = theme::kPrimary;
inline constexpr QRgb kToolTile = 0xFFF3F0FF;   // light violet square of a tool
inline constexpr QRgb kToolIcon = 0xFF7C4DFF;   // violet glyph on it
inline constexpr QRgb kLabBadge = 0xFFFFA000;   // amber of experimental features
inline constexpr int kBubbleRadius = theme::kRadiusSheet;
inline constexpr int kCardRadius = theme::kRadiusControl;
inline constexpr int kDisabledOpacityPercent = 60;
inline constexpr int kUnselectedOpacityPercent = 55;

// A rounded box in one fill with an optional edge; its children lay out inside.
class Box : public QWidget {
 public:
  Box(QRgb fill, QRgb edge = 0, int radius = kCardRadius, QWidget* parent = nullptr);
  void setColors(QRgb fill, QRgb edge);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb fill_;
  QRgb edge_;
  int radius_;
};

}  // namespace vostrel::app::chat_style
