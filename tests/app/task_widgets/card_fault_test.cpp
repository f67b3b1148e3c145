// The card's failures on the fake core: the core's refusal ends in the card's own message and the
// owner is not told of a change.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/task_facade.h"
#include "app/ui/snackbar.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_card.h"
#include "tests/app/facade/facade_fixture.h"

namespace vostrel::app::card_fault_test {

class CardFaultTest : public testing::FacadeFixture {
 protected:
  void SetUp() override {
    FacadeFixture::SetUp();
    SnackBarHost::setTimers(&timers);
    window.resize(1000, 400);
    window.show();
    tasks = std::make_unique<TaskFacade>(*core);
    context.tasks = tasks.get();
    context.activity = &activity;
    context.timers = &timers;
  }
  void TearDown() override {
    SnackBarHost::setTimers(nullptr);
    FacadeFixture::TearDown();
  }
  QString snack() {
    QLabel* l = SnackBarHost::of(&window).current();
    return l ? l->text() : QString();
  }

  QWidget window;
  std::unique_ptr<TaskFacade> tasks;
  FfiActivity activity{timers};
  TaskViewsContext context;
};

TEST_F(CardFaultTest, ARefusedStatusChangeShowsTheErrorAndRaisesNothing) {
  replyError("Task.Update", "任务不存在", "NOT_FOUND");
  int changes = 0;
  TaskCardInputs in;
  in.task = Task::fromJson(testing::taskJson("u-9", {{"status", 0}, {"title", "会失败"}}));
  in.onChanged = [&] { ++changes; };
  auto* card = new TaskCard(in, &context, &window);
  card->setGeometry(0, 0, 1000, card->heightForWidth(1000));
  card->show();  // a swipe is measured on the row as shown

  card->swipeRow()->dragStart(100);
  card->swipeRow()->dragUpdate(500);
  card->swipeRow()->dragEnd();

  ASSERT_TRUE(testing::waitUntil([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "更新失败: 任务不存在");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(sent("Task.Update"), (nlohmann::json{{"uuid", "u-9"}, {"status", 2}}));
}

}  // namespace vostrel::app::card_fault_test
