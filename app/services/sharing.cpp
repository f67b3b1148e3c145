/*
 * Puts tasks, reports and PNG bytes into files of their own and passes them to the share plugin,
 * then turns widgets into such PNG bytes. Each share makes a private folder, has the file written
 * there, opens the sheet and reports through a promise. The callbacks hold the folder's shared
 * pointer, so it outlives the function that made it. In the capture half a widget is mounted in a
 * hidden host, settled on the event loop, measured and rendered, then removed; measuring before
 * settle or after remove gives an error.
 */
#include "app/services/sharing.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/history_facade.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

// QTemporaryDir makes it 0700.
std::shared_ptr<QTemporaryDir> makePrivateFolder() {
  auto dir = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/vostrel-share-XXXXXX");
  // Callers get null instead of an unusable folder, so they must test the pointer before they
  // build a path from it.
  if (!dir->isValid()) return nullptr;
  return dir;
}

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The core's "no matching tasks" error is recognised by its wording and replaced by the caller's
// own message. Other errors keep their text, so a change of that wording in the core would let the
// raw text through to the user.
std::string errorOf(const CoreError& e, const std::string& noTasksMessage) {
  const std::string text = e.text();
  return text.find("no matching tasks") != std::string::npos ? noTasksMessage : text;
}

// Nothing counts as exported or skipped here. Callers choose the unit of `failed`: shareTasks
// passes the size of the selection, shareReport passes 1.
BatchShareResult failedShare(std::int64_t failed, std::string error) {
  return BatchShareResult{0, failed, {std::move(error)}, 0};
}

// Shows the sheet with one file (made owner-only first), then deletes the file.
void shareOne(engine::SharePlugin& share, const QString& path, const QString& text,
              std::function<void(std::optional<QString>)> done) {
  // Access is narrowed before the plugin learns the path, so the file is already owner-only when
  // the sheet opens.
  QFile::setPermissions(path, kOwnerOnly);
  // The path is captured by value because shareOne may have returned when the sheet answers. The
  // file is removed before `done` runs, so whoever hears the result no longer finds it.
  share.shareFiles({path}, text, [path, done = std::move(done)](std::optional<QString> error) {
    QFile::remove(path);
    done(std::move(error));
  });
}

}  // namespace

// The export and the sheet run one after the other, and either can fail; both failures count the
// whole selection as failed. `share` is captured by reference and must live until the export has
// finished.
Future<BatchShareResult> TaskShareService::shareTasks(const std::vector<std::string>& uuids, CoreService& core,
                                                      engine::SharePlugin& share, bool deepRefs) {
  const auto count = std::int64_t(uuids.size());
  const std::string noTasks = "选中的任务都已被删除";
  auto dir = makePrivateFolder();
  if (!dir) return Future<BatchShareResult>::done(failedShare(count, "无法创建临时目录"));
  Promise<BatchShareResult> out;
  HistoryFacade(core)
      .exportTasksToZip(deepRefs, dir->path().toStdString(), uuids)
      .then([out, dir, count, noTasks, &share](const Result<TaskExportZip>& r) {
        if (!r) {
          out.resolve(failedShare(count, errorOf(r.error(), noTasks)));
          return;
        }
        // Without an exported number from the core the whole selection is taken as exported: 5
        // uuids give 5. The result is built now because `r` is only a reference into this
        // callback, while the sheet answers later.
        const BatchShareResult ok{r->exported.value_or(count), 0, {}, r->skipped};
        shareOne(share, QString::fromStdString(r->filePath), QString::fromStdString("Vostrel 任务: " + r->fileName),
                 [out, dir, ok, count](std::optional<QString> error) {
                   out.resolve(error ? failedShare(count, error->toStdString()) : ok);
                 });
      });
  return out.future();
}

// A report is one unit, however many tasks it holds: success is 1 exported, failure 1 failed.
// `emptyMessage` replaces the core's error when no task matches, and `label` goes into the text
// shown with the file.
Future<BatchShareResult> TaskShareService::shareReport(CoreService& core, engine::SharePlugin& share,
                                                       std::int64_t start, std::int64_t end,
                                                       const std::string& emptyMessage, const std::string& reportType,
                                                       const std::string& label) {
  auto dir = makePrivateFolder();
  if (!dir) return Future<BatchShareResult>::done(failedShare(1, "无法创建临时目录"));
  Promise<BatchShareResult> out;
  HistoryFacade(core)
      .exportReportTasks(appDateTimeOfMs(start), appDateTimeOfMs(end),
                         dir->path().toStdString(), reportType)
      .then([out, dir, emptyMessage, label, &share](const Result<std::map<std::string, std::string>>& r) {
        if (!r) {
          out.resolve(failedShare(1, errorOf(r.error(), emptyMessage)));
          return;
        }
        // The export result must hold both "file_path" and "file_name", since `at` throws for a
        // missing key.
        shareOne(share, QString::fromStdString(r->at("file_path")),
                 QString::fromStdString("Vostrel " + label + ": " + r->at("file_name")),
                 [out, dir](std::optional<QString> error) {
                   out.resolve(error ? failedShare(1, error->toStdString()) : BatchShareResult{1, 0, {}, 0});
                 });
      });
  return out.future();
}

Future<BatchShareResult> TaskShareService::shareDailyReport(CoreService& core, engine::SharePlugin& share,
                                                            std::int64_t start, std::int64_t end) {
  return shareReport(core, share, start, end, "今天没有已完成的任务", "completed_leaf", "日报");
}

// The caller picks the report type here, so the message for an empty week speaks of matching
// tasks, not of completed ones as the daily one does.
Future<BatchShareResult> TaskShareService::shareWeeklyReport(CoreService& core, engine::SharePlugin& share,
                                                             std::int64_t start, std::int64_t end,
                                                             const std::string& reportType) {
  return shareReport(core, share, start, end, "该周没有符合条件的任务", reportType, "周报");
}

std::vector<OpLogTarget> TaskShareService::batchShareLogTargets(const std::vector<Task>& loaded,
                                                                const UuidSet& first, const UuidSet& second) {
  // Merging into a copy of the second set logs a task found in both sets once. The order of the
  // result is the order in which UuidSet iterates.
  UuidSet all = second;
  for (const auto& u : first) all.insert(u);
  std::vector<OpLogTarget> out;
  for (const auto& u : all) {
    auto it = std::find_if(loaded.begin(), loaded.end(), [&](const Task& t) { return t.uuid() == u; });
    // The label comes from the loaded task, so a uuid without one has nothing to show and is left
    // out.
    if (it != loaded.end()) out.push_back({u, it->displayIdLabel()});
  }
  return out;
}

// For scene "detail" at 1700000000000 ms this gives "vostrel-detail-1700000000000.png". The scene
// goes in unchanged, so it must be fit for a file name.
std::string PageImageShareService::buildFileName(const std::string& scene) {
  return "vostrel-" + scene + "-" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + ".png";
}

// Failures come back as a resolved false, not as a rejected future; the reason goes to the log.
Future<bool> PageImageShareService::sharePng(const QByteArray& bytes, const std::string& scene,
                                             engine::SharePlugin& share) {
  const BoundLogger log = freshLogger();
  if (bytes.isEmpty()) {
    log.error("[ShareImage] empty bytes, abort");
    return Future<bool>::done(false);
  }
  // Logs, deletes a file that may be half written and returns false, so its result can go straight
  // into the future. The path is empty while no file exists yet. Inside this function the name
  // hides the `fail` that builds error results elsewhere.
  auto fail = [log](const std::string& error, const QString& path) {
    log.error("[ShareImage] share failed: " + error + " stack=");
    if (!path.isEmpty()) QFile::remove(path);
    return false;
  };
  auto dir = makePrivateFolder();
  if (!dir) return Future<bool>::done(fail("no temporary folder", {}));
  const QString path = dir->path() + "/" + QString::fromStdString(buildFileName(scene));
  QFile file(path);
  // The steps run left to right and stop at the first failure. NewOnly refuses a file that already
  // exists, and passing the permissions to open makes the file owner-only from its creation. A
  // short write counts as a failure, and flush brings out errors that QFile's buffer would still
  // hide.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    return Future<bool>::done(fail(file.errorString().toStdString(), path));
  }
  file.close();
  log.info("[ShareImage] writing png path=" + path.toStdString() + " bytes=" + std::to_string(bytes.size()));
  Promise<bool> out;
  // Holding `dir` in the callback keeps the folder on disk while the sheet is open; without it the
  // folder would vanish as soon as this function returns.
  share.shareFiles({path}, "Vostrel 分享", [out, dir, path, fail, log](std::optional<QString> error) {
    if (error) {
      out.resolve(fail(error->toStdString(), path));
      return;
    }
    QFile::remove(path);
    out.resolve(true);
  });
  return out.future();
}

// ---------------------------------------------------------------- capture

namespace {
// Shared ending for totalHeight and toPng. It names both causes because boundary() gives the same
// null for a view not yet settled and one already removed.
const char* kNotBuilt = "已挂载但这一帧还没 build，或已摘除。请先 await settle()。";
}

ShareImageHandle::~ShareImageHandle() {
  remove();
}

// The single gate for measuring and rendering: null until the first settle has run and again after
// remove. The pointer stays owned by `host_`.
QWidget* ShareImageHandle::boundary() const {
  return built_ && !removed_ ? host_.get() : nullptr;
}

// On a removed handle this still succeeds; the caller meets the error in the measuring calls.
// Calling it again measures the view afresh.
Future<Unit> ShareImageHandle::settle() {
  if (removed_) return Future<Unit>::done(ok());
  Promise<Unit> done;
  // The timer is not tied to the handle, so it can fire after the handle is destroyed. `alive_`
  // dies with the handle, which lets the callback notice.
  std::weak_ptr<bool> alive = alive_;
  QTimer::singleShot(0, [this, alive, done] {
    // `expired` must be tested first: `removed_` is read through `this`, which is gone once the
    // token has expired.
    if (alive.expired() || removed_) {
      done.resolve(Unit{});
      return;
    }
    QLayout* layout = host_->layout();
    layout->activate();
    // Wrapped text needs more height the narrower it is, so such layouts are asked for the height
    // at the fixed width. The others give their size hint.
    const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width_) : layout->totalSizeHint().height();
    host_->setFixedHeight(std::max(h, 0));
    // A second pass places the children within the new height, which heightOf and toPng then read.
    layout->activate();
    built_ = true;
    done.resolve(Unit{});
  });
  return done.future();
}

Result<int> ShareImageHandle::totalHeight() const {
  if (!boundary()) return fail(CoreError::state(std::string("ShareImageHandle.totalHeight: ") + kNotBuilt));
  return host_->height();
}

Result<int> ShareImageHandle::heightOf(const QString& key) const {
  // The search covers descendants of the host, not the host itself, so the handle's own key() is
  // not found. An unsettled handle and an unknown key end in the same error.
  QWidget* part = boundary() ? host_->findChild<QWidget*>(key) : nullptr;
  if (!part) return fail(CoreError::state("ShareImageHandle.heightOf: 这个 key 不在当前挂载的子树里"));
  return part->height();
}

Result<QByteArray> ShareImageHandle::toPng() const {
  QWidget* b = boundary();
  if (!b) return fail(CoreError::state(std::string("ShareImageHandle.toPng: ") + kNotBuilt));
  const int w = b->width(), h = b->height();
  // A width of 0 or less given to mountAt ends here, since it is clamped to 0 there.
  if (w <= 0 || h <= 0) {
    return fail(CoreError::state("ShareImageHandle.toPng: 实测尺寸 " + std::to_string(w) + "x" + std::to_string(h) +
                                 "，拒绝渲染（宽度为 0 通常是视图外缺了固定宽度的盒子）"));
  }
  // The image is sized in device pixels: 360x200 at ratio 1.5 becomes 540x300.
  QImage image(int(std::lround(w * pixelRatio_)), int(std::lround(h * pixelRatio_)),
               QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, painting in logical units fills the whole image; otherwise the view would
  // cover just its 360x200 corner. A new QImage holds undefined pixels, hence the fill that
  // follows.
  image.setDevicePixelRatio(pixelRatio_);
  image.fill(Qt::transparent);
  // DrawChildren alone leaves out the host's own background, so gaps in the view stay transparent.
  b->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) {
    return fail(CoreError::state("ShareImageHandle.toPng: PNG 编码没有产出"));
  }
  return bytes;
}

// Can be called repeatedly, as the destructor does after an explicit remove. Destroying the host
// also deletes the view, which became its child in mountAt.
void ShareImageHandle::remove() {
  if (removed_) return;
  removed_ = true;
  host_.reset();
}

// Without a context the primary screen decides the ratio, and without a screen it stays 1.0.
std::unique_ptr<ShareImageHandle> ShareImageCapture::mount(QWidget* view, const QWidget* context, int width) {
  double ratio = 1.0;
  if (context) {
    ratio = context->devicePixelRatioF();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    ratio = screen->devicePixelRatio();
  }
  return mountAt(view, ratio, width);
}

std::unique_ptr<ShareImageHandle> ShareImageCapture::mountAt(QWidget* view, double pixelRatio, int width) {
  static std::uint64_t next = 0;
  // The constructor is private and open to this friend class, so std::make_unique cannot be used.
  std::unique_ptr<ShareImageHandle> h(new ShareImageHandle());
  h->key_ = QStringLiteral("share-image-%1").arg(++next);
  h->width_ = std::max(width, 0);
  h->pixelRatio_ = pixelRatio;
  h->host_ = std::make_unique<QWidget>();
  h->host_->setObjectName(h->key_);
  // The host has to be shown for its layout to work as in a real window; this attribute keeps it
  // off the screen meanwhile.
  h->host_->setAttribute(Qt::WA_DontShowOnScreen);
  h->host_->setAttribute(Qt::WA_TranslucentBackground);
  h->host_->setFixedWidth(h->width_);
  auto* layout = new QVBoxLayout(h->host_.get());
  // Default margins would make the view narrower than the requested width and add an empty border
  // to the image.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  // A view that was shown on its own is hidden by the move into the host; it would capture blank.
  view->show();
  h->view_ = view;
  // A width of 360 puts the host at x = -720, left of the origin by twice its width.
  h->host_->move(-2 * h->width_, 0);
  h->host_->show();
  return h;
}

Future<SharePng> ShareImageCapture::shareImagePng(const QWidget* context, QWidget* view, int width) {
  // Shared ownership lets the callback keep the handle alive until settle completes; a handle
  // local to this function would be destroyed first.
  std::shared_ptr<ShareImageHandle> handle = mount(view, context, width);
  Promise<SharePng> out;
  handle->settle().then([handle, out, width](const Result<Unit>&) {
    // Image and height must both be taken before remove, after which they would be errors. The
    // pixel ratio is a plain field and can still be read later.
    Result<QByteArray> png = handle->toPng();
    Result<int> height = handle->totalHeight();
    handle->remove();
    if (!png) return out.reject(png.error());
    if (!height) return out.reject(height.error());
    const double r = handle->pixelRatio();
    // Rounded the same way as in toPng, so the reported size matches the image.
    out.resolve(SharePng{*png, int(std::lround(*height * r)), int(std::lround(width * r)), r});
  });
  return out.future();
}

}  // namespace vostrel::app
