// The developer tools: the developer mode screen and its dialogs, the upload dialog's phases,
// the lab, the quick tools and the floating ball.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/screens/dev/dev_mode_screen.h"
#include "app/services/op_log.h"
#include "app/widgets/dev_actions/debug_pack_dialog.h"
#include "app/widgets/dev_actions/dev_action_button.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/widgets/dev_overlays/dev_marks.h"
#include "app/widgets/dev_overlays/dev_overlays.h"
#include "app/support/json_dates.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Built on the first call and kept until the program exits, so the widgets handed a reference or
// pointer to it never outlive it. The ball, the quick tools and the route panel all share this one
// object.
app::QtTimers& devShotTimers() {
  static app::QtTimers timers;
  return timers;
}

// Preferences in memory, for the developer flag of the pictures.
class DevShotPreferences final : public engine::PreferencesPlugin {
 public:
  // Reads answer nullopt and writes report success without keeping the value, so nothing carries
  // over from one picture to the next and no real settings are touched.
  std::optional<std::string> getString(const std::string&) const override { return std::nullopt; }
  std::optional<bool> getBool(const std::string&) const override { return std::nullopt; }
  std::optional<std::int64_t> getInt(const std::string&) const override { return std::nullopt; }
  bool setString(const std::string&, const std::string&) override { return true; }
  bool setBool(const std::string&, bool) override { return true; }
  bool setInt(const std::string&, std::int64_t) override { return true; }
  bool remove(const std::string&) override { return true; }
};

// `busy` is a zero-based button index, and any negative value leaves all buttons idle. Only the
// look of the button is set: no action runs, which is why an empty environment is enough here.
std::unique_ptr<QWidget> devModeShot(int busy = -1) {
  auto screen = std::make_unique<DevModeScreen>(DevActionEnv{}, [](QWidget*) {});
  screen->resize(kWindow);
  if (busy >= 0) screen->button(busy)->setBusy(true);
  return screen;
}

// The dialog as its own window, at the phase the events and the transfer left it in.
std::unique_ptr<QWidget> devUploadIn(UploadProgressOptions o, std::vector<nlohmann::json> events,
                                  std::optional<Result<std::string>> end) {
  // The upload closure shares ownership of the promise, so it stays valid after this function
  // returns. Until it is settled its future stays pending, which holds the dialog in a running
  // phase.
  auto answer = std::make_shared<Promise<std::string>>();
  o.upload = [answer] { return answer->future(); };
  auto dialog = std::make_unique<UploadProgressDialog>(UploadProgressDeps{}, std::move(o));
  // The order follows a real transfer: start, then the progress events, then the answer. Events
  // replayed before the start would reach a state that has not begun.
  dialog->state().start();
  for (const auto& e : events) dialog->state().onProgress(e);
  // Three endings come from `end`: nullopt leaves the transfer running, a value finishes it, and a
  // Result holding an error makes it fail.
  if (end) answer->settle(*end);
  // The height is asked for only after the events and the answer have been applied, so it is
  // measured on the phase being pictured and not on the first one.
  dialog->resize(380, dialog->sizeHint().height());
  return dialog;
}

}  // namespace

// Each entry pairs a name with a closure, and no window is built until the gallery calls that
// closure, so pictures left out by the command line cost nothing. The name becomes the output
// file's name and is passed to beginPicture, so it must be unique: a second shot of the same name
// would overwrite the first one's files.
std::vector<Shot> devShots() {
  std::vector<Shot> shots;
  shots.push_back({"dev-mode_screen", [] { return devModeShot(); }});
  // Index 6 is the seventh button, so reordering the actions changes which one is pictured as
  // running.
  shots.push_back({"dev-mode_screen_running", [] { return devModeShot(6); }});
  // The buttons as pick mode marks them; the mode itself stays off for the pictures after.
  shots.push_back({"dev-pick_mode_on", [] {
                     auto s = devModeShot();
                     // The cast holds because devModeShot returns the DevModeScreen itself as a
                     // plain QWidget. If it ever wrapped the screen in another widget, this line
                     // would have to change with it.
                     auto* screen = static_cast<DevModeScreen*>(s.get());
                     // Relies on the screen having one button for each entry of devActions(), in
                     // matching index order.
                     for (std::size_t i = 0; i < devActions().size(); ++i) screen->button(int(i))->setActive(true);
                     return s;
                   }});
  shots.push_back({"dev-debug_pack_settings", [] {
                     DebugPackConfig c;
                     c.historyZips = 5;
                     // The last argument is an empty save callback, as the picture is taken
                     // without pressing anything.
                     auto d = std::make_unique<DebugPackSettingsDialog>(c, EmailConfig{"123456789@qq.com", "secret"},
                                                                        DebugPackSettingsDialog::Save{});
                     d->resize(380, 520);
                     return std::unique_ptr<QWidget>(std::move(d));
                   }});
  // The typed-code question before the task data goes, its three lines whole.
  shots.push_back({"dev-clear_data_confirm", [] {
                     auto window = std::make_unique<QWidget>();
                     window->resize(390, 560);
                     // Shown before the action runs, so the question opens over a visible window.
                     // The gallery's own show() later has no effect on a window already visible.
                     window->show();
                     DevActionEnv env;
                     // An action is really triggered here, unlike in devModeShot, so the
                     // environment is filled first. The action is picked by position, index 17,
                     // and its result is dropped so that the shot does not wait for an answer. The
                     // gallery then finds the question as a visible dialog among the window's
                     // children.
                     env.fillDefaults();
                     (void)devActions()[17].onTap(window.get(), env);
                     return window;
                   }});
  using J = nlohmann::json;
  // With no events and no answer, the dialog stays in the phase that start() puts it in.
  shots.push_back({"dev-upload_packing", [] { return devUploadIn({}, {}, std::nullopt); }});
  shots.push_back({"dev-upload_uploading", [] {
                     // The figures agree with each other: 0.42 of 10485760 bytes is 4404019.2,
                     // given as 4404019. Change them together, or the percentage and the sizes
                     // will contradict each other.
                     return devUploadIn({}, {J{{"phase", "uploading"}, {"message", "正在上传 debug 包..."}, {"progress", 0.42},
                                            {"sent_bytes", 4404019}, {"total_bytes", 10485760}}},
                                     std::nullopt);
                   }});
  shots.push_back({"dev-upload_done", [] {
                     return devUploadIn({.showCreateTask = true}, {},
                                     Result<std::string>("https://cos.vostrel.app/debug/2026-03-05/pkg-0905.zip"));
                   }});
  shots.push_back({"dev-upload_done_object", [] {
                     // The answer is a storage key here, not a link, so the event sent beforehand
                     // supplies the addresses. Its object_key is the same string as the settled
                     // answer.
                     return devUploadIn({.resultIsObjectKey = true},
                                     {J{{"object_url", "https://cos.vostrel.app/share/tasks-0905.zip"},
                                        {"object_key", "vostrel-debug-log/share/tasks-0905.zip"},
                                        {"url", "https://cos.vostrel.app/dl/tasks-0905.zip?sign=abc"}}},
                                     Result<std::string>("vostrel-debug-log/share/tasks-0905.zip"));
                   }});
  shots.push_back({"dev-upload_mail_done", [] {
                     // In mail mode the settled string is the recipient's address instead of a
                     // link.
                     return devUploadIn({.showCreateTask = true, .mailMode = true}, {}, Result<std::string>("123456789@qq.com"));
                   }});
  shots.push_back({"dev-upload_error", [] {
                     // The progress event comes before the failure, so the picture is of a
                     // transfer that breaks off at 30 percent and not of one that never began.
                     return devUploadIn({}, {J{{"phase", "uploading"}, {"progress", 0.3}}},
                                     Result<std::string>(fail(CoreError::plain("COS 上传失败：签名已过期"))));
                   }});
  shots.push_back({"dev-lab", [] {
                     auto lab = std::make_unique<LabScreen>(LabDeps{});
                     lab->resize(kWindow);
                     return std::unique_ptr<QWidget>(std::move(lab));
                   }});
  // The ball and the quick tools over a plain window.
  shots.push_back({"dev-ball",
                   [] {
                     // Static because the window is returned and outlives this closure while the
                     // ball still refers to the notifier. The preferences are declared first, so
                     // they are destroyed after the notifier that points to them.
                     static DevShotPreferences prefs;
                     static DevModeNotifier devMode(&prefs, [] { return vostrel::app::appNow(); });
                     (void)devMode.setEnabled(true);
                     auto window = std::make_unique<QWidget>();
                     window->resize(kWindow);
                     // The window owns the ball as its Qt parent, so no other owner is needed.
                     auto* ball = new FloatingBall(window.get(), devShotTimers(), devMode, {});
                     ball->show();
                     return window;
                   }});
  // The quick tools a shake opens in developer mode, with "当前页面" open over a plain window.
  shots.push_back({"dev-quick_tools",
                   [] {
                     // These statics are separate from those of the ball's shot, so the two
                     // pictures do not share a notifier.
                     static DevShotPreferences prefs;
                     static DevModeNotifier devMode(&prefs, [] { return vostrel::app::appNow(); });
                     (void)devMode.setEnabled(true);
                     auto window = std::make_unique<QWidget>();
                     window->resize(kWindow);
                     ShakeFeedbackWrapperDeps d;
                     d.timers = &devShotTimers();
                     d.devMode = &devMode;
                     auto* wrapper = new ShakeFeedbackWrapper(window.get(), d);
                     QWidget* tools = nullptr;
                     // Connected before onShake(), otherwise the signal carrying the tools widget
                     // would be missed.
                     QObject::connect(wrapper, &ShakeFeedbackWrapper::quickToolsShown, [&tools](QWidget* c) { tools = c; });
                     window->show();
                     wrapper->onShake();
                     // If no tools appeared, or they have no button of that name, the click is
                     // skipped and the picture shows whatever is there.
                     if (tools) {
                       if (auto* page = tools->findChild<QPushButton*>("quickPage")) page->click();
                     }
                     return window;
                   },
                   {},
                   [](QWidget*) {
                     // The area opens over 250 ms.
                     Promise<Unit> done;
                     // Waiting 400 ms leaves 150 ms to spare after the opening. The timer's
                     // closure carries its own copy of the promise because this function returns
                     // long before it fires. The gallery keeps processing events until the future
                     // is ready, which is what lets both the timer and the opening run.
                     QTimer::singleShot(400, [done] { done.resolve(Unit{}); });
                     return done.future();
                   }});
  shots.push_back({"dev-lab_badge", [] {
                     auto window = std::make_unique<QWidget>();
                     auto* row = new QHBoxLayout(window.get());
                     row->addWidget(new QLabel(QStringLiteral("上传文件")));
                     row->addWidget(new LabBadge);
                     // The stretch takes the spare width, so the badge sits right beside the label
                     // instead of being spread across the row.
                     row->addStretch();
                     window->resize(200, 48);
                     return window;
                   }});
  shots.push_back({"dev-route_info", [] {
                     auto window = std::make_unique<QWidget>();
                     window->resize(420, 360);
                     auto* column = new QVBoxLayout(window.get());
                     CurrentPageContext c;
                     c.route = "/task-detail";
                     c.title = "任务详情";
                     c.taskUuid = "0b6c3c9e-5f7a-4d7e-9a51-3e2f4c8d1a22";
                     c.displayId = 42;
                     column->addWidget(new RouteInfoPanel(c, nullptr, devShotTimers(), window.get()));
                     // Takes the height the panel does not need, keeping the panel at the top of
                     // the window.
                     column->addStretch();
                     return window;
                   }});
  return shots;
}

}  // namespace vostrel::gallery
