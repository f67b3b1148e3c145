/*
 * Lets the user edit a copy of a task filter and hands it back only on confirm. The constructor
 * splits the given state into working fields; a tap on a chip changes one of them and calls
 * render(), which throws away all sections and builds them anew, so chips hold no state of their
 * own. Confirm gathers the fields with buildResult() and cancel passes nothing, both through
 * finish(). The title row and the bottom buttons lie outside the rebuilt body and live as long as
 * the sheet.
 */
#include "app/widgets/filter_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
// A box of wrapping chips that asks its parent for the height its rows need at its width.
class WrapBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The rows needed depend on the width, which is known only after a resize. Setting the height
  // can cause another resize; at the same width the result is equal, and the comparison ends the
  // loop.
  void resizeEvent(QResizeEvent*) override {
    const int h = layout() ? layout()->heightForWidth(width()) : 0;
    if (h > 0 && h != minimumHeight()) setMinimumHeight(h);
  }
};

// A choice chip with its mark "☑" or "☐" drawn in a text face: through the usual chain the emoji
// face takes "☑" and draws it as a colour picture beside a line "☐". The label after the mark keeps
// the chain, so an emoji in it stays an emoji.
class MarkChip final : public QPushButton {
 public:
  // The base class gets mark and label together, so the button's own size hint has room for both.
  // It is initialized before `mark_`, so `mark` is read before it is moved from.
  MarkChip(QString mark, QString label, QWidget* parent)
      : QPushButton(buttonText(mark + QStringLiteral(" ") + label), parent),
        mark_(std::move(mark)),
        rest_(QStringLiteral(" ") + label) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text cleared, the style draws just the chip's frame and background; otherwise the
    // label would appear twice.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    QFont markFont = font();
    markFont.setFamilies(theme::symbolFont().families());
    const double markW = QFontMetricsF(markFont).horizontalAdvance(mark_);
    const double restW = QFontMetricsF(font()).horizontalAdvance(rest_);
    // Centres the two pieces as one line: in a width of 100, a mark of 14 and a rest of 46 start
    // at 20 and 34. The extra pixel in each box leaves slack for fractional widths.
    const double x = (width() - markW - restW) / 2;
    p.setPen(option.palette.color(QPalette::ButtonText));
    p.setFont(markFont);
    p.drawText(QRectF(x, 0, markW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, mark_);
    p.setFont(font());
    p.drawText(QRectF(x + markW, 0, restW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, rest_);
  }

 private:
  QString mark_;
  QString rest_;
};
}  // namespace

Future<std::optional<FilterState>> FilterSheet::show(QWidget* window, const FilterState& current) {
  SheetOptions options;
  options.maxHeightFactor = 0.9;
  return showSheetFor<FilterState>(window, new FilterSheet(current), options);
}

// Members are initialized in the order the class declares them, so `initial_` must be declared
// before the fields copied from it. The mention, tag and assignee fields have no section in this
// sheet; they are carried along unchanged unless cleared.
FilterSheet::FilterSheet(FilterState initial, QWidget* parent)
    : QWidget(parent),
      initial_(std::move(initial)),
      period_(initial_.period),
      statuses_(initial_.statuses),
      star_(initial_.star),
      hasTag_(initial_.hasTag),
      hasEmoji_(initial_.hasEmoji),
      parentChild_(initial_.parentChild),
      sortBy_(initial_.sortBy),
      sortAsc_(initial_.sortAsc),
      mentionUUID_(initial_.mentionUUID),
      mentionLabel_(initial_.mentionLabel),
      tagUUID_(initial_.tagUUID),
      tagLabel_(initial_.tagLabel),
      assigneeUUID_(initial_.assigneeUUID),
      assigneeLabel_(initial_.assigneeLabel) {
  setObjectName("filterSheet");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceS);

  auto* title = new QHBoxLayout;
  auto* heading = plainLabel(QStringLiteral("筛选条件"), this);
  heading->setFont(theme::font(theme::Type::title, 600));
  title->addWidget(heading, 1);
  auto* clear = new QPushButton(QStringLiteral("清空"), this);
  clear->setObjectName("filterClear");
  theme::setButtonKind(clear, theme::ButtonKind::text);
  connect(clear, &QPushButton::clicked, this, [this] { clearAll(); });
  title->addWidget(clear);
  column->addLayout(title);

  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(theme::kSpaceS);
  column->addWidget(body_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(theme::kSpaceM);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName("filterCancel");
  theme::setButtonKind(cancel, theme::ButtonKind::outlined);
  connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  auto* confirm = new QPushButton(QStringLiteral("确认"), this);
  confirm->setObjectName("filterConfirm");
  theme::setButtonKind(confirm, theme::ButtonKind::filled);
  connect(confirm, &QPushButton::clicked, this, [this] { finish(buildResult()); });
  buttons->addWidget(cancel, 1);
  buttons->addWidget(confirm, 1);
  column->addLayout(buttons);
  render();
}

// Starts from a default FilterState, so a field left out here would silently fall back to its
// default on confirm.
FilterState FilterSheet::buildResult() const {
  FilterState f;
  f.period = period_;
  f.statuses = statuses_;
  f.parentChild = parentChild_;
  f.star = star_;
  f.hasTag = hasTag_;
  f.hasEmoji = hasEmoji_;
  f.mentionUUID = mentionUUID_;
  f.mentionLabel = mentionLabel_;
  f.tagUUID = tagUUID_;
  f.tagLabel = tagLabel_;
  f.assigneeUUID = assigneeUUID_;
  f.assigneeLabel = assigneeLabel_;
  f.sortBy = sortBy_;
  f.sortAsc = sortAsc_;
  return f;
}

// Resets the working copy only; the sheet stays open and the caller learns of it on confirm.
// Statuses end up with none ticked, task kinds with both. The strings must equal the keys and
// labels in the filter tables, or no chip lights up for them.
void FilterSheet::clearAll() {
  period_ = "all";
  statuses_ = {};
  star_ = hasTag_ = hasEmoji_ = false;
  parentChild_ = {"父任务", "子任务"};
  sortBy_ = "plannedEnd";
  sortAsc_ = true;
  mentionUUID_ = mentionLabel_ = tagUUID_ = tagLabel_ = assigneeUUID_ = assigneeLabel_ = std::nullopt;
  render();
}

// Returns the labels of the lit chips, the sort direction among them. It reads the "label"
// property because a button's text may also carry the mark.
QStringList FilterSheet::highlighted() const {
  QStringList out;
  for (QPushButton* b : body_->findChildren<QPushButton*>()) {
    if (b->property("selected").toBool()) out << b->property("label").toString();
  }
  return out;
}

// Builds one chip showing the state at this moment; `selected` is not updated later, since a tap
// leads to a rebuild. `mark` picks the tick-box look used for the multiple-choice sections.
QPushButton* FilterSheet::chip(const QString& text, bool selected, bool mark, std::function<void()> onTap,
                               QWidget* parent) {
  QPushButton* b = mark ? new MarkChip(selected ? QStringLiteral("☑") : QStringLiteral("☐"), text, parent)
                        : new QPushButton(buttonText(text), parent);
  b->setObjectName("filterChip-" + text);
  b->setProperty("label", text);
  theme::setChip(b);
  b->setProperty("selected", selected);
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QPushButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
  return b;
}

void FilterSheet::render() {
  // Every tap redraws the sections from the working copy.
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The tapped chip may still be in its signal: detach now, delete later.
      w->hide();
      // Detaching also takes the old chips out of the body's children, so highlighted() finds the
      // new ones alone.
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it leaves its widget alone.
    delete item;
  }
  // Adds one captioned block with wrapping chips and a line below. `fill` runs before this
  // returns, so it may capture render()'s locals by reference. `trailing`, if given, must come
  // without an owner, as the block adopts it.
  auto section = [&](const QString& caption, QWidget* trailing, const std::function<void(QWidget*, FlowLayout*)>& fill) {
    auto* box = new QWidget(body_);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, theme::kSpaceXS, 0, theme::kSpaceXS);
    col->setSpacing(theme::kSpaceS);
    auto* head = new QHBoxLayout;
    head->addWidget(paint::sectionTitle(caption, box), 1);
    if (trailing) {
      trailing->setParent(box);
      head->addWidget(trailing);
    }
    col->addLayout(head);
    // The chips wrap: their own widget carries the layout's height for the width.
    auto* chips = new WrapBox(box);
    auto* flow = new FlowLayout(theme::kSpaceS, theme::kSpaceS, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    chips->setSizePolicy(sp);
    fill(chips, flow);
    col->addWidget(chips);
    col->addWidget(paint::hairline(box));
    bodyLayout_->addWidget(box);
  };
  // Wraps a change so that the redraw follows it. The result is called long after render() has
  // returned, so changes passed in must capture their locals by value.
  auto after = [this](auto change) {
    return [this, change] {
      change();
      render();
    };
  };
  // Tapping the chosen period sets the same key again, so one choice can be swapped but not
  // switched off.
  section(QStringLiteral("时间周期 · 互斥"), nullptr, [&](QWidget* box, FlowLayout* flow) {
    for (const auto& [key, label] : kFilterPeriods) {
      const std::string k = key;
      flow->addWidget(chip(QString::fromUtf8(label), period_ == k, false, after([this, k] { period_ = k; }), box));
    }
  });
  // erase() yields zero when the label was absent, and only then is it inserted: with A ticked,
  // tapping B gives A and B, and tapping B again leaves A.
  auto toggleIn = [](FilterLabels& set, const std::string& v) {
    if (!set.erase(v)) set.insert(v);
  };
  section(QStringLiteral("状态 · 多选"), nullptr, [&](QWidget* box, FlowLayout* flow) {
    for (const char* label : kFilterStatusLabels) {
      const std::string v = label;
      flow->addWidget(chip(QString::fromUtf8(label), statuses_.contains(v), true,
                           after([this, v, toggleIn] { toggleIn(statuses_, v); }), box));
    }
  });
  section(QStringLiteral("标记 · 多选"), nullptr, [&](QWidget* box, FlowLayout* flow) {
    flow->addWidget(chip(QStringLiteral("⭐ 星标"), star_, true, after([this] { star_ = !star_; }), box));
    flow->addWidget(chip(QStringLiteral("🏷 标签"), hasTag_, true, after([this] { hasTag_ = !hasTag_; }), box));
    flow->addWidget(chip(QStringLiteral("😀 Emoji"), hasEmoji_, true, after([this] { hasEmoji_ = !hasEmoji_; }), box));
  });
  section(QStringLiteral("任务类型 · 多选"), nullptr, [&](QWidget* box, FlowLayout* flow) {
    for (const char* kind : kFilterTaskKinds) {
      const std::string v = kind;
      flow->addWidget(chip(QString::fromUtf8(kind), parentChild_.contains(v), true,
                           after([this, v, toggleIn] { toggleIn(parentChild_, v); }), box));
    }
  });
  // Built before its section because the section takes it as the widget at the right of the
  // caption.
  auto* direction = new QWidget;
  {
    auto* row = new QHBoxLayout(direction);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (bool asc : {true, false}) {
      auto* seg = new QPushButton(asc ? QStringLiteral("↑ 升序") : QStringLiteral("↓ 降序"), direction);
      seg->setObjectName(asc ? "filterSortAsc" : "filterSortDesc");
      // These two buttons bypass chip(), so they need their own "label" for highlighted().
      seg->setProperty("label", seg->text());
      theme::setChip(seg);
      seg->setProperty("selected", sortAsc_ == asc);
      connect(seg, &QPushButton::clicked, this, [this, asc] {
        sortAsc_ = asc;
        render();
      });
      row->addWidget(seg);
    }
  }
  // Key and direction are independent: choosing another key keeps the current direction.
  section(QStringLiteral("排序 · 互斥"), direction, [&](QWidget* box, FlowLayout* flow) {
    for (const auto& [key, label] : kFilterSortKeys) {
      const std::string k = key;
      flow->addWidget(chip(QString::fromUtf8(label), sortBy_ == k, false, after([this, k] { sortBy_ = k; }), box));
    }
  });
}

// Closing without a value means cancelled, while confirm always passes a state, even an unchanged
// or cleared one, so the caller can tell the two apart. Outside a Sheet it does nothing.
void FilterSheet::finish(std::optional<FilterState> result) {
  if (Sheet* s = Sheet::of(this)) {
    if (result) s->close(*result);
    else s->close();
  }
}

}  // namespace vostrel::app
