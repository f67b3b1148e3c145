// Whole runs against the fake cloud: the push fixture with a local owner who
// is the signed-in account, and pull pages the test writes itself.
#pragma once

#include <string>
#include <vector>

#include "tests/core/sync/fixture.h"

namespace vostrel::sync::testing {

// The owner the run asks for; an empty uuid or a failure when told.
class FixedUser final : public service::CurrentUserService {
 public:
  base::Result<domain::User> EnsureCurrentUser(const base::Ctx&) override {
    if (fail) return base::Fail("user store unavailable");
    domain::User u;
    u.UUID = uuid;
    return u;
  }
  std::string uuid;
  bool fail = false;
};

class RunTest : public PushTest {
 protected:
  void SetUp() override {
    PushTest::SetUp();
    user = std::make_shared<FixedUser>();
    user->uuid = account;
    makeService(user);
    // The inbox was recorded as claimed and has children: no bootstrap by default.
    set("current_user_uuid", account);
  }

  SyncOutcome sync(SyncOptions opts = {}) { return svc->Sync(ctx(), opts); }
  SyncResult syncOk(SyncOptions opts = {}) {
    auto out = sync(opts);
    EXPECT_TRUE(out.ok()) << (out.Err ? out.Err->message() : "");
    EXPECT_TRUE(out.Result.has_value());
    return out.Result.value_or(NewSyncResult());
  }
  std::string setting(std::string_view key) {
    auto v = settings->GetByKey(ctx(), key);
    return v ? v->Value : "<missing>";
  }

  // A pulled task record with one title stamp.
  static fakes::Json pulled(const std::string& uuid, int64_t seq, const std::string& title, int64_t ms,
                            const std::string& root = "R", int64_t depth = 1) {
    const std::string stamp = std::to_string(ms) + ".0.srv00001";
    fakes::Json t = {{"uuid", uuid},
                     {"hlc", {{"ms", ms}, {"counter", 0}, {"node", "srv00001"}}},
                     {"root_uuid", root},
                     {"depth", depth},
                     {"sort_order", 0},
                     {"title", title},
                     {"description", ""},
                     {"status", 0},
                     {"priority", 0},
                     {"progress", 0},
                     {"star", 0},
                     {"created_at_ms", 1718000000000},
                     {"updated_at_ms", ms},
                     {"field_hlc", {{"title", stamp}}},
                     {"seq", seq}};
    if (depth > 0) t["parent_uuid"] = root;
    return t;
  }
  // A page of tasks only; the other channels are not carried.
  static fakes::Json page(fakes::Json tasks, int64_t next, bool more = false) {
    return {{"tasks", std::move(tasks)}, {"next_seq", next},       {"has_more", more},
            {"edge_supported", false},   {"log_supported", false}, {"comment_supported", false}};
  }
  void scriptPull(fakes::Json data) { fake.script("Task.Pull", fakes::Reply::Ok(std::move(data))); }

  std::shared_ptr<FixedUser> user;
};

}  // namespace vostrel::sync::testing
