/*
 * Runs the first-run step of the app: asks the core to ensure its onboarding tasks and, when the
 * answer says they were created, stores a widened root filter. The steps are chained futures under
 * one trace context, so their log lines belong together. Each outcome ends in a log line or a
 * quiet stop, and the returned future resolves with success.
 */
#include "app/services/onboarding_boot.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/core_bridge/system_facade.h"

namespace vostrel::app {
namespace {

// Text for the log line: a missing key or a JSON null gives "null", a string comes without its
// quotes, anything else as JSON, so a boolean prints as true.
std::string answerText(const nlohmann::json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return "null";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

Future<Unit> widenTasksFilterAfterOnboarding(const OnboardingBoot& boot, const TraceContext& ctx) {
  // Starts from the default filter, so whatever filter was stored before is replaced, not merged.
  FilterState widened;
  widened.period = "all";
  const BoundLogger log = AppLogger::fromContext(ctx);
  Promise<Unit> done;
  // The callback keeps the address of the tick rather than `boot`, which may be gone by then. The
  // tick itself must outlive the write.
  Observable<std::int64_t>* tick = &boot.seededTick;
  boot.settings.set(kRootTasksFilterKey, widened.toJson().dump()).then([done, tick, log](const Result<Unit>& stored) {
    if (!stored) {
      log.error("[Onboarding] widen filter failed: " + stored.error().text() + "\n");
    } else {
      // Raised only after the filter is stored, so a tab reloading on it reads the new one.
      // Counting up gives each widening a new value.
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
  // `boot` is copied, but it holds references: the settings and the tick must outlive the whole
  // chain.
  ensure(ctx).then([boot, ctx, log, done](const Result<nlohmann::json>& answer) {
    if (!answer) {
      log.error("[Onboarding] ensure failed: " + answer.error().text() + "\n");
      done.resolve(Unit{});
      return;
    }
    auto created = answer->is_object() ? answer->find("created") : answer->end();
    // Only a JSON true goes on. A missing key, the text "true", the number 1 or an answer that is
    // no object ends here with the filter untouched.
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
    // The steady clock keeps the measured time right when the wall clock is changed.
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
