/*
 * Measures and paints the small parts of a task row, such as pills, tags, icons, the meta row and
 * the breadcrumb. Most parts are plain size and paint functions, and the widgets here are thin
 * shells that call them. A size function and its paint function have to use the same style, so
 * styles come from shared helpers. For the meta row, one pass computes rectangles, and both
 * painting and hit testing then read them. Text is measured through text_cache, while emoji and
 * small icons are rendered once into QPixmapCache and blitted afterwards.
 */
#include "app/widgets/task_row_parts.h"

#include <QMouseEvent>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPainterPath>

#include <cmath>

#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/tag_chip_look.h"
#include "app/ui/theme.h"
#include "app/widgets/task_views_context.h"
#include "app/widgets/task_widgets_style.h"
#include "app/widgets/text_cache.h"

namespace vostrel::app {

namespace task_style {
// The fills are the product's status colours; each text is the role that reads on its fill (the
// signal colours themselves read 2.5:1 to 4:1 there).
StatusLook statusLook(TaskStatus status) {
  switch (status) {
    case TaskStatus::todo: return {"待办", theme::kSurfaceVariant, theme::kGrey666};
    case TaskStatus::inProgress: return {"进行中", theme::kPrimaryContainer, theme::kPrimaryText};
    case TaskStatus::done: return {"已完成", theme::kSuccessContainer, theme::kSuccess};
    case TaskStatus::discard: return {"放弃", theme::kWarningContainer, theme::kOnWarningContainer};
  }
  return {"待办", theme::kSurfaceVariant, theme::kGrey666};
}
}  // namespace task_style

namespace {
// fromRgba keeps the alpha; QColor's constructor from a QRgb would make the colour opaque.
QColor rgba(QRgb v) { return QColor::fromRgba(v); }
constexpr double kGap = 4;
}  // namespace

// A lock on a task that has children is not shown: with dateLock set and three children the answer
// is false.
bool shouldShowDateLock(const Task& task) {
  return task.dateLock() != 0 && task.childrenCount() == 0;
}

// One decimal is always written, so 2 gives "2.0 D" and 0 gives "0.0 D". QString::number ignores
// the user's locale, which keeps the decimal sign a point.
QString pointsLabel(double points) {
  return QString::number(points, 'f', 1) + QStringLiteral(" D");
}

// The 3 px gap is added only between an icon and a text. With side paddings of 5, an 11 px icon
// and a text 6.2 px wide, the width is 10 + 7 + 11 + 3 = 31; without text it is 21. The height
// takes the larger of the font height and iconPx, whether or not an icon is set.
QSizeF pillSize(const QString& text, const PillStyle& s) {
  const text_cache::Style style{s.fontPx, s.weight};
  const QFontMetricsF& fm = text_cache::metrics(style);
  double w = s.padding.left() + s.padding.right();
  if (!text.isEmpty()) w += std::ceil(text_cache::advance(style, text));
  if (s.icon) w += s.iconPx + (text.isEmpty() ? 0 : 3);
  const double h = std::max<double>(std::ceil(fm.height()), s.iconPx) + s.padding.top() + s.padding.bottom();
  return {w, h};
}

void paintPill(QPainter& p, const QRectF& box, const QString& text, const PillStyle& s) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A negative radius asks for fully round ends: a box 18 px high gets 9.
  const double radius = s.radius < 0 ? box.height() / 2 : s.radius;
  // A colour with zero alpha means "not drawn". When fill and border are both absent, as for an
  // assignee pill without a name, the box is skipped altogether.
  if (qAlpha(s.background) || qAlpha(s.border)) {
    p.setPen(qAlpha(s.border) ? QPen(rgba(s.border), 1) : Qt::NoPen);
    p.setBrush(qAlpha(s.background) ? QBrush(rgba(s.background)) : Qt::NoBrush);
    // The half pixel inset centres the 1 px border on pixel centres and keeps its outer edge
    // inside the box; on the box edge itself it would blur over two pixels and be cut by the
    // widget's bounds.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
  double x = box.left() + s.padding.left();
  if (s.icon) {
    paintIcon(p, QRectF(x, box.center().y() - s.iconPx / 2.0, s.iconPx, s.iconPx), *s.icon, rgba(s.foreground));
    x += s.iconPx + 3;
  }
  if (!text.isEmpty()) {
    const text_cache::Style style{s.fontPx, s.weight, s.underline};
    p.setPen(rgba(s.foreground));
    const double room = box.right() - s.padding.right() - x;
    const QFontMetricsF& fm = text_cache::metrics(style);
    // A pill is sized to its text: elide only what does not fit, and draw at the centred baseline.
    const double baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    // The extra half pixel keeps a rounding difference between the measured and the available
    // width from eliding a text that fits.
    text_cache::drawLine(p, QPointF(x, baseline), style, text, room + 0.5);
  }
  p.restore();
}

PillStyle statusPillStyle(TaskStatus status) {
  const auto look = task_style::statusLook(status);
  PillStyle s;
  s.foreground = look.foreground;
  s.background = look.background;
  s.radius = 4;
  return s;
}

PillStyle pointsPillStyle() {
  PillStyle s;
  s.foreground = task_style::kPoints;
  s.background = task_style::kPointsFill;
  s.radius = 4;
  return s;
}

// Used both to measure in layoutMetaRow and to draw in paintMetaRow, so a changed icon size or
// padding reaches both at once.
PillStyle metaCountPillStyle(icons::Icon icon) {
  PillStyle s;
  s.foreground = task_style::kMetaCount;
  s.background = task_style::kMetaCountFill;
  s.icon = icon;
  s.iconPx = 11;
  s.radius = 4;
  s.padding = {5, 2, 5, 2};
  return s;
}

// A missing name and an empty one look the same: the person icon in the "none" colour on no fill.
// assigneePill passes an empty text for both, so pillSize leaves out the gap after the icon.
PillStyle assigneePillStyle(const std::optional<std::string>& name) {
  PillStyle s;
  s.icon = icons::Icon::person;
  s.iconPx = 12;
  s.fontPx = 11;
  if (name && !name->empty()) {
    s.foreground = task_style::kAssignee;
    s.background = task_style::kAssigneeFill;
  } else {
    s.foreground = task_style::kAssigneeNone;
    s.background = 0;
  }
  return s;
}

namespace {
constexpr auto kTagPillSize = ui::TagChipSize::compact;
ui::TagChipLook tagPillLook(const std::string& color) {
  return ui::tintedTagChip(parseHexColor(color).rgba(), false);
}
}  // namespace

QSizeF tagPillSize(const QString& text) {
  const text_cache::Style style{theme::kChipCompactFontPx, 500};
  return QSizeF(ui::tagChipSize(text_cache::advance(style, text), kTagPillSize));
}

// The chip's box comes from the ui helpers and only its text goes through text_cache, so the text
// has to be placed by hand inside tagChipTextRect. The painter's pen is restored at the end, since
// callers may go on painting with it.
void paintTagPill(QPainter& p, const QRectF& box, const QString& text, const std::string& color) {
  const ui::TagChipLook look = tagPillLook(color);
  ui::paintTagChipBox(p, box, look);
  // The chip's text through the cards' glyph cache, at the chip's type and centred baseline.
  const text_cache::Style style{theme::kChipCompactFontPx, look.weight};
  const QFontMetricsF& fm = text_cache::metrics(style);
  const QRectF tr = ui::tagChipTextRect(box, kTagPillSize);
  p.save();
  p.setPen(rgba(look.text));
  const double baseline = tr.top() + (tr.height() - fm.height()) / 2 + fm.ascent();
  text_cache::drawLine(p, QPointF(tr.left(), baseline), style, text, tr.width() + 0.5);
  p.restore();
}

PillView::PillView(QString text, PillStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(style) {
  setAccessibleName(text_);
}

void PillView::setPill(QString text, PillStyle style) {
  text_ = std::move(text);
  style_ = style;
  setAccessibleName(text_);
  // sizeHint depends on text and style, so the layout has to be told; a repaint alone would
  // squeeze the new text into the old box.
  updateGeometry();
  update();
}

QSize PillView::sizeHint() const {
  const QSizeF s = pillSize(text_, style_);
  // Rounded up, because a width of 30.2 cut to 30 would leave less room than the text was measured
  // for.
  return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void PillView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPill(p, QRectF(rect()), text_, style_);
}

namespace {
// A square glyph painted by a function.
class GlyphView final : public QWidget {
 public:
  // The function runs at each paint event, long after the creating call has returned, so it must
  // own what it uses: the callers below capture the emoji, the size and the star flag by value.
  GlyphView(std::function<void(QPainter&, const QRectF&)> paint, QSize size, QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)), size_(size) {}
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(p, QRectF(rect()));
  }

 private:
  std::function<void(QPainter&, const QRectF&)> paint_;
  QSize size_;
};
}  // namespace

// Text and colours both come from statusLook, so the word and its fill cannot drift apart.
QWidget* taskStatusPill(TaskStatus status, QWidget* parent) {
  auto* w = new PillView(QString::fromUtf8(task_style::statusLook(status).text), statusPillStyle(status), parent);
  w->setObjectName("taskStatusPill");
  return w;
}

QWidget* metaCountPill(icons::Icon icon, std::int64_t count, QWidget* parent) {
  auto* w = new PillView(QString::number(count), metaCountPillStyle(icon), parent);
  w->setObjectName("metaCountPill");
  return w;
}

QWidget* pointsPill(const QString& label, QWidget* parent) {
  auto* w = new PillView(label, pointsPillStyle(), parent);
  w->setObjectName("pointsPill");
  return w;
}

QWidget* assigneePill(const std::optional<std::string>& name, QWidget* parent) {
  const QString text = name ? QString::fromStdString(*name) : QString();
  auto* w = new PillView(text, assigneePillStyle(name), parent);
  w->setObjectName("assigneePill");
  return w;
}

QWidget* anomalyPill(QWidget* parent) {
  auto* w = new GlyphView(
      [](QPainter& p, const QRectF& r) {
        // The inset leaves a 12 px sign in the 14 px box. paintMetaRow uses the same inset and box
        // size, so the sign looks alike as a widget and inside a painted row.
        icons::paint(p, icons::Icon::warning, r.adjusted(1, 1, -1, -1), rgba(task_style::kAmber));
      },
      QSize(14, 14), parent);
  w->setObjectName("anomalyPill");
  // The glyph carries no text, so this name is all that a screen reader can announce.
  w->setAccessibleName(QStringLiteral("该任务有异常待处理"));
  return w;
}

namespace {
class TagPillView final : public QWidget {
 public:
  TagPillView(QString text, std::string color, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    setObjectName("tagPill");
    setAccessibleName(text_);
  }
  QSize sizeHint() const override { return tagPillSize(text_).toSize(); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintTagPill(p, QRectF(rect()), text_, color_);
  }

 private:
  QString text_;
  std::string color_;
};
}  // namespace

QWidget* tagPill(const std::string& name, const std::string& color, QWidget* parent) {
  return new TagPillView(QString::fromStdString(name), color, parent);
}

QSizeF emojiSize(const QString& emoji, int size) {
  // Measuring a colour emoji loads (decodes) its bitmap each time: one measurement per size.
  static QHash<QPair<QString, int>, QSizeF> measured;
  // The table is shared by all callers and has no lock, so calls belong on the GUI thread.
  const auto key = qMakePair(emoji, size);
  if (auto it = measured.constFind(key); it != measured.constEnd()) return *it;
  QFontMetricsF fm(theme::font(size));
  const QSizeF out(std::ceil(fm.horizontalAdvance(emoji)), std::ceil(fm.height()));
  // Once 4096 pairs are stored, new ones are still measured and returned correctly, just not
  // remembered, which bounds the memory.
  if (measured.size() < 4096) measured.insert(key, out);
  return out;
}

void paintEmoji(QPainter& p, const QRectF& box, const QString& emoji, int size) {
  // The colour emoji font holds PNG bitmaps that Qt decodes and scales on every draw: each glyph
  // is drawn once per size and pixel ratio and then reused.
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QSizeF logical = emojiSize(emoji, size);
  // Size and ratio belong in the key because the cached bitmap holds device pixels: the same emoji
  // on a screen of another density needs its own copy.
  const QString key = QStringLiteral("vostrel-emoji:%1:%2:%3").arg(emoji).arg(size).arg(ratio);
  QPixmap glyph;
  if (!QPixmapCache::find(key, &glyph)) {
    // A logical size of 20 by 24 at ratio 2 needs 40 by 48 device pixels. The floor of 1 by 1
    // avoids a null pixmap, on which no painter can start.
    glyph = QPixmap((logical * ratio).toSize().expandedTo(QSize(1, 1)));
    // Set before painting, so that the painter works in logical units and the font size and the
    // rectangle below need no scaling.
    glyph.setDevicePixelRatio(ratio);
    glyph.fill(Qt::transparent);
    QPainter g(&glyph);
    g.setFont(theme::font(size));
    // Only glyphs without colours of their own take this pen. It is fixed, which is why the key
    // holds no colour.
    g.setPen(rgba(theme::kTextPrimary));
    g.drawText(QRectF(QPointF(0, 0), logical), Qt::AlignCenter | Qt::TextSingleLine, emoji);
    g.end();
    QPixmapCache::insert(key, glyph);
  }
  // The glyph is centred at its measured size and never scaled to the box, so a smaller box lets
  // it stick out on all sides.
  const QPointF at(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2);
  p.drawPixmap(at, glyph);
}

QWidget* emojiGlyph(const std::string& emoji, int size, QWidget* parent) {
  const QString e = QString::fromStdString(emoji);
  auto* w = new GlyphView([e, size](QPainter& p, const QRectF& r) { paintEmoji(p, r, e, size); },
                          emojiSize(e, size).toSize(), parent);
  w->setObjectName("emojiGlyph");
  w->setAccessibleName(e);
  return w;
}

void paintIcon(QPainter& p, const QRectF& box, icons::Icon icon, const QColor& color) {
  // The device transform holds the pixel ratio of what is really painted on (a share image's
  // capture paints a widget at twice its own).
  const QTransform device = p.deviceTransform();
  // The cached path fits only a move plus one equal, positive scale. Rotation, shear, mirroring or
  // unequal scales are painted directly, as a blit would have to resample the bitmap. Boxes over
  // 64 px also go that way, which keeps large bitmaps out of the cache.
  const qreal ratio = device.m11();
  if (device.type() > QTransform::TxScale || ratio != device.m22() || ratio <= 0 || box.width() > 64 ||
      box.height() > 64) {
    icons::paint(p, icon, box, color);
    return;
  }
  // Drawn at the same eighth of a device pixel it lands on, it blits the pixels painting would give.
  const QPointF at = device.map(box.topLeft());
  // floor, unlike a cast to int, keeps the fraction positive left of the origin: -0.25 gives whole
  // -1 and fraction 0.75.
  const QPointF whole(std::floor(at.x()), std::floor(at.y()));
  // A device x of 10.3 has fraction 0.3, times 8 is 2.4, so fx is 2 and the icon is drawn a
  // quarter pixel in. A fraction of 0.97 rounds to 8, a whole pixel, so fx and fy run from 0 to 8.
  const int fx = int(std::lround((at.x() - whole.x()) * 8)), fy = int(std::lround((at.y() - whole.y()) * 8));
  // All that alters the pixels is in the key, the colour with its alpha included. A value that
  // changes the drawing but is left out here would bring back a wrong bitmap.
  const QString key = QStringLiteral("vostrel-icon:%1:%2x%3:%4:%5:%6,%7")
                          .arg(int(icon))
                          .arg(box.width())
                          .arg(box.height())
                          .arg(color.rgba())
                          .arg(ratio)
                          .arg(fx)
                          .arg(fy);
  QPixmap glyph;
  if (!QPixmapCache::find(key, &glyph)) {
    // The two spare pixels make room for the shift of up to one pixel and for soft edges: 14 px at
    // ratio 1.5 gives 21 + 2 = 23.
    glyph = QPixmap(int(std::ceil(box.width() * ratio)) + 2, int(std::ceil(box.height() * ratio)) + 2);
    glyph.fill(Qt::transparent);
    QPainter g(&glyph);
    // The shift comes before the scale so that it counts in device pixels; after it, an eighth
    // would grow with the ratio.
    g.translate(fx / 8.0, fy / 8.0);
    g.scale(ratio, ratio);
    icons::paint(g, icon, QRectF(QPointF(0, 0), box.size()), color);
    g.end();
    // Set only after painting, since the painter was scaled by hand; set earlier, the ratio would
    // be applied twice.
    glyph.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, glyph);
  }
  // The whole device pixel is mapped back to logical coordinates because drawPixmap applies the
  // transform again. The bitmap thus lands exactly on the pixel grid, its fraction already drawn
  // in.
  p.drawPixmap(device.inverted().map(whole), glyph);
}

void paintStar(QPainter& p, const QRectF& box, bool starred) {
  paintIcon(p, box, starred ? icons::Icon::starFilled : icons::Icon::starOutline,
            rgba(starred ? task_style::kAmber : task_style::kStarOff));
}

QWidget* taskStarIcon(bool starred, int size, QWidget* parent) {
  auto* w = new GlyphView([starred](QPainter& p, const QRectF& r) { paintStar(p, r, starred); }, QSize(size, size), parent);
  w->setObjectName("taskStarIcon");
  w->setAccessibleName(starred ? QStringLiteral("已加星标") : QStringLiteral("未加星标"));
  return w;
}

void paintDateLock(QPainter& p, const QRectF& box) {
  icons::paint(p, icons::Icon::lock, box, rgba(task_style::kIconGrey));
}

QWidget* dateLockIcon(QWidget* parent) {
  auto* w = new GlyphView([](QPainter& p, const QRectF& r) { paintDateLock(p, r); }, QSize(14, 14), parent);
  w->setObjectName("dateLockIcon");
  w->setAccessibleName(QStringLiteral("日期已锁定"));
  return w;
}

void paintSpinnerArc(QPainter& p, const QRectF& box, QRgb color) { paintBusyArc(p, box, 0, rgba(color)); }

QWidget* taskIdCapsule(const std::string& taskUuid, std::optional<std::int64_t> displayId, bool didOffline,
                       const TaskViewsContext* context, QWidget* parent) {
  // Dependency rows list these one under another, the title after each.
  auto* badge = new DisplayIdBadge({taskUuid, displayId, didOffline, true}, context ? context->numbers : nullptr,
                                   context ? context->sync : nullptr, context ? context->timers : nullptr,
                                   BadgeLook{.column = true}, parent);
  badge->setObjectName("taskIdCapsule");
  return badge;
}

// "both" must be tested first, or counts of 2 and 3 would come out as right. A count below 1 is
// treated as absent, so 2 up and 0 down gives left.
DependencyArrow dependencyArrow(std::int64_t up, std::int64_t down) {
  if (up >= 1 && down >= 1) return DependencyArrow::both;
  if (down >= 1) return DependencyArrow::right;
  if (up >= 1) return DependencyArrow::left;
  return DependencyArrow::none;
}

// Only the first reason decides: "tags" followed by "title" gives tags. A word not listed here
// gives other, which matchIcon draws as the search icon.
MatchIcon matchIconFor(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return MatchIcon::none;
  const std::string& r = reasons.front();
  if (r == "title") return MatchIcon::title;
  if (r == "display_id") return MatchIcon::displayId;
  if (r == "tags") return MatchIcon::tags;
  if (r == "description") return MatchIcon::description;
  return MatchIcon::other;
}

namespace {
icons::Icon matchIcon(MatchIcon icon) {
  switch (icon) {
    case MatchIcon::title: return icons::Icon::title;
    case MatchIcon::displayId: return icons::Icon::numberTag;
    case MatchIcon::tags: return icons::Icon::tag;
    case MatchIcon::description: return icons::Icon::textLines;
    default: return icons::Icon::search;
  }
}
// none would also fall to the left arrow, but it does not get here: layoutMetaRow adds the pill
// only if up + down is above 0, and then at least one count is 1 or more.
icons::Icon arrowIcon(DependencyArrow a) {
  switch (a) {
    case DependencyArrow::both: return icons::Icon::arrowBoth;
    case DependencyArrow::right: return icons::Icon::arrowRight;
    default: return icons::Icon::arrowLeft;
  }
}
// Shared by the measuring in layoutMetaRow and the drawing in paintMetaRow, so the badge fits the
// rectangle reserved for it.
const BadgeLook kListBadge{};
}  // namespace

// Returns null if the part was not laid out. The pointer leads into items, so it is valid only
// until the layout is replaced.
const MetaItem* MetaRowLayout::find(MetaPart part) const {
  for (const auto& i : items) {
    if (i.part == part) return &i;
  }
  return nullptr;
}

// Pure geometry: it paints nothing and changes no state, so heightForWidth can call it for widths
// the row never gets. The parts on the right are measured first, the group is wrapped in the space
// they leave, and then the right parts are placed.
MetaRowLayout layoutMetaRow(const Task& task, const MetaRowOptions& o, const QString& badgeText, double width) {
  MetaRowLayout out;
  // Right side first: it keeps its place, the number group wraps in what is left.
  struct Right {
    MetaPart part;
    QSizeF size;
    QString text;
  };
  // Listed in reading order, left to right; the placing loop at the end walks it backwards from
  // the right edge.
  std::vector<Right> right;
  const auto up = task.dependencyUpCount(), down = task.dependencyDownCount();
  // One pill shows the sum and its arrow the direction: 2 up and 3 down gives "5" with the double
  // arrow.
  if (up + down > 0) {
    const QString t = QString::number(up + down);
    right.push_back({MetaPart::dependencies, pillSize(t, metaCountPillStyle(arrowIcon(dependencyArrow(up, down)))), t});
  }
  if (task.hasDescriptionText()) {
    right.push_back({MetaPart::description, QSizeF(14, 14), {}});
  }
  if (task.commentCount() > 0) {
    const QString t = QString::number(task.commentCount());
    right.push_back({MetaPart::comments, pillSize(t, metaCountPillStyle(icons::Icon::chatBubble)), t});
  }
  if (o.alwaysShowPoints || task.points() > 0) {
    const QString t = pointsLabel(task.points());
    right.push_back({MetaPart::points, pillSize(t, pointsPillStyle()), t});
  }
  {
    const QString t = QString::fromUtf8(task_style::statusLook(task.status()).text);
    right.push_back({MetaPart::status, pillSize(t, statusPillStyle(task.status())), t});
  }
  // A tappable star is present even when it is off, as the user needs something to tap; a star for
  // display only appears when set, and smaller.
  if (o.starTappable) {
    right.push_back({MetaPart::star, QSizeF(18, 18), {}});
  } else if (task.star()) {
    right.push_back({MetaPart::star, QSizeF(13, 13), {}});
  }
  double rightWidth = 0, lineH = 16;
  for (const auto& r : right) {
    // Each part brings one gap, so the space between the group and the first right part is already
    // counted. A 40 px status and 36 px points make 84.
    rightWidth += r.size.width() + kGap;
    lineH = std::max(lineH, r.size.height());
  }
  // Left: the index, then the group.
  double x = 0;
  if (o.indexLabel) {
    // paintMetaRow draws the index in the same {12, 700}; changed in one place only, the number no
    // longer matches its box.
    const double w = std::ceil(text_cache::advance({12, 700}, *o.indexLabel));
    out.items.push_back({MetaPart::index, QRectF(0, 0, w, lineH), *o.indexLabel});
    x = w + kGap;
  }
  const double groupLeft = x;
  // With width 320, a right side of 84 and no index, the group may reach 236. In a very narrow row
  // it still keeps 40 px, even if the right side leaves less.
  const double groupRight = std::max(groupLeft + 40, width - rightWidth);
  std::vector<std::pair<MetaPart, QSizeF>> group{{MetaPart::badge, badgeSize(badgeText, kListBadge)}};
  if (task.hasAnomaly()) group.push_back({MetaPart::anomaly, QSizeF(14, 14)});
  if (o.matchIcon != MatchIcon::none) group.push_back({MetaPart::match, QSizeF(14, 14)});
  if (o.trailingSpinner) group.push_back({MetaPart::trailing, QSizeF(14, 14)});
  double gx = groupLeft, gy = 0, rowH = lineH, bottom = lineH;
  for (const auto& [part, size] : group) {
    // The first part of a line never wraps, so a badge wider than the room stays where it is and
    // leaves no empty line above it. With a limit of 40, a 60 px badge sits at 0, and the 14 px
    // anomaly sign, which would end at 78, starts the next line.
    if (gx > groupLeft && gx + size.width() > groupRight) {
      gx = groupLeft;
      gy += rowH + 2;
      rowH = size.height();
    }
    rowH = std::max(rowH, size.height());
    out.items.push_back({part, QRectF(gx, gy + (lineH - size.height()) / 2, size.width(), size.height()),
                         part == MetaPart::badge ? badgeText : QString()});
    gx += size.width() + kGap;
    bottom = std::max(bottom, gy + rowH);
  }
  // Also the tap area of onTap: it starts after the index and ends where the right side begins.
  out.group = QRectF(groupLeft, 0, groupRight - groupLeft, bottom);
  double rx = width;
  // From a width of 320 the 40 px status takes 280 to 320 and, after the gap, the 36 px points
  // take 240 to 276. The next gap ends at 236, the group's limit.
  for (auto it = right.rbegin(); it != right.rend(); ++it) {
    rx -= it->size.width();
    out.items.push_back({it->part, QRectF(rx, (lineH - it->size.height()) / 2, it->size.width(), it->size.height()), it->text});
    rx -= kGap;
  }
  out.height = bottom;
  return out;
}

// Expects the same task that the layout was made from: positions and texts come from the layout,
// while colours, arrow, match icon and star state are derived again from the task.
void paintMetaRow(QPainter& p, const Task& task, const MetaRowLayout& layout, const DisplayIdBadgeModel& badge) {
  for (const auto& i : layout.items) {
    switch (i.part) {
      case MetaPart::index:
        p.save();
        p.setPen(rgba(theme::kTextPrimary));
        text_cache::drawInBox(p, i.rect, Qt::AlignVCenter | Qt::AlignLeft, {12, 700}, i.text);
        p.restore();
        break;
      case MetaPart::badge: paintBadge(p, i.rect.topLeft(), i.text, badge.background(), kListBadge); break;
      case MetaPart::anomaly:
        icons::paint(p, icons::Icon::warning, i.rect.adjusted(1, 1, -1, -1), rgba(task_style::kAmber));
        break;
      case MetaPart::match:
        icons::paint(p, matchIcon(matchIconFor(task.matchReasons())), i.rect, rgba(task_style::kIconGrey));
        break;
      case MetaPart::trailing: paintSpinnerArc(p, i.rect, task_style::kAccent); break;
      case MetaPart::dependencies:
        paintPill(p, i.rect, i.text,
                  metaCountPillStyle(arrowIcon(dependencyArrow(task.dependencyUpCount(), task.dependencyDownCount()))));
        break;
      case MetaPart::description: paintIcon(p, i.rect, icons::Icon::textLines, rgba(task_style::kIconGrey)); break;
      case MetaPart::comments: paintPill(p, i.rect, i.text, metaCountPillStyle(icons::Icon::chatBubble)); break;
      case MetaPart::points: paintPill(p, i.rect, i.text, pointsPillStyle()); break;
      case MetaPart::status: paintPill(p, i.rect, i.text, statusPillStyle(task.status())); break;
      case MetaPart::star: paintStar(p, i.rect, task.star()); break;
    }
  }
}

TaskTopMetaRow::TaskTopMetaRow(Inputs inputs, const TaskViewsContext* context, QWidget* parent)
    : QWidget(parent),
      badge_(new DisplayIdBadgeModel(context ? context->numbers : nullptr, context ? context->sync : nullptr,
                                     context ? context->timers : nullptr, this)) {
  setObjectName("taskTopMetaRow");
  // The badge's text can change later, and its width moves or wraps the parts behind it, so a
  // change needs a new layout and not just a repaint.
  connect(badge_, &DisplayIdBadgeModel::changed, this, [this] {
    relayout();
    update();
  });
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // A narrow row wraps to more lines, so the parent layout has to ask heightForWidth instead of
  // using one fixed height.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setInputs(std::move(inputs));
}

void TaskTopMetaRow::setInputs(Inputs inputs) {
  // Stored first, because t must refer to the kept copy and not to the moved argument, and because
  // a change signal from the badge would run relayout, which reads inputs_.
  inputs_ = std::move(inputs);
  const Task& t = inputs_.task;
  // Comes before relayout, which measures badge_->text(); the other way round the row would be
  // laid out for the previous task's number.
  badge_->setInputs({t.uuid(), t.displayId(), t.didOffline(), inputs_.watchCloud});
  relayout();
  update();
}

void TaskTopMetaRow::relayout() {
  MetaRowOptions o{inputs_.indexLabel, bool(inputs_.onTap), bool(inputs_.onStarTap), inputs_.matchIcon,
                   inputs_.trailingSpinner, inputs_.alwaysShowPoints};
  // A widget narrower than 120 px is laid out as if it had 120, so a row that has no real width
  // yet does not fold up.
  layout_ = layoutMetaRow(inputs_.task, o, badge_->text(), std::max(width(), 120));
  updateGeometry();
}

int TaskTopMetaRow::heightForWidth(int width) const {
  // These options must stay equal to those in relayout; otherwise the height promised to the
  // parent differs from what is painted. layout_ is left alone, as the width asked about may never
  // be given.
  MetaRowOptions o{inputs_.indexLabel, bool(inputs_.onTap), bool(inputs_.onStarTap), inputs_.matchIcon,
                   inputs_.trailingSpinner, inputs_.alwaysShowPoints};
  return int(std::ceil(layoutMetaRow(inputs_.task, o, badge_->text(), width).height));
}

QSize TaskTopMetaRow::sizeHint() const {
  return {320, heightForWidth(320)};
}

void TaskTopMetaRow::resizeEvent(QResizeEvent*) {
  // The right parts hang on the right edge and the wrapping depends on the width, so all
  // rectangles go stale. Qt repaints a resized widget by itself, hence no update().
  relayout();
}

void TaskTopMetaRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintMetaRow(p, inputs_.task, layout_, *badge_);
}

void TaskTopMetaRow::mousePressEvent(QMouseEvent* e) {
  // Kept only for the distance test on release. QWidget's own handler would ignore the press and
  // so pass it on to the parent.
  pressAt_ = e->position().toPoint();
}

void TaskTopMetaRow::mouseReleaseEvent(QMouseEvent* e) {
  const QPointF at = e->position();
  // Farther than 10 px, counted as x plus y, is a drag and not a tap: 6 right and 5 down makes 11
  // and is dropped.
  if ((at.toPoint() - pressAt_).manhattanLength() > 10) return;
  // The margin of 4 turns the 18 px star into a 26 px target. It is tested before the group, and
  // the return makes sure that one tap fires only one callback.
  if (const auto* star = layout_.find(MetaPart::star); star && inputs_.onStarTap && star->rect.adjusted(-4, -4, 4, 4).contains(at)) {
    inputs_.onStarTap();
    return;
  }
  if (inputs_.onTap && layout_.group.contains(at)) inputs_.onTap();
}

// ---- Breadcrumb ----

bool hasBreadcrumb(const Task& task) {
  return !task.ancestors().empty() || !task.ancestorPath().empty();
}

double breadcrumbHeight(const BreadcrumbLook& look) {
  // A font height of 14.3 gives 15 + 4 = 19, in which paintBreadcrumb draws chips 17 px high.
  return std::ceil(text_cache::metrics({look.fontPx}).height()) + 4;
}

// Draws a chip with the number and then the title for each ancestor, in the order given. Without
// ancestors it falls back to ancestorPath as one plain line. Both ways restore the painter, which
// would otherwise keep the clip.
void paintBreadcrumb(QPainter& p, const QRectF& box, const Task& task, const BreadcrumbLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const text_cache::Style style{look.fontPx};
  const QFontMetricsF& fm = text_cache::metrics(style);
  p.setFont(text_cache::font(style));
  p.setClipRect(box);
  const auto fitted = [&](const QString& text, double width) {
    // The cached width is checked first, so the costlier elision runs only for a text that is too
    // long.
    return text_cache::advance(style, text) <= width ? text : fm.elidedText(text, Qt::ElideRight, width);
  };
  if (task.ancestors().empty()) {
    p.setPen(rgba(look.text));
    text_cache::drawInBox(p, box, Qt::AlignVCenter | Qt::AlignLeft, style,
                          fitted(QString::fromStdString(task.ancestorPath()), box.width()));
    p.restore();
    return;
  }
  double x = box.left();
  const double right = box.right();
  bool first = true;
  for (const auto& a : task.ancestors()) {
    if (x >= right) break;
    if (!first) {
      p.setPen(rgba(look.text));
      const QString sep = QStringLiteral(" ▸ ");
      text_cache::drawInBox(p, QRectF(x, box.top(), right - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, style, sep);
      x += text_cache::advance(style, sep);
    }
    first = false;
    const QString chip = QStringLiteral("#%1").arg(a.displayId);
    // The 6 px are 3 on each side, as the text is centred in the chip.
    const double cw = text_cache::advance(style, chip) + 6;
    const QRectF cr(x, box.top() + 1, cw, box.height() - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(look.chip));
    p.drawRoundedRect(cr, 3, 3);
    p.setPen(rgba(look.chipText));
    text_cache::drawInBox(p, cr, Qt::AlignCenter, style, chip);
    x += cw + text_cache::advance(style, QStringLiteral(" "));
    const QString title = QString::fromStdString(a.title);
    const double tw = text_cache::advance(style, title);
    p.setPen(rgba(look.text));
    const QRectF tr(x, box.top(), right - x, box.height());
    text_cache::drawInBox(p, tr, Qt::AlignVCenter | Qt::AlignLeft, style, fitted(title, tr.width()));
    // Moves on by the full title width, not the elided one. With the edge at 200, a title of 80 px
    // starting at 150 is cut, x becomes 230, and the loop stops before the next ancestor.
    x += tw;
  }
  p.restore();
}

BreadcrumbBar::BreadcrumbBar(Task task, BreadcrumbLook look, QWidget* parent)
    : QWidget(parent), task_(std::move(task)), look_(look) {
  setObjectName("breadcrumbBar");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A task without ancestors or path hides the bar, and layouts skip hidden widgets, so no empty
  // strip stays behind.
  setVisible(hasBreadcrumb(task_));
}

QSize BreadcrumbBar::sizeHint() const {
  return {200, hasBreadcrumb(task_) ? int(breadcrumbHeight(look_)) : 0};
}

void BreadcrumbBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBreadcrumb(p, QRectF(rect()), task_, look_);
}

// ---- Selection count ----

SelectionCountCapsule::SelectionCountCapsule(SelectionTriState state, int count, std::function<void()> onTap,
                                             QWidget* parent)
    : QWidget(parent), state_(state), count_(count), onTap_(std::move(onTap)) {
  setObjectName("selectionCountCapsule");
  // Without a callback the capsule is only a display; a disabled widget gets no mouse events.
  setEnabled(bool(onTap_));
}

QRgb SelectionCountCapsule::colorOf(SelectionTriState state) {
  switch (state) {
    case SelectionTriState::none: return task_style::kSelectNone;
    case SelectionTriState::partial: return task_style::kSelectPartial;
    case SelectionTriState::all: return task_style::kSelectAll;
  }
  return task_style::kSelectNone;
}

QSize SelectionCountCapsule::sizeHint() const {
  QFontMetricsF fm(theme::font(13, 600));
  // Tabular digits: every digit takes the width of "0".
  const double digits = QString::number(count_).size() * fm.horizontalAdvance('0');
  // Matches paintEvent, which starts the digits at 28. With digits 8 px wide, a count of 12 gives
  // 40 + 16 = 56, and the digits end at 44.
  return {int(std::ceil(10 + 16 + 4 + digits + 10)), 26};
}

void SelectionCountCapsule::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(rgba(colorOf(state_)));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  const icons::Icon box = state_ == SelectionTriState::none      ? icons::Icon::checkBoxEmpty
                          : state_ == SelectionTriState::partial ? icons::Icon::checkBoxPartial
                                                                 : icons::Icon::checkBoxChecked;
  // The text colour is derived from the fill, so it follows when the state changes the fill.
  const QColor ink = rgba(theme::textOnFill(colorOf(state_)));
  icons::paint(p, box, QRectF(8, (height() - 16) / 2.0, 16, 16), ink);
  p.setFont(theme::font(13, 600));
  p.setPen(ink);
  QFontMetricsF fm(p.font());
  double x = 28;
  // Each digit is centred in a cell as wide as "0", so 11 takes as much room as 88 and the width
  // fits what sizeHint reserved.
  for (QChar c : QString::number(count_)) {
    const double cell = fm.horizontalAdvance('0');
    p.drawText(QRectF(x, 0, cell, height()), Qt::AlignCenter, QString(c));
    x += cell;
  }
}

void SelectionCountCapsule::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the capsule cancels the tap.
  if (onTap_ && rect().contains(e->position().toPoint())) onTap_();
}

}  // namespace vostrel::app
