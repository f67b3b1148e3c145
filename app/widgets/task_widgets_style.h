#pragma once

#include <QColor>

#include "app/models/task.h"

// The colours and sizes of the task list's cards, rows, chips and badges, declared once; the
// views paint from these names. The status, progress and badge colours are the product's fixed
// signals, so they are kept by value.
namespace vostrel::app::task_style {

struct StatusLook {
  const char* text;
  QRgb background;
  QRgb foreground;
};
StatusLook statusLook(TaskStatus status);

// Number badge.
inline constexpr QRgb kBadgeOnline = 0xFF2E7D32;
inline constexpr QRgb kBadgeOffline = 0xFFD32F2F;
inline constexpr QRgb kBadgeNone = 0xFF9E9E9E;
inline constexpr QRgb kBadgeText = 0xFFFFFFFF;

// Card.
inline constexpr QRgb kCardSelected = 0xFFE3F2FD;
inline constexpr QRgb kCardSurface = 0xFFFFFFFF;
inline constexpr QRgb kCardBorder = 0xFFE0E0E0;
inline constexpr int kCardRadius = 12;
inline constexpr QRgb kDateNormal = 0xFF1976D2;
inline constexpr QRgb kDateExpired = 0xFFD32F2F;
inline constexpr QRgb kRadioOn = 0xFF1976D2;
inline constexpr QRgb kRadioOff = 0xFF9E9E9E;
inline constexpr QRgb kTrack = 0xFFE0E0E0;
inline constexpr QRgb kSubtree = 0xFF1976D2;

// Progress fill by fraction.
inline constexpr QRgb kProgressComplete = 0xFF009688;
inline constexpr QRgb kProgressHigh = 0xFF4CAF50;
inline constexpr QRgb kProgressHalf = 0xFF9C27B0;
inline constexpr QRgb kProgressThird = 0xFF2196F3;
inline constexpr QRgb kProgressLow = 0xFFF44336;

// Gantt layer.
inline constexpr QRgb kGanttBase = 0x0D000000;
inline constexpr QRgb kGanttEdge = 0x3D5B8DEF;
inline constexpr QRgb kGanttMiddle = 0x2E5B8DEF;
inline constexpr QRgb kGanttMarker = 0x665B8DEF;
inline constexpr QRgb kGanttDiamond = 0x595B8DEF;

// Pills and glyphs.
inline constexpr QRgb kMetaCount = 0xFF7B1FA2;
inline constexpr QRgb kMetaCountFill = 0xFFF3E5F5;
inline constexpr QRgb kPoints = 0xFF2E7D32;
inline constexpr QRgb kPointsFill = 0xFFE8F5E9;
inline constexpr QRgb kAssignee = 0xFF1976D2;
inline constexpr QRgb kAssigneeFill = 0xFFE3F2FD;
inline constexpr QRgb kAssigneeNone = 0xFF9E9E9E;
inline constexpr QRgb kAmber = 0xFFFFA000;
inline constexpr QRgb kStarOff = 0xFFBDBDBD;
inline constexpr QRgb kIconGrey = 0xFF757575;
inline constexpr QRgb kMuted = 0xFF757575;
inline constexpr QRgb kChipAmber = 0xFFFFF8E1;
inline constexpr QRgb kChipAmberText = 0xFF8A4B00;
inline constexpr QRgb kAccent = 0xFF1976D2;

// Tag chip, unselected.
inline constexpr QRgb kChipGreyFill = 0xFFF5F5F5;
inline constexpr QRgb kChipGreyBorder = 0xFFDDDDDD;
inline constexpr QRgb kChipGreyText = 0xFF666666;

// Selection capsule.
inline constexpr QRgb kSelectNone = 0xFF90A4AE;
inline constexpr QRgb kSelectPartial = 0xFFF57C00;
inline constexpr QRgb kSelectAll = 0xFF2E7D32;

// Filter chips and ribbon.
inline constexpr QRgb kFilterChipText = 0xFF1565C0;
inline constexpr QRgb kFilterChipFill = 0xFFE3F2FD;
inline constexpr QRgb kFilterTrailingFill = 0xFFBBDEFB;
inline constexpr QRgb kRibbonDone = 0xFF2E7D32;
inline constexpr QRgb kRibbonLeft = 0xFF64B5F6;
inline constexpr QRgb kRibbonBadge = 0xFFD32F2F;
inline constexpr QRgb kRibbonClose = 0xFF1976D2;
inline constexpr QRgb kSheetChipOff = 0xFFEEEEEE;
inline constexpr QRgb kSheetChipOffText = 0xFF616161;

// Pick mode.
inline constexpr QRgb kPickOutline = 0xFF7C4DFF;

// Swipe row capsule "子任务".
inline constexpr QRgb kSubtaskFill = 0xFFE3F2FD;
inline constexpr QRgb kSubtaskText = 0xFF1976D2;

// Review card.
inline constexpr QRgb kSkip = 0xFF5F6368;
inline constexpr QRgb kDiscard = 0xFFC5221F;
inline constexpr QRgb kDone = 0xFF2E7D32;
inline constexpr QRgb kDeferOn = 0xFFE8710A;
inline constexpr QRgb kDeferOnFill = 0xFFFFF3E0;
inline constexpr QRgb kDeferOffText = 0xFF5F6368;
inline constexpr QRgb kOverdueRed = 0xFFC5221F;
inline constexpr QRgb kCountdownLow = 0xFFE8710A;
inline constexpr QRgb kCountdownHigh = 0xFF1976D2;

// Parent-child card.
inline constexpr QRgb kPanelGrey = 0xFFF5F5F5;

}  // namespace vostrel::app::task_style
