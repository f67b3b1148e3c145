#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"
#include "app/models/task_filter.h"
#include "app/state/state.h"

namespace vostrel::app {

class CoreService;
class Navigator;

// What a sheet, search or picker open over a page shows.
struct CurrentPageOverlay {
  std::string name;
  std::string state;
  std::string input;
  std::int64_t result = 0;
  bool operator==(const CurrentPageOverlay&) const = default;
};

// The page the user is on, mirrored into the core for the assistant and the diagnostics.
struct CurrentPageContext {
  std::string route;
  std::string title;
  std::optional<CurrentPageOverlay> overlay;
  std::optional<std::string> taskUuid;
  std::optional<std::int64_t> displayId;
  // Shared, so two contexts holding the same extra entries compare equal only when they share them.
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> extra;

  bool operator==(const CurrentPageContext& o) const {
    return route == o.route && title == o.title && overlay == o.overlay && taskUuid == o.taskUuid &&
           displayId == o.displayId && extra == o.extra;
  }

  nlohmann::json toJson() const;
  std::string toJsonString() const;
  std::string toPrettyString() const;
  // A value of the wrong kind throws the JSON library's type error.
  static CurrentPageContext fromJson(const nlohmann::json& map);
};

class CurrentPageContextNotifier final : public Notifier<CurrentPageContext> {
 public:
  // Sends a context to the core without waiting; reads the core's copy.
  struct Core {
    std::function<void(const std::string& route, const std::string& title, const std::optional<std::string>& taskUuid,
                       std::optional<std::int64_t> displayId)>
        send;
    std::function<Future<nlohmann::json>()> read;
  };
  static Core coreOf(CoreService& core);

  explicit CurrentPageContextNotifier(Core core) : core_(std::move(core)) {}

  // Keeps the earlier task when none is given; the core gets only what was given.
  void setPage(const std::string& route, const std::string& title, std::optional<std::string> taskUuid = std::nullopt,
               std::optional<std::int64_t> displayId = std::nullopt);
  Future<Unit> refreshCore();

 private:
  Core core_;
};

// A request that sends the user to the tasks tab with a filter; every field optional.
struct TabFilterRequest {
  std::optional<std::string> filter;
  std::optional<DateFilter> dateFilter;
  bool leafOnly = false;
  std::optional<std::string> parentUUID;
  std::optional<std::string> searchQuery;
  std::optional<std::string> mentionUUID, mentionLabel;
  std::optional<std::string> tagUUID, tagLabel;
  std::optional<std::string> assigneeUUID, assigneeLabel;
  // The target first, then its ancestors up to the root.
  std::vector<Task> ancestorChain;
  // The chain compares by its tasks' uuids.
  bool operator==(const TabFilterRequest& o) const;

  // leafOnly, parentUUID and the ancestor chain alone are no conditions.
  bool hasFilterConditions() const;
};

// Every assignment notifies, also the same request twice.
using TabSwitchRequest = AlwaysNotify<std::optional<TabFilterRequest>>;

// The shared state of one root app, made on first use in its container.
CurrentPageContextNotifier& currentPageContext(ProviderContainer& c, CoreService* core);
TabSwitchRequest& tabSwitchRequest(ProviderContainer& c);

// Sets the request and returns to the main screen, after `exitAnimation` when given (its failure
// is ignored; a navigator gone by then is left alone).
void goToTasksTab(ProviderContainer& c, Navigator* navigator, TabFilterRequest request,
                  std::function<Future<Unit>()> exitAnimation = {});

}  // namespace vostrel::app
