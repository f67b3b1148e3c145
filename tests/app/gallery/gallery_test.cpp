#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/theme.h"
#include "tests/support/built_path.h"

namespace vostrel::app {
namespace {

// Code points that join or vary others and draw nothing of their own.
bool drawsNothing(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == '\n' || c == '\t' || c == ' ' || c == 0x3000 ||
         c == 0x2029 || c == 0x2028 || c == 0x00A0;
}

bool oneFlatColour(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

// Runs the gallery into `folder`; `only` names the pictures (all when empty).
bool runGallery(const QString& folder, const QStringList& only = {}) {
  QProcess gallery;
  gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(
      "LSAN_OPTIONS",
      QStringLiteral("suppressions=%1").arg(QString::fromStdString(vostrel::testing::BuiltPath(VOSTREL_GALLERY_LSAN))));
  gallery.setProcessEnvironment(env);
  gallery.start(QString::fromStdString(vostrel::testing::BuiltPath(VOSTREL_UI_GALLERY)), QStringList{folder} + only);
  // A hang guard only: the gallery starts the real core and seeds it, slow on a loaded machine.
  return gallery.waitForFinished(1'500'000) && gallery.exitStatus() == QProcess::NormalExit && gallery.exitCode() == 0;
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The whole gallery is rendered once for every test here (it is the slow part).
class Gallery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    whole_ = new QTemporaryDir();
    rendered_ = whole_->isValid() && runGallery(whole_->path());
  }
  static void TearDownTestSuite() {
    delete whole_;
    whole_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(rendered_) << "the whole gallery did not render"; }

  static inline QTemporaryDir* whole_ = nullptr;
  static inline bool rendered_ = false;
};

TEST_F(Gallery, EveryPictureIsWrittenDrawnAndCoveredByTheThemeFonts) {
  QTemporaryDir& out = *whole_;

  std::vector<QRawFont> fonts;
  for (const QString& family : theme::fontFamilies()) {
    QFont f(family);
    f.setPixelSize(16);
    QRawFont raw = QRawFont::fromFont(f);
    if (raw.isValid() && raw.familyName() == family) fonts.push_back(raw);
  }
  ASSERT_GE(fonts.size(), 3u) << "the theme's fonts are not installed";

  const QStringList pngs = QDir(out.path()).entryList({"*.png"}, QDir::Files);
  EXPECT_GE(pngs.size(), 38);
  for (const QString& name : pngs) {
    const QImage image(out.filePath(name));
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_FALSE(oneFlatColour(image)) << name.toStdString();
    QFile texts(out.filePath(QString(name).replace(".png", ".txt")));
    ASSERT_TRUE(texts.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString shown = QString::fromUtf8(texts.readAll());
    // A route nobody registered shows a placeholder instead of its screen.
    EXPECT_FALSE(shown.contains(QStringLiteral("这一页正在开发中")) || shown.contains(QStringLiteral("页面即将提供")))
        << name.toStdString() << " shows a placeholder";
    for (char32_t c : shown.toUcs4()) {
      if (drawsNothing(c)) continue;
      bool covered = false;
      for (const QRawFont& f : fonts) covered = covered || f.supportsCharacter(c);
      EXPECT_TRUE(covered) << name.toStdString() << ": U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  // The shared widgets' pictures are at ratio 2.
  const QImage island(out.filePath("island-running.png"));
  EXPECT_EQ(island.size(), QSize(640, 128));
  // The shell's pictures are its window, 420 × 560, at ratio 2; the planner's screens are its
  // window as it opens, 1100 × 720, and each main tab once more on a large desktop, 1600 × 1000.
  EXPECT_EQ(QImage(out.filePath("settings-tab.png")).size(), QSize(840, 1120));
  for (const char* tab : {"cockpit", "tasks", "chat", "profile"}) {
    const QString name = QStringLiteral("main-tab-%1").arg(tab);
    EXPECT_EQ(QImage(out.filePath(name + ".png")).size(), QSize(2200, 1440)) << tab;
    EXPECT_EQ(QImage(out.filePath(name + "-large.png")).size(), QSize(3200, 2000)) << tab;
  }
  for (const char* screen : {"tasks-inbox", "chat-empty", "task_detail-leaf", "sync_detail-push", "cockpit-loaded", "restore-report",
                             "settings", "account-detail", "edit-task-leaf", "nav_log-stats-loaded"}) {
    EXPECT_EQ(QImage(out.filePath(QString::fromUtf8(screen) + ".png")).size(), QSize(2200, 1440)) << screen;
  }
  // The warning shows once the tool probes answered, not when some number of events went by.
  const QString warning = QString::fromUtf8(bytesOf(out.filePath("settings-tab-path-warning.txt")));
  EXPECT_TRUE(warning.contains(QStringLiteral("不在 PATH 中"))) << warning.toStdString();
  const QString settings = QString::fromUtf8(bytesOf(out.filePath("settings-tab.txt")));
  EXPECT_FALSE(settings.contains(QStringLiteral("不在 PATH 中")));
  EXPECT_TRUE(settings.contains(QStringLiteral("128 个任务"))) << settings.toStdString();
  // Each picture shows the state it is named for: the focused editor shows its focus, a leaf's
  // level lists no task, not even its siblings.
  EXPECT_NE(bytesOf(out.filePath("editor-focused-pills.png")), bytesOf(out.filePath("editor-idle.png")));
  const QString leafLevel = QString::fromUtf8(bytesOf(out.filePath("tasks-no-children.txt")));
  ASSERT_FALSE(leafLevel.isEmpty());
  EXPECT_TRUE(leafLevel.contains(QStringLiteral("暂无子任务"))) << leafLevel.toStdString();
  EXPECT_FALSE(leafLevel.contains(QStringLiteral("评审会议纪要"))) << leafLevel.toStdString();
  // Every date comes from the gallery's own day, whatever day the machine says it is.
  const QString cockpit = QString::fromUtf8(bytesOf(out.filePath("cockpit-loaded.txt")));
  EXPECT_TRUE(cockpit.contains(QStringLiteral("12月15日 周二"))) << cockpit.toStdString();
  // The long list shows its 10,000 tasks scrolled to task #5000, far from the first rows.
  const QString rows = QString::fromUtf8(bytesOf(out.filePath("tasks-row-5000.txt")));
  EXPECT_TRUE(rows.contains(QStringLiteral("10000")) && rows.contains(QStringLiteral("任务49-98")))
      << rows.toStdString();
  EXPECT_FALSE(rows.contains(QStringLiteral("任务0-0"))) << rows.toStdString();
  // The statistics tabs over the logs the core's own flows filled show records, not their empty
  // texts; the response-time ranking names the scenes the chat and the writing aids ran.
  const struct {
    const char* shot;
    std::vector<const char*> shows;
  } loaded[] = {
      {"ai_rt-stats-loaded", {"聊天", "润色", "分支名"}},
      {"ai_rt-detail-loaded", {"场景"}},
      {"balance-stats-loaded", {}},
      {"balance-detail-loaded", {"余额"}},
      {"upload-stats-loaded", {}},
      {"upload-detail-loaded", {"大小"}},
  };
  for (const auto& c : loaded) {
    const QString text = QString::fromUtf8(bytesOf(out.filePath(QString::fromUtf8(c.shot) + ".txt")));
    ASSERT_FALSE(text.isEmpty()) << c.shot;
    EXPECT_FALSE(text.contains(QStringLiteral("暂无"))) << c.shot << ": " << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("加载失败"))) << c.shot << ": " << text.toStdString();
    for (const char* shown : c.shows) EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << c.shot << ": " << shown;
  }
}

// Where a colour emoji may show: `emoji` in the pictures `shots` names. A name ending in "-" stands
// for every picture of that screen or widget, any other name for that one picture.
struct EmojiPlace {
  const char* what;
  std::u32string emoji;
  QStringList shots;
};

bool inShots(const QStringList& shots, const QString& picture) {
  return std::ranges::any_of(shots,
                             [&](const QString& s) { return s.endsWith('-') ? picture.startsWith(s) : picture == s; });
}

// The emoji the product's own texts carry, with the pictures of the places that show them; every
// other icon is a line icon.
const std::vector<EmojiPlace>& quotedPlaces() {
  static const QStringList modelSettings{"settings-balance", "settings-dirty", "settings-failed",
                                         "settings-leave_dialog", "settings-picker"};
  static const QStringList cockpit{"cockpit-", "main-tab-cockpit", "main-tab-cockpit-large"};
  static const QStringList tasks{"tasks-", "main-tab-tasks", "main-tab-tasks-large"};
  static const QStringList withComments{"comments-", "edit-task-", "task_detail-", "teammate-edit-"};
  static const std::vector<EmojiPlace> places{
      {"the tip banner's bulb",
       U"\U0001F4A1",
       {"banner-tip", "banner-tip-single", "main-tab-chat", "main-tab-chat-large", "tasks-", "main-tab-tasks",
        "main-tab-tasks-large", "tag-sheet-", "teammate-picker-"}},
      {"the draft banners' note", U"\U0001F4DD", {"banner-draft", "editor-banner"}},
      {"the tasks header's date chip", U"\U0001F4C5", {"tasks-date-chip"}},
      {"the active filters' chips", U"\U0001F4C5\u2B50", QStringList(tasks) << "filter-tags"},
      {"the filter sheet's marks and chips", U"\u2611\u2B50\U0001F3F7\U0001F600", {"filter-sheet-"}},
      {"the cockpit's cards, charts and usage badge",
       U"\U0001F680\U0001F501\U0001F3F7\U0001F916\U0001F4CA\u2795\U0001F4C8", cockpit},
      {"the comment section's header and marks", U"\U0001F4AC\u270F\U0001F5D1", withComments},
      {"the comment toggle", U"\U0001F4AC", {"edit-task-", "task_detail-"}},
      {"the change log's header and copy mark",
       U"\U0001F4CB",
       {"change_log", "change_log-loading", "edit-task-", "task_detail-", "tag-edit-", "teammate-edit-"}},
      {"the task count cards", U"\U0001F464\U0001F4AC", {"teammate-edit-", "teammate-stat-cards"}},
      {"the tag's task count card", U"\U0001F3F7", {"tag-edit-", "teammate-stat-cards"}},
      {"the description toolbar's polish", U"\u2728", {"teammate-edit-remark-preview"}},
      {"the polish sheet's title", U"\u2728", {"polish-"}},
      {"the model settings' card, key note and scenes",
       U"\U0001F916\U0001F512\U0001F4AC\U0001F3F7\u2728\U0001F33F\U0001F4CA", modelSettings},
      {"the chat's copy action", U"\U0001F4CB", {"chat-selection"}},
      {"the chat's file chip and file card", U"\U0001F4C4", {"chat-file"}},
      {"the chat's analysis box", U"\U0001F916", {"chat-analysis", "chat-analysis_open"}},
      {"the share image's header", U"\U0001F4C4", {"share-card-default", "chat-share_card"}},
      {"the delete actions of selections", U"\U0001F5D1", {"history-", "msgbox-select"}},
  };
  return places;
}

// The emoji of the seeded tasks, tags and answers, where they show: content, not icons.
const std::vector<EmojiPlace>& seededPlaces() {
  static const std::vector<EmojiPlace> places{
      {"the overdue tasks' emoji", U"\U0001F3AF\U0001F525\U0001F4CA", {"overdue-face-"}},
      {"the edited task's emoji", U"\U0001F4E6\U0001F525", {"edit-task-hold-ring", "edit-task-leaf"}},
      {"a reviewed task's emoji", U"\U0001F4DD", {"review-"}},
      {"the tags' emoji in the cockpit",
       U"\U0001F5E3\U0001F95A",
       {"cockpit-", "main-tab-cockpit", "main-tab-cockpit-large"}},
      {"a task title's emoji", U"\U0001F4CA", {"task-picker-recents", "task-picker-reference"}},
      {"a task title's emoji", U"\U0001F4C4", {"sheet", "snackbar", "theme"}},
      {"the assistant's answer", U"\U0001F4CB", {"chat-analysis", "chat-analysis_open"}},
  };
  return places;
}

// A character counts as a colour emoji where the theme's chain hands it to the emoji face: the first
// face of the chain that has it is that one.
class ColourFaces {
 public:
  ColourFaces() {
    for (const QString& family : theme::fontFamilies()) {
      QFont f(family);
      f.setPixelSize(16);
      faces_.push_back({family, QRawFont::fromFont(f)});
    }
  }
  bool installed(const QString& family) const {
    return std::ranges::any_of(faces_, [&](const auto& f) {
      return f.first == family && f.second.isValid() && f.second.familyName() == family;
    });
  }
  bool drawsInColour(char32_t c) {
    if (drawsNothing(c) || c < 0x80) return false;
    const auto known = colour_.find(c);
    if (known != colour_.end()) return known->second;
    bool colour = false;
    for (const auto& [family, raw] : faces_) {
      if (raw.isValid() && raw.familyName() == family && raw.supportsCharacter(c)) {
        colour = family == kEmojiFace;
        break;
      }
    }
    colour_.emplace(c, colour);
    return colour;
  }

  static inline const QString kEmojiFace = QStringLiteral("Noto Color Emoji");

 private:
  std::vector<std::pair<QString, QRawFont>> faces_;
  std::map<char32_t, bool> colour_;
};

TEST(GalleryEmoji, TheChainDrawsTheseInColourAndTheseInLine) {
  ColourFaces faces;
  ASSERT_TRUE(faces.installed(ColourFaces::kEmojiFace)) << "the emoji face is not installed";
  const struct {
    char32_t c;
    bool colour;
  } cases[] = {
      {U'\U0001F4A1', true}, {U'\u23F8', true},  {U'\u26A1', true},  {U'\u2795', true},
      {U'\u2728', true},     {U'\u2B50', true},  {U'\u2611', true},  {U'\u270F', true},
      {U'\u2713', false},    {U'\u2715', false}, {U'\u2605', false}, {U'\u25B6', false},
      {U'\u26A0', false},    {U'\uFE0F', false}, {U'A', false},      {U'任', false},
  };
  for (const auto& c : cases) EXPECT_EQ(faces.drawsInColour(c.c), c.colour) << "U+" << std::hex << unsigned(c.c);
}

// Colour emoji stand in the interface only where the product's own texts carry them; the seeded
// tasks' and tags' emoji show where those do. Every allowance is used, so a place that stops showing
// its emoji leaves the list too.
TEST_F(Gallery, ColourEmojiShowOnlyWhereTheProductQuotesThem) {
  ColourFaces faces;
  ASSERT_TRUE(faces.installed(ColourFaces::kEmojiFace)) << "the emoji face is not installed";
  std::vector<const EmojiPlace*> places;
  for (const auto* list : {&quotedPlaces(), &seededPlaces()}) {
    for (const EmojiPlace& p : *list) places.push_back(&p);
  }
  std::map<std::pair<const EmojiPlace*, char32_t>, int> used;
  const QDir out(whole_->path());
  for (const QString& file : out.entryList({"*.txt"}, QDir::Files)) {
    const QString name = file.chopped(4);
    // The emoji picker offers the product's list of emoji itself.
    if (name == "tag-sheet-emoji") continue;
    std::set<char32_t> shown;
    for (char32_t c : QString::fromUtf8(bytesOf(out.filePath(file))).toUcs4()) {
      if (faces.drawsInColour(c)) shown.insert(c);
    }
    for (char32_t c : shown) {
      bool allowed = false;
      for (const EmojiPlace* p : places) {
        if (p->emoji.find(c) == std::u32string::npos || !inShots(p->shots, name)) continue;
        allowed = true;
        used[{p, c}] += 1;
      }
      EXPECT_TRUE(allowed) << name.toStdString() << " shows U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  for (const EmojiPlace* p : places) {
    for (char32_t c : p->emoji) {
      EXPECT_TRUE(used.contains({p, c})) << p->what << ": no picture shows U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

// The busy and retry controls a picture shows, one a line (see the gallery's forms files).
QStringList formsOf(const QDir& out, const QString& name) {
  return QString::fromUtf8(bytesOf(out.filePath(name + ".forms"))).split('\n', Qt::SkipEmptyParts);
}

bool startsWithAny(const QString& name, const QStringList& prefixes) {
  return std::ranges::any_of(prefixes, [&](const QString& prefix) { return name.startsWith(prefix); });
}

// Work under way turns the one drawn spinner, once; a bar without a value shows only where the
// product draws one (the sync detail's pull, the first upload without a total, the archive run, the
// debug package being packed).
TEST_F(Gallery, BusyTurnsTheOneSpinnerUnlessTheProductDrawsABar) {
  const QStringList barsIn{"sync_detail-", "banner-seed-", "tasks-seed-banner", "task_archive-", "dev-upload_"};
  const QDir out(whole_->path());
  for (const QString& file : out.entryList({"*.forms"}, QDir::Files)) {
    const QString name = file.chopped(6);
    for (const QString& form : formsOf(out, name)) {
      if (form.startsWith("bar ")) {
        EXPECT_TRUE(startsWithAny(name, barsIn)) << name.toStdString() << ": " << form.toStdString();
      }
    }
  }
  const struct {
    const char* shot;
    const char* spinner;
  } busy[] = {
      {"migration-migrating", "migrationProgress"}, {"startup-failure-retrying", "buttonBusy"},
      {"user-tab-loading", "loading"},              {"comments-loading", "commentLoading"},
      {"change_log-loading", "changeLogLoading"},   {"tags-loading", "tagSpinner"},
      {"input-bar-busy", "buttonBusy"},
  };
  for (const auto& b : busy) {
    const QStringList forms = formsOf(out, QString::fromUtf8(b.shot));
    EXPECT_EQ(forms.count(QStringLiteral("spinner ") + QString::fromUtf8(b.spinner)), 1) << b.shot;
    EXPECT_FALSE(std::ranges::any_of(forms, [](const QString& f) { return f.startsWith("bar "); })) << b.shot;
  }
}

// A failure where content should be offers the error line's one outlined "重试"; a retry of a
// screen's own shows only where the product writes it: the start-up failure's filled button, the
// first upload's banner, the polish and tag sheets, the purge job's line, the members and tag rows,
// the sync detail's failure block and the user tab's text button.
TEST_F(Gallery, RetryIsTheErrorLinesUnlessTheProductWritesItsOwn) {
  const QStringList ownIn{"startup-failure-", "banner-seed-", "tasks-seed-banner", "polish-", "tags-",
                          "data_usage-job_", "member-hints-", "tag-edit-members-", "teammate-edit-tags-",
                          "sync_detail-", "user-tab-"};
  const QDir out(whole_->path());
  for (const QString& file : out.entryList({"*.forms"}, QDir::Files)) {
    const QString name = file.chopped(6);
    for (const QString& form : formsOf(out, name)) {
      if (!form.startsWith("retry ")) continue;
      if (form.endsWith(" shared")) {
        EXPECT_TRUE(form.contains(" outlined ")) << name.toStdString() << ": " << form.toStdString();
      } else {
        EXPECT_TRUE(startsWithAny(name, ownIn)) << name.toStdString() << ": " << form.toStdString();
      }
    }
  }
  for (const char* shot :
       {"comments-failed", "stats-list-error", "cockpit-failed", "client_devices-failed", "data_usage-error"}) {
    const QStringList forms = formsOf(out, QString::fromUtf8(shot));
    EXPECT_EQ(std::ranges::count_if(forms, [](const QString& f) { return f.startsWith("retry ") && f.endsWith(" shared"); }), 1)
        << shot;
  }
}

// A time shows its seconds only where the product writes them: the chat's messages, the comments,
// the task's time card, the start-up failure's file time, the session history, the sync log and the
// statistics' records; every other time stops at the minute.
TEST_F(Gallery, SecondsShowOnlyWhereTheProductWritesThem) {
  const QStringList secondsIn{"chat-", "panel-messages", "tasks-quick-create", "comments-", "edit-task-",
                              "teammate-edit-", "task_detail-", "change_log", "startup-failure-", "history-",
                              "sync_detail-", "rpc_", "nav_log-", "ai_rt-", "balance-", "upload-", "stats-list-"};
  const QRegularExpression clock(QStringLiteral("(?<!\\d)\\d{2}:\\d{2}:\\d{2}(?!\\d)"));
  const QDir out(whole_->path());
  int withSeconds = 0;
  for (const QString& file : out.entryList({"*.txt"}, QDir::Files)) {
    const QString name = file.chopped(4);
    const QRegularExpressionMatch m = clock.match(QString::fromUtf8(bytesOf(out.filePath(file))));
    if (!m.hasMatch()) continue;
    ++withSeconds;
    EXPECT_TRUE(startsWithAny(name, secondsIn)) << name.toStdString() << " shows " << m.captured().toStdString();
  }
  EXPECT_GT(withSeconds, 0) << "no picture shows a time with seconds: the pattern reads nothing";
}

TEST_F(Gallery, ASampleRenderedAloneMatchesTheWholeRunByteForByte) {
  // States whose content came from child processes, timers, a retry in flight or a random code,
  // the clock, the core's ids, measured times and animations; rendered alone they also see
  // nothing that the pictures before them in the whole run made.
  const QStringList states{"settings-tab-path-warning", "about-tab", "startup-failure-retrying",
                           "startup-failure-retry-failed", "migration-migrating", "confirm-dialog-danger",
                           // times the core stamped, measured durations
                           "task_detail-parent", "ai_rt-stats-loaded", "nav_log-stats-loaded",
                           // a busy island, a level drilled into
                           "tasks-selection-batch", "tasks-no-children",
                           // calls counted on a day of their own, events a second apart, a tab
                           // waited on until quiet, a loading screen whose answers never come
                           "rpc_log-stats-loaded", "nav_log-detail-loaded", "main-tab-tasks", "cockpit-skeleton",
                           // a search bar redrawn as the capture takes its focus, a page whose
                           // loads all land after it opened
                           "tasks-no-match", "tag-edit-members-failed"};
  QTemporaryDir alone;
  ASSERT_TRUE(alone.isValid());
  ASSERT_TRUE(runGallery(alone.path(), states));
  for (const QString& name : states) {
    const QByteArray a = bytesOf(whole_->filePath(name + ".png"));
    ASSERT_FALSE(a.isEmpty()) << name.toStdString();
    EXPECT_EQ(a, bytesOf(alone.filePath(name + ".png"))) << name.toStdString();
  }
}

}  // namespace
}  // namespace vostrel::app
