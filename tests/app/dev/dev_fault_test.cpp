// The developer actions on the fake core: a repair step that fails names where it failed and
// what the earlier steps had done, and the failure reaches the gate.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/widgets/dev_actions/dev_actions.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::dev_fault_test {

using json = nlohmann::json;

class DevFault : public testing::FacadeFixture {};

TEST_F(DevFault, AFailedRepairStepLogsTheCallsItCameBackThroughAndTheCountsSoFar) {
  struct Case {
    const char* failing;
    std::string stack;
    std::string soFar;
  };
  const std::vector<Case> cases{
      {"System.ResetInboxAsRoot",
       "stack=System.ResetInboxAsRoot | SystemFacade::resetInboxAsRoot | RepairRoot step1/T3 | 修复根节点",
       "restoredSoFar=0 reparentedSoFar=0"},
      {"System.RestoreDeletedRootTasks",
       "stack=System.RestoreDeletedRootTasks | SystemFacade::restoreDeletedRootTasks | RepairRoot step2/T3 | 修复根节点",
       "restoredSoFar=0 reparentedSoFar=0"},
      {"System.ReparentOrphansToInbox",
       "stack=System.ReparentOrphansToInbox | SystemFacade::reparentOrphansToInbox | RepairRoot step3/T3 | 修复根节点",
       "restoredSoFar=2 reparentedSoFar=0"},
  };
  QWidget window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    reply("System.ResetInboxAsRoot", nullptr);
    reply("System.RestoreDeletedRootTasks", {{"count", 2}});
    reply("System.ReparentOrphansToInbox", {{"count", 5}});
    replyError(c.failing, "database is locked", "DB_ERROR");
    {
      std::lock_guard lock(linesMu);
      lines.clear();
    }
    DevActionEnv env;
    env.core = core.get();
    int gateRuns = 0;
    // The gate as a trusted inbox leaves it: the steps run once and their failure is its answer.
    env.guardRepair = [&gateRuns](QWidget*, std::function<Future<Unit>()> steps) {
      ++gateRuns;
      Promise<bool> out;
      steps().then([out](const Result<Unit>& r) {
        if (r) return out.resolve(true);
        out.reject(r.error());
      });
      return out.future();
    };
    env.fillDefaults();
    auto done = await(devActions()[18].onTap(&window, env));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "[DB_ERROR] database is locked");
    EXPECT_EQ(gateRuns, 1);
    EXPECT_TRUE(logged("[RepairRoot] 三步中断 error=[DB_ERROR] database is locked " + c.stack + " " + c.soFar));
    EXPECT_FALSE(logged("stack=null"));
  }
}

}  // namespace vostrel::app::dev_fault_test
