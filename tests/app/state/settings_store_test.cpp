/*
 * Checks when a settings cache asks the core and when it answers by itself. A read first makes
 * sure that a full load of the current generation is there, and falls back to a single-key read
 * for a key the load did not bring. The tests change the core directly or script its replies, then
 * compare values with the number of full and single reads. The backend must exist before the store
 * and outlive it.
 */
#include <gtest/gtest.h>

#include "app/core_bridge/system_facade.h"
#include "app/state/settings_store.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app {
namespace {

using Value = std::optional<std::string>;

// The store over a started fake core; call counts come from the core's journal.
class SettingsStoreTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    backend = std::make_unique<CoreSettingsBackend>(*core);
    // The store asks for the generation through this callback; a number that differs from the one
    // it loaded under makes its copy stale.
    store = std::make_unique<SettingsStore>(*backend, [this] { return core->settingsGeneration(); });
  }
  // Taken down in reverse: the store refers to the backend, and the backend to the core that the
  // base class owns.
  void TearDown() override {
    store.reset();
    backend.reset();
    FacadeFixture::TearDown();
  }
  // Writes straight into the core, past the store.
  void coreHas(const std::string& key, const std::string& value) {
    ASSERT_TRUE(await(core->setSetting(ctx, key, value)));
  }
  // A failed read is reported here and returned as empty. EXPECT is used because ASSERT can only
  // return from a void function.
  Value read(const std::string& key) {
    auto r = await(store->get(key));
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : Value{};
  }
  int all() { return calls("System.GetAllSettings"); }
  int one() { return calls("System.GetSetting"); }

  std::unique_ptr<CoreSettingsBackend> backend;
  std::unique_ptr<SettingsStore> store;
};

TEST_F(SettingsStoreTest, ReadsTogetherBeforeTheFirstLoadShareOneFullLoad) {
  coreHas("a", "1");
  coreHas("b", "2");
  // Both reads are issued before either is awaited, so the second has to join the load that the
  // first one started.
  Future<Value> first = store->get("a");
  Future<Value> second = store->get("b");
  EXPECT_EQ(*await(first), Value("1"));
  EXPECT_EQ(*await(second), Value("2"));
  EXPECT_EQ(all(), 1);
  EXPECT_EQ(one(), 0);
  EXPECT_EQ(read("a"), Value("1"));
  EXPECT_EQ(all(), 1);
}

TEST_F(SettingsStoreTest, UnsetAndHiddenKeysCostOneSingleReadPerGeneration) {
  coreHas("migration_v2_done", "1");
  struct Case {
    const char* key;
    Value answer;
  };
  // The full load brings neither key. The first read of a key therefore costs one single read, and
  // the second is answered from what was remembered, even when that is "not set".
  for (const Case& c : {Case{"never_set", std::nullopt}, Case{"migration_v2_done", "1"}}) {
    const int before = one();
    EXPECT_EQ(read(c.key), c.answer) << c.key;
    EXPECT_EQ(read(c.key), c.answer) << c.key;
    EXPECT_EQ(one() - before, 1) << c.key;
  }
  core->bumpSettingsGeneration();
  EXPECT_EQ(read("never_set"), Value());
  EXPECT_EQ(all(), 2);
  // One single read for each of the two keys, plus one after the bump, makes 3.
  EXPECT_EQ(one(), 3) << "a new generation asks again";
}

TEST_F(SettingsStoreTest, ANewGenerationReplacesTheWholeCopy) {
  coreHas("kept", "x");
  EXPECT_EQ(read("kept"), Value("x"));
  ASSERT_TRUE(await(store->set("gone", "y")));
  // Another database: the core no longer holds what was written before.
  testing::fakeCoreScript({{"methods", {{"System.GetAllSettings", {{"reply", {{"data", {{"kept", "z"}}}}}}}}}});
  // "gone" is missing from the new full load, so the store asks for it singly; a null reply means
  // not set.
  reply("System.GetSetting", nullptr);
  core->bumpSettingsGeneration();
  EXPECT_EQ(read("kept"), Value("z"));
  EXPECT_EQ(read("gone"), Value());
  EXPECT_EQ(all(), 2);
}

TEST_F(SettingsStoreTest, AWriteLandsInTheCacheOnlyWhenTheCoreTookIt) {
  // This leaves "k" remembered as unset, so the write below has to replace that memory as well.
  EXPECT_EQ(read("k"), Value());
  ASSERT_TRUE(await(store->set("k", "v1")));
  const int reads = one() + all();
  EXPECT_EQ(read("k"), Value("v1"));
  EXPECT_EQ(one() + all(), reads) << "the written value answers without a core read";

  replyError("System.SetSetting", "disk full", "DB_ERROR");
  auto failed = await(store->set("k", "v2"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "DB_ERROR");
  EXPECT_EQ(read("k"), Value("v1"));
}

TEST_F(SettingsStoreTest, AFailedFullLoadFailsItsReadersAndTheNextReadLoadsAgain) {
  replyError("System.GetAllSettings", "busy", "DB_ERROR");
  Future<Value> a = store->get("x");
  Future<Value> b = store->get("y");
  EXPECT_FALSE(await(a));
  EXPECT_FALSE(await(b));
  // Both readers share the one failed load, and nothing of it is kept.
  EXPECT_EQ(all(), 1);
  EXPECT_FALSE(store->primed());
  script("System.GetAllSettings", {{"reply", {{"data", {{"x", "1"}}}}}});
  EXPECT_EQ(read("x"), Value("1"));
  EXPECT_EQ(all(), 2);
}

TEST_F(SettingsStoreTest, AWriteBeforeAnyReadStillLeavesTheFirstReadToTheFullLoad) {
  ASSERT_TRUE(await(store->set("early", "1")));
  EXPECT_EQ(all(), 0);
  // The write alone did not prime the store, so this read runs the full load and finds the value
  // in the core.
  EXPECT_EQ(read("early"), Value("1"));
  EXPECT_EQ(all(), 1);
  EXPECT_EQ(one(), 0);
}

TEST_F(SettingsStoreTest, AGenerationThatMovesDuringTheLoadLoadsOnceMore) {
  script("System.GetAllSettings", {{"reply", {{"data", {{"x", "1"}}}}}, {"gate", "slow"}});
  Future<Value> read1 = store->get("x");
  // The bump must come while the gate still holds the reply. The answer then belongs to an old
  // generation, so the store loads again before it answers the reader.
  core->bumpSettingsGeneration();
  FakeCore_OpenGate("slow");
  EXPECT_EQ(*await(read1), Value("1"));
  EXPECT_EQ(all(), 2);
  EXPECT_EQ(store->primedGeneration(), core->settingsGeneration());
}

}  // namespace
}  // namespace vostrel::app
