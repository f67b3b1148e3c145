/*
 * Turns one set of wiring into the edit screens: a route handler builds the task edit screen from
 * the task in the route's argument, while global openers and a page builder serve the teammate and
 * tag edit pages. Helpers fill option structs with closures that hold raw service pointers, so
 * those services must outlive the screens. Registration only stores the closures; their work
 * happens later, on navigation or taps. Parts that need the provider container stay unset or do
 * nothing when the wiring yields none.
 */
#include "app/screens/task_edit/register.h"

#include <QApplication>

#include <any>
#include <map>
#include <memory>

#include "app/core_bridge/core_service.h"
#include "app/core_bridge/tag_facade.h"
#include "app/nav/task_detail_nav.h"
#include "app/screens/task_edit/edit_task_screen.h"
#include "app/screens/task_edit/tag_edit.h"
#include "app/screens/task_edit/teammate_edit.h"
#include "app/state/data_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/page_context.h"
#include "app/sync/cloud_number_watch.h"
#include "app/widgets/dev_actions/upload_progress_dialog.h"
#include "app/sync/controller.h"
#include "app/sync/sync_mode.h"
#include "app/ui/navigator.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/tag_chip.h"

namespace vostrel::app {

namespace {

// The facade the sheets' calls go through; it lives as long as the process.
TagFacade& sharedTags(CoreService& core) {
  // Keyed by the core's address, so repeated sheets on one core share a facade. Entries are never
  // erased and each facade sits behind a unique_ptr, so a returned reference stays good when
  // another core adds an entry.
  static std::map<CoreService*, std::unique_ptr<TagFacade>> facades;
  auto& f = facades[&core];
  if (!f) f = std::make_unique<TagFacade>(core);
  return *f;
}

TagEmojiPickerOptions tagSheetOptions(const EditScreensWiring& w, ProviderContainer* c) {
  CoreService* core = w.core;
  TagEmojiPickerOptions o;
  o.api = TagSheetApi::of(sharedTags(*core),
                          [core](const TraceContext& ctx) { return TagFacade(*core).listTeammates(ctx); });
  // Without a container the sheet gets no tag lists, no invalidation and no jump to a tag's tasks;
  // those options keep their defaults.
  if (c) {
    DataProviders p = dataProviders(*c, *core);
    o.allTags = &p.tagList;
    o.recentTags = &p.recentTags;
    o.invalidateTags = [c, core] { invalidateTagProviders(*c, *core); };
    o.viewTagTasks = [c](Navigator* nav, const Tag& tag, const std::string& label) {
      TabFilterRequest r;
      r.filter = "all";
      r.leafOnly = true;
      r.tagUUID = tag.uuid();
      r.tagLabel = label;
      goToTasksTab(*c, nav, std::move(r));
    };
  }
  o.tagChip = makeTagChip;
  o.tagChipWidth = &vostrel::app::tagChipWidth;
  o.timers = w.timers;
  return o;
}

// The tasks tab showing the teammate's tasks: assigned ones, or those that mention them.
std::function<void(Navigator*, const Teammate&)> teammateTasks(const EditScreensWiring& w, bool mentioned) {
  // The container is asked for at the tap, not when the closure is made, so this can be set up
  // before a root app is shown. A null container makes the tap do nothing.
  return [w, mentioned](Navigator* nav, const Teammate& mate) {
    ProviderContainer* c = w.container ? w.container() : nullptr;
    if (!c) return;
    TabFilterRequest r;
    r.filter = "all";
    r.leafOnly = true;
    if (mentioned) {
      r.mentionUUID = mate.uuid();
      r.mentionLabel = mate.nickname();
    } else {
      r.assigneeUUID = mate.uuid();
      r.assigneeLabel = mate.nickname();
    }
    goToTasksTab(*c, nav, std::move(r));
  };
}

EditTaskScreenDeps editDeps(const EditScreensWiring& w, QWidget* screen) {
  EditTaskScreenDeps d;
  d.state.core = w.core;
  d.state.timers = w.timers;
  d.animation = w.timers;
  d.state.sync = w.sync;
  if (w.sync) d.state.numbers = &w.sync->cloudNumbers();
  d.state.watchNumber = [](const std::string& uuid) {
    // Existence is tested on each call rather than once, so a screen built before the numbers
    // exist still reaches them later. The two closures below follow the same rule.
    if (CloudNumbers::exists()) CloudNumbers::instance().watch(uuid);
  };
  d.state.resolveNumber = [](const std::string& uuid) {
    if (CloudNumbers::exists()) CloudNumbers::instance().resolve(uuid);
  };
  d.state.rememberNumber = [](const std::string& uuid, std::int64_t number, bool offline) {
    if (CloudNumbers::exists()) CloudNumbers::instance().remember(uuid, number, offline);
  };
  engine::PreferencesPlugin* prefs = w.prefs;
  // Asks the preferences on each call instead of keeping a copy; no preferences or no stored value
  // counts as off.
  d.state.devMode = [prefs] { return prefs && prefs->getBool(DevModeNotifier::kKey).value_or(false); };
  (void)screen;
  CoreService* core = w.core;
  d.state.uploadDebugLog = [core](std::function<void(const std::string& path)> done) {
    UploadProgressOptions o;
    o.onFinished = std::move(done);
    o.showCreateTask = true;
    (void)showUploadProgressDialog(QApplication::activeWindow(), UploadProgressDeps::of(*core), std::move(o));
  };
  d.state.setPageContext = CurrentPageContextNotifier::coreOf(*core).send;
  // Asked once, as the screen is built: the closures below keep this container, unlike the
  // teammate jumps, which ask again at each tap.
  ProviderContainer* c = w.container ? w.container() : nullptr;
  if (c) {
    d.state.invalidateTeammates = [c, core] { invalidateTeammateProviders(*c, *core); };
    d.state.invalidateRecentTags = [c, core] { dataProviders(*c, *core).recentTags.invalidate(); };
  }
  // Captures the wiring by copy, because w is a reference and the sheet may open long after this
  // function has returned.
  d.tagSheetOptions = [w, c] { return tagSheetOptions(w, c); };
  Timers* timers = w.timers;
  d.teammatePickerOptions = [core, timers, c] {
    TeammatePickerOptions o;
    o.createTeammate = [core](const std::string& nickname) {
      return TagFacade(*core).createTeammate(TraceContext::create(), nickname);
    };
    if (c) {
      o.teammates = &dataProviders(*c, *core).teammateList;
      o.invalidateTeammates = [c, core] { invalidateTeammateProviders(*c, *core); };
    }
    o.timers = timers;
    return o;
  };
  return d;
}

}  // namespace

void registerEditScreens(ScreenRegistry& screens, EditScreensWiring wiring) {
  screens.add(QStringLiteral("/edit-task"), [wiring](const Route& route) -> QWidget* {
    // The pointer form of any_cast gives null instead of throwing when the argument is empty or
    // holds another type, so such a route yields no screen. The Task must be stored by value; a
    // pointer to one would not match.
    const Task* task = std::any_cast<Task>(&route.argument);
    if (!task) return nullptr;
    EditTaskScreenDeps deps = editDeps(wiring, nullptr);
    return new EditTaskScreen(*task, std::move(deps));
  });

  TeammateEditOpener& opener = TeammateEditOpener::instance();
  opener.core = wiring.core;
  opener.timers = wiring.timers;
  opener.animation = wiring.timers;
  CoreService* core = wiring.core;
  Timers* timers = wiring.timers;
  opener.tagSheetOptions = [wiring] { return tagSheetOptions(wiring, wiring.container ? wiring.container() : nullptr); };
  opener.invalidateTeammates = [wiring, core] {
    if (ProviderContainer* c = wiring.container ? wiring.container() : nullptr) invalidateTeammateProviders(*c, *core);
  };
  opener.viewAssigned = teammateTasks(wiring, false);
  opener.viewMentioned = teammateTasks(wiring, true);
  defaultTeammateEditOpener = [](QWidget* context, const Teammate& t) { (void)openTeammateEdit(context, t); };
  // Member pills and member taps in the editors open the same page.
  setMemberEditor([](QWidget* from, const Teammate& t) { return openTeammateEdit(from, t); });
  tagEditPageBuilder = [core, timers](const TagEditRequest& request) -> QWidget* {
    TagEditScreenDeps deps;
    deps.core = core;
    deps.timers = timers;
    deps.animation = timers;
    deps.openTeammate = [](QWidget* context, const Teammate& t) { return openTeammateEdit(context, t); };
    return new TagEditScreen(request, std::move(deps));
  };
}

}  // namespace vostrel::app
