/*
 * Shows a background upload of the core in a dialog and offers what can be done with its result. A
 * state object gathers facts from two sources, the core's progress events and the future returned
 * by the upload call, and emits changed(); the dialog answers by rebuilding its body and footer
 * from that state. The phase string steers the rest: "done" and "error" end the transfer, and
 * other values count as busy, when closing is refused. The listener is set up with the state, the
 * dialog opens next, and the transfer starts last. The state's asynchronous callbacks hold it
 * through a QPointer, since its dialog may be gone when they run.
 */
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/support/user_facing_message.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/trace_context.h"
#include "app/core_bridge/upload_facade.h"
#include "app/platform/clipboard.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"

namespace vostrel::app {
namespace {

constexpr const char* kProgressEvent = "upload_progress";
// The finished transfer's mark, as tall as the glyph it replaced.
constexpr int kDoneMarkSize = 40;

// A missing key, null or another type reads as absent, so onProgress keeps the text it had instead
// of failing on a bad payload.
std::optional<std::string> textOf(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Accepts a floating-point number too and cuts its fraction: 1536.9 is read as 1536.
std::optional<std::int64_t> integerOf(const nlohmann::json& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  return it->get<std::int64_t>();
}

QString uq(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

UploadProgressDeps UploadProgressDeps::of(CoreService& core) {
  UploadProgressDeps d;
  // The closures below keep this raw pointer, so the core must outlive the deps and a dialog built
  // from them.
  CoreService* c = &core;
  d.events = &core.events();
  d.timers = &core.timers();
  d.defaultUpload = [c] {
    // The facade waits for the upload's completion event; it lives until then.
    auto facade = std::make_shared<UploadFacade>(*c);
    Promise<std::string> out;
    // Holding the facade in its own callback is what keeps it alive after this lambda has
    // returned.
    facade->uploadDebugPackage().then([facade, out](const Result<std::string>& r) { out.settle(r); });
    return out.future();
  };
  d.createTask = [c](const NewTask& task) { return TaskFacade(*c).createTask(TraceContext::create(), task); };
  d.copy = [](const QString& text) {
    static platform::SystemClipboard clipboard;
    return clipboard.setText(text);
  };
  d.now = [] { return appNow(); };
  // Does nothing when the widget under the dialog is gone or has no navigator; the task itself
  // already exists by then.
  d.openEditTask = [](QWidget* from, const Task& task) {
    if (Navigator* nav = from ? Navigator::of(from) : nullptr) (void)nav->pushNamed(QStringLiteral("/edit-task"), task);
  };
  return d;
}

UploadProgressState::UploadProgressState(UploadProgressDeps deps, UploadProgressOptions options, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), options_(std::move(options)) {
  if (deps_.events) {
    QPointer<UploadProgressState> self(this);
    // Subscribed at construction, hence before start(), so that the transfer's first events are
    // not missed.
    listener_ = deps_.events->on(kProgressEvent, [self](const std::string&, const nlohmann::json& payload) {
      if (self) self->onProgress(payload);
    });
  }
}

UploadProgressState::~UploadProgressState() {
  // Ends the subscription made in the constructor, which means the event bridge must still exist
  // when the state is destroyed. A zero id stands for no listener.
  if (deps_.events && listener_) deps_.events->off(kProgressEvent, listener_);
}

void UploadProgressState::start() {
  if (started_) return;
  started_ = true;
  // The caller's transfer wins over the core's default one. With neither, the state goes straight
  // to "error", which gives the dialog a close button instead of leaving it busy for good.
  auto upload = options_.upload ? options_.upload : deps_.defaultUpload;
  if (!upload) {
    phase_ = "error";
    error_ = "Upload failed";
    emit changed();
    return;
  }
  QPointer<UploadProgressState> self(this);
  // The future's answer settles the phase even if no closing event came. On failure its text
  // replaces an error taken from an event.
  upload().then([self](const Result<std::string>& r) {
    // A closed dialog takes no answer.
    if (!self) return;
    if (!r) {
      self->phase_ = "error";
      self->error_ = userText(r.error());
      emit self->changed();
      return;
    }
    // Copied because the result is still needed by callbacks and by the delayed finish, after this
    // handler has returned.
    const std::string result = *r;
    self->phase_ = "done";
    // A plain result replaces a url reported by events. A result that is an object key just fills
    // the gap when no event named one.
    if (!self->options_.resultIsObjectKey) {
      self->url_ = result;
    } else if (!self->objectKey_) {
      self->objectKey_ = result;
    }
    emit self->changed();
    if (self->options_.onResult) self->options_.onResult(result);
    // onResult is the caller's code and may have closed the dialog, so the state is checked again
    // before it is used.
    if (!self || !self->options_.onFinished) return;
    auto finish = [self, result] {
      if (!self) return;
      // The callback is copied out before closeRequested, because closing may destroy the state
      // that owns the options. The caller thus gets the result after the dialog was told to go.
      auto onFinished = self->options_.onFinished;
      emit self->closeRequested();
      onFinished(result);
    };
    // The delay leaves the success mark visible for a moment; without timers the dialog finishes
    // at once.
    if (self->deps_.timers) {
      self->finishTimer_ = self->deps_.timers->start(kFinishDelayMs, finish);
    } else {
      finish();
    }
  });
}

void UploadProgressState::onProgress(const nlohmann::json& payload) {
  // Late events cannot reopen an ended transfer: after "done" or "error" payloads are dropped
  // whole, including any links in them.
  if (!busy() || !payload.is_object()) return;
  const auto phase = textOf(payload, "phase");
  if (phase) phase_ = *phase;
  if (auto m = textOf(payload, "message")) message_ = *m;
  auto p = payload.find("progress");
  // Unlike the other fields, progress is cleared when a payload lacks it, so a fraction from an
  // earlier step does not linger on the bar.
  progress_ = p != payload.end() && p->is_number() ? std::optional(p->get<double>()) : std::nullopt;
  if (auto n = integerOf(payload, "sent_bytes")) sentBytes_ = *n;
  if (auto n = integerOf(payload, "total_bytes")) totalBytes_ = *n;
  if (auto s = textOf(payload, "url")) url_ = *s;
  if (auto s = textOf(payload, "object_key")) objectKey_ = *s;
  if (auto s = textOf(payload, "object_url")) objectUrl_ = *s;
  // Runs after the message was read, so an error payload's own message becomes the error text. A
  // payload without a phase does not match here.
  if (phase == "error" && !error_) error_ = message_;
  emit changed();
}

QString UploadProgressState::title() const {
  if (phase_ == "done") return options_.mailMode ? QStringLiteral("发送成功") : QStringLiteral("上传成功");
  if (phase_ == "error") return options_.mailMode ? QStringLiteral("发送失败") : QStringLiteral("上传失败");
  return options_.mailMode ? QStringLiteral("上传到邮箱") : QStringLiteral("上传到COS");
}

std::optional<std::string> UploadProgressState::linkToCopy() const { return objectUrl_ ? objectUrl_ : url_; }

// The set depends on phase and options. A finished transfer with an object key, a url and
// showCreateTask gives copyLink, copyObjectKey, createTask, close. With onFinished a success has
// no buttons, as the dialog closes itself, but an error still has close.
std::vector<UploadButton> UploadProgressState::buttons() const {
  if (phase_ == "error") return {UploadButton::close};
  if (phase_ != "done") return {};
  if (options_.onFinished) return {};
  if (options_.mailMode) return {UploadButton::close};
  std::vector<UploadButton> out;
  if (linkToCopy()) out.push_back(UploadButton::copyLink);
  if (objectKey_) out.push_back(UploadButton::copyObjectKey);
  if (options_.showCreateTask) out.push_back(UploadButton::createTask);
  out.push_back(UploadButton::close);
  return out;
}

bool UploadProgressState::copyLink() {
  auto link = linkToCopy();
  // The notice follows only a copy that reached the clipboard; a missing link, a missing copy
  // function or a failed copy returns false silently.
  if (!link || !deps_.copy || !deps_.copy(uq(*link))) return false;
  emit notice(QStringLiteral("已复制链接"));
  return true;
}

bool UploadProgressState::copyObjectKey() {
  if (!objectKey_ || !deps_.copy || !deps_.copy(uq(*objectKey_))) return false;
  emit notice(QStringLiteral("已复制对象键"));
  return true;
}

std::string UploadProgressState::taskDescription() const {
  // Takes the best address known: the object URL, then the url, then the bare key, and an empty
  // string if none was reported.
  const std::string where = objectUrl_ ? *objectUrl_ : url_ ? *url_ : objectKey_.value_or("");
  return "# 上传的cos路径\n\n" + where +
         "\n\n# 改进建议\n\n如果你发现生成的 debug 包里面没有你需要的日志信息，让你无法解决这个问题。"
         "请记得把这些关键链路上的操作和关键数据用日志补充进来。我来重新操作，再重新上传日志。";
}

void UploadProgressState::createTask() {
  // The flag blocks a second click while the first request runs, which would create the task
  // twice. It is cleared on failure so the user can retry, and stays set on success because the
  // dialog is closing.
  if (creatingTask_ || !deps_.createTask) return;
  creatingTask_ = true;
  emit changed();
  const QDateTime now = deps_.now ? deps_.now() : appNow();
  NewTask task;
  task.title = kCreateTaskTitle;
  task.description = taskDescription();
  task.startDate = now;
  task.dueDate = now;
  QPointer<UploadProgressState> self(this);
  deps_.createTask(task).then([self](const Result<Task>& r) {
    if (!self) return;
    if (!r) {
      self->creatingTask_ = false;
      emit self->changed();
      emit self->notice(QStringLiteral("创建任务失败：") + uq(userText(r.error())));
      return;
    }
    // The task is copied before the dialog is told to close. Closing comes first so that the edit
    // page does not open beneath it, and the state is checked again in between.
    const Task created = *r;
    emit self->closeRequested();
    if (self) emit self->taskCreated(created);
  });
}

UploadProgressDialog::UploadProgressDialog(UploadProgressDeps deps, UploadProgressOptions options, QWidget* parent)
    : QDialog(parent), from_(parent) {
  setObjectName("uploadProgressDialog");
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  // Copied before deps is moved into the state on the next line, since the taskCreated handler
  // needs it.
  auto openEdit = deps.openEditTask;
  state_ = new UploadProgressState(std::move(deps), std::move(options), this);
  // The one dialog's card; "关闭" is its confirming answer and the other answers stand left of it.
  parts_ = buildDialog(this, {state_->title(), QString(), QStringLiteral("关闭"), DialogTone::primary,
                              "uploadProgressDialog", "uploadUnused", "uploadClose"});
  setObjectName("uploadProgressDialog");
  setMinimumWidth(340);
  // The label made by buildDialog is found by its object name and then renamed, so this lookup
  // must come before the rename.
  title_ = findChild<QLabel*>("dialogTitle");
  title_->setObjectName("uploadTitle");
  // Drops the clicked connections buildDialog may have made to this dialog, so that the handler
  // below alone decides whether the button closes it.
  disconnect(parts_.confirm, &QPushButton::clicked, this, nullptr);
  // Shown only once the transfer ended; Enter on the hidden default answer never ends a running one.
  connect(parts_.confirm, &QPushButton::clicked, this, [this] {
    if (!state_->busy()) done(QDialog::Rejected);
  });
  connect(state_, &UploadProgressState::changed, this, &UploadProgressDialog::redraw);
  connect(state_, &UploadProgressState::closeRequested, this, [this] { done(QDialog::Accepted); });
  connect(state_, &UploadProgressState::notice, this, [this](const QString& text) {
    showAppSnackBar(from_ ? from_.data() : parentWidget(), text);
  });
  // A QPointer turns null if the widget below is destroyed during the upload, so openEdit gets
  // null and not a dangling pointer.
  QPointer<QWidget> from = from_;
  connect(state_, &UploadProgressState::taskCreated, this, [from, openEdit](const Task& task) {
    if (openEdit) openEdit(from, task);
  });
  redraw();
}

void UploadProgressDialog::reject() {
  // Busy covers unknown phase names as well, so closing stays refused until "done" or "error"
  // arrives.
  if (state_->busy()) return;
  QDialog::reject();
}

void UploadProgressDialog::closeEvent(QCloseEvent* event) {
  if (state_->busy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Rebuilds the body and footer from scratch on each change instead of patching widgets, so no
// content of an earlier phase can remain. The title label and confirm button are kept and updated.
void UploadProgressDialog::redraw() {
  const UploadProgressState& s = *state_;
  title_->setText(s.title());
  setWindowTitle(s.title());
  if (body_) {
    parts_.body->removeWidget(body_);
    // Hidden at once: a button inside may be the one whose click redraws.
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  body_->setObjectName("uploadBody");
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
  auto selectable = [](QLabel* l) {
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  auto greyBox = [&](const std::string& text, const char* name) {
    auto* box = selectable(plainLabel(uq(text), body_));
    box->setObjectName(name);
    box->setFont(theme::monoFont());
    theme::setBoxRole(box, theme::BoxRole::neutral);
    col->addWidget(box);
  };
  const bool mail = s.options().mailMode;
  if (s.phase() == "error") {
    auto* error = selectable(plainLabel(uq(s.error().value_or("未知错误")), body_));
    error->setObjectName("uploadError");
    theme::setTextRole(error, theme::TextRole::danger);
    col->addWidget(error);
  } else if (s.phase() == "done") {
    QWidget* check = icons::view(icons::Icon::checkCircle, QColor::fromRgba(theme::kSuccess), kDoneMarkSize, body_);
    check->setObjectName("uploadCheck");
    col->addWidget(check, 0, Qt::AlignHCenter);
    auto* lead = new QLabel(body_);
    lead->setObjectName("uploadLead");
    col->addWidget(lead);
    // Without an object key the url is the one address to show. With a key, the object URL takes
    // the box and the key gets its own line; lacking that URL, the key fills the box and is not
    // repeated.
    if (!s.objectKey()) {
      lead->setText(mail ? QStringLiteral("邮件已发送至：") : QStringLiteral("调试包已上传至："));
      greyBox(s.url().value_or(""), "uploadUrl");
    } else {
      lead->setText(mail ? QStringLiteral("邮件已发送至：") : QStringLiteral("数据已上传至 COS："));
      greyBox(s.objectUrl() ? *s.objectUrl() : *s.objectKey(), "uploadObject");
      if (s.objectUrl()) {
        auto* key = selectable(plainLabel(QStringLiteral("对象键：") + uq(*s.objectKey()), body_));
        key->setObjectName("uploadObjectKey");
        col->addWidget(key);
      }
      if (s.url()) {
        col->addWidget(new QLabel(QStringLiteral("下载链接（5 分钟内有效）："), body_));
        greyBox(*s.url(), "uploadUrl");
      }
    }
  } else {
    // The byte line waits for a known total, as 0 is the value before the core has reported one.
    if (s.phase() == "uploading" && s.totalBytes() > 0) {
      auto* bytes = new QLabel(uq(formatBytes(s.sentBytes()) + " / " + formatBytes(s.totalBytes())), body_);
      bytes->setObjectName("uploadBytes");
      bytes->setFont(theme::font(theme::kBodyPx, 700));
      col->addWidget(bytes);
    }
    auto* bar = new QProgressBar(body_);
    bar->setObjectName("uploadBar");
    bar->setTextVisible(false);
    if (s.phase() == "packing") {
      // A range of 0 to 0 makes QProgressBar show a moving busy indicator, because packing has no
      // measured fraction.
      bar->setRange(0, 0);
    } else {
      bar->setRange(0, 1000);
      // The fraction is clamped and scaled to thousandths: 0.25 gives 250, 1.7 gives 1000 and a
      // missing value 0.
      bar->setValue(int(std::clamp(s.progress().value_or(0.0), 0.0, 1.0) * 1000));
    }
    col->addWidget(bar);
    auto* message = selectable(plainLabel(uq(s.message()), body_));
    message->setObjectName("uploadMessage");
    theme::setTextRole(message, theme::TextRole::secondary);
    col->addWidget(message);
  }
  parts_.body->addWidget(body_);

  for (QPushButton* old : actions_) {
    // Hidden at once: the button whose click redraws may be one of them.
    parts_.footer->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  // The old buttons are awaiting deletion, so their pointers must leave the list before the next
  // redraw walks it.
  actions_.clear();
  bool closes = false;
  for (UploadButton b : s.buttons()) {
    QPushButton* button = nullptr;
    switch (b) {
      case UploadButton::copyLink:
        button = addDialogAction(parts_, QStringLiteral("复制链接"), "uploadCopyLink");
        connect(button, &QPushButton::clicked, state_, [this] { (void)state_->copyLink(); });
        break;
      case UploadButton::copyObjectKey:
        button = addDialogAction(parts_, QStringLiteral("复制对象键"), "uploadCopyKey");
        connect(button, &QPushButton::clicked, state_, [this] { (void)state_->copyObjectKey(); });
        break;
      case UploadButton::createTask:
        button = addDialogAction(parts_, s.creatingTask() ? QStringLiteral("创建中...") : QStringLiteral("创建任务"),
                                 "uploadCreateTask");
        // Disabled while the request runs; the redraw after a failure builds it enabled again.
        button->setEnabled(!s.creatingTask());
        connect(button, &QPushButton::clicked, state_, &UploadProgressState::createTask);
        break;
      // Close gets no new button: it switches the dialog's standing confirm button on, which is
      // hidden in phases without it.
      case UploadButton::close: closes = true; break;
    }
    if (button) actions_.push_back(button);
  }
  parts_.confirm->setVisible(closes);
  adjustSize();
}

Future<Unit> showUploadProgressDialog(QWidget* parent, UploadProgressDeps deps, UploadProgressOptions options) {
  auto* dialog = new UploadProgressDialog(std::move(deps), std::move(options), parent);
  QPointer<UploadProgressState> state(&dialog->state());
  Future<int> closed = openDialog(dialog);
  // After the first frame, as the transfer's progress shows on it.
  QTimer::singleShot(0, dialog, [state] {
    if (state) state->start();
  });
  // The dialog's result code is dropped: the caller learns that it closed, not whether the upload
  // succeeded.
  return closed.map([](const int&) -> Result<Unit> { return Unit{}; });
}

}  // namespace vostrel::app
