/*
 * Installs the command-line tool for the user and answers questions about the copies on the
 * machine. An install run reads the bundled version, then the installed one, and copies the file
 * only when the installed one is missing or older. The version reads run child processes and
 * answer through futures; the copy runs on a pool thread and reports back on the application's
 * thread. A failed copy is logged, and the run still completes. The PATH helpers work on the text
 * they are given and do not read the environment themselves.
 */
#include "app/shell/cli_installer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/core_bridge/app_logger.h"

namespace vostrel::app {

namespace {
constexpr const char* kTool = "/vostrelcli";

// Empty entries are kept: "a::b" gives "a", "" and "b", and a trailing colon gives a last empty
// one. Callers that build file names must skip them.
std::vector<std::string> entriesOf(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    out.push_back(path.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

bool fileExists(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::string errnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}
}  // namespace

std::string bundledCliPath() {
  return (QCoreApplication::applicationDirPath() + kTool).toStdString();
}

std::string cliFolderOf(const std::string& home) {
  return home.empty() ? std::string() : home + "/.local/bin";
}

Future<std::optional<std::string>> readCliVersion(const std::string& path, Timers& timers, std::int64_t timeoutMs) {
  using V = std::optional<std::string>;
  if (!fileExists(path)) return Future<V>::done(Result<V>(std::in_place));
  Promise<V> out;
  // Owned by the application, so a reading still running at exit goes with it.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // The timer and the process go together; whichever ends first settles the answer.
  auto timer = std::make_shared<std::unique_ptr<TimerHandle>>();
  // Each way the started probe can end comes through here. The timer sits in a shared slot because
  // this closure is made before the timer starts, and the process is released with deleteLater
  // because finish can run inside one of its own signals.
  auto finish = [process, out, timer](V version) {
    timer->reset();
    out.settle(std::move(version));
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) {
      finish(V{});
      return;
    }
    // Standard output comes first, so a version found there wins over one on standard error. "tool
    // 1.4.2-beta" answers "1.4.2".
    const QString text = QString::fromUtf8(process->readAllStandardOutput() + process->readAllStandardError());
    static const QRegularExpression version(QStringLiteral("(\\d+\\.\\d+\\.\\d+)"));
    QRegularExpressionMatch m = version.match(text);
    finish(m.hasMatch() ? V(m.captured(1).toStdString()) : V{});
  });
  // A process that fails to start sends no finished signal, so it is settled here. A crash is
  // followed by finished; settling it here too would settle the answer twice.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) finish(V{});
    (void)process;
  });
  *timer = timers.start(timeoutMs, [process, finish] {
    // The signals are cut first: kill makes the process finish, and the finished handler would
    // otherwise settle the answer before the last line here does so again.
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    process->kill();
    process->waitForFinished(1000);
    finish(V{});
  });
  // Started last, so that a failure reported during the start already finds its handler.
  process->start(QString::fromStdString(path), {QStringLiteral("version")});
  return out.future();
}

// Compares number by number, not as text, so "1.10.0" is newer than "1.9.3". Missing parts count
// as 0, which makes "1.2" equal to "1.2.0".
int compareVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = s.find('.', start);
      out.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  };
  auto number = [](const std::string& part) {
    std::string digits;
    for (char c : part) {
      if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty()) return 0LL;
    try {
      return std::stoll(digits);
    } catch (const std::exception&) {
      return 0LL;
    }
  };
  const auto pa = parts(a), pb = parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const long long x = i < pa.size() ? number(pa[i]) : 0;
    const long long y = i < pb.size() ? number(pb[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// An installed copy that is equal or newer is left alone: with 1.9.0 bundled, 1.8.2 is due for an
// update and 2.0.0 is not.
CliInstallState resolveCliInstallState(const std::string& bundledVersion, const std::optional<std::string>& installed) {
  if (!installed || installed->empty()) return {true, "未安装", std::nullopt};
  if (compareVersions(*installed, bundledVersion) < 0) {
    return {true, "更新 v" + *installed + " → v" + bundledVersion, installed};
  }
  return {false, "已安装 v" + *installed, installed};
}

bool isLocalBinOnPath(const std::string& folder, const std::string& path) {
  if (path.empty()) return false;
  for (const auto& e : entriesOf(path)) {
    if (e == folder) return true;
  }
  return false;
}

std::vector<std::string> probeExistingClis(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  for (const auto& e : entriesOf(path)) {
    // An empty entry would otherwise turn into a path in the root folder.
    if (e.empty()) continue;
    std::string candidate = e + kTool;
    if (fileExists(candidate) && std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
  }
  return out;
}

// Looks at no files: found should come from probeExistingClis for the same PATH, whose spelling of
// each candidate is matched as text.
std::optional<std::string> findForeignCliOnPath(const std::vector<std::string>& found, const std::string& installedPath,
                                                const std::string& path) {
  if (path.empty()) return std::nullopt;
  for (const auto& e : entriesOf(path)) {
    if (e.empty()) continue;
    std::string candidate = e + kTool;
    if (candidate != installedPath && std::find(found.begin(), found.end(), candidate) != found.end()) return candidate;
  }
  return std::nullopt;
}

Result<Unit> installCliFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  const std::filesystem::path target(to);
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return fail(CoreError::io("create " + target.parent_path().string() + ": " + ec.message()));
  // Beside the target, so the rename stays within one file system and swaps the file in one step.
  // The process id keeps two running instances from writing the same temporary file.
  const std::string temp = to + ".tmp-" + std::to_string(::getpid());
  std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    const std::string err = "copy " + from + ": " + ec.message();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(CoreError::io(err));
  }
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, 0755) != 0) {
    // The text is taken before close and remove, which may change errno.
    std::string err = errnoText("chmod");
    if (fd >= 0) ::close(fd);
    std::filesystem::remove(temp, ec);
    return fail(CoreError::io(err));
  }
  ::close(fd);
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    std::string err = errnoText("rename");
    std::filesystem::remove(temp, ec);
    return fail(CoreError::io(err));
  }
  return ok();
}

Future<Unit> installCliIfNeeded(CliInstallDeps deps) {
  const BoundLogger log = freshLogger();
  if (deps.home.empty()) {
    log.error("[DesktopInstaller] HOME 未设置，跳过 vostrelcli 安装 (bundledPath=" + deps.bundledPath +
              ", installPath=" + deps.installPath + ")");
    return Future<Unit>::done(ok());
  }
  Promise<Unit> done;
  Timers* timers = deps.timers;
  readCliVersion(deps.bundledPath, *timers, deps.probeTimeoutMs)
      .then([deps, done, timers, log](const Result<std::optional<std::string>>& bundled) {
        // Without a readable bundled version there is nothing to compare, so nothing is installed.
        if (!bundled || !*bundled) {
          done.resolve(Unit{});
          return;
        }
        const std::string bundledVersion = **bundled;
        readCliVersion(deps.installPath, *timers, deps.probeTimeoutMs)
            .then([deps, done, log, bundledVersion](const Result<std::optional<std::string>>& installed) {
              // A failed read counts as no installed tool and so makes the install due.
              const CliInstallState state =
                  resolveCliInstallState(bundledVersion, installed ? *installed : std::nullopt);
              if (!state.installDue) return done.resolve(Unit{});
              // Copying tens of megabytes takes longer than a frame: the copy runs on a pool thread.
              // A version read that ends while the application goes has no pool left to run it on.
              QThreadPool* pool = QCoreApplication::instance() ? QThreadPool::globalInstance() : nullptr;
              if (!pool || QCoreApplication::closingDown()) return done.resolve(Unit{});
              pool->start([deps, done, log] {
                Result<Unit> r = installCliFile(deps.bundledPath, deps.installPath);
                // Posted to the application's thread, so the logging and the settling of the
                // promise happen there and not on the pool thread.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [r = std::move(r), done, log] {
                  if (!r) log.error("[DesktopInstaller] install vostrelcli failed: " + r.error().text());
                  done.resolve(Unit{});
                });
              });
            });
      });
  return done.future();
}

}  // namespace vostrel::app
