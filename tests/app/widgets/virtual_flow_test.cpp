#include "app/widgets/virtual_flow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <map>
#include <vector>

namespace vostrel::app {
namespace {

// Chips keyed by what they show, changed step by step: after each change every shown widget
// is its own item's, stands where a fresh flow of the same items puts it, is the widget from
// before when its key stayed, and a widget no item kept is gone.
TEST(VirtualFlowTest, KeyedItemsKeepTheirWidgetsAndEveryChangedItemGetsAFreshOne) {
  QWidget window;
  window.resize(220, 900);
  VirtualFlow flow({28, 8, 8, 0}, &window);
  VirtualFlow fresh({28, 8, 8, 0}, &window);
  for (VirtualFlow* f : {&flow, &fresh}) f->setGeometry(0, 0, 220, 800);
  window.show();

  const std::vector<std::vector<QString>> steps = {
      {"a", "bb", "ccc", "dddd", "e"},
      {"bb", "a", "ccc", "dddd", "e"},         // reordered
      {"zzzzzz", "bb", "a", "ccc", "dddd", "e"},  // one put in front, so the rows wrap anew
      {"a", "bb*", "ccc"},                     // one changed, the rest gone
      {},
      {"a", "bb"},
  };
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const std::vector<QString>& keys = steps[s];
    std::map<QString, QPointer<QWidget>> before;
    for (const auto& [i, w] : flow.shown()) before[w->objectName()] = w;
    int made = 0;
    auto widthOf = [&keys](int i) { return 20 + 15 * static_cast<int>(keys[static_cast<std::size_t>(i)].size()); };
    auto make = [&keys, &made](int i) {
      ++made;
      auto* label = new QLabel(keys[static_cast<std::size_t>(i)]);
      label->setObjectName(keys[static_cast<std::size_t>(i)]);
      return label;
    };
    flow.setItems(static_cast<int>(keys.size()), widthOf, make,
                  [&keys](int i) { return keys[static_cast<std::size_t>(i)]; });
    fresh.setItems(static_cast<int>(keys.size()), widthOf, [&keys](int i) { return new QLabel(keys[static_cast<std::size_t>(i)]); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(flow.shown().size(), keys.size()) << "step " << s;
    int kept = 0;
    for (const auto& [i, w] : flow.shown()) {
      const QString& key = keys[static_cast<std::size_t>(i)];
      EXPECT_EQ(w->objectName(), key) << "step " << s << " item " << i;
      EXPECT_FALSE(w->isHidden()) << "step " << s << " " << key.toStdString();
      EXPECT_EQ(w->geometry(), fresh.shown().at(i)->geometry()) << "step " << s << " " << key.toStdString();
      if (auto it = before.find(key); it != before.end()) {
        EXPECT_EQ(it->second.data(), w) << "step " << s << " " << key.toStdString() << " was made again";
        ++kept;
      }
    }
    EXPECT_EQ(made + kept, static_cast<int>(keys.size())) << "step " << s;
    for (const auto& [key, w] : before) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        EXPECT_TRUE(w.isNull()) << key.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace vostrel::app
