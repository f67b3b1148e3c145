/*
 * Runs the sheet in which a user settles restored tasks whose numbers differ from the backup's.
 * The state object owns the rows, the choice per uuid and the busy and closed flags; the model and
 * delegate hold only a reference to it and read rows through it. Clicks go into the state, which
 * emits changed(), and redraw() then copies the new state into the widgets. Submitting hands the
 * choices to the resolver, whose answer either finishes the sheet or replaces the rows for another
 * attempt. A finished state refuses further choices and submits.
 */
#include "app/screens/sync/renumber_sheet.h"
#include "app/support/user_facing_message.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

std::string sheetNum(std::int64_t n) { return std::to_string(n); }

// Preselects the backup number only for the two reasons named here, and only when the row can use
// it. A "number_differs" row with canUseBackup starts on "backup"; the same row without it, or an
// "offline_minted" row, starts on "current". Unresolvable rows get an entry too.
std::map<std::string, std::string> defaultChoices(const std::vector<RenumberMismatch>& rows) {
  std::map<std::string, std::string> out;
  for (const auto& r : rows)
    out[r.uuid] = (r.reason == "number_differs" || r.reason == "no_number") && r.canUseBackup ? "backup" : "current";
  return out;
}

}  // namespace

std::string renumberNumber(const std::optional<std::int64_t>& n) { return n ? "#" + sheetNum(*n) : "无编号"; }

// Translates the three reason codes; a code outside them comes back unchanged, so "number_differs"
// would appear as that raw text.
std::string renumberReasonText(const std::string& reason) {
  if (reason == "not_alive") return "这一行本地已删除";
  if (reason == "offline_minted") return "这一行是本机离线时铸的号";
  if (reason == "repair_conflicts") return "服务端重号修复把它改到了别的号";
  return reason;
}

// choice_ is computed from rows_, not from the rows parameter, which has already been moved from.
// This relies on rows_ being declared before choice_, because members initialize in declaration
// order.
RenumberSheetState::RenumberSheetState(std::vector<RenumberMismatch> rows, Resolver resolve, Receipt receipt,
                                       std::function<void(std::optional<RenumberResolveResult>)> close,
                                       QObject* parent)
    : StateNode(parent),
      rows_(std::move(rows)),
      choice_(defaultChoices(rows_)),
      resolve_(std::move(resolve)),
      receipt_(std::move(receipt)),
      close_(std::move(close)) {}

// Returns an empty string for a uuid without an entry, which submit() turns into "current".
std::string RenumberSheetState::choiceOf(const std::string& uuid) const {
  auto it = choice_.find(uuid);
  return it == choice_.end() ? "" : it->second;
}

std::int64_t RenumberSheetState::resolvableCount() const {
  return std::count_if(rows_.begin(), rows_.end(), [](const RenumberMismatch& r) { return r.resolvable(); });
}

std::int64_t RenumberSheetState::unresolvableCount() const {
  return static_cast<std::int64_t>(rows_.size()) - resolvableCount();
}

// Counts resolvable rows only, because choice_ also holds entries for unresolvable ones. With 5
// rows, 2 of them unresolvable, the "backup" and "current" counts add up to at most 3.
std::int64_t RenumberSheetState::countOf(std::string_view choice) const {
  return std::count_if(rows_.begin(), rows_.end(),
                       [&](const RenumberMismatch& r) { return r.resolvable() && choiceOf(r.uuid) == choice; });
}

// How many rows setAll("backup") can switch; it applies the same two conditions, so the button's
// number matches its effect.
std::int64_t RenumberSheetState::backupCapable() const {
  return std::count_if(rows_.begin(), rows_.end(),
                       [](const RenumberMismatch& r) { return r.resolvable() && r.canUseBackup; });
}

// Builds the text and chip states for one row from the current state, so the delegate calls it
// again for each size, paint and click. An index past the end throws, since rows_.at() checks the
// range.
RenumberRowView RenumberSheetState::rowView(size_t i) const {
  const RenumberMismatch& r = rows_.at(i);
  RenumberRowView v;
  v.title = r.title;
  v.resolvable = r.resolvable();
  // An unresolvable row returns early: its chips keep their defaults, disabled and unselected, and
  // its detail starts with the reason.
  if (!v.resolvable) {
    v.key = "renumber-sheet-note-" + r.uuid;
    v.detail = renumberReasonText(r.reason) + "（当前 " + renumberNumber(r.got) + "，备份 " + renumberNumber(r.want) + "）";
    return v;
  }
  v.key = "renumber-sheet-row-" + r.uuid;
  v.detail = "当前 " + renumberNumber(r.got) + "   备份 " + renumberNumber(r.want);
  const std::string c = choiceOf(r.uuid);
  // The backup chip is disabled when the row can't take that number and also while a request runs;
  // the chip for the current number depends on the request alone.
  v.backup = {"renumber-sheet-backup-" + r.uuid, r.want ? "用备份 #" + sheetNum(*r.want) : "用备份（无号）",
              c == "backup", r.canUseBackup && !submitting_};
  v.current = {"renumber-sheet-current-" + r.uuid, r.got ? "保留当前 #" + sheetNum(*r.got) : "重新分配", c == "current",
               !submitting_};
  // The blocker text explains a disabled backup chip, so it is set only when that option is
  // unavailable and a text exists. sizeHint() adds a line for it.
  if (!r.canUseBackup && !r.blocker.empty()) v.blocker = r.blocker;
  return v;
}

// Changes one row's choice after checking it against the state, not just the view. An unknown
// uuid, an unresolvable row, an unavailable backup number or a word other than "backup" and
// "current" leaves everything as it was and emits nothing.
void RenumberSheetState::choose(const std::string& uuid, const std::string& choice) {
  if (submitting_ || closed_) return;
  auto row = std::find_if(rows_.begin(), rows_.end(), [&](const RenumberMismatch& r) { return r.uuid == uuid; });
  if (row == rows_.end() || !row->resolvable()) return;
  if (choice == "backup" && !row->canUseBackup) return;
  if (choice != "backup" && choice != "current") return;
  choice_[uuid] = choice;
  emit changed();
}

// Applies one choice to the rows that can take it. With "backup", a row that can't use the backup
// number is skipped and keeps its earlier choice, so the summary may still count some rows as
// "current". One changed() covers the whole batch.
void RenumberSheetState::setAll(const std::string& choice) {
  if (submitting_ || closed_) return;
  for (const auto& r : rows_) {
    if (!r.resolvable()) continue;
    if (choice == "backup" && !r.canUseBackup) continue;
    choice_[r.uuid] = choice;
  }
  emit changed();
}

// Sends the choices, or with accept an empty list plus the flag, so choices made on resolvable
// rows do not travel on the accept path. submitting_ blocks a second request and closing until the
// answer arrives.
void RenumberSheetState::submit(bool accept) {
  if (submitting_ || closed_ || !resolve_) return;
  submitting_ = true;
  sheetError_.reset();
  // Announced before the resolver is called, so the buttons are disabled and the old error is gone
  // while the request is on its way.
  emit changed();
  std::vector<RenumberResolution> resolutions;
  if (!accept)
    for (const auto& r : rows_)
      if (r.resolvable()) {
        const std::string c = choiceOf(r.uuid);
        resolutions.push_back({r.uuid, c.empty() ? "current" : c});
      }
  // The answer may arrive after the sheet is destroyed; the guarded pointer turns null then, and
  // the continuation returns without touching the state.
  QPointer<RenumberSheetState> self(this);
  resolve_(resolutions, accept).then([self](const Result<RenumberResolveResult>& r) {
    if (!self || self->closed_) return;
    if (!r) {
      // After a failure the rows and choices stay as they were and the flag is lifted, so the user
      // can submit again.
      self->submitting_ = false;
      self->sheetError_ = "失败：" + userText(r.error());
      emit self->changed();
      return;
    }
    // The receipt runs for each successful answer, before it is decided whether the sheet closes.
    // It is outside code that may destroy this object, hence the second check of self.
    if (self->receipt_) self->receipt_(*r);
    if (!self) return;
    // Finishes when the answer is done, or when no mismatch is left but rows are still unpushed:
    // there is nothing to choose then, and the caller has learned the pending count from the
    // receipt.
    if (r->done || (r->renumberMismatches.empty() && r->stillPending > 0)) {
      self->finish(*r);
      return;
    }
    const auto u = std::count_if(r->renumberMismatches.begin(), r->renumberMismatches.end(),
                                 [](const RenumberMismatch& m) { return !m.resolvable(); });
    self->submitting_ = false;
    // The new rows are in place before the message is set, and the single changed() below shows
    // both together.
    self->adoptRows(r->renumberMismatches);
    // The first matching message wins: unpushed rows, then a remainder that is wholly
    // unresolvable, then the general retry. With 3 mismatches left, all unresolvable and nothing
    // pending, u is 3 and the text points to the accept button.
    if (r->stillPending > 0)
      self->sheetError_ = "还有 " + sheetNum(r->stillPending) + " 条没推上去；剩下的不一致处理完之后会一起再推一次";
    else if (u > 0 && u == static_cast<std::int64_t>(r->renumberMismatches.size()))
      self->sheetError_ = "还有 " + sheetNum(u) + " 条无法通过选择编号解决；点下面的「接受剩余 " + sheetNum(u) + " 条并完成」可以收尾";
    else
      self->sheetError_ = "还有 " + sheetNum(r->remaining) + " 条没解决，可以再试一次";
    emit self->changed();
  });
}

// Replaces the rows with those of a newer answer. A uuid seen before keeps its choice, a new one
// gets its default, and entries for rows no longer in the answer are dropped because the map is
// rebuilt.
void RenumberSheetState::adoptRows(const std::vector<RenumberMismatch>& rows) {
  std::map<std::string, std::string> kept;
  const auto defaults = defaultChoices(rows);
  for (const auto& r : rows) {
    auto it = choice_.find(r.uuid);
    kept[r.uuid] = it != choice_.end() ? it->second : defaults.at(r.uuid);
  }
  choice_ = std::move(kept);
  rows_ = rows;
  // redraw() compares this counter with the one it last showed; without the increment the list
  // would only repaint and keep the item count of the old rows.
  ++rowsRevision_;
}

bool RenumberSheetState::requestClose() {
  if (submitting_ || closed_) return false;
  finish(std::nullopt);
  return true;
}

// The single way to the closed state. closed_ is set before changed() is emitted, so listeners
// already see it and a nested call returns at the first line; close_ therefore runs once at most.
void RenumberSheetState::finish(std::optional<RenumberResolveResult> r) {
  if (closed_) return;
  closed_ = true;
  submitting_ = false;
  emit changed();
  if (close_) close_(std::move(r));
}

// ---- list --------------------------------------------------------------------------------

RenumberRowModel::RenumberRowModel(RenumberSheetState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {}

// The list is flat, so a valid parent has no children.
int RenumberRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(state_.rows().size());
}

QVariant RenumberRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(state_.rows()[index.row()].title);
  if (role == Qt::AccessibleTextRole) return QString::fromStdString(state_.rowView(index.row()).key);
  return {};
}

// The model stores no rows; the state already holds the new ones when this runs. The begin and end
// pair only tells attached views to forget their layout and read again.
void RenumberRowModel::reset() {
  beginResetModel();
  endResetModel();
}

namespace {

constexpr int kPad = theme::kSpaceM;
constexpr int kChipHeight = 26;
constexpr int kLine = 20;

// Measures in the caption font, which paint() still has set when it draws the chips. If the two
// fonts differ, labels no longer fit their pills.
int chipWidth(const std::string& label) {
  return QFontMetrics(theme::font(theme::kCaptionPx)).horizontalAdvance(QString::fromStdString(label)) + 2 * theme::kSpaceM;
}

}  // namespace

RenumberRowDelegate::RenumberRowDelegate(RenumberSheetState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state) {}

// Shared by painting and hit testing, so a click lands on what was drawn. QRect::right() is the
// last pixel inside: a chip at left 10 with width 50 has right() 59, and the + 1 makes the gap
// start at 60.
std::pair<QRect, QRect> RenumberRowDelegate::chipRects(const QRect& row, const RenumberRowView& v) {
  const int top = row.top() + kPad + 2 * kLine + theme::kSpaceXS;
  const QRect a(row.left() + kPad, top, chipWidth(v.backup.label), kChipHeight);
  const QRect b(a.right() + 1 + theme::kSpaceS, top, chipWidth(v.current.label), kChipHeight);
  return {a, b};
}

// The height must cover what paint() draws. A resolvable row with a blocker needs 40 for the
// texts, 26 for the chips and 20 for the blocker, 86 in all, plus the paddings.
QSize RenumberRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const RenumberRowView v = state_.rowView(index.row());
  int h = 2 * kPad + 2 * kLine;
  if (v.resolvable) h += theme::kSpaceXS + kChipHeight;
  if (v.blocker) h += kLine;
  return {0, h};
}

void RenumberRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const RenumberRowView v = state_.rowView(index.row());
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->fillRect(r, QColor::fromRgba(theme::kSurface));
  const int w = r.width() - 2 * kPad;
  int y = r.top() + kPad;
  QFont titleFont = theme::font(theme::kBodyPx, 600);
  p->setFont(titleFont);
  p->setPen(QColor::fromRgba(theme::kTextPrimary));
  const QString title = QFontMetrics(titleFont).elidedText(QString::fromStdString(v.title), Qt::ElideRight, w);
  p->drawText(QRect(r.left() + kPad, y, w, kLine), Qt::AlignLeft | Qt::AlignVCenter, title);
  y += kLine;
  p->setFont(theme::font(theme::kCaptionPx));
  p->setPen(QColor::fromRgba(theme::kTextSecondary));
  p->drawText(QRect(r.left() + kPad, y, w, kLine), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(v.detail));
  if (v.resolvable) {
    const auto [a, b] = chipRects(r, v);
    for (const auto& [chip, rect] : {std::pair{&v.backup, a}, std::pair{&v.current, b}}) {
      QPainterPath path;
      // Half a pixel of inset centers the one-pixel outline on whole pixels, which keeps it crisp
      // under antialiasing.
      path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), theme::pillRadius(kChipHeight),
                          theme::pillRadius(kChipHeight));
      p->setPen(QPen(QColor::fromRgba(chip->selected ? theme::kPrimary : theme::kOutlineVariant), 1));
      p->setBrush(QColor::fromRgba(chip->selected ? theme::kPrimaryContainer : theme::kSurfaceVariant));
      p->drawPath(path);
      // Disabled wins over selected for the text color only; outline and fill still show which
      // choice is held while a request runs.
      p->setPen(QColor::fromRgba(!chip->enabled  ? theme::kTextDisabled
                                 : chip->selected ? theme::kOnPrimaryContainer
                                                  : theme::kTextPrimary));
      p->drawText(rect, Qt::AlignCenter, QString::fromStdString(chip->label));
    }
    if (v.blocker) {
      p->setPen(QColor::fromRgba(theme::kDanger));
      p->drawText(QRect(r.left() + kPad, a.bottom() + 1 + theme::kSpaceXXS, w, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                  QString::fromStdString(*v.blocker));
    }
  }
  p->setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), theme::kDividerWidth));
  p->drawLine(r.left() + kPad, r.bottom(), r.right() - kPad, r.bottom());
  p->restore();
}

// Acts on the release of the left button and returns true only when an enabled chip was hit. The
// row view is built anew here, so the enabled flags are those of this moment.
bool RenumberRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto* me = static_cast<QMouseEvent*>(event);
  if (me->button() != Qt::LeftButton) return false;
  const RenumberRowView v = state_.rowView(index.row());
  if (!v.resolvable) return false;
  const auto [a, b] = chipRects(option.rect, v);
  const std::string uuid = state_.rows()[index.row()].uuid;
  const QPoint at = me->position().toPoint();
  if (a.contains(at) && v.backup.enabled) {
    state_.choose(uuid, "backup");
    return true;
  }
  if (b.contains(at) && v.current.enabled) {
    state_.choose(uuid, "current");
    return true;
  }
  return false;
}

// ---- sheet -------------------------------------------------------------------------------
namespace {

// At rest the list ends after a whole row: a row cut through its middle by the list's edge reads as
// broken, a band under the last whole row as room to scroll.
class WholeRowsList final : public QListView {
 public:
  using QListView::QListView;
  // As tall as its rows: the sheet grows to its highest before the list scrolls.
  QSize sizeHint() const override {
    int all = 2 * frameWidth();
    for (int r = 0; model() && r < model()->rowCount(); ++r)
      all += sizeHintForIndex(model()->index(r, 0)).height() + 2 * spacing();
    return {QListView::sizeHint().width(), all};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QListView::resizeEvent(event);
    snap();
  }
  // Inserted or reset rows can move the point where the last whole row ends, so the band is
  // computed again after the base class has done its work.
  void rowsInserted(const QModelIndex& parent, int start, int end) override {
    QListView::rowsInserted(parent, start, end);
    snap();
  }
  void reset() override {
    QListView::reset();
    // sizeHint() depends on the rows, so the surrounding layout has to ask for it again after a
    // reset.
    updateGeometry();
    snap();
  }

 private:
  // Puts an empty band below the last row that fits whole. With 300 available and five rows of 86,
  // three rows use 258 and the band is 42. If all rows fit, or even the first one doesn't, the
  // band is 0.
  void snap() {
    if (!model()) return;
    // Taken from the widget's height, not the viewport's: the viewport already lacks the band set
    // last time, and measuring it would feed that band back into the result.
    const int available = height() - 2 * frameWidth();
    int used = 0;
    int all = 0;
    bool full = false;
    for (int r = 0; r < model()->rowCount(); ++r) {
      const int h = sizeHintForIndex(model()->index(r, 0)).height() + 2 * spacing();
      all += h;
      if (!full && used + h <= available) {
        used += h;
      } else {
        // Once a row doesn't fit, later ones are not counted as visible either, even if a shorter
        // one would fill the gap.
        full = true;
      }
    }
    const int band = all > available && used > 0 ? available - used : 0;
    // Setting the margins resizes the viewport, which leads back into resizeEvent(); the
    // comparison ends that loop.
    if (viewportMargins().bottom() != band) setViewportMargins(0, 0, 0, band);
  }
};

}  // namespace


RenumberSheet::RenumberSheet(std::vector<RenumberMismatch> rows, RenumberSheetState::Resolver resolve,
                             RenumberSheetState::Receipt receipt,
                             std::function<void(std::optional<RenumberResolveResult>)> close, QWidget* parent)
    : QWidget(parent) {
  setObjectName("renumber-sheet");
  setFocusPolicy(Qt::StrongFocus);
  // Parented to this widget, so the state lives as long as the model, delegate and connections
  // that refer to it.
  state_ = new RenumberSheetState(std::move(rows), std::move(resolve), std::move(receipt), std::move(close), this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  col->setSpacing(theme::kSpaceS);
  QLabel* title = new QLabel(QStringLiteral("选择编号"), this);
  title->setFont(theme::font(theme::kTitlePx, 600));
  col->addWidget(title);
  summary_ = plainLabel({}, this);
  summary_->setObjectName("renumber-sheet-default");
  summary_->setFont(theme::font(theme::kCaptionPx));
  theme::setTextRole(summary_, theme::TextRole::secondary);
  col->addWidget(summary_);
  auto* all = new QHBoxLayout;
  allBackup_ = new QPushButton(this);
  allBackup_->setObjectName("renumber-sheet-all-backup");
  allCurrent_ = new QPushButton(QStringLiteral("全部保留当前"), this);
  allCurrent_->setObjectName("renumber-sheet-all-current");
  all->addWidget(allBackup_);
  all->addWidget(allCurrent_);
  all->addStretch(1);
  col->addLayout(all);
  auto divider = [&] {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(theme::kDividerWidth);
    col->addWidget(line);
  };
  divider();
  model_ = new RenumberRowModel(*state_, this);
  list_ = new WholeRowsList(this);
  list_->setObjectName("renumber-sheet-list");
  list_->setModel(model_);
  list_->setItemDelegate(new RenumberRowDelegate(*state_, list_));
  list_->setFrameShape(QFrame::NoFrame);
  // Row heights differ with chips and blockers, so the view must ask for each one instead of
  // reusing the first.
  list_->setUniformItemSizes(false);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  col->addWidget(list_, 1);
  divider();
  error_ = plainLabel({}, this);
  error_->setObjectName("renumber-sheet-error");
  error_->setWordWrap(true);
  theme::setTextRole(error_, theme::TextRole::danger);
  col->addWidget(error_);
  busy_ = new QLabel(QStringLiteral("正在按新编号重新上传…"), this);
  busy_->setObjectName("renumber-sheet-busy");
  col->addWidget(busy_);
  submit_ = new QPushButton(this);
  submit_->setObjectName("renumber-sheet-submit");
  theme::setButtonKind(submit_, theme::ButtonKind::filled);
  col->addWidget(submit_);
  acceptNote_ = plainLabel({}, this);
  acceptNote_->setObjectName("renumber-sheet-accept-note");
  acceptNote_->setWordWrap(true);
  acceptNote_->setFont(theme::font(theme::kCaptionPx));
  theme::setTextRole(acceptNote_, theme::TextRole::secondary);
  col->addWidget(acceptNote_);
  accept_ = new QPushButton(this);
  accept_->setObjectName("renumber-sheet-accept");
  col->addWidget(accept_);
  connect(allBackup_, &QPushButton::clicked, state_, [this] { state_->setAll("backup"); });
  connect(allCurrent_, &QPushButton::clicked, state_, [this] { state_->setAll("current"); });
  connect(submit_, &QPushButton::clicked, state_, [this] { state_->submit(false); });
  connect(accept_, &QPushButton::clicked, state_, [this] { state_->submit(true); });
  connect(state_, &StateNode::changed, this, &RenumberSheet::redraw);
  // The state has emitted nothing yet, so the first fill of the labels and buttons is done by
  // hand.
  redraw();
}

// Escape goes through the state, which refuses while a request runs. The event is accepted in both
// cases, so it does not travel on to a parent.
void RenumberSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    state_->requestClose();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void RenumberSheet::redraw() {
  const RenumberSheetState& s = *state_;
  const bool busy = s.submitting();
  summary_->setText(QString::fromStdString("当前选择：" + sheetNum(s.countOf("backup")) + " 条用备份编号，" +
                                           sheetNum(s.countOf("current")) + " 条保留当前"));
  allBackup_->setText(QString::fromStdString("全部用备份编号（" + sheetNum(s.backupCapable()) + " 条）"));
  allBackup_->setEnabled(!busy);
  allCurrent_->setEnabled(!busy);
  // A newer answer's rows replace the model; a changed choice only repaints, keeping the scroll.
  if (s.rowsRevision() != shownRevision_) {
    shownRevision_ = s.rowsRevision();
    model_->reset();
  } else {
    list_->viewport()->update();
  }
  error_->setVisible(s.sheetError().has_value());
  error_->setText(QString::fromStdString(s.sheetError().value_or("")));
  busy_->setVisible(busy);
  const std::int64_t n = s.resolvableCount(), u = s.unresolvableCount();
  submit_->setVisible(n > 0);
  submit_->setText(QString::fromStdString("完成（" + sheetNum(n) + " 条）"));
  submit_->setEnabled(!busy);
  acceptNote_->setVisible(u > 0);
  acceptNote_->setText(QString::fromStdString("另有 " + sheetNum(u) + " 条无法通过选择编号解决；接受之后这 " + sheetNum(u) +
                                              " 条的编号将保持现状，不再与备份一致。"));
  accept_->setVisible(u > 0);
  accept_->setText(QString::fromStdString("接受剩余 " + sheetNum(u) + " 条并完成"));
  // With no resolvable rows the submit button is hidden, and accepting becomes the main action and
  // takes the filled look.
  theme::setButtonKind(accept_, n == 0 ? theme::ButtonKind::filled : theme::ButtonKind::outlined);
  accept_->setEnabled(!busy);
}

Future<Unit> openRenumberSheet(QWidget* window, std::vector<RenumberMismatch> rows,
                               RenumberSheetState::Resolver resolve, RenumberSheetState::Receipt receipt) {
  // The final answer is not needed here: the receipt has already delivered it, and closing is
  // driven by changed() below.
  auto* content = new RenumberSheet(std::move(rows), std::move(resolve), std::move(receipt),
                                    [](std::optional<RenumberResolveResult>) {});
  QPointer<RenumberSheet> guard(content);
  // The sheet closes itself once the state says so.
  QObject::connect(&content->state(), &StateNode::changed, content, [guard] {
    if (!guard || !guard->state().closed()) return;
    if (Sheet* sheet = Sheet::of(guard)) sheet->close();
  });
  SheetOptions o;
  o.dismissible = false;  // neither a tap outside nor Esc of the backdrop: Esc goes through the sheet itself
  o.maxHeightFactor = 0.7;
  return Sheet::show(window, content, o).map([](const std::any&) { return Result<Unit>(Unit{}); });
}

}  // namespace vostrel::app
