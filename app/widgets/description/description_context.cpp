#include "app/widgets/description/description_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/platform/clipboard.h"
#include "app/state/data_providers.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/task_picker.h"
#include "app/widgets/teammate_picker.h"

namespace vostrel::app {

namespace {
// A static inside a function is made on first use, so installing works however early it is called.
std::shared_ptr<const DescriptionContext>& installed() {
  static std::shared_ptr<const DescriptionContext> c;
  return c;
}
AiPolishSheet& polishSheet() {
  static AiPolishSheet sheet = aiPolishStandInSheet;
  return sheet;
}
}  // namespace

// The closures keep plain pointers to `core` and `timers`, so both must outlive the context and
// its copies. The task facade is shared by the closures and goes with the last of them.
DescriptionContext DescriptionContext::of(CoreService& core, Timers& timers, ProviderContainer* providers,
                                          engine::PreferencesPlugin* prefs) {
  CoreService* c = &core;
  Timers* t = &timers;
  auto tasks = std::make_shared<TaskFacade>(core);
  DescriptionContext d;
  d.timers = &timers;
  d.draftCalls = TaskDraftService::coreCalls(core);
  // Without providers only the two list pointers are left unset; recent tasks and the task picker
  // still work.
  if (providers) {
    DataProviders lists = dataProviders(*providers, core);
    d.mentions.teammates = &lists.teammateList;
    d.mentions.tasks = &lists.taskList;
  }
  d.mentions.recentTasks = [tasks] { return tasks->listRecentTasks(TraceContext::create()); };
  d.mentions.pickTask = [tasks, t](QWidget* window, const QString& query) {
    TaskPickerOptions o;
    o.title = QStringLiteral("选择要引用的任务");
    o.hintText = QStringLiteral("搜索任务（支持 TAG: / OWNER: 筛选）");
    o.initialQuery = query;
    o.api = TaskPickerApi::of(*tasks);
    o.timers = t;
    return TaskPickerSheet::show(window, std::move(o));
  };
  d.getTask = [tasks](const TraceContext& ctx, const std::string& uuid) { return tasks->getTask(ctx, uuid); };
  // The editor is looked up through openMemberEditor() at the click, so one set after this context
  // was built is still found.
  d.openMember = [c](QWidget* context, const std::string& uuid) {
    (void)openMemberRef(
        context, uuid, [c] { return TagFacade(*c).listTeammates(TraceContext::create()); },
        [](QWidget* from, const Teammate& mate) { return openMemberEditor(from, mate); });
  };
  d.polish = AiPolishCalls::of(core);
  d.prefs = prefs;
  d.breadcrumb = [c](const std::string& op, const std::string& context) { c->writeBreadcrumb(op, context); };
  d.memStats = [c] { return SystemFacade(*c).memStats(); };
  d.copyText = [](const QString& text) { return platform::SystemClipboard().setText(text); };
  return d;
}

// The pointer is not owning: installing another context may destroy the one it points to.
const DescriptionContext* installedDescriptionContext() {
  return installed().get();
}

void installDescriptionContext(std::shared_ptr<const DescriptionContext> context) {
  installed() = std::move(context);
}

// Timers decide whether a context counts as filled in: a default-made one passed as `given` is
// skipped for the installed one. The bare one is made once and never deleted, so references to it
// hold until the process ends.
const DescriptionContext& descriptionContextOr(const DescriptionContext* given) {
  if (given && given->timers) return *given;
  if (installed() && installed()->timers) return *installed();
  static DescriptionContext* bare = [] {
    auto* d = new DescriptionContext;
    d->timers = new QtTimers;
    return d;
  }();
  return *bare;
}

void setAiPolishSheet(AiPolishSheet sheet) {
  polishSheet() = sheet ? std::move(sheet) : AiPolishSheet(aiPolishStandInSheet);
}

const AiPolishSheet& aiPolishSheet() {
  return polishSheet();
}

namespace {
MemberEditor& memberEditor() {
  static MemberEditor editor;
  return editor;
}
}  // namespace

void setMemberEditor(MemberEditor editor) {
  memberEditor() = std::move(editor);
}

Future<Unit> openMemberEditor(QWidget* from, const Teammate& mate) {
  if (memberEditor()) return memberEditor()(from, mate);
  // Completes at once with success, so a caller waiting on it carries on.
  return Future<Unit>::done(ok());
}

namespace {
FullscreenDescriptionOpener& fullscreenOpener() {
  static FullscreenDescriptionOpener opener;
  return opener;
}
}  // namespace

void setFullscreenDescriptionOpener(FullscreenDescriptionOpener opener) {
  fullscreenOpener() = std::move(opener);
}

Future<std::optional<QString>> openFullscreenDescription(QWidget* from, const QString& initialText,
                                                         const NavPage& page, bool readOnly,
                                                         FullscreenDescriptionExtras extras) {
  if (fullscreenOpener()) return fullscreenOpener()(from, initialText, page, readOnly, std::move(extras));
  return Future<std::optional<QString>>::done(std::optional<QString>());
}

// Shows `pending` in an editable field. Both buttons end the sheet through `content`, which is
// also the context of their connections, so neither handler can run after it is gone.
Future<std::optional<QString>> aiPolishStandInSheet(QWidget* context, const QString& pending) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("aiPolishStandIn"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceS);
  auto* title = plainLabel(QStringLiteral("AI 润色结果"), content);
  title->setFont(theme::font(theme::Type::title, 600));
  column->addWidget(title);
  auto* text = new QPlainTextEdit(content);
  text->setObjectName(QStringLiteral("aiPolishText"));
  text->setPlainText(pending);
  text->setMinimumHeight(160);
  column->addWidget(text, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), content);
  cancel->setObjectName(QStringLiteral("aiPolishCancel"));
  theme::setButtonKind(cancel, theme::ButtonKind::outlined);
  auto* apply = new QPushButton(QStringLiteral("应用"), content);
  apply->setObjectName(QStringLiteral("aiPolishApply"));
  theme::setButtonKind(apply, theme::ButtonKind::filled);
  row->addWidget(cancel);
  row->addWidget(apply);
  column->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, content,
                   [content] { closeSheetWith<QString>(content, std::nullopt); });
  // The text is read at the click, so what the user changed in the sheet is handed back, not
  // `pending`. A cleared field gives an empty string, which differs from the nullopt of a cancel.
  QObject::connect(apply, &QPushButton::clicked, content,
                   [content, text] { closeSheetWith<QString>(content, text->toPlainText()); });
  return showSheetFor<QString>(context ? context->window() : nullptr, content);
}

}  // namespace vostrel::app
