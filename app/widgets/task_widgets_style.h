#pragma once

#include <QColor>

#include "app/models/task.h"
#include "app/ui/theme.h"

// The colours and sizes of the task list's cards, rows, chips and badges, named for the views that
// paint from them. Every value is one of the theme's roles or of its fixed swatches: the status,
// progress and badge colours are the product's fixed signals, kept by value, and text standing on
// them takes a role that meets 4.5:1 there.
namespace vostrel::app::task_style {

struct StatusLook {
  const char* text;
  QRgb background;
  QRgb foreground;
};
StatusLook statusLook(TaskStatus status);

// Number badge. Its text is white, or dark on a fill where white would not read (textOnFill).
inline constexpr QRgb kBadgeOnline = theme::kSuccess;
inline constexpr QRgb kBadgeOffline = theme::kDanger;
inline constexpr QRgb kBadgeNone = theme::kGrey500;
inline constexpr QRgb kBadgeText = theme::kOnPrimary;

// Card.
inline constexpr QRgb kCardSelected = theme::kPrimaryContainer;
inline constexpr QRgb kCardSurface = theme::kSurface;
inline constexpr QRgb kCardBorder = theme::kOutlineVariant;
inline constexpr int kCardRadius = theme::kRadiusCard;
inline constexpr QRgb kDateNormal = theme::kPrimaryText;  // the primary fill reads 4.0:1 on a chosen card
inline constexpr QRgb kDateExpired = theme::kDanger;
inline constexpr QRgb kRadioOn = theme::kPrimary;
inline constexpr QRgb kRadioOff = theme::kGrey500;
inline constexpr QRgb kTrack = theme::kOutlineVariant;
inline constexpr QRgb kSubtree = theme::kPrimary;

// Progress fill by fraction.
inline constexpr QRgb kProgressComplete = theme::kTeal;
inline constexpr QRgb kProgressHigh = theme::kGreen;
inline constexpr QRgb kProgressHalf = theme::kPurple;
inline constexpr QRgb kProgressThird = theme::kBlue;
inline constexpr QRgb kProgressLow = theme::kRed;

// Gantt layer.
inline constexpr QRgb kGanttBase = theme::withAlpha(0xFF000000, 0x0D);
inline constexpr QRgb kGanttEdge = theme::withAlpha(theme::kGanttBlue, 0x3D);
inline constexpr QRgb kGanttMiddle = theme::withAlpha(theme::kGanttBlue, 0x2E);
inline constexpr QRgb kGanttMarker = theme::withAlpha(theme::kGanttBlue, 0x66);
inline constexpr QRgb kGanttDiamond = theme::withAlpha(theme::kGanttBlue, 0x59);

// Pills and glyphs. A pill's text sits on its tinted fill: the assignee's blue is the primary text
// role there (the primary fill itself reads only 4.0:1 on the tint).
inline constexpr QRgb kMetaCount = theme::kPurple700;
inline constexpr QRgb kMetaCountFill = theme::kPurple50;
inline constexpr QRgb kPoints = theme::kSuccess;
inline constexpr QRgb kPointsFill = theme::kSuccessContainer;
inline constexpr QRgb kAssignee = theme::kPrimaryText;
inline constexpr QRgb kAssigneeFill = theme::kPrimaryContainer;
inline constexpr QRgb kAssigneeNone = theme::kTextDisabled;
inline constexpr QRgb kAmber = theme::kAmber700;
inline constexpr QRgb kStarOff = theme::kGrey400;
inline constexpr QRgb kIconGrey = theme::kGrey600;
inline constexpr QRgb kMuted = theme::kGrey600;
inline constexpr QRgb kChipAmber = theme::kAmber50;
inline constexpr QRgb kChipAmberText = theme::kOnWarningContainer;
inline constexpr QRgb kAccent = theme::kPrimary;

// Tag chip, unselected.
inline constexpr QRgb kChipGreyFill = theme::kSurfaceVariant;
inline constexpr QRgb kChipGreyBorder = theme::kPanelBorder;
inline constexpr QRgb kChipGreyText = theme::kGrey666;

// Selection capsule; its check box and count take textOnFill of the fill.
inline constexpr QRgb kSelectNone = theme::kBlueGrey300;
inline constexpr QRgb kSelectPartial = theme::kOrange700;
inline constexpr QRgb kSelectAll = theme::kSuccess;

// Filter chips and ribbon. The ribbon's title, spinner and percentage are white over both parts of
// the bar; white alone cannot read on the light blue, so each glyph carries a thin dark halo.
inline constexpr QRgb kFilterChipText = theme::kPrimaryText;
inline constexpr QRgb kFilterChipFill = theme::kPrimaryContainer;
inline constexpr QRgb kFilterTrailingFill = theme::kPrimaryContainerHigh;
inline constexpr QRgb kRibbonDone = theme::kSuccess;
inline constexpr QRgb kRibbonLeft = theme::kBlue300;
inline constexpr QRgb kOnRibbon = theme::kOnSuccess;
inline constexpr QRgb kOnRibbonSoft = theme::withAlpha(theme::kOnSuccess, 0xEB);
// Also round the white percentage inside a progress fill, which the red fill would not hold alone.
inline constexpr QRgb kOnFill = theme::kOnPrimary;
inline constexpr QRgb kOnFillHalo = theme::withAlpha(theme::kTextPrimary, 0x70);
inline constexpr QRgb kRibbonBadge = theme::kNumberBadge;
inline constexpr QRgb kRibbonClose = theme::kPrimary;
inline constexpr QRgb kSheetChipOff = theme::kNeutralContainer;
inline constexpr QRgb kSheetChipOffText = theme::kNeutral;

// Pick mode.
inline constexpr QRgb kPickOutline = theme::kDeepPurpleA200;

// Swipe row capsule "子任务": the primary text role on the primary tint.
inline constexpr QRgb kSubtaskFill = theme::kPrimaryContainer;
inline constexpr QRgb kSubtaskText = theme::kPrimaryText;

// Review card. The chosen defer chip keeps its orange edge; its text is the warning container's.
inline constexpr QRgb kSkip = theme::kTextSecondary;
inline constexpr QRgb kDiscard = theme::kRedGoogle;
inline constexpr QRgb kDone = theme::kSuccess;
inline constexpr QRgb kDeferOn = theme::kOrangeGoogle;
inline constexpr QRgb kDeferOnFill = theme::kWarningContainer;
inline constexpr QRgb kDeferOnText = theme::kOnWarningContainer;
inline constexpr QRgb kDeferOffText = theme::kTextSecondary;
inline constexpr QRgb kOverdueRed = theme::kRedGoogle;
inline constexpr QRgb kCountdownLow = theme::kOrangeGoogle;
inline constexpr QRgb kCountdownHigh = theme::kPrimary;

// Parent-child card.
inline constexpr QRgb kPanelGrey = theme::kSurfaceVariant;

}  // namespace vostrel::app::task_style
