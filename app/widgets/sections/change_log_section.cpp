#include "app/widgets/sections/change_log_section.h"

#include <QFontMetrics>
#include <QFrame>
#include <QEvent>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core_bridge/history_facade.h"
#include "app/editor/mention_text.h"
#include "app/platform/clipboard.h"
#include "app/support/time_format.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/sections/section_notice.h"

namespace vostrel::app {

namespace change_log_parts {
QString qstr(const std::string& s) { return QString::fromStdString(s); }

using Piece = ChangeLinePiece;

void storedTextPieces(const QString& value, std::vector<Piece>& out) {
  int at = 0;
  for (auto it = anyRefPattern().globalMatch(value); it.hasNext();) {
    const auto m = it.next();
    if (m.capturedStart() > at) out.push_back({Piece::Kind::text, value.mid(at, m.capturedStart() - at), {}, false});
    if (m.captured(2) == QLatin1String("task")) {
      out.push_back({Piece::Kind::taskRef, m.captured(1), m.captured(3).toStdString(), true});
    } else {
      out.push_back({Piece::Kind::member, refDisplay(RefKind::member, m.captured(1)), m.captured(3).toStdString(), false});
    }
    at = static_cast<int>(m.capturedEnd());
  }
  if (at < value.size()) out.push_back({Piece::Kind::text, value.mid(at), {}, false});
}

void sidePieces(const std::string& value, const std::optional<std::vector<Segment>>& segments,
                std::vector<Piece>& out) {
  if (!segments || segments->empty()) {
    storedTextPieces(qstr(value), out);
    return;
  }
  for (const Segment& s : *segments) {
    if (s.type == "text") {
      if (s.text && !s.text->empty()) out.push_back({Piece::Kind::text, qstr(*s.text), {}, false});
    } else if (s.type == "task_ref") {
      const std::string title = s.title.value_or("");
      const std::int64_t id = s.displayId.value_or(0);
      const QString label = id > 0 ? QStringLiteral("#%1 %2").arg(id).arg(qstr(title)) : qstr(title);
      const bool tappable = s.taskUuid && !s.taskUuid->empty();
      out.push_back({Piece::Kind::taskRef, label, s.taskUuid.value_or(""), tappable});
    } else if (s.type == "member_ref") {
      const std::string uuid = s.memberUuid.value_or("");
      if (uuid.empty()) {
        out.push_back({Piece::Kind::text, qstr(s.name.value_or("")), {}, false});
      } else {
        out.push_back({Piece::Kind::member, qstr(s.name.value_or("")), uuid, true});
      }
    }
  }
}
// A click on a member's name runs the member action with the name's uuid.
class MemberTap final : public QObject {
 public:
  MemberTap(std::function<void(const std::string&)> onMember, QObject* parent)
      : QObject(parent), onMember_(std::move(onMember)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      onMember_(watched->property("memberUuid").toString().toStdString());
      return true;
    }
    return false;
  }

 private:
  std::function<void(const std::string&)> onMember_;
};
}  // namespace change_log_parts

std::vector<ChangeLinePiece> changeLogLinePieces(const FieldChange& change) {
  using namespace change_log_parts;
  std::vector<Piece> out;
  if (change.field == "deleted") {
    out.push_back({Piece::Kind::text, QStringLiteral("已删除:") + qstr(change.oldValue.value_or("")), {}, false});
    return out;
  }
  out.push_back({Piece::Kind::text, qstr(change.fieldLabel()) + QStringLiteral(": "), {}, false});
  if (change.oldValue && !change.oldValue->empty()) {
    sidePieces(*change.oldValue, change.oldSegments, out);
    out.push_back({Piece::Kind::text, QStringLiteral(" → "), {}, false});
  }
  sidePieces(change.newValue.value_or(""), change.newSegments, out);
  return out;
}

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
  return {};
}

int countMemberRefs(const std::vector<TaskChangeLog>& logs) {
  int n = 0;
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
  HistoryFacade* h = &history;
  return [h](const std::string& type, const std::string& uuid) {
    return h->getEntityChangeLogs(TraceContext::create(), type, uuid);
  };
}

ChangeLogSectionState::ChangeLogSectionState(ChangeLogLoader load, std::string entityType, std::string entityUuid,
                                             QObject* parent)
    : QObject(parent), load_(std::move(load)), entityType_(std::move(entityType)), entityUuid_(std::move(entityUuid)) {}

const BoundLogger& ChangeLogSectionState::log() {
  if (!log_) log_.emplace(AppLogger::fromContext(TraceContext::create()));
  return *log_;
}

void ChangeLogSectionState::shown() { (void)loadLogs(); }

void ChangeLogSectionState::toggle() {
  expanded_ = !expanded_;
  emit changed();
}

QString ChangeLogSectionState::headerText() const {
  if (loading_) return QStringLiteral("变更记录");
  return QStringLiteral("变更记录 (%1)").arg(entryCount());
}

Future<Unit> ChangeLogSectionState::loadLogs() {
  const int seq = ++seq_;
  loading_ = true;
  error_.reset();
  emit changed();
  Promise<Unit> done;
  QPointer<ChangeLogSectionState> self(this);
  const std::string type = entityType_;
  const std::string uuid = entityUuid_;
  load_(type, uuid).then([self, seq, done, type, uuid](const Result<std::vector<TaskChangeLog>>& r) {
    if (!self || seq != self->seq_) {
      done.resolve({});
      return;
    }
    if (r) {
      self->log().info("[ChangeLog] load type=" + type + " entity=" + uuid + " entries=" + std::to_string(r->size()) +
                       " memberRefs=" + std::to_string(countMemberRefs(*r)));
      self->logs_ = *r;
    } else {
      self->log().info("[ChangeLog] load failed type=" + type + " entity=" + uuid + " error=" + r.error().text());
      self->error_ = r.error().text();
    }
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
  items_ = new QVBoxLayout;
  items_->setSpacing(0);
  bv->addLayout(items_);
  v->addWidget(body_);
  v->addStretch(1);
  connect(state_, &ChangeLogSectionState::changed, this, &TaskChangeLogSection::redraw);
  redraw();
  state_->shown();
}

void TaskChangeLogSection::redraw() {
  const auto& s = *state_;
  header_->setText(QStringLiteral("%1  📋 %2").arg(s.expanded() ? QStringLiteral("▼") : QStringLiteral("▶"),
                                                 s.headerText()));
  body_->setVisible(s.expanded());
  if (!s.expanded()) return;
  while (QLayoutItem* it = items_->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
    delete it;
  }
  status_->show();
  if (s.loading()) {
    status_->setText(QStringLiteral("加载中…"));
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
    auto* bolt = new QLabel(box);
    bolt->setPixmap(sectionGlyphIcon(QStringLiteral("⚡")).pixmap(QSize(14, 14)));
    h->addWidget(bolt);
    auto* text = plainLabel(changeLogLineText(change), box);
    text->setObjectName("changeLineText");
    text->setFont(theme::font(theme::kCaptionPx));
    theme::setTextRole(text, theme::TextRole::tertiary);
    h->addWidget(text);
    h->addStretch(1);
    return box;
  }
  const std::vector<ChangeLinePiece> pieces = changeLogLinePieces(change);
  // Most lines are text alone: one label, no flow of pieces.
  if (std::all_of(pieces.begin(), pieces.end(), [](const ChangeLinePiece& p) { return p.kind == ChangeLinePiece::Kind::text; })) {
    QString text;
    for (const auto& p : pieces) text += p.text;
    auto* l = plainLabel(text, parent);
    l->setObjectName("changeLine");
    l->setFont(theme::font(theme::kBodyPx));
    l->setWordWrap(true);
    return l;
  }
  auto* line = new QWidget(parent);
  line->setObjectName("changeLine");
  auto* flow = new FlowLayout(0, 2, line);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const ChangeLinePiece& p : pieces) {
    switch (p.kind) {
      case ChangeLinePiece::Kind::text: {
        auto* l = plainLabel(p.text, line);
        l->setFont(theme::font(theme::kBodyPx));
        l->setWordWrap(true);
        flow->addWidget(l);
        break;
      }
      case ChangeLinePiece::Kind::taskRef: {
        auto* b = new QPushButton(line);
        b->setObjectName("changeLineTaskRef");
        theme::setButtonKind(b, theme::ButtonKind::tonal);
        b->setText(QFontMetrics(b->font()).elidedText(p.text, Qt::ElideRight, 150));
        b->setMaximumWidth(160);
        b->setEnabled(p.tappable && static_cast<bool>(onTask));
        const std::string uuid = p.uuid;
        if (p.tappable && onTask) QObject::connect(b, &QPushButton::clicked, b, [onTask, uuid] { onTask(uuid); });
        flow->addWidget(b);
        break;
      }
      case ChangeLinePiece::Kind::member: {
        auto* l = plainLabel(QFontMetrics(theme::font()).elidedText(p.text, Qt::ElideRight, 160), line);
        l->setObjectName("changeLineMember");
        QFont f = theme::font(theme::kBodyPx, QFont::Medium);
        f.setUnderline(p.tappable);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, memberPillStyle(QString::fromStdString(p.uuid)).foreground().color());
        l->setPalette(pal);
        if (p.tappable && onMember) {
          l->setCursor(Qt::PointingHandCursor);
          l->setProperty("memberUuid", QString::fromStdString(p.uuid));
          l->installEventFilter(new change_log_parts::MemberTap(onMember, l));
        }
        flow->addWidget(l);
        break;
      }
    }
  }
  return line;
}

QWidget* TaskChangeLogSection::buildEntry(const TaskChangeLog& entry, int index, int count) {
  auto* row = sectionTimelineRow(index + 1, index == 0, index == count - 1, 32, 24, body_);
  row->setObjectName("changeLogEntry");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(32 + theme::kSpaceS, 0, 0, theme::kSpaceS);
  h->setSpacing(theme::kSpaceS);
  auto* card = new QFrame(row);
  card->setFrameShape(QFrame::StyledPanel);
  card->setAutoFillBackground(true);
  card->setPalette(theme::surfacePalette(card->palette()));
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  cv->setSpacing(2);
  auto* top = new QHBoxLayout;
  auto* time = plainLabel(QString::fromStdString(formatDateTime(entry.createdAt.toLocalTime())), card);
  time->setFont(theme::font(theme::kCaptionPx));
  theme::setTextRole(time, theme::TextRole::tertiary);
  top->addWidget(time);
  top->addStretch(1);
  const QString badge = platformBadgeText(entry.platform);
  if (!badge.isEmpty()) {
    auto* b = plainLabel(badge, card);
    b->setObjectName("changeLogPlatform");
    b->setFont(theme::font(theme::kCaptionPx - 1));
    b->setAutoFillBackground(true);
    QPalette pal = b->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::kSurfaceVariant));
    b->setPalette(pal);
    b->setContentsMargins(4, 0, 4, 0);
    theme::setTextRole(b, theme::TextRole::tertiary);
    top->addWidget(b);
  }
  auto* copy = new QPushButton(card);
  copy->setIcon(sectionGlyphIcon(QStringLiteral("📋")));
  copy->setAccessibleName(QStringLiteral("📋"));
  copy->setFixedSize(28, 24);
  copy->setObjectName("changeLogCopy");
  theme::setButtonKind(copy, theme::ButtonKind::textNeutral);
  const QString copyText = QString::fromStdString(entry.toCopyText());
  connect(copy, &QPushButton::clicked, copy, [copy, copyText] {
    platform::SystemClipboard().setText(copyText);
    showAppSnackBar(copy, QStringLiteral("已复制"), {.durationMs = 1000});
  });
  top->addWidget(copy);
  cv->addLayout(top);
  cv->addSpacing(6 - 2);
  QPointer<ChangeLogSectionState> st(state_);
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
