// Tasks the user did not type: the guided tour a new local database gets once
// (a parent under the Inbox with six chained steps), and sample projects for
// demonstrations.
#pragma once

#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/model/json.h"

namespace vostrel::service {

class TaskService;

inline constexpr std::string_view kOnboardingStateKey = "onboarding_seed_state";
inline constexpr std::string_view kOnboardingDone = "v1:done";
inline constexpr std::string_view kOnboardingSkippedExisting = "v1:skipped-existing";
inline constexpr std::string_view kOnboardingParentTitle = "新手完成任务引导";

// "already_done", "cloud_mode", "has_tasks" or "seeded".
struct OnboardingResult {
  bool Created = false;    // "created"
  std::string Reason;      // "reason"
  std::string ParentUUID;  // "parent_uuid", omitted when empty
};
void to_json(model::OJson& j, const OnboardingResult& v);

// Four sample projects with a repeatable random tree under each, created
// through the given service (the core's own, over its own connection).
[[nodiscard]] base::Status SeedData(const base::Ctx& ctx, TaskService& svc);

}  // namespace vostrel::service
