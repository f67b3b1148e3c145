// Description drafts and the search history, driven through envelopes on a
// started core over a fresh database.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ffi/searchhistory_module.h"
#include "core/repository/errors.h"
#include "tests/core/ffi/support/started_core.h"

namespace vostrel::ffi {
namespace {

using nlohmann::json;

class DraftHistoryTest : public testing::StartedCore {
 protected:
  json call(const std::string& module, const std::string& method, const json& params = json::object()) {
    return callIn(module, method, params);
  }
  json data(const std::string& module, const std::string& method, const json& params = json::object()) {
    return dataIn(module, method, params);
  }

  // Writes the setting directly, past the API, so a test can plant text that Save would not
  // produce. A failed ASSERT here ends only this helper and not the calling test.
  void storeHistory(const std::string& value) {
    ASSERT_TRUE(core_->settingRepo->SetValue(ctx_, kSearchHistoryKey, value));
  }
  // The marker keeps a missing setting apart from one that holds an empty string.
  std::string storedHistory() {
    auto s = core_->settingRepo->GetByKey(ctx_, kSearchHistoryKey);
    return s ? s->Value : "<missing>";
  }
};

// Both ends are included: numbered(1, 3) gives q1, q2, q3. When from is greater than to, the array
// is empty.
json numbered(int from, int to) {
  json a = json::array();
  for (int i = from; i <= to; ++i) a.push_back(fmt::format("q{}", i));
  return a;
}

// ---- drafts

TEST_F(DraftHistoryTest, DraftKeepsItsFirstUuidAcrossUpsertsDeleteAndRevival) {
  ASSERT_TRUE(core_);
  // Uses the whole reply, because "no draft" must be an explicit null under data and not a reply
  // without that key.
  const json none = call("TaskDraft", "Get", {{"taskUUID", "task-1"}});
  ASSERT_TRUE(none.contains("data")) << last_;
  EXPECT_TRUE(none["data"].is_null()) << last_;

  const std::string first = data("TaskDraft", "Upsert", {{"taskUUID", "task-1"}, {"description", "草稿一"}})["uuid"];
  const std::string second = data("TaskDraft", "Upsert", {{"taskUUID", "task-1"}, {"description", "草稿二"}})["uuid"];
  EXPECT_EQ(first.size(), 21u);
  EXPECT_EQ(second.size(), 21u);
  // Each Upsert answers a newly made uuid, but the row keeps the one from its first insert, as the
  // Get below shows. The uuid answered by a later Upsert therefore does not identify the stored
  // draft.
  EXPECT_NE(first, second);

  json got = data("TaskDraft", "Get", {{"taskUUID", "task-1"}});
  ASSERT_TRUE(got.is_object()) << last_;
  EXPECT_EQ(got["uuid"], first);
  EXPECT_EQ(got["taskUUID"], "task-1");
  EXPECT_EQ(got["description"], "草稿二");
  EXPECT_GT(got["createdAt"].get<int64_t>(), 1'000'000'000'000);  // epoch ms
  EXPECT_GE(got["updatedAt"].get<int64_t>(), got["createdAt"].get<int64_t>());
  // The five keys are the ones checked above: uuid, taskUUID, description, createdAt and
  // updatedAt. A field added to the reply fails here.
  EXPECT_EQ(got.size(), 5u) << "the row id and the deletion time stay out: " << got.dump();

  // Another task's draft is its own row.
  data("TaskDraft", "Upsert", {{"taskUUID", "task-2"}, {"description", "别的"}});
  EXPECT_EQ(data("TaskDraft", "Get", {{"taskUUID", "task-1"}})["description"], "草稿二");

  EXPECT_EQ(data("TaskDraft", "Delete", {{"taskUUID", "task-1"}}), json::object());
  EXPECT_TRUE(data("TaskDraft", "Get", {{"taskUUID", "task-1"}}).is_null()) << last_;
  EXPECT_EQ(data("TaskDraft", "Delete", {{"taskUUID", "task-1"}}), json::object()) << "deleting again is no error";
  EXPECT_EQ(data("TaskDraft", "Delete", {{"taskUUID", "never-drafted"}}), json::object());

  // Deleting hides the draft but keeps its row. This Upsert makes that row visible again with the
  // new text, which is why the first uuid returns and not a third one.
  data("TaskDraft", "Upsert", {{"taskUUID", "task-1"}, {"description", "草稿三"}});
  got = data("TaskDraft", "Get", {{"taskUUID", "task-1"}});
  EXPECT_EQ(got["uuid"], first) << "the deleted row comes back";
  EXPECT_EQ(got["description"], "草稿三");
  EXPECT_EQ(data("TaskDraft", "Get", {{"taskUUID", "task-2"}})["description"], "别的");
}

TEST_F(DraftHistoryTest, DraftParamsOfTheWrongTypeAreRefused) {
  ASSERT_TRUE(core_);
  const json r = call("TaskDraft", "Upsert", {{"taskUUID", 7}, {"description", "x"}});
  EXPECT_EQ(r.value("code", ""), "INVALID_PARAMS") << last_;
  // The number 7 must not have been turned into the string "7" and stored under that task.
  EXPECT_TRUE(data("TaskDraft", "Get", {{"taskUUID", "7"}}).is_null());
}

// ---- search history

struct SaveCase {
  const char* name;
  json stored;  // null: no setting
  std::string query;
  json want;
};

TEST_F(DraftHistoryTest, SavePutsTheQueryFirstOnceAndKeepsThirtyTwo) {
  ASSERT_TRUE(core_);
  // A braced list of plain strings makes a JSON array. Both full-list cases end with 32 entries,
  // but for different reasons: "new" pushes q32 off the end, while saving q32 only moves it to the
  // front and loses nothing.
  const SaveCase cases[] = {
      {"first query", nullptr, "a", {"a"}},
      {"moves an existing query to the front", {"a", "b", "c"}, "b", {"b", "a", "c"}},
      {"case-sensitive", {"b"}, "B", {"B", "b"}},
      {"not trimmed", {"a"}, " ", {" ", "a"}},
      {"drops the oldest of a full list", numbered(1, 32), "new",
       [] {
         json w = numbered(1, 31);
         w.insert(w.begin(), "new");
         return w;
       }()},
      {"full list, query already in it", numbered(1, 32), "q32",
       [] {
         json w = numbered(1, 31);
         w.insert(w.begin(), "q32");
         return w;
       }()},
      {"retired keyword saved like any other", {"a"}, "title:x", {"title:x", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties what the previous case left behind, so a case without stored history starts from an
    // empty list.
    data("SearchHistory", "Clear");
    if (!c.stored.is_null()) storeHistory(c.stored.dump());
    const json got = data("SearchHistory", "Save", {{"query", c.query}});
    EXPECT_EQ(got, c.want);
    // Checks the stored text as well as the answer, since the two could differ if the list were
    // changed after writing.
    EXPECT_EQ(json::parse(storedHistory()), c.want);
  }
  // The saved retired query is gone at the next read.
  EXPECT_EQ(data("SearchHistory", "Get"), json({"a"}));
}

TEST_F(DraftHistoryTest, SaveRefusesAnEmptyQueryAndKeepsTheHistory) {
  ASSERT_TRUE(core_);
  storeHistory(R"(["a"])");
  const json r = call("SearchHistory", "Save", {{"query", ""}});
  EXPECT_EQ(r.value("error", ""), "empty query") << last_;
  EXPECT_EQ(r.value("code", ""), "RPC_ERROR");
  // Compares the raw text, so even a rewrite with the same entries but other spacing would show.
  EXPECT_EQ(storedHistory(), R"(["a"])");
}

TEST_F(DraftHistoryTest, EmptyHistoryIsAnEmptyArray) {
  ASSERT_TRUE(core_);
  EXPECT_EQ(data("SearchHistory", "Get"), json::array()) << "no setting";
  // An empty string is not valid JSON, yet it counts as an empty history and not as an unreadable
  // one.
  for (const char* stored : {"", "null", "[]"}) {
    SCOPED_TRACE(stored);
    storeHistory(stored);
    EXPECT_EQ(data("SearchHistory", "Get"), json::array()) << last_;
  }
  storeHistory(R"(["a","b"])");
  EXPECT_EQ(data("SearchHistory", "Clear"), json::array());
  // Clear stores an empty array and does not remove the setting, otherwise this would read
  // "<missing>".
  EXPECT_EQ(storedHistory(), "[]");
}

TEST_F(DraftHistoryTest, ReadingDropsRetiredQueriesAndWritesTheCleanListBack) {
  ASSERT_TRUE(core_);
  // "x desc:y" goes as a whole although only its second word is a retired keyword. The filter
  // drops entries and does not edit them.
  storeHistory(json({"title:report", "tag:x", "x desc:y"}).dump());
  EXPECT_EQ(data("SearchHistory", "Get"), json({"tag:x"}));
  EXPECT_EQ(storedHistory(), R"(["tag:x"])");
}

TEST_F(DraftHistoryTest, UnreadableStoredHistoryFailsEveryRead) {
  ASSERT_TRUE(core_);
  // Covers text that is no JSON, a wrong top-level type, an array with elements that are not
  // strings, and a truncated array.
  for (const char* stored : {"not json", R"({"a":1})", "[1,2]", R"(["a",)"}) {
    SCOPED_TRACE(stored);
    storeHistory(stored);
    // All three methods get the same params; Get has no use for the query. Save and Delete must
    // read the old list before they change it, so they fail in the same way and do not overwrite
    // it.
    for (const char* method : {"Get", "Save", "Delete"}) {
      const json r = call("SearchHistory", method, {{"query", "q"}});
      EXPECT_TRUE(r.value("error", "").starts_with("unmarshal search history: ")) << method << " -> " << last_;
      EXPECT_EQ(r.value("code", ""), "RPC_ERROR");
    }
    EXPECT_EQ(storedHistory(), stored) << "a failed read changes nothing";
  }
}

TEST_F(DraftHistoryTest, DeleteRemovesTheQueryAndAlwaysWritesBack) {
  ASSERT_TRUE(core_);
  // Spaced out, so the write-back shows in the stored text.
  storeHistory(R"([ "a", "b", "c" ])");
  // "z" is not in the list, yet the stored text loses its spaces, which proves the write. The
  // empty query is no error here, unlike in Save, and "B" does not match "b".
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", "z"}}), json({"a", "b", "c"}));
  EXPECT_EQ(storedHistory(), R"(["a","b","c"])");
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", ""}}), json({"a", "b", "c"}));
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", "B"}}), json({"a", "b", "c"}));
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", "b"}}), json({"a", "c"}));
  EXPECT_EQ(storedHistory(), R"(["a","c"])");
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", "a"}}), json({"c"}));
  EXPECT_EQ(data("SearchHistory", "Delete", {{"query", "c"}}), json::array());
  EXPECT_EQ(storedHistory(), "[]");
}

TEST_F(DraftHistoryTest, StoredHistoryIsWrittenAsTheOtherClientsWriteIt) {
  ASSERT_TRUE(core_);
  data("SearchHistory", "Save", {{"query", "a&b"}});
  data("SearchHistory", "Save", {{"query", "<周报>"}});
  EXPECT_EQ(storedHistory(), R"(["\u003c周报\u003e","a\u0026b"])");
  EXPECT_EQ(data("SearchHistory", "Get"), json({"<周报>", "a&b"}));
}

TEST(SearchHistoryKeywords, RetiredKeywordIsAWordPrefixInAnyCase) {
  const struct {
    const char* query;
    bool retired;
  } cases[] = {
      {"title:report", true},     {"TITLE:", true},    {"Desc:abc", true}, {"x desc:y", true}, {"a\tb\ntitle:c", true},
      {"周报\u3000desc:y", true},  // ideographic space
      {"a\u00a0title:b", true},    // no-break space
      {"t\u0131tle:x", true},      // dotless i upper-cases to I
      {"de\u017fc:x", true},       // long s upper-cases to S
      {"subtitle:x", false},       // inside a word
      {"title", false},           {"title :x", false}, {"tag:x", false},   {"描述:x", false},  {"", false},
      {"a\u200btitle:x", false},  // zero-width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(HasRetiredSearchKeyword(c.query), c.retired) << c.query;
}

// A settings store whose writes can be made to fail.
class FlakySettings final : public service::SettingStore {
 public:
  // std::less<> lets find take the string_view directly, without building a string for each
  // lookup.
  std::map<std::string, std::string, std::less<>> values;
  bool failWrites = false;
  base::Result<domain::Setting> GetByKey(const base::Ctx&, std::string_view key) override {
    auto it = values.find(key);
    if (it == values.end()) return base::Fail(repository::ErrNotFound());
    domain::Setting s;
    s.Key = it->first;
    s.Value = it->second;
    return s;
  }
  base::Status SetValue(const base::Ctx&, std::string_view key, std::string_view value) override {
    // Fails before the map is touched, so the old value survives as it would after a real write
    // error. Reads are not affected by the flag.
    if (failWrites) return base::Fail(base::Error("disk full"));
    values[std::string(key)] = std::string(value);
    return {};
  }
};

TEST(SearchHistoryWrites, FailedWriteFailsTheCallButNotTheCleanup) {
  base::Ctx ctx;
  auto store = std::make_shared<FlakySettings>();
  // The test keeps its own pointer to the store, so it can switch writes off and look at the
  // stored text behind the API.
  SearchHistoryAPI api(store);
  const std::string stored = json({"a", "title:x", "b"}).dump();
  store->values[std::string(kSearchHistoryKey)] = stored;
  store->failWrites = true;

  TagNoParams none;
  SearchHistoryList got;
  // Get drops "title:x" and then tries to store the shorter list. Its answer is already complete
  // by then, so the write error does not fail the call.
  ASSERT_TRUE(api.Get(ctx, none, got)) << "a failed cleanup write-back is only logged";
  EXPECT_EQ(got.Queries, (std::vector<std::string>{"a", "b"}));

  SearchQueryParams q{"c"};
  // One loop can serve both methods because their signatures are the same. "c" is not in the
  // history, but Delete writes back all the same and so runs into the error too.
  for (auto method : {&SearchHistoryAPI::Save, &SearchHistoryAPI::Delete}) {
    SearchHistoryList r;
    auto s = (api.*method)(ctx, q, r);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "disk full");
  }
  SearchHistoryList cleared;
  EXPECT_FALSE(api.Clear(ctx, none, cleared));
  EXPECT_EQ(store->values[std::string(kSearchHistoryKey)], stored) << "the history before the calls stays";
}

}  // namespace
}  // namespace vostrel::ffi
