// The web engine module under an X server of the test's own: a local page posts on
// "AdminShell" and a run script answers it, a main-frame link to another origin is refused, and
// a load error reports its code.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr int kGenerousMs = 90000;

TEST(RunnerWebView, LocalPagesTalkOverTheChannelAndOtherOriginsAreRefused) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
  QProcess x;
  x.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  QByteArray display;
  ASSERT_TRUE(x.waitForStarted(kGenerousMs));
  while (!display.contains('\n') && x.waitForReadyRead(kGenerousMs)) display += x.readAllStandardOutput();
  ASSERT_TRUE(display.contains('\n')) << "Xvfb did not start";

  QTemporaryDir dir;
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + QString::fromLatin1(display.trimmed()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  // Local pages only: the probe's module loads nothing but files, so the sandbox may go.
  if (geteuid() == 0) env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The engine's own objects trip the sanitizer's sized-delete check inside libQt6WebEngineCore;
  // nothing of ours is in those frames.
  env.insert("ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0");
  probe.setProcessEnvironment(env);
  probe.start(VOSTREL_WEBVIEW_PROBE, {dir.path()});
  ASSERT_TRUE(probe.waitForFinished(kGenerousMs));
  const QString out = QString::fromUtf8(probe.readAllStandardOutput());
  x.terminate();
  x.waitForFinished(kGenerousMs);
  ASSERT_EQ(probe.exitCode(), 0) << out.toStdString() << probe.readAllStandardError().toStdString();

  EXPECT_TRUE(out.contains("message hello\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("message answer:42\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("navigation https://example.invalid/x main=1 refused\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("error -6\n")) << "a missing file is ERR_FILE_NOT_FOUND: " << out.toStdString();
}

}  // namespace
