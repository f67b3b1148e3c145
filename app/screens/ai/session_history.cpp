/*
 * Shows the stored chat sessions as a paged list to open, extend or delete in bulk, and hands one
 * outcome back to whoever pushed the page. The model holds the rows, the paging state, the
 * selection and a current session id, and reports through changed, backfillCheck and snack; the
 * screen answers changed by redrawing from the model's getters. Paging is driven by scrolling near
 * the end, by tapping the failure footer, and by a backfill loop for lists too short to scroll.
 * Replies arrive later, so callbacks ask guard() before they touch the model. pushSessionHistory
 * wires in the core-backed loaders and pops the route with the outcome.
 */
#include "app/screens/ai/session_history.h"
#include "app/support/time_format.h"
#include "app/support/user_facing_message.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/ai/chat_style.h"
#include "app/support/json_dates.h"
#include "app/ui/selection_mark.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/widgets/app_snackbar.h"
#include "app/ui/snackbar.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/sheet.h"
#include "app/widgets/task_row_parts.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

using chat_style::qs;

namespace {
inline constexpr NavPage kHistoryPage{"page-ViLDbuhoUCLSGE7j", "会话历史", ""};
inline constexpr NavControl kDeleteControl{"btn-LpPVUW4KY9Uff_Fl", "删除会话", &NavPages::chat};
// In pixels. RowDelegate::paint places the title at 8 to 28 and the time at 30 to 48 inside this
// height, so those offsets have to move with it.
constexpr int kRowHeight = 56;
}  // namespace

// The facade is shared by the returned function and by the continuation of a running request, so
// it lives until the reply even if the function itself is dropped first.
LoadSessions defaultLoadSessions(CoreService& core) {
  auto a = std::make_shared<AssistantFacade>(core);
  return [a](const TraceContext& ctx, int limit, std::int64_t before, std::int64_t beforeId) {
    return a->listSessions(ctx, limit, before, beforeId).map([a](const SessionPage& p) { return Result<SessionPage>(p); });
  };
}

// Same ownership as the loader: the continuation's copy of the pointer keeps the facade alive
// until the batch delete has answered.
DeleteSessions defaultDeleteSessions(CoreService& core) {
  auto a = std::make_shared<AssistantFacade>(core);
  return [a](const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
    return a->batchDeleteSessions(ctx, ids).map([a](const Unit&) { return Result<Unit>(Unit{}); });
  };
}

// Converts to the app's zone before formatting, so the text does not depend on the zone the
// timestamp was stored with.
QString sessionTimeText(const QDateTime& t) { return QString::fromStdString(formatFullDateTime(inAppZone(t))); }

// ---------------------------------------------------------------- model

SessionHistoryModel::SessionHistoryModel(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), currentId_(deps_.currentSessionId) {}

// QPointer is cleared only in the QObject base destructor, which runs after this body; dropping
// shown_ here already makes guard() answer false while the model is being torn down.
SessionHistoryModel::~SessionHistoryModel() { shown_ = false; }

// Answers true while the model exists and has not been closed. The continuations capture a raw
// this beside it, so they must ask it before reading or writing a member; the test of self comes
// first because shown_ belongs to the object.
std::function<bool()> SessionHistoryModel::guard() {
  return [self = QPointer<SessionHistoryModel>(this)] { return self && self->shown_; };
}

// The cursor is the update time and id of the last listed row, so two sessions updated in the same
// millisecond still give different cursors. An empty list gives {0, 0}, the same request as the
// first page; that also happens after every listed row was deleted.
std::pair<std::int64_t, std::int64_t> SessionHistoryModel::nextCursor() const {
  if (sessions_.empty()) return {0, 0};
  return {sessions_.back().updatedAt.toMSecsSinceEpoch(), sessions_.back().id};
}

// Fetches one page and appends it. The future resolves with a plain Unit on failure too, so
// callers learn of errors from initialError and loadMoreError, not from the result.
Future<Unit> SessionHistoryModel::loadMore() {
  // One request at a time: a call made during a load returns at once and does not wait for the
  // running one.
  if (loading_) return Future<Unit>::done(ok());
  // First means that no page has arrived yet. A failed first load leaves loadedOnce_ false, so
  // another call gets past the hasMore_ test below, although hasMore_ is still false.
  const bool first = !loadedOnce_;
  if (!first && !hasMore_) return Future<Unit>::done(ok());
  const auto [before, beforeId] = nextCursor();
  loading_ = true;
  // Cleared before changed goes out, so the footer swaps its retry text for the spinner; it also
  // lets maybeBackfill work again once this load succeeds.
  loadMoreError_.reset();
  emit changed();
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<Unit> done;
  auto alive = guard();
  deps_.loadSessions(ctx, kPage, before, beforeId).then([this, alive, log, first, done](const Result<SessionPage>& r) {
    if (!r) {
      // The logger is captured by value, so the failure is logged even when the model is already
      // gone.
      log.error("[SessionHistory] loadMore failed: " + r.error().text());
      if (alive()) {
        loading_ = false;
        // A failed first page replaces the whole body with a message, while a later failure leaves
        // the rows in place and only fills the footer.
        if (first) {
          initialLoading_ = false;
          initialError_ = userText(r.error());
        } else {
          loadMoreError_ = userText(r.error());
        }
        emit changed();
      }
      done.resolve(Unit{});
      return;
    }
    if (!alive()) {
      done.resolve(Unit{});
      return;
    }
    // Pages can overlap when sessions change between requests. With rows 12, 11, 10 listed and a
    // page of 10, 9, only 9 is appended. The page is also checked against itself, so an id
    // repeated inside it is added once.
    std::vector<ChatSession> fresh;
    for (const ChatSession& s : r->sessions) {
      const bool known = std::any_of(sessions_.begin(), sessions_.end(), [&](const ChatSession& k) { return k.id == s.id; }) ||
                         std::any_of(fresh.begin(), fresh.end(), [&](const ChatSession& k) { return k.id == s.id; });
      if (!known) fresh.push_back(s);
    }
    if (first) {
      sessions_ = fresh;
      loadedOnce_ = true;
      initialLoading_ = false;
      initialError_.reset();
    } else {
      sessions_.insert(sessions_.end(), fresh.begin(), fresh.end());
    }
    // A page of rows already listed ends the paging, whatever it says.
    hasMore_ = r->hasMore && !fresh.empty();
    loading_ = false;
    // Order matters: changed makes the view show the new rows, and backfillCheck then asks whether
    // they fill it.
    emit changed();
    emit backfillCheck();
    done.resolve(Unit{});
  });
  return done.future();
}

// A list that fits has no scroll range, so scrolling could not ask for the next page. Each
// successful load emits backfillCheck again, which repeats this until the rows overflow, the pages
// end, a load fails or multi-select starts. After a failure it waits for the user's retry.
void SessionHistoryModel::maybeBackfill(bool contentFits) {
  if (shown_ && hasMore_ && !loading_ && !selectMode_ && !loadMoreError_ && contentFits) (void)loadMore();
}

// In multi-select a tap toggles the row and the screen stays. Otherwise the screen closes: without
// an outcome for the session the chat already shows, with switchTo for another one.
SessionHistoryModel::TapResult SessionHistoryModel::onRowTap(const ChatSession& s) {
  if (selectMode_) {
    toggleSelect(s.id);
    return {};
  }
  // Compared with the session the chat was opened on, not with currentId_. After a deletion
  // currentId_ may have moved to another row while the chat has not, and a tap on that row must
  // still produce a switch.
  if (deps_.currentSessionId && s.id == *deps_.currentSessionId) return {true, std::nullopt};
  return {true, SessionHistoryOutcome{SessionHistoryOutcome::Kind::switchTo, s, false}};
}

// Starts multi-select with this row ticked; a long press during multi-select changes nothing.
void SessionHistoryModel::onRowLongPress(const ChatSession& s) {
  if (!selectMode_) enterSelectMode(s.id);
}

void SessionHistoryModel::enterSelectMode(std::optional<std::int64_t> seedId) {
  selectMode_ = true;
  if (seedId) selected_.insert(*seedId);
  // Visibility changes reach the debounced set only during multi-select, so it is brought up to
  // date here; otherwise the capsule would start from an old set.
  debouncedVisible_ = visible_.ids();
  emit changed();
}

void SessionHistoryModel::exitMultiSelect() {
  // Drops the pending debounce, so it does not refresh the set after the mode has ended.
  visibleDebounce_.reset();
  selectMode_ = false;
  selected_ = {};
  emit changed();
  // Backfill is refused during multi-select, so a check skipped in that time is made up for here.
  emit backfillCheck();
}

// erase tells whether the id was there, so one call either removes it or falls through to adding
// it.
void SessionHistoryModel::toggleSelect(std::int64_t id) {
  if (!selected_.erase(id)) selected_.insert(id);
  emit changed();
}

// Selects or clears the rows in view and leaves the rest of the selection alone. With 5, 6, 7 in
// view and 5, 9 selected, a tap adds 6 and 7 and keeps 9. It works on the live set, while the
// capsule is drawn from the debounced one.
void SessionHistoryModel::onCapsuleTap() {
  const OrderedSet<std::int64_t> snapshot = visible_.ids();
  // With no rows known to be in view there is nothing to toggle.
  if (snapshot.empty()) return;
  if (computeSelectionTriState(selected_, snapshot) == SelectionTriState::all) {
    for (std::int64_t id : snapshot) selected_.erase(id);
  } else {
    for (std::int64_t id : snapshot) selected_.insert(id);
  }
  emit changed();
}

// The live set is updated in both modes, since enterSelectMode and onCapsuleTap read it. The
// debounced copy is refreshed later, so the capsule does not change with every scroll step.
void SessionHistoryModel::onRowVisibilityChanged(std::int64_t id, double fraction) {
  visible_.update(id, fraction);
  if (!selectMode_ || !deps_.timers) return;
  // Storing the new handle replaces the previous one, so the copy is taken after the reports have
  // paused for kVisibleDebounceMs.
  visibleDebounce_ = deps_.timers->start(kVisibleDebounceMs, [this] {
    if (!shown_) return;
    debouncedVisible_ = visible_.ids();
    emit changed();
  });
}

// Asks for confirmation, deletes in the core, then removes the rows locally. The ids are copied
// first, so the dialog's count and the request agree even if the selection changes meanwhile. The
// future resolves with Unit however it ends.
Future<Unit> SessionHistoryModel::deleteSelected() {
  const std::vector<std::int64_t> ids = selected_.items();
  if (ids.empty()) return Future<Unit>::done(ok());
  // Reported when the button is tapped, before the dialog, so a cancelled deletion counts as a tap
  // as well.
  if (deps_.tapDelete) deps_.tapDelete();
  auto alive = guard();
  Promise<Unit> done;
  auto confirm = deps_.confirmDelete ? deps_.confirmDelete(static_cast<int>(ids.size())) : Future<bool>::done(true);
  confirm.then([this, alive, ids, done](const Result<bool>& yes) {
    // A failed dialog, a refusal and a closed screen all end here, before anything is sent.
    if (!yes || !*yes || !alive()) {
      done.resolve(Unit{});
      return;
    }
    const TraceContext ctx = TraceContext::create();
    const BoundLogger log = AppLogger::fromContext(ctx);
    deps_.deleteSessions(ctx, ids).then([this, alive, ids, done, log](const Result<Unit>& r) {
      if (!r) {
        log.error("[SessionHistory] batchDelete failed: " + r.error().text());
        // Selection and mode are left as they were, so the user can press delete again.
        if (alive()) emit snack("删除会话失败", 4000);
        done.resolve(Unit{});
        return;
      }
      // If the screen closed meanwhile, the deletion in the core stands and only the local
      // bookkeeping is skipped.
      if (alive()) {
        visibleDebounce_.reset();
        auto gone = [&](std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
        std::erase_if(sessions_, [&](const ChatSession& s) { return gone(s.id); });
        selected_ = {};
        selectMode_ = false;
        debouncedVisible_ = {};
        OrderedSet<std::int64_t> present;
        for (const ChatSession& s : sessions_) present.insert(s.id);
        // Deleted rows report no further visibility, so their ids are taken out here; otherwise
        // they would still count as in view for the capsule.
        visible_.removeMissing(present);
        // A deleted current session hands over to the first remaining row. With rows 9, 7, 5 and
        // the chat on 7, deleting 9 and 7 makes 5 current, and going back switches to it. With no
        // rows left it becomes none, and going back creates a new session.
        if (currentId_ && gone(*currentId_)) {
          currentId_ = sessions_.empty() ? std::nullopt : std::optional(sessions_.front().id);
        }
        emit changed();
        // The shorter list may now fit without scrolling, so more rows may have to be fetched.
        emit backfillCheck();
      }
      done.resolve(Unit{});
    });
  });
  return done.future();
}

// Compares the current id with the one the screen was opened with. Equal ids, including both
// absent, mean that the chat keeps its session. The createNew made here has userInitiated false,
// unlike the one from the create button.
std::optional<SessionHistoryOutcome> SessionHistoryModel::computeOutcome() const {
  if (currentId_ == deps_.currentSessionId) return std::nullopt;
  if (!currentId_) return SessionHistoryOutcome{SessionHistoryOutcome::Kind::createNew, std::nullopt, false};
  for (const ChatSession& s : sessions_) {
    if (s.id == *currentId_) return SessionHistoryOutcome{SessionHistoryOutcome::Kind::switchTo, s, false};
  }
  // The id has no listed row to hand over, so the chat keeps what it has.
  return std::nullopt;
}

// The first back during multi-select only leaves that mode and does not touch outcome; the next
// one computes the outcome and lets the screen close.
bool SessionHistoryModel::back(std::optional<SessionHistoryOutcome>& outcome) {
  if (selectMode_) {
    exitMultiSelect();
    return false;
  }
  outcome = computeOutcome();
  return true;
}

// ---------------------------------------------------------------- view

class SessionHistoryScreen::Rows final : public QAbstractListModel {
 public:
  // Keeps a reference and no copy of the rows, so the model has to outlive any use of this
  // adapter.
  explicit Rows(SessionHistoryModel& m) : m_(m) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_.sessions().size());
  }
  // The display role gives the title line, UserRole the session id, and UserRole + 1 the time
  // text. The delegate and reportVisibility read these same roles, so they change together.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChatSession& s = m_.sessions()[index.row()];
    // An untitled session 12 reads "#12 新会话".
    if (role == Qt::DisplayRole) return QString::fromStdString("#" + std::to_string(s.id) + " " + (s.title.empty() ? "新会话" : s.title));
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(s.id);
    if (role == Qt::UserRole + 1) return sessionTimeText(s.updatedAt);
    return {};
  }
  // A full reset instead of row inserts and removals, because changed does not say what changed.
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  SessionHistoryModel& m_;
};

namespace {
// Paints rows from two sources: text and id come through the index, while selection, mode and
// current session are read from the model at paint time.
class RowDelegate final : public QStyledItemDelegate {
 public:
  explicit RowDelegate(SessionHistoryModel& m, QObject* parent) : QStyledItemDelegate(parent), m_(m) {}
  // The list gives every row its viewport's width; a wider hint (the width before the scroll bar
  // came) would only add a horizontal bar.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, kRowHeight}; }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const std::int64_t id = index.data(Qt::UserRole).toLongLong();
    const bool selected = m_.selectedIds().contains(id);
    const bool current = m_.currentId() == id;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect r = o.rect;
    // The rows are the list's white surface; the page shows below the last one.
    p->fillRect(r, QColor::fromRgba(theme::kSurface));
    // Selection wins over the tint of the current session, so a row that is both gets the full
    // colour; the tint is the same colour at 30 percent.
    if (selected) {
      p->fillRect(r, QColor::fromRgba(theme::kPrimaryContainer));
    } else if (current) {
      QColor c = QColor::fromRgba(theme::kPrimaryContainer);
      c.setAlphaF(0.3);
      p->fillRect(r, c);
    }
    p->setPen(QColor::fromRgba(theme::kOutlineVariant));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    int x = r.left() + theme::kSpaceL;
    // The mark takes its room from the left, and x moves on so that title, chip and time shift
    // together.
    if (m_.selectMode()) {
      paintSelectionMark(*p, QRectF(x, r.center().y() - kSelectionMarkSize / 2.0, kSelectionMarkSize, kSelectionMarkSize),
                         selected);
      x += kSelectionMarkSize + theme::kSpaceM;
    }
    QFont title = theme::font(13, current ? 600 : 400);
    p->setFont(title);
    p->setPen(QColor::fromRgba(selected || current ? theme::kPrimary : theme::kTextPrimary));
    // Room for the chip: a gap of 6 plus its width of 34. Taken off before eliding, so a long
    // title cannot run under the chip.
    const int chipWidth = current ? 40 : 0;
    const QRect titleRect(x, r.top() + 8, r.right() - x - theme::kSpaceL - chipWidth, 20);
    const QString text = QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, titleRect.width());
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (current) {
      // Measured on the elided text, so the chip sits right behind what is really drawn.
      const int w = QFontMetrics(title).horizontalAdvance(text);
      const QRect chip(x + w + 6, titleRect.top() + 2, 34, 16);
      p->setPen(Qt::NoPen);
      p->setBrush(QColor::fromRgba(theme::kPrimary));
      p->drawRoundedRect(chip, 8, 8);
      p->setPen(QColor::fromRgba(theme::kOnPrimary));
      p->setFont(theme::font(10, 600));
      p->drawText(chip, Qt::AlignCenter, "当前");
    }
    p->setFont(theme::font(11));
    p->setPen(QColor::fromRgba(theme::kTextTertiary));
    p->drawText(QRect(x, r.top() + 30, r.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(Qt::UserRole + 1).toString());
    p->restore();
  }

 private:
  SessionHistoryModel& m_;
};

// Long press on a row: press-and-hold or right click.
class HoldFilter final : public QObject {
 public:
  // The view is the QObject parent and so deletes the filter; view_ stays valid for the filter's
  // life.
  HoldFilter(QListView* view, std::function<void(const QModelIndex&)> hold) : QObject(view), view_(view), hold_(std::move(hold)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ContextMenu) {
      // Empty space below the rows gives an invalid index, which the callback has to check.
      hold_(view_->indexAt(view_->viewport()->mapFromGlobal(QCursor::pos())));
      // Consumes the event, so the view does not handle it as well.
      return true;
    }
    return false;
  }

 private:
  QListView* view_;
  std::function<void(const QModelIndex&)> hold_;
};
}  // namespace

SessionHistoryScreen::SessionHistoryScreen(SessionHistoryModel::Deps deps,
                                           std::function<void(std::optional<SessionHistoryOutcome>)> done,
                                           QWidget* parent)
    : QWidget(parent), done_(std::move(done)), timers_(deps.timers) {
  setObjectName("sessionHistoryScreen");
  // Has to be filled in before deps is moved into the model below. A dialog supplied by the caller
  // is kept.
  if (!deps.confirmDelete) {
    deps.confirmDelete = [this](int n) {
      // Plain: sessions are cheap to lose compared with tasks, no code to type.
      ConfirmText t{QStringLiteral("删除会话"), "确定删除选中的 " + QString::number(n) + " 个会话？",
                    QStringLiteral("取消"), QStringLiteral("删除"), "sessionDeleteConfirm"};
      t.tone = DialogTone::destructive;
      return confirmDialog(this, t);
    };
  }
  model_ = std::make_unique<SessionHistoryModel>(std::move(deps));
  rows_ = new Rows(*model_);
  rows_->setParent(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // Both bars are built once and share the top slot; redraw shows the one that matches the mode.
  normalBar_ = new chat_style::Box(theme::kSurface, 0, 0);
  styleBar(normalBar_);
  auto* nb = new QHBoxLayout(normalBar_);
  styleBarRow(nb);
  // Back asks the page's back handler, which closes the screen with its outcome.
  nb->addWidget(makeBackButton(normalBar_));
  nb->addWidget(makeBarTitle(QStringLiteral("历史会话"), normalBar_));
  nb->addStretch(1);
  select_ = new QPushButton("选择");
  select_->setObjectName("historySelect");
  theme::setButtonKind(select_, theme::ButtonKind::text);
  // No seed id: multi-select starts with nothing newly ticked.
  connect(select_, &QPushButton::clicked, this, [this] { model_->enterSelectMode(); });
  nb->addWidget(select_);
  auto* create = new QPushButton("+ 新建");
  create->setObjectName("historyCreate");
  theme::setButtonKind(create, theme::ButtonKind::filled);
  connect(create, &QPushButton::clicked, this, [this] {
    // userInitiated tells the receiver that the user asked for a new session, as opposed to one
    // needed because the sessions were deleted.
    if (done_) done_(SessionHistoryOutcome{SessionHistoryOutcome::Kind::createNew, std::nullopt, true});
  });
  nb->addWidget(create);
  col->addWidget(normalBar_);

  selectBar_ = new chat_style::Box(theme::kSurface, 0, 0);
  styleBar(selectBar_);
  auto* sb = new QHBoxLayout(selectBar_);
  auto* cancel = new QPushButton("取消");
  cancel->setObjectName("historySelectCancel");
  theme::setButtonKind(cancel, theme::ButtonKind::text);
  connect(cancel, &QPushButton::clicked, this, [this] { model_->exitMultiSelect(); });
  sb->addWidget(cancel);
  sb->addStretch(1);
  capsuleSlot_ = new QWidget();
  capsuleSlot_->setLayout(new QHBoxLayout());
  capsuleSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  sb->addWidget(capsuleSlot_);
  sb->addStretch(1);
  delete_ = new QPushButton();
  delete_->setObjectName("historyDelete");
  theme::setButtonKind(delete_, theme::ButtonKind::textDanger);
  connect(delete_, &QPushButton::clicked, this, [this] { (void)model_->deleteSelected(); });
  sb->addWidget(delete_);
  col->addWidget(selectBar_);

  // The pages are addressed by number in redraw: message 0, list 1, loading 2. The order of the
  // addWidget calls below fixes those numbers.
  body_ = new QStackedWidget();
  message_ = plainLabel();
  message_->setObjectName("historyMessage");
  message_->setAlignment(Qt::AlignCenter);
  theme::setTextRole(message_, theme::TextRole::tertiary);
  body_->addWidget(message_);
  auto* loadingPage = new QWidget();
  auto* loadingColumn = new QVBoxLayout(loadingPage);
  initialSpinner_ = new BusySpinner(28, loadingPage);
  initialSpinner_->setObjectName("historyLoading");
  loadingColumn->addWidget(initialSpinner_, 0, Qt::AlignCenter);
  auto* listPage = new QWidget();
  auto* lp = new QVBoxLayout(listPage);
  lp->setContentsMargins(0, 0, 0, 0);
  list_ = new QListView();
  list_->setObjectName("historyList");
  list_->setModel(rows_);
  list_->setItemDelegate(new RowDelegate(*model_, list_));
  // Rows share one fixed height, so the view can measure a single row instead of all of them.
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->viewport()->setAutoFillBackground(false);
  lp->addWidget(list_, 1);
  footer_ = new QPushButton();
  footer_->setObjectName("historyFooter");
  theme::setButtonKind(footer_, theme::ButtonKind::textNeutral);
  connect(footer_, &QPushButton::clicked, this, [this] {
    if (model_->loadMoreError()) (void)model_->loadMore();
  });
  lp->addWidget(footer_);
  footerSpinner_ = new BusySpinner(22, listPage);
  footerSpinner_->setObjectName("historyFooterLoading");
  lp->addWidget(footerSpinner_, 0, Qt::AlignHCenter);
  body_->addWidget(listPage);
  body_->addWidget(loadingPage);
  col->addWidget(inContentColumn(body_, nullptr), 1);

  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) {
    // The row is checked against the model's list, since the index comes from the view.
    if (i.row() >= static_cast<int>(model_->sessions().size())) return;
    auto r = model_->onRowTap(model_->sessions()[i.row()]);
    // An empty outcome still closes the screen; it means that the chat keeps its session.
    if (r.close && done_) done_(r.outcome);
  });
  list_->viewport()->installEventFilter(new HoldFilter(list_, [this](const QModelIndex& i) {
    if (i.isValid() && i.row() < static_cast<int>(model_->sessions().size())) {
      model_->onRowLongPress(model_->sessions()[i.row()]);
    }
  }));
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
    QScrollBar* bar = list_->verticalScrollBar();
    // Scrolling is per pixel, so the next page is asked for 200 pixels before the end. For 50 rows
    // of 56 in a viewport of 600 the maximum is 2200 and loading starts at 2000. After a failure
    // scrolling does not retry; the footer does.
    if (!model_->loadMoreError() && v >= bar->maximum() - 200) (void)model_->loadMore();
    reportVisibility();
  });
  connect(model_.get(), &SessionHistoryModel::changed, this, [this] { redraw(); });
  connect(model_.get(), &SessionHistoryModel::backfillCheck, this, [this] {
    QPointer<SessionHistoryScreen> self(this);
    // Deferred to the event loop, so the list can lay out the new rows first; the scroll maximum
    // read right away could still belong to the old ones. A maximum of 0 means that everything
    // fits.
    QTimer::singleShot(0, this, [self] {
      if (!self) return;
      self->reportVisibility();
      self->model_->maybeBackfill(self->list_->verticalScrollBar()->maximum() <= 0);
    });
  });
  connect(model_.get(), &SessionHistoryModel::snack, this,
          [this](const QString& t, int ms) { showAppSnackBar(this, t, {std::nullopt, ms}); });
  // Returns true in both cases: the press was used, either to leave multi-select or to close
  // through done_.
  new BackHandler(this, [this] {
    std::optional<SessionHistoryOutcome> outcome;
    if (!model_->back(outcome)) return true;
    if (done_) done_(outcome);
    return true;
  });
  // Drawn once before loading, so the spinner page is set up. The load comes after the connections
  // because loadMore emits changed before it returns.
  redraw();
  (void)model_->loadMore();
}

// Closes the model first, so a reply that arrives during teardown is dropped by guard().
SessionHistoryScreen::~SessionHistoryScreen() { model_->close(); }

void SessionHistoryScreen::reportVisibility() {
  // Coalesced: one pass per 100 ms however often the list scrolls.
  if (!timers_) return;
  if (visibilityTimer_) return;
  visibilityTimer_ = timers_->start(100, [this] {
    visibilityTimer_.reset();
    const QRect view = list_->viewport()->rect();
    // Goes over all rows, not just those in view, so that rows scrolled away report 0.
    for (int row = 0; row < rows_->rowCount(); ++row) {
      const QModelIndex i = rows_->index(row);
      const QRect r = list_->visualRect(i);
      // The visible share of the row's height: 14 of 56 pixels in view gives 0.25. A row without a
      // height counts as hidden, which also avoids dividing by zero.
      const double fraction = r.height() > 0 ? double(r.intersected(view).height()) / r.height() : 0.0;
      model_->onRowVisibilityChanged(i.data(Qt::UserRole).toLongLong(), fraction);
    }
  });
}

void SessionHistoryScreen::redraw() {
  SessionHistoryModel& m = *model_;
  rows_->reset();
  normalBar_->setVisible(!m.selectMode());
  selectBar_->setVisible(m.selectMode());
  select_->setEnabled(!m.sessions().empty());
  const int n = static_cast<int>(m.selectedIds().size());
  delete_->setText("🗑 删除(" + QString::number(n) + ")");
  delete_->setEnabled(n > 0);
  if (QLayoutItem* old = capsuleSlot_->layout()->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  std::function<void()> tap;
  // Without settled visible rows the capsule gets an empty function, since a tap would have
  // nothing to act on.
  if (!m.debouncedVisibleIds().empty()) tap = [this] { model_->onCapsuleTap(); };
  capsuleSlot_->layout()->addWidget(new SelectionCountCapsule(m.capsuleState(), n, tap));
  // The order decides which state wins: the first load, then its error, then the empty text. An
  // empty list with a load running or failed falls through to the list page, because the footer
  // there carries the spinner or the retry.
  if (m.initialLoading()) {
    body_->setCurrentIndex(2);
  } else if (m.initialError()) {
    message_->setText("加载会话列表失败，请返回后重试");
    body_->setCurrentIndex(0);
  } else if (m.sessions().empty() && !m.loading() && !m.loadMoreError()) {
    message_->setText("还没有历史会话");
    body_->setCurrentIndex(0);
  } else {
    body_->setCurrentIndex(1);
  }
  // A later page loads under a small spinner; a failed one offers the retry.
  footer_->setVisible(m.loadMoreError().has_value());
  footer_->setText("加载失败，点击重试");
  footerSpinner_->setVisible(m.loading() && !m.initialLoading() && !m.loadMoreError());
}

// The factory holds its own copy of the dependencies, as it may run after this function has
// returned. confirmDelete stays unset, so the screen puts in its own dialog.
Future<std::any> pushSessionHistory(Navigator* nav, CoreService& core, Timers* timers,
                                    std::optional<std::int64_t> currentSessionId) {
  SessionHistoryModel::Deps d;
  d.currentSessionId = currentSessionId;
  d.loadSessions = defaultLoadSessions(core);
  d.deleteSessions = defaultDeleteSessions(core);
  d.timers = timers;
  d.tapDelete = [] { NavTracking::tap(kDeleteControl); };
  QPointer<Navigator> navigator(nav);
  return nav->push(trackedRoute(kHistoryPage, [d, navigator]() -> QWidget* {
    return new SessionHistoryScreen(d, [navigator](std::optional<SessionHistoryOutcome> o) {
      // The navigator is held weakly, so an outcome arriving after it is gone is dropped. No
      // outcome becomes an empty any, which the receiver must test before casting.
      if (navigator) navigator->pop(o ? std::any(*o) : std::any());
    });
  }));
}

}  // namespace vostrel::app
