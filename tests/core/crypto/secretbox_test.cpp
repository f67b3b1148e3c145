/*
 * Checks how SecretBox seals and opens text with a key kept in a file of the user's config folder.
 * Seal creates the key file when there is none, while Open leaves a missing one missing. Separate
 * boxes share nothing but that file, which is how the tests stand in for several programs. The
 * fixture redirects HOME and XDG_CONFIG_HOME, and as these belong to the whole process, the tests
 * cannot run side by side inside one.
 */
#include "core/crypto/secretbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace vostrel::crypto {
namespace {

namespace fs = std::filesystem;

// Keeps the nine permission bits. A path that cannot be read gives 0, which fails the comparisons
// with 0600 and 0700 below.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A throw-away HOME (and no XDG_CONFIG_HOME) for the length of a test.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vostrel-home-XXXXXX").string();
    // If this fails, TearDown still runs, with an empty home_ and nothing in saved_ to restore.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    // Both old values must be recorded before the changes below overwrite them.
    save("HOME");
    save("XDG_CONFIG_HOME");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // An empty optional means the variable was not set at all, so it is removed again rather
      // than set to an empty text.
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // Copies the text, because the pointer from getenv may no longer hold after a later setenv.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TempHome, TheKeyLivesInAPrivateFileOfThePrivateConfigFolder) {
  const std::string path = DefaultKeyPath();
  EXPECT_EQ(path, (home_ / ".config/vostrel/keys/secrets.key").string());
  SecretBox box(path);
  EXPECT_FALSE(fs::exists(path)) << "no key before the first seal";

  auto sealed = box.Seal("account_session", R"({"token":"t0p"})");
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_TRUE(sealed->starts_with("enc:v1:"));
  EXPECT_EQ(sealed->find("t0p"), std::string::npos);
  EXPECT_EQ(fs::file_size(path), 32u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(home_ / ".config/vostrel/keys"), 0700u);
  EXPECT_EQ(ModeOf(home_ / ".config/vostrel"), 0700u);
  for (const auto& e : fs::directory_iterator(home_ / ".config/vostrel/keys"))
    EXPECT_EQ(e.path().filename(), "secrets.key") << "no temporary file stays";

  // Another program with its own box reads the same key.
  SecretBox other(DefaultKeyPath());
  auto opened = other.Open("account_session", *sealed);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->value, R"({"token":"t0p"})");
  EXPECT_FALSE(opened->legacy);
}

TEST_F(TempHome, TheConfigFolderFollowsXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", (home_ / "xdg").c_str(), 1);
  EXPECT_EQ(DefaultKeyPath(), (home_ / "xdg/vostrel/keys/secrets.key").string());
  // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(DefaultKeyPath(), (home_ / ".config/vostrel/keys/secrets.key").string());
  // With neither variable set no key folder can be derived, and Seal must report ErrNoKey rather
  // than choose some other place. TearDown brings both back.
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultKeyPath(), "");
  SecretBox nowhere(DefaultKeyPath());
  auto r = nowhere.Seal("ai.api_key", "sk");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNoKey));
}

TEST_F(TempHome, PlainValuesOfOlderReleasesReadAsLegacyWithoutMakingAKey) {
  SecretBox box(DefaultKeyPath());
  // Text without the enc:v1: prefix comes back unchanged and marked legacy, which needs no key.
  auto opened = box.Open("ai.api_key", "sk-plain");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->value, "sk-plain");
  EXPECT_TRUE(opened->legacy);
  EXPECT_FALSE(fs::exists(DefaultKeyPath()));
}

TEST_F(TempHome, SealedValuesOpenOnlyUnderTheirKeyAndPurpose) {
  SecretBox box(DefaultKeyPath());
  auto sealed = box.Seal("app_secret_local", "secret");
  ASSERT_TRUE(sealed);
  EXPECT_NE(*box.Seal("app_secret_local", "secret"), *sealed) << "a fresh nonce each time";

  std::string flipped = *sealed;
  // A character well inside the text: every one of its bits counts.
  char& c = flipped[kSealedPrefix.size() + 20];
  // Picks a letter that differs from the present one, so the text really changes whatever the
  // nonce made of it. c refers into flipped, so this must come before the table copies it.
  c = c == 'A' ? 'B' : 'A';
  // An altered text, a sound text under another purpose, and two prefixed texts that Seal did not
  // make. The key is present for all four, so the error is ErrUnsealFailed and not ErrNoKey.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"app_secret_local", flipped},
      {"account_session", *sealed},
      {"app_secret_local", "enc:v1:%%%"},
      {"app_secret_local", "enc:v1:QUJD"},
  };
  for (const auto& [purpose, text] : bad) {
    auto r = box.Open(purpose, text);
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().is(ErrUnsealFailed)) << r.error().message();
  }

  // Without its key a sealed value stays closed: there is no fallback key.
  fs::remove(DefaultKeyPath());
  // A new box has to look for the file itself. Open must not make a new key here, as that could
  // not open the old text.
  SecretBox fresh(DefaultKeyPath());
  auto r = fresh.Open("app_secret_local", *sealed);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNoKey));
  EXPECT_FALSE(fs::exists(DefaultKeyPath()));
}

TEST_F(TempHome, ADamagedKeyFileIsRefusedNotReplaced) {
  // Made by hand because ofstream does not create folders.
  fs::create_directories(home_ / ".config/vostrel/keys");
  // The temporary stream closes at the end of the statement, so the five bytes are on disk before
  // Seal looks.
  std::ofstream(DefaultKeyPath()) << "short";
  SecretBox box(DefaultKeyPath());
  auto r = box.Seal("ai.api_key", "sk");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNoKey));
  EXPECT_EQ(fs::file_size(DefaultKeyPath()), 5u);
}

TEST_F(TempHome, ProgramsRacingForTheFirstKeyShareOne) {
  // Sized beforehand, so each thread writes its own element without a lock or a reallocation.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sealed.size(); ++i)
    threads.emplace_back([&, i] {
      SecretBox box(DefaultKeyPath());
      sealed[i] = box.Seal("ai.api_key", "sk-" + std::to_string(i)).value_or("");
    });
  for (auto& t : threads) t.join();
  // One box with the key that ended up on disk must open all eight texts; had a thread sealed with
  // a key that lost the race, its text would fail here.
  SecretBox reader(DefaultKeyPath());
  for (size_t i = 0; i < sealed.size(); ++i) {
    auto opened = reader.Open("ai.api_key", sealed[i]);
    ASSERT_TRUE(opened) << i;
    EXPECT_EQ(opened->value, "sk-" + std::to_string(i));
  }
}

}  // namespace
}  // namespace vostrel::crypto
