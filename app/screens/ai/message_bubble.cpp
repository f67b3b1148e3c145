/*
 * Turns one chat message into a bubble: text, attached files, search results, task details, a
 * footer and the cards that confirm its actions. `planCards` and `layoutContent` are plain
 * functions that decide which card and which text form a message gets; `render` then builds the
 * widgets from their answers. Each change of inputs rebuilds the whole body, except that the cards
 * may be carried over to keep what the user did in them. Clicks go out through the handlers in
 * `in_`; only `suggestCreate` may create a task itself, when no handler is given.
 */
#include "app/screens/ai/message_bubble.h"
#include "app/support/time_format.h"
#include "app/support/user_facing_message.h"

#include <QPointer>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/ai/chat_style.h"
#include "app/screens/ai/long_message_text.h"
#include "app/support/json_dates.h"
#include "app/ui/plain_label.h"
#include "app/widgets/app_snackbar.h"
#include "app/ui/theme.h"
#include "app/widgets/parent_child_card.h"

namespace vostrel::app {

using chat_style::qs;

using ojson = nlohmann::ordered_json;

namespace {
inline constexpr NavControl kSuggestCreateControl{"btn-B2cD3eF4gH5iJ6kL", "新建任务", &NavPages::chat};
constexpr qint64 kLongPressMs = 500;

// Escaping comes first; the other way round the inserted `<br>` tags would be escaped too and show
// as text.
QString esc(const QString& s) { return s.toHtmlEscaped().replace('\n', "<br>"); }

// A label's colour in both roles: inside the list's viewport a label draws in the text role, not the
// window's.
void ink(QWidget* label, const QColor& color) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  label->setPalette(pal);
}

// The user's translucent white, for the smaller lines on the blue.
const QColor kUserFaint(255, 255, 255, 190);
// The name has the form #rrggbb, so any transparency in the colour is dropped.
QString hex(QRgb c) { return QColor::fromRgba(c).name(); }

// Our own rich text: every outside text is escaped, chips are spans, references link by index.
QString refChip(const Segment& s, int index, QRgb link) {
  const QString number = s.displayId ? QString::number(*s.displayId) : QStringLiteral("?");
  // The number after "ref:" is the reference's place in the list that `buildContent` collects; its
  // link handler reads it back from there.
  QString html = QString("<a href=\"ref:%1\" style=\"text-decoration:none\">"
                         "<span style=\"background-color:%2;color:#ffffff;font-weight:bold\">&nbsp;#%3&nbsp;</span>")
                     .arg(index)
                     .arg(hex(chat_style::kRefChip))
                     .arg(number);
  const QString title = qs(s.title.value_or(""));
  // Both places are filled by one `arg` call, so a title that itself contains "%1" is not taken
  // for a placeholder.
  if (!title.isEmpty()) html += QString(" <span style=\"color:%1\">%2</span>").arg(hex(link), esc(title));
  return html + "</a>";
}

// A wrapped message text whose hints cost one layout, not QLabel's four (one of them at
// width 0, a line per character for a long reply); heights are kept per width.
class MessageText final : public QLabel {
 public:
  MessageText() { setWordWrap(true); }
  QSize minimumSizeHint() const override {
    const QFontMetrics fm(font());
    return {fm.averageCharWidth() * 4, fm.height()};
  }
  // As wide as the text's longest line, so a bubble with one short line fits it; the bubble's row
  // narrows a longer text to the room there is, and it wraps.
  QSize sizeHint() const override {
    // Asking for the height at the natural width also fills the cache, so a layout that settles on
    // this width pays nothing more.
    const int w = std::max(naturalWidth(), minimumSizeHint().width());
    return {w, heightForWidth(w)};
  }
  int heightForWidth(int w) const override {
    forgetOtherText();
    for (const auto& [width, height] : heights_) {
      if (width == w) return height;
    }
    const int h = QLabel::heightForWidth(w);
    // At most four widths are remembered and the oldest goes first, which is enough for a layout
    // that tries a few widths in turn.
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(w, h);
    return h;
  }

 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::FontChange) {
      // Both caches were measured in the old font, and comparing the text would not notice the
      // change.
      heights_.clear();
      natural_ = -1;
    }
    QLabel::changeEvent(e);
  }

 private:
  // Past this a text is wider than any window, and measuring more of it would only cost time.
  static constexpr int kWidest = 4000;

  // `setText` is not virtual, so a new text cannot be caught as it is set; each query compares the
  // text instead.
  void forgetOtherText() const {
    if (text() == cachedText_) return;
    cachedText_ = text();
    heights_.clear();
    natural_ = -1;
  }

  int naturalWidth() const {
    forgetOtherText();
    if (natural_ >= 0) return natural_;
    int widest = 0;
    // Rich text has to go through a document, as its tags have no width and its chips are bold;
    // plain text needs only the widest of its lines.
    if (textFormat() == Qt::RichText) {
      QTextDocument doc;
      doc.setDocumentMargin(0);
      doc.setDefaultFont(font());
      doc.setHtml(text());
      widest = static_cast<int>(std::ceil(doc.idealWidth()));
    } else {
      const QFontMetrics fm(font());
      for (QStringView line : QStringView(text()).split(u'\n')) {
        // A line of more than 4000 characters counts as the widest without being measured. The
        // loop stops there, as no later line could change the result.
        widest = line.size() > kWidest ? kWidest : std::max(widest, fm.horizontalAdvance(line.toString()));
        if (widest >= kWidest) break;
      }
    }
    const QMargins m = contentsMargins();
    // A pixel to spare: a line measured to the pixel may still wrap its last glyph.
    natural_ = std::min(widest, kWidest) + m.left() + m.right() + 2 * margin() + 1;
    return natural_;
  }

  mutable QString cachedText_;
  mutable std::vector<std::pair<int, int>> heights_;
  mutable int natural_ = -1;
};

// Gives "#12 title", just "#12" without a title, and "#?" when the reference has no number.
QString refText(const Segment& s) {
  const QString number = s.displayId ? QString::number(*s.displayId) : QStringLiteral("?");
  const QString title = qs(s.title.value_or(""));
  return "#" + number + (title.isEmpty() ? QString() : " " + title);
}

// The content's text with each reference as "#N title", as the rich form reads.
QString flatContent(const BubbleContent& c) {
  QString out;
  // `listRefs` is filled only for two or more references, so an empty one means the paragraph
  // form. Segments of other types add nothing.
  if (c.listRefs.empty()) {
    for (const Segment& s : c.paragraph) {
      if (s.type == "text") out += qs(s.text.value_or(""));
      if (s.type == "task_ref") out += refText(s);
    }
    return out;
  }
  if (c.listText) out += *c.listText + "\n";
  for (std::size_t i = 0; i < c.listRefs.size(); ++i) {
    // Breaks stand between entries and not after the last, so the text does not end in an empty
    // line.
    if (i > 0) out += "\n";
    out += QString::number(i + 1) + ". " + refText(c.listRefs[i]);
  }
  return out;
}

// One task a search found: its number on a light blue badge, the title on one line and under it the
// status and due date in grey, a chevron at the right end; painted, as a list of them is built per reply.
class SearchResultRow final : public QAbstractButton {
 public:
  SearchResultRow(QString number, QString title, QString detail)
      : number_(std::move(number)), title_(std::move(title)), detail_(std::move(detail)) {
    setObjectName("searchResult");
    setCursor(Qt::PointingHandCursor);
    // Repaints the row as the pointer enters and leaves, which the fill chosen by `underMouse` in
    // `paintEvent` relies on.
    setAttribute(Qt::WA_Hover);
    // The text is what readers and the pictures' font check see.
    setText(number_ + " " + title_ + " " + detail_);
    // The row stretches sideways, so the 200 in `sizeHint` is only a starting width, while the
    // height from the two text lines is kept exactly.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const int h = QFontMetrics(theme::font(theme::Type::body)).height() +
                  QFontMetrics(theme::font(theme::Type::caption)).height() + 2 * theme::kSpaceS + theme::kSpaceXXS;
    return {200, h};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so the one pixel outline lies on whole pixels and is not cut off at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(chat_style::kCardEdge), 1));
    p.setBrush(QColor::fromRgba(underMouse() ? theme::kSurfaceVariant : theme::kSurface));
    p.drawRoundedRect(box, chat_style::kCardRadius, chat_style::kCardRadius);
    const QFont badgeFont = theme::font(theme::Type::caption, 700);
    const QFontMetrics bm(badgeFont);
    const int pad = theme::kSpaceM;
    const QRect badge(pad, (height() - bm.height() - 4) / 2, bm.horizontalAdvance(number_) + 2 * theme::kSpaceXS + 2,
                      bm.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(theme::kPrimaryContainer));
    p.drawRoundedRect(badge, theme::kRadiusIndicator, theme::kRadiusIndicator);
    p.setFont(badgeFont);
    p.setPen(QColor::fromRgba(theme::kPrimaryText));
    p.drawText(badge, Qt::AlignCenter, number_);
    const QFont chevronFont = theme::font(theme::Type::title);
    const int chevronWidth = QFontMetrics(chevronFont).horizontalAdvance("›");
    const int left = badge.right() + theme::kSpaceS;
    // What is left between badge and chevron for both lines of text; a very narrow row gives 0 and
    // not a negative width.
    const int width = std::max(0, this->width() - left - pad - chevronWidth - theme::kSpaceS);
    const QFont titleFont = theme::font(theme::Type::body);
    const QFont detailFont = theme::font(theme::Type::caption);
    const QFontMetrics tm(titleFont), dm(detailFont);
    // Centres title and detail as one block, with the small gap between them counted in.
    const int top = (height() - tm.height() - dm.height() - theme::kSpaceXXS) / 2;
    p.setFont(titleFont);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    p.drawText(QRect(left, top, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(title_, Qt::ElideRight, width));
    p.setFont(detailFont);
    p.setPen(QColor::fromRgba(theme::kTextTertiary));
    p.drawText(QRect(left, top + tm.height() + theme::kSpaceXXS, width, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dm.elidedText(detail_, Qt::ElideRight, width));
    p.setFont(chevronFont);
    p.drawText(QRect(this->width() - pad - chevronWidth, 0, chevronWidth, height()), Qt::AlignCenter, "›");
  }

 private:
  QString number_;
  QString title_;
  QString detail_;
};

// Shows the message's number, but a double click copies its full id, which is not otherwise
// visible in the bubble.
class SequenceChip final : public QLabel {
 public:
  SequenceChip(int n, std::string id, bool onUser) : id_(std::move(id)) {
    setText("#" + QString::number(n));
    setObjectName("sequenceChip");
    setTextFormat(Qt::PlainText);
    setFont(theme::font(theme::Type::caption));
    if (onUser) {
      ink(this, kUserFaint);  // grey would vanish on the blue
    } else {
      theme::setTextRole(this, theme::TextRole::tertiary);
    }
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent*) override {
    QGuiApplication::clipboard()->setText(qs(id_));
    showAppSnackBar(this, "已复制消息 UUID: " + qs(id_), {std::nullopt, 2000});
  }

 private:
  std::string id_;
};
}  // namespace

QString formatMessageTimestamp(const QDateTime& t) { return QString::fromStdString(formatFullDateTime(inAppZone(t))); }

// Counts on `path` ending in `name`, as only the length of the name is used: "/a/b/c.txt" with
// "c.txt" becomes "/a/b/" and then "/a/b". A path no longer than the name is not cut, and a file
// right under the root gives an empty string.
QString parentDir(const QString& path, const QString& name) {
  QString p = path;
  if (name.size() < p.size()) p.chop(name.size());
  static const QRegularExpression trailing("/+$");
  return p.remove(trailing);
}

QString statusWord(TaskStatus s) {
  switch (s) {
    case TaskStatus::todo: return "待办";
    case TaskStatus::inProgress: return "进行中";
    case TaskStatus::done: return "已完成";
    case TaskStatus::discard: return "放弃";
  }
  // Reached only by a value outside the enumeration, which reads as a task still to do.
  return "待办";
}

// 0.5 is first "0.500000" and ends as "0.5D"; 2 ends as "2.0D", since the last zero after the
// point stays.
QString pointsText(double points) {
  QString t = QString::number(points, 'f', 6);
  while (t.endsWith('0') && !t.endsWith(".0")) t.chop(1);
  return t + "D";
}

// Takes the text inside the first pair of corner brackets, stopping at the nearest closing one. An
// empty result means there is no title, and `suggestCreate` then does nothing.
QString suggestedCreateTitle(const QString& content) {
  static const QRegularExpression re("「(.+?)」");
  auto m = re.match(content);
  return m.hasMatch() ? m.captured(1) : QString();
}

int actionsLeftOut(const std::string& content) {
  // The sentence closes the reply, before at most the duplicate note: the tail is enough, and a
  // long reply is not searched whole for every card it plans.
  constexpr std::size_t kTail = 512;
  // A cut at a byte count can land inside a character, so the loop below moves on past the
  // continuation bytes to the start of the next one.
  std::size_t from = content.size() > kTail ? content.size() - kTail : 0;
  while (from < content.size() && (static_cast<unsigned char>(content[from]) & 0xC0) == 0x80) ++from;
  static const QRegularExpression re(QStringLiteral("另有 (\\d+) 个任务超出一次最多 \\d+ 个的上限"));
  const auto match = re.match(QString::fromUtf8(content.data() + from, qsizetype(content.size() - from)));
  if (!match.hasMatch()) return 0;
  bool isNumber = false;
  const int n = match.captured(1).toInt(&isNumber);
  // A number too large for an int fails to convert and counts as nothing left out.
  return isNumber && n > 0 ? n : 0;
}

// Chooses the card for a message; the order of the tests matters, as a message may meet several.
// User messages and replies without actions get the default plan, which has no card.
CardPlan planCards(const ChatMessage& m) {
  CardPlan plan;
  if (m.role == "user" || m.actions.empty()) return plan;
  std::vector<ChatAction> pending;
  for (const ChatAction& a : m.actions) {
    if (!a.confirmed) pending.push_back(a);
  }
  // Once some actions are confirmed, only the rest are offered. When all are, they are all shown
  // again as a record, and the card is disabled.
  plan.shown = pending.empty() ? m.actions : pending;
  // The `false` turns parse errors into a discarded value instead of an exception; that, like any
  // other value that is not an object, is replaced by an empty object.
  ojson meta = m.metadataText ? ojson::parse(*m.metadataText, nullptr, false) : ojson::object();
  if (!meta.is_object()) meta = ojson::object();
  plan.flags.skipped = meta.value("card_state", std::string()) == "skipped";
  plan.flags.disabled = pending.empty() || plan.flags.skipped;
  if (auto d = meta.find("card_detail"); d != meta.end() && d->is_string()) plan.flags.detail = qs(d->get<std::string>());
  plan.flags.leftOut = actionsLeftOut(m.content);
  const auto& shown = plan.shown;
  // A lone create action after a search that found nothing; its card then shows neither a step
  // label nor a skip button.
  plan.suggested = m.searchEmptySuggestCreate && shown.size() == 1 && shown[0].type == "create_task";
  const bool allCreate = std::all_of(shown.begin(), shown.end(), [](const ChatAction& a) { return a.type == "create_task"; });
  const bool anyParentIndex =
      std::any_of(shown.begin(), shown.end(), [](const ChatAction& a) { return a.params().contains("parent_index"); });
  // `shown` has at least one entry here, as a message without actions returned above.
  if (shown[0].type == "ask_choice") {
    plan.kind = CardKind::choice;
  } else if (anyParentIndex && allCreate && shown.size() >= 3) {
    plan.kind = CardKind::parentChild;
  } else if (shown[0].type == "update_task") {
    plan.kind = CardKind::update;
  } else if (allCreate && shown.size() >= 2) {
    plan.kind = CardKind::batch;
  } else if (m.isMultiStep) {
    plan.kind = CardKind::single;
    // A reply that runs in steps shows only its next action. `shown` refers to `plan.shown`
    // itself, but the braces copy the action before the old list is replaced.
    plan.shown = {shown[0]};
    plan.stepNumber = static_cast<int>(m.stepNumber.value_or(1));
    plan.totalSteps = static_cast<int>(m.totalSteps.value_or(1));
  } else if (shown.size() == 1) {
    plan.kind = CardKind::single;
    plan.showStep = plan.showSkip = !plan.suggested;
  } else {
    // What remains is a mix, such as one create and one delete action, and gets a card for each.
    plan.kind = CardKind::column;
    plan.totalSteps = static_cast<int>(shown.size());
  }
  return plan;
}

// Splits off the files and picks one form for the rest: the raw content, a paragraph with inline
// references, or a numbered list of references.
BubbleContent layoutContent(const ChatMessage& m) {
  BubbleContent c;
  std::vector<Segment> others;
  for (const Segment& s : m.segments) (s.type == "file" ? c.files : others).push_back(s);
  if (others.empty()) {
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    if (m.content.size() > std::size_t(3 * kLongMessageChars)) {
      c.longPlain = true;
    } else {
      c.plain = qs(m.content);
    }
    return c;
  }
  const auto refs = std::count_if(others.begin(), others.end(), [](const Segment& s) { return s.type == "task_ref"; });
  // A single reference stays where it stands in the sentence; from two on they are pulled out into
  // a list.
  if (refs < 2) {
    c.paragraph = others;
    return c;
  }
  QString text;
  bool anyText = false;
  for (const Segment& s : others) {
    if (s.type == "text") {
      // All text is joined ahead of the list, wherever it stood: "A", a reference, "B", a
      // reference gives "AB" and then entries 1 and 2.
      text += qs(s.text.value_or(""));
      anyText = true;
    } else if (s.type == "task_ref") {
      c.listRefs.push_back(s);
    }
  }
  if (anyText) c.listText = text;
  return c;
}

ChatMessageBubble::ChatMessageBubble(Inputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName("messageBubble");
  setProperty("messageId", qs(in_.message.id));
  // `render` casts `layout()` to this type, so the layout has to exist before the first call.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, theme::kSpaceS, theme::kSpaceXS);
  render(false);
}

void ChatMessageBubble::setInputs(Inputs inputs) {
  // Planned from the new message while `in_` and `plan_` still hold the old one, as the comparison
  // needs both.
  const CardPlan next = planCards(inputs.message);
  // The cards keep their ticks, choice and open analysis while the id and the card's kind stay.
  const bool keep = inputs.message.id == in_.message.id && next.kind == plan_.kind &&
                    next.flags.disabled == plan_.flags.disabled && next.shown.size() == plan_.shown.size();
  in_ = std::move(inputs);
  setProperty("messageId", qs(in_.message.id));
  render(keep);
}

void ChatMessageBubble::render(bool keepCards) {
  // The column builds bubbles as they scroll into view: each widget is styled once, when first polished.
  const theme::DeferredStyling styledOnce;
  auto* outer = static_cast<QVBoxLayout*>(layout());
  QWidget* keptCards = keepCards ? cards_ : nullptr;
  // Taken out of the old body before that is deleted, or the cards would go with it.
  if (keptCards) keptCards->setParent(nullptr);
  if (body_) {
    // Goes later, as a click in it may have rebuilt the bubble; its names go now.
    body_->hide();
    for (QObject* o : body_->findChildren<QObject*>()) o->setObjectName({});
    body_->deleteLater();
  }
  cards_ = nullptr;
  // Also what `setInputs` compares the next message with, so it must always match the message on
  // screen.
  plan_ = planCards(in_.message);
  const bool user = in_.message.role == "user";
  const bool agent = !user && in_.message.source == "agent";

  body_ = new QWidget(this);
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(0, 0, 0, 0);
  const QRgb fill = user ? chat_style::kUserBubble : agent ? chat_style::kAgentBubble : chat_style::kAssistantBubble;
  auto* bubble = new chat_style::Box(fill, user || agent ? 0 : chat_style::kCardEdge, chat_style::kBubbleRadius);
  bubble->setObjectName("bubbleBox");
  // Only the user's bubble is capped; the others may take the whole row.
  if (user) bubble->setMaximumWidth(in_.maxWidth);
  auto* col = new QVBoxLayout(bubble);
  col->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  col->setSpacing(theme::kSpaceXS);
  col->addWidget(buildContent(user));

  for (const Task& t : in_.message.searchResults) {
    QString second = statusWord(t.status());
    if (t.dueDate()) second += " · " + QString::fromStdString(formatDate(inAppZone(*t.dueDate())));
    // A task without a display number is shown by its `id`.
    const QString number = t.displayId() ? QString::number(*t.displayId()) : QString::number(t.id());
    auto* r = new SearchResultRow("#" + number, qs(t.title()), second);
    // Copied for the handler, as `t` refers into `in_`, which may be replaced while the row is
    // still on screen.
    const std::string uuid = t.uuid();
    connect(r, &QAbstractButton::clicked, this, [this, uuid] {
      if (in_.onTaskTap) in_.onTaskTap(uuid);
    });
    col->addWidget(r);
  }
  // Offered only when the reply brings neither results nor actions; with a create action the
  // confirm card does this job.
  if (in_.message.searchResults.empty() && in_.message.actions.empty() && in_.message.searchEmptySuggestCreate) {
    auto* b = new QPushButton("＋ 创建一个新任务");
    b->setObjectName("suggestCreate");
    theme::setButtonKind(b, theme::ButtonKind::outlined);
    connect(b, &QPushButton::clicked, this, [this] { (void)suggestCreate(); });
    col->addWidget(b);
  }
  if (in_.message.aiAnalysis && !in_.message.aiAnalysis->empty()) {
    col->addWidget(new ExpandableAnalysis(qs(*in_.message.aiAnalysis)));
  }
  if (in_.message.detail && in_.message.detail->task) {
    const Task& t = *in_.message.detail->task;
    auto* card = new chat_style::Box(chat_style::kDetailFill, chat_style::kDetailEdge);
    card->setObjectName("detailCard");
    auto* dc = new QVBoxLayout(card);
    const QString number = t.displayId() ? QString::number(*t.displayId()) : QString::number(t.id());
    QLabel* head = plainLabel("#" + number + "  " + qs(t.title()));
    head->setFont(theme::font(theme::Type::body, 700));
    head->setWordWrap(true);
    dc->addWidget(head);
    QStringList chips{"状态: " + statusWord(t.status())};
    // Zero points are left out, as is a missing due date below.
    if (t.points() > 0) chips << "工作量: " + pointsText(t.points());
    if (t.dueDate()) chips << "截止: " + QString::fromStdString(formatDate(inAppZone(*t.dueDate())));
    QLabel* chipLine = plainLabel(chips.join("   "));
    chipLine->setObjectName("detailChips");
    theme::setTextRole(chipLine, theme::TextRole::secondary);
    dc->addWidget(chipLine);
    if (t.description() && !t.description()->empty()) {
      QLabel* d = plainLabel(qs(*t.description()));
      d->setWordWrap(true);
      // Room for four lines; a longer description is cut off there, and the button below leads to
      // the whole task.
      d->setMaximumHeight(d->fontMetrics().lineSpacing() * 4 + 2);
      theme::setTextRole(d, theme::TextRole::secondary);
      dc->addWidget(d);
    }
    if (!in_.message.detail->children.empty()) {
      QLabel* k = plainLabel("含 " + QString::number(in_.message.detail->children.size()) + " 个子任务");
      theme::setTextRole(k, theme::TextRole::link);
      dc->addWidget(k);
    }
    auto* open = new QPushButton("查看任务 ›", card);
    open->setObjectName("detailOpen");
    theme::setButtonKind(open, theme::ButtonKind::text);
    const std::string uuid = t.uuid();
    connect(open, &QPushButton::clicked, this, [this, uuid] {
      if (in_.onTaskTap) in_.onTaskTap(uuid);
    });
    dc->addWidget(open, 0, Qt::AlignRight);
    col->addWidget(card);
  }
  auto* footer = new QHBoxLayout();
  // Numbers count from 1, so 0 stands for a message without one.
  if (in_.showSequenceNumber && in_.sequenceNumber > 0) {
    footer->addWidget(new SequenceChip(in_.sequenceNumber, in_.message.id, user));
  }
  QLabel* time = plainLabel(formatMessageTimestamp(in_.message.createdAt));
  time->setObjectName("messageTime");
  time->setFont(theme::font(theme::Type::caption));
  if (!user) theme::setTextRole(time, theme::TextRole::tertiary);
  // Coloured after the font is set, in the same faint white as the sequence number beside it.
  if (user) ink(time, kUserFaint);
  footer->addWidget(time);
  footer->addStretch(1);
  col->addLayout(footer);
  if (plan_.kind != CardKind::none) {
    cards_ = keptCards ? keptCards : buildCards();
    col->addWidget(cards_);
  } else if (keptCards) {
    // Detached above, the cards have no parent left that would delete them.
    keptCards->deleteLater();
  }
  // An answer of text alone fits its text as the user's messages do; one that carries results, an
  // analysis, a detail card or cards keeps the column's width for them.
  const bool textAlone = !user && plan_.kind == CardKind::none && in_.message.searchResults.empty() &&
                         !in_.message.searchEmptySuggestCreate &&
                         !(in_.message.aiAnalysis && !in_.message.aiAnalysis->empty()) &&
                         !(in_.message.detail && in_.message.detail->task);
  // The empty room goes to the left of a user's bubble, which pushes it to the right edge; a short
  // answer gets it on the right instead.
  if (user) row->addStretch(1);
  row->addWidget(bubble, user || textAlone ? 0 : 1);
  if (textAlone) row->addStretch(1);
  outer->addWidget(body_);
  // A child added to a shown bubble stays hidden until a queued show; the column measures it at once.
  body_->show();
  setAttribute(Qt::WA_StyledBackground, false);
  update();
}

// Builds the files first and then exactly one text widget at most. The result has no parent until
// `render` puts it into the bubble's column.
QWidget* ChatMessageBubble::buildContent(bool user) {
  auto* w = new QWidget();
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceXS);
  const BubbleContent c = layoutContent(in_.message);
  for (const Segment& f : c.files) {
    auto* card = new chat_style::Box(user ? 0x33FFFFFF : theme::kSurfaceVariant, 0);
    card->setObjectName("fileCard");
    auto* fr = new QHBoxLayout(card);
    fr->addWidget(plainLabel("📄"));
    auto* names = new QVBoxLayout();
    const QString name = f.fileName ? qs(*f.fileName) : QStringLiteral("未知文件");
    QLabel* n = plainLabel(name);
    n->setObjectName("fileName");
    if (user) ink(n, QColor::fromRgba(chat_style::kOnUserBubble));
    names->addWidget(n);
    if (f.filePath && !f.filePath->empty()) {
      QLabel* dir = plainLabel(parentDir(qs(*f.filePath), name));
      dir->setObjectName("fileDir");
      dir->setFont(theme::font(theme::Type::caption));
      if (user) {
        ink(dir, kUserFaint);
      } else {
        theme::setTextRole(dir, theme::TextRole::tertiary);
      }
      names->addWidget(dir);
    }
    fr->addLayout(names, 1);
    col->addWidget(card);
  }
  const QColor text = QColor::fromRgba(user ? chat_style::kOnUserBubble : theme::kTextPrimary);
  // Shared by the plain and rich labels, so both can be selected and look the same; it hands the
  // label back for use in a call.
  auto styled = [&](QLabel* l) {
    l->setObjectName("messageContent");
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    ink(l, text);
    return l;
  };
  auto addLong = [&](QString plain) {
    auto* l = new LongMessageText(std::move(plain));
    l->setObjectName("messageContent");
    ink(l, text);
    col->addWidget(l);
  };
  if (c.longPlain) {
    // Passes the raw UTF-8, which picks the constructor that leaves the conversion to the pool
    // thread.
    auto* l = new LongMessageText(in_.message.content);
    l->setObjectName("messageContent");
    ink(l, text);
    col->addWidget(l);
    return w;
  }
  if (c.plain) {
    // Catches what the byte count let through: 40000 bytes of plain ASCII are under the 49152
    // limit, yet well over 16384 characters. An empty text gets no label at all, so a message of
    // files alone has no blank line.
    if (c.plain->size() > kLongMessageChars) {
      addLong(*c.plain);
    } else if (!c.plain->isEmpty()) {
      auto* l = new MessageText();
      keepPlain(l);
      l->setText(*c.plain);
      col->addWidget(styled(l));
    }
    return w;
  }
  // A long text with references is shown as plain text too, each reference as its number and title:
  // as rich text it would be laid out on this thread.
  if (const QString flat = flatContent(c); flat.size() > kLongMessageChars) {
    addLong(flat);
    return w;
  }
  const QRgb link = user ? chat_style::kUserLink : theme::kPrimaryText;
  // Grows in step with the chips: its size before each `push_back` is the index written into that
  // chip's link.
  std::vector<Segment> refs;
  QString html;
  if (c.listRefs.empty()) {
    for (const Segment& s : c.paragraph) {
      if (s.type == "text") html += esc(qs(s.text.value_or("")));
      if (s.type == "task_ref") {
        html += refChip(s, static_cast<int>(refs.size()), link);
        refs.push_back(s);
      }
    }
  } else {
    if (c.listText) html += esc(*c.listText) + "<br>";
    for (std::size_t i = 0; i < c.listRefs.size(); ++i) {
      if (i > 0) html += "<br>";
      html += QString::number(i + 1) + ". " + refChip(c.listRefs[i], static_cast<int>(refs.size()), link);
      refs.push_back(c.listRefs[i]);
    }
  }
  auto* l = new MessageText();
  l->setTextFormat(Qt::RichText);
  // Keeps "ref:" links from being passed to the desktop; they arrive in the `linkActivated`
  // handler instead.
  l->setOpenExternalLinks(false);
  l->setText(html);
  styled(l);
  // The references are captured by value, since the label lives on after this function returns.
  // "ref:2" opens the third one; any link that does not parse or is out of range is ignored, and
  // so is a reference without a uuid.
  connect(l, &QLabel::linkActivated, this, [this, refs](const QString& href) {
    bool okNumber = false;
    const int i = href.mid(4).toInt(&okNumber);
    if (!href.startsWith("ref:") || !okNumber || i < 0 || i >= static_cast<int>(refs.size())) return;
    if (refs[i].taskUuid && in_.onTaskTap) in_.onTaskTap(*refs[i].taskUuid);
  });
  col->addWidget(l);
  return w;
}

// Builds the widget for `plan_`, which must already be that of the current message. The handlers
// below are shared by the card kinds.
QWidget* ChatMessageBubble::buildCards() {
  const std::string id = in_.message.id;
  const bool disabled = plan_.flags.disabled;
  auto exec = in_.onExecuteActions;
  // Holds copies of the handler and the id and does not touch the bubble. Without a handler it
  // reports success at once, so the card is not left waiting.
  auto run = [exec, id](const std::vector<ChatAction>& a) {
    return exec ? exec(id, a) : Future<Unit>::done(ok());
  };
  ConfirmActions confirm = disabled ? ConfirmActions([](const std::vector<ChatAction>&) { return Future<Unit>::done(ok()); })
                                    : ConfirmActions(run);
  // Unlike `run`, these go through `this` and look the handler up in `in_` at the time of the
  // click, so they use the latest inputs.
  auto skip = [this, id, disabled] {
    if (!disabled && in_.onSkipStep) in_.onSkipStep(id);
  };
  auto cancelRun = [this, disabled] {
    if (!disabled && in_.onCancelMultiStep) in_.onCancelMultiStep();
  };
  auto cancelActions = [this, id, disabled] {
    if (!disabled && in_.onCancelActions) in_.onCancelActions(id);
  };
  const auto& shown = plan_.shown;
  switch (plan_.kind) {
    case CardKind::choice: {
      const ojson p = shown[0].params();
      ChoiceCard::Inputs ci;
      ci.message = qs(p.value("message", std::string()));
      if (auto it = p.find("choices"); it != p.end() && it->is_array()) {
        // The parameters keep their key order while `fromJson` is given the unordered type, so
        // each option is passed over as text.
        for (const auto& o : *it) ci.choices.push_back(ChoiceOption::fromJson(nlohmann::json::parse(o.dump())));
      }
      ci.disabled = disabled;
      if (!disabled) {
        ChatAction action = shown[0];
        // `mutable` because the choice is written into the captured copy of the action; the one in
        // `plan_` stays as it came.
        ci.onSelected = [run, action](int index, const ChoiceOption& o) mutable {
          ojson p = action.params();
          p["chosen_index"] = index;
          p["chosen_label"] = o.label.toStdString();
          p["chosen_text"] = o.text.toStdString();
          p["chosen_action"] = o.action.toStdString();
          if (o.actionParams) p["chosen_action_params"] = ojson::parse(o.actionParams->dump());
          action.paramsText = p.dump();
          (void)run({action});
        };
      }
      return new ChoiceCard(std::move(ci));
    }
    case CardKind::parentChild: {
      ParentChildCard::Inputs pi;
      pi.actions = shown;
      pi.disabled = disabled;
      pi.leftOut = plan_.flags.leftOut;
      // The first action is the parent and child `i` is action `i + 1`. With three actions, a
      // ticked parent and ticks of yes and no, the list sent is the first two.
      const std::vector<ChatAction> creates = shown;
      pi.onConfirm = [run, creates](const ParentChildResult& r) {
        std::vector<ChatAction> list;
        if (r.parentChecked) list.push_back(creates[0]);
        for (std::size_t i = 0; i < r.childrenChecked.size() && i + 1 < creates.size(); ++i) {
          if (!r.childrenChecked[i]) continue;
          ChatAction child = creates[i + 1];
          // Without its parent in the list, a child's `parent_index` would point at an action that
          // is not sent, so it is removed and the child goes out on its own.
          if (!r.parentChecked) {
            ojson p = child.params();
            p.erase("parent_index");
            child.paramsText = p.dump();
          }
          list.push_back(child);
        }
        // Nothing ticked means nothing to run, and the handler is not called with an empty list.
        if (list.empty()) return Future<Unit>::done(ok());
        return run(list);
      };
      pi.onCancel = [this, id] {
        if (in_.onCancelActions) in_.onCancelActions(id);
      };
      pi.onSkip = [this, id] {
        if (in_.onSkipStep) in_.onSkipStep(id);
      };
      return new ParentChildCard(std::move(pi));
    }
    case CardKind::update:
      return new UpdateConfirmCard({shown, confirm, cancelActions, plan_.flags});
    case CardKind::batch:
      return new BatchActionConfirmCard({shown, confirm, skip, cancelRun, plan_.flags});
    case CardKind::single:
    case CardKind::column: {
      auto* w = new QWidget();
      auto* col = new QVBoxLayout(w);
      col->setContentsMargins(0, 0, 0, 0);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        ActionConfirmCard::Inputs ai;
        ai.action = shown[i];
        // Cards in a column number themselves, 1 of 3, 2 of 3 and so on; a single card takes the
        // step the plan worked out from the message.
        ai.stepNumber = plan_.kind == CardKind::column ? static_cast<int>(i + 1) : plan_.stepNumber;
        ai.totalSteps = plan_.totalSteps;
        ai.onConfirm = confirm;
        ai.onSkip = skip;
        ai.onCancel = cancelRun;
        ai.flags = plan_.flags;
        // The column says once, under its last card, what it leaves out.
        if (i + 1 < shown.size()) ai.flags.leftOut = 0;
        ai.onTaskTap = in_.onTaskTap;
        ai.showStepLabel = plan_.showStep;
        ai.showSkip = plan_.showSkip;
        col->addWidget(new ActionConfirmCard(std::move(ai)));
      }
      return w;
    }
    case CardKind::none: break;
  }
  // `render` does not call this for a message without cards; the empty widget only keeps the
  // result from ever being null.
  return new QWidget();
}

// A handler, if given, takes the task over; otherwise it is created here through `core`, and
// without either nothing happens. The returned future succeeds in every case, since a failure is
// reported to the user in a snack bar.
Future<Unit> ChatMessageBubble::suggestCreate() {
  const QString title = suggestedCreateTitle(qs(in_.message.content));
  if (title.isEmpty()) return Future<Unit>::done(ok());
  NavTracking::tap(kSuggestCreateControl);
  if (in_.onSuggestCreate) {
    in_.onSuggestCreate(in_.message.id, title.toStdString());
    return Future<Unit>::done(ok());
  }
  if (!in_.core) return Future<Unit>::done(ok());
  NewTask t;
  t.title = title.toStdString();
  // Midnight at the start of the app's current day, used for both dates, so the task starts and is
  // due today.
  const QDateTime today(appNow().date(), QTime(0, 0));
  t.startDate = today;
  t.dueDate = today;
  t.points = 0.1;
  // The answer may come after the bubble is gone; the message is then dropped, but the promise is
  // still resolved so that nobody waits on it for good.
  QPointer<ChatMessageBubble> self(this);
  Promise<Unit> done;
  TaskFacade(*in_.core).createTask(TraceContext::create(), t).then([self, done](const Result<Task>& r) {
    if (self) {
      if (r) {
        showSuccessSnackBar(self, QStringLiteral("任务创建成功"));
      } else {
        showErrorSnackBar(self, QString::fromStdString("创建失败: " + userText(r.error())));
      }
    }
    done.resolve(Unit{});
  });
  return done.future();
}

void ChatMessageBubble::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) press_.start();
  QWidget::mousePressEvent(e);
}

// Tells a tap from a long press by the time since the button went down, so a long press takes
// effect on release and not while the button is held. Exactly 500 ms counts as held. A hold
// without a long press handler does nothing and does not turn into a tap.
void ChatMessageBubble::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && press_.isValid()) {
    const bool held = press_.elapsed() >= kLongPressMs;
    // Makes a later release without its own press count for nothing.
    press_.invalidate();
    if (held && in_.onLongPress) {
      in_.onLongPress();
    } else if (!held && in_.onTap) {
      in_.onTap();
    }
  }
  QWidget::mouseReleaseEvent(e);
}

// The context menu gesture does what a long press does, without the wait.
void ChatMessageBubble::contextMenuEvent(QContextMenuEvent* e) {
  if (in_.onLongPress) {
    in_.onLongPress();
    e->accept();
  }
}

void ChatMessageBubble::paintEvent(QPaintEvent*) {
  // The selection is drawn only where the bubble can be tapped or held; elsewhere `isSelected` has
  // no visible effect.
  const bool wrapped = in_.onTap || in_.onLongPress;
  if (!wrapped) return;
  QPainter p(this);
  if (in_.isSelected) {
    // Painted on the bubble's own widget, behind its children, so the strip shows around the box;
    // the bar covers the 4 pixels at the left edge.
    p.fillRect(rect(), QColor::fromRgba(chat_style::kSelectedStrip));
    p.fillRect(QRect(0, 0, 4, height()), QColor::fromRgba(chat_style::kSelectedBar));
  }
}

}  // namespace vostrel::app
