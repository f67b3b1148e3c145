/*
 * Holds the table of developer actions, the handlers behind it, and the loading, saving and
 * parsing of the debug package settings. A handler receives the page and a DevActionEnv and
 * answers with a Future<Unit>: it checks what it needs, asks for confirmation where the action
 * calls for it, runs the core call and settles one promise. Callbacks may run after the handler
 * has returned, so they hold their own copy of the environment or the core pointer, and watch the
 * page through a QPointer. A cancelled prompt resolves like a success; an error is either rejected
 * to the caller or shown in a snack bar and resolved. fillDefaults supplies the environment's
 * prompts, dialogs and clock where they were left empty.
 */
#include "app/widgets/dev_actions/dev_actions.h"
#include "app/support/user_facing_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/nav/nav_tracking.h"
#include "app/services/op_log.h"
#include "app/services/sharing.h"
#include "app/support/database_backup.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/sheet.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/root_picker.h"
#include "app/ui/navigator.h"
#include "app/ui/theme.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

QString q(const std::string& s) { return QString::fromStdString(s); }

// An already settled failure, for checks that fail before anything asynchronous has started.
Future<Unit> failed(std::string text) { return Future<Unit>::done(fail(CoreError::plain(std::move(text)))); }
Future<Unit> finished() { return Future<Unit>::done(ok()); }

// After a wait the screen is touched only while it is still there.
void snack(const QPointer<QWidget>& context, const QString& text, std::optional<std::int64_t> ms = std::nullopt) {
  if (context) showAppSnackBar(context, text, SnackBarOptions{std::nullopt, ms, 0});
}

// A file only its owner may read, which must not exist yet.
Result<Unit> createExclusive(const QString& path) {
  // O_EXCL makes the open fail if anything already has that name, a symbolic link included, so an
  // existing file is never overwritten. Mode 0600 applies from the moment the file exists, with no
  // gap in which others could open it.
  int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::io("无法创建 " + path.toStdString()));
  ::close(fd);
  return ok();
}

// Copies into a new file that only its owner may read. The target is created first with that mode;
// reopening it through QFile with Truncate keeps the mode. An existing target is an error, and an
// empty source gives an empty copy.
Result<Unit> copyExclusive(const QString& from, const QString& to) {
  if (auto made = createExclusive(to); !made) return made;
  QFile in(from), out(to);
  bool good = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  while (good && !in.atEnd()) {
    // Reads at most 1 MiB (1 << 20 bytes) at a time, so a large database is not held in memory
    // whole.
    QByteArray chunk = in.read(1 << 20);
    // A write that takes fewer bytes than were read ends the loop as a failure.
    good = chunk.size() >= 0 && out.write(chunk) == chunk.size();
  }
  out.close();
  if (!good) {
    // Removes the partial copy. This point is reached only when createExclusive made the file just
    // now, so it cannot delete a file that was there before.
    QFile::remove(to);
    return fail(CoreError::io("复制到 " + to.toStdString() + " 失败"));
  }
  return ok();
}

// Falls back to appNow() itself, so callers work with an environment whose clock was never filled
// in.
QDateTime nowOf(const DevActionEnv& env) { return env.now ? env.now() : appNow(); }

// Resolves at once and does not wait for the opened screen to close. A missing page or opener is
// passed over without an error.
Future<Unit> openTracked(QWidget* context, const std::function<void(QWidget*)>& open) {
  if (context && open) open(context);
  return finished();
}

// Runs in three stages: load the stored config, ask, then open the progress dialog with the upload
// packed into a closure. The returned future settles when showUpload's does, and resolves even if
// that one failed.
Future<Unit> onUploadDebugPackage(QWidget* context, DevActionEnv& env) {
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  loadDebugPackConfig(*e).then([e, from, out](const Result<DebugPackConfig>& cfg) {
    // Settings that cannot be loaded do not stop the upload; the defaults are used.
    const DebugPackConfig config = cfg ? *cfg : DebugPackConfig{};
    if (!from) return out.resolve(Unit{});
    e->confirm(from, {QStringLiteral("上传到COS"), QStringLiteral("将根据设置上传选定文件到云端，是否继续？"),
                      QStringLiteral("取消"), QStringLiteral("确认上传"), "devUploadConfirm"})
        .then([e, from, out, config](const Result<bool>& yes) {
          // A failed prompt, a "no" and a page that has gone are treated alike: the handler ends
          // without an error and nothing is uploaded.
          if (!yes || !*yes || !from) return out.resolve(Unit{});
          UploadProgressOptions o;
          // Only the raw core pointer goes into the closure, so the core must still exist when the
          // upload runs. A null pointer is reported through the closure's own future.
          CoreService* core = e->core;
          o.upload = [core, config]() -> Future<std::string> {
            if (!core) return Future<std::string>::done(fail(CoreError::state("Core 未初始化")));
            auto facade = std::make_shared<UploadFacade>(*core);
            Promise<std::string> p;
            // The callback captures the facade to keep it alive until the answer arrives; the
            // local pointer is gone as soon as the closure returns.
            facade->uploadDebugPackage(config.toJson()).then([facade, p](const Result<std::string>& r) { p.settle(r); });
            return p.future();
          };
          o.showCreateTask = true;
          e->showUpload(from, std::move(o)).then([out](const Result<Unit>&) { out.resolve(Unit{}); });
        });
  });
  return out.future();
}

// Follows the same stages as onUploadDebugPackage, with the mailbox loaded as a second step and
// its two values passed along to the upload.
Future<Unit> onUploadDebugToEmail(QWidget* context, DevActionEnv& env) {
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  loadDebugPackConfig(*e).then([e, from, out](const Result<DebugPackConfig>& cfg) {
    const DebugPackConfig config = cfg ? *cfg : DebugPackConfig{};
    loadEmailConfig(*e).then([e, from, out, config](const Result<EmailConfig>& mail) {
      // A mailbox that failed to load counts as an unconfigured one: both texts end up blank and
      // the hint below is shown.
      const QString email = q(mail ? mail->email : "").trimmed();
      const QString code = q(mail ? mail->authCode : "").trimmed();
      if (!from) return out.resolve(Unit{});
      // Checked after trimming, so a value of spaces alone counts as missing. The user is sent to
      // the settings before being asked to confirm anything.
      if (email.isEmpty() || code.isEmpty()) {
        snack(from, QStringLiteral("请先在设置里配置邮箱和授权码"));
        return out.resolve(Unit{});
      }
      e->confirm(from, {QStringLiteral("上传到邮箱"), QStringLiteral("将打包调试数据并发送到 ") + email + QStringLiteral("，是否继续？"),
                        QStringLiteral("取消"), QStringLiteral("发送"), "devMailConfirm"})
          .then([e, from, out, config, email, code](const Result<bool>& yes) {
            if (!yes || !*yes || !from) return out.resolve(Unit{});
            UploadProgressOptions o;
            CoreService* core = e->core;
            o.upload = [core, config, email = email.toStdString(), code = code.toStdString()]() -> Future<std::string> {
              if (!core) return Future<std::string>::done(fail(CoreError::state("Core 未初始化")));
              auto facade = std::make_shared<UploadFacade>(*core);
              Promise<std::string> p;
              // The order is code, config, address. Code and address are both strings, so swapping
              // them would still compile.
              facade->uploadDebugToEmail(code, config.toJson(), email)
                  .then([facade, p](const Result<std::string>& r) { p.settle(r); });
              return p.future();
            };
            o.showCreateTask = true;
            o.mailMode = true;
            e->showUpload(from, std::move(o)).then([out](const Result<Unit>&) { out.resolve(Unit{}); });
          });
    });
  });
  return out.future();
}

Future<Unit> onUploadLocalImages(QWidget* context, DevActionEnv& env) {
  // Without a file picker nothing can be chosen, so this fails before any promise is set up.
  if (!env.files) return failed("文件选择不可用");
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  env.files->pickFiles(context, QStringLiteral("选择图片"), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic"},
                       [e, from, out](QStringList paths) {
                         // Closing the picker without a choice ends the handler as a success.
                         if (paths.isEmpty() || !from) return out.resolve(Unit{});
                         const QString text = QStringLiteral("已选择 %1 张图片，将打包上传到云端，是否继续？").arg(paths.size());
                         e->confirm(from, {QStringLiteral("上传本地图片"), text, QStringLiteral("取消"),
                                           QStringLiteral("上传"), "devImagesConfirm"})
                             .then([e, from, out, paths](const Result<bool>& yes) {
                               if (yes && *yes && from) {
                                 // The paths are converted once here and captured by value, so the
                                 // upload does not depend on the picker's list.
                                 std::vector<std::string> list;
                                 for (const QString& p : paths) list.push_back(p.toStdString());
                                 UploadProgressOptions o;
                                 CoreService* core = e->core;
                                 o.upload = [core, list]() -> Future<std::string> {
                                   if (!core) return Future<std::string>::done(fail(CoreError::state("Core 未初始化")));
                                   auto facade = std::make_shared<UploadFacade>(*core);
                                   Promise<std::string> p;
                                   facade->uploadLocalImages(TraceContext::create(), list)
                                       .then([facade, p](const Result<std::string>& r) { p.settle(r); });
                                   return p.future();
                                 };
                                 o.showCreateTask = true;
                                 // Not waited for: the handler ends once the dialog shows.
                                 (void)e->showUpload(from, std::move(o));
                               }
                               out.resolve(Unit{});
                             });
                       });
  return out.future();
}

// The message follows the value that toggle() returns, so it tells the state after the change. It
// asks for 2000 ms on screen.
Future<Unit> onToggleUiPick(QWidget* context, DevActionEnv&) {
  const bool on = PickMode::toggle();
  snack(context, on ? QStringLiteral("UI 拾取已开启 —— 点控件复制它的注册码") : QStringLiteral("UI 拾取已关闭"), 2000);
  return finished();
}

Future<Unit> onToggleExportDeepRefs(QWidget*, DevActionEnv& env) {
  // The new value is the opposite of what the node holds, not of what the switch shows;
  // DevActionButton has already put its switch back by the time this runs.
  const bool value = !ExportDeepRefs::enabled().value();
  if (env.prefs) {
    (void)ExportDeepRefs::persist(*env.prefs, value);
  } else {
    // Without a preference store the flag changes in memory only.
    ExportDeepRefs::enabled().set(value);
  }
  freshLogger().info(fmt::format("[ExportDeepRefs] toggled to {} (persisted)", value));
  return finished();
}

// Shares a copy of the log, not the file the logger writes to. The three checks come first so that
// a missing setting, folder and file each get their own message.
Future<Unit> onExportLogs(QWidget* context, DevActionEnv& env) {
  const std::string folder = env.core ? env.core->logFolder() : std::string();
  if (folder.empty()) return failed("日志目录未初始化");
  if (!QFileInfo(q(folder)).isDir()) return failed("日志目录不存在");
  const QString log = q(folder) + "/vostrel.log";
  if (!QFileInfo::exists(log)) return failed("日志文件不存在");
  // privateFolder is called without a check, so fillDefaults must have run on this environment.
  std::shared_ptr<QTemporaryDir> dir = env.privateFolder();
  if (!dir) return failed("无法创建临时目录");
  const QDateTime now = nowOf(env);
  const QString copy = dir->path() + "/vostrel_log_" + q(readableTimestamp(now)) + ".log";
  if (auto r = copyExclusive(log, copy); !r) return Future<Unit>::done(fail(r.error()));
  // With no page or no share service this ends as a success; the copy goes when the last pointer
  // to its temporary folder is dropped.
  if (!context || !env.share) return finished();
  Promise<Unit> out;
  env.share->shareFiles({copy}, QStringLiteral("Vostrel 日志 - ") + QString::fromStdString(formatFullDateTime(now)),
                        [dir, copy, out](std::optional<QString> error) {
                          // The callback also holds `dir`: a QTemporaryDir deletes its folder when
                          // destroyed, so the copy has to be kept until sharing has reported back.
                          QFile::remove(copy);
                          if (error) return out.reject(CoreError::plain(error->toStdString()));
                          out.resolve(Unit{});
                        });
  return out.future();
}

// Asks the core for the log size first, because the prompt quotes it. If the size cannot be read,
// the handler rejects and nothing is cleared.
Future<Unit> onClearLogs(QWidget* context, DevActionEnv& env) {
  if (!env.core) return failed("Core 未初始化");
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  auto facade = std::make_shared<UploadFacade>(*env.core);
  facade->getLogSizeBytes().then([e, from, out, facade](const Result<std::int64_t>& size) {
    if (!size) return out.reject(size.error());
    if (!from) return out.resolve(Unit{});
    const QString text = QStringLiteral("将清空当前日志并删除所有历史日志压缩包（共 ") + q(formatLogSize(*size)) +
                         QStringLiteral("），确定继续？");
    e->confirm(from, {QStringLiteral("清除本地日志"), text, QStringLiteral("取消"), QStringLiteral("清除"), "devClearLogsConfirm"})
        .then([from, out, facade](const Result<bool>& yes) {
          if (!yes || !*yes) return out.resolve(Unit{});
          // Once confirmed, the logs are cleared even if the page has gone; the page is needed
          // only for the message afterwards.
          facade->clearLogs().then([from, out, facade](const Result<Unit>& r) {
            if (!r) return out.reject(r.error());
            snack(from, QStringLiteral("日志已清除"));
            out.resolve(Unit{});
          });
        });
  });
  return out.future();
}

Future<Unit> onSeedData(QWidget* context, DevActionEnv& env) {
  if (!env.core) return failed("Core 未初始化");
  CoreService* core = env.core;
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  env.confirmDanger(context, {QStringLiteral("此操作将向当前数据库插入测试数据，可能与你的真实数据混合，影响数据纯净性。"),
                              QStringLiteral("初始化测试数据"), QColor::fromRgba(theme::kDanger)})
      .then([core, from, out](const Result<bool>& yes) {
        // From here on the page is not consulted: seeding runs after a "yes" even if the page has
        // closed, and only the success message is skipped.
        if (!yes || !*yes) return out.resolve(Unit{});
        SystemFacade(*core).seedData(TraceContext::create()).then([from, out](const Result<Unit>& r) {
          if (!r) return out.reject(r.error());
          snack(from, QStringLiteral("测试数据初始化成功"));
          out.resolve(Unit{});
        });
      });
  return out.future();
}

// Unlike the other confirmed actions, this one shows its failures itself. After the prompt, every
// error goes through `report`, so the returned future resolves in all cases.
Future<Unit> onClearData(QWidget* context, DevActionEnv& env) {
  QPointer<QWidget> from(context);
  auto e = std::make_shared<DevActionEnv>(env);
  Promise<Unit> out;
  const QString message = QStringLiteral(
      "将删除本机全部任务、标签、评论、草稿、表情与 AI 对话。\n登录状态、账号绑定、AI 配置和日志会保留。\n"
      "未同步到云端的本地数据会永久丢失；清空后下一次同步会从云端全量拉回。");
  env.confirmDanger(context, {message, QStringLiteral("清除任务数据"), QColor::fromRgba(theme::kDanger)})
      .then([e, from, out](const Result<bool>& yes) {
        if (!yes || !*yes) return out.resolve(Unit{});
        // Logs the error's own text, shows the wording meant for users, and resolves. Rejecting as
        // well would hand the caller an error that has already been shown.
        auto report = [from, out](const CoreError& error) {
          freshLogger().error("[ClearData] 清除任务数据失败 error=" + error.text());
          snack(from, QStringLiteral("清除任务数据失败：") + q(userText(error)));
          out.resolve(Unit{});
        };
        if (!e->core) return report(CoreError::state("Core 未初始化"));
        // The sync loop is stopped before the tables are cleared, so that it does not write into
        // them meanwhile. An environment without stopSyncLoop goes straight on.
        auto stop = e->stopSyncLoop ? e->stopSyncLoop() : Future<Unit>::done(ok());
        stop.then([e, from, out, report](const Result<Unit>& stopped) {
          // If the loop could not be stopped, nothing is cleared.
          if (!stopped) return report(stopped.error());
          SystemFacade(*e->core).clearData(TraceContext::create()).then([from, out, report](const Result<Unit>& r) {
            if (!r) return report(r.error());
            snack(from, QStringLiteral("任务数据已清空"));
            out.resolve(Unit{});
          });
        });
      });
  return out.future();
}

// Runs three core calls in a fixed order under one trace context, so their log lines can be tied
// together. They are wrapped in a closure because guardRepair, not this handler, decides whether
// they run.
Future<Unit> onRepairRootTasks(QWidget* context, DevActionEnv& env) {
  if (!env.core) return failed("Core 未初始化");
  CoreService* core = env.core;
  // First is the number of tasks restored, second the number reparented. The pair is shared
  // because the step callbacks fill it, while the failure log and the final message read it.
  auto counts = std::make_shared<std::pair<std::int64_t, std::int64_t>>(0, 0);
  const TraceContext ctx = TraceContext::create();
  BoundLogger log = AppLogger::fromContext(ctx);
  auto steps = [core, counts, ctx, log]() -> Future<Unit> {
    Promise<Unit> done;
    // No thrown stack comes back across the core's answers: the frames are the calls the
    // failure came back through, innermost first.
    auto stop = [counts, log, done](int step, const CoreError& error) {
      static constexpr std::array<std::array<const char*, 2>, 3> kCalls{{
          {"System.ResetInboxAsRoot", "resetInboxAsRoot"},
          {"System.RestoreDeletedRootTasks", "restoreDeletedRootTasks"},
          {"System.ReparentOrphansToInbox", "reparentOrphansToInbox"},
      }};
      // Steps count from 1 and the array from 0, so step 2 picks index 1, the
      // RestoreDeletedRootTasks pair.
      const auto& [rpc, method] = kCalls[std::size_t(step - 1)];
      const std::string stack =
          fmt::format("{} | SystemFacade::{} | RepairRoot step{}/T3 | 修复根节点", rpc, method, step);
      // The counts tell how far the repair got: if step 3 fails after 4 tasks were restored, this
      // logs restoredSoFar=4 and reparentedSoFar=0.
      log.error(fmt::format("[RepairRoot] 三步中断 error={} stack={} restoredSoFar={} reparentedSoFar={}", error.text(),
                            stack, counts->first, counts->second));
      done.reject(error);
    };
    log.info("[RepairRoot] ===== 按下「修复根节点」，三步开始 =====");
    log.info("[RepairRoot] step1/T3 resetInboxAsRoot 开始");
    // Each call starts only in the success branch of the one before, so a failure stops the later
    // steps; what earlier steps did is not undone here. The lambdas capture by value because
    // `steps` has returned by the time the answers come.
    SystemFacade(*core).resetInboxAsRoot(ctx).then([=](const Result<Unit>& a) {
      if (!a) return stop(1, a.error());
      log.info("[RepairRoot] step1/T3 resetInboxAsRoot 完成");
      log.info("[RepairRoot] step2/T3 restoreDeletedRootTasks 开始");
      SystemFacade(*core).restoreDeletedRootTasks(ctx).then([=](const Result<std::int64_t>& b) {
        if (!b) return stop(2, b.error());
        counts->first = *b;
        log.info(fmt::format("[RepairRoot] step2/T3 restoreDeletedRootTasks 完成 restored={}", *b));
        log.info("[RepairRoot] step3/T3 reparentOrphansToInbox 开始");
        SystemFacade(*core).reparentOrphansToInbox(ctx).then([=](const Result<std::int64_t>& c) {
          if (!c) return stop(3, c.error());
          counts->second = *c;
          log.info(fmt::format("[RepairRoot] step3/T3 reparentOrphansToInbox 完成 reparented={}", *c));
          log.info(fmt::format("[RepairRoot] ===== 三步全部完成 restored={} reparented={} =====", counts->first,
                               counts->second));
          done.resolve(Unit{});
        });
      });
    });
    return done.future();
  };
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  env.guardRepair(context, steps).then([from, out, counts](const Result<bool>& fixed) {
    // Three outcomes: an error is rejected, true shows both counts, and false resolves without a
    // message.
    if (!fixed) return out.reject(fixed.error());
    if (*fixed) {
      snack(from, QStringLiteral("已修复：恢复 %1 个根任务，重定向 %2 个游离任务").arg(counts->first).arg(counts->second));
    }
    out.resolve(Unit{});
  });
  return out.future();
}

// All outcomes resolve, a missing core included; failures are told in the snack bar and not
// through the returned future.
Future<Unit> onRecomputeArchiveStates(QWidget* context, DevActionEnv& env) {
  freshLogger().info("[Archive] tap recomputeArchiveStates");
  QPointer<QWidget> from(context);
  if (!env.core) {
    snack(from, QStringLiteral("修复失败：Core 未初始化"));
    return finished();
  }
  Promise<Unit> out;
  BatchFacade(*env.core).recomputeArchiveStates(TraceContext::create()).then([from, out](const Result<std::int64_t>& n) {
    if (!n) {
      freshLogger().info("[Archive] recomputeArchiveStates failed err=" + n.error().text());
      snack(from, QStringLiteral("修复失败：") + q(userText(n.error())));
    } else if (*n == 0) {
      // Zero repaired tasks is a success with its own wording, so the user does not read "0
      // repaired".
      snack(from, QStringLiteral("归档状态一致，无需修复"));
    } else {
      snack(from, QStringLiteral("已修复 %1 个任务").arg(*n));
    }
    out.resolve(Unit{});
  });
  return out.future();
}

// Fills the fields that the table's entries share; toggle, settings flag and active colour are set
// afterwards by the few entries that need them.
DevAction row(icons::Icon icon, QString label, QRgb color, DevActionGroup group,
              std::function<Future<Unit>(QWidget*, DevActionEnv&)> onTap) {
  DevAction a;
  a.icon = icon;
  a.label = std::move(label);
  // fromRgb ignores the alpha byte and gives an opaque colour, so the table can write 0x3B82F6
  // without one. fromRgba would make that same number fully transparent.
  a.color = QColor::fromRgb(color);
  a.group = group;
  a.onTap = std::move(onTap);
  return a;
}

}  // namespace

QString devActionGroupCaption(DevActionGroup group) {
  // There is no default case, so a compiler that checks switches over enums can point out a group
  // without a caption. The return below covers values outside the enum.
  switch (group) {
    case DevActionGroup::usageStats: return QStringLiteral("使用统计");
    case DevActionGroup::beta: return QStringLiteral("内测功能");
    case DevActionGroup::debugAndLogs: return QStringLiteral("调试与日志");
    case DevActionGroup::dataRepair: return QStringLiteral("数据修复");
  }
  return {};
}

// This object is both what gets stored as the setting and what is sent with an upload. The keys
// must match the ones parse() looks up.
json DebugPackConfig::toJson() const {
  return json{{"include_log", includeLog},
              {"include_db", includeDb},
              {"include_local_db", includeLocalDb},
              {"include_device_info", includeDeviceInfo},
              {"history_zips", historyZips}};
}

// Accepts a record as a whole or not at all. A missing or null key keeps its default, but one
// value of the wrong type drops the entire record: {"include_log": false, "include_db": "yes"}
// gives plain defaults, with include_log not taken over.
DebugPackConfig DebugPackConfig::parse(const std::optional<std::string>& stored) {
  DebugPackConfig out;
  if (!stored) return out;
  // With exceptions turned off, broken JSON comes back as a discarded value. That is not an
  // object, so the next check catches it.
  json j = json::parse(*stored, nullptr, false);
  if (!j.is_object()) return {};
  // Returns false only for a value of the wrong type, which tells the caller to give up on the
  // record.
  auto flag = [&](const char* key, bool& field) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    field = it->get<bool>();
    return true;
  };
  if (!flag("include_log", out.includeLog) || !flag("include_db", out.includeDb) ||
      !flag("include_local_db", out.includeLocalDb) || !flag("include_device_info", out.includeDeviceInfo)) {
    // Returns a new object and not `out`, which may already hold flags read before the bad one.
    return {};
  }
  auto zips = j.find("history_zips");
  if (zips != j.end() && !zips->is_null()) {
    if (!zips->is_number()) return {};
    // Read as a double so that 3 and 3.0 are both accepted.
    const double v = zips->get<double>();
    // Not a finite integer after the fraction is dropped: the defaults.
    if (!std::isfinite(v) || std::fabs(v) > 1e6) return {};
    // The fraction is cut towards zero: 3.9 gives 3 and -2.5 gives -2. The bound of 1e6 above
    // keeps the value within an int. The stepper's range of 1 to 5 is not applied here.
    out.historyZips = static_cast<int>(std::trunc(v));
  }
  return out;
}

// Up to and including 1 MiB the size is given in whole KB, rounded down: 1023 bytes is "0 KB" and
// 1048576 bytes is "1024 KB". Above that it has one decimal, so 1572864 bytes is "1.5 MB".
std::string formatLogSize(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  if (bytes <= kMiB) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{:.1f} MB", double(bytes) / double(kMiB));
}

// Sets only the members that are still empty, so replacements put in beforehand stay. `core` has
// to be set before this call, because the defaults below take its present value.
void DevActionEnv::fillDefaults() {
  // The lambdas capture this local pointer and not `this`. Handlers copy the environment, and a
  // captured `this` would still point at the one the copy came from.
  CoreService* c = core;
  if (!privateFolder) privateFolder = [] { return makePrivateFolder(); };
  if (!confirm) confirm = [](QWidget* from, const ConfirmText& text) { return confirmDialog(from, text); };
  if (!confirmDanger) {
    confirmDanger = [](QWidget* from, const DangerActionText& text) { return showDangerActionConfirm(from, text); };
  }
  if (!showUpload) {
    showUpload = [c](QWidget* from, UploadProgressOptions o) -> Future<Unit> {
      // Without a core the default still exists, but answers with a failure.
      if (!c) return Future<Unit>::done(fail(CoreError::state("Core 未初始化")));
      return showUploadProgressDialog(from, UploadProgressDeps::of(*c), std::move(o));
    };
  }
  // Without a core guardRepair stays empty; onRepairRootTasks checks the core before it calls
  // this.
  if (!guardRepair && c) {
    guardRepair = [c](QWidget* from, std::function<Future<Unit>()> steps) {
      auto system = std::make_shared<SystemFacade>(*c);
      Promise<bool> out;
      // The final callback holds `system`, which keeps the facade alive until the guarded repair
      // has answered.
      guardRepairAction(from, RootTreeApi::of(*system), std::move(steps)).then([system, out](const Result<bool>& r) {
        out.settle(r);
      });
      return out.future();
    };
  }
  if (!now) now = [] { return appNow(); };
}

Future<DebugPackConfig> loadDebugPackConfig(DevActionEnv& env) {
  // With no way to read settings, the answer is the defaults and not an error.
  if (!env.readSetting) return Future<DebugPackConfig>::done(DebugPackConfig{});
  return env.readSetting(DebugPackConfig::kSetting).map([](const std::optional<std::string>& v) -> Result<DebugPackConfig> {
    return DebugPackConfig::parse(v);
  });
}

Future<EmailConfig> loadEmailConfig(DevActionEnv& env) {
  SettingsStore::Reader read = env.readSetting;
  // An empty reader is replaced by one that answers "nothing stored", so the loader below always
  // gets something it can call. The credentials are still passed on.
  if (!read) read = [](const std::string&) { return Future<std::optional<std::string>>::done(std::nullopt); };
  return loadEmailConfig(read, env.credentials);
}

void saveDebugPackSettings(DevActionEnv& env, const DebugPackConfig& config, const EmailConfig& email) {
  // Without a writer neither record is saved, the mailbox included.
  if (!env.writeSetting) return;
  (void)env.writeSetting(DebugPackConfig::kSetting, config.toJson().dump());
  // The caller gets no future to wait on, so a mailbox that could not be saved shows up only in
  // the log.
  saveEmailConfig(env.writeSetting, env.credentials, email).then([](const Result<Unit>& saved) {
    // The error names the store's failure, never the code.
    if (!saved) freshLogger().warn("[DebugPack] 邮箱设置未保存: " + saved.error().text());
  });
}

// Backs up in two stages: a snapshot into a private temporary folder, then a copy into the folder
// the user picks. The database is thus not read while the picker is open.
Future<Unit> runBackup(QWidget* context, DevActionEnv& env) {
  const std::string source = env.core ? env.core->dbPath() : std::string();
  if (source.empty()) return failed("Core 未初始化");
  if (!QFileInfo::exists(q(source))) return failed("数据库文件不存在");
  // Falls back to makePrivateFolder() itself, so this also works on an environment that
  // fillDefaults has not been run on.
  std::shared_ptr<QTemporaryDir> dir = env.privateFolder ? env.privateFolder() : makePrivateFolder();
  if (!dir) return failed("无法创建临时目录");
  const QString name = "vostrel_backup_" + q(readableTimestamp(nowOf(env))) + ".db";
  const QString temp = dir->path() + "/" + name;
  // SQLite's backup reads through the running core's own locking, pages still in the WAL
  // included; nothing is closed or restarted.
  if (auto made = createExclusive(temp); !made) return Future<Unit>::done(fail(made.error()));
  // The snapshot is written into the file just created above, which already has its owner-only
  // mode.
  if (auto copied = backupDatabase(source, temp.toStdString()); !copied) return Future<Unit>::done(fail(copied.error()));
  if (!env.files) return failed("文件选择不可用");
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  // The callback holds `dir`, because the snapshot must exist while the user is choosing. It is
  // mutable so that it can drop that hold as soon as the copy is done.
  env.files->pickFolder(context, QStringLiteral("选择备份保存位置"), [dir, name, temp, from, out](std::optional<QString> folder) mutable {
    if (!folder || folder->isEmpty()) {
      dir.reset();  // the copy goes with its folder
      return out.resolve(Unit{});
    }
    const QString target = QDir(*folder).filePath(name);
    // copyExclusive refuses a name that is already taken in the chosen folder, so an earlier
    // backup is not overwritten; the user gets an error instead.
    auto copied = copyExclusive(temp, target);
    // Dropped before the result is looked at, so a failed copy does not keep the snapshot either.
    dir.reset();
    if (!copied) return out.reject(copied.error());
    snack(from, QStringLiteral("已保存到 ") + target);
    out.resolve(Unit{});
  });
  return out.future();
}

// Picks a file and has the core inspect it, but replaces no data here: a valid backup is handed to
// openRestore together with the inspection's result. A missing picker or core is rejected;
// problems with the chosen file are shown in the snack bar and resolved.
Future<Unit> runRestore(QWidget* context, DevActionEnv& env) {
  BoundLogger log = freshLogger();
  log.info("[Restore] tap 恢复数据：打开文件选择器");
  if (!env.files) return failed("文件选择不可用");
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  env.files->pickFile(context, QStringLiteral("选择备份文件"), {}, [e, from, out, log](std::optional<QString> picked) {
    if (!picked || picked->isEmpty()) {
      log.info("[Restore] 用户取消，未选文件");
      return out.resolve(Unit{});
    }
    const QFileInfo info(*picked);
    const std::string name = info.fileName().toStdString();
    // A file that does not exist counts as 0 bytes, so the log line below always has a size to
    // print.
    const std::int64_t size = info.exists() ? info.size() : 0;
    log.info(fmt::format("[Restore] picked name={} bytes={} path={}", name, size, picked->toStdString()));
    // An empty file is turned away before the core is asked to open it.
    if (!info.exists() || size == 0) {
      log.warn(fmt::format("[Restore] 所选文件为空或无效，中止 name={} bytes={}", name, size));
      snack(from, QStringLiteral("所选文件为空或无效，恢复失败"));
      return out.resolve(Unit{});
    }
    if (!e->core) return out.reject(CoreError::state("Core 未初始化"));
    const std::string path = picked->toStdString();
    SystemFacade(*e->core).inspectDb(TraceContext::create(), path).then([e, from, out, log, path, name](const Result<DbInspection>& r) {
      if (!r) {
        log.error("[Restore] InspectDB 失败 error=" + r.error().text());
        // A failed inspection means the file could not be examined, which is told apart from one
        // that was examined and found invalid further down.
        snack(from, QStringLiteral("无法读取所选文件：") + q(userText(r.error())));
        return out.resolve(Unit{});
      }
      log.info(fmt::format("[Restore] InspectDB valid={} schema={} account={} lastSeq={}", r->valid, r->schemaVersion,
                           r->accountUuid, r->lastSeq));
      if (!r->valid) {
        snack(from, QStringLiteral("所选文件不是有效的备份库：") + q(r->reason));
      } else if (from && e->openRestore) {
        // Not waited for: the handler resolves as soon as the restore screen has been asked for.
        e->openRestore(from, path, name, *r);
      }
      out.resolve(Unit{});
    });
  });
  return out.future();
}

// The table is built on the first call and stays unchanged for the rest of the run. Buttons keep
// references to its entries, so it must not be rebuilt or handed out as a temporary.
const std::vector<DevAction>& devActions() {
  using G = DevActionGroup;
  static const std::vector<DevAction> table = [] {
    std::vector<DevAction> t;
    t.push_back(row(icons::Icon::timer, "AI 响应时间", 0x3B82F6, G::usageStats,
                    [](QWidget* c, DevActionEnv& e) { return openTracked(c, e.openers.aiResponseTime); }));
    t.push_back(row(icons::Icon::listView, "操作记录", 0x3B82F6, G::usageStats, [](QWidget* c, DevActionEnv&) {
      // The log screen is the registry's "nav_log" route.
      if (Navigator* nav = c ? Navigator::of(c) : nullptr) {
        Route route = trackedNamedRoute(NavPages::operationLog, {});
        route.name = QStringLiteral("nav_log");
        (void)nav->push(std::move(route));
      }
      return finished();
    }));
    t.push_back(row(icons::Icon::swap, "RPC 访问统计", 0x3B82F6, G::usageStats,
                    [](QWidget* c, DevActionEnv& e) { return openTracked(c, e.openers.rpcLog); }));
    t.push_back(row(icons::Icon::cloudUpload, "上传COS统计", 0x3B82F6, G::usageStats,
                    [](QWidget* c, DevActionEnv& e) { return openTracked(c, e.openers.cosUploadStats); }));
    t.push_back(row(icons::Icon::grid, "数据使用量", 0x3B82F6, G::usageStats,
                    [](QWidget* c, DevActionEnv& e) { return openTracked(c, e.openDataUsage); }));
    t.push_back(row(icons::Icon::download, "备份数据", 0x28A745, G::beta, &runBackup));
    t.push_back(row(icons::Icon::upload, "恢复数据", 0x6C757D, G::beta, &runRestore));
    t.push_back(row(icons::Icon::settings, "归档设置", 0x00897B, G::beta, [](QWidget* c, DevActionEnv& e) {
      // Passes on the opener's own future, so this action stays unfinished until the settings
      // screen settles it. The entries that use openTracked finish at once.
      return c && e.openers.archiveSettings ? e.openers.archiveSettings(c) : finished();
    }));
    // Stores a copy of the action, but its toggle pointer leads to the same node, so copy and
    // original show the same value.
    t.push_back(devExportDeepRefsToggleAction());
    DevAction cos = row(icons::Icon::cloudUpload, "上传到COS", 0x6F42C1, G::debugAndLogs, &onUploadDebugPackage);
    // Set on the two uploads whose handlers read the stored debug package config.
    cos.hasSettings = true;
    t.push_back(cos);
    DevAction mail = row(icons::Icon::mail, "上传到邮箱", 0x6F42C1, G::debugAndLogs, &onUploadDebugToEmail);
    mail.hasSettings = true;
    t.push_back(mail);
    t.push_back(row(icons::Icon::image, "上传本地图片", 0x17A2B8, G::debugAndLogs, &onUploadLocalImages));
    DevAction pick = row(icons::Icon::target, "UI 拾取", 0x6C757D, G::debugAndLogs, &onToggleUiPick);
    // DevActionButton::fill() uses this colour while the button is marked active, and the entry's
    // base colour otherwise.
    pick.activeColor = QColor::fromRgb(0x28A745);
    t.push_back(pick);
    t.push_back(row(icons::Icon::share, "导出日志", 0x17A2B8, G::debugAndLogs, &onExportLogs));
    t.push_back(row(icons::Icon::trash, "清除本地日志", 0xDC3545, G::debugAndLogs, &onClearLogs));
    t.push_back(row(icons::Icon::person, "Mock 登录", 0x6F42C1, G::debugAndLogs,
                    [](QWidget* c, DevActionEnv& e) { return openTracked(c, e.openers.mockLogin); }));
    t.push_back(row(icons::Icon::plus, "初始化测试数据", 0x1976D2, G::dataRepair, &onSeedData));
    t.push_back(row(icons::Icon::trash, "清除任务数据", 0xDC3545, G::dataRepair, &onClearData));
    t.push_back(row(icons::Icon::wrench, "修复根节点", 0xE91E63, G::dataRepair, &onRepairRootTasks));
    t.push_back(row(icons::Icon::refresh, "重算归档状态", 0x795548, G::dataRepair, &onRecomputeArchiveStates));
    return t;
  }();
  return table;
}

// Kept in a static of its own, so the action can be had without going through the table.
const DevAction& devExportDeepRefsToggleAction() {
  static const DevAction action = [] {
    DevAction a = row(icons::Icon::link, "导出引用详情", 0xFD7E14, DevActionGroup::beta, &onToggleExportDeepRefs);
    // Points at the live node and not at a value, so a button built from this action follows
    // changes made elsewhere too.
    a.toggle = &ExportDeepRefs::enabled();
    return a;
  }();
  return action;
}

}  // namespace vostrel::app
