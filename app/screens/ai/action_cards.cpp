/*
 * Builds the chat widgets that let a user confirm, skip or cancel proposed task actions, pick one
 * of several choices, or unfold a long analysis, along with the texts they show. Text helpers turn
 * an action's JSON parameters into labels, and the action and choice cards rebuild their rows in
 * render() whenever their state changes. Confirming goes from a button to the card's confirm() and
 * on to runConfirm(), which blocks repeats, redraws the card as busy and passes the chosen actions
 * to the onConfirm callback. The batch and update cards keep their ticks in a SelectionOrder,
 * whose order is also the order in which actions are handed over.
 */
#include "app/screens/ai/action_cards.h"

#include <QPointer>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/screens/ai/chat_style.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/spinner.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

using chat_style::qs;

using ojson = nlohmann::ordered_json;

namespace {

// Gives nullopt for a missing key and for a value that is not a string, null included. find() on
// JSON that is not an object returns end(), so such parameters yield nullopt too.
std::optional<QString> textParam(const ojson& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end() || !it->is_string()) return std::nullopt;
  return qs(it->get<std::string>());
}

// Strings are taken out directly because dump() would put quotes round them; other values use
// their JSON form, so the number 3 reads "3".
QString valueText(const ojson& v) {
  if (v.is_string()) return qs(v.get<std::string>());
  return qs(v.dump());
}

// Switching on also makes the widget and its children ignore the mouse. Switching off removes only
// the effect and not that attribute, so it is meant for freshly built widgets, as in the calls
// here.
void fade(QWidget* w, bool on) {
  if (!on) {
    w->setGraphicsEffect(nullptr);
    return;
  }
  auto* e = new QGraphicsOpacityEffect(w);
  e->setOpacity(chat_style::kDisabledOpacityPercent / 100.0);
  w->setGraphicsEffect(e);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The card's framed box filling `card`, faded when `faded`; the content goes in its column.
QVBoxLayout* cardColumn(QWidget* card, bool faded) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new chat_style::Box(chat_style::kCardFill, chat_style::kCardEdge);
  outer->addWidget(box);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  fade(box, faded);
  return col;
}

QLabel* pill(const QString& text, bool active) {
  QLabel* l = plainLabel(text);
  l->setObjectName("cardPill");
  l->setFont(theme::font(theme::Type::caption, 600));
  theme::setTextRole(l, active ? theme::TextRole::onPrimaryContainer : theme::TextRole::secondary);
  return l;
}

QPushButton* button(const QString& text, const char* name, theme::ButtonKind kind) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  theme::setButtonKind(b, kind);
  return b;
}

// The old rows go later: a click that rebuilt the card may still be running in one of them.
void clearLayout(QLayout* layout) {
  // takeAt() hands the item to this loop, which must delete it. Deleting an item does not delete
  // its widget, so the widget gets its own deleteLater().
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Until the event loop deletes it, the old widget still exists as a child: hiding keeps it
      // from being drawn with the new rows, and clearing its name keeps a lookup by object name
      // from finding it.
      w->hide();
      w->setObjectName({});
      w->deleteLater();
    }
    // For a nested layout the item is the layout itself, so it is emptied first and then freed by
    // the delete below.
    if (QLayout* l = item->layout()) clearLayout(l);
    delete item;
  }
}

// The confirm flow shared by the cards: the button spins until `onConfirm` settles.
Future<Unit> runConfirm(QWidget* card, bool& submitting, const std::function<void()>& redraw,
                        const ConfirmActions& onConfirm, const std::vector<ChatAction>& actions) {
  // A second confirm while one is running, or a card without a callback, resolves at once and
  // sends nothing.
  if (submitting || !onConfirm) return Future<Unit>::done(ok());
  submitting = true;
  // Drawn before onConfirm is called, so the button is already busy when the work starts.
  redraw();
  QPointer<QWidget> alive(card);
  Promise<Unit> out;
  // Points at a member of the card, so it may be dereferenced only while the QPointer says the
  // card still exists.
  bool* flag = &submitting;
  onConfirm(actions).then([alive, flag, redraw, out](const Result<Unit>& r) {
    if (alive) {
      *flag = false;
      redraw();
    }
    // Settled whether or not the card survived, and with the original result, so the caller sees a
    // failure. The card itself just becomes usable again.
    out.settle(r);
  });
  return out.future();
}
}  // namespace

// A field of the wrong type keeps its default, since get<std::string>() on a number would throw.
// Input that is not an object gives an option with defaults throughout.
ChoiceOption ChoiceOption::fromJson(const nlohmann::json& map) {
  ChoiceOption o;
  if (!map.is_object()) return o;
  if (auto it = map.find("label"); it != map.end() && it->is_string()) o.label = qs(it->get<std::string>());
  if (auto it = map.find("text"); it != map.end() && it->is_string()) o.text = qs(it->get<std::string>());
  if (auto it = map.find("action"); it != map.end() && it->is_string()) o.action = qs(it->get<std::string>());
  if (auto it = map.find("action_params"); it != map.end() && it->is_object()) o.actionParams = *it;
  return o;
}

// n counts UTF-16 units and leaves out the dots: 60 units cut at 50 give 53. If unit 50 is the
// first half of an emoji, the cut moves back to 49 and the result is 52 long.
QString cutText(const QString& text, int n) {
  if (text.size() <= n) return text;
  int end = n;
  // Never end on the first half of a surrogate pair.
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end) + "...";
}

QString actionCardTitle(const ChatAction& a) {
  if (a.type == "create_task") return "创建任务";
  if (a.type == "move_task") return "移动任务";
  if (a.type == "update_task") return "更新任务";
  return qs(a.description);
}

// Yields label and value pairs for the three known action types. Any other type gives no rows, and
// ActionConfirmCard then shows the description instead.
std::vector<std::pair<QString, QString>> actionParamRows(const ChatAction& a) {
  std::vector<std::pair<QString, QString>> rows;
  const ojson p = a.params();
  if (a.type == "create_task") {
    if (auto t = textParam(p, "title")) rows.emplace_back("标题", *t);
    if (auto d = textParam(p, "description"); d && !d->isEmpty()) rows.emplace_back("描述", cutText(*d, 50));
    // A due date that is not a string is still shown, through valueText(); only a missing or null
    // one is dropped.
    if (auto it = p.find("due_date"); it != p.end() && !it->is_null()) rows.emplace_back("截止", valueText(*it));
  } else if (a.type == "move_task") {
    if (auto it = p.find("task_uuids"); it != p.end() && it->is_array()) {
      // Gives only the number of tasks, so three uuids read "3 个任务".
      rows.emplace_back("移动", QString::number(it->size()) + " 个任务");
    }
    if (auto it = p.find("parent_task_id"); it != p.end() && !it->is_null()) rows.emplace_back("到", valueText(*it));
  } else if (a.type == "update_task") {
    // ordered_json keeps the order in which the parameters arrived, and the rows follow it with
    // the raw keys as labels. The uuid is left out.
    for (auto it = p.begin(); it != p.end(); ++it) {
      if (it.key() == "task_uuid") continue;
      rows.emplace_back(qs(it.key()), valueText(it.value()));
    }
  }
  return rows;
}

// Falls back from the description to the task's uuid, and to the bare prefix if both are missing.
QString updateItemHeading(const ChatAction& a) {
  QString what = qs(a.description);
  if (what.isEmpty()) what = textParam(a.params(), "task_uuid").value_or("");
  return "更新任务 " + what;
}

// Lists known fields in a fixed order, unlike the update_task rows of actionParamRows(), which
// take whatever keys are present.
QStringList updateItemLines(const ChatAction& a) {
  const ojson p = a.params();
  QStringList lines;
  // Treats an empty string like a missing field, so it produces no line.
  auto nonEmpty = [&](const char* key) -> std::optional<QString> {
    auto v = textParam(p, key);
    return v && !v->isEmpty() ? v : std::nullopt;
  };
  if (auto v = nonEmpty("title")) lines << "标题: " + *v;
  if (auto v = nonEmpty("description")) {
    // Only the exact value "append" is labelled as appending; a missing or different mode is
    // labelled as replacing.
    const bool append = textParam(p, "description_mode").value_or("") == "append";
    lines << "描述: " + QString(append ? "[追加] " : "[替换] ") + cutText(*v, 200);
  }
  if (auto v = nonEmpty("due_date")) lines << "截止日期: " + *v;
  if (auto v = nonEmpty("status")) {
    // A status outside the three known ones is shown as it came.
    QString s = *v;
    if (s == "todo") s = "待办";
    else if (s == "in_progress") s = "进行中";
    else if (s == "done") s = "已完成";
    lines << "状态: " + s;
  }
  // Read without textParam() because points may be a number. A value of 0 still gets a line; only
  // null or a missing key does not.
  if (auto it = p.find("points"); it != p.end() && !it->is_null()) lines << "估点: " + valueText(*it);
  return lines;
}

// For a skipped card the detail text replaces the whole label, and executedAt is ignored.
// Otherwise the time, converted to the app's zone, is added when known.
QString confirmedLabel(const std::optional<QDateTime>& executedAt, bool skipped, const QString& detail) {
  if (skipped) return detail;
  QString l = "✓ 已确认";
  if (executedAt) l += " " + qs(formatShortDateTime(inAppZone(*executedAt)));
  return l;
}

// Counts line breaks in the text and not wrapped lines on screen. Eleven lines are cut to ten,
// while ten are returned whole. The limit must match the one in analysisHasToggle(), or text would
// be cut with no button to unfold it.
QString analysisShownText(const QString& analysis, bool expanded) {
  const QStringList lines = analysis.split('\n');
  if (lines.size() <= 10 || expanded) return analysis;
  return lines.mid(0, 10).join('\n');
}

QString leftOutNote(int leftOut) {
  if (leftOut <= 0) return {};
  return QStringLiteral("另有 %1 个任务超出一次最多 %2 个的上限，没有列出").arg(leftOut).arg(kReplyActionBound);
}

namespace {
// The grey line under a card's rows that says how many actions it leaves out.
void addLeftOutNote(QBoxLayout* column, int leftOut) {
  if (leftOut <= 0) return;
  QLabel* note = plainLabel(leftOutNote(leftOut));
  note->setObjectName("cardLeftOut");
  note->setWordWrap(true);
  theme::setTextRole(note, theme::TextRole::secondary);
  column->addWidget(note);
}
}  // namespace

// A final line break counts as one more, empty line: ten lines ending in '\n' split into eleven
// parts and get the toggle.
bool analysisHasToggle(const QString& analysis) { return analysis.split('\n').size() > 10; }

// order_ holds the selected indexes in the order they were ticked, without duplicates and within 0
// to count - 1. It starts with everything selected: with count 3, unticking 0 and ticking it again
// gives 1, 2, 0.
SelectionOrder::SelectionOrder(int count) : count_(count) {
  for (int i = 0; i < count; ++i) order_.push_back(i);
}

bool SelectionOrder::selected(int i) const { return std::find(order_.begin(), order_.end(), i) != order_.end(); }

// An index out of range is ignored, and setting a state that already holds changes nothing, which
// keeps order_ free of duplicates.
void SelectionOrder::set(int i, bool on) {
  if (i < 0 || i >= count_) return;
  auto it = std::find(order_.begin(), order_.end(), i);
  if (on && it == order_.end()) order_.push_back(i);
  if (!on && it != order_.end()) order_.erase(it);
}

void SelectionOrder::toggleAll() {
  // Read before order_ is cleared, because the answer depends on its contents. From a partial
  // selection the result is everything in original order, so the earlier tick order is lost.
  const bool wasAll = all();
  order_.clear();
  if (!wasAll) {
    for (int i = 0; i < count_; ++i) order_.push_back(i);
  }
}

// Copies the actions in tick order, not list order: an order_ of 2, 0 returns the third action and
// then the first. An index past the end of the list is skipped.
std::vector<ChatAction> SelectionOrder::pick(const std::vector<ChatAction>& actions) const {
  std::vector<ChatAction> out;
  for (int i : order_) {
    if (i < static_cast<int>(actions.size())) out.push_back(actions[i]);
  }
  return out;
}

// ---------------------------------------------------------------- single action

ActionConfirmCard::ActionConfirmCard(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setObjectName("actionConfirmCard");
  render();
}

// Rebuilds the whole card, frame included, and points confirm_ at the new button. State that must
// survive a redraw, such as submitting_, therefore lives in members and is applied to the new
// widgets.
void ActionConfirmCard::render() {
  // A widget accepts only one layout, so the old one must be gone before cardColumn() installs the
  // next.
  if (layout()) {
    clearLayout(layout());
    delete layout();
  }
  // The frame is not faded even for a finished card, since fading blocks the mouse and the link to
  // the created task must stay clickable. Only the button row is faded, at the end.
  QVBoxLayout* col = cardColumn(this, false);
  col->setSpacing(theme::kSpaceXS);
  const bool disabled = in_.flags.disabled;
  // A finished card shows its outcome here in place of the step number, whether or not step labels
  // were asked for. An open one reads, for example, "步骤 2/3".
  if (in_.showStepLabel || disabled) {
    const QString text = disabled ? confirmedLabel(in_.action.executedAt, in_.flags.skipped, in_.flags.detail)
                                  : "步骤 " + QString::number(in_.stepNumber) + "/" + QString::number(in_.totalSteps);
    col->addWidget(pill(text, !disabled));
  }
  QLabel* title = plainLabel(actionCardTitle(in_.action));
  title->setObjectName("cardTitle");
  title->setFont(theme::font(theme::Type::title, 700));
  col->addWidget(title);
  const auto rows = actionParamRows(in_.action);
  const ojson params = in_.action.params();
  // value() throws on JSON that is not an object, hence the test before it.
  const std::string taskUuid = params.is_object() ? params.value("task_uuid", std::string()) : std::string();
  for (const auto& [label, value] : rows) {
    auto* row = new QHBoxLayout();
    QLabel* key = plainLabel(label);
    key->setFixedWidth(40);
    theme::setTextRole(key, theme::TextRole::secondary);
    row->addWidget(key);
    // The title becomes a link only on a finished create_task card whose parameters carry the
    // task's uuid. The label is compared with the text set in actionParamRows(), so changing it
    // there alone would remove the link.
    const bool link = disabled && in_.action.type == "create_task" && label == "标题" && !taskUuid.empty();
    QWidget* v = nullptr;
    if (link) {
      // A flat button: plain text, underlined, opening the created task.
      auto* open = button(value, "createdTaskLink", theme::ButtonKind::text);
      QFont f = open->font();
      f.setUnderline(true);
      open->setFont(f);
      open->setCursor(Qt::PointingHandCursor);
      const auto tap = in_.onTaskTap;
      QObject::connect(open, &QPushButton::clicked, [tap, taskUuid] {
        if (tap) tap(taskUuid);
      });
      v = open;
    } else {
      QLabel* l = plainLabel(value);
      l->setWordWrap(true);
      v = l;
    }
    row->addWidget(v, 1);
    col->addLayout(row);
  }
  // Without rows, for instance for an unknown action type, the description is the only thing that
  // tells the user what is being confirmed.
  if (rows.empty()) {
    QLabel* d = plainLabel(qs(in_.action.description));
    theme::setTextRole(d, theme::TextRole::secondary);
    d->setWordWrap(true);
    col->addWidget(d);
  }
  addLeftOutNote(col, in_.flags.leftOut);
  // The buttons sit in a widget of their own so that fade() can dim and block them without
  // touching the rows above.
  auto* buttons = new QWidget();
  auto* br = new QHBoxLayout(buttons);
  br->setContentsMargins(0, theme::kSpaceXS, 0, 0);
  auto* cancel = button("取消", "cardCancel", theme::ButtonKind::outlined);
  br->addWidget(cancel, 1);
  if (!disabled && in_.showSkip) {
    auto* skip = button("跳过", "cardSkip", theme::ButtonKind::outlined);
    br->addWidget(skip, 1);
    QObject::connect(skip, &QPushButton::clicked, this, [this] {
      if (in_.onSkip) in_.onSkip();
    });
  } else {
    // Takes the place of the skip button, so the other two keep their share of the width.
    br->addStretch(1);
  }
  const QString confirmText = !disabled ? QStringLiteral("确认") : (in_.flags.skipped ? in_.flags.detail : "已确认");
  confirm_ = button(confirmText, "cardConfirm", theme::ButtonKind::filled);
  // The button is new after each redraw, so its busy look is set again from submitting_.
  confirm_->setEnabled(!disabled && !submitting_);
  if (!disabled && submitting_) setButtonBusy(confirm_, true, confirmText, QColor::fromRgba(theme::kPrimary));
  br->addWidget(confirm_, 1);
  cancel->setEnabled(!disabled);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    if (in_.onCancel) in_.onCancel();
  });
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] { (void)confirm(); });
  fade(buttons, disabled);
  col->addWidget(buttons);
}

// Sends the card's single action. The redraw lambda captures this, and runConfirm() calls it after
// the wait only if the card still exists.
Future<Unit> ActionConfirmCard::confirm() {
  if (in_.flags.disabled) return Future<Unit>::done(ok());
  return runConfirm(this, submitting_, [this] { render(); }, in_.onConfirm, {in_.action});
}

// ---------------------------------------------------------------- batch

BatchActionConfirmCard::BatchActionConfirmCard(Inputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), selection_(static_cast<int>(in_.actions.size())) {
  setObjectName("batchActionConfirmCard");
  // The frame is created once and render() only refills body_, unlike ActionConfirmCard, which
  // replaces its layout. A card that starts disabled is faded as a whole, as it has no link to
  // keep alive.
  body_ = cardColumn(this, in_.flags.disabled);
  render();
}

void BatchActionConfirmCard::toggle(int i) {
  if (in_.flags.disabled) return;
  selection_.toggle(i);
  // Redraws everything because the strikeout, the select-all text, the count and the confirm
  // button depend on the selection. The clicked checkbox is among the rows replaced, which is why
  // clearLayout() defers the deletion.
  render();
}

void BatchActionConfirmCard::toggleAll() {
  if (in_.flags.disabled) return;
  selection_.toggleAll();
  render();
}

void BatchActionConfirmCard::render() {
  clearLayout(body_);
  const bool disabled = in_.flags.disabled;
  const int n = static_cast<int>(in_.actions.size());
  auto* head = new QHBoxLayout();
  QString header;
  if (!disabled) {
    header = "批量创建 " + QString::number(n) + " 个任务";
  } else if (in_.flags.skipped) {
    header = in_.flags.detail;
  } else {
    header = "✓ 已确认 " + QString::number(n) + " 个任务";
    // The first action's time stands for the whole batch; the n > 0 test guards the index.
    if (n > 0 && in_.actions[0].executedAt) header += " " + qs(formatShortDateTime(inAppZone(*in_.actions[0].executedAt)));
  }
  head->addWidget(pill(header, true));
  head->addStretch(1);
  if (!disabled) {
    auto* all = button(selection_.all() ? "取消全选" : "全选", "batchSelectAll", theme::ButtonKind::text);
    QObject::connect(all, &QPushButton::clicked, this, [this] { toggleAll(); });
    head->addWidget(all);
  }
  body_->addLayout(head);
  for (int i = 0; i < n; ++i) {
    const ChatAction& a = in_.actions[i];
    // An action without a title, or with an empty one, is listed by its description.
    const std::string title = a.params().value("title", std::string());
    auto* box = new QCheckBox(buttonText(qs(title.empty() ? a.description : title)));
    box->setObjectName(QString("batchItem%1").arg(i));
    box->setChecked(selection_.selected(i));
    QFont f = box->font();
    f.setStrikeOut(!selection_.selected(i));
    box->setFont(f);
    // Connected to clicked, which setChecked() does not emit, so restoring the ticks during a
    // redraw cannot change the selection.
    QObject::connect(box, &QCheckBox::clicked, this, [this, i] { toggle(i); });
    body_->addWidget(box);
  }
  addLeftOutNote(body_, in_.flags.leftOut);
  auto* br = new QHBoxLayout();
  auto* cancel = button("取消", "cardCancel", theme::ButtonKind::outlined);
  cancel->setEnabled(!disabled);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    if (in_.onCancel) in_.onCancel();
  });
  br->addWidget(cancel, 1);
  if (!disabled) {
    auto* skip = button("跳过", "cardSkip", theme::ButtonKind::outlined);
    QObject::connect(skip, &QPushButton::clicked, this, [this] {
      if (in_.onSkip) in_.onSkip();
    });
    br->addWidget(skip, 1);
  }
  // The count follows the selection and not the list: two ticks out of three read "确认 (2)".
  const QString label = !disabled ? "确认 (" + QString::number(selection_.order().size()) + ")"
                                  : (in_.flags.skipped ? in_.flags.detail : "已确认");
  auto* ok = button(label, "cardConfirm", theme::ButtonKind::filled);
  // With nothing ticked there is nothing to send. confirm() tests the same condition, since it can
  // also be called without the button.
  ok->setEnabled(!disabled && !submitting_ && !selection_.order().empty());
  if (!disabled && submitting_) setButtonBusy(ok, true, ok->text(), QColor::fromRgba(theme::kPrimary));
  QObject::connect(ok, &QPushButton::clicked, this, [this] { (void)confirm(); });
  br->addWidget(ok, 1);
  body_->addLayout(br);
}

Future<Unit> BatchActionConfirmCard::confirm() {
  if (in_.flags.disabled || selection_.order().empty()) return Future<Unit>::done(ok());
  // pick() makes a copy at this moment, so ticks changed later do not alter what was passed on.
  return runConfirm(this, submitting_, [this] { render(); }, in_.onConfirm, selection_.pick(in_.actions));
}

// ---------------------------------------------------------------- updates

UpdateConfirmCard::UpdateConfirmCard(Inputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), selection_(static_cast<int>(in_.actions.size())) {
  setObjectName("updateConfirmCard");
  body_ = cardColumn(this, in_.flags.disabled);
  render();
}

void UpdateConfirmCard::toggle(int i) {
  if (in_.flags.disabled) return;
  selection_.toggle(i);
  render();
}

// Refills body_ with a tick, a heading and the changed fields for each action. A finished card
// gets a pill on top with its outcome.
void UpdateConfirmCard::render() {
  clearLayout(body_);
  const bool disabled = in_.flags.disabled;
  if (disabled) {
    // Takes the time from the first action, and no time at all if the list is empty, so that index
    // 0 is never read from an empty list.
    body_->addWidget(pill(confirmedLabel(in_.actions.empty() ? std::nullopt : in_.actions[0].executedAt,
                                         in_.flags.skipped, in_.flags.detail),
                          false));
  }
  for (int i = 0; i < static_cast<int>(in_.actions.size()); ++i) {
    const ChatAction& a = in_.actions[i];
    auto* row = new QHBoxLayout();
    auto* tick = new QCheckBox();
    tick->setObjectName(QString("updateItem%1").arg(i));
    tick->setChecked(selection_.selected(i));
    QObject::connect(tick, &QCheckBox::clicked, this, [this, i] { toggle(i); });
    // Aligned to the top so that the tick stays beside the heading when the lines below make the
    // row tall.
    row->addWidget(tick, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    QLabel* heading = plainLabel(updateItemHeading(a));
    heading->setFont(theme::font(theme::Type::body, 600));
    heading->setWordWrap(true);
    col->addWidget(heading);
    for (const QString& line : updateItemLines(a)) {
      QLabel* l = plainLabel(line);
      l->setWordWrap(true);
      theme::setTextRole(l, theme::TextRole::secondary);
      col->addWidget(l);
    }
    row->addLayout(col, 1);
    body_->addLayout(row);
  }
  addLeftOutNote(body_, in_.flags.leftOut);
  auto* br = new QHBoxLayout();
  auto* cancel = button("取消", "cardCancel", theme::ButtonKind::outlined);
  cancel->setEnabled(!disabled);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    if (in_.onCancel) in_.onCancel();
  });
  br->addWidget(cancel, 1);
  auto* ok = button("确认更新 (" + QString::number(selection_.order().size()) + ")", "cardConfirm",
                    theme::ButtonKind::filled);
  // Disabled when nothing is ticked, when the card is finished and while a confirm is running; the
  // last case also shows the spinner.
  ok->setEnabled(!disabled && !submitting_ && !selection_.order().empty());
  if (!disabled && submitting_) setButtonBusy(ok, true, ok->text(), QColor::fromRgba(theme::kPrimary));
  QObject::connect(ok, &QPushButton::clicked, this, [this] { (void)confirm(); });
  br->addWidget(ok, 1);
  body_->addLayout(br);
}

// Passes the ticked actions in tick order; a finished card or an empty selection resolves without
// calling onConfirm.
Future<Unit> UpdateConfirmCard::confirm() {
  if (in_.flags.disabled || selection_.order().empty()) return Future<Unit>::done(ok());
  return runConfirm(this, submitting_, [this] { render(); }, in_.onConfirm, selection_.pick(in_.actions));
}

// ---------------------------------------------------------------- choice

ChoiceCard::ChoiceCard(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setObjectName("choiceCard");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new chat_style::Box(chat_style::kCardFill, 0);
  outer->addWidget(box);
  body_ = new QVBoxLayout(box);
  body_->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  render();
}

// The first valid choice is final: once selected_ is set, later calls return early, as they do for
// a disabled card or an index outside the list.
void ChoiceCard::choose(int index) {
  if (in_.disabled || selected_ || index < 0 || index >= static_cast<int>(in_.choices.size())) return;
  selected_ = index;
  // Drawn before the callback, so the buttons are already disabled and the choice highlighted when
  // onSelected runs.
  render();
  if (in_.onSelected) in_.onSelected(index, in_.choices[index]);
}

void ChoiceCard::render() {
  clearLayout(body_);
  if (!in_.message.isEmpty()) {
    QLabel* m = plainLabel(in_.message);
    m->setWordWrap(true);
    body_->addWidget(m);
  }
  for (int i = 0; i < static_cast<int>(in_.choices.size()); ++i) {
    const ChoiceOption& o = in_.choices[i];
    auto* b = button(o.label + ". " + o.text, "choiceOption", selected_ == i ? theme::ButtonKind::filled
                                                                              : theme::ButtonKind::outlined);
    // Replaces the shared name given just above, so that each option can be found by its index.
    b->setObjectName(QString("choiceOption%1").arg(i));
    b->setEnabled(!in_.disabled && !selected_);
    QObject::connect(b, &QPushButton::clicked, this, [this, i] { choose(i); });
    body_->addWidget(b);
  }
}

// ---------------------------------------------------------------- analysis

ExpandableAnalysis::ExpandableAnalysis(QString analysis, QWidget* parent)
    : QWidget(parent), analysis_(std::move(analysis)) {
  // The widgets are made once here and render() only changes their text and visibility, so
  // toggling deletes nothing, unlike in the cards above.
  setObjectName("analysis");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* box = new chat_style::Box(chat_style::kAnalysisFill, 0);
  outer->addWidget(box);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  QLabel* head = plainLabel("🤖 AI 分析");
  head->setFont(theme::font(theme::Type::caption, 600));
  col->addWidget(head);
  text_ = plainLabel();
  text_->setObjectName("analysisText");
  text_->setWordWrap(true);
  col->addWidget(text_);
  toggle_ = button({}, "analysisToggle", theme::ButtonKind::text);
  QObject::connect(toggle_, &QPushButton::clicked, this, [this] { toggle(); });
  col->addWidget(toggle_, 0, Qt::AlignHCenter);
  render();
}

void ExpandableAnalysis::toggle() {
  expanded_ = !expanded_;
  render();
}

// Applies expanded_ to the text and the button. For ten lines or fewer the button is hidden and
// the text is whole in either state.
void ExpandableAnalysis::render() {
  text_->setText(analysisShownText(analysis_, expanded_));
  toggle_->setVisible(analysisHasToggle(analysis_));
  toggle_->setText(expanded_ ? "收起 ▲" : "展开更多 ▼");
}

}  // namespace vostrel::app
