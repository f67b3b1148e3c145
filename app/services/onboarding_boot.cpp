#include "app/services/onboarding_boot.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/core_bridge/system_facade.h"

namespace vostrel::app {
namespace {

// The key order is part of the stored text, hence ordered_json.
nlohmann::ordered_json orderedLabels(const std::set<std::string>& labels, std::initializer_list<const char*> order) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const char* known : order) {
    if (labels.count(known)) out.push_back(known);
  }
  for (const auto& label : labels) {
    if (std::find(order.begin(), order.end(), label) == order.end()) out.push_back(label);
  }
  return out;
}

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string answerText(const nlohmann::json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return "null";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

nlohmann::ordered_json filterStateToJson(const FilterState& f) {
  nlohmann::ordered_json o;
  o["period"] = f.period;
  o["statuses"] = orderedLabels(f.statuses, {"待办", "进行中", "已完成", "放弃"});
  o["parentChild"] = orderedLabels(f.parentChild, {"父任务", "子任务"});
  o["star"] = f.star;
  o["hasTag"] = f.hasTag;
  o["hasEmoji"] = f.hasEmoji;
  o["sortBy"] = f.sortBy;
  o["sortAsc"] = f.sortAsc;
  o["mentionUUID"] = textOrNull(f.mentionUUID);
  o["mentionLabel"] = textOrNull(f.mentionLabel);
  o["tagUUID"] = textOrNull(f.tagUUID);
  o["tagLabel"] = textOrNull(f.tagLabel);
  o["assigneeUUID"] = textOrNull(f.assigneeUUID);
  o["assigneeLabel"] = textOrNull(f.assigneeLabel);
  return o;
}

Future<Unit> widenTasksFilterAfterOnboarding(const OnboardingBoot& boot, const TraceContext& ctx) {
  FilterState widened;
  widened.period = "all";
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<Unit> done;
  Observable<std::int64_t>* tick = &boot.seededTick;
  boot.settings.set(kRootTasksFilterKey, filterStateToJson(widened).dump()).then([done, tick, log](const Result<Unit>& stored) {
    if (!stored) {
      log.error("[Onboarding] widen filter failed: " + stored.error().text() + "\n");
    } else {
      tick->set(tick->value() + 1);
      log.info("[Onboarding] root time filter widened to \"all\"");
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Future<Unit> runOnboardingBootWith(const OnboardingBoot& boot, EnsureOnboarding ensure) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<Unit> done;
  ensure(ctx).then([boot, ctx, log, done](const Result<nlohmann::json>& answer) {
    if (!answer) {
      log.error("[Onboarding] ensure failed: " + answer.error().text() + "\n");
      done.resolve(Unit{});
      return;
    }
    auto created = answer->is_object() ? answer->find("created") : answer->end();
    if (created == answer->end() || !created->is_boolean() || !created->get<bool>()) {
      done.resolve(Unit{});
      return;
    }
    widenTasksFilterAfterOnboarding(boot, ctx).then([done](const Result<Unit>&) { done.resolve(Unit{}); });
  });
  return done.future();
}

Future<Unit> runOnboardingBoot(const OnboardingBoot& boot, CoreService& core) {
  return runOnboardingBootWith(boot, [&core](const TraceContext& ctx) {
    const auto started = std::chrono::steady_clock::now();
    const BoundLogger log = AppLogger::fromContext(ctx);
    return SystemFacade(core).ensureOnboardingTasks(ctx).map([log, started](const nlohmann::json& answer) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      log.info(fmt::format("[Onboarding] ensured reason={} created={} parent={} ms={}", answerText(answer, "reason"),
                           answerText(answer, "created"), answerText(answer, "parent_uuid"), ms));
      return Result<nlohmann::json>(answer);
    });
  });
}

}  // namespace vostrel::app
