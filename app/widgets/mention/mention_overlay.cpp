/*
 * Keeps a popup of mention suggestions above the caret while the text holds a mention query.
 * Controller changes set or clear the query; show() creates the popup when there is none, and
 * rebuild() turns the query and the sources' state into a message or a set of pills, which fill()
 * lays out and positions. Source changes and a finished load of recent tasks lead back to
 * rebuild(), which needs both popup and query. A pill inserts its reference, while the expand
 * button hands the query to a larger picker.
 */
#include "app/widgets/mention/mention_overlay.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/state/teammate_match.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/mention/mention_suggestions.h"
#include "app/widgets/mention/mention_text_field.h"

namespace vostrel::app {

namespace {
constexpr int kPillPixels = 13;
constexpr int kPillRadius = 14;
constexpr int kPillInsetX = 12;
constexpr int kPillInsetY = 6;
constexpr int kPillGap = 6;
constexpr int kPopupRadius = 8;
constexpr int kPopupInset = 8;
constexpr int kCaretGap = 4;
constexpr QRgb kMessageText = 0xFF9E9E9E;
constexpr QRgb kPopupSurface = 0xFFFFFFFF;
constexpr QRgb kPopupBorder = 0xFFE0E0E0;
}  // namespace

MentionPill::MentionPill(const QString& label, const QColor& color, std::optional<QColor> background, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setObjectName(QStringLiteral("mentionPill"));
  setText(label);
  // Clicking a pill must not take the focus from the text field being typed in.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  if (background) {
    background_ = *background;
  } else {
    // Without a background of its own the pill is tinted with its text colour at 15 % opacity.
    background_ = color;
    background_.setAlphaF(0.15f);
  }
  QFont f = font();
  f.setPixelSize(kPillPixels);
  f.setWeight(QFont::Medium);
  setFont(f);
}

QSize MentionPill::sizeHint() const {
  const QFontMetrics m(font());
  return {m.horizontalAdvance(text()) + 2 * kPillInsetX, m.height() + 2 * kPillInsetY};
}

void MentionPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The radius is capped at half the height, so a pill 24 high gets 12 rather than 14 and ends in
  // clean half circles.
  path.addRoundedRect(QRectF(rect()), std::min<double>(kPillRadius, height() / 2.0), std::min<double>(kPillRadius, height() / 2.0));
  p.fillPath(path, background_);
  p.setPen(color_);
  p.drawText(rect(), Qt::AlignCenter, text());
}

MentionSuggestionOverlay::MentionSuggestionOverlay(MentionTextField& field, MentionSources sources, QObject* parent)
    : QObject(parent), field_(field), controller_(field.controller()), sources_(std::move(sources)) {
  // The handle is kept so that the destructor can disconnect without going through the controller.
  controllerConnection_ =
      connect(&controller_, &MentionEditingController::changed, this, &MentionSuggestionOverlay::onChanged);
  if (sources_.teammates) connect(sources_.teammates, &StateNode::changed, this, &MentionSuggestionOverlay::rebuild);
  if (sources_.tasks) connect(sources_.tasks, &StateNode::changed, this, &MentionSuggestionOverlay::rebuild);
}

MentionSuggestionOverlay::~MentionSuggestionOverlay() {
  // The controller may already be gone: only the connection is touched.
  disconnect(controllerConnection_);
  // The popup is a child of the window, not of this object, so it would outlive the overlay if not
  // removed here.
  remove();
}

void MentionSuggestionOverlay::onChanged() {
  const auto q = controller_.currentMentionQuery();
  if (!q) {
    remove();
    return;
  }
  // Only when the popup opens: further typing while it is shown reuses the recent tasks already
  // loaded or on their way.
  if (!shown_ && q->kind == RefKind::task) {
    if (sources_.tasks) sources_.tasks->invalidate();
    recentTasks_.reset();
    loadRecentTasks();
  }
  // Set after the load is started. Should that load finish at once, its rebuild() finds no popup
  // and returns, and show() below draws the result.
  query_ = q;
  show();
}

void MentionSuggestionOverlay::show() {
  QWidget* window = field_.window();
  if (!window || !query_) return;
  shown_ = true;
  if (!popup_) {
    // A child of the window rather than a window of its own, so fill() positions it in window
    // coordinates.
    popup_ = new QFrame(window);
    popup_->setObjectName(QStringLiteral("mentionPopup"));
    popup_->setFocusPolicy(Qt::NoFocus);
    popup_->setAttribute(Qt::WA_ShowWithoutActivating);
    popup_->setStyleSheet(QString());
    popup_->setAutoFillBackground(true);
    QPalette pal = popup_->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPopupSurface));
    popup_->setPalette(pal);
    popup_->setFrameShape(QFrame::StyledPanel);
    auto* shadow = new QGraphicsDropShadowEffect(popup_);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    popup_->setGraphicsEffect(shadow);
    popup_->setMaximumSize(kMentionPopupWidth, kMentionPopupMaxHeight);
  }
  rebuild();
}

void MentionSuggestionOverlay::remove() {
  // Deferred, since choose() gets here from the clicked signal of a pill inside this popup.
  // Clearing the pointers at once lets a following show() create a new popup before the old one is
  // gone.
  if (popup_) popup_->deleteLater();
  popup_ = nullptr;
  content_ = nullptr;
  message_ = nullptr;
  choices_.clear();
  query_.reset();
  shown_ = false;
  recentTasks_.reset();
  // Makes any load still running stale, so its result cannot fill a popup opened later.
  ++generation_;
}

void MentionSuggestionOverlay::loadRecentTasks() {
  const int generation = ++generation_;
  if (!sources_.recentTasks) {
    // An empty list means loaded with nothing to offer; an unset optional means still loading, and
    // rebuild() shows a different message for each.
    recentTasks_ = std::vector<Task>{};
    return;
  }
  QPointer<MentionSuggestionOverlay> self(this);
  sources_.recentTasks().then([self, generation](const Result<std::vector<Task>>& r) {
    // The result is dropped when the overlay has been destroyed, the popup removed or a newer load
    // started in the meantime.
    if (!self || self->generation_ != generation) return;
    if (r) {
      self->recentTasks_ = *r;
    } else {
      freshLogger().error("[MentionOverlay] listRecentTasks failed error=" + r.error().message);
      // After a failure the popup reads as having no matches instead of staying on the loading
      // message.
      self->recentTasks_ = std::vector<Task>{};
    }
    self->rebuild();
  });
}

void MentionSuggestionOverlay::rebuild() {
  if (!popup_ || !query_) return;
  auto taskChoice = [](const Task& t) {
    const QString label = taskRefLabel(t);
    return Choice{label, label, QString::fromStdString(t.uuid()), RefKind::task, taskRefColor(), taskRefBg()};
  };
  if (query_->kind == RefKind::member) {
    std::vector<Teammate> all;
    if (sources_.teammates) {
      const auto& state = sources_.teammates->read();
      if (state.value) all = *state.value;
    }
    // With nothing typed yet the teammates are listed in the order the source gives them; ranking
    // applies once there is text to match.
    const std::vector<Teammate> listed = query_->query.isEmpty() ? all : rankTeammateMatches(query_->query.toStdString(), all);
    std::vector<Choice> choices;
    for (const auto& t : listed) {
      const QString label = QString::fromStdString(t.displayId());
      choices.push_back({label, label, QString::fromStdString(t.uuid()), RefKind::member,
                         colorFromHex(QString::fromStdString(t.colorHex())), std::nullopt});
    }
    // The text is chosen before the list moves into the call: argument order is unspecified.
    const QString message = choices.empty() ? QStringLiteral("无匹配成员") : QString();
    fill(message, std::move(choices), false);
    return;
  }
  // An empty task query offers the recent tasks, up to the limit; typed text searches the task
  // list instead.
  if (query_->query.isEmpty()) {
    if (!recentTasks_) {
      fill(QStringLiteral("加载中…"), {}, true);
      return;
    }
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < recentTasks_->size() && i < kMentionTaskLimit; ++i) choices.push_back(taskChoice((*recentTasks_)[i]));
    const QString message = choices.empty() ? QStringLiteral("无匹配任务") : QString();
    fill(message, std::move(choices), true);
    return;
  }
  if (!sources_.tasks) {
    fill(QStringLiteral("无匹配任务"), {}, true);
    return;
  }
  const auto& state = sources_.tasks->read();
  // Loading is shown only while there is no value at all. During a refresh the previous list is
  // still searched, so the pills do not flicker away.
  if (!state.value && state.loading) {
    fill(QStringLiteral("加载中…"), {}, true);
    return;
  }
  // A settled error wins over any older value. While a retry is running, this is skipped and an
  // older value, if present, is used.
  if (state.error && !state.loading) {
    freshLogger().error("[MentionOverlay] taskListProvider failed error=" + state.error->message);
    fill(QStringLiteral("任务加载失败"), {}, true);
    return;
  }
  std::vector<Choice> choices;
  for (const Task& t : filterTasks(query_->query, state.value.value_or(std::vector<Task>{}))) choices.push_back(taskChoice(t));
  const QString message = choices.empty() ? QStringLiteral("无匹配任务") : QString();
  fill(message, std::move(choices), true);
}

void MentionSuggestionOverlay::fill(const QString& message, std::vector<Choice> choices, bool expandable) {
  // Stored before the pills are made, because each pill carries just an index into choices_.
  choices_ = std::move(choices);
  // Must go before the new column is made: a widget accepts no second layout while it still has
  // one.
  delete popup_->layout();
  // Deferred, so that a child whose signal is still being handled is not freed under its handler.
  for (QWidget* w : popup_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->deleteLater();
  auto* column = new QVBoxLayout(popup_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (expandable) {
    auto* expand = new QToolButton(popup_);
    expand->setObjectName(QStringLiteral("mentionExpand"));
    expand->setToolTip(QStringLiteral("展开搜索"));
    expand->setIcon(icons::icon(icons::Icon::openInFull, QColor::fromRgba(theme::kTextSecondary)));
    expand->setIconSize(QSize(18, 18));
    expand->setAutoRaise(true);
    expand->setFocusPolicy(Qt::NoFocus);
    connect(expand, &QToolButton::clicked, this, &MentionSuggestionOverlay::openExpandedPicker);
    column->addWidget(expand, 0, Qt::AlignRight);
  }
  content_ = new QWidget(popup_);
  message_ = nullptr;
  if (!message.isEmpty()) {
    auto* line = new QVBoxLayout(content_);
    line->setContentsMargins(kPopupInset, kPopupInset, kPopupInset, kPopupInset);
    message_ = new QLabel(message, content_);
    message_->setObjectName(QStringLiteral("mentionMessage"));
    message_->setTextFormat(Qt::PlainText);
    QFont f = message_->font();
    f.setPixelSize(13);
    message_->setFont(f);
    QPalette pal = message_->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kMessageText));
    message_->setPalette(pal);
    line->addWidget(message_);
  } else {
    auto* flow = new FlowLayout(kPillGap, kPillGap, content_);
    flow->setContentsMargins(kPopupInset, kPopupInset, kPopupInset, kPopupInset);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      auto* pill = new MentionPill(choices_[i].label, choices_[i].color, choices_[i].background, content_);
      // The index is captured, not the choice; choose() looks it up in choices_ at the time of the
      // click.
      connect(pill, &MentionPill::clicked, this, [this, i] { choose(i); });
      flow->addWidget(pill);
    }
  }
  auto* scroll = new QScrollArea(popup_);
  scroll->setObjectName(QStringLiteral("mentionScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content_);
  column->addWidget(scroll);

  QWidget* window = field_.window();
  const int width = std::min(kMentionPopupWidth, window->width());
  content_->setFixedWidth(width - 2);
  // heightForWidth() is -1 for a layout whose height does not depend on its width; then the size
  // hint is used. Content 100 high with the expand button makes 100 + 28 + 2 = 130, unless the
  // maximum is lower, in which case the scroll area takes up the rest.
  const int height = std::min(kMentionPopupMaxHeight, content_->heightForWidth(width - 2) > 0
                                                          ? content_->heightForWidth(width - 2) + (expandable ? 28 : 0) + 2
                                                          : content_->sizeHint().height() + (expandable ? 28 : 0) + 2);
  popup_->resize(width, height);
  // The position moves on as the query grows: offset 5 with a query of two characters gives 8.
  const QRect caret = field_.caretRectAt(query_->offset + int(query_->query.size()) + 1);
  const QPoint inWindow = field_.mapTo(window, caret.topLeft());
  // Sits above the caret: with the caret's top at 300 and a height of 130 the popup starts at 166
  // and ends 4 pixels short of the caret.
  popup_->move(overlayLeft(inWindow.x(), window->width()), inWindow.y() - kCaretGap - height);
  popup_->show();
  popup_->raise();
}

QString MentionSuggestionOverlay::message() const {
  // Empty while pills are shown, since fill() creates the label only for a message.
  return message_ ? message_->text() : QString();
}

std::vector<QString> MentionSuggestionOverlay::pillLabels() const {
  std::vector<QString> out;
  for (const auto& c : choices_) out.push_back(c.label);
  return out;
}

void MentionSuggestionOverlay::choose(std::size_t index) {
  if (index >= choices_.size()) return;
  // Copied, not referenced: a changed signal from the controller during the insertion would run
  // remove() or fill(), and both replace choices_.
  const Choice c = choices_[index];
  controller_.insertRef(c.kind, c.refLabel, c.uuid);
  remove();
}

void MentionSuggestionOverlay::openExpandedPicker() {
  if (!query_ || query_->kind != RefKind::task || !sources_.pickTask) return;
  // Taken before remove(), which clears query_. The picker answers later, and the snapshot still
  // tells where the reference belongs.
  const MentionQuery snapshot = *query_;
  remove();
  QPointer<MentionSuggestionOverlay> self(this);
  sources_.pickTask(field_.window(), snapshot.query).then([self, snapshot](const Result<std::optional<Task>>& r) {
    // A picker closed without a choice gives an empty optional; like an error or a destroyed
    // overlay, it leaves the text alone.
    if (!self || !r || !*r) return;
    const Task& task = **r;
    // The text may have been edited while the picker was open, so the insertion can be refused;
    // that is only logged, and the picker is not opened again.
    if (!self->controller_.insertRefAt(taskRefLabel(task), snapshot, QString::fromStdString(task.uuid()))) {
      freshLogger().warn("[MentionOverlay] 展开插入放弃：快照区间已被改动 at=" + std::to_string(snapshot.offset) + " query=\"" +
                         snapshot.query.toStdString() + "\" task=" + task.uuid());
    }
  });
}

}  // namespace vostrel::app
