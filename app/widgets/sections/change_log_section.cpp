/*
 * Loads the change history of one entity and shows it as a collapsible timeline of cards.
 * ChangeLogSectionState owns the data, the loading and error flags and the expanded flag, and
 * emits changed after altering them; TaskChangeLogSection answers that signal by redrawing from
 * the state. For each entry, buildEntry makes a card with a painted head and one line per field
 * change. A change is first cut into pieces of text, task references and members, which then
 * become the spans of a single painted view. Entries are built only while the section is expanded.
 */
#include "app/widgets/sections/change_log_section.h"
#include "app/support/user_facing_message.h"

#include <QFontMetrics>
#include <QFrame>
#include <QEvent>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core_bridge/history_facade.h"
#include "app/editor/mention_text.h"
#include "app/platform/clipboard.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/mention/mention_spans.h"
#include "app/widgets/sections/section_notice.h"

namespace vostrel::app {

namespace change_log_parts {
QString qstr(const std::string& s) { return QString::fromStdString(s); }

using Piece = ChangeLinePiece;

// Splits a stored value at its inline references. `at` marks the end of the last match, so the
// text between two matches becomes its own piece. Text, a task reference and more text give three
// pieces; two adjacent references have no empty piece between them, and an empty value adds
// nothing.
void storedTextPieces(const QString& value, std::vector<Piece>& out) {
  int at = 0;
  for (auto it = anyRefPattern().globalMatch(value); it.hasNext();) {
    const auto m = it.next();
    if (m.capturedStart() > at) out.push_back({Piece::Kind::text, value.mid(at, m.capturedStart() - at), {}, false});
    if (m.captured(2) == QLatin1String("task")) {
      out.push_back({Piece::Kind::taskRef, m.captured(1), m.captured(3).toStdString(), true});
    } else {
      // A member found in stored text is shown but cannot be tapped, unlike one that arrives as a
      // segment with a uuid.
      out.push_back({Piece::Kind::member, refDisplay(RefKind::member, m.captured(1)), m.captured(3).toStdString(), false});
    }
    at = static_cast<int>(m.capturedEnd());
  }
  if (at < value.size()) out.push_back({Piece::Kind::text, value.mid(at), {}, false});
}

void sidePieces(const std::string& value, const std::optional<std::vector<Segment>>& segments,
                std::vector<Piece>& out) {
  // Segments take precedence over the stored value. When they are absent or empty, the references
  // are parsed out of the value itself.
  if (!segments || segments->empty()) {
    storedTextPieces(qstr(value), out);
    return;
  }
  // Segments of a type not handled below add no piece.
  for (const Segment& s : *segments) {
    if (s.type == "text") {
      if (s.text && !s.text->empty()) out.push_back({Piece::Kind::text, qstr(*s.text), {}, false});
    } else if (s.type == "task_ref") {
      const std::string title = s.title.value_or("");
      const std::int64_t id = s.displayId.value_or(0);
      // Id 12 with title "Plan" reads "#12 Plan"; an id that is missing or 0 leaves just the
      // title.
      const QString label = id > 0 ? QStringLiteral("#%1 %2").arg(id).arg(qstr(title)) : qstr(title);
      // Without a uuid there is nothing to open, so the reference keeps its look but ignores taps.
      const bool tappable = s.taskUuid && !s.taskUuid->empty();
      out.push_back({Piece::Kind::taskRef, label, s.taskUuid.value_or(""), tappable});
    } else if (s.type == "member_ref") {
      const std::string uuid = s.memberUuid.value_or("");
      // A member without a uuid is reduced to plain text, since both the tap and the pill's colour
      // depend on the uuid.
      if (uuid.empty()) {
        out.push_back({Piece::Kind::text, qstr(s.name.value_or("")), {}, false});
      } else {
        out.push_back({Piece::Kind::member, qstr(s.name.value_or("")), uuid, true});
      }
    }
  }
}
}  // namespace change_log_parts

std::vector<ChangeLinePiece> changeLogLinePieces(const FieldChange& change) {
  using namespace change_log_parts;
  std::vector<Piece> out;
  // A deletion has no new side, so the old value stands alone, without field label or arrow and
  // without being searched for references.
  if (change.field == "deleted") {
    out.push_back({Piece::Kind::text, QStringLiteral("已删除:") + qstr(change.oldValue.value_or("")), {}, false});
    return out;
  }
  out.push_back({Piece::Kind::text, qstr(change.fieldLabel()) + QStringLiteral(": "), {}, false});
  // The arrow appears only when there was an old value: a change from A to B reads "label: A → B",
  // a first value just "label: B".
  if (change.oldValue && !change.oldValue->empty()) {
    sidePieces(*change.oldValue, change.oldSegments, out);
    out.push_back({Piece::Kind::text, QStringLiteral(" → "), {}, false});
  }
  sidePieces(change.newValue.value_or(""), change.newSegments, out);
  return out;
}

// The plain text form of a line, with the same label and arrow rules as changeLogLinePieces. It
// ignores segments and puts the stored values in as they are, so references in them are not turned
// into display names.
QString changeLogLineText(const FieldChange& change) {
  using namespace change_log_parts;
  if (change.field == "deleted") return QStringLiteral("已删除:") + qstr(change.oldValue.value_or(""));
  const QString label = qstr(change.fieldLabel());
  const QString next = qstr(change.newValue.value_or(""));
  if (change.oldValue && !change.oldValue->empty()) {
    return label + QStringLiteral(": ") + qstr(*change.oldValue) + QStringLiteral(" → ") + next;
  }
  return label + QStringLiteral(": ") + next;
}

QString platformBadgeText(const std::string& platform) {
  if (platform == "android") return QStringLiteral("Android");
  if (platform == "ios") return QStringLiteral("iOS");
  if (platform == "mac") return QStringLiteral("Mac");
  if (platform == "cli") return QStringLiteral("CLI");
  // An unknown platform gives an empty text, and EntryHead then paints no badge.
  return {};
}

int countMemberRefs(const std::vector<TaskChangeLog>& logs) {
  int n = 0;
  // Both sides of a change count, so a member present before and after adds 2. References that
  // exist only in stored text are not counted; the number is used just for the load's log line.
  auto count = [&](const std::optional<std::vector<Segment>>& segs) {
    if (!segs) return;
    for (const auto& s : *segs) n += s.type == "member_ref" ? 1 : 0;
  };
  for (const auto& e : logs) {
    for (const auto& c : e.changes) {
      count(c.oldSegments);
      count(c.newSegments);
    }
  }
  return n;
}

ChangeLogLoader changeLogLoaderOf(HistoryFacade& history) {
  // The loader keeps a bare pointer, so the facade must outlive it and any state object holding
  // it. Each load gets a trace of its own.
  HistoryFacade* h = &history;
  return [h](const std::string& type, const std::string& uuid) {
    return h->getEntityChangeLogs(TraceContext::create(), type, uuid);
  };
}

ChangeLogSectionState::ChangeLogSectionState(ChangeLogLoader load, std::string entityType, std::string entityUuid,
                                             QObject* parent)
    : QObject(parent), load_(std::move(load)), entityType_(std::move(entityType)), entityUuid_(std::move(entityUuid)) {}

const BoundLogger& ChangeLogSectionState::log() {
  // Created on first use and then kept, so the load results and member taps of one section are
  // logged under the same trace.
  if (!log_) log_.emplace(AppLogger::fromContext(TraceContext::create()));
  return *log_;
}

void ChangeLogSectionState::shown() { (void)loadLogs(); }

void ChangeLogSectionState::toggle() {
  expanded_ = !expanded_;
  emit changed();
}

QString ChangeLogSectionState::headerText() const {
  // While loading, the entry count would describe the previous result or none at all, so it is
  // left out.
  if (loading_) return QStringLiteral("变更记录");
  return QStringLiteral("变更记录 (%1)").arg(entryCount());
}

Future<Unit> ChangeLogSectionState::loadLogs() {
  // Each load takes a new number, and only the latest may change the state. If load 2 starts while
  // load 1 is pending, seq_ is 2 and the answer carrying 1 is dropped, with loading_ staying true
  // until answer 2 arrives.
  const int seq = ++seq_;
  loading_ = true;
  error_.reset();
  emit changed();
  Promise<Unit> done;
  QPointer<ChangeLogSectionState> self(this);
  const std::string type = entityType_;
  const std::string uuid = entityUuid_;
  load_(type, uuid).then([self, seq, done, type, uuid](const Result<SharedChangeLogs>& r) {
    // `self` is tested first because the state may have been destroyed during the load, and seq_
    // could not be read then. The promise is resolved even for a dropped answer, so nobody waits
    // forever.
    if (!self || seq != self->seq_) {
      done.resolve({});
      return;
    }
    if (r) {
      self->log().info("[ChangeLog] load type=" + type + " entity=" + uuid + " entries=" + std::to_string(*r ? (*r)->size() : 0) +
                       " memberRefs=" + std::to_string(*r ? countMemberRefs(**r) : 0));
      // A successful answer can carry a null pointer; an empty list takes its place, so logs_ is
      // not null after a success.
      self->logs_ = *r ? *r : std::make_shared<const std::vector<TaskChangeLog>>();
    } else {
      self->log().info("[ChangeLog] load failed type=" + type + " entity=" + uuid + " error=" + r.error().text());
      // The previous logs_ stay in place on failure. redraw tests the error before the entries, so
      // old entries are not shown as current.
      self->error_ = userText(r.error());
    }
    // The flag has to be cleared before the signal, because redraw reads it. The future resolves
    // last and without an error even when the load failed; callers find the failure in the state.
    self->loading_ = false;
    emit self->changed();
    done.resolve({});
  });
  return done.future();
}

TaskChangeLogSection::TaskChangeLogSection(Options options, ChangeLogLoader load, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("changeLogSection");
  state_ = new ChangeLogSectionState(std::move(load), options_.entityType, options_.entityUuid, this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, theme::kSpaceXXL, 0, 0);
  v->setSpacing(theme::kSpaceS);
  header_ = new QPushButton(this);
  header_->setObjectName("changeLogHeader");
  theme::setButtonKind(header_, theme::ButtonKind::tile);
  connect(header_, &QPushButton::clicked, state_, &ChangeLogSectionState::toggle);
  v->addWidget(header_);
  body_ = new QWidget(this);
  auto* bv = new QVBoxLayout(body_);
  bv->setContentsMargins(0, 0, 0, 0);
  bv->setSpacing(0);
  status_ = plainLabel(QString(), body_);
  status_->setObjectName("changeLogStatus");
  theme::setTextRole(status_, theme::TextRole::tertiary);
  bv->addWidget(status_);
  busy_ = new BusySpinner(20, body_);
  busy_->setObjectName("changeLogLoading");
  bv->addWidget(busy_, 0, Qt::AlignHCenter);
  items_ = new QVBoxLayout;
  items_->setSpacing(0);
  bv->addLayout(items_);
  v->addWidget(body_);
  v->addStretch(1);
  // The connection and a first redraw come before shown(), which emits changed as soon as the load
  // starts. Connected later, the section would miss that signal and show no sign of loading.
  connect(state_, &ChangeLogSectionState::changed, this, &TaskChangeLogSection::redraw);
  redraw();
  state_->shown();
}

void TaskChangeLogSection::redraw() {
  const auto& s = *state_;
  header_->setText(QStringLiteral("%1  📋 %2").arg(s.expanded() ? QStringLiteral("▼") : QStringLiteral("▶"),
                                                 s.headerText()));
  body_->setVisible(s.expanded());
  // A collapsed section does no further work. Entries from an earlier redraw may remain in the
  // hidden body; the next redraw while expanded replaces them.
  if (!s.expanded()) return;
  // takeAt hands over the layout item but not its widget, so the two are released separately. The
  // widget goes by deleteLater, which waits for the event loop, and is hidden now so that it does
  // not linger beside the new entries.
  while (QLayoutItem* it = items_->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
    delete it;
  }
  // Shown up front and hidden again in the branches that have no message, so a state left by the
  // previous redraw cannot carry over.
  status_->show();
  busy_->setVisible(s.loading());
  if (s.loading()) {
    status_->hide();
  } else if (s.error()) {
    status_->setText(QStringLiteral("加载失败"));
  } else if (s.entryCount() == 0) {
    status_->setText(QStringLiteral("暂无变更记录"));
  } else {
    status_->hide();
    // Built hidden, so the page lays the entries out once rather than entry by entry.
    body_->hide();
    const auto& logs = *s.logs();
    for (int i = 0; i < static_cast<int>(logs.size()); ++i) {
      items_->addWidget(buildEntry(logs[static_cast<std::size_t>(i)], i, static_cast<int>(logs.size())));
    }
    body_->show();
  }
}

QWidget* TaskChangeLogSection::buildChangeLine(const FieldChange& change,
                                               const std::function<void(const std::string&)>& onTask,
                                               const std::function<void(const std::string&)>& onMember,
                                               QWidget* parent) {
  // An action entry has no references to tap, so it becomes a tinted box with an icon and plain
  // text instead of a span view.
  if (change.field == "_action") {
    auto* box = new QFrame(parent);
    box->setObjectName("changeLineAction");
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::kSurfaceVariant));
    box->setPalette(pal);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(6, 2, 6, 2);
    h->setSpacing(4);
    QWidget* bolt = icons::view(icons::Icon::bolt, QColor::fromRgba(theme::kTextTertiary), 14, box);
    bolt->setObjectName("changeLineBolt");
    h->addWidget(bolt);
    auto* text = plainLabel(changeLogLineText(change), box);
    text->setObjectName("changeLineText");
    text->setFont(theme::font(theme::kCaptionPx));
    theme::setTextRole(text, theme::TextRole::tertiary);
    h->addWidget(text);
    h->addStretch(1);
    return box;
  }
  // One painted view per line: pills and names are spans of it, not widgets of their own.
  std::vector<InlineSpan> spans;
  for (const ChangeLinePiece& p : changeLogLinePieces(change)) {
    switch (p.kind) {
      case ChangeLinePiece::Kind::text: spans.push_back({InlineSpan::Kind::text, p.text, {}, false, {}, 0}); break;
      case ChangeLinePiece::Kind::taskRef:
        // A span reacts to taps only if the piece has a target and the owner supplied a callback.
        // A section without onOpenTask therefore shows its task references as inert.
        spans.push_back({InlineSpan::Kind::taskRef, p.text, p.uuid, p.tappable && bool(onTask), taskRefColor(), 160});
        break;
      case ChangeLinePiece::Kind::member:
        // The name is shortened to 160 px here, before the span is made. The colour comes from the
        // uuid rather than the name, so members with the same name can differ.
        spans.push_back({InlineSpan::Kind::member, QFontMetrics(theme::font()).elidedText(p.text, Qt::ElideRight, 160),
                         p.uuid, p.tappable && bool(onMember),
                         memberPillStyle(QString::fromStdString(p.uuid)).foreground().color(), 0});
        break;
    }
  }
  auto* line = new InlineSpansView(std::move(spans), {onTask, onMember}, parent);
  line->setObjectName("changeLine");
  line->setFont(theme::font(theme::kBodyPx));
  return line;
}

namespace change_log_parts {

// The entry's top line, painted: the time, the platform badge and the copy icon on the right.
class EntryHead final : public QWidget {
 public:
  EntryHead(QString time, QString badge, QString copyText, QWidget* parent)
      : QWidget(parent), time_(std::move(time)), badge_(std::move(badge)), copyText_(std::move(copyText)) {
    setObjectName("changeLogHead");
    setFont(theme::font(theme::kCaptionPx));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(QString());
  }
  QSize sizeHint() const override { return {200, kHeight}; }
  QSize minimumSizeHint() const override { return {kCopyWidth, kHeight}; }
  // The one definition of the copy area, used for painting, clicks and the cursor. It is derived
  // from the current width, so it stays at the right edge after a resize.
  QRect copyRect() const { return {width() - kCopyWidth, 0, kCopyWidth, kHeight}; }
  const QString& copyText() const { return copyText_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor muted = QColor::fromRgba(theme::kTextTertiary);
    p.setPen(muted);
    p.setFont(font());
    p.drawText(rect().adjusted(0, 0, -kCopyWidth, 0), Qt::AlignLeft | Qt::AlignVCenter, time_);
    // The badge is placed from the right, just before the copy area. In a head 300 px wide,
    // `right` is 272; a badge text of 30 px makes a box of 38 px that ends kSpaceXS before 272.
    int right = width() - kCopyWidth;
    if (!badge_.isEmpty()) {
      QFont small = theme::font(theme::kCaptionPx - 1);
      const QFontMetrics fm(small);
      const int w = fm.horizontalAdvance(badge_) + 8;
      const QRect box(right - w - theme::kSpaceXS, (kHeight - fm.height()) / 2, w, fm.height());
      p.fillRect(box, QColor::fromRgba(theme::kSurfaceVariant));
      p.setFont(small);
      p.drawText(box, Qt::AlignCenter, badge_);
    }
    // The insets shrink the 28 by 24 area to a 14 by 14 icon in its middle, while the whole area
    // stays clickable.
    sectionGlyphIcon(QStringLiteral("📋")).paint(&p, copyRect().adjusted(7, 5, -7, -5));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !copyRect().contains(e->position().toPoint())) return;
    platform::SystemClipboard().setText(copyText_);
    showAppSnackBar(this, QStringLiteral("已复制"), {.durationMs = 1000});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Only the copy area shows the hand cursor. Moves without a pressed button arrive only with
    // mouse tracking on, which buildEntry enables.
    if (copyRect().contains(e->position().toPoint())) {
      setCursor(Qt::PointingHandCursor);
    } else {
      unsetCursor();
    }
  }

 private:
  static constexpr int kHeight = 24;
  static constexpr int kCopyWidth = 28;
  QString time_;
  QString badge_;
  QString copyText_;
};

}  // namespace change_log_parts

QWidget* TaskChangeLogSection::buildEntry(const TaskChangeLog& entry, int index, int count) {
  // Rows are numbered from 1, and the flags mark the two ends of the timeline. Of three entries
  // the first gets 1, true, false and the last 3, false, true; a lone entry is both first and
  // last.
  auto* row = sectionTimelineRow(index + 1, index == 0, index == count - 1, 32, 24, body_);
  row->setObjectName("changeLogEntry");
  auto* h = new QHBoxLayout(row);
  // The left margin clears the same 32 px that were given to sectionTimelineRow, plus a gap, so
  // the card does not cover the timeline.
  h->setContentsMargins(32 + theme::kSpaceS, 0, 0, theme::kSpaceS);
  h->setSpacing(theme::kSpaceS);
  auto* card = new QFrame(row);
  card->setFrameShape(QFrame::StyledPanel);
  card->setAutoFillBackground(true);
  card->setPalette(theme::surfacePalette(card->palette()));
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  cv->setSpacing(2);
  auto* head = new change_log_parts::EntryHead(QString::fromStdString(formatDateTime(inAppZone(entry.createdAt))),
                                               platformBadgeText(entry.platform),
                                               QString::fromStdString(entry.toCopyText()), card);
  head->setMouseTracking(true);
  cv->addWidget(head);
  // Adds to the layout's own spacing of 2, for a gap of 6 px between the head and the first line.
  cv->addSpacing(6 - 2);
  QPointer<ChangeLogSectionState> st(state_);
  // The wrapper is made only when there is a callback to wrap. Made regardless, it would count as
  // set in buildChangeLine, and names would look tappable with nothing to call. The QPointer
  // guards the log line alone; the callback runs even if the state is gone.
  auto onMember = options_.onOpenMember ? std::function<void(const std::string&)>(
                                              [st, open = options_.onOpenMember](const std::string& uuid) {
                                                if (st) st->log().info("[ChangeLog] member tap uuid=" + uuid);
                                                open(uuid);
                                              })
                                        : std::function<void(const std::string&)>();
  for (const FieldChange& c : entry.changes) cv->addWidget(buildChangeLine(c, options_.onOpenTask, onMember, card));
  h->addWidget(card, 1);
  return row;
}

}  // namespace vostrel::app
