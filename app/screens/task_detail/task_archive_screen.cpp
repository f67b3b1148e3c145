/*
 * Shows whether a task is archived and lets the user archive or unarchive it together with its
 * subtree. The state object loads the task's archive context, runs the operation and condenses its
 * fields into a view; the screen rebuilds its body from that view at each changed(). An operation
 * that went through or was blocked is followed by a fresh load, so buttons and counts follow the
 * stored state. An operation that failed keeps the context it had and offers a retry.
 */
#include "app/screens/task_detail/task_archive_screen.h"
#include "app/support/user_facing_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/batch_facade.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/surface_box.h"
#include "app/ui/theme.h"

namespace vostrel::app {

ArchiveApi ArchiveApi::of(CoreService& core) {
  // The three callbacks share this facade, which lives as long as any copy of them does.
  auto batch = std::make_shared<BatchFacade>(core);
  ArchiveApi a;
  a.context = [batch](const std::string& u) { return batch->getArchiveContext(TraceContext::create(), u); };
  a.archive = [batch](const std::string& u) { return batch->archiveSubtree(TraceContext::create(), u); };
  a.unarchive = [batch](const std::string& u) { return batch->unarchiveSubtree(TraceContext::create(), u); };
  return a;
}

TaskArchiveState::TaskArchiveState(std::string taskUuid, ArchiveApi api, QObject* parent)
    : QObject(parent), uuid_(std::move(taskUuid)), api_(std::move(api)) {}

// Only the newest load may change the state: if loads 1 and 2 overlap, the answer to 1 finds
// loadSeq_ at 2 and is dropped. The future resolves in every case, with failures told through
// loadError_ and not through the future.
Future<Unit> TaskArchiveState::load() {
  const int seq = ++loadSeq_;
  Promise<Unit> done;
  QPointer<TaskArchiveState> self(this);
  const std::string uuid = uuid_;
  api_.context(uuid).then([self, seq, done, uuid](const Result<TaskArchiveContext>& r) {
    // Logged before the checks below, so a failure leaves a trace even when the screen has gone.
    // That is why the callback holds its own copy of the uuid.
    if (!r) {
      AppLogger::fromContext(TraceContext::create())
          .info("[Archive] load context failed task=" + uuid + " err=" + r.error().text());
    }
    if (self && !self->closed_ && seq == self->loadSeq_) {
      if (r) {
        self->context_ = *r;
        self->loadError_.reset();
      } else {
        self->loadError_ = userText(r.error());
      }
      emit self->changed();
    }
    done.resolve({});
  });
  return done.future();
}

Future<Unit> TaskArchiveState::run(bool archive) {
  const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  const std::string flag = archive ? "true" : "false";
  log.info("[Archive] tap archive=" + flag + " task=" + uuid_);
  const ArchiveOp op = archive ? ArchiveOp::archive : ArchiveOp::unarchive;
  // Set before the request and announced at once: view() disables both buttons while it is true.
  // The last outcome is cleared with it, so neither a retry label nor a done line from an earlier
  // run stays on the page.
  running_ = true;
  failed_ = ArchiveOp::none;
  done_ = ArchiveOp::none;
  emit changed();
  Promise<Unit> done;
  QPointer<TaskArchiveState> self(this);
  (archive ? api_.archive(uuid_) : api_.unarchive(uuid_))
      .then([self, done, op, log, flag](const Result<TaskArchiveResult>& r) {
        if (!r) log.info("[Archive] run failed archive=" + flag + " err=" + r.error().text());
        if (!self || self->closed_) {
          done.resolve({});
          return;
        }
        self->running_ = false;
        if (!r) {
          self->failed_ = op;
          emit self->changed();
          if (self->notice) {
            self->notice({QStringLiteral("操作失败：") + QString::fromStdString(userText(r.error())), NoticeStyle::plain, {}});
          }
          done.resolve({});
          return;
        }
        // A block comes as a successful result, not as an error. It is treated as a failure of
        // this operation, and the context is loaded again to bring in the chain of tasks above.
        if (r->blocked) {
          self->failed_ = op;
          emit self->changed();
          self->load().then([self, done](const Result<Unit>&) {
            // Told only after the reload has ended, and checked again because the screen may have
            // closed in between.
            if (self && !self->closed_ && self->notice) {
              self->notice({QStringLiteral("上层任务已归档，需先取消上层的归档"), NoticeStyle::plain, 4000});
            }
            done.resolve({});
          });
          return;
        }
        // A run that changed no task is not a failure, but it shows no done line either.
        if (r->affectedCount >= 1) {
          self->done_ = op;
          self->durationMs_ = r->durationMs;
        } else {
          self->done_ = ArchiveOp::none;
          self->durationMs_ = 0;
        }
        emit self->changed();
        // The future of run() resolves after the reload, so a caller that waits for it sees the
        // new context, or the old one if the reload failed.
        self->load().then([done](const Result<Unit>&) { done.resolve({}); });
      });
  return done.future();
}

ArchiveView TaskArchiveState::view() const {
  ArchiveView v;
  // A load error is shown only while there is no context. Once one has been loaded, a failed
  // reload leaves the page as it was.
  if (!context_) {
    if (loadError_) {
      v.loadError = QStringLiteral("加载失败：") + QString::fromStdString(*loadError_);
    } else {
      v.spinner = true;
    }
    return v;
  }
  const auto& c = *context_;
  const QString n = QString::number(c.subtreeCount);
  v.progress = running_;
  // An archived task that is blocked from above gets no scope line, since it cannot be unarchived
  // now.
  if (!c.selfArchived) {
    v.scope = QStringLiteral("本次归档涉及 ") + n + QStringLiteral(" 个任务");
  } else if (c.blockedByUuid.empty()) {
    v.scope = QStringLiteral("本次取消归档涉及 ") + n + QStringLiteral(" 个任务");
  }
  // Only the button of the operation that failed turns into a retry.
  v.archiveLabel = failed_ == ArchiveOp::archive ? QStringLiteral("重试") : QStringLiteral("归档");
  v.archiveEnabled = !running_ && !c.selfArchived;
  v.unarchiveLabel = failed_ == ArchiveOp::unarchive ? QStringLiteral("重试") : QStringLiteral("取消归档");
  // Needs selfArchived where the archive button needs its opposite, so at most one of the two is
  // enabled.
  v.unarchiveEnabled = !running_ && c.selfArchived && c.blockedByUuid.empty();
  if (done_ != ArchiveOp::none) {
    // With a subtreeCount of 3 and 12 ms this reads "已归档 3 个任务，耗时 12 ms".
    v.done = (done_ == ArchiveOp::archive ? QStringLiteral("已归档 ") : QStringLiteral("已取消归档 ")) + n +
             QStringLiteral(" 个任务，耗时 ") + QString::number(durationMs_) + QStringLiteral(" ms");
  }
  if (!c.blockedByUuid.empty()) {
    v.blocked = true;
    for (const auto& node : c.chain) {
      v.chain.push_back({QStringLiteral("#%1").arg(node.displayId), QString::fromStdString(node.title),
                         node.isArchive ? QStringLiteral("已归档") : QStringLiteral("未归档"),
                         node.uuid == c.blockedByUuid});
    }
  }
  return v;
}

TaskArchiveScreen::TaskArchiveScreen(std::string taskUuid, ArchiveApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("taskArchiveScreen");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  setPalette(pal);
  state_ = new TaskArchiveState(std::move(taskUuid), std::move(api), this);
  state_->notice = snackBarNotices(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral("归档"), this);
  bar->setAutoFillBackground(true);
  bar->setPalette(theme::surfacePalette(bar->palette()));
  v->addWidget(bar);
  // The lines and buttons stand in the pages' content column, not from edge to edge of a wide window.
  auto* area = new QWidget(this);
  auto* column = new ContentColumnLayout(area);
  auto* content = new QWidget(area);
  column->addWidget(content);
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceL);
  body_->setSpacing(theme::kSpaceM);
  v->addWidget(area, 1);
  connect(state_, &TaskArchiveState::changed, this, &TaskArchiveScreen::redraw);
  // No context exists yet, so this first draw shows the spinner; the answer to load() replaces it.
  redraw();
  (void)state_->load();
}

// Answers still under way then find closed_ set and neither draw nor show a notice.
TaskArchiveScreen::~TaskArchiveScreen() { state_->close(); }

void TaskArchiveScreen::redraw() {
  while (QLayoutItem* it = body_->takeAt(0)) {
    if (it->widget()) {
      it->widget()->hide();
      // Deletion is put off because this can run inside a click on one of these very buttons:
      // run() emits changed() before the click handler has returned. Hiding the widget takes it
      // off the page until then.
      it->widget()->deleteLater();
    }
    // takeAt() gives the item to the caller, and deleting it leaves its widget alone. Stretches
    // are items without a widget.
    delete it;
  }
  const ArchiveView v = state_->view();
  QWidget* host = body_->parentWidget();
  auto add = [&](QWidget* w) { body_->addWidget(w); };
  if (v.spinner || v.loadError) {
    body_->addStretch(1);
    if (v.loadError) {
      auto* l = plainLabel(*v.loadError, host);
      l->setObjectName("archiveStatus");
      l->setAlignment(Qt::AlignCenter);
      add(l);
    } else {
      auto* spin = new BusySpinner(kPageSpinnerSize, host);
      spin->setObjectName("archiveLoading");
      body_->addWidget(spin, 0, Qt::AlignHCenter);
    }
    body_->addStretch(1);
    // The spinner or the error stands alone: the rest of the view is not filled in without a
    // context.
    return;
  }
  if (v.progress) {
    auto* bar = new QProgressBar(host);
    bar->setObjectName("archiveProgress");
    // Equal limits of 0 make Qt show a busy bar with no percentage; the operation reports no
    // steps.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    add(bar);
  }
  if (v.scope) {
    auto* l = plainLabel(*v.scope, host);
    l->setObjectName("archiveScope");
    add(l);
  }
  // A pair at their own widths: stretched across the column, the one that cannot act now was a
  // wide grey bar. One widget, so the next redraw takes both away.
  auto* pairRow = new QWidget(host);
  pairRow->setObjectName("archiveButtons");
  auto* pair = new QHBoxLayout(pairRow);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(theme::kSpaceS);
  auto* archive = new QPushButton(v.archiveLabel, pairRow);
  archive->setObjectName("archiveButton");
  theme::setButtonKind(archive, theme::ButtonKind::filled);
  archive->setEnabled(v.archiveEnabled);
  connect(archive, &QPushButton::clicked, state_, [this] { (void)state_->run(true); });
  auto* unarchive = new QPushButton(v.unarchiveLabel, pairRow);
  unarchive->setObjectName("unarchiveButton");
  theme::setButtonKind(unarchive, theme::ButtonKind::outlined);
  unarchive->setEnabled(v.unarchiveEnabled);
  connect(unarchive, &QPushButton::clicked, state_, [this] { (void)state_->run(false); });
  for (QPushButton* b : {archive, unarchive}) {
    b->setMinimumWidth(120);
    pair->addWidget(b);
  }
  pair->addStretch(1);
  add(pairRow);
  if (v.done) {
    auto* l = plainLabel(*v.done, host);
    l->setObjectName("archiveDone");
    theme::setTextRole(l, theme::TextRole::success);
    add(l);
  }
  if (v.blocked) {
    auto* head = plainLabel(QStringLiteral("取消归档被阻塞"), host);
    head->setFont(theme::font(theme::kBodyPx, QFont::Bold));
    add(head);
    add(plainLabel(QStringLiteral("上层任务已归档，需先取消上层的归档"), host));
    // One card for each task of the chain, in the order the context gives, with the blocking one
    // in the highlight colours.
    for (const auto& row : v.chain) {
      auto* card = new SurfaceBox(host, theme::kRadiusCard,
                                  row.highlighted ? theme::kPrimaryContainer : theme::kSurface);
      card->setObjectName(row.highlighted ? "archiveChainBlocked" : "archiveChainCard");
      QPalette pal = card->palette();
      pal.setColor(QPalette::WindowText,
                   QColor::fromRgba(row.highlighted ? theme::kOnPrimaryContainer : theme::kTextPrimary));
      card->setPalette(pal);
      auto* h = new QHBoxLayout(card);
      h->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
      auto* num = plainLabel(row.number, card);
      num->setMinimumWidth(40);
      h->addWidget(num);
      auto* col = new QVBoxLayout;
      col->setSpacing(2);
      col->addWidget(plainLabel(row.title, card));
      auto* sub = plainLabel(row.subtitle, card);
      sub->setFont(theme::font(theme::kCaptionPx));
      col->addWidget(sub);
      h->addLayout(col, 1);
      add(card);
    }
  }
  // Takes the spare height, so the content stays at the top.
  body_->addStretch(1);
}

}  // namespace vostrel::app
