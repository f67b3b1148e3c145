/*
 * Draws the assistant's chat page and turns clicks, keys and edits into calls on its model. The
 * state lives in the model: its change signal leads to one redraw that reads everything again and
 * sets the widgets to match. The input field works both ways, pushing each edit to the model and
 * pulling back the value the model settled on. History, settings and file picking finish later, so
 * their callbacks first check that the screen still exists. An event filter on the application
 * offers keys to the mention list before the field gets them.
 */
#include "app/screens/ai/chat_screen.h"

#include <QPointer>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QTimer>
#include <QAbstractButton>
#include <QGridLayout>
#include <QPainterPath>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/channel/plugins.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/nav/task_detail_nav.h"
#include "app/platform/clipboard.h"
#include "app/screens/ai/ai_config.h"
#include "app/screens/ai/chat_style.h"
#include "app/screens/ai/session_history.h"
#include "app/services/op_log.h"
#include "app/state/dev_mode.h"
#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/share_image.h"
#include "app/widgets/status_island.h"
#include "app/widgets/tip_banner.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

using chat_style::qs;

namespace {

const QStringList& chatTips() {
  static const QStringList tips{
      "试试说\"帮我创建一个明天交报告的任务\"", "用 #编号 可以引用已有任务作为父任务",
      "可以说\"把XX移到YY下面\"来调整任务层级", "可以说\"查看本周待办\"来筛选任务",
      "长按 AI 回复中的任务卡片可以查看详情"};
  return tips;
}

// The label picks the look: one that starts with "+" is filled, as "+ 新建" is, and another such as
// "历史" is tonal.
QPushButton* toolbarButton(const QString& label, const char* name) {
  auto* b = new QPushButton(label);
  b->setObjectName(name);
  b->setFont(theme::font(theme::Type::caption, 600));
  theme::setButtonKind(b, label.startsWith('+') ? theme::ButtonKind::filled : theme::ButtonKind::tonal);
  return b;
}

// The sequence number is not shown, so a prepend leaves the kept bubbles alone.
inline constexpr PickControl kPickTools{"ctl-6klPdbUjEnoQJ_AF", "工具面板", &NavPages::chat};
inline constexpr PickControl kPickSend{"ctl-x5t6usL3QUIyHhEj", "发送", &NavPages::chat};
inline constexpr PickControl kPickHistory{"ctl-tpbRi1sbnqNsnIzk", "历史", &NavPages::chat};
inline constexpr PickControl kPickNewSession{"ctl-WFmIWpKAo0xMq_Ta", "新建会话", &NavPages::chat};
inline constexpr PickControl kPickCapsule{"ctl-qW9a3_oQALRQRT20", "会话ID胶囊", &NavPages::chat};

// The fallback when the environment brings no clipboard. It is a function static, so the reference
// handed out stays valid after the call.
platform::Clipboard& systemClipboard() {
  static platform::SystemClipboard clipboard;
  return clipboard;
}

// A tool: its rounded square with the icon and the "LAB" mark, the label under it.
class ToolTile final : public QAbstractButton {
 public:
  // The tile becomes the badge's parent and so owns it. The square spans 12 to 68 across the 80
  // wide tile; the badge's right edge lands at 74, which is 6 past the square and still inside the
  // tile.
  ToolTile(const ChatTool& tool, QWidget* badge) : tool_(tool) {
    setObjectName("chatToolTile");
    setText(tool.label);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(12));
    setFixedSize(80, 92);
    if (badge) {
      badge->setParent(this);
      badge->adjustSize();
      badge->move(kSquareLeft + kSquare - badge->width() + 6, 0);
      // Without this a click on the badge would stop there and not reach the tile.
      badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  static constexpr int kSquare = 56;
  static constexpr int kSquareLeft = (80 - kSquare) / 2;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(kSquareLeft, 6, kSquare, kSquare);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(tool_.background));
    p.drawRoundedRect(square, theme::kRadiusSheet, theme::kRadiusSheet);
    const qreal icon = 26;
    icons::paint(p, icons::Icon::fileUpload,
                 QRectF(square.center().x() - icon / 2, square.center().y() - icon / 2, icon, icon),
                 QColor::fromRgba(chat_style::kToolIcon));
    p.setPen(palette().color(QPalette::WindowText));
    // The label starts at 66, which is 4 under the square, and its height of 26 takes it down to
    // the tile's bottom edge at 92. A label wider than the tile is cut with an ellipsis.
    const QRect label(0, 6 + kSquare + 4, width(), height() - kSquare - 10);
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }

 private:
  ChatTool tool_;
};

// Adds the selection state to the bubble's own signature, so that selecting a message changes the
// string even though the message is the same. A selected message in selection mode ends in "|s|m",
// and an unselected one outside it in "|-|-".
std::string signatureOf(const ChatMessage& m, bool selected, bool selecting) {
  return bubbleSignature(m) + (selected ? "|s" : "|-") + (selecting ? "|m" : "|-");
}
}  // namespace

// ---------------------------------------------------------------- the input

MentionInput::MentionInput(ChatScreenModel& model, QWidget* parent) : QPlainTextEdit(parent), model_(model) {
  setObjectName("chatInput");
  setPlaceholderText("直接描述要做的任务，如\"明天交报告\"");
  setTabChangesFocus(true);
  setFixedHeight(56);
  // Caret moves are sent as well as text changes, since the model must also see a caret that
  // enters a mention without any edit.
  connect(this, &QPlainTextEdit::textChanged, this, [this] { push(); });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { push(); });
}

// Sends the field's text and selection to the model as one value and compares the answer. The
// guard stops the changes made by `pull` and `formatPills` from coming back here as if the user
// had typed them.
void MentionInput::push() {
  if (guard_) return;
  const QTextCursor c = textCursor();
  // The anchor is the end of the selection that stays put. After dragging from 8 back to 3, the
  // start is 3, the end is 8 and the base is 8.
  ChatInputValue v{toPlainText(), c.selectionStart(), c.selectionEnd(), c.anchor()};
  const ChatInputValue back = model_.onInputChanged(v);
  // A different answer means the model cut a mention or moved the caret, so the field takes that
  // value. Otherwise only the colours are renewed, which leaves the user's selection alone.
  if (!(back == v)) pull();
  else formatPills();
}

void MentionInput::pull() {
  const ChatInputValue& v = model_.input().value();
  guard_ = true;
  // Setting the text resets the caret and the undo history, so it is done only when the text
  // really differs, and the caret is placed after it.
  if (toPlainText() != v.text) setPlainText(v.text);
  QTextCursor c = textCursor();
  // The model may hold a base outside the text; a base of -1 becomes 0, and one past the end
  // becomes the end.
  c.setPosition(std::clamp(v.base, 0, static_cast<int>(v.text.size())));
  setTextCursor(c);
  guard_ = false;
  formatPills();
}

// The pill runs: blue, medium, at 0.92 of the field's size; the box is painted behind them.
void MentionInput::formatPills() {
  // Applying a format also makes the document report a text change, which would call `push` and
  // come straight back here.
  guard_ = true;
  QTextCursor all(document());
  all.select(QTextCursor::Document);
  QTextCharFormat plain;
  plain.setForeground(palette().text());
  plain.setFontWeight(QFont::Normal);
  // A font sized in pixels reports a point size of -1, so 10 stands in and the 0.92 factor below
  // still has a positive size to work on.
  plain.setFontPointSize(font().pointSizeF() > 0 ? font().pointSizeF() : 10);
  all.setCharFormat(plain);
  // The search moves on past each part, so equal mentions get their own ranges. In "#3 a #3 a" the
  // first takes 0 to 4, the space between them 4 to 5, and the second 5 to 9.
  qsizetype at = 0;
  const QString text = toPlainText();
  for (const Segment& s : model_.input().segments()) {
    // Plain text parts are looked up too, although they get no format: they push the search
    // forward, so that a "#3 a" typed as plain text before a mention is not taken for it.
    const QString part = s.type == "task_ref" ? ChatMentionController::mentionText(s) : qs(s.text.value_or(""));
    const qsizetype k = text.indexOf(part, at);
    if (k < 0 || part.isEmpty()) continue;
    at = k + part.size();
    if (s.type != "task_ref") continue;
    QTextCursor c(document());
    c.setPosition(static_cast<int>(k));
    c.setPosition(static_cast<int>(at), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(QColor::fromRgba(chat_style::kMentionText));
    f.setFontWeight(QFont::Medium);
    f.setFontPointSize(plain.fontPointSize() * 0.92);
    c.setCharFormat(f);
  }
  guard_ = false;
  viewport()->update();
}

void MentionInput::keyPressEvent(QKeyEvent* e) {
  // Enter sends and is not passed on, so it adds no line break; with Shift held it falls through
  // to the base class and breaks the line.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
    if (onSubmit) onSubmit();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void MentionInput::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  if (onFocusChanged) onFocusChanged();
}

void MentionInput::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  if (onFocusChanged) onFocusChanged();
}

void MentionInput::paintEvent(QPaintEvent* e) {
  {
    // The boxes go down first, so the base class draws the text over them. The inner block ends
    // this painter before the base class opens its own on the same viewport, as a widget can have
    // only one active painter at a time.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(chat_style::kMentionPill));
    qsizetype at = 0;
    const QString text = toPlainText();
    // Follows the same search as `formatPills`; the two must change together, or the boxes and the
    // coloured runs would drift apart.
    for (const Segment& s : model_.input().segments()) {
      const QString part = s.type == "task_ref" ? ChatMentionController::mentionText(s) : qs(s.text.value_or(""));
      const qsizetype k = text.indexOf(part, at);
      if (k < 0 || part.isEmpty()) continue;
      at = k + part.size();
      if (s.type != "task_ref") continue;
      QTextCursor a(document());
      a.setPosition(static_cast<int>(k));
      QTextCursor b(document());
      b.setPosition(static_cast<int>(at));
      const QRect ra = cursorRect(a), rb = cursorRect(b);
      // The box is drawn only when both ends of the mention are on one line. A mention that wraps
      // keeps its text colour but gets no box.
      if (ra.top() == rb.top()) p.drawRoundedRect(QRect(ra.left(), ra.top(), rb.left() - ra.left(), ra.height()), 4, 4);
    }
  }
  QPlainTextEdit::paintEvent(e);
}

// ---------------------------------------------------------------- the tool menu

namespace {
// Painted, as the application's label style would recolour a label's text.
class PlainLabBadge final : public QLabel {
 public:
  PlainLabBadge() {
    setObjectName("labBadge");
    setTextFormat(Qt::PlainText);
    setText("LAB");
    setFont(theme::font(9, 700));
    const QFontMetrics fm(font());
    // The text is centred, so the extra 8 leaves 4 on each side and the extra 2 leaves 1 above and
    // below.
    setFixedSize(fm.horizontalAdvance(text()) + 8, fm.height() + 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(chat_style::kLabBadge));
    p.drawRoundedRect(rect(), 4, 4);
    p.setPen(QColor::fromRgba(theme::kOnPrimary));
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};
}  // namespace

QWidget* plainLabBadge() { return new PlainLabBadge(); }

// Lays the tools out four to a row, so the tool at index 5 goes to row 1, column 1. The equal
// column stretch holds a single tool in the first quarter instead of the middle.
ChatToolMenu::ChatToolMenu(std::vector<ChatTool> tools, std::function<QWidget*()> labBadge, QWidget* parent)
    : QWidget(parent), tools_(std::move(tools)) {
  setObjectName("chatToolMenu");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceL);
  auto* area = new QWidget();
  area->setFixedHeight(100);
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, theme::kSpaceS, 0, 0);
  for (int i = 0; i < 4; ++i) grid->setColumnStretch(i, 1);
  for (int i = 0; i < static_cast<int>(tools_.size()); ++i) {
    // Only a tool marked as lab gets a badge: the caller's own when a maker is given, else the
    // plain one.
    QWidget* badge = tools_[i].lab ? (labBadge ? labBadge() : plainLabBadge()) : nullptr;
    auto* tile = new ToolTile(tools_[i], badge);
    connect(tile, &QAbstractButton::clicked, this, [this, i] { run(i); });
    grid->addWidget(tile, i / 4, i % 4, Qt::AlignHCenter | Qt::AlignTop);
  }
  col->addWidget(area);
}

// The index is checked against the list, and the action is copied out before the sheet closes, so
// running it needs nothing more from this menu. Closing first also means that whatever the action
// opens does not appear under the sheet.
void ChatToolMenu::run(int index) {
  if (index < 0 || index >= static_cast<int>(tools_.size())) return;
  const std::function<void()> action = tools_[index].action;
  if (Sheet* sheet = Sheet::of(this)) sheet->close();
  if (action) action();
}

// ---------------------------------------------------------------- the screen

ChatScreen::ChatScreen(ChatScreenEnv env, ChatScreenModel::Deps deps, const ChatScreenModel::Arguments& args,
                       QWidget* parent)
    : QWidget(parent), env_(std::move(env)), model_(std::make_unique<ChatScreenModel>(std::move(deps))) {
  setObjectName("chatScreen");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(chat_style::kPageBackground));
  setPalette(pal);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The spinner and the page share the root layout, and `redraw` shows exactly one of them,
  // depending on whether the model is still initialising.
  spinner_ = new BusySpinner(32);
  spinner_->setObjectName("chatInitializing");
  root->addWidget(spinner_, 1, Qt::AlignCenter);
  auto* content = new QWidget();
  page_ = new PickMissAbsorber(content);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  root->addWidget(page_, 1);

  // This makes two bars, the normal one and the one for selection. Both go into the column, and
  // `redraw` swaps them, so they take the same place.
  buildToolbar();
  col->addWidget(toolbar_);
  col->addWidget(selectionBar_);

  banner_ = new chat_style::Box(chat_style::kBanner, 0, 0);
  banner_->setObjectName("successBanner");
  auto* br = new QHBoxLayout(banner_);
  br->addWidget(icons::view(icons::Icon::check, QColor::fromRgba(theme::kSuccess), theme::kIconSize));
  bannerText_ = plainLabel();
  bannerText_->setObjectName("successBannerText");
  theme::setTextRole(bannerText_, theme::TextRole::success);
  br->addWidget(bannerText_, 1);
  auto* closeBanner = new QPushButton("✕");
  closeBanner->setObjectName("successBannerClose");
  theme::setButtonKind(closeBanner, theme::ButtonKind::textNeutral);
  connect(closeBanner, &QPushButton::clicked, this, [this] { model_->dismissBanner(); });
  br->addWidget(closeBanner);
  col->addWidget(banner_);

  // The tips need both a way to read settings and timers; without either, the page simply has no
  // banner.
  if (env_.readSetting && env_.timers) {
    TipBannerOptions tips;
    tips.tips = chatTips();
    tips.read = env_.readSetting;
    tips.write = env_.writeSetting;
    tips.timers = env_.timers;
    col->addWidget(new TipBanner(tips));
  }

  noKeyCard_ = new chat_style::Box(chat_style::kNoKeyCard, 0);
  noKeyCard_->setObjectName("noApiKeyCard");
  // The whole card opens the settings, the chevron too.
  noKeyCard_->setCursor(Qt::PointingHandCursor);
  // Clicks on the card arrive through `eventFilter`, which opens the settings on release.
  noKeyCard_->installEventFilter(this);
  auto* nk = new QHBoxLayout(noKeyCard_);
  nk->addWidget(icons::view(icons::Icon::warning, QColor::fromRgba(theme::kOrange700), theme::kIconSize));
  auto* nkText = new QVBoxLayout();
  QLabel* nkTitle = plainLabel("尚未配置 AI 模型");
  nkTitle->setFont(theme::font(theme::Type::body, 500));
  nkText->addWidget(nkTitle);
  QLabel* nkHint = plainLabel("点击设置 API Key 以启用智能助手");
  theme::setTextRole(nkHint, theme::TextRole::secondary);
  nkText->addWidget(nkHint);
  nk->addLayout(nkText, 1);
  auto* nkOpen = new QPushButton("›");
  nkOpen->setObjectName("noApiKeyOpen");
  theme::setButtonKind(nkOpen, theme::ButtonKind::textNeutral);
  // The chevron is a button and takes its own mouse events, so the card's filter does not see them
  // and it needs this connection.
  connect(nkOpen, &QPushButton::clicked, this, [this] { openSettings(); });
  nk->addWidget(nkOpen);
  col->addWidget(inContentColumn(noKeyCard_));

  shareCard_ = new QWidget();
  // The slot starts empty. `redraw` puts the card in when the session first has one to show, and
  // uses the empty slot as the sign that it has not been built.
  shareSlot_ = new QVBoxLayout(shareCard_);
  shareSlot_->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceS, 0);
  col->addWidget(inContentColumn(shareCard_));

  list_ = new ChatMessageList();
  // Above the first message: a small spinner while an older page loads, else the end of the history.
  historyRow_ = new QWidget();
  historyRow_->setObjectName("historyRow");
  auto* hr = new QHBoxLayout(historyRow_);
  hr->setContentsMargins(0, theme::kSpaceS, 0, theme::kSpaceS);
  historySpinner_ = new BusySpinner(20);
  historySpinner_->setObjectName("historyLoading");
  hr->addWidget(historySpinner_, 0, Qt::AlignCenter);
  historyEnd_ = plainLabel("没有更多消息了");
  historyEnd_->setObjectName("historyEndRow");
  historyEnd_->setAlignment(Qt::AlignCenter);
  historyEnd_->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(historyEnd_, theme::TextRole::tertiary);
  hr->addWidget(historyEnd_, 1);
  list_->setHeader(historyRow_);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { model_->onScroll(v); });
  // A tap on the messages that no control takes puts the field's focus away, except in pick mode.
  connect(list_, &ChatMessageList::emptyTap, this, [this] {
    if (PickModeScope::of(this)) return;
    model_->kbdLog("dismiss tap", inputHasFocus());
    if (input_->hasFocus()) input_->clearFocus();
  });
  col->addWidget(list_, 1);
  // A resize rebuilds the rows only when the bubble width limit changes. That limit is three
  // quarters of the column but at least 200: a column of 800 gives 600, and at 266 or less it
  // stays at 200, so narrowing further does no work.
  connect(list_, &ChatMessageList::resized, this, [this] {
    if (userBubbleCap() != bubbleCap_) syncMessages();
  });

  empty_ = new QWidget();
  empty_->setObjectName("chatEmpty");
  auto* ev = new QVBoxLayout(empty_);
  ev->addStretch(1);
  QWidget* icon = icons::view(icons::Icon::chatBubble, QColor::fromRgba(theme::kGrey300), 64);
  icon->setObjectName("chatEmptyIcon");
  ev->addWidget(icon, 0, Qt::AlignHCenter);
  QLabel* e1 = plainLabel("开始与 AI 对话");
  e1->setFont(theme::font(theme::Type::title));
  e1->setAlignment(Qt::AlignCenter);
  theme::setTextRole(e1, theme::TextRole::tertiary);
  ev->addWidget(e1);
  QLabel* e2 = plainLabel("输入任务相关的任何问题");
  e2->setAlignment(Qt::AlignCenter);
  theme::setTextRole(e2, theme::TextRole::tertiary);
  ev->addWidget(e2);
  ev->addStretch(1);
  col->addWidget(empty_, 1);

  buildInput();
  col->addWidget(inContentColumn(fileCard_));
  col->addWidget(inContentColumn(mentions_));
  auto* inputRow = new QWidget();
  inputRow->setObjectName("chatInputRow");
  auto* ir = new QHBoxLayout(inputRow);
  ir->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  ir->addWidget(pick(kPickTools, plus_), 0, Qt::AlignBottom);
  ir->addWidget(input_, 1);
  ir->addWidget(pick(kPickSend, send_), 0, Qt::AlignBottom);
  col->addWidget(inContentColumn(inputRow));

  connect(model_.get(), &ChatScreenModel::changed, this, [this] { redraw(); });
  connect(model_.get(), &ChatScreenModel::scrollToEnd, this, [this](bool animated) { scrollToEnd(animated); });
  connect(model_.get(), &ChatScreenModel::snack, this,
          [this](const QString& text, int ms) { showAppSnackBar(this, text, {std::nullopt, ms}); });
  connect(model_.get(), &ChatScreenModel::openTask, this, [this](const Task& t) {
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(taskDetailRoute(t));
  });
  // While messages are selected, going back only ends the selection and answers true for handled.
  // Otherwise it answers false and leaves the step to others. The state is read before the mode is
  // left, so the log line tells what held when the user went back.
  new BackHandler(this, [this] {
    const bool canPop = !model_->selectionMode();
    model_->kbdLog("pop invoked", inputHasFocus(),
                   std::string("didPop=") + (canPop ? "true" : "false") + " canPop=" + (canPop ? "true" : "false"));
    if (canPop) return false;
    model_->exitSelectionMode();
    return true;
  });
  // The filter sits on the application because the key press goes to the focused field, not to
  // this screen.
  qApp->installEventFilter(this);
  // Starting comes after the signals are connected and the widgets built, since a change reported
  // during the start runs `redraw`, which touches nearly every widget. The redraw that follows
  // shows the first state even if the start reports nothing.
  model_->start(args);
  redraw();
}

ChatScreen::~ChatScreen() {
  qApp->removeEventFilter(this);
  // The field loses its focus as the children go, after the model.
  input_->onFocusChanged = nullptr;
  // The model is a member, so it is destroyed before the base class deletes the child widgets that
  // refer to it. It is closed here, while both it and the widgets still exist.
  model_->close();
}

void ChatScreen::buildToolbar() {
  toolbar_ = new chat_style::Box(theme::kSurface, 0, 0);
  toolbar_->setObjectName("chatToolbar");
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, theme::kSpaceS, theme::kSpaceXS);
  // Opened over another page (from a task or a notice) the chat is a pushed page and gets the
  // bar's back control; as the assistant tab it has none.
  back_ = makeBackButton(toolbar_);
  // Hidden until `showEvent` has found out whether the screen was pushed over another page.
  back_->hide();
  row->addWidget(back_);
  auto* history = toolbarButton("历史", "historyButton");
  connect(history, &QPushButton::clicked, this, [this] { openSessionHistory(); });
  row->addWidget(pick(kPickHistory, history));
  auto* fresh = toolbarButton("+ 新建", "newSessionButton");
  connect(fresh, &QPushButton::clicked, this, [this] { (void)model_->onNewSession(); });
  row->addWidget(pick(kPickNewSession, fresh));
  auto* island = new StatusIsland(model_->island(), StatusIslandStyle::assistant(), true, true);
  row->addWidget(island);
  ringSlot_ = new QWidget();
  ringSlot_->setObjectName("capsuleRingSlot");
  auto* ringRow = new QHBoxLayout(ringSlot_);
  ringRow->setContentsMargins(0, 0, 0, 0);
  row->addWidget(ringSlot_);
  row->addStretch(1);
  sessionTitle_ = elidedLabel();
  sessionTitle_->setObjectName("sessionTitle");
  sessionTitle_->setFont(theme::font(11));
  sessionTitle_->setAlignment(Qt::AlignCenter);
  row->addWidget(sessionTitle_, 2);
  capsule_ = new QPushButton();
  capsule_->setObjectName("sessionIdCapsule");
  capsule_->setFont(theme::font(11, 500));
  theme::setChip(capsule_);
  // A short tap copies the summary and a completed hold copies the JSON. Both check the session
  // when they run, not when the button is built, because the session comes and goes during the
  // screen's life.
  if (env_.timers) {
    LongPressCountdownOptions o;
    o.onTap = [this] {
      if (!model_->session()) return;
      QGuiApplication::clipboard()->setText(model_->sessionSummaryText());
      showAppSnackBar(this, QStringLiteral("已复制会话摘要"), {std::nullopt, 1000});
    };
    o.onComplete = [this] {
      if (!model_->session()) return;
      QGuiApplication::clipboard()->setText(model_->sessionJsonText());
      showAppSnackBar(this, QStringLiteral("已复制会话 JSON"), {std::nullopt, 1000});
    };
    // The ring stands while the hold runs; the countdown's own notices set and clear it.
    o.onCountdownChanged = [this](bool running, CountdownController& c) {
      // The old ring goes first in either case, so a restarted hold never shows two. Hiding it and
      // clearing its parent take it out of the toolbar at once, while `deleteLater` leaves its
      // destruction to the event loop, after this callback has returned.
      if (ring_) {
        ring_->hide();
        ring_->setParent(nullptr);
        ring_->deleteLater();
        ring_ = nullptr;
      }
      if (!running) return;
      ring_ = LongPressCountdown::buildRing(c, true, 20, 2);
      ring_->setObjectName("capsuleCountdownRing");
      ringSlot_->layout()->addWidget(ring_);
      ring_->show();  // a visible toolbar does not show what joins it later
    };
    row->addWidget(pick(kPickCapsule, new LongPressCountdown(capsule_, *env_.timers, o)));
  } else {
    // Without timers the capsule still shows the id but has no tap or hold action.
    row->addWidget(pick(kPickCapsule, capsule_));
  }

  selectionBar_ = new chat_style::Box(theme::kSurface, 0, 0);
  selectionBar_->setObjectName("selectionBar");
  auto* sr = new QHBoxLayout(selectionBar_);
  auto* cancel = new QPushButton("← 取消");
  cancel->setObjectName("selectionCancel");
  theme::setButtonKind(cancel, theme::ButtonKind::text);
  connect(cancel, &QPushButton::clicked, this, [this] { model_->exitSelectionMode(); });
  sr->addWidget(cancel);
  sr->addStretch(1);
  selectionCount_ = plainLabel();
  selectionCount_->setObjectName("selectionCount");
  selectionCount_->setFont(theme::font(theme::Type::title, 700));
  sr->addWidget(selectionCount_);
  sr->addStretch(1);
  copyButton_ = new QPushButton("📋 复制");
  copyButton_->setObjectName("selectionCopy");
  theme::setButtonKind(copyButton_, theme::ButtonKind::text);
  connect(copyButton_, &QPushButton::clicked, this, [this] {
    // The order matters: the count and the text are read while the selection still stands, and the
    // mode is left last.
    const int n = model_->selectedCount();
    if (n == 0) return;
    QGuiApplication::clipboard()->setText(model_->selectedMessagesText());
    showAppSnackBar(this, "已复制 " + QString::number(n) + " 条消息");
    model_->exitSelectionMode();
  });
  sr->addWidget(copyButton_);
}

void ChatScreen::buildInput() {
  fileCard_ = new chat_style::Box(theme::kSurface, chat_style::kCardEdge);
  fileCard_->setObjectName("pendingFileCard");
  auto* fr = new QHBoxLayout(fileCard_);
  fr->addWidget(plainLabel("📄"));
  fileName_ = plainLabel();
  fileName_->setObjectName("pendingFileName");
  fr->addWidget(fileName_, 1);
  auto* close = new QPushButton("✕");
  close->setObjectName("pendingFileClose");
  theme::setButtonKind(close, theme::ButtonKind::textNeutral);
  connect(close, &QPushButton::clicked, this, [this] { model_->clearPendingFile(); });
  fr->addWidget(close);

  mentions_ = new QListWidget();
  mentions_->setObjectName("mentionList");
  mentions_->setMaximumHeight(200);
  connect(mentions_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The row in the list is also the index into the model's candidates, as `redraw` adds them in
    // the same order. The pull then shows the inserted mention, and the focus returns to the field
    // because the click may have taken it to the list.
    model_->selectMention(mentions_->row(item));
    input_->pull();
    input_->setFocus();
  });

  plus_ = new QPushButton("+");
  plus_->setObjectName("toolMenuButton");
  theme::setButtonKind(plus_, theme::ButtonKind::tonal);
  plus_->setStyleSheet("QPushButton{font-size:22px;padding:0px;border-radius:18px;}");
  plus_->setFixedSize(36, 36);
  connect(plus_, &QPushButton::clicked, this, [this] {
    if (!model_->selectionMode()) showToolMenu();
  });
  input_ = new MentionInput(*model_);
  input_->onFocusChanged = [this] { model_->kbdLog("focus", inputHasFocus()); };
  input_->onSubmit = [this] {
    (void)model_->sendMessage();
    // Sending changes the input held by the model, not the field itself, so the field must be told
    // to take the new value. The send button does the same.
    input_->pull();
  };
  send_ = new QPushButton("➤");
  send_->setObjectName("sendButton");
  theme::setButtonKind(send_, theme::ButtonKind::filled);
  send_->setStyleSheet("QPushButton{font-size:18px;padding:0px;border-radius:22px;}");
  send_->setFixedSize(44, 44);

  connect(send_, &QPushButton::clicked, this, [this] {
    (void)model_->sendMessage();
    input_->pull();
  });
}

// Wraps a control so that pick mode can address it, using the environment's clipboard if there is
// one. A child whose minimum and maximum sizes are equal passes that size on to the wrapper; the
// 44 by 44 send button gets a wrapper of 44 by 44.
QWidget* ChatScreen::pick(PickControl control, QWidget* child) {
  auto* target = new PickTarget(control, child, {}, env_.clipboard ? *env_.clipboard : systemClipboard());
  // A round button keeps its size: the target's hints are the child's hints, not its fixed size.
  if (child->minimumSize() == child->maximumSize()) target->setFixedSize(child->minimumSize());
  return target;
}

// The action calls the screen, not the menu, because it runs after the menu's sheet has been
// closed.
std::vector<ChatTool> ChatScreen::chatTools() {
  return {ChatTool{"上传文件", "upload_file", chat_style::kToolTile, true, [this] { uploadFile(); }}};
}

// The sheet is shown on the window and not on this screen, so it covers the whole window.
void ChatScreen::showToolMenu() {
  if (model_->selectionMode()) return;
  QWidget* host = window();
  (void)Sheet::show(host, new ChatToolMenu(chatTools(), env_.labBadge));
}

// The picker answers later through a callback. By then the screen may have been closed, or the
// user may have chosen nothing, and in both cases the answer is dropped.
void ChatScreen::uploadFile() {
  if (!env_.files) return;
  QPointer<ChatScreen> self(this);
  env_.files->pickFile(this, "上传文件", {"txt", "json", "md", "xlsx", "log", "csv"},
                       [self](std::optional<QString> path) {
                         if (!self || !path) return;
                         (void)self->model_->attachFile(path->toStdString());
                       });
}

// Serves two purposes: it makes the card without a key act as a button, and it gives the open
// mention list the first go at its keys. Returning true stops the event here; everything else goes
// on to its usual receiver.
bool ChatScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == noKeyCard_ && event->type() == QEvent::MouseButtonPress) {
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  }
  if (watched == noKeyCard_ && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    // The release counts only inside the card, so pressing and then dragging off it cancels the
    // click.
    if (e->button() == Qt::LeftButton && noKeyCard_->rect().contains(e->position().toPoint())) openSettings();
    // The release is taken whichever button it was. This filter is installed on both the card and
    // the application, and answering true ends the delivery, so one click opens the settings once.
    return true;
  }
  // The mention list's keys, ahead of the field, only while this screen shows.
  if (event->type() == QEvent::KeyPress && isVisible() && model_->mentionListShown()) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Repeats from a held key are not offered to the list, so holding an arrow moves the choice by
    // one step.
    if (!k->isAutoRepeat()) {
      std::optional<ChatScreenModel::MentionKey> key;
      switch (k->key()) {
        case Qt::Key_Up: key = ChatScreenModel::MentionKey::up; break;
        case Qt::Key_Down: key = ChatScreenModel::MentionKey::down; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select: key = ChatScreenModel::MentionKey::enter; break;
        case Qt::Key_Escape: key = ChatScreenModel::MentionKey::escape; break;
        default: break;
      }
      // The key is taken only if the model used it. With the list open, Enter can thus pick a task
      // before the field would send the message; a key the model turns down still reaches the
      // field.
      if (key && model_->handleMentionKey(*key)) {
        input_->pull();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChatScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A page is shown before its route is on the stack; look once the push has settled.
  QTimer::singleShot(0, this, [this] {
    Navigator* nav = Navigator::of(this);
    // The back control needs more than one page on the stack and this screen on top, either as the
    // page itself or somewhere inside it. At a depth of 1 there is nothing to go back to and it
    // stays hidden.
    QWidget* top = nav && nav->depth() > 1 ? nav->topWidget() : nullptr;
    back_->setVisible(top && (top == this || top->isAncestorOf(this)));
  });
  // A widget is shown again each time its page returns, so the flag keeps these two lines to the
  // first time.
  if (!insetLogged_) {
    insetLogged_ = true;
    model_->kbdLog("platform", inputHasFocus(), "platform=" + QSysInfo::productType().toStdString() + " isWeb=false");
    model_->kbdLog("inset", inputHasFocus());
  }
  redraw();
}

bool ChatScreen::inputHasFocus() const { return input_ && input_->hasFocus(); }

ChatMessageBubble* ChatScreen::bubble(const std::string& id) const { return list_->bubble(id); }

// Three quarters of the conversation's width, which on a desktop window is its content column.
int ChatScreen::userBubbleCap() const { return std::max(200, list_->column().width() * 3 / 4); }


// Gathers what one bubble needs from the message and the current mode. The callbacks hold the
// model's pointer and copies of ids, not references to the message, since the message list can
// change while the bubble is on screen.
ChatMessageBubble::Inputs ChatScreen::bubbleInputs(const ChatMessage& m, int index) {
  ChatMessageBubble::Inputs in;
  in.message = m;
  ChatScreenModel* model = model_.get();
  in.onTaskTap = [model](const std::string& uuid) { (void)model->navigateToTaskDetail(uuid); };
  in.onExecuteActions = [model](const std::string& id, const std::vector<ChatAction>& actions) {
    return model->executeActions(id, actions).map([](const auto&) { return Result<Unit>(Unit{}); });
  };
  in.onCancelActions = [model](const std::string& id) { model->cancelActions(id); };
  in.onSkipStep = [model](const std::string& id) { (void)model->skipStep(id); };
  in.onCancelMultiStep = [model] { model->cancelMultiStep(); };
  in.onSuggestCreate = [model](const std::string& id, const std::string& title) {
    model->beginSuggestCreate(id, title);
  };
  in.maxWidth = userBubbleCap();
  in.isSelected = model_->selectedMessageIds().count(m.id) != 0;
  const std::string id = m.id;
  // The two gestures exclude each other: in selection mode a tap toggles the message, and outside
  // it a long press starts the mode with this message.
  if (model_->selectionMode()) {
    in.onTap = [model, id] { model->toggleSelection(id); };
  } else {
    in.onLongPress = [model, id] { model->enterSelectionMode(id); };
  }
  // The index counts from 0 and the number shown counts from 1, so the first message is number 1.
  in.sequenceNumber = index + 1;
  // Missing preferences or a value that was never stored both count as off.
  in.showSequenceNumber = env_.prefs && env_.prefs->getBool(DevModeNotifier::kKey).value_or(false);
  in.core = env_.core;
  return in;
}

// Turns the messages into rows of id, signature, card flag and estimated height, and hands them to
// the list with a function that makes a bubble's inputs on demand. Anything that changes how a
// bubble looks must show in its signature, or the list has no way to tell from the row.
void ChatScreen::syncMessages() {
  const auto& messages = model_->messages();
  std::vector<ChatMessageList::Row> rows;
  rows.reserve(messages.size());
  const int width = std::max(200, list_->column().width());
  // A user bubble built for another width takes the new cap.
  bubbleCap_ = userBubbleCap();
  // The width limit joins the signature, so a column that goes from 800 to 640 turns "|cap600"
  // into "|cap480" for each row.
  const std::string cap = "|cap" + std::to_string(bubbleCap_);
  for (const ChatMessage& m : messages) {
    const bool selected = model_->selectedMessageIds().count(m.id) != 0;
    // The row's flag is true only for a message that has a card which is not disabled.
    const CardPlan plan = planCards(m);
    rows.push_back({m.id, signatureOf(m, selected, model_->selectionMode()) + cap,
                    plan.kind != CardKind::none && !plan.flags.disabled, estimateBubbleHeight(m, width)});
  }
  // The function finds a message by its row number when it is called, so the rows must match the
  // model's messages one to one and in the same order.
  list_->setRows(std::move(rows), [this](int i) { return bubbleInputs(model_->messages()[i], i); });
}

// Sets the widgets from the model's current state without asking what changed. It runs after each
// change the model reports and on each show, so every step must bear being repeated.
void ChatScreen::redraw() {
  ChatScreenModel& m = *model_;
  spinner_->setVisible(m.isInitializing());
  page_->setVisible(!m.isInitializing());
  toolbar_->setVisible(!m.selectionMode());
  selectionBar_->setVisible(m.selectionMode());
  selectionCount_->setText(QString::number(m.selectedCount()));
  copyButton_->setEnabled(m.selectedCount() > 0);
  const bool hasSession = m.session().has_value();
  sessionTitle_->setVisible(hasSession);
  capsule_->setVisible(hasSession);
  if (hasSession) {
    const auto& session = *m.session();
    // An untitled session shows "新会话". For the mark added below, a title "买牛奶" with a shared text
    // "买牛奶和面包" shows as "买牛奶…", while a shared text equal to the title adds nothing.
    QString title = session.title.empty() ? QStringLiteral("新会话") : qs(session.title);
    // A title taken from the start of a shared chat says that the chat goes on.
    if (session.shareCard && session.shareCard->text.size() > session.title.size() && !session.title.empty() &&
        session.shareCard->text.starts_with(session.title))
      title += QStringLiteral("…");
    sessionTitle_->setText(title);
    capsule_->setText(qs(m.session()->displayId()));
  }
  banner_->setVisible(m.successBanner().has_value());
  bannerText_->setText(qs(m.successBanner().value_or("")));
  noKeyCard_->setVisible(!m.hasApiKey());
  const bool share = m.showShareCard() && hasSession && m.session()->shareCard;
  // The card is built once, when the slot is still empty; later redraws only show or hide it.
  // Building it on each pass would throw away whatever state the widget holds.
  if (share && shareSlot_->count() == 0) {
    ChatScreenModel* model = model_.get();
    shareSlot_->addWidget(new ShareCardWidget(
        qs(m.session()->shareCard->text), [model] { (void)model->deleteShareCard(); },
        [this, model](const QString& t) {
          (void)model->sendShareCard(t);
          input_->pull();
        }));
  }
  shareCard_->setVisible(share);
  const bool any = !m.messages().empty();
  list_->setVisible(any);
  empty_->setVisible(!any);
  // Shown while an older page loads or once the history is used up. With more to load and nothing
  // loading, the row is hidden, so the end text never appears too early.
  historyRow_->setVisible(m.isLoadingMore() || !m.hasMoreHistory());
  historySpinner_->setVisible(m.isLoadingMore());
  historyEnd_->setVisible(!m.isLoadingMore());
  syncMessages();
  fileCard_->setVisible(m.pendingFile().has_value());
  if (m.pendingFile()) fileName_->setText(qs(m.pendingFile()->fileName.value_or("未知文件")));
  mentions_->setVisible(m.mentionListShown());
  // The entries are made anew on each redraw, also when the list is hidden, which leaves it empty
  // once the candidates are gone.
  mentions_->clear();
  for (int i = 0; i < static_cast<int>(m.mentionCandidates().size()); ++i) {
    const Task& t = m.mentionCandidates()[i];
    auto* item = new QListWidgetItem(qs(t.displayIdLabel()) + "  " + qs(t.title()));
    mentions_->addItem(item);
  }
  // Clearing the list loses its current row, so the model's choice is set again after the entries
  // are in.
  if (m.mentionListShown()) mentions_->setCurrentRow(m.mentionIndex());
  const bool selecting = m.selectionMode();
  // During selection the field is read-only, not disabled, so its text can still be read and
  // selected while the buttons beside it are off.
  input_->setReadOnly(selecting);
  plus_->setEnabled(!selecting);
  send_->setEnabled(!m.isLoading() && !selecting);
  // Disabled while it answers, so the arc takes the primary colour on the grey face.
  setButtonBusy(send_, m.isLoading(), QStringLiteral("➤"), QColor::fromRgba(theme::kPrimary));
}

void ChatScreen::scrollToEnd(bool animated) {
  QPointer<ChatScreen> self(this);
  // After the frame, when the new bubbles have their height.
  QTimer::singleShot(0, this, [self, animated] {
    if (!self) return;
    QScrollBar* bar = self->list_->verticalScrollBar();
    // The list settles its rows before the maximum is read, as the end depends on their heights.
    self->list_->settle();
    if (!animated) {
      bar->setValue(bar->maximum());
      return;
    }
    // The animation belongs to the screen, so closing the screen midway ends it too; if it runs to
    // its end, it deletes itself.
    auto* a = new QPropertyAnimation(bar, "value", self);
    a->setDuration(300);
    a->setEasingCurve(QEasingCurve::OutCubic);
    a->setEndValue(bar->maximum());
    // The rows measured on the way may have moved the end.
    connect(a, &QPropertyAnimation::finished, bar, [bar] { bar->setValue(bar->maximum()); });
    a->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

// Opens the history page with the current session's id, if there is one, and acts on what the page
// returns. It needs a navigator and the core, and does nothing without them.
void ChatScreen::openSessionHistory() {
  Navigator* nav = Navigator::of(this);
  if (!nav || !env_.core) return;
  std::optional<std::int64_t> current;
  if (model_->session()) current = model_->session()->id;
  QPointer<ChatScreen> self(this);
  pushSessionHistory(nav, *env_.core, env_.timers, current).then([self](const Result<std::any>& r) {
    if (!self || !r) return;
    // The pointer form of the cast gives null instead of throwing when the page closed without an
    // outcome, as when the user just went back.
    const auto* outcome = std::any_cast<SessionHistoryOutcome>(&*r);
    if (!outcome) return;
    // A switch also needs a session to switch to. A new session takes one of two paths, depending
    // on whether the user asked for it; only the first is the one the toolbar's new button uses.
    if (outcome->kind == SessionHistoryOutcome::Kind::switchTo && outcome->session) {
      (void)self->model_->applySessionSwitch(*outcome->session);
    } else if (outcome->kind == SessionHistoryOutcome::Kind::createNew) {
      (void)(outcome->userInitiated ? self->model_->onNewSession() : self->model_->createNewSession());
    }
  });
}

// The key is checked again whatever the settings page returned, because the user may have saved or
// removed one there and then simply gone back. The check lets the card without a key follow.
void ChatScreen::openSettings() {
  Navigator* nav = Navigator::of(this);
  if (!nav || !env_.core) return;
  QPointer<ChatScreen> self(this);
  pushAIConfigScreen(nav, *env_.core, env_).then([self](const Result<std::any>&) {
    if (self) (void)self->model_->checkApiKey();
  });
}

// Registers the route's factory, which keeps its own copy of the environment and gives each opened
// chat a model of its own, started with the arguments read from the route.
void registerChatScreens(ScreenRegistry& screens, ChatScreenEnv env) {
  screens.add("/chat", [env](const Route& route) -> QWidget* {
    // The route yields no screen without the core and timers, because the calls are made from the
    // core and the model is given the timers.
    if (!env.core || !env.timers) return nullptr;
    ChatScreenModel::Deps d;
    d.calls = ChatCalls::of(*env.core);
    d.timers = env.timers;
    d.prefs = env.prefs;
    return new ChatScreen(env, std::move(d), ChatScreenModel::Arguments::fromRoute(route.argument));
  });
}

}  // namespace vostrel::app
