#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>

#include <string>
#include <vector>

#include "app/ui/navigator.h"

namespace vostrel::app {
namespace {

// Writes each observer call as "<who>:<op> <route> <- <previous>".
class Recorder final : public NavigatorObserver {
 public:
  Recorder(std::string who, std::vector<std::string>& log) : who_(std::move(who)), log_(log) {}
  void didPush(const Route& r, const Route* prev) override { add("push", &r, prev); }
  void didPop(const Route& r, const Route* prev) override { add("pop", &r, prev); }
  void didReplace(const Route* r, const Route* old) override { add("replace", r, old); }
  void didRemove(const Route& r, const Route* prev) override { add("remove", &r, prev); }

 private:
  void add(const char* op, const Route* r, const Route* other) {
    log_.push_back(who_ + ":" + op + " " + (r ? r->name.toStdString() : "-") + " <- " +
                   (other ? other->name.toStdString() : "-"));
  }
  std::string who_;
  std::vector<std::string>& log_;
};

class NavigatorTest : public ::testing::Test {
 protected:
  NavigatorTest() {
    registry.add("home", [](const Route&) { return new QLabel("home"); });
    registry.add("detail", [](const Route& r) {
      auto* l = new QLabel(QString::fromStdString(std::any_cast<std::string>(r.argument)));
      l->setObjectName("detail");
      return l;
    });
    nav.addObserver(&first);
    nav.addObserver(&second);
    nav.pushNamed("home");
    log.clear();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : nav.names()) out.push_back(n.toStdString());
    return out;
  }

  QStackedWidget stack;
  ScreenRegistry registry;
  Navigator nav{&stack, [this](const Route& r) { return registry.build(r); }};
  std::vector<std::string> log;
  Recorder first{"a", log};
  Recorder second{"b", log};
};

TEST_F(NavigatorTest, PushShowsTheRouteAndPopAnswersItsFuture) {
  Future<std::any> result = nav.push(Route{"detail", std::string("t1"), "page-task-detail"});
  auto* shown = qobject_cast<QLabel*>(stack.currentWidget());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "t1");
  EXPECT_EQ(Navigator::of(shown), &nav);
  EXPECT_FALSE(result.ready());
  EXPECT_TRUE(nav.pop(std::string("saved")));
  ASSERT_TRUE(result.ready());
  EXPECT_EQ(std::any_cast<std::string>(*result.result()), "saved");
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:push detail <- home", "b:push detail <- home",
                                           "a:pop detail <- home", "b:pop detail <- home"}));
}

TEST_F(NavigatorTest, TheFirstRouteIsNeverPopped) {
  EXPECT_FALSE(nav.pop());
  EXPECT_EQ(names(), std::vector<std::string>{"home"});
  EXPECT_FALSE(nav.remove("home"));
  EXPECT_TRUE(log.empty());
}

TEST_F(NavigatorTest, ReplaceRemoveAndPopUntilFirst) {
  nav.push(Route{"detail", std::string("a"), {}});
  Future<std::any> replaced = nav.push(Route{"detail", std::string("b"), {}});
  nav.replace(Route{"settings", {}, {}});
  ASSERT_TRUE(replaced.ready());
  EXPECT_FALSE(replaced.result()->has_value()) << "a replaced route answers empty";
  EXPECT_EQ(stack.currentWidget()->objectName(), "placeholder-settings") << "a screen still to come";
  nav.push(Route{"about", {}, {}});
  EXPECT_TRUE(nav.remove("settings"));
  EXPECT_FALSE(nav.remove("nowhere"));
  EXPECT_EQ(names(), (std::vector<std::string>{"home", "detail", "about"}));
  log.clear();
  nav.popUntilFirst();
  EXPECT_EQ(names(), std::vector<std::string>{"home"});
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:pop about <- detail", "b:pop about <- detail", "a:pop detail <- home",
                                           "b:pop detail <- home"}));
}

TEST_F(NavigatorTest, ObserversHearReplaceAndRemoveWithTheirNeighbours) {
  nav.push(Route{"detail", std::string("a"), {}});
  nav.push(Route{"about", {}, {}});
  log.clear();
  nav.replace(Route{"settings", {}, {}});
  nav.remove("detail");
  nav.removeObserver(&second);
  nav.pop();
  EXPECT_EQ(log, (std::vector<std::string>{"a:replace settings <- about", "b:replace settings <- about",
                                           "a:remove detail <- home", "b:remove detail <- home",
                                           "a:pop settings <- home"}));
}

}  // namespace
}  // namespace vostrel::app
