#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/core_bridge/core_service.h"
#include "app/services/task_rules.h"
#include "app/state/settings_store.h"
#include "app/state/state.h"

// The first-run tasks: after consent the core is asked to ensure its onboarding tasks, and when it
// made some the tasks tab's root filter is widened so that they show at once.
namespace vostrel::app {

inline constexpr const char* kRootTasksFilterKey = "filter_state_tasks";

struct OnboardingBoot {
  SettingsStore& settings;
  // Raised once each time the root filter was widened; the tasks tab reloads its filter on it.
  Observable<std::int64_t>& seededTick;
};

// Writes the default filter with period "all" and raises the tick.
Future<Unit> widenTasksFilterAfterOnboarding(const OnboardingBoot& boot, const TraceContext& ctx);

// `ensure` is the core call: it takes the trace context and answers the core's map. Never fails;
// a failure is logged and nothing is retried.
using EnsureOnboarding = std::function<Future<nlohmann::json>(const TraceContext&)>;
Future<Unit> runOnboardingBootWith(const OnboardingBoot& boot, EnsureOnboarding ensure);
Future<Unit> runOnboardingBoot(const OnboardingBoot& boot, CoreService& core);

}  // namespace vostrel::app
