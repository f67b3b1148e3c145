/*
 * Exercises reading and rewriting the configuration file on a real disk, inside a temporary folder
 * made for each fixture case and removed afterwards. The cases put a file in place, run Write,
 * loadForUpdate, StatusOf, ApplyAuth or ClearAuth on it, then look at the result from outside
 * through Read, Mode and Leftovers. They pin down that a rewrite appears in one step, keeps the
 * old file whole on failure, ends with mode 0600 and leaves no temporary file behind. Cases that
 * change a resource limit, a signal handler or HOME restore it themselves.
 */
#include "core/cliconfig/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vostrel::cliconfig {
namespace {

namespace fs = std::filesystem;

class CliConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cliconfig-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so tmpl has to be a writable string and
    // holds the real name only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner rights are given back first, since a folder without them cannot be emptied. The
    // error_code overloads report a failed clean-up through ec instead of throwing.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  std::string At(const std::string& rel) const { return (root_ / rel).string(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before chmod sets the exact mode; a mode given at creation would be narrowed by the umask.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Temporary files left in a folder.
  static std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      // The configuration's own name has no leading dot, so vostrel-cli.json5 is not counted.
      // Subfolders are not searched.
      if (name.starts_with(".vostrel-cli-")) out.push_back(name);
    }
    return out;
  }

  fs::path root_;
};

const char kCommented[] = R"(// 本实例的库；缺省 = ~/.vostrel/vostrel.db
{
  db_path: '/data/v.db',
  /* 服务端环境 */ env: 'prod',
  auth: {mode: 'appkey', uid: 'acct-1', key: 'vsk_0123456789abcdef',},
  unknown: true,
}
)";

// Exact bytes expected after kCommented is loaded and written: fixed key order, two-space indent,
// a final newline, and neither the comments nor the unknown key.
const char kWritten[] = R"({
  "db_path": "/data/v.db",
  "env": "prod",
  "auth": {
    "mode": "appkey",
    "uid": "acct-1",
    "key": "vsk_0123456789abcdef"
  }
}
)";

TEST_F(CliConfigFile, CommentedFileIsRewrittenAsPlainJsonWithMode0600) {
  const std::string path = At("vostrel-cli.json5");
  Put(path, kCommented, 0644);
  auto cfg = loadForUpdate(path);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->SourcePath(), path);
  // The empty path is enough because loadForUpdate recorded the path in the configuration.
  ASSERT_TRUE(Write(*cfg, "").has_value());
  EXPECT_EQ(Read(path), kWritten);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_TRUE(Leftovers(root_).empty());
}

TEST_F(CliConfigFile, WriteMakesMissingFoldersPrivateAndAdoptsThePath) {
  const std::string path = At("a/b/vostrel-cli.json5");
  Config cfg;
  cfg.Env = "alpha";
  ASSERT_TRUE(Write(cfg, path).has_value());
  // Write fills in the source path of the configuration it is given, so a later write needs no
  // path.
  EXPECT_EQ(cfg.SourcePath(), path);
  EXPECT_EQ(Mode(At("a")), 0700u);
  EXPECT_EQ(Mode(At("a/b")), 0700u);
  EXPECT_EQ(Mode(path), 0600u);
  auto back = loadForUpdate(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Env, "alpha");
}

TEST_F(CliConfigFile, WriteGoesToTheConfigurationsOwnPathFirst) {
  Config cfg;
  cfg.SetSourcePath(At("own.json5"));
  // The path argument is a fallback: a configuration that already has a source path ignores it.
  ASSERT_TRUE(Write(cfg, At("other.json5")).has_value());
  EXPECT_TRUE(fs::exists(At("own.json5")));
  EXPECT_FALSE(fs::exists(At("other.json5")));
}

TEST_F(CliConfigFile, WithoutAnyPathEveryOperationSaysSo) {
  Config cfg;
  auto w = Write(cfg, "");
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().message(), kNoPathMessage);
  EXPECT_EQ(StatusOf("").error().message(), kNoPathMessage);
  EXPECT_EQ(ApplyAuth("", "", "u", "k").error().message(), kNoPathMessage);
  EXPECT_EQ(ClearAuth("").error().message(), kNoPathMessage);
}

// A rename onto the link would replace the link by a plain file. The link and its target lie in
// different folders, so both are searched for leftovers.
TEST_F(CliConfigFile, SymbolicLinkKeepsBeingALinkAndItsTargetIsReplaced) {
  const std::string real = At("elsewhere/real.json5");
  const std::string link = At("cfg/vostrel-cli.json5");
  Put(real, "{env: 'alpha'}", 0644);
  fs::create_directories(At("cfg"));
  fs::create_symlink(real, link);
  auto cfg = loadForUpdate(link);
  ASSERT_TRUE(cfg.has_value());
  cfg->DBPath = "/x.db";
  ASSERT_TRUE(Write(*cfg, "").has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_NE(Read(real).find("\"db_path\": \"/x.db\""), std::string::npos);
  EXPECT_EQ(Mode(real), 0600u);
  EXPECT_TRUE(Leftovers(At("cfg")).empty());
  EXPECT_TRUE(Leftovers(At("elsewhere")).empty());
}

TEST_F(CliConfigFile, FailedRenameLeavesNoTemporaryFileAndTheTargetUntouched) {
  const std::string path = At("vostrel-cli.json5");
  fs::create_directories(path);  // a folder where the file should be
  Config cfg;
  // A file cannot be renamed over a folder, so the failure comes at the last step, when the
  // temporary file already exists and has to be removed.
  auto w = Write(cfg, path);
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().message().starts_with("写入配置文件失败: rename ")) << w.error().message();
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(Leftovers(root_).empty());
}

TEST_F(CliConfigFile, FailedWriteLeavesNoTemporaryFileAndTheOldFileWhole) {
  const std::string path = At("vostrel-cli.json5");
  Put(path, kWritten, 0600);
  Config cfg;
  cfg.DBPath = std::string(4096, 'x');
  // A file-size limit makes the write itself fail part-way.
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Lowering the soft limit alone leaves the hard limit in place, so the old value can be restored
  // without privileges. 64 bytes is far below the 4096 characters to be written.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto w = Write(cfg, path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are restored before the first check on w, because a failing ASSERT leaves
  // the function and later cases may share the process.
  std::signal(SIGXFSZ, oldSignal);
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().message().starts_with("写入配置文件失败: write ")) << w.error().message();
  EXPECT_EQ(Read(path), kWritten);
  EXPECT_TRUE(Leftovers(root_).empty());
}

TEST_F(CliConfigFile, FolderThatCannotBeMadeIsReported) {
  Put(At("plain"), "x");
  Config cfg;
  auto w = Write(cfg, At("plain/sub/vostrel-cli.json5"));
  ASSERT_FALSE(w.has_value());
  // The message names the plain file that blocks the path, not the folder sub below it.
  EXPECT_EQ(w.error().message(), "创建配置目录失败: mkdir " + At("plain") + ": not a directory");
}

TEST_F(CliConfigFile, UnwritableFolderFailsBeforeAnythingIsWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::string path = At("ro/vostrel-cli.json5");
  Put(path, kWritten, 0600);
  ::chmod(At("ro").c_str(), 0500);
  Config cfg;
  auto w = Write(cfg, path);
  ::chmod(At("ro").c_str(), 0700);
  // The rights came back before this check: TearDown widens root_ alone, and a 0500 folder ro
  // would keep its file from being removed.
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().message().starts_with("创建临时文件失败: open ")) << w.error().message();
  EXPECT_EQ(Read(path), kWritten);
}

TEST_F(CliConfigFile, ConcurrentWritersNeverShowAReaderHalfAFile) {
  const std::string path = At("vostrel-cli.json5");
  Config a;
  a.DBPath = std::string(3000, 'a');
  Config b;
  b.DBPath = std::string(3000, 'b');
  // The file must exist before the reader starts, since a missing file loads as an empty
  // configuration, whose DBPath would match neither text and count as a failure.
  ASSERT_TRUE(Write(a, path).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // Takes its configuration by value because Write changes the source path; a and b stay unchanged
  // while the reader compares against them. Failures are counted here and checked on the main
  // thread.
  auto writer = [&](Config cfg) {
    for (int i = 0; i < 100; ++i)
      if (!Write(cfg, path)) ++failures;
  };
  std::thread reader([&] {
    while (!stop) {
      auto got = loadForUpdate(path);
      if (!got || (got->DBPath != a.DBPath && got->DBPath != b.DBPath)) ++failures;
    }
  });
  std::thread w1(writer, a), w2(writer, b);
  w1.join();
  w2.join();
  // Set after both writers are joined, so the reader keeps going while they work, and before
  // reader.join(), which would otherwise never return.
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(Leftovers(root_).empty());
}

TEST_F(CliConfigFile, LoadForUpdateOfAMissingFileIsEmptyWithThatPath) {
  auto cfg = loadForUpdate(At("none.json5"));
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->SourcePath(), At("none.json5"));
  EXPECT_EQ(cfg->DBPath, "");
  EXPECT_FALSE(fs::exists(At("none.json5")));
}

TEST_F(CliConfigFile, LoadForUpdateReportsReadAndParseFailuresWithThePath) {
  fs::create_directories(At("dir.json5"));
  auto unreadable = loadForUpdate(At("dir.json5"));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message(),
            "读取配置文件失败: " + At("dir.json5") + "\n  read " + At("dir.json5") + ": is a directory");

  Put(At("bad.json5"), "{\n  env: 'prod'\n  db_path: 'x'\n}");
  auto bad = loadForUpdate(At("bad.json5"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "解析配置文件失败: " + At("bad.json5") + "\n  line 3, column 3: 'd', expected ',' or '}'");

  Put(At("invalid.json5"), "{auth: {mode: 'root'}}");
  EXPECT_TRUE(loadForUpdate(At("invalid.json5")).has_value()) << "loading for a rewrite does not validate";
}

TEST_F(CliConfigFile, StatusOfReportsTheLoginWithoutTheKey) {
  auto none = StatusOf(At("none.json5"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Path, At("none.json5"));
  EXPECT_EQ(none->Mode, "");
  EXPECT_EQ(none->UID, "");
  EXPECT_EQ(none->Env, "");
  EXPECT_FALSE(none->HasKey);
  EXPECT_EQ(none->KeyPrefix, "");

  Put(At("short.json5"), "{env: 'prod', auth: {mode: 'appkey', uid: 'u', key: 'vsk_abcd'}}");
  auto shortKey = StatusOf(At("short.json5"));
  ASSERT_TRUE(shortKey.has_value());
  EXPECT_EQ(shortKey->Mode, "appkey");
  EXPECT_EQ(shortKey->UID, "u");
  EXPECT_EQ(shortKey->Env, "prod");
  EXPECT_TRUE(shortKey->HasKey);
  EXPECT_EQ(shortKey->KeyPrefix, "vsk_abcd");

  Put(At("long.json5"), "{auth: {mode: 'appkey', uid: 'u', key: 'vsk_0123456789abcdef'}}");
  // The 20-character key is cut to its first 12: vsk_ and eight more.
  EXPECT_EQ(StatusOf(At("long.json5"))->KeyPrefix, "vsk_01234567");
}

TEST_F(CliConfigFile, ApplyAuthStoresAnAppKeyLogin) {
  const std::string path = At("cfg/vostrel-cli.json5");
  Put(path, "{db_path: '/d.db', env: 'alpha', auth: {mode: 'mock'}}");
  auto got = ApplyAuth(path, "prod", "acct-1", "vsk_new");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, path);
  auto cfg = loadForUpdate(path);
  EXPECT_EQ(cfg->DBPath, "/d.db");
  EXPECT_EQ(cfg->Env, "prod");
  EXPECT_EQ(cfg->Auth.Mode, "appkey");
  EXPECT_EQ(cfg->Auth.UID, "acct-1");
  EXPECT_EQ(cfg->Auth.Key, "vsk_new");
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(CliConfigFile, ApplyAuthWithEmptyKeyAndEnvKeepsTheStoredOnes) {
  const std::string path = At("vostrel-cli.json5");
  Put(path, kWritten);
  // An empty env or key means keep what is stored, whereas the uid is replaced.
  ASSERT_TRUE(ApplyAuth(path, "", "acct-2", "").has_value());
  auto cfg = loadForUpdate(path);
  EXPECT_EQ(cfg->Env, "prod");
  EXPECT_EQ(cfg->Auth.UID, "acct-2");
  EXPECT_EQ(cfg->Auth.Key, "vsk_0123456789abcdef");
}

// The four refusals run against the same file, and one comparison at the end shows that none of
// them changed a byte.
TEST_F(CliConfigFile, ApplyAuthRefusalsWriteNothing) {
  const std::string path = At("vostrel-cli.json5");
  const std::string before = "{env: 'alpha', auth: {mode: 'mock', uid: 'u'}}";
  Put(path, before);

  auto noKey = ApplyAuth(path, "", "acct", "");
  ASSERT_FALSE(noKey.has_value());
  EXPECT_EQ(noKey.error().message(), "配置文件 " + path + " 里没有可沿用的 auth.key：请提供密钥");

  auto badEnv = ApplyAuth(path, "beta", "acct", "vsk_k");
  ASSERT_FALSE(badEnv.has_value());
  EXPECT_EQ(badEnv.error().message(), "配置文件 " + path + " 的 env \"beta\" 不认识: 未识别的运行环境");
  EXPECT_TRUE(badEnv.error().is(ErrUnknownFlavor));

  auto noUid = ApplyAuth(path, "", "", "vsk_k");
  ASSERT_FALSE(noUid.has_value());
  EXPECT_TRUE(noUid.error().message().find("必须同时写 auth.uid") != std::string::npos) << noUid.error().message();

  auto longUid = ApplyAuth(path, "", std::string(22, 'u'), "vsk_k");
  ASSERT_FALSE(longUid.has_value());
  EXPECT_TRUE(longUid.error().message().find("过长（22 个字符 > 21）") != std::string::npos);

  EXPECT_EQ(Read(path), before);
  EXPECT_TRUE(Leftovers(root_).empty());
}

TEST_F(CliConfigFile, ApplyAuthOnAMissingFileNeedsAKey) {
  const std::string path = At("new/vostrel-cli.json5");
  EXPECT_FALSE(ApplyAuth(path, "", "acct", "").has_value());
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(ApplyAuth(path, "", "acct", "vsk_k").has_value());
  EXPECT_EQ(loadForUpdate(path)->Auth.Key, "vsk_k");
}

TEST_F(CliConfigFile, ClearAuthKeepsLibraryAndEnvironment) {
  const std::string path = At("vostrel-cli.json5");
  Put(path, kCommented);
  auto got = ClearAuth(path);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, path);
  // The key entry disappears, while mode and uid stay as empty strings, the same text EncodeConfig
  // gives for an empty login. The unknown key of kCommented is lost here as well.
  EXPECT_EQ(Read(path), R"({
  "db_path": "/data/v.db",
  "env": "prod",
  "auth": {
    "mode": "",
    "uid": ""
  }
}
)");
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(CliConfigFile, ClearAuthOfAMissingFileCreatesNothing) {
  const std::string path = At("sub/vostrel-cli.json5");
  auto got = ClearAuth(path);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, path);
  EXPECT_FALSE(fs::exists(At("sub")));
}

TEST_F(CliConfigFile, ClearAuthReportsAStatusThatCannotBeRead) {
  // Here plain is a file, so the lookup fails with "not a directory" rather than "no such file". A
  // missing file lets ClearAuth succeed with nothing to do; this failure does not.
  Put(At("plain"), "x");
  const std::string path = At("plain/vostrel-cli.json5");
  auto got = ClearAuth(path);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "读取配置文件失败: " + path + "\n  stat " + path + ": not a directory");
}

TEST(CliConfigDefaultPath, LivesUnderTheHomeFolderOrIsEmpty) {
  const char* saved = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards saved is tested for
  // null and not read through.
  std::string keep = saved ? saved : "";
  ::setenv("HOME", "/home/someone/", 1);
  EXPECT_EQ(DefaultPath(), "/home/someone/.config/vostrel-cli.json5");
  ::unsetenv("HOME");
  EXPECT_EQ(DefaultPath(), "");
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace vostrel::cliconfig
