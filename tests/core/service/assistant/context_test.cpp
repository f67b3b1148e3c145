// The turn context holds what fits its budget: its bytes equal those of the
// whole document (every child of every referenced parent) cut the one way,
// children kept in reference and sibling order while the document fits, and a
// cut list ending with how many it leaves out.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/base/gojson.h"
#include "core/service/assistant/protocol.h"
#include "tests/core/service/assistant/engine_fixture.h"

namespace vostrel::service::testing {
namespace {

class ContextBudget : public EngineFixture {
 protected:
  std::string task(const std::string& title, const std::string& parent, const std::string& description = "") {
    CreateOptions o;
    o.Title = title;
    o.Description = description;
    o.AllowLongTitle = true;
    auto made = tasks->CreateTreeTask(ctx(), o, {WithParent(parent)});
    EXPECT_TRUE(made.has_value()) << title;
    return made ? made->UUID : "";
  }
  std::string parentWith(const std::string& name, int children, int titleLength) {
    const std::string p = task(name, inbox);
    for (int i = 0; i < children; ++i)
      task(fmt::format("{} 的第 {} 步 {}", name, i, std::string(static_cast<size_t>(titleLength), 'x')), p);
    return p;
  }

  // The whole document as every child would give it, cut to the budget:
  // children taken one by one in order while the encoded document fits.
  std::string cutOfWhole(const TurnContext& built, const std::vector<std::string>& refs) {
    model::Json doc = built.Doc;
    doc.erase("task_children");
    std::vector<std::pair<std::string, model::Json>> whole;
    for (const auto& uuid : refs) {
      auto t = tasks->GetByUUID(ctx(), uuid);
      if (!t || t->ChildrenCount <= 0) continue;
      bool seen = false;
      for (const auto& w : whole) seen = seen || w.first == uuid;
      if (seen) continue;
      auto kids = taskRepo_->GetChildren(ctx(), uuid);
      if (!kids || kids->empty()) continue;
      model::Json list = model::Json::array();
      for (const auto& k : *kids) {
        model::OJson o = k;
        list.push_back(model::Json::parse(o.dump()));
      }
      whole.emplace_back(uuid, std::move(list));
    }
    if (whole.empty()) return base::GoJson(doc);
    auto withKept = [&](size_t kept) {
      model::Json children = model::Json::object();
      for (const auto& [uuid, list] : whole) {
        model::Json part = model::Json::array();
        for (size_t i = 0; i < list.size() && kept > 0; ++i, --kept) part.push_back(list[i]);
        if (part.size() < list.size()) part.push_back(MoreChildrenText(static_cast<int64_t>(list.size() - part.size())));
        children[uuid] = std::move(part);
      }
      model::Json d = doc;
      d["task_children"] = std::move(children);
      return base::GoJson(d);
    };
    size_t all = 0;
    for (const auto& w : whole) all += w.second.size();
    size_t kept = 0;
    while (kept < all && withKept(kept + 1).size() <= kChatBudgetBytes) ++kept;
    return withKept(kept);
  }

  std::string inbox;
};

TEST_F(ContextBudget, BytesAndOrderAreTheCutOfTheWholeDocument) {
  inbox = tasks->GetOrCreateInbox(ctx())->UUID;
  const std::string few = parentWith("小计划", 3, 4);
  const std::string many = parentWith("大计划", 70, 40);
  const std::string other = parentWith("另一个计划", 6, 10);
  const std::string leaf = task("没有子任务", inbox);
  const std::string longText = task("长描述", inbox, std::string(16000, 'd'));
  const std::string gone = task("会被删掉的", few);
  ASSERT_EQ(tasks->BatchDelete(ctx(), {gone}).Deleted, 1);

  struct Case {
    const char* name;
    std::vector<std::string> refs;
    bool cut;  // whether the whole document is over the budget
  };
  const Case cases[] = {
      {"under the budget: every child, the deleted one left out", {few, leaf, other}, false},
      {"a parent named twice is listed once", {few, few}, false},
      {"over: the first parent cut, the next one only counted", {many, other}, true},
      {"over, the other order: the small list whole, the large one cut", {other, many}, true},
      {"the Inbox: its children cut in sibling order", {inbox}, true},
      {"the rest alone is over: every list only counted", {longText, few, many}, true},
  };
  for (const Case& c : cases) {
    const TurnContext built = engine->BuildContext(ctx(), session, c.refs, "");
    const std::string sent = base::GoJson(built.Doc);
    EXPECT_EQ(sent, cutOfWhole(built, c.refs)) << c.name;
    EXPECT_EQ(sent.find("个子任务未列出") != std::string::npos, c.cut) << c.name;
    if (c.cut && c.refs.front() != longText) {
      EXPECT_LE(sent.size(), kChatBudgetBytes) << c.name;
    }
  }

  // Under the budget the document is the whole one: every live child, in sibling order.
  const TurnContext small = engine->BuildContext(ctx(), session, {few}, "");
  const auto& list = small.Doc["task_children"][few];
  ASSERT_EQ(list.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(list[i]["title"], fmt::format("小计划 的第 {} 步 xxxx", i));
  // Over it, the counted tail says how many are left out.
  const TurnContext big = engine->BuildContext(ctx(), session, {many}, "");
  const auto& cut = big.Doc["task_children"][many];
  ASSERT_GT(cut.size(), 1u);
  EXPECT_EQ(cut.back(), MoreChildrenText(70 - static_cast<int64_t>(cut.size() - 1)));
  EXPECT_EQ(cut[0]["title"], "大计划 的第 0 步 " + std::string(40, 'x'));
}

// A file written before texts were checked may hold bytes that are not UTF-8: the turn reads
// them with the bad bytes replaced instead of failing on the task.
TEST_F(ContextBudget, AStoredTitleThatIsNotUtf8IsReadWithTheBadBytesReplaced) {
  inbox = tasks->GetOrCreateInbox(ctx())->UUID;
  const std::string parent = task("父", inbox);
  const std::string child = task("子", parent, "描述");
  ASSERT_TRUE(db_->exec(ctx(),
                        "UPDATE tasks SET title = CAST(X'626164FFFE' AS TEXT), description = "
                        "CAST(X'64FF' AS TEXT) WHERE uuid IN (?, ?)",
                        {parent, child}));
  const TurnContext built = engine->BuildContext(ctx(), session, {parent, child}, "");
  const std::string sent = base::GoJson(built.Doc);
  EXPECT_NE(sent.find("bad\uFFFD\uFFFD"), std::string::npos) << sent.substr(0, 400);
  EXPECT_EQ(built.Doc["task_children"][parent].size(), 1u);
}

// Counts are kept between turns while the file is unchanged; a write of the tool (its own
// connection) and one of the core itself both show in the very next turn.
TEST_F(ContextBudget, TheNextTurnCountsWritesOfAnotherConnectionAndOfTheCore) {
  inbox = tasks->GetOrCreateInbox(ctx())->UUID;
  const std::string parent = parentWith("计数", 3, 2);
  struct Figures {
    int64_t todo, done;
    size_t children;
    bool operator==(const Figures&) const = default;
  };
  auto turn = [&] {
    const TurnContext t = engine->BuildContext(ctx(), session, {parent}, "");
    return Figures{t.Doc["stats"]["todo"].get<int64_t>(), t.Doc["stats"]["done"].get<int64_t>(),
                   t.Doc["task_children"][parent].size()};
  };
  const Figures before = turn();
  ASSERT_EQ(before.children, 3u);
  EXPECT_EQ(turn(), before) << "nothing changed";

  auto kids = taskRepo_->GetChildren(ctx(), parent);
  ASSERT_TRUE(kids && kids->size() == 3);
  sqlite3* tool = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_->fileName().c_str(), &tool, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const std::string sql = fmt::format("UPDATE tasks SET status = 2 WHERE uuid = '{}';"
                                      "UPDATE tasks SET deleted_at = 1 WHERE uuid = '{}';",
                                      (*kids)[0].UUID, (*kids)[1].UUID);
  EXPECT_EQ(sqlite3_exec(tool, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(tool);
  sqlite3_close(tool);
  const Figures byTool = turn();
  EXPECT_EQ(byTool, (Figures{before.todo - 2, before.done + 1, 2})) << "one done and one deleted by the tool";

  task("计数 的第 3 步", parent);
  EXPECT_EQ(turn(), (Figures{byTool.todo + 1, byTool.done, 3})) << "one made by the core";
}

}  // namespace
}  // namespace vostrel::service::testing
