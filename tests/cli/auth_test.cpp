// auth login / logout / status against the fake cloud: what reaches the
// configuration file, what never leaves the process (the key, the session
// token), and that every refusal leaves the file as it was.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sqlite3.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/cliconfig/config.h"
#include "core/cloud/calls.h"
#include "core/cloud/rpc.h"
#include "tests/cli/support.h"
#include "tests/fakes/cloud/fake_cloud.h"
#include "tests/support/built_path.h"

namespace vostrel::cli::testing {
namespace {

namespace fs = std::filesystem;

// Standard input whose text is decided when the tool first reads it: the
// login code exists only after the tool has asked for it.
class LateInput : public std::streambuf {
 public:
  // The function is only stored here. Nothing is asked of it until the stream is first read, so
  // the test can build the stream before the login code exists.
  explicit LateInput(std::function<std::string()> text) : text_(std::move(text)) {}

 protected:
  // The stream calls this whenever its read area is used up. The first call fetches the text and
  // points the read area at it; a later call finds filled_ set and the area spent, so it reports
  // end of file. The text "123456\n" therefore gives seven characters and then the end, and an
  // empty text gives the end at once. The read area points into buf_, so buf_ must live as long as
  // the stream and must not change after setg.
  int_type underflow() override {
    if (!filled_) {
      // Set before the fetch and never cleared, so the text is requested once even when it turns
      // out to be empty.
      filled_ = true;
      buf_ = text_();
      setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    }
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

 private:
  std::function<std::string()> text_;
  std::string buf_;
  bool filled_ = false;
};

// Fixture that runs the tool against a fake cloud of its own and then looks at what is left
// behind: the configuration file, the log and the owner recorded in the database.
class AuthTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a
    // cloud that did not start.
    ASSERT_TRUE(cloud_.start());
    cloud::SetTestEndpoint(cloud_.url());
    initDb();
  }
  void TearDown() override {
    // The endpoint is held outside the fixture and outlives it. It is replaced here while cloud_
    // still exists, so that a later test does not begin with the URL of a destroyed fake.
    cloud::SetTestEndpoint("");
    CliTest::TearDown();
  }

  [[nodiscard]] std::string cfgPath() const { return home_.file(".config/vostrel-cli.json5"); }
  // Returns the bytes exactly as stored, which lets the refusal tests compare the file before and
  // after. A missing file reads as an empty string.
  [[nodiscard]] std::string cfgText() const {
    std::ifstream f(cfgPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void writeConfig(const std::string& text) {
    // Opening an output stream does not create directories, so the parent has to exist first. The
    // temporary stream on the next line is closed at the end of its statement, so the text is on
    // disk before the tool runs.
    fs::create_directories(fs::path(cfgPath()).parent_path());
    std::ofstream(cfgPath()) << text;
  }
  [[nodiscard]] cliconfig::Config config() const {
    auto c = cliconfig::ParseConfig(cfgText(), cfgPath());
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed parse is recorded
    // here and the caller goes on with a default Config.
    EXPECT_TRUE(c.has_value());
    return c ? *c : cliconfig::Config{};
  }
  // An account with one live APP key; returns (account, key).
  std::pair<std::string, std::string> accountWithKey(const std::string& email) {
    const std::string acct = cloud_.state().addAccount(email);
    // The key is made through the real client call, authorised with a token of the account, so the
    // fake knows the key and can accept it at login.
    auto issued = cloud::CreateAppSecret(base::Ctx::Background(), cloud_.state().tokenFor(acct));
    EXPECT_TRUE(issued.has_value());
    // Creating the key was itself a request. Forgetting it lets the tests count only what the tool
    // sends.
    cloud_.clearCalls();
    return {acct, issued ? issued->key : ""};
  }
  // Wraps the flags of one case into a full command line: {"--key", k} becomes auth login --key k
  // --db <path>. The vector is taken by value, so the caller's list stays as it was.
  RunResult login(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"auth", "login"});
    args.insert(args.end(), {"--db", db()});
    return run(args, input);
  }
  // The library owner: current_user_uuid and whether its users row exists.
  std::pair<std::string, bool> owner() {
    // Reads through a fresh connection after the tool has finished. Without the setting the first
    // value is empty, and the second is false because the subquery yields NULL, which equals no
    // uuid. The pair (acct, true) thus proves both the setting and the row it points to.
    Conn c(db());
    return {text(c, "SELECT value FROM settings WHERE key = 'current_user_uuid'"),
            !text(c, "SELECT uuid FROM users WHERE uuid = (SELECT value FROM settings WHERE key = "
                     "'current_user_uuid')")
                 .empty()};
  }
  // Read whole, so a search for a key or a session token covers the entire log.
  [[nodiscard]] std::string logText() const {
    std::ifstream f(home_.file(".vostrel/log/vostrel.log"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Owns one SQLite handle and closes it at the end of the scope, so that no reading connection
  // stays open while the tool runs again.
  struct Conn {
    sqlite3* h = nullptr;
    explicit Conn(const std::string& path) { sqlite3_open(path.c_str(), &h); }
    ~Conn() { sqlite3_close(h); }
  };
  // Gives the first column of the first row. A statement that fails to prepare, a result without
  // rows and a NULL all come back as an empty string.
  static std::string text(Conn& c, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string v;
    if (sqlite3_prepare_v2(c.h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The text had to be copied before this call, because finalizing frees the column's memory.
    // Finalizing a null statement does nothing, so the failed prepare can share this exit.
    sqlite3_finalize(st);
    return v;
  }

  fakes::FakeCloud cloud_;
};

TEST_F(AuthTest, ArgumentErrorsFailBeforeAnyRequestAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string want;
  };
  // Blank values count as not given: an email of two spaces with a key of one space gets the
  // "choose a path" message, not the "only one of them" message. With --key -, no input at all is
  // a read failure, while a line of spaces is an empty key.
  const std::vector<Case> cases = {
      {{"--email", "a@b.c", "--key", "vsk_k"}, "", "--email 与 --key 只能给一个"},
      {{"--key", "vsk_k", "--code", "123456"}, "", "--code 只与 --email 一起用；--key 这条路径不需要验证码"},
      {{"--key", "-", "--code", "123456"}, "vsk_k\n", "--code 只与 --email 一起用；--key 这条路径不需要验证码"},
      {{"--code", "123456"}, "", "--code 只与 --email 一起用：请连 --email <地址> 一起给"},
      {{"--email", "  ", "--key", " "}, "", "请给一条登录路径：\n  auth login --email <地址>"},
      {{}, "", "auth login --key vsk_…  用 App 里生成的 APP key 登录"},
      {{"--key", "-"}, "", "读取 APP key 失败：EOF。配置文件未改动"},
      {{"--key", "-"}, "  \n", "APP key 为空。配置文件未改动"},
  };
  for (const auto& c : cases) {
    auto r = login(c.args, c.input);
    EXPECT_EQ(r.code, 1) << c.want;
    EXPECT_TRUE(r.errHas(c.want)) << r.err;
  }
  // Checked once after the loop, this covers all the cases together: a request or a file from any
  // one of them would show here.
  EXPECT_EQ(cloud_.count(), 0u);
  EXPECT_FALSE(fs::exists(cfgPath()));
}

TEST_F(AuthTest, KeySignInWritesAPrivateConfigAlignsTheOwnerAndShowsOnlyThePrefix) {
  auto [acct, key] = accountWithKey("k@example.com");
  // The output shows the first 12 characters. A key no longer than that would be printed in full,
  // and the checks that the whole key is absent could not hold.
  ASSERT_GT(key.size(), 12u);
  // From the flag, then again from standard input.
  for (const auto& args : {std::vector<std::string>{"--key", key}, std::vector<std::string>{"--key", "-"}}) {
    // Both rounds get the key on standard input, but the first already has it in the flag. The
    // second signs in over the configuration and owner left by the first, so repeating a login
    // with the same account must succeed too.
    auto r = login(args, key + "\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.outHas("✅ 已登录（账号 " + acct + "）\n   凭据：" + key.substr(0, 12) + "…\n")) << r.out;
    EXPECT_FALSE(r.outHas(key) || r.errHas(key));
    // Fatal when it fails, because the next line takes the first recorded call.
    ASSERT_EQ(cloud_.count("AppSecret.Status"), 1u);
    EXPECT_EQ(cloud_.calls("AppSecret.Status")[0].authorization, "Bearer " + key);
    // Each round must count its own single request. After the last round this also leaves zero,
    // which the end of the test relies on.
    cloud_.clearCalls();
  }
  struct stat sb {};
  ASSERT_EQ(::stat(cfgPath().c_str(), &sb), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the file's
  // owner and nothing for the group or others.
  EXPECT_EQ(sb.st_mode & 0777, 0600);
  auto c = config();
  EXPECT_EQ(c.Auth.Mode, "appkey");
  EXPECT_EQ(c.Auth.UID, acct);
  EXPECT_EQ(c.Auth.Key, key);
  EXPECT_EQ(owner(), std::make_pair(acct, true));

  auto st = run({"auth", "status", "--db", db()});
  ASSERT_EQ(st.code, 0) << st.err;
  EXPECT_TRUE(st.outHas("认证方式：appkey\n身份 uid：" + acct + "\nAPP key ：" + key.substr(0, 12) + "…\n配置文件：" +
                        cfgPath() + "\n"))
      << st.out;
  EXPECT_FALSE(st.outHas(key));
  EXPECT_FALSE(logText().find(key) != std::string::npos);
  // The calls were cleared after the last login, so zero here means that auth status answered from
  // local data alone.
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(AuthTest, RefusedKeyLeavesTheFileAsItWas) {
  // The file starts with a valid configuration in a layout of its own, so even a rewrite with
  // equal values would differ from this text.
  const std::string before = "{ db_path: '" + db() + "', env: 'alpha', auth: { mode: 'mock' } }\n";
  writeConfig(before);
  auto r = login({"--key", "vsk_not_a_real_key"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("用这把 key 认证失败（")) << r.err;
  EXPECT_TRUE(r.errHas("）。配置文件未改动。\n  请确认它来自 App 的「个人信息 → APP key」")) << r.err;
  EXPECT_FALSE(r.errHas("vsk_not_a_real_key"));
  EXPECT_EQ(cfgText(), before);
  // The refusal must come before the database is touched as well: no owner has been recorded.
  EXPECT_EQ(owner().first, "");

  // A reply without the account names no one to speak as.
  cloud_.script("AppSecret.Status", fakes::Reply::Ok({{"account_uuid", ""}, {"has_key", true}}));
  // The scripted reply accepts the key and leaves out only the account, so the missing account is
  // what causes this refusal, not the key.
  auto anon = login({"--key", "vsk_anyone_at_all"});
  EXPECT_TRUE(anon.errHas("服务端没回 account_uuid")) << anon.err;
  EXPECT_EQ(cfgText(), before);
}

TEST_F(AuthTest, EmailSignInReadsTheCodeMintsAKeyAndNeverKeepsTheSession) {
  const std::string email = "e@example.com";
  const std::string acct = cloud_.state().addAccount(email);
  // The lambda looks up the code at the moment the tool reads its input, which is after the
  // request that made the fake issue one.
  LateInput late([&] { return cloud_.state().otpFor(email) + "\n"; });
  std::istream in(&late);
  stdin_ = &in;
  // The address is given with a space on each side. The message checked below has it without them,
  // so the tool must trim it.
  auto r = login({"--email", " " + email + " "});
  // The stream is local to this test, so the fixture's pointer is reset as soon as the run is
  // over.
  stdin_ = nullptr;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.outHas("已请求向 " + email + " 发送 6 位验证码（5 分钟内有效")) << r.out;
  EXPECT_TRUE(r.outHas("验证码：")) << r.out;
  EXPECT_TRUE(r.outHas("✅ 已登录（账号 " + acct + "）")) << r.out;

  auto c = config();
  EXPECT_EQ(c.Auth.Mode, "appkey");
  EXPECT_EQ(c.Auth.UID, acct);
  ASSERT_TRUE(c.Auth.Key.starts_with("vsk_")) << c.Auth.Key;
  // Unlike a key passed by flag, this one is first seen by the tool itself, so it must not appear
  // even once in full.
  EXPECT_FALSE(r.outHas(c.Auth.Key) || r.errHas(c.Auth.Key));
  EXPECT_EQ(owner(), std::make_pair(acct, true));
  // The key was minted with the session; the session is nowhere on disk or in the output.
  ASSERT_EQ(cloud_.count("AppSecret.Create"), 1u);
  // Cuts the seven characters of "Bearer " from the recorded header, so "Bearer abc" leaves "abc".
  const std::string session = cloud_.calls("AppSecret.Create")[0].authorization.substr(7);
  // An empty string is found at the start of every text, so the searches below make sense only
  // with a real token.
  ASSERT_FALSE(session.empty());
  // The fake resolves the stored key to the same account, so the file holds a working key and not
  // just one of the right shape.
  EXPECT_EQ(cloud_.state().accountOfToken(c.Auth.Key), acct);
  for (const std::string& where : {cfgText(), logText(), r.out, r.err})
    EXPECT_EQ(where.find(session), std::string::npos);
}

TEST_F(AuthTest, EmailSignInRefusals) {
  const std::string email = "r@example.com";
  cloud_.state().addAccount(email);
  // Requests a real code and returns it. Cases that use it pass the verification step and reach
  // the creation of the key, where their scripted reply applies.
  auto code = [&] {
    EXPECT_TRUE(cloud::RequestLoginEmailOtp(base::Ctx::Background(), email).has_value());
    return cloud_.state().otpFor(email);
  };
  struct Case {
    std::string name;
    // A function rather than a ready list, because it also scripts the cloud. It has to run just
    // before its own login; otherwise one case's login could meet a reply meant for another.
    std::function<std::vector<std::string>()> setup;  // the flags after the script is set
    std::string input;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unregistered address",
       [&] {
         cloud_.script("Auth.RequestLoginEmailOtp", fakes::Reply::Code(1, "该邮箱未注册"));
         return std::vector<std::string>{"--email", "nobody@example.com"};
       },
       "", "该邮箱未注册。请先用微信登录 App → 绑定邮箱 → 再回来登录。配置文件未改动"},
      {"a live key already",
       [&] {
         cloud_.script("AppSecret.Create", fakes::Reply::Code(1, "已存在有效的 APP key，请使用重置"));
         return std::vector<std::string>{"--email", email, "--code", code()};
       },
       "", "这个账号已有未吊销的 APP key，而服务端只在没有未吊销 key 时才铸新的。"},
      {"wrong code", [&] { return std::vector<std::string>{"--email", email, "--code", "000000"}; }, "",
       "验证码错误。配置文件未改动"},
      {"end of input at the prompt", [&] { return std::vector<std::string>{"--email", email}; }, "",
       "读取验证码失败：EOF。配置文件未改动"},
      {"empty code", [&] { return std::vector<std::string>{"--email", email}; }, " \n", "验证码为空。配置文件未改动"},
      {"session without account",
       [&] {
         // The scripted answer stands in for the verification, so the made-up code is accepted and
         // the empty account is what stops the login.
         cloud_.script("Auth.VerifyEmailOtp", fakes::Reply::Ok({{"token", "t"}, {"account_uuid", ""}}));
         return std::vector<std::string>{"--email", email, "--code", "111111"};
       },
       "", "服务端没回完整会话（缺 token 或 account_uuid）"},
      {"no key minted",
       [&] {
         cloud_.script("AppSecret.Create", fakes::Reply::Ok({{"key", ""}, {"key_prefix", ""}}));
         return std::vector<std::string>{"--email", email, "--code", code()};
       },
       "", "服务端没回 APP key —— 配置文件未改动"},
  };
  for (const auto& c : cases) {
    auto r = login(c.setup(), c.input);
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_TRUE(r.errHas(c.want)) << c.name << ": " << r.err;
    // Checked inside the loop so that a failure names the case that left a file behind.
    EXPECT_FALSE(fs::exists(cfgPath())) << c.name;
  }
  EXPECT_EQ(owner().first, "");
}

TEST_F(AuthTest, AKeyThatCannotBeStoredIsReportedWithHowToRevokeIt) {
  // An account id the configuration refuses (longer than a partition key may be).
  const std::string longID(30, 'x');
  cloud_.script("Auth.VerifyEmailOtp", fakes::Reply::Ok({{"token", "tok"}, {"account_uuid", longID}}));
  // Verification and creation both succeed here, so the server side is finished before the
  // configuration refuses the 30-character id. The user then has a key that exists in the cloud
  // but not on disk, which is why the error goes on to mention it.
  cloud_.script("AppSecret.Create", fakes::Reply::Ok({{"key", "vsk_minted_but_lost"}, {"key_prefix", "vsk_minted_b"}}));
  auto r = login({"--email", "l@example.com", "--code", "123456"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.errHas("auth.uid 过长")) << r.err;
  EXPECT_TRUE(r.errHas("。\n⚠️ 如果 `vostrelcli auth status` 看不到这把 key，说明它没能落盘")) << r.err;
  // The key is withheld even in this message, although it is stored nowhere locally.
  EXPECT_FALSE(r.errHas("vsk_minted_but_lost") || r.outHas("vsk_minted_but_lost"));
  EXPECT_FALSE(fs::exists(cfgPath()));
  EXPECT_EQ(owner().first, "");
}

TEST_F(AuthTest, LogoutKeepsTheRestOfTheFileAndStatusFollows) {
  // Neither needs the network or a configuration.
  auto none = run({"auth", "logout", "--db", db()});
  EXPECT_TRUE(none.outHas("本实例没有配置文件，已经是内测身份。")) << none.out;
  // Logging out with nothing to clear must not create a file.
  EXPECT_FALSE(fs::exists(cfgPath()));
  EXPECT_TRUE(run({"auth", "status", "--db", db()}).outHas("认证方式：内测身份（无配置文件）"));

  writeConfig("{ db_path: '" + db() + "', env: 'alpha', auth: { mode: 'appkey', uid: 'u1', key: 'vsk_0123456789abcdef' } }");
  // From here the runs carry no --db, so the database comes from db_path in the file just written.
  auto st = run({"auth", "status"});
  // The key has 20 characters and the first 12 are shown: vsk_ and the digits 0 to 7.
  EXPECT_TRUE(st.outHas("APP key ：vsk_01234567…\n")) << st.out << st.err;
  auto out = run({"auth", "logout"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_TRUE(out.outHas("✅ 已清除 APP key，回到内测身份。"));
  auto c = config();
  // Logout replaces only the auth part. The database path and the environment must come through
  // the rewrite unchanged.
  EXPECT_EQ(c.DBPath, db());
  EXPECT_EQ(c.Env, "alpha");
  EXPECT_EQ(c.Auth.Mode, "mock");
  EXPECT_EQ(c.Auth.UID, "");
  EXPECT_EQ(c.Auth.Key, "");
  // Searching the raw text also catches a key left outside the fields that the parser returns.
  EXPECT_EQ(cfgText().find("vsk_"), std::string::npos);
  auto after = run({"auth", "status"});
  // Fields without a value are printed with placeholders, so the layout keeps its three lines.
  EXPECT_TRUE(after.outHas("认证方式：mock\n身份 uid：-\nAPP key ：(无)\n")) << after.out;

  // A key shorter than the shown prefix is shown whole, still with the ellipsis.
  writeConfig("{ db_path: '" + db() + "', auth: { mode: 'appkey', uid: 'u1', key: 'vsk_abc' } }");
  EXPECT_TRUE(run({"auth", "status"}).outHas("APP key ：vsk_abc…\n"));
  // Covers the whole test: no logout or status above made a request.
  EXPECT_EQ(cloud_.count(), 0u);
}

TEST_F(AuthTest, GroupWithoutSubcommandPrintsItsHelp) {
  auto r = run({"auth"});
  // Asking for the group alone is not an error, so the exit code is 0.
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.outHas("auth 管理本实例以什么凭据与服务端说话。")) << r.out;
  EXPECT_TRUE(r.outHas("（**只显示密钥前 12 位**）"));
}

// The built binary on a pseudo-terminal: the prompts are answered as they appear.
struct TermRun {
  // Stays -1 when the process could not be started, and is -1 again when a signal ended it.
  int code = -1;
  std::string out;
};
// Starts the built binary with a pseudo-terminal as its terminal; `master` is the other end.
pid_t startOnTerminal(const std::string& home, const std::string& cloudURL, std::vector<std::string> args,
                      int& master) {
  // The program's path becomes argv[0], which execve below also uses as the file to run.
  args.insert(args.begin(), vostrel::testing::BuiltPath(VOSTRELCLI_PATH));
  const std::string homeVar = "HOME=" + home, baseVar = "VOSTREL_CLOUD_TEST_BASE=" + cloudURL;
  // The child gets the terminal as its standard input, output and error and as its controlling
  // terminal; the parent gets the master end. On failure -1 is returned to the caller and there is
  // no child. Otherwise the caller has to wait for the pid and close the master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The pointers refer to the strings in args, which must stay untouched until execve. The list
    // has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is built from nothing, so the developer's own HOME and settings do not reach
    // the tool. The cloud address goes in as a variable because the endpoint set in SetUp exists
    // only in the test process.
    char* envp[] = {const_cast<char*>(homeVar.c_str()), const_cast<char*>(baseVar.c_str()),
                    const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  return pid;
}

// Collects everything the tool prints and types one reply. After each read, answer gets all output
// so far, not just the new piece, so a prompt split over two reads is still recognised. It returns
// an empty string to keep waiting; its first other result is sent, and it is not called again.
TermRun onTerminal(const std::string& home, const std::string& cloudURL, std::vector<std::string> args,
                   const std::function<std::string(const std::string& seen)>& answer) {
  int master = -1;
  const pid_t pid = startOnTerminal(home, cloudURL, std::move(args), master);
  TermRun t;
  if (pid < 0) return t;
  bool answered = false;
  std::array<char, 4096> buf{};
  while (true) {
    const ssize_t n = ::read(master, buf.data(), buf.size());
    // On Linux, reading the master fails once the child side is fully closed, so an error here is
    // the normal end of the output, just like zero.
    if (n <= 0) break;
    t.out.append(buf.data(), static_cast<size_t>(n));
    if (!answered) {
      const std::string reply = answer(t.out);
      if (!reply.empty()) {
        answered = true;
        (void)!::write(master, reply.data(), reply.size());
      }
    }
  }
  // Waiting comes after the output has been drained. A child that fills the terminal's buffer
  // would block on writing and never exit if the wait came first.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  t.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}

TEST_F(AuthTest, OnATerminalTheCodeIsTypedAtThePromptAndTheKeyIsNotEchoed) {
  const std::string email = "t@example.com";
  const std::string acct = cloud_.state().addAccount(email);
  auto byEmail = onTerminal(home(), cloud_.url(), {"auth", "login", "--db", db(), "--email", email},
                            [&](const std::string& seen) {
                              // The code is looked up only once the prompt is visible, when the
                              // tool has already requested it.
                              return seen.find("验证码：") != std::string::npos
                                         ? cloud_.state().otpFor(email) + "\n"
                                         : std::string();
                            });
  ASSERT_EQ(byEmail.code, 0) << byEmail.out;
  EXPECT_NE(byEmail.out.find("✅ 已登录（账号 " + acct + "）"), std::string::npos) << byEmail.out;
  // The output shows only a prefix, so the full key for the second login is taken from the
  // configuration.
  const std::string key = config().Auth.Key;
  ASSERT_FALSE(key.empty());

  auto byKey = onTerminal(home(), cloud_.url(), {"auth", "login", "--db", db(), "--key", "-"},
                          [&](const std::string& seen) {
                            return seen.find("APP key：") != std::string::npos ? key + "\n" : std::string();
                          });
  ASSERT_EQ(byKey.code, 0) << byKey.out;
  EXPECT_NE(byKey.out.find("凭据：" + key.substr(0, 12) + "…"), std::string::npos) << byKey.out;
  // The terminal's echo and the tool's own output arrive in the same stream, so this one search
  // covers both.
  EXPECT_EQ(byKey.out.find(key), std::string::npos) << byKey.out;
}

// The hidden key read ended every way a user ends it: the terminal has its
// echo back afterwards, and a signal still ends the tool as it would have.
TEST_F(AuthTest, TheEchoComesBackHoweverTheHiddenKeyReadEnds) {
  struct Case {
    const char* name;
    std::string typed;  // sent once the prompt shows; empty: a signal instead
    // The signal that must end the tool, or 0 when it has to exit by itself.
    int signal;
  };
  // The typed bytes are control characters, which the terminal turns into a signal or an end of
  // input. SIGTERM and SIGHUP have no key and are sent straight to the process.
  const Case cases[] = {
      {"Ctrl-C", "\x03", SIGINT},
      {"SIGTERM", "", SIGTERM},
      {"SIGHUP", "", SIGHUP},
      {"Ctrl-\\", "\x1c", SIGQUIT},
      {"end of input", "\x04", 0},
  };
  for (const Case& c : cases) {
    int master = -1;
    const pid_t pid = startOnTerminal(home(), cloud_.url(), {"auth", "login", "--db", db(), "--key", "-"}, master);
    ASSERT_GT(pid, 0) << c.name;
    std::string seen;
    std::array<char, 4096> buf{};
    bool acted = false;
    while (true) {
      const ssize_t n = ::read(master, buf.data(), buf.size());
      if (n <= 0) break;
      seen.append(buf.data(), static_cast<size_t>(n));
      // The key or signal goes out once, and only after the prompt, so it arrives during the
      // hidden read and not during startup.
      if (!acted && seen.find("APP key：") != std::string::npos) {
        acted = true;
        termios during{};
        // On Linux the master end reports the settings shared with the child's side. The prompt is
        // already visible at this point, so the tool must turn echo off before it prints the
        // prompt.
        ASSERT_EQ(::tcgetattr(master, &during), 0) << c.name;
        EXPECT_EQ(during.c_lflag & ECHO, 0u) << c.name << ": the key is typed unseen";
        if (c.typed.empty()) {
          ::kill(pid, c.signal);
        } else {
          (void)!::write(master, c.typed.data(), c.typed.size());
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken after the process is gone and before the master is closed, so it shows the state in
    // which the tool left the terminal.
    termios after{};
    ASSERT_EQ(::tcgetattr(master, &after), 0) << c.name;
    ::close(master);
    // Without this, a tool that never reached the prompt would pass the echo check below, having
    // never turned echo off.
    EXPECT_TRUE(acted) << c.name << ": " << seen;
    EXPECT_NE(after.c_lflag & ECHO, 0u) << c.name << ": " << seen;
    if (c.signal) {
      // The process must really die from the signal. Catching it, restoring the echo and exiting
      // with an ordinary code is not enough, because the parent could not tell that a signal ended
      // it.
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name << ": " << seen;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    } else {
      // End of input is an ordinary failed read: the tool exits by itself with code 1 and its
      // usual message.
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
      EXPECT_NE(seen.find("读取 APP key 失败"), std::string::npos) << seen;
    }
  }
  EXPECT_FALSE(fs::exists(cfgPath())) << "nothing was signed in";
}

}  // namespace
}  // namespace vostrel::cli::testing
