/*
 * Draws scrollbars, progress bars, check and radio indicators and focus rings in the theme's
 * colours, and hands what it does not handle to Fusion through QProxyStyle. The scrollbar's
 * geometry comes from one place, subControlRect, which the painting reads back so that the drawn
 * handle and the one the mouse hits agree. Focus rings depend on a flag kept on each window: Qt
 * sets it on keyboard navigation, the event filter installed by polish clears it on a click, and
 * drawPrimitive reads it through the style option. Busy progress bars keep themselves moving by
 * asking for their next repaint while they paint.
 */
#include "app/ui/theme_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include "app/ui/icons.h"
#include "app/ui/theme.h"

namespace vostrel::app::theme {

namespace {

// One flag for the whole process, so it covers the bars of each Style instance. It is read at
// paint time only: switching it on does not wake a bar that stands still until something repaints
// it, and after switching it off a timer already pending causes one more paint, which draws the
// still position.
std::atomic<bool> busyAnimationOn{true};
constexpr int kBusyCycleMs = 1200;

// fromRgba keeps the alpha byte of the theme constant; the plain QColor(QRgb) constructor would
// drop it and make the colour opaque.
QColor rgb(QRgb c) { return QColor::fromRgba(c); }

// Shrinks by the given amount on all four sides, so a 10 px wide bar inset by 1 is drawn 8 px
// wide.
QRectF inset(const QRect& r, qreal by) { return QRectF(r).adjusted(by, by, -by, -by); }

}  // namespace

void setBusyAnimation(bool on) { busyAnimationOn = on; }
bool busyAnimation() { return busyAnimationOn; }

QColor scrollGrooveColor() { return rgb(kSurfaceVariant); }
QColor scrollHandleColor(bool hovered) { return rgb(hovered ? kTextTertiary : kOutline); }

// The proxy takes ownership of the Fusion instance, which therefore lives as long as this style.
Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QStyle* makeStyle() { return new Style; }

int Style::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent: return kScrollBarWidth;
    // Also the lower limit for the handle in subControlRect, which asks for it through this
    // method.
    case PM_ScrollBarSliderMin: return 32;
    // No overlap: the bars of a scroll area lie beside its content, not over it.
    case PM_ScrollView_ScrollBarOverlap: return 0;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight: return kIndicatorSize;
    case PM_SmallIconSize:
    case PM_ButtonIconSize: return kIconSize;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
  switch (hint) {
    // Dialog buttons carry their words only; the style's bitmaps would sit beside our vector icons.
    case SH_DialogButtonBox_ButtonsHaveIcons: return 0;
    // A left click in the groove moves the handle to the pointer instead of scrolling by a page.
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

// Serves both painting and hit testing, since Fusion asks back through the proxy when it looks up
// which part lies under the mouse. A change here therefore moves what is drawn and what can be
// grabbed together.
QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                            const QWidget* widget) const {
  // The cast gives null for a null option as well as for one of another type, so both cases end in
  // the base style.
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
  // No arrow buttons: the groove is the whole bar and the handle moves along all of it.
  const QRect r = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? r.width() : r.height();
  const int range = bar->maximum - bar->minimum;
  // With nothing to scroll the handle fills the whole bar, which leaves both page areas empty.
  int handle = length;
  if (range > 0) {
    // A page step of zero counts as 1, which keeps the divisor above zero, and 64 bits hold the
    // product of length and page. A 200 px bar with range 900 and page 100 gives 200 * 100 / 1000
    // = 20 px, which the next step raises to 32.
    const qint64 page = std::max(bar->pageStep, 1);
    handle = static_cast<int>(qint64(length) * page / (range + page));
    // The lower bound is itself capped at the bar's length, because std::clamp needs its low bound
    // not to exceed the high one. A bar of 20 px thus gets a 20 px handle, not one of 32.
    handle = std::clamp(handle, std::min(pixelMetric(PM_ScrollBarSliderMin, option, widget), length), length);
  }
  // The handle travels over what it leaves free. With length 200, handle 32 and position 450 of 0
  // to 900, the span is 168 and the handle starts at 84; the page areas then cover 0 to 84 and 116
  // to 200. With upsideDown the position counts from the far end.
  const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                            bar->upsideDown);
  auto along = [&](int from, int size) {
    return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
  };
  QRect out;
  switch (sub) {
    case SC_ScrollBarGroove: out = r; break;
    case SC_ScrollBarSlider: out = along(start, handle); break;
    case SC_ScrollBarSubPage: out = along(0, start); break;
    case SC_ScrollBarAddPage: out = along(start + handle, length - start - handle); break;
    // Arrow buttons and the other parts get an empty rectangle, so no click can land on them.
    default: return {};
  }
  // The rectangles above are laid out left to right; this mirrors them inside the bar for
  // right-to-left layouts. Vertical parts span the full width and stay where they are.
  return visualRect(bar->direction, r, out);
}

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                               const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
  // The painter belongs to the caller, so pen, brush and render hint must be back as they were on
  // leaving.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const qreal thickness = horizontal ? bar->rect.height() : bar->rect.width();
  // Half of the thickness left after the 1 px inset on both sides, so the ends are full half
  // circles: a 10 px bar is drawn 8 px thick with radius 4.
  const qreal radius = (thickness - 2) / 2;
  painter->setBrush(scrollGrooveColor());
  painter->drawRoundedRect(inset(bar->rect, 1), radius, radius);
  // Without a scroll range only the groove is painted; the handle would otherwise cover it from
  // end to end.
  if (bar->maximum > bar->minimum) {
    const QRect handle = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    // The mouse-over state belongs to the whole bar, so the handle changes colour while the
    // pointer is over the groove too. A pressed bar counts as hovered.
    const bool hot = (bar->state & State_MouseOver) || (bar->state & State_Sunken);
    painter->setBrush(scrollHandleColor(hot));
    painter->drawRoundedRect(inset(handle, 1), radius, radius);
  }
  painter->restore();
}

void Style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  // CE_ProgressBar asks for the complete bar, while the groove and contents elements ask for one
  // part each. Taking all of them here keeps Fusion's own drawing out, whichever way a caller
  // paints the bar.
  if (!bar || (element != CE_ProgressBar && element != CE_ProgressBarGroove && element != CE_ProgressBarContents &&
               element != CE_ProgressBarLabel)) {
    return QProxyStyle::drawControl(element, option, painter, widget);
  }
  if (element == CE_ProgressBarLabel) return;  // flat bars carry no text
  // A flat track with a rounded chunk, vertically centred.
  const int h = std::min(bar->rect.height(), kProgressHeight);
  // Dividing by 2.0 keeps half pixels, so an odd remainder is still split evenly above and below
  // the track.
  const QRectF track(bar->rect.x(), bar->rect.y() + (bar->rect.height() - h) / 2.0, bar->rect.width(), h);
  const qreal radius = h / 2.0;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  if (element != CE_ProgressBarContents) {
    painter->setBrush(rgb(kOutlineVariant));
    painter->drawRoundedRect(track, radius, radius);
  }
  if (element != CE_ProgressBarGroove) {
    painter->setBrush(rgb(bar->state & State_Enabled ? kPrimary : kTextDisabled));
    // Widened before the subtraction, so extreme bounds cannot overflow. Equal bounds, such as 0
    // and 0, are Qt's way to ask for a busy bar.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    QRectF chunk = track;
    if (range <= 0) {
      // Busy: a third of the track sweeping across, still while animations are off.
      qreal phase = 0.35;
      // Without a widget there is nothing to repaint later, so the chunk stays at the fixed phase.
      // On a 300 px track that puts it at 400 * 0.35 - 100 = 40, reaching to 140.
      if (busyAnimationOn && widget) {
        // The phase comes from the clock and not from a frame counter, so late or skipped paints
        // do not slow the sweep, and busy bars painted at the same moment stand at the same phase.
        phase = (QDateTime::currentMSecsSinceEpoch() % kBusyCycleMs) / qreal(kBusyCycleMs);
        QPointer<QWidget> w(const_cast<QWidget*>(widget));
        // Each paint orders the next one, about 30 a second, so no lasting timer has to be started
        // or stopped. The chain ends by itself once the bar is no longer painted or has a real
        // range. The widget is the timer's context, so its destruction cancels the call; the cast
        // is needed because update() is not const.
        QTimer::singleShot(33, w.data(), [w] {
          if (w) w->update();
        });
      }
      const qreal width = track.width() / 3;
      // The chunk starts wholly left of the track and leaves wholly to the right, which makes the
      // jump between cycles invisible. On a 300 px track it begins at -100 for phase 0, at 100 for
      // 0.5 and nears 300 at the end; the intersection cuts off what sticks out.
      chunk = QRectF(track.x() + (track.width() + width) * phase - width, track.y(), width, h) & track;
    } else {
      // A QProgressBar that was reset reports a value below its minimum; the clamp shows that as
      // empty. Progress 150 in 0 to 200 gives 0.75.
      const qreal done = std::clamp(qreal(bar->progress - bar->minimum) / range, 0.0, 1.0);
      chunk.setWidth(track.width() * done);
    }
    // At zero progress, or with the busy chunk fully outside, there is nothing to draw.
    if (chunk.width() > 0) painter->drawRoundedRect(chunk, radius, radius);
  }
  painter->restore();
}

// A pen is centred on its path, so the path moves in by half the pen width and the ring stays
// inside the rectangle, where the widget's clip cannot cut it. The corner radius shrinks by the
// same amount to stay concentric with the box and stops at zero for sharp corners.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal half = kFocusRingWidth / 2.0;
  painter.setPen(QPen(rgb(kPrimary), kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(radius - half, 0),
                          std::max<qreal>(radius - half, 0));
  painter.restore();
}

namespace {

// Chips and capsules are pills, so their radius follows the current height. A button without the
// property matches neither name and gets the common control radius.
qreal buttonCornerRadius(const QPushButton* button) {
  const QByteArray kind = button->property("kind").toByteArray();
  if (kind == "chip" || kind == "doneCapsule") return button->height() / 2.0;
  return kRadiusControl;
}

void paintButtonFocusRing(QPainter& painter, const QPushButton* button) {
  const QByteArray kind = button->property("kind").toByteArray();
  // A default button counts as filled whatever its kind says.
  const bool filled = button->isDefault() || kind == "filled" || kind == "dangerFilled" || kind == "doneCapsule";
  const qreal radius = buttonCornerRadius(button);
  const QRectF edge(button->rect());
  if (!filled) {
    paintFocusRing(painter, edge, radius);
    return;
  }
  // On a fill of the ring's own hue the ring would vanish: a darker edge with a light line inside it.
  const QRgb ring = kind == "dangerFilled" ? kOnDangerContainer : kind == "doneCapsule" ? kGreen900 : kPrimaryText;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const qreal half = kFocusRingWidth / 2.0;
  painter.setPen(QPen(rgb(ring), kFocusRingWidth));
  painter.drawRoundedRect(edge.adjusted(half, half, -half, -half), std::max<qreal>(radius - half, 0),
                          std::max<qreal>(radius - half, 0));
  // The light line is 1.5 wide, so moving its centre in by the ring's width plus 0.75 makes its
  // outer edge touch the ring's inner edge, with neither gap nor overlap.
  const qreal in = kFocusRingWidth + 0.75;
  painter.setPen(QPen(rgb(kOnPrimary), 1.5));
  painter.drawRoundedRect(edge.adjusted(in, in, -in, -in), std::max<qreal>(radius - in, 0),
                          std::max<qreal>(radius - in, 0));
  painter.restore();
}

}  // namespace

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
  // Only the keyboard's focus shows, so a dialog just opened marks none of its answers and a tab
  // picked by the mouse carries no box. A push button's ring takes the place of its outline, not a
  // box around its words inside it; boxes and tabs carry the theme's ring, not Fusion's faint one.
  if (element == PE_FrameFocusRect && !qobject_cast<const QAbstractItemView*>(widget)) {
    // Qt fills this state from the window attribute that eventFilter clears. Returning without
    // drawing also keeps Fusion's own focus frame away.
    if (!(option->state & State_KeyboardFocusChange)) return;
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
      // Uses the button's full rectangle, since the option's rectangle lies inside around the
      // label.
      paintButtonFocusRing(*painter, button);
    } else {
      paintFocusRing(*painter, QRectF(option->rect), kRadiusIndicator);
    }
    return;
  }
  if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton && element != PE_IndicatorItemViewItemCheck) {
    return QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
  const bool enabled = option->state & State_Enabled;
  const bool on = option->state & State_On;
  const bool partial = option->state & State_NoChange;
  const bool hover = option->state & State_MouseOver;
  // The smallest of the three keeps the indicator square and inside a cell that is smaller than
  // the usual size; it is then centred in the space given.
  const int side = std::min({option->rect.width(), option->rect.height(), kIndicatorSize});
  QRectF box(0, 0, side, side);
  box.moveCenter(QRectF(option->rect).center());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QColor accent = rgb(enabled ? kPrimary : kTextDisabled);
  // Disabled is tested first, so a disabled box does not react to the mouse.
  const QColor edge = rgb(!enabled ? kOutlineVariant : hover ? kPrimary : kOutline);
  if (element == PE_IndicatorRadioButton) {
    painter->setPen(QPen(on ? accent : edge, 1.5));
    painter->setBrush(rgb(enabled ? kSurface : kSurfaceVariant));
    painter->drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    if (on) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(accent);
      // The dot's radius is a quarter of the side: 4 for a side of 16, half the indicator's width
      // across.
      painter->drawEllipse(box.center(), side * 0.25, side * 0.25);
    }
  } else {
    const QRectF shape = box.adjusted(0.75, 0.75, -0.75, -0.75);
    // Checked and partly checked share the same fill and differ only in the mark. Partial is
    // tested first below, so it would win if both states were set.
    if (on || partial) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(accent);
      painter->drawRoundedRect(shape, kRadiusIndicator, kRadiusIndicator);
      painter->setPen(QPen(rgb(kOnPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // The marks are laid out on a 16 by 16 grid and scaled to the real side. At a side of 20 the
      // factor is 1.25 and the tick starts at (5, 10.375).
      const qreal s = side / 16.0;
      const QPointF o = box.topLeft();
      if (partial) {
        painter->drawLine(o + QPointF(4.5 * s, 8 * s), o + QPointF(11.5 * s, 8 * s));
      } else {
        const QPointF tick[] = {o + QPointF(4 * s, 8.3 * s), o + QPointF(6.8 * s, 11 * s), o + QPointF(12 * s, 5.2 * s)};
        painter->drawPolyline(tick, 3);
      }
    } else {
      painter->setPen(QPen(edge, 1.5));
      painter->setBrush(rgb(enabled ? kSurface : kSurfaceVariant));
      painter->drawRoundedRect(shape, kRadiusIndicator, kRadiusIndicator);
    }
  }
  painter->restore();
}

QIcon Style::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  using icons::Icon;
  // The neutral tint for plain tools; folders, reload and the message box icons take colours of
  // their own. Links share the icon of their target, so they look the same.
  const QColor ink = rgb(kTextSecondary);
  switch (icon) {
    case SP_DirIcon:
    case SP_DirClosedIcon:
    case SP_DirLinkIcon: return icons::icon(Icon::folder, rgb(kPrimary));
    case SP_DirOpenIcon:
    case SP_DirLinkOpenIcon: return icons::icon(Icon::folderOpen, rgb(kPrimary));
    case SP_FileIcon:
    case SP_FileLinkIcon: return icons::icon(Icon::file, ink);
    case SP_BrowserReload: return icons::icon(Icon::refresh, rgb(kPrimaryText));
    case SP_MessageBoxCritical: return icons::icon(Icon::error, rgb(kDanger));
    case SP_MessageBoxWarning: return icons::icon(Icon::warning, rgb(kWarning));
    case SP_MessageBoxInformation: return icons::icon(Icon::info, rgb(kPrimary));
    case SP_MessageBoxQuestion: return icons::icon(Icon::question, rgb(kPrimary));
    case SP_TitleBarCloseButton:
    case SP_DialogCloseButton:
    case SP_DockWidgetCloseButton: return icons::icon(Icon::close, ink);
    case SP_LineEditClearButton: return icons::icon(Icon::clear, rgb(kOutline));
    case SP_ArrowBack:
    case SP_ArrowLeft: return icons::icon(Icon::back, ink);
    case SP_ArrowForward:
    case SP_ArrowRight: return icons::icon(Icon::forward, ink);
    case SP_ArrowUp:
    case SP_FileDialogToParent: return icons::icon(Icon::up, ink);
    case SP_FileDialogNewFolder: return icons::icon(Icon::newFolder, ink);
    case SP_FileDialogListView: return icons::icon(Icon::listView, ink);
    case SP_FileDialogDetailedView: return icons::icon(Icon::detailView, ink);
    case SP_DirHomeIcon: return icons::icon(Icon::home, ink);
    case SP_DriveHDIcon:
    case SP_DriveFDIcon:
    case SP_DriveCDIcon:
    case SP_DriveDVDIcon:
    case SP_DriveNetIcon:
    case SP_ComputerIcon: return icons::icon(Icon::drive, ink);
    case SP_DialogApplyButton:
    case SP_DialogOkButton:
    case SP_DialogYesButton: return icons::icon(Icon::check, ink);
    case SP_DialogCancelButton:
    case SP_DialogNoButton: return icons::icon(Icon::close, ink);
    default: return QProxyStyle::standardIcon(icon, option, widget);
  }
}

// Hover tracking makes Qt repaint a scrollbar when the pointer enters or leaves it; without that
// the hover colour would show only after some other repaint.
void Style::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // The handle darkens under the mouse.
  if (qobject_cast<QScrollBar*>(widget)) widget->setAttribute(Qt::WA_Hover);
}

// A filter on the application sees the events of its widgets before they do, so no window has to
// register itself.
void Style::polish(QApplication* app) {
  QProxyStyle::polish(app);
  app->installEventFilter(this);
}

// Takes back what polish did, in reverse order, so a style that has been replaced no longer acts
// on clicks.
void Style::unpolish(QApplication* app) {
  app->removeEventFilter(this);
  QProxyStyle::unpolish(app);
}

// Runs for each event in the application, so the cheap type test comes first. It does not swallow
// the click: the result is left to the base class. A double click is listed too because its second
// press arrives as a separate type.
bool Style::eventFilter(QObject* watched, QEvent* event) {
  // Qt keeps a window's mark of keyboard focus for good once a Tab set it, so every later focus drew
  // its ring, even one the mouse gave or one that moved on by itself from a button a click hid.
  // A click ends it; the next Tab sets it again.
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    // The filter also sees events sent to objects that are not widgets, such as native window
    // handles; these are passed over.
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      QWidget* window = widget->window();
      if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Clearing the attribute repaints nothing by itself, so the ring already on screen would
        // stay until the next paint. A window may have no focus widget, hence the check.
        if (QWidget* focused = window->focusWidget()) focused->update();
      }
    }
  }
  return QProxyStyle::eventFilter(watched, event);
}

}  // namespace vostrel::app::theme
