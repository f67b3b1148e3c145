#pragma once

#include <functional>
#include <set>
#include <string>

#include "app/state/state.h"
#include "app/state/sync_client.h"
#include "app/support/timers.h"
#include "app/widgets/teammate_picker.h"

// What the task list's views act through. A view made without a context only draws (the share
// images); every pointer may be null there.
namespace vostrel::app {

class TaskFacade;
class TagFacade;
class HistoryFacade;
class FfiActivity;
class ProviderContainer;
class SettingsStore;

struct TaskViewsContext {
  TaskFacade* tasks = nullptr;
  TagFacade* people = nullptr;  // tags and teammates
  HistoryFacade* history = nullptr;  // search history
  FfiActivity* activity = nullptr;
  ProviderContainer* providers = nullptr;
  Timers* timers = nullptr;
  SettingsStore* settings = nullptr;
  SyncClient* sync = nullptr;
  CloudNumberWatch* numbers = nullptr;
  // The uuids whose AI tag generation runs; the card's spinner watches it.
  Observable<std::set<std::string>>* aiTagGeneration = nullptr;
  // The assignee sheet's teammates and settings; the card sets the marked uuid and the pick.
  TeammatePickerOptions teammatePicker;

  bool canAct() const { return tasks && activity && timers; }
  bool syncEnabled() const { return sync && sync->enabled(); }
};

}  // namespace vostrel::app
