/*
 * Checks the onboarding step at start: the core is asked to ensure a first task, and if it reports
 * one as created, the stored root filter is widened to every period and a tick is raised. The core
 * call is replaced by a prepared answer and the settings live in a map, so run() completes before
 * it returns. The fixture gathers log lines and request ids along the way, which lets the tests
 * follow one trace from the core call to the filter write. Failures on either side are expected to
 * end up in the log while the step itself still finishes.
 */
#include "app/services/onboarding_boot.h"

#include <gtest/gtest.h>

#include <map>

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {
namespace {

using nlohmann::json;

// Settings backend on a plain map whose futures are already completed, so a store on top of it
// doesn't have to wait. Tests read values directly and set putFails to make writes fail.
class MemorySettings final : public SettingsBackend {
 public:
  std::map<std::string, std::string> values;
  std::optional<CoreError> putFails;
  int puts = 0;
  Future<std::map<std::string, std::string>> fetchAll() override {
    return Future<std::map<std::string, std::string>>::done(values);
  }
  Future<std::optional<std::string>> fetchOne(const std::string&) override {
    return Future<std::optional<std::string>>::done(std::nullopt);
  }
  Future<Unit> put(const std::string& key, const std::string& value) override {
    // Counted before the failure check, so puts is the number of attempts, including refused ones.
    ++puts;
    if (putFails) return Future<Unit>::done(fail(*putFails));
    values[key] = value;
    return Future<Unit>::done(ok());
  }
};

// Compared as a whole string with the stored value, so the order of the keys, the explicit nulls
// and the missing spaces all count. A new filter field has to be added here at its exact place.
constexpr const char* kWidened =
    R"({"period":"all","statuses":["待办","进行中"],"parentChild":["父任务","子任务"],"star":false,)"
    R"("hasTag":false,"hasEmoji":false,"sortBy":"plannedEnd","sortAsc":true,"mentionUUID":null,)"
    R"("mentionLabel":null,"tagUUID":null,"tagLabel":null,"assigneeUUID":null,"assigneeLabel":null})";

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer is global and captures this fixture, which is why TearDown has to remove it
    // before the fixture goes away.
    AppLogger::setConsoleWriter([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { AppLogger::setConsoleWriter(nullptr); }

  // Plays one start with the given core answer, which may also be an error. The request id is
  // noted on each core call, so the size of traces tells how often the core was asked.
  void run(Result<json> answer) {
    OnboardingBoot boot{store, tick};
    runOnboardingBootWith(boot, [this, answer](const TraceContext& ctx) {
      traces.push_back(ctx.requestId());
      return Future<json>::done(answer);
    }).then([this](const Result<Unit>& r) { finished = r.has_value(); });
  }
  bool logged(const std::string& fragment) const {
    return std::any_of(lines.begin(), lines.end(), [&](auto& l) { return l.find(fragment) != std::string::npos; });
  }
  // Returns the whole first line that contains the fragment, not just its trace id; callers search
  // that line for the id. Without a match the result is empty.
  std::string traceOf(const std::string& fragment) const {
    for (const auto& l : lines) {
      if (l.find(fragment) != std::string::npos) return l;
    }
    return {};
  }

  MemorySettings backend;
  SettingsStore store{backend, [] { return 1; }};
  Observable<std::int64_t> tick{0};
  std::vector<std::string> lines;
  std::vector<std::string> traces;
  bool finished = false;
};

TEST_F(OnboardingTest, OnlyCreatedTasksWidenTheRootFilterAndRaiseTheTick) {
  struct Case {
    const char* name;
    Result<json> answer;
    bool widened;
  };
  // Just the JSON boolean true under "created" counts. A missing key, the string "true" or an
  // answer that isn't an object is treated as nothing created and still finishes without an error.
  const Case cases[] = {
      {"created", json{{"created", true}, {"reason", "empty"}, {"parent_uuid", "inbox"}}, true},
      {"already there", json{{"created", false}, {"reason", "has_tasks"}}, false},
      {"no created key", json::object(), false},
      {"created as text", json{{"created", "true"}}, false},
      {"not a map", json::array({true}), false},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the results of the previous case are reset first; otherwise
    // the filter written by the first case would show up in the later ones.
    backend.values.clear();
    tick.set(0);
    finished = false;
    run(c.answer);
    EXPECT_TRUE(finished) << c.name;
    EXPECT_EQ(tick.value(), c.widened ? 1 : 0) << c.name;
    EXPECT_EQ(backend.values.count(kRootTasksFilterKey), c.widened ? 1u : 0u) << c.name;
  }
}

TEST_F(OnboardingTest, TheWidenedFilterIsTheDefaultWithEveryPeriodInItsStoredForm) {
  run(json{{"created", true}});
  ASSERT_EQ(backend.values.count(kRootTasksFilterKey), 1u);
  EXPECT_EQ(backend.values[kRootTasksFilterKey], kWidened);
  EXPECT_TRUE(logged("[Onboarding] root time filter widened to \"all\""));
  // One trace runs from the core call to the filter write.
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traceOf("widened").find(traces[0]), std::string::npos);
}

TEST_F(OnboardingTest, FailuresAreLoggedAndNeverRetried) {
  run(fail(CoreError::rpc("no database", "DB_ERROR")));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(logged("[Onboarding] ensure failed: [DB_ERROR] no database"));
  // A failed core call ends the step before the filter is touched.
  EXPECT_EQ(backend.puts, 0);

  backend.putFails = CoreError::rpc("disk full", "DB_ERROR");
  run(json{{"created", true}});
  EXPECT_TRUE(finished);
  EXPECT_TRUE(logged("[Onboarding] widen filter failed: [DB_ERROR] disk full"));
  EXPECT_EQ(backend.puts, 1);
  // The tick is raised only after the filter has been written, so listeners aren't told to reload
  // a filter that didn't change.
  EXPECT_EQ(tick.value(), 0);
  // Two runs and two core calls, so neither failure led to a second attempt.
  EXPECT_EQ(traces.size(), 2u);
}

}  // namespace
}  // namespace vostrel::app
