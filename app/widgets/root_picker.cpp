/*
 * Lets the user pick a root task and runs a tree repair that may first need this device's inbox
 * identity fixed. Every core call and dialog answers through a future, so each step continues in a
 * callback that holds its own copies of what it needs and checks a QPointer before using the
 * screen again. guardRepairAction runs the action, reads the identity state after a failure, and
 * hands an untrusted state to resolveUntrustedIdentity. That one resets the identity or falls back
 * to showRootPickerSheet with promote set, and a fixed identity leads to one retry.
 */
#include "app/widgets/root_picker.h"

#include <QAbstractButton>
#include <algorithm>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/system_facade.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// The lambdas hold `system` by reference, and pending callbacks keep copies of the returned
// struct. The facade must therefore outlive every copy, not just the call that made it.
RootTreeApi RootTreeApi::of(SystemFacade& system) {
  return {
      [&system](const TraceContext& ctx) { return system.listRootTasks(ctx); },
      [&system](const TraceContext& ctx, const std::string& uuid) { return system.setInboxIdentity(ctx, uuid); },
      [&system](const TraceContext& ctx) { return system.getInboxIdentityState(ctx); },
      [&system](const TraceContext& ctx) { return system.resetInboxAsRoot(ctx); },
  };
}

namespace {

void debugLine(const std::string& line) {
  qDebug().noquote() << QString::fromStdString(line);
}

const char* yesNo(bool b) {
  return b ? "true" : "false";
}

Future<std::optional<std::string>> chooseRoot(QWidget* context, const std::vector<Task>& roots, bool promote,
                                              const std::string& currentUUID) {
  const QString title = promote ? QStringLiteral("选择本机根任务") : QStringLiteral("选择根任务");
  // Esc (or 取消, the desktop's tap beside it) closes it without a choice.
  DialogParts d = makeDialog(context, {title, QStringLiteral("取消"), QString(), DialogTone::primary, "rootPicker",
                                       "rootPickerCancel"});
  std::vector<DialogChoice> choices;
  // Order matters here: a choice is identified later only by its position. A root without a
  // display id is shown as "#0".
  for (const Task& root : roots) {
    choices.push_back({QString::fromStdString(root.title()),
                       QStringLiteral("root-%1").arg(QString::fromStdString(root.uuid())), root.uuid() == currentUUID,
                       QStringLiteral("#%1").arg(root.displayId().value_or(0))});
  }
  (void)addDialogChoices(d, choices);
  // As wide as every other picker, not as wide as its longest title.
  d.dialog->setFixedWidth(dialogMaxWidth(d.dialog, kPickerWidth));
  // The uuids are copied in the same order as the choices, so the answer does not depend on the
  // caller's vector still existing when the dialog closes.
  std::vector<std::string> uuids;
  for (const Task& root : roots) uuids.push_back(root.uuid());
  // A choice closes the dialog with kDialogChoiceCode plus its index, so kDialogChoiceCode + 2
  // gives uuids[2]. A code outside that range, such as one from cancelling, becomes an empty
  // choice rather than an error.
  return openDialog(d.dialog).map([uuids](const int& code) {
    const int index = code - kDialogChoiceCode;
    if (index < 0 || index >= static_cast<int>(uuids.size())) return Result<std::optional<std::string>>(std::nullopt);
    return Result<std::optional<std::string>>(uuids[static_cast<std::size_t>(index)]);
  });
}

}  // namespace

Future<std::optional<Task>> showRootPickerSheet(QWidget* context, RootTreeApi api, bool promote,
                                                const std::string& currentUUID) {
  debugLine(std::string("[RootSwitcher] showRootPickerSheet: opening (promote=") + yesNo(promote) + ")");
  // The widget can be destroyed while the core or the user is still answering; the QPointer then
  // turns null, where the raw pointer would dangle.
  QPointer<QWidget> screen(context);
  Promise<std::optional<Task>> done;
  auto answerNull = [done] { done.resolve(std::nullopt); };
  // Capturing by value also copies the string behind the `currentUUID` reference, which may be
  // gone by the time the list arrives.
  api.listRootTasks(TraceContext::create()).then([=](const Result<std::vector<Task>>& listed) {
    if (!listed) {
      debugLine("[RootSwitcher] showRootPickerSheet: listRootTasks failed error=" + listed.error().text());
      answerNull();
      return;
    }
    const std::vector<Task> roots = *listed;
    // A failed list, an empty one and a closed screen all give the caller the same empty answer;
    // only the log tells them apart.
    if (!screen || roots.empty()) {
      debugLine(std::string("[RootSwitcher] showRootPickerSheet: no roots to show (mounted=") + yesNo(screen) +
                " count=" + std::to_string(roots.size()) + ")");
      answerNull();
      return;
    }
    debugLine("[RootSwitcher] showRootPickerSheet: showing dialog rootCount=" + std::to_string(roots.size()) +
              " currentUUID=" + currentUUID + " promote=" + yesNo(promote));
    chooseRoot(screen, roots, promote, currentUUID).then([=](const Result<std::optional<std::string>>& choice) {
      // The screen is checked again because it may have closed while the dialog was open. In that
      // case even a valid choice is dropped and no identity is set.
      if (!choice || !*choice || !screen) {
        answerNull();
        return;
      }
      const auto it = std::find_if(roots.begin(), roots.end(), [&](const Task& t) { return t.uuid() == **choice; });
      if (it == roots.end()) {
        answerNull();
        return;
      }
      const Task root = *it;
      // Without promote the choice is only reported, and nothing is stored in the core.
      if (!promote) {
        done.resolve(root);
        return;
      }
      const TraceContext trace = TraceContext::create();
      // The root is handed back only after the core has accepted it as identity. On failure the
      // caller gets an empty answer, so it never takes a refused root for the new one.
      api.setInboxIdentity(trace, root.uuid()).then([=](const Result<Unit>& set) {
        if (!set) {
          AppLogger::fromContext(trace).error("[RootSwitcher] showRootPickerSheet: setInboxIdentity failed error=" +
                                              set.error().text());
          if (screen) showAppSnackBar(screen, QStringLiteral("确立根身份失败，请重试或看日志"), {std::nullopt, 4000, 0});
          answerNull();
          return;
        }
        AppLogger::fromContext(trace).info("[RootSwitcher] showRootPickerSheet: promoted uuid=" + root.uuid());
        done.resolve(root);
      });
    });
  });
  return done.future();
}

namespace {

// The untrusted identity explained, and fixed by a reset or a new root; true when fixed.
Future<bool> resolveUntrustedIdentity(QPointer<QWidget> screen, RootTreeApi api, TraceContext trace,
                                      InboxIdentityState state) {
  // Two cases share this dialog. When the identity points at a task that is no longer a live root,
  // a reset is tried first; in the other untrusted case there is nothing to reset to, so the user
  // goes straight to the picker.
  const bool notLive = state.notLiveRoot();
  ConfirmText text{QStringLiteral("本机的根身份不可信"),
                   notLive ? QStringLiteral("本机根身份指向的任务已经不是根了（可能被挪走过）。先复位根节点再修；如果这个根节点在本机已经不存在，复位会失败，那就直接选一个根任务。")
                           : QStringLiteral("本机还不知道哪棵树是自己的，当前这个根是猜出来的。选一个根任务作为本机根，然后再修。"),
                   QStringLiteral("取消"),
                   notLive ? QStringLiteral("复位根节点") : QStringLiteral("选择本机根任务"), "inboxRepairDialog"};
  const BoundLogger log = AppLogger::fromContext(trace);
  Promise<bool> done;
  auto pick = [=] {
    if (!screen) {
      done.resolve(false);
      return;
    }
    // A cancelled picker and a refused promotion both arrive as an empty root and count as not
    // fixed.
    showRootPickerSheet(screen, api, true).then([done](const Result<std::optional<Task>>& root) {
      done.resolve(root && root->has_value());
    });
  };
  confirmDialog(screen, text).then([=](const Result<bool>& confirmed) {
    if (!confirmed || !*confirmed || !screen) {
      done.resolve(false);
      return;
    }
    if (!notLive) {
      pick();
      return;
    }
    // A failed reset is only logged. The state read afterwards decides: trusted ends here with
    // true, while any other state or a failed read leads on to the picker.
    api.resetInboxAsRoot(trace).then([=](const Result<Unit>& reset) {
      if (!reset) log.info("[InboxRepair] resetInboxAsRoot failed err=" + reset.error().text());
      api.getInboxIdentityState(trace).then([=](const Result<InboxIdentityState>& again) {
        if (again) {
          log.info("[InboxRepair] after reset state=" + again->state);
          if (again->trusted()) {
            done.resolve(true);
            return;
          }
        } else {
          log.info("[InboxRepair] re-check state failed err=" + again.error().text());
        }
        pick();
      });
    });
  });
  return done.future();
}

}  // namespace

Future<bool> guardRepairAction(QWidget* context, RootTreeApi api, std::function<Future<Unit>()> action,
                               bool actionAlreadyFailed, std::optional<TraceContext> ctx) {
  const TraceContext trace = ctx.value_or(TraceContext::create());
  const BoundLogger log = AppLogger::fromContext(trace);
  QPointer<QWidget> screen(context);
  Promise<bool> done;
  // Shared because the callbacks copy their captures: checkIdentity takes its copy before the
  // action has run, yet must see the error stored later.
  auto firstError = std::make_shared<std::optional<CoreError>>();

  // Runs the action once and reports nullopt for success or the error. It serves both the first
  // attempt and the retry, which treat an error differently.
  auto guarded = [action, log](std::function<void(std::optional<CoreError>)> then) {
    action().then([then, log](const Result<Unit>& r) {
      if (r) {
        then(std::nullopt);
        return;
      }
      log.info("[InboxRepair] action failed err=" + r.error().text());
      then(r.error());
    });
  };

  auto checkIdentity = [=] {
    api.getInboxIdentityState(trace).then([=](const Result<InboxIdentityState>& state) {
      if (!state) {
        log.info("[InboxRepair] getInboxIdentityState failed err=" + state.error().text());
        // There is an error to pass on only if the action ran here. With actionAlreadyFailed the
        // caller already has its own error, so the answer is a plain false.
        if (actionAlreadyFailed || !*firstError) {
          done.resolve(false);
        } else {
          done.reject(**firstError);
        }
        return;
      }
      log.info("[InboxRepair] failed, identity state=" + state->state + " uuid=" + state->uuid);
      // A trusted identity cannot explain the failure, so the action's own error goes back to the
      // caller.
      if (state->trusted()) {
        if (actionAlreadyFailed || !*firstError) {
          done.resolve(false);
        } else {
          done.reject(**firstError);
        }
        return;
      }
      if (!screen) {
        done.resolve(false);
        return;
      }
      resolveUntrustedIdentity(screen, api, trace, *state).then([=](const Result<bool>& fixed) {
        if (!fixed || !*fixed) {
          done.resolve(false);
          return;
        }
        log.info("[InboxRepair] identity fixed, retrying action once");
        // The retry does not go through checkIdentity again, so a second failure ends the attempt
        // with its own error instead of looping through the dialogs.
        guarded([done](std::optional<CoreError> second) {
          if (second) {
            done.reject(*second);
          } else {
            done.resolve(true);
          }
        });
      });
    });
  };

  if (actionAlreadyFailed) {
    checkIdentity();
  } else {
    guarded([=](std::optional<CoreError> error) {
      if (!error) {
        done.resolve(true);
        return;
      }
      *firstError = *error;
      checkIdentity();
    });
  }
  return done.future();
}

}  // namespace vostrel::app
