#include "cli/app.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>

#include "cli/bootstrap.h"
#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/db_messages.h"
#include "cli/errors.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/domain/appenv.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/file_check.h"
#include "core/repository/sqlite/db/maintenance.h"
#include "core/repository/sqlite/db/value.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

class StreamWriter final : public tclog::Writer {
 public:
  explicit StreamWriter(std::ostream* os) : os_(os) {}
  void Write(std::string_view line) override {
    os_->write(line.data(), static_cast<std::streamsize>(line.size()));
    os_->flush();
  }

 private:
  std::ostream* os_;
};

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Below this the log is folded in passively: a truncating checkpoint of a
// small log costs the tool more than it saves.
constexpr int64_t kTruncateWalBytes = 4 << 20;

// On the command's own connection when it is still open: a second one would
// parse the whole schema again only to checkpoint. A damaged file is left as it is.
void defaultExitHook(const base::Ctx& ctx, const std::string& dbPath, sqlite::Db* db) {
  struct Closer {
    sqlite::Db* db;
    ~Closer() {
      if (db) (void)db->close();
    }
  } closer{db};
  if (dbPath.empty() || (db && db->damaged())) return;
  const int prev = tclog::ConsoleLevel();
  tclog::SetConsoleLevel(tclog::LevelWarn);
  auto r = db && !db->closed() ? sqlite::checkpointAtExitOn(ctx, *db, dbPath, kTruncateWalBytes)
                               : sqlite::checkpointAtExit(ctx, dbPath, kTruncateWalBytes);
  if (!r)
    tclog::WithContext(ctx).Warn("vostrelcli exit: wal checkpoint 失败（不影响本次命令结果）", "db", dbPath, "error",
                                 r.error());
  tclog::SetConsoleLevel(prev);
  // The file was found whole in this run and only this run has written to it since: the mark
  // follows its writes, so the next command need not check it again.
  if (!db || db->closed() || db->damaged()) return;
  const auto foundWhole = db->foundWhole();
  auto version = db->scalar<int64_t>(ctx, "PRAGMA data_version");
  if (!foundWhole || !version || *version != *foundWhole) return;
  (void)db->close();
  if (auto now = sqlite::StateOf(dbPath); now && !db->damaged()) sqlite::MarkClean(dbPath, *now);
}

int localOffsetNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return static_cast<int>(tm.tm_gmtoff / 60);
}

// While a hidden line is typed, the terminal's mode from before, put back by
// whatever ends the read: the echo coming back on, or a signal that would end
// the process with the echo still off (the user's shell would then show
// nothing typed).
termios gTerminalBefore{};
volatile std::sig_atomic_t gEchoHidden = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gBeforeSignals[std::size(kEndingSignals)];

extern "C" void restoreTerminalAndResignal(int sig) {
  if (gEchoHidden) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
  gEchoHidden = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == sig) (void)::sigaction(sig, &gBeforeSignals[i], nullptr);
  // Blocked until this handler returns, then taken as it would have been.
  (void)::raise(sig);
}

void setStdinEcho(bool on) {
  if (!on) {
    if (gEchoHidden) return;
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) != 0) return;
    gTerminalBefore = t;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction restore{};
      restore.sa_handler = restoreTerminalAndResignal;
      sigemptyset(&restore.sa_mask);
      restore.sa_flags = SA_RESTART;
      struct sigaction before{};
      (void)::sigaction(kEndingSignals[i], nullptr, &before);
      gBeforeSignals[i] = before;
      // An ignored signal ends nothing; it stays ignored.
      if (before.sa_handler != SIG_IGN) (void)::sigaction(kEndingSignals[i], &restore, nullptr);
    }
    gEchoHidden = 1;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    return;
  }
  if (!gEchoHidden) return;
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
  gEchoHidden = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    (void)::sigaction(kEndingSignals[i], &gBeforeSignals[i], nullptr);
}

}  // namespace

std::string ErrorText(const base::Error& e) {
  return e.message();
}

void PrintError(std::ostream& err, const std::string& message, const std::string* usage) {
  // A path or a value from outside may hold bytes that are no text: never shown raw.
  std::string text = "Error: " + base::ValidUtf8(message) + "\n";
  if (usage) text += *usage;
  err << text;
  err.flush();
}

int ExitCodeOf(const base::Status& st) {
  if (st) return 0;
  return st.error().is(ErrNotSynced) ? 3 : 1;
}

std::optional<std::string> App::readLine() {
  std::string line;
  if (!std::getline(*rt.in, line) && line.empty()) return std::nullopt;
  return trimmed(line);
}

std::optional<std::string> App::readSecretLine(std::string_view prompt) {
  const bool tty = terminal();
  // The echo comes back on every way out of the read, a throw included.
  struct EchoBack {
    const std::function<void(bool)>* echo;
    ~EchoBack() {
      if (echo) (*echo)(true);
    }
  } echoBack{tty && rt.stdinEcho ? &rt.stdinEcho : nullptr};
  if (echoBack.echo) rt.stdinEcho(false);
  if (tty) {
    notes() << prompt;
    notes().flush();
  }
  auto line = readLine();
  if (echoBack.echo) {
    rt.stdinEcho(true);
    echoBack.echo = nullptr;
    // The typed line break was not echoed either.
    notes() << "\n";
    notes().flush();
  }
  return line;
}

std::optional<std::string> App::promptAnswer() {
  auto answer = readLine();
  if (!answer) return std::nullopt;
  std::string t = std::move(*answer);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

std::string App::configuredUID() const {
  return config ? config->Auth.UID : "";
}

std::string App::effectivePushOwner() const {
  std::string uid = configuredUID();
  if (uid.empty() && env == "alpha") uid = std::string(kSharedTestUID);
  return uid;
}

base::Status App::outputJSON(const nlohmann::json& v) {
  out() << base::GoJson(v, {.indent = "  "}) << "\n";
  out().flush();
  if (!out()) return base::Fail("write json: output failed");
  return {};
}

base::Status App::outputOrderedJSON(const nlohmann::ordered_json& v) {
  out() << base::GoJson(v, {.indent = "  "}) << "\n";
  out().flush();
  if (!out()) return base::Fail("write json: output failed");
  return {};
}

std::unique_ptr<Command> MakeCommand(std::string use, std::string shortHelp, std::string longHelp) {
  auto c = std::make_unique<Command>();
  c->use = std::move(use);
  c->shortHelp = std::move(shortHelp);
  c->longHelp = std::move(longHelp);
  return c;
}

void BindAction(Command& cmd, App& app, AppAction action) {
  cmd.run = [&app, action = std::move(action)](Invocation&) { return action(app); };
}

const std::vector<FlagSpec>& PersistentFlags() {
  static const std::vector<FlagSpec> flags = {
      {"db", FlagType::String, "", "Path to SQLite database ($VOSTREL_DB, ~/.vostrel/vostrel.db)"},
      {"json", FlagType::Bool, "", "Output in machine-readable JSON format"},
      WithChoices({"env", FlagType::String, "alpha", "服务端环境: alpha（默认，联调）| prod（正式环境，必须显式指定）"},
                  {"alpha", "prod"}),
      {"cfg-file", FlagType::String, "",
       "配置文件（JSON5）：声明本实例的库路径、服务端环境与身份；缺省读 ~/.config/vostrel-cli.json5"},
      {"allow-identity-switch", FlagType::Bool, "",
       "放行「配置文件声明的身份 ≠ 本库现有身份」；默认拒绝（换身份会把本地数据改判给另一个分区）"},
  };
  return flags;
}

std::unique_ptr<Command> BuildTree(App& app) {
  auto root = MakeCommand("vostrelcli", "Vostrel CLI — manage tasks from the command line",
                          "vostrelcli exposes Vostrel's task management, tagging, AI, and export\n"
                          "capabilities as CLI commands. Use --json for machine-readable output\n"
                          "suitable for AI agent consumption.");
  Command& r = *root;

  auto version = MakeCommand("version", "Print version information");
  version->skipBootstrap = true;
  BindAction(*version, app, [](App& a) -> base::Status {
    if (a.json()) {
      nlohmann::json j = {{"buildTime", a.rt.buildTime}, {"commit", a.rt.commit}, {"version", a.rt.version}};
      return a.outputJSON(j);
    }
    a.out() << base::Sprintf("vostrelcli %s (commit %s, built %s)\n", a.rt.version, a.rt.commit, a.rt.buildTime);
    return {};
  });
  r.add(std::move(version));

  auto init = MakeCommand("initVostrel", "Initialize a Vostrel database at the default or specified path",
                          "initVostrel creates a new SQLite database with the full schema.\n"
                          "The Inbox root node is not created here — it is minted lazily on first use.\n"
                          "By default the database is created at ~/.vostrel/vostrel.db.\n"
                          "Use --db to specify a different path.");
  init->skipBootstrap = true;
  BindAction(*init, app, RunInitVostrel);
  r.add(std::move(init));

  AddExportCommand(r, app);
  AddGuardCommands(r, app);
  AddTagCommands(r, app);
  Command& task = r.add(MakeCommand("task", "Manage tasks"));
  AddTaskCommands(task, app);
  AddTeammateCommands(r, app);
  AddAuthCommands(r, app);
  AddRepairCommands(r, app);
  AddSyncCommand(r, app);
  AddMigrateCommand(r, app);

  auto completion = MakeCommand("completion", "Generate the autocompletion script for the specified shell");
  Command* rootPtr = &r;
  for (const char* shell : {"bash", "zsh", "fish"}) {
    auto sh = MakeCommand(shell, std::string("Generate the autocompletion script for ") + shell);
    sh->args = NoArgs();
    const std::string name = shell;
    BindAction(*sh, app, [rootPtr, name](App& a) -> base::Status {
      a.out() << CompletionScript(*rootPtr, PersistentFlags(), name);
      return {};
    });
    completion->add(std::move(sh));
  }
  r.add(std::move(completion));

  auto help = MakeCommand("help [command]", "Help about any command",
                          "Help provides help for any command in the application.\n"
                          "Simply type vostrelcli help [path to command] for full details.");
  BindAction(*help, app, [rootPtr](App& a) -> base::Status {
    const Command* c = rootPtr;
    for (const auto& word : a.inv.args) {
      const Command* next = c->find(word);
      if (!next) return base::Fail(UnknownCommandMessage(*c, word));
      c = next;
    }
    a.out() << HelpText(*c, PersistentFlags());
    return {};
  });
  r.add(std::move(help));
  return root;
}

Runtime ProcessRuntime() {
  Runtime rt;
  rt.in = &std::cin;
  rt.out = &std::cout;
  rt.err = &std::cerr;
  rt.stdinIsTerminal = [] { return ::isatty(STDIN_FILENO) == 1; };
  rt.stdinEcho = setStdinEcho;
  rt.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  rt.getenv = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  rt.localOffsetMinutes = localOffsetNow;
  rt.exitHook = defaultExitHook;
  return rt;
}

int Run(const std::vector<std::string>& args, Runtime& rt) {
  // The log file is written by a thread of its own, which dies with the process: wait for
  // the lines still queued, on every way out of the command.
  struct FlushFileLog {
    ~FlushFileLog() { tclog::Flush(); }
  } flushFileLog;
  App app(rt);
  if (rt.nowMs) {
    auto now = rt.nowMs;
    app.ctx = domain::WithWallClock(base::Ctx::Background(), [now] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(now()));
    });
  }
  domain::SetAppPlatform("cli");
  // Zone-less dates and "today" are the user's local ones, not UTC.
  domain::SetAppOffsetMinutes(rt.localOffsetMinutes ? rt.localOffsetMinutes() : 0);
  const auto logger = tclog::StdTraceLogger();
  const auto previousOut = logger->Out();
  // Log lines go to standard error in every mode: standard output carries the
  // command's result alone, so a --json document can be read as it comes.
  if (rt.err == &std::cerr) {
    std::cerr.flush();
    tclog::SetConsoleFd(STDERR_FILENO);
    logger->SetOutput(tclog::StdoutWriter());
  } else {
    logger->SetOutput(std::make_shared<StreamWriter>(rt.err));
  }
  tclog::SetConsoleLevel(tclog::LevelTrace);
  struct Restore {
    std::shared_ptr<tclog::TraceLogger> l;
    std::shared_ptr<tclog::Writer> w;
    ~Restore() { l->SetOutput(w); }
  } restore{logger, previousOut};

  auto root = BuildTree(app);
  ParseOutcome parsed = ParseCommandLine(*root, PersistentFlags(), args);
  app.inv = parsed.inv;
  Command& cmd = *parsed.inv.cmd;
  if (parsed.error) {
    const std::string usage = UsageText(cmd, PersistentFlags());
    PrintError(*rt.err, *parsed.error, parsed.usageMistake ? &usage : nullptr);
    if (rt.exitHook) rt.exitHook(app.ctx, "", nullptr);
    return 1;
  }
  if (parsed.help) {
    *rt.out << HelpText(cmd, PersistentFlags());
    rt.out->flush();
    return 0;
  }

  base::Status st;
  const std::string name = cmd.name();
  if (!cmd.skipBootstrap && name != "help" && (!cmd.parent || cmd.parent->name() != "completion") &&
      name != "completion")
    st = Bootstrap(app, name != "migrate");
  if (st) st = cmd.run(app.inv);
  rt.out->flush();
  // For measuring: the pages the command's database work read, on standard error.
  if (auto want = app.getenv("VOSTREL_PAGE_READS"); want && !want->empty() && app.s.db) {
    *rt.err << "page reads: " << app.s.db->pageReads() << "\n";
    rt.err->flush();
  }
  if (!st && st.error().is(ErrQuietExit)) {
    if (app.s.taskRepo) app.s.taskRepo->Close();
    return 1;
  }
  // Before the session is wired only the main file was being opened.
  const bool mainDamaged =
      app.s.db ? app.s.db->damaged() : (!st && st.error().is(sqlite::ErrDamagedDB));
  if (!st) {
    // A state of the database file is no usage mistake: its sentence alone, without the usage.
    const auto sentence = DatabaseStateSentence(st.error(), app.dbPath, mainDamaged);
    PrintError(*rt.err, sentence ? *sentence : ErrorText(st.error()), nullptr);
  }
  // The next command, and the desktop, refuse the file at once while it stays as it is.
  if (mainDamaged) sqlite::MarkDamaged(app.dbPath);
  if (app.s.taskRepo) app.s.taskRepo->Close();
  if (rt.exitHook) rt.exitHook(app.ctx, mainDamaged ? "" : app.dbPath, app.s.db.get());
  return ExitCodeOf(st);
}

}  // namespace vostrel::cli
