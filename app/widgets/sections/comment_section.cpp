/*
 * Shows, adds, edits and deletes the comments of one entity, and offers a small bar that posts a
 * comment to a task. State objects hold the data and call the backend through the functions in
 * CommentApi; the widgets pass clicks to them, and the section rebuilds its rows whenever
 * changed() fires. Replies come through futures and may arrive after the widget is gone, so each
 * API callback checks a QPointer before it touches the state. A failed add, edit or delete goes
 * out as a notice, while a failed load is kept as error text and drawn in the section.
 */
#include "app/widgets/sections/comment_section.h"
#include "app/support/user_facing_message.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "app/core_bridge/history_facade.h"
#include "app/editor/mention_text.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/error_line.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/mention/mention_spans.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/ui/menu_popup.h"

namespace vostrel::app {

// The sink may be called from a late reply, so it holds the host through a QPointer and drops the
// notice once the host is destroyed. The duration is passed on as it came, set or not.
NoticeSink snackBarNotices(QWidget* host) {
  QPointer<QWidget> h(host);
  return [h](const Notice& n) {
    if (!h) return;
    SnackBarOptions o;
    o.durationMs = n.durationMs;
    switch (n.style) {
      case NoticeStyle::plain: showAppSnackBar(h, n.text, o); break;
      case NoticeStyle::error: showErrorSnackBar(h, n.text, o); break;
      case NoticeStyle::success: showSuccessSnackBar(h, n.text, o); break;
    }
  };
}

// The functions keep a bare pointer to the facade, and copies of the CommentApi share it, so the
// facade has to outlive every state object that holds such a copy.
CommentApi CommentApi::of(HistoryFacade& history) {
  HistoryFacade* h = &history;
  CommentApi a;
  a.list = [h](const std::string& type, const std::string& uuid) {
    return h->getEntityComments(TraceContext::create(), type, uuid);
  };
  a.add = [h](const std::string& type, const std::string& uuid, const std::string& content) {
    return h->addEntityComment(TraceContext::create(), type, uuid, content);
  };
  a.edit = [h](const std::string& id, const std::string& content) {
    return h->editEntityComment(TraceContext::create(), id, content);
  };
  a.remove = [h](const std::string& id) { return h->deleteEntityComment(TraceContext::create(), id); };
  a.addToTask = [h](const std::string& uuid, const std::string& content) {
    return h->addTaskComment(TraceContext::create(), uuid, content);
  };
  return a;
}

namespace comment_parts {
// Trimming here lets callers treat an input of nothing but blanks as empty and send nothing. Text
// that is sent loses the blanks at its ends and keeps those inside.
std::string trimmedStorage(const MentionEditingController& c) {
  return c.toStorageText().trimmed().toStdString();
}
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace comment_parts
using namespace comment_parts;

CommentSectionState::CommentSectionState(CommentApi api, std::string entityType, std::string entityUuid,
                                         NavControl sendControl, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      entityType_(std::move(entityType)),
      entityUuid_(std::move(entityUuid)),
      sendControl_(sendControl) {}

CommentSectionState::~CommentSectionState() = default;

// Loads whatever loaded_ says, unlike toggle(), so a second call fetches the list again.
void CommentSectionState::shown() {
  expanded_ = true;
  emit changed();
  (void)loadComments();
}

void CommentSectionState::toggle() {
  expanded_ = !expanded_;
  emit changed();
  // loaded_ turns true only after a successful load, so reopening after a failure tries again.
  // Reopening while a load is still running starts another, and the sequence number in
  // loadComments() discards the earlier reply.
  if (expanded_ && !loaded_) (void)loadComments();
}

QString CommentSectionState::headerText() const {
  // During a reload comments_ still holds the previous list, so its count is left out until the
  // reply is in.
  if (loading_) return QStringLiteral("评论");
  return QStringLiteral("评论 (%1)").arg(commentCount());
}

// The newest call wins. Old comments stay in comments_ until a good reply replaces them; after a
// failure they are still held, though redraw() shows the error instead. The future resolves alike
// on success, failure and a discarded reply, so a caller has to look at error() for the outcome.
Future<Unit> CommentSectionState::loadComments() {
  // Two calls in a row take 1 and 2 and leave loadSeq_ at 2. When the reply to 1 arrives, 1 != 2
  // and it is dropped without touching loading_, which belongs to request 2.
  const int seq = ++loadSeq_;
  loading_ = true;
  error_.reset();
  emit changed();
  Promise<Unit> done;
  QPointer<CommentSectionState> self(this);
  api_.list(entityType_, entityUuid_).then([self, seq, done](const Result<std::vector<TaskComment>>& r) {
    // An older load that ends after a newer one started changes nothing.
    if (!self || seq != self->loadSeq_) {
      done.resolve({});
      return;
    }
    if (r) {
      self->comments_ = *r;
      self->loaded_ = true;
    } else {
      self->error_ = userText(r.error());
    }
    self->loading_ = false;
    emit self->changed();
    // Runs after loading_ is cleared, so a listener that reads headerText() gets the count again.
    if (self->onChanged) self->onChanged();
    done.resolve({});
  });
  return done.future();
}

// The input is reset only once the backend has accepted the comment, so a failed send leaves the
// text in place for another try.
Future<Unit> CommentSectionState::send() {
  // Recorded before the blank check, so a tap that sends nothing is tracked too.
  NavTracking::tap(sendControl_);
  const std::string text = trimmedStorage(input_);
  if (text.empty()) return Future<Unit>::done(Unit{});
  Promise<Unit> done;
  QPointer<CommentSectionState> self(this);
  api_.add(entityType_, entityUuid_, text).then([self, done](const Result<TaskComment>& r) {
    if (self) {
      if (r) {
        // There is no list if no load has succeeded yet; the new comment then becomes its only
        // entry. Otherwise it goes to the front, where redraw() numbers it 1 and moves the others
        // down by one.
        if (!self->comments_) self->comments_.emplace();
        self->comments_->insert(self->comments_->begin(), *r);
        self->input_.loadStorage(QString());
        emit self->changed();
        if (self->onChanged) self->onChanged();
      } else if (self->notice) {
        self->notice({QStringLiteral("发送失败: ") + qs(userText(r.error())), NoticeStyle::plain, 2000});
      }
    }
    done.resolve({});
  });
  return done.future();
}

// The state keeps ownership. The pointer is good only until cancelEdit(), a successful saveEdit()
// or another startEdit() for the same id destroys the controller.
MentionEditingController* CommentSectionState::editController(const std::string& id) const {
  auto it = editControllers_.find(id);
  return it == editControllers_.end() ? nullptr : it->second.get();
}

// Gives the comment an editor of its own, filled with its stored text, so several comments can be
// under edit at once. An unknown id, or a call before a list is held, does nothing. Starting again
// on the same id discards the draft.
void CommentSectionState::startEdit(const std::string& id) {
  if (!comments_) return;
  auto it = std::find_if(comments_->begin(), comments_->end(), [&](const TaskComment& c) { return c.id == id; });
  if (it == comments_->end()) return;
  // The map and the set have to change together: buildItem() picks the editing layout by
  // editingIds_ and takes the field's contents from editControllers_.
  editControllers_[id] = std::make_unique<MentionEditingController>(qs(it->content));
  editingIds_.insert(id);
  emit changed();
}

void CommentSectionState::cancelEdit(const std::string& id) {
  editControllers_.erase(id);
  editingIds_.erase(id);
  emit changed();
}

// The draft is read before the request and the editor stays open until the reply, so a failed save
// keeps both. A blank draft is not sent, and its editor stays open as well.
Future<Unit> CommentSectionState::saveEdit(const std::string& id) {
  MentionEditingController* c = editController(id);
  if (!c) return Future<Unit>::done(Unit{});
  const std::string text = trimmedStorage(*c);
  if (text.empty()) return Future<Unit>::done(Unit{});
  Promise<Unit> done;
  QPointer<CommentSectionState> self(this);
  api_.edit(id, text).then([self, id, done](const Result<TaskComment>& r) {
    if (self) {
      if (r) {
        if (self->comments_) {
          // The entry is overwritten where it stands with the copy from the reply, so order and
          // numbering hold and the edit badge follows the returned editCount. If a reload has
          // dropped the id meanwhile, nothing matches and the list is left alone.
          for (auto& c : *self->comments_) {
            if (c.id == id) c = *r;
          }
        }
        self->editingIds_.erase(id);
        emit self->changed();
        self->editControllers_.erase(id);
      } else if (self->notice) {
        self->notice({QStringLiteral("保存失败: ") + qs(userText(r.error())), NoticeStyle::plain, 2000});
      }
    }
    done.resolve({});
  });
  return done.future();
}

// Asks first, then deletes, and takes the row out only after the backend has agreed. With no
// confirmDelete set, the answer counts as yes.
Future<Unit> CommentSectionState::deleteComment(const std::string& id) {
  Promise<Unit> done;
  QPointer<CommentSectionState> self(this);
  Future<bool> asked = confirmDelete ? confirmDelete() : Future<bool>::done(true);
  asked.then([self, id, done](const Result<bool>& yes) {
    // A "no", a failed question and a state destroyed while the dialog was open all end here, with
    // the future resolved and no request made.
    if (!self || !yes || !*yes) {
      done.resolve({});
      return;
    }
    self->api_.remove(id).then([self, id, done](const Result<Unit>& r) {
      // Checked anew, as the state can also go away between the answer and this reply.
      if (self) {
        if (r) {
          if (self->comments_) {
            std::erase_if(*self->comments_, [&](const TaskComment& c) { return c.id == id; });
          }
          emit self->changed();
          if (self->onChanged) self->onChanged();
        } else if (self->notice) {
          self->notice({QStringLiteral("删除失败: ") + qs(userText(r.error())), NoticeStyle::plain, 2000});
        }
      }
      done.resolve({});
    });
  });
  return done.future();
}

namespace comment_parts {

// A row whose left column paints the timeline: a line above, the numbered circle, a line below;
// painted rather than a widget of its own, as long sections hold many rows.
class TimelineRow final : public QWidget {
 public:
  TimelineRow(int number, bool first, bool last, int width, int circle, QWidget* parent)
      : QWidget(parent), number_(number), first_(first), last_(last), width_(width), circle_(circle) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With width 24 and circle 20, cx is 12 and the box spans x 2 to 22 and y 4 to 24. The upper
    // line then fills y 0 to 4 and the lower one runs from 24 to the row's bottom edge, where the
    // next row's upper line carries on. A single row is both first and last and gets no lines.
    const double cx = width_ / 2.0;
    const QRectF box(cx - circle_ / 2.0, 4, circle_, circle_);
    p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
    if (!first_) p.drawLine(QPointF(cx, 0), QPointF(cx, box.top()));
    if (!last_) p.drawLine(QPointF(cx, box.bottom()), QPointF(cx, height()));
    p.setBrush(QColor::fromRgba(theme::kSurface));
    p.setPen(QPen(QColor::fromRgba(theme::kOutline), 1));
    p.drawEllipse(box);
    p.setPen(QColor::fromRgba(theme::kTextSecondary));
    p.setFont(theme::font(theme::kCaptionPx - 1));
    p.drawText(box, Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
  bool first_;
  bool last_;
  int width_;
  int circle_;
};

// The emoji drawn once into an icon: shaping an emoji for every row of a long list is what costs.
QIcon glyphIcon(const QString& glyph) {
  // Keyed by the glyph alone and kept for the life of the process, so an entry is never drawn a
  // second time. There is no lock: call this from the GUI thread only, as painting a QPixmap
  // expects anyway.
  static std::map<QString, QIcon> cache;
  auto it = cache.find(glyph);
  if (it != cache.end()) return it->second;
  QIcon icon;
  // One pixmap for normal and one for double density screens, 16 x 16 and 32 x 32 real pixels.
  // With the device pixel ratio set, both are painted through the same 16 x 16 logical rectangle.
  for (qreal ratio : {1.0, 2.0}) {
    QPixmap pm(QSize(16, 16) * ratio);
    pm.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined contents, so it has to be cleared before the glyph is
    // drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(theme::font(13));
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, glyph);
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    icon.addPixmap(pm);
  }
  return cache.emplace(glyph, icon).first->second;
}

QPushButton* glyphButton(const QString& glyph, const char* name, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setIcon(glyphIcon(glyph));
  // The button shows an icon and no text, so assistive tools need a name from here.
  b->setAccessibleName(glyph);
  b->setObjectName(name);
  theme::setButtonKind(b, theme::ButtonKind::textNeutral);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(28, 24);
  return b;
}

// The comment's text; a right click offers "复制" of its plain text.
// The comment's stored text: references as pills, teammates as "@" names, the rest plain.
class CommentText final : public InlineSpansView {
 public:
  CommentText(const QString& storage, const SpanTaps& taps, QWidget* parent)
      : InlineSpansView(mentionRichTextSpans(storage, taps), taps, parent), storage_(storage) {
    setFont(theme::font(theme::kBodyPx));
    setObjectName("commentText");
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    if (execInWindow(menu, e->globalPos(), this) == copy) {
      // The plain text is worked out at copy time from storage_, which is kept for this because
      // the base class is given only the finished spans.
      platform::SystemClipboard().setText(mentionToPlainText(storage_));
      showAppSnackBar(this, QStringLiteral("已复制"), {.durationMs = 1000});
    }
  }

 private:
  QString storage_;
};

}  // namespace comment_parts

QIcon sectionGlyphIcon(const QString& glyph) { return glyphIcon(glyph); }

// TimelineRow is defined only here, so other code gets the row as a plain QWidget. The row paints
// its left column but reserves no room for it: the caller's layout needs a left margin of at least
// width, as in buildItem().
QWidget* sectionTimelineRow(int number, bool first, bool last, int width, int circle, QWidget* parent) {
  return new TimelineRow(number, first, last, width, circle, parent);
}

TaskCommentSection::TaskCommentSection(Options options, CommentApi api, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName("commentSection");
  // Reads options_, not the parameter, which has just been moved from.
  state_ = new CommentSectionState(std::move(api), options_.entityType, options_.entityUuid, options_.sendControl,
                                   this);
  state_->onChanged = options_.onChanged;
  state_->notice = snackBarNotices(this);
  QPointer<TaskCommentSection> self(this);
  state_->confirmDelete = [self]() -> Future<bool> {
    // A vanished section answers "no", so nothing is deleted without the question.
    if (!self) return Future<bool>::done(false);
    return confirmDialog(self, {QStringLiteral("确认删除"), QStringLiteral("确定要删除这条评论吗？"),
                                QStringLiteral("取消"), QStringLiteral("删除"), "deleteCommentDialog",
                                DialogTone::destructive});
  };

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, theme::kSpaceXXL, 0, 0);
  v->setSpacing(theme::kSpaceS);
  header_ = new QPushButton(this);
  header_->setObjectName("commentHeader");
  theme::setButtonKind(header_, theme::ButtonKind::tile);
  connect(header_, &QPushButton::clicked, state_, &CommentSectionState::toggle);
  v->addWidget(header_);

  body_ = new QWidget(this);
  auto* bv = new QVBoxLayout(body_);
  bv->setContentsMargins(0, 0, 0, 0);
  bv->setSpacing(theme::kSpaceM);
  inputRow_ = new QWidget(body_);
  inputRow_->setObjectName("commentInputRow");
  auto* ih = new QHBoxLayout(inputRow_);
  ih->setContentsMargins(0, 0, 0, 0);
  auto* field = new MentionTextField(state_->input(), {.minLines = 1, .maxLines = 3, .placeholder = QStringLiteral("输入评论...")},
                                     inputRow_);
  field->setObjectName("commentInput");
  ih->addWidget(field, 1);
  auto* sendButton = new QPushButton(QStringLiteral("发送"), inputRow_);
  sendButton->setObjectName("commentSend");
  theme::setButtonKind(sendButton, theme::ButtonKind::filled);
  ih->addWidget(sendButton, 0, Qt::AlignBottom);
  // state_ is the connection's context object, so the link ends when the state is destroyed.
  connect(sendButton, &QPushButton::clicked, state_, [this] { (void)state_->send(); });
  bv->addWidget(inputRow_);
  status_ = plainLabel(QString(), body_);
  status_->setObjectName("commentStatus");
  theme::setTextRole(status_, theme::TextRole::tertiary);
  bv->addWidget(status_);
  busy_ = new BusySpinner(20, body_);
  busy_->setObjectName("commentLoading");
  bv->addWidget(busy_, 0, Qt::AlignHCenter);
  failure_ = new ErrorLine(
      QString(), [this] { (void)state_->loadComments(); }, "commentError", "commentRetry", body_);
  bv->addWidget(failure_);
  items_ = new QWidget(body_);
  itemsLayout_ = new QVBoxLayout(items_);
  itemsLayout_->setContentsMargins(0, 0, 0, 0);
  // Rows have to touch for the timeline to look unbroken; the gap between cards comes from each
  // row's own bottom margin.
  itemsLayout_->setSpacing(0);
  bv->addWidget(items_);
  v->addWidget(body_);
  v->addStretch(1);

  connect(state_, &CommentSectionState::changed, this, &TaskCommentSection::redraw);
  // Has to stay last: shown() emits changed() at once, and redraw() uses the header, body, status,
  // spinner, error line and row layout created above.
  state_->shown();
}

// Rebuilds the rows too. Turning the input back on during a load or after a failed one has no
// visible effect until redraw() reaches the normal state.
void TaskCommentSection::setHideInput(bool hide) {
  options_.hideInput = hide;
  redraw();
}

void TaskCommentSection::redraw() {
  const auto& s = *state_;
  header_->setText(QStringLiteral("%1  💬 %2").arg(s.expanded() ? QStringLiteral("▼") : QStringLiteral("▶"),
                                                 s.headerText()));
  body_->setVisible(s.expanded());
  // A hidden widget with the focus hands it to the next in the chain, and the page scrolls to
  // that one, often far up; the section holds it instead while its rows are remade.
  if (QWidget* focused = QApplication::focusWidget(); focused && items_->isAncestorOf(focused)) {
    setFocus(Qt::OtherFocusReason);
  }
  // takeAt() hands over the layout item, which has to be deleted here. Its widget is only
  // scheduled for deletion, as redraw() can run inside the click handler of a button in that very
  // row: the pencil calls startEdit(), which emits changed(). Hiding it first keeps the old row
  // off the screen until then.
  while (QLayoutItem* it = itemsLayout_->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      it->widget()->deleteLater();
    }
    delete it;
  }
  failure_->setVisible(s.error().has_value() && !s.loading());
  busy_->setVisible(s.loading());
  // The rows are already gone, so a reload shows the spinner alone. focusEdit_ is left set for the
  // next redraw that has rows.
  if (s.loading()) {
    status_->hide();
    inputRow_->hide();
    return;
  }
  // An error takes precedence over comments still held from an earlier load.
  if (s.error()) {
    status_->hide();
    failure_->text()->setText(QStringLiteral("加载失败：") + QString::fromStdString(*s.error()));
    inputRow_->hide();
    return;
  }
  inputRow_->setVisible(!options_.hideInput);
  const bool empty = !s.comments() || s.comments()->empty();
  status_->setText(QStringLiteral("暂无评论"));
  status_->setVisible(empty);
  if (empty) return;
  // Built hidden, so the page lays the rows out once rather than row by row.
  items_->hide();
  const auto& list = *s.comments();
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    itemsLayout_->addWidget(buildItem(list[static_cast<std::size_t>(i)], i, static_cast<int>(list.size())));
  }
  items_->show();
  // Runs once the new rows exist and are shown. The request is dropped afterwards, found or not,
  // so later redraws do not pull the focus back.
  if (focusEdit_) {
    for (auto* field : items_->findChildren<QWidget*>("commentEditField")) {
      // Several edit fields can be open under the same object name; the commentId property tells
      // them apart.
      if (field->property("commentId").toString().toStdString() == *focusEdit_) field->setFocus(Qt::OtherFocusReason);
    }
    focusEdit_.reset();
  }
}

QWidget* TaskCommentSection::buildItem(const TaskComment& comment, int index, int count) {
  // With three comments, index 0 gives number 1 with no line above, and index 2 gives number 3
  // with no line below.
  auto* row = new TimelineRow(index + 1, index == 0, index == count - 1, 24, 20, items_);
  row->setObjectName("commentItem");
  auto* h = new QHBoxLayout(row);
  // The 24 repeats the timeline width passed to the row above; change both together, or the card
  // covers the circle or drifts away from it.
  h->setContentsMargins(24 + theme::kSpaceS, 0, 0, theme::kSpaceS);
  h->setSpacing(theme::kSpaceS);
  auto* card = new QFrame(row);
  card->setObjectName("commentCard");
  card->setFrameShape(QFrame::StyledPanel);
  card->setAutoFillBackground(true);
  card->setPalette(theme::surfacePalette(card->palette()));
  auto* cv = new QVBoxLayout(card);
  cv->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  cv->setSpacing(6);
  auto* top = new QHBoxLayout;
  auto* time = plainLabel(qs(formatDateTime(inAppZone(comment.createdAt))), card);
  time->setFont(theme::font(theme::kCaptionPx));
  theme::setTextRole(time, theme::TextRole::tertiary);
  top->addWidget(time);
  if (comment.editCount > 0) {
    auto* badge = plainLabel(QStringLiteral("编辑(%1)").arg(comment.editCount), card);
    badge->setObjectName("commentEditBadge");
    badge->setFont(theme::font(theme::kCaptionPx - 1));
    theme::setTextRole(badge, theme::TextRole::tertiary);
    top->addWidget(badge);
  }
  top->addStretch(1);
  // The handlers keep their own copy of the id, as comment refers into the state's list, which a
  // reload can replace before a click comes.
  const std::string id = comment.id;
  auto* edit = glyphButton(QStringLiteral("✏️"), "commentEdit", card);
  connect(edit, &QPushButton::clicked, state_, [this, id] {
    // Set before startEdit(), which redraws before it returns; set afterwards, the new field would
    // miss the focus.
    focusEdit_ = id;
    state_->startEdit(id);
  });
  auto* del = glyphButton(QStringLiteral("🗑"), "commentDelete", card);
  connect(del, &QPushButton::clicked, state_, [this, id] { (void)state_->deleteComment(id); });
  top->addWidget(edit);
  top->addWidget(del);
  cv->addLayout(top);
  // The draft lives in the state's controller, not in the field, so it survives the rebuilding of
  // rows when another comment is added, edited or deleted.
  if (state_->editingIds().contains(id)) {
    if (MentionEditingController* c = state_->editController(id)) {
      auto* field = new MentionTextField(*c, {.minLines = 1, .maxLines = 3}, card);
      field->setObjectName("commentEditField");
      field->setProperty("commentId", QString::fromStdString(id));
      cv->addWidget(field);
      auto* buttons = new QHBoxLayout;
      buttons->addStretch(1);
      auto* cancel = new QPushButton(QStringLiteral("取消"), card);
      cancel->setObjectName("commentEditCancel");
      theme::setButtonKind(cancel, theme::ButtonKind::textNeutral);
      auto* save = new QPushButton(QStringLiteral("保存"), card);
      save->setObjectName("commentEditSave");
      theme::setButtonKind(save, theme::ButtonKind::text);
      connect(cancel, &QPushButton::clicked, state_, [this, id] { state_->cancelEdit(id); });
      connect(save, &QPushButton::clicked, state_, [this, id] { (void)state_->saveEdit(id); });
      buttons->addWidget(cancel);
      buttons->addWidget(save);
      cv->addLayout(buttons);
    }
  } else {
    SpanTaps taps;
    taps.onTask = options_.onOpenTask;
    taps.onMember = options_.onOpenMember;
    cv->addWidget(new CommentText(qs(comment.content), taps, card));
  }
  h->addWidget(card, 1);
  return row;
}

QuickCommentState::QuickCommentState(CommentApi api, std::string taskUuid, std::function<void()> onSent,
                                     QObject* parent)
    : QObject(parent), api_(std::move(api)), taskUuid_(std::move(taskUuid)), onSent_(std::move(onSent)) {}

// sending_ lets one request run at a time: a second call before the reply returns a finished
// future and posts nothing.
Future<Unit> QuickCommentState::send() {
  const std::string text = trimmedStorage(input_);
  if (text.empty() || sending_) return Future<Unit>::done(Unit{});
  sending_ = true;
  emit changed();
  Promise<Unit> done;
  QPointer<QuickCommentState> self(this);
  api_.addToTask(taskUuid_, text).then([self, done](const Result<TaskComment>& r) {
    if (!self) {
      done.resolve({});
      return;
    }
    if (r) {
      // The input is reset before onSent_ runs, as that callback may destroy this state. After a
      // failure the text stays for another try.
      self->input_.loadStorage(QString());
      if (self->onSent_) self->onSent_();
    } else if (self->notice) {
      // No duration is given here, unlike in the section's notices, which ask for 2000 ms.
      self->notice({QStringLiteral("发送失败: ") + qs(userText(r.error())), NoticeStyle::plain, std::nullopt});
    }
    // onSent may have closed the bar.
    if (self) {
      // Cleared after success and failure alike; otherwise one failed send would block the bar for
      // good.
      self->sending_ = false;
      emit self->changed();
    }
    done.resolve({});
  });
  return done.future();
}

QuickCommentBar::QuickCommentBar(std::string taskUuid, std::function<void()> onSent, CommentApi api, QWidget* parent)
    : QWidget(parent) {
  setObjectName("quickCommentBar");
  state_ = new QuickCommentState(std::move(api), std::move(taskUuid), std::move(onSent), this);
  state_->notice = snackBarNotices(this);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAutoFillBackground(true);
  frame->setPalette(theme::surfacePalette(frame->palette()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* h = new QHBoxLayout(frame);
  h->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, theme::kSpaceXS, theme::kSpaceXS);
  field_ = new MentionTextField(state_->input(), {.minLines = 1, .maxLines = 2, .placeholder = QStringLiteral("添加评论...")},
                                frame);
  field_->setObjectName("quickCommentInput");
  field_->setFrameShape(QFrame::NoFrame);
  h->addWidget(field_, 1);
  // A painted arrow: a glyph would be cut by the filled button's padding at this size.
  sendButton_ = new QPushButton(frame);
  sendButton_->setIcon(icons::painted([](QPainter& p, const QRectF& box, QIcon::Mode mode, QIcon::State) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(mode == QIcon::Disabled ? theme::kTextDisabled : theme::kOnPrimary));
    // The arrow is laid out on a 24-unit grid. In a box 16 wide u is 2/3, so its tip at (21, 12)
    // lands at (14, 8). The last point, (6, 12), makes the notch in the tail. Heights use the same
    // u, so the shape assumes a square box.
    const double u = box.width() / 24;
    auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    p.drawPolygon(QPolygonF({at(3, 4), at(21, 12), at(3, 20), at(6, 12)}));
  }));
  sendButton_->setIconSize(QSize(16, 16));
  sendButton_->setAccessibleName(QStringLiteral("发送"));
  sendButton_->setToolTip(QStringLiteral("发送"));
  sendButton_->setObjectName("quickCommentSend");
  theme::setButtonKind(sendButton_, theme::ButtonKind::filled);
  sendButton_->setFixedSize(32, 32);
  h->addWidget(sendButton_, 0, Qt::AlignVCenter);
  connect(sendButton_, &QPushButton::clicked, state_, [this] { (void)state_->send(); });
  // The field's submit signal and the button share send(), so the blank check and the sending_
  // guard cover both ways.
  connect(field_, &MentionTextField::submitted, state_, [this] { (void)state_->send(); });
}

// Puts the cursor in the field each time the bar is shown, not just the first time.
void QuickCommentBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  field_->setFocus();
}

}  // namespace vostrel::app
