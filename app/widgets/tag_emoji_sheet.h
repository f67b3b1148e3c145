#pragma once

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/trace_context.h"
#include "app/models/tag.h"
#include "app/models/teammate.h"
#include "app/state/settings_store.h"
#include "app/state/state.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// The sheet in which the tags (and, for tasks, the emojis) of one task, a batch of tasks or one
// teammate are chosen. It never writes the assignment: "完成" hands the final choice to the opener,
// and only when it differs from what was passed in. Tags themselves it does create, fetch,
// rename, recolour and delete.
namespace vostrel::app {

class CreateCapsule;
class Navigator;
class FlowLayout;
class TagFacade;
class VirtualFlow;

// The chip of one tag; the tasks screen fills the seam, tests and the gallery take the same chip
// through plainTagChip.
struct TagChipSpec {
  QString name;
  QString color;  // "#RRGGBB"; anything else reads as blue
  std::optional<std::int64_t> count;
  bool selected = false;
  std::function<void()> onTap;
  std::function<void()> onRemove;
  bool compact = false;
  bool selectable = true;
};
using TagChipFactory = std::function<QWidget*(const TagChipSpec&)>;
// A chip's width without making it, for lists of thousands.
using TagChipMeasure = std::function<int(const TagChipSpec&)>;
QWidget* plainTagChip(const TagChipSpec& spec);

// The core calls of the sheet; `of` sends them through the tag facade.
struct TagSheetApi {
  std::function<Future<std::vector<TagMatch>>(const TraceContext&, const std::string& query)> search;
  std::function<Future<Tag>(const TraceContext&, const std::string& name, const std::string& color)> create;
  std::function<Future<Tag>(const TraceContext&, const std::string& name)> getByName;
  std::function<Future<Tag>(const TraceContext&, const std::string& uuid, const std::string& color,
                            const std::string& name)> update;
  std::function<Future<Unit>(const TraceContext&, std::int64_t id)> remove;
  std::function<Future<std::vector<std::string>>(const TraceContext&)> listRecentEmojis;
  std::function<Future<std::vector<Teammate>>(const TraceContext&)> listTeammates;
  std::function<Future<std::vector<std::string>>(const TraceContext&, const std::string& tagUuid)> memberUuids;
  static TagSheetApi of(TagFacade& tags, std::function<Future<std::vector<Teammate>>(const TraceContext&)> teammates);
};

// What the tag edit screen is opened with: the tag and its five operations. It is the argument
// of the tracked route "标签编辑", whose screen the edit screens' issue registers.
struct TagEditRequest {
  Tag tag;
  std::function<Future<std::optional<std::string>>(const std::string& name, const std::string& color)> save;
  std::function<Future<std::optional<std::string>>()> remove;
  std::function<void(const std::string& label)> viewTasks;
  std::function<Future<std::vector<Teammate>>()> loadTeammates;
  std::function<Future<std::vector<std::string>>(const std::string& tagUuid)> loadMemberUuids;
};

// Makes the page of the default tag edit route; the edit screens set it at start.
inline std::function<QWidget*(const TagEditRequest&)> tagEditPageBuilder;

inline constexpr const char* kTagSheetTask = "task";
inline constexpr const char* kTagSheetTeammate = "teammate";

struct TagEmojiPickerOptions {
  std::optional<std::vector<std::string>> taskUuids;
  std::string entityType = kTagSheetTask;
  std::vector<Tag> initialTags;
  std::vector<std::string> initialEmojis;
  int initialTab = 0;
  std::function<void(const std::vector<Tag>&, const std::vector<std::string>&)> onConfirm;

  TagSheetApi api;
  AsyncProvider<std::vector<Tag>>* allTags = nullptr;
  AsyncProvider<std::vector<Tag>>* recentTags = nullptr;
  // Makes the all-tags and recent-tags lists reload.
  std::function<void()> invalidateTags;
  // Sends the user to the tasks tab showing the tag's tasks, over `navigator` (the one the edit
  // screen was pushed on).
  std::function<void(Navigator* navigator, const Tag& tag, const std::string& label)> viewTagTasks;
  // Opens the tag edit screen and settles once it closed; by default a tracked route pushed on
  // the sheet's navigator.
  std::function<Future<Unit>(QWidget* context, TagEditRequest request)> openTagEdit;
  TagChipFactory tagChip;
  // The width of `tagChip`'s chips; without it a chip is made to be measured.
  TagChipMeasure tagChipWidth;
  SettingsStore::Reader readSetting;
  SettingsStore::Writer writeSetting;
  Timers* timers = nullptr;
};

// The palette new tags take their colour from, by the merged list's length.
const std::vector<std::string>& tagPalette();
// A typed name cut to 30 UTF-16 units, never inside a surrogate pair.
QString cutTagName(const QString& name);
// The 40 emojis of the grid.
const std::vector<std::string>& gridEmojis();
// The recent row: `current` in order, then the answered ones not among them, at most `limit`.
std::vector<std::string> buildRecentEmojis(const std::vector<std::string>& answered,
                                           const std::vector<std::string>& current, int limit);
// The limit for an answer of `count` emojis: 8 to 32.
int recentEmojiLimit(std::size_t count);

class TagEmojiPickerSheet final : public QWidget {
  Q_OBJECT
 public:
  // Settles when the sheet closed, by whatever way.
  static Future<Unit> show(QWidget* window, TagEmojiPickerOptions options);

  explicit TagEmojiPickerSheet(TagEmojiPickerOptions options, QWidget* parent = nullptr);
  ~TagEmojiPickerSheet() override;

  int tabCount() const { return tabCount_; }
  int currentTab() const;
  void setCurrentTab(int index);
  QLineEdit* input() const { return input_; }
  const std::vector<Tag>& selectedTags() const { return selectedTags_; }
  const std::vector<std::string>& selectedEmojis() const { return selectedEmojis_; }
  const std::vector<std::string>& recentEmojis() const { return recentEmojis_; }
  const std::vector<TagMatch>& tagMatches() const { return tagMatches_; }
  const std::vector<Tag>& createdTags() const { return createdTags_; }
  std::vector<Tag> mergedTags() const;
  bool hasChanges() const;
  bool hasExactTagMatch(const QString& text) const;
  std::string newTagColor() const;

  void toggleTag(const Tag& tag);
  void toggleEmoji(const std::string& emoji);
  // Whether the sheet may go on; without a tag the typed name is chosen (found or created).
  Future<bool> confirmTag(std::optional<Tag> tag);
  Future<bool> confirmMatch(const TagMatch& match);
  // "完成".
  Future<Unit> finish();
  void cancel();
  Future<std::optional<std::string>> saveTag(const Tag& tag, const std::string& color, const std::string& name);
  Future<std::optional<std::string>> deleteTag(const Tag& tag);
  Future<Unit> openTagEdit(const Tag& tag);

 private:
  bool shown() const;
  const std::vector<Tag>& allTags() const;
  const std::vector<Tag>& recentTags() const;
  void onTagTextChanged(const QString& text);
  void doTagSearch(const std::string& query);
  void clearTagInput();
  void loadRecentEmojis();
  void addChosen(const Tag& tag);
  void showMessage(const QString& text, std::int64_t ms);
  void render();
  void renderTagTab();
  void renderEmojiTab();
  void buildTagTab();
  void showChosen();
  void showMatches(const QString& trimmed);
  void showLists();
  // The lists' sources changed: "所有标签" is sorted again when next shown.
  void listsChanged();
  QWidget* chip(const TagChipSpec& spec, QWidget* parent);
  QWidget* held(const Tag& tag, QWidget* chip);
  QWidget* listChip(const Tag& tag, bool chosen, QWidget* parent);
  int listChipWidth(const Tag& tag, bool chosen);

  TagEmojiPickerOptions options_;
  int tabCount_;
  std::vector<Tag> selectedTags_;
  std::vector<std::string> selectedEmojis_;
  std::vector<TagMatch> tagMatches_;
  std::vector<Tag> createdTags_;
  std::vector<std::string> recentEmojis_;
  int recentLimit_ = 10;
  std::unique_ptr<TimerHandle> searchTimer_;
  std::unique_ptr<TimerHandle> firstFrame_;
  bool closing_ = false;
  QWidget* ring_ = nullptr;
  QHBoxLayout* header_;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  QLineEdit* input_;
  QVBoxLayout* tagColumn_;
  QVBoxLayout* emojiColumn_;
  QWidget* emojiContent_ = nullptr;
  // The tag tab, made once and then updated in place: a change remakes only the chips it touches.
  QWidget* tagContent_ = nullptr;
  QWidget* tagsError_ = nullptr;
  QWidget* tagsLoading_ = nullptr;
  QWidget* tagBody_ = nullptr;
  FlowLayout* chosenFlow_ = nullptr;
  QWidget* matchTitle_ = nullptr;
  QWidget* matchRow_ = nullptr;
  FlowLayout* matchFlow_ = nullptr;
  CreateCapsule* create_ = nullptr;
  QWidget* listsBox_ = nullptr;
  QWidget* recentTitle_ = nullptr;
  QWidget* recentRow_ = nullptr;
  FlowLayout* recentFlow_ = nullptr;
  VirtualFlow* allRow_ = nullptr;
  // What the parts show, so that an unchanged part is left alone.
  QString chosenShown_, matchesShown_, recentShown_, allShown_;
  // "所有标签" sorted, with each chip's width as measured once (-1 before), plain and chosen.
  struct Listed {
    std::vector<Tag> tags;
    std::vector<int> widths[2];
    int generation = 0;
  };
  std::shared_ptr<Listed> listed_;
  int listGeneration_ = 0;
  // The all-tags list's names lower-cased, for the exact-name check at each keystroke.
  mutable std::optional<QSet<QString>> allLowered_;
  WatchHandle watchAll_;
  WatchHandle watchRecent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // List chips' widths by text and look, kept across redraws.
  QHash<QString, int> chipWidths_;
};

}  // namespace vostrel::app
