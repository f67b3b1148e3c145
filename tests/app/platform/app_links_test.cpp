/*
 * Checks which program argument is taken as a vostrel link, that a link object gives it up a
 * single time, and that the built desktop entry delivers one. The first and last tests call
 * linkFromArguments directly, while the middle one goes through ArgumentAppLinks. The last test
 * reads a file from the build, so the entry has to be built before it runs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "app/platform/app_links.h"
#include "tests/support/built_path.h"

namespace vostrel::app::platform {
namespace {

TEST(AppLinksTest, TheStartsLinkIsTheFirstVostrelArgument) {
  struct Case {
    QStringList arguments;
    std::optional<QString> link;
  };
  // Argument 0 is skipped even when it looks like a link. The scheme matches in either case and
  // the link comes back as typed.
  const Case cases[] = {
      {{"Vostrel"}, std::nullopt},
      {{"Vostrel", "vostrel://tasks?filter=today"}, "vostrel://tasks?filter=today"},
      {{"Vostrel", "--verbose", "VOSTREL://chat", "vostrel://tasks"}, "VOSTREL://chat"},
      {{"Vostrel", "https://vostrel.app/tasks", "vostrelx://tasks", "/home/u/vostrel:notes"}, std::nullopt},
      {{"vostrel://the-program-itself"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linkFromArguments(c.arguments), c.link) << c.arguments.join(' ').toStdString();
  }
}

TEST(AppLinksTest, TheLinkIsHandedOutOnce) {
  ArgumentAppLinks links({"Vostrel", "vostrel://chat"});
  EXPECT_EQ(links.takeInitialLink(), QStringLiteral("vostrel://chat"));
  EXPECT_EQ(links.takeInitialLink(), std::nullopt);
}

// The desktop entry claims the scheme and passes the link as the program's argument.
TEST(AppLinksTest, TheDesktopEntryHandsTheLinkToTheProgram) {
  QFile entry(QString::fromStdString(vostrel::testing::BuiltPath(VOSTREL_DESKTOP_ENTRY)));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  const auto mime = QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption).match(text);
  ASSERT_TRUE(mime.hasMatch());
  // MimeType is a list split by semicolons, so the handler must match a whole item.
  EXPECT_TRUE(mime.captured(1).split(';').contains(QStringLiteral("x-scheme-handler/vostrel")));
  const auto exec = QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption).match(text);
  ASSERT_TRUE(exec.hasMatch());
  QString command = exec.captured(1);
  ASSERT_TRUE(command.contains(QStringLiteral("%u")));
  // Puts the link where the desktop would, then splits the command into program and arguments.
  command.replace(QStringLiteral("%u"), QStringLiteral("vostrel://tasks?filter=overdue"));
  EXPECT_EQ(linkFromArguments(QProcess::splitCommand(command)), QStringLiteral("vostrel://tasks?filter=overdue"));
}

}  // namespace
}  // namespace vostrel::app::platform
