/*
 * Drives the page context through its setters and compares the JSON that comes back. The context
 * and its overlay are set by separate calls but come out as one object, and they outlive a single
 * test, so the fixture resets both before and after each one.
 */
#include "core/domain/pagectx.h"

#include <gtest/gtest.h>
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


class PageContextTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Both calls are needed: SetPageContext keeps the current overlay, so "{}" alone would leave one
  // behind from an earlier test.
  static void Reset() {
    SetPageContext(kCtx, "{}");
    ClearOverlay(kCtx);
  }
};

TEST_F(PageContextTest, SetterKeepsTheOverlayAndIgnoresTheOneInItsText) {
  EXPECT_EQ(GetPageContextJSON(kCtx), R"({"route":"","title":""})");

  SetPageContext(kCtx, R"({"route":"/tasks","title":"任务","overlay":{"name":"ignored"},"display_id":7})");
  EXPECT_EQ(GetPageContextJSON(kCtx), R"({"route":"/tasks","title":"任务","display_id":7})");

  SetOverlay(kCtx, R"({"name":"picker","state":"open","result":2})");
  // Replaces the whole context rather than merging: the old title and display_id 7 are gone, while
  // the overlay stays. The extra keys come out sorted, a before b.
  SetPageContext(kCtx, R"({"route":"/chat","extra":{"b":"2","a":"1"}})");
  EXPECT_EQ(GetPageContextJSON(kCtx),
            R"({"route":"/chat","title":"","overlay":{"name":"picker","state":"open","result":2},)"
            R"("extra":{"a":"1","b":"2"}})");

  // A later context without extra clears it.
  SetPageContext(kCtx, R"({"route":"/chat","task_uuid":"t1"})");
  EXPECT_EQ(GetPageContextJSON(kCtx),
            R"({"route":"/chat","title":"","overlay":{"name":"picker","state":"open","result":2},"task_uuid":"t1"})");

  ClearOverlay(kCtx);
  EXPECT_EQ(GetPageContextJSON(kCtx), R"({"route":"/chat","title":"","task_uuid":"t1"})");
}

TEST_F(PageContextTest, UndecodableTextChangesNothing) {
  SetPageContext(kCtx, R"({"route":"/tasks","title":"任务"})");
  SetOverlay(kCtx, R"({"name":"sheet"})");
  const std::string before = GetPageContextJSON(kCtx);
  // One field of the wrong type rejects the entire text, so {"route":1} must not blank the title
  // either. Empty text is a failure too, not a reset.
  for (const char* bad : {"not json", R"({"route":1})", R"({"extra":{"a":1}})", R"({"display_id":"7"})", ""}) {
    SetPageContext(kCtx, bad);
    EXPECT_EQ(GetPageContextJSON(kCtx), before) << bad;
  }
  for (const char* bad : {"not json", R"({"result":"2"})", R"({"name":3})", "[]", ""}) {
    SetOverlay(kCtx, bad);
    EXPECT_EQ(GetPageContextJSON(kCtx), before) << bad;
  }
}

}  // namespace
}  // namespace vostrel::domain
