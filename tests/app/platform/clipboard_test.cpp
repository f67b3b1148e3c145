/*
 * Checks that setText reports success only when the text reads back, on the system clipboard and
 * on a fake that can drop writes.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app/platform/clipboard.h"
#include "tests/app/support/fake_clipboard.h"

namespace vostrel::app::platform {
namespace {

TEST(ClipboardTest, ACopyCountsOnlyWhenItReadsBack) {
  SystemClipboard system;
  EXPECT_TRUE(system.setText(QStringLiteral("写周报 #12 🎯")));
  EXPECT_EQ(system.text(), QStringLiteral("写周报 #12 🎯"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("写周报 #12 🎯"));

  testing::FakeClipboard fake;
  Clipboard& clipboard = fake;
  EXPECT_TRUE(clipboard.setText(QStringLiteral("一")));
  fake.loseWrites = true;
  EXPECT_FALSE(clipboard.setText(QStringLiteral("二"))) << "another program took the clipboard";
  EXPECT_EQ(clipboard.text(), QStringLiteral("一"));
  // The dropped write is counted too: one kept and one lost make 2.
  EXPECT_EQ(fake.writes, 2);
}

}  // namespace
}  // namespace vostrel::app::platform
