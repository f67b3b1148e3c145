// The crawl of the whole interface: the real program on an X server of the test's own, over a
// seeded Chinese task tree of a few hundred tasks, with the fake cloud and AI provider on
// loopback, signed out and signed in, walks every screen it can reach (its self-test
// "crawl") and must end without a crash, a sanitizer report, a Qt warning about a deleted object
// or a null connection, a stall of the interface thread, or a screen it could not leave.
//
// The suite runs the bounded walk and replays the logged steps of walks that once found a fault
// (tests/runner/crawl_replays); scripts/crawl runs a seeded random walk for as long as asked
// through the same test (VOSTREL_CRAWL_SECONDS, VOSTREL_CRAWL_SEED, VOSTREL_CRAWL_ACCOUNT,
// VOSTREL_CRAWL_REPLAY, VOSTREL_CRAWL_OUT).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>

#include "bench/support/tasks_tab_seed.h"
#include "tests/fakes/ai/fake_provider.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tests/runner/desktop_support.h"

namespace vostrel::testing {
namespace {

// A program that hangs is stopped after its start, its sign-in and its walk have had this long
// (the bounded walk ends by itself within 100 s of its directed first pass, which takes one or
// two minutes).
constexpr int kStartAndSignInMs = 300'000;
constexpr int kBoundedWalkMs = 330'000;

const char* const kEmail = "crawl@vostrel.cn";

// Loopback is the only network from here on, for this thread and what it starts: the program
// reaches for its hosts at start, and pages open addresses of the outside world.
bool loopbackOnly(std::string& why) {
  static int done = -1;
  static std::string reason;
  if (done < 0) {
    done = 0;
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      reason = std::string("cannot make a network namespace: ") + std::strerror(errno);
    } else {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      ifreq ifr{};
      std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
      if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0 ||
          (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr)) != 0) {
        reason = std::string("cannot bring loopback up: ") + std::strerror(errno);
      } else {
        done = 1;
      }
      if (s >= 0) ::close(s);
    }
  }
  why = reason;
  return done == 1;
}

QString env(const char* name, const QString& fallback = {}) {
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

// What the sanitizers and the crawl print when something went wrong.
std::vector<std::string> faults(const std::string& out) {
  std::vector<std::string> found;
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "[Crawl] finding"}) {
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
      const std::size_t end = out.find('\n', at);
      found.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
  }
  return found;
}

// What the tree alone does not give: tags, teammates with a remark, comments, a description and
// overdue tasks, so the pages they open have an opener. Written by the tool, as a user would.
bool seedThroughTheTool(const QString& home, std::string& why) {
  const QString db = home + "/.vostrel/vostrel.db";
  const QString start = QDate::currentDate().addDays(-6).toString(Qt::ISODate);
  const QString due = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
  const QList<QStringList> steps = {
      {"teammate", "create", "--nickname", "张伟", "--email", "zhangwei@example.invalid"},
      {"teammate", "create", "--nickname", "李娜"},
      {"teammate", "remark", "张伟", "--remark", "负责**发布**与评审"},
      {"task", "tag", "add", "#1", "工作", "紧急"},
      {"task", "tag", "add", "#2", "家"},
      {"task", "create", "--no-sync", "--title", "写周报", "--tag", "工作", "--desc", "## 周报\n\n- [ ] 汇总进度"},
      {"task", "create", "--no-sync", "--title", "逾期的报销", "--start", start, "--due", due, "--tag", "家"},
      {"task", "create", "--no-sync", "--title", "逾期的体检预约", "--start", start, "--due", due},
      {"task", "comment", "add", "#1", "--content", "先对齐范围，再排期"},
      {"task", "comment", "add", "#2", "--content", "已提交 🎉"},
  };
  for (const QStringList& args : steps) {
    QProcess p;
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("LANG", "C.UTF-8");
    env.insert("TZ", "Asia/Shanghai");
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (qEnvironmentVariableIsSet(passed)) env.insert(passed, qEnvironmentVariable(passed));
    }
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(BuiltPath(VOSTREL_CRAWL_CLI)), QStringList{"--db", db} + args);
    if (!p.waitForFinished(kGenerousMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      p.kill();
      why = "the tool could not seed: vostrelcli " + args.join(' ').toStdString() + "\n" +
            p.readAllStandardError().toStdString();
      return false;
    }
  }
  return true;
}

bool seed(const QString& home, const std::string& aiBase, std::string& why) {
  QDir().mkpath(home + "/.vostrel");
  const std::string db = (home + "/.vostrel/vostrel.db").toStdString();
  // 12 projects of 25 tasks under the Inbox, all due today.
  const std::int64_t today = QDateTime(QDate::currentDate(), QTime(0, 0)).toMSecsSinceEpoch();
  if (!bench::seedTasksTab(db, 12, 25, today)) {
    why = "cannot seed " + db;
    return false;
  }
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
    why = "cannot open " + db;
    return false;
  }
  // The assistant's replies come from the fake provider.
  bool ok = true;
  for (const char* key : {"ai.deepseek_api_base", "ai.moonshot_api_base", "fence.wordlist_base"}) {
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?, ?, ?)", -1,
                                  &st, nullptr) == SQLITE_OK;
    if (st) {
      sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, aiBase.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 3, QDateTime::currentMSecsSinceEpoch());
      ok = ok && sqlite3_step(st) == SQLITE_DONE;
      sqlite3_finalize(st);
    }
  }
  if (!ok) why = std::string("cannot point the assistant at the fake provider: ") + sqlite3_errmsg(h);
  sqlite3_close(h);
  return ok && seedThroughTheTool(home, why);
}

// One walk of the program, or the replay of a walk's log, named `name` in the output folder.
void crawl(bool signedIn, const QString& replay, const QString& name) {
  for (const char* tool : {"Xvfb"}) {
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing (scripts/setup installs it)";
  }
  std::string why;
  if (!loopbackOnly(why)) GTEST_SKIP() << why << "; the crawl runs only where loopback can be its whole network";

  QTemporaryDir home;
  fakes::FakeCloud cloud;
  service::testing::FakeProviderServer ai;
  ASSERT_TRUE(cloud.start() && ai.start());
  ASSERT_TRUE(seed(home.path(), ai.url(""), why)) << why;
  // Links and folders the pages open go to a stand-in for the desktop's opener.
  const QString bin = home.path() + "/bin";
  QDir().mkpath(bin);
  for (const char* opener : {"xdg-open", "gio", "kde-open", "gnome-open", "x-www-browser"}) {
    QFile f(bin + "/" + opener);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());

  const QString seedText = env("VOSTREL_CRAWL_SEED", "1");
  const int seconds = env("VOSTREL_CRAWL_SECONDS", "0").toInt();
  const QString out = env("VOSTREL_CRAWL_OUT", QString::fromStdString(BuiltPath(VOSTREL_CRAWL_OUT)));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString log = out + "/" + name + ".log";
  const QString codeFile = home.path() + "/code";
  QList<std::pair<QString, QString>> extra = {
      {"VOSTREL_SHOW_WINDOW", "1"},
      {"VOSTREL_SELF_TEST", "crawl"},
      {"VOSTREL_CRAWL_SEED", seedText},
      {"VOSTREL_CRAWL_SECONDS", QString::number(seconds)},
      {"VOSTREL_CRAWL_LOG", log},
      {"VOSTREL_CLOUD_TEST_BASE", QString::fromStdString(cloud.url())},
      {"VOSTREL_COS_TEST_BASE", QString::fromStdString(cloud.url())},
      {"PATH", qEnvironmentVariable("PATH")},
  };
  if (!replay.isEmpty()) extra.append({"VOSTREL_CRAWL_REPLAY", QFileInfo(replay).absoluteFilePath()});
  // The bounded walk's first pass: the logged ways to the screens a short random walk misses.
  const QString directed =
      QString::fromStdString(BuiltPath(VOSTREL_CRAWL_DIRECTED)) + (signedIn ? "/in.log" : "/out.log");
  if (replay.isEmpty() && seconds <= 0 && QFileInfo::exists(directed))
    extra.append({"VOSTREL_CRAWL_DIRECTED", QFileInfo(directed).absoluteFilePath()});
  if (const QString stall = env("VOSTREL_CRAWL_STALL_MS"); !stall.isEmpty())
    extra.append({"VOSTREL_CRAWL_STALL_MS", stall});
  if (signedIn) extra.append({{"VOSTREL_CRAWL_SIGN_IN", kEmail}, {"VOSTREL_CRAWL_CODE_FILE", codeFile}});

  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  Desktop app(home.path(), x.display(), signedIn ? "profile" : "cockpit", extra);
  const int boundMs = kStartAndSignInMs + (seconds > 0 ? seconds * 1000 : kBoundedWalkMs);
  bool codeGiven = false;
  const bool ended = waitUntil(
      [&] {
        if (signedIn && !codeGiven) {
          // The mailed code, handed over as the user reads it from the mail.
          if (const std::string code = cloud.state().otpFor(kEmail); !code.empty()) {
            QFile f(codeFile);
            codeGiven = f.open(QIODevice::WriteOnly) && f.write(code.c_str()) > 0;
          }
        }
        const std::string said = app.output();
        return said.find("[Crawl] done ") != std::string::npos || app.ended();
      },
      boundMs);
  const bool finished = app.output().find("[Crawl] done ") != std::string::npos;
  const bool crashed = app.ended() && !finished;
  if (app.running()) {
    app.terminate();
    EXPECT_TRUE(app.waitForExit()) << "the program did not end after SIGTERM";
  }
  const std::string said = app.output();
  {
    QFile f(out + "/" + name + ".stderr");
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(said));
  }
  // The figures, whatever the outcome.
  for (const char* mark : {"[Crawl] start", "[Crawl] signed in", "[Crawl] screens reached", "[Crawl] not reached",
                           "[Crawl] no opener", "[Crawl] done"}) {
    if (const std::size_t at = said.find(mark); at != std::string::npos) {
      std::cout << said.substr(at, said.find('\n', at) - at) << "\n";
    }
  }
  std::cout << "steps in " << log.toStdString() << "\n";

  EXPECT_TRUE(ended) << "the crawl neither ended nor finished within " << boundMs / 1000 << " s";
  EXPECT_FALSE(crashed) << "the program ended during the crawl (exit " << app.exitCode() << "); its last steps are in "
                        << log.toStdString() << "\n"
                        << said.substr(said.size() > 20000 ? said.size() - 20000 : 0);
  EXPECT_TRUE(finished) << said.substr(said.size() > 20000 ? said.size() - 20000 : 0);
  if (finished) {
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << "after SIGTERM";
  }
  // A replay that could not take its steps any more proves nothing: its log needs walking again.
  if (!replay.isEmpty()) {
    EXPECT_EQ(said.find("[Crawl] replay: step"), std::string::npos) << said;
  }
  const std::vector<std::string> found = faults(said);
  for (const std::string& f : found) ADD_FAILURE() << f << " (steps in " << log.toStdString() << ")";
}

class DesktopCrawl : public ::testing::TestWithParam<bool> {};

TEST_P(DesktopCrawl, EveryScreenItReachesAnswersWithoutAFault) {
  const bool signedIn = GetParam();
  const QString account = env("VOSTREL_CRAWL_ACCOUNT", "both");
  if (account != "both" && account != (signedIn ? "in" : "out"))
    GTEST_SKIP() << "VOSTREL_CRAWL_ACCOUNT=" << account.toStdString();
  const QString name = QStringLiteral("crawl-%1-%2").arg(env("VOSTREL_CRAWL_SEED", "1"), signedIn ? "in" : "out");
  crawl(signedIn, env("VOSTREL_CRAWL_REPLAY"), name);
}

// The steps of walks that once found a fault, replayed: each log in the folder ends in -in.log
// (walked signed in) or -out.log.
TEST(DesktopCrawlReplay, TheStepsThatOnceFoundAFaultNowPass) {
  const QDir folder(QString::fromStdString(BuiltPath(VOSTREL_CRAWL_REPLAYS)));
  const QStringList logs = folder.entryList({"*.log"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(logs.isEmpty()) << folder.path().toStdString();
  for (const QString& log : logs) {
    SCOPED_TRACE(log.toStdString());
    crawl(log.endsWith("-in.log"), folder.filePath(log), "replay-" + QFileInfo(log).completeBaseName());
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, DesktopCrawl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "SignedIn" : "SignedOut"; });

}  // namespace
}  // namespace vostrel::testing
