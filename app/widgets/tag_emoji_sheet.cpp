/*
 * Lets the user choose tags and emojis in a sheet, search for or create tags, and open a tag's
 * edit page. Choices collect in `selectedTags_` and `selectedEmojis_` and reach the caller only
 * through `finish`; tags created, edited or deleted on the way are written at once. Replies that
 * arrive later check `alive_` before they touch the sheet. The tag rows are built once and then
 * remade only when a text signature of their content changes, so whoever changes the tag sources
 * calls `listsChanged` before rendering. The emoji tab is rebuilt whole each time.
 */
#include "app/widgets/tag_emoji_sheet.h"
#include "app/support/user_facing_message.h"

#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/tag_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/state/teammate_match.h"
#include "app/support/name_sort.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/create_capsule.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/tag_chip.h"
#include "app/widgets/text_widths.h"
#include "app/widgets/tip_banner.h"
#include "app/widgets/virtual_flow.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// The closures hold a bare pointer to the facade, so it must outlive this api and its copies, one
// of which `openTagEdit` hands to the edit page's loaders. `teammates` may be empty; the loader
// there then answers an empty list.
TagSheetApi TagSheetApi::of(TagFacade& tags,
                            std::function<Future<std::vector<Teammate>>(const TraceContext&)> teammates) {
  TagFacade* t = &tags;
  TagSheetApi api;
  api.search = [t](const TraceContext& ctx, const std::string& q) { return t->searchTags(ctx, q); };
  api.create = [t](const TraceContext& ctx, const std::string& name, const std::string& color) {
    return t->createTag(ctx, name, color);
  };
  api.getByName = [t](const TraceContext& ctx, const std::string& name) { return t->getTagByName(ctx, name); };
  api.update = [t](const TraceContext& ctx, const std::string& uuid, const std::string& color,
                   const std::string& name) { return t->updateTag(ctx, uuid, color, name); };
  api.remove = [t](const TraceContext& ctx, std::int64_t id) { return t->deleteTag(ctx, id); };
  api.listRecentEmojis = [t](const TraceContext& ctx) { return t->listRecentEmojis(ctx); };
  api.listTeammates = std::move(teammates);
  api.memberUuids = [t](const TraceContext& ctx, const std::string& uuid) {
    return t->listTaggedEntityUUIDs(ctx, uuid);
  };
  return api;
}

// `newTagColor` takes an entry by a count modulo 10, so the list must keep ten entries unless that
// number changes with it.
const std::vector<std::string>& tagPalette() {
  static const std::vector<std::string> palette{"#1976D2", "#388E3C", "#F57C00", "#7B1FA2", "#C62828",
                                                "#00838F", "#4E342E", "#558B2F", "#6A1B9A", "#E64A19"};
  return palette;
}

QString cutTagName(const QString& name) {
  if (name.size() <= 30) return name;
  int end = 30;
  // The size counts UTF-16 units, and many emojis take two. With 29 letters and then such an
  // emoji, unit 30 is the first half of the pair; the cut moves back to 29 rather than leave half
  // a character.
  if (name.at(end - 1).isHighSurrogate()) --end;
  return name.left(end);
}

const std::vector<std::string>& gridEmojis() {
  // Built on the first call and shared afterwards: 7 symbols, 10 keycaps and 23 more make 40,
  // which fills five rows of eight in the grid.
  static const std::vector<std::string> emojis = [] {
    std::vector<std::string> e{"🌑", "🌒", "🌓", "🌔", "🌕", "❌", "❎"};
    // A keycap is three code points: the digit, the variation selector U+FE0F and the enclosing
    // keycap U+20E3.
    for (char d = '0'; d <= '9'; ++d) e.push_back(std::string(1, d) + "\uFE0F\u20E3");
    for (const char* s : {"🔴", "🟡", "🟢", "🔥", "⭐", "✅", "🐛", "⚠\uFE0F", "🎉", "💪", "❤\uFE0F", "👍", "🚀",
                          "😂", "🤔", "👀", "🙏", "💯", "✨", "📝", "📌", "🔔", "💡"}) {
      e.emplace_back(s);
    }
    return e;
  }();
  return emojis;
}

// Keeps the row between 8 and 32 places: 3 gives 8, 20 gives 20, 50 gives 32.
int recentEmojiLimit(std::size_t count) { return static_cast<int>(std::clamp<std::size_t>(count, 8, 32)); }

// Puts the current emojis first, then the answered ones, without repeats. With answered a, b, c,
// current d, b and a limit of 3, the first loop leaves a, b, c; adding b gives b, a, c; adding d
// pushes c out and leaves d, b, a.
std::vector<std::string> buildRecentEmojis(const std::vector<std::string>& answered,
                                           const std::vector<std::string>& current, int limit) {
  std::vector<std::string> row;
  auto add = [&](const std::string& e) {
    // Taking out an equal entry first keeps the row free of repeats. The row then grows by at most
    // one per call, so a single `pop_back` is enough to hold the limit.
    row.erase(std::remove(row.begin(), row.end(), e), row.end());
    row.insert(row.begin(), e);
    if (static_cast<int>(row.size()) > limit) row.pop_back();
  };
  // Both loops run backwards because `add` inserts at the front; that restores the given order.
  for (auto it = answered.rbegin(); it != answered.rend(); ++it) add(*it);
  for (auto it = current.rbegin(); it != current.rend(); ++it) add(*it);
  return row;
}

namespace {

// One emoji on a tile; the look follows where it sits.
class EmojiTile final : public QWidget {
 public:
  // `chosen` is tested first when painting, so its tiles get a plain blue ground even though they
  // are also picked. For the other two, picked means an outline; unpicked, `recent` is grey and
  // `grid` has no ground.
  enum class Kind { chosen, recent, grid };
  EmojiTile(const std::string& emoji, Kind kind, bool picked, int size, std::function<void()> onTap)
      : emoji_(QString::fromStdString(emoji)), kind_(kind), picked_(picked), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(emoji_);
    setFixedSize(size, size);
  }
  bool picked() const { return picked_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in by one pixel so the 1.5 pixel outline, which straddles the edge, isn't clipped by
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (kind_ == Kind::chosen) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(theme::kBlue50));
    } else if (picked_) {
      p.setPen(QPen(QColor::fromRgba(theme::kBlue700), 1.5));
      p.setBrush(QColor::fromRgba(theme::kBlue50));
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(kind_ == Kind::recent ? QColor::fromRgba(0xFFF5F5F5) : QColor(Qt::transparent));
    }
    p.drawRoundedRect(box, 8, 8);
    const int pt = kind_ == Kind::chosen ? 28 : kind_ == Kind::recent ? 24 : 22;
    // The colour font first, so keycaps shape as one glyph rather than a digit and a box.
    QFont font = paint::pixelFont(pt);
    QStringList families = font.families();
    families.prepend(QStringLiteral("Noto Color Emoji"));
    font.setFamilies(families);
    p.setFont(font);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    // The colour font maps no U+FE0F: left in, it falls to another font and splits a keycap
    // into a digit and a box. The emoji itself keeps it; only the drawn text drops it.
    QString shown = emoji_;
    shown.remove(QChar(0xFE0F));
    p.drawText(rect(), Qt::AlignCenter, shown);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  QString emoji_;
  Kind kind_;
  bool picked_;
  std::function<void()> onTap_;
};

// Tags are the same when their uuids are, whatever their names or colours say; a copy from before
// an edit still matches.
bool holdsUuid(const std::vector<Tag>& tags, const std::string& uuid) {
  return std::any_of(tags.begin(), tags.end(), [&](const Tag& t) { return t.uuid() == uuid; });
}

// Names are compared in this lowered form, so "Work" and "work" count as one name.
QString lowered(const std::string& s) { return QString::fromStdString(s).toLower(); }


}  // namespace

QWidget* plainTagChip(const TagChipSpec& spec) {
  return new TagChip(spec);
}

// The future tells only that the sheet is done: its result is dropped, and the choices travel
// through `onConfirm`.
Future<Unit> TagEmojiPickerSheet::show(QWidget* window, TagEmojiPickerOptions options) {
  return Sheet::show(window, new TagEmojiPickerSheet(std::move(options)), pickerSheetOptions(0.75))
      .map([](const std::any&) { return Result<Unit>(Unit{}); });
}

// The order matters here. The pages and `input_` must exist before `render`, which fills the pages
// and moves the input into the tag tab.
TagEmojiPickerSheet::TagEmojiPickerSheet(TagEmojiPickerOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      tabCount_(options_.entityType == kTagSheetTeammate ? 1 : 2),
      selectedTags_(options_.initialTags),
      selectedEmojis_(options_.initialEmojis) {
  setObjectName("tagEmojiSheet");
  // The chip and its width function are set as a pair, since the width must belong to the chip
  // that is shown. A caller's own chip without a width function is measured by `listChipWidth`.
  if (!options_.tagChip) {
    options_.tagChip = plainTagChip;
    options_.tagChipWidth = &vostrel::app::tagChipWidth;
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceS);
  column->setSpacing(theme::kSpaceS);

  header_ = new QHBoxLayout;
  // An empty list of uuids still counts as batch editing; only an absent one doesn't.
  const bool batch = options_.entityType == kTagSheetTask && options_.taskUuids.has_value();
  auto* title = new QLabel(batch ? QStringLiteral("批量编辑") : QStringLiteral("编辑标签"), this);
  title->setObjectName("tagSheetTitle");
  title->setFont(paint::pixelFont(17, 600));
  header_->addWidget(title);
  header_->addStretch();
  auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
  cancelButton->setObjectName("tagSheetCancel");
  theme::setButtonKind(cancelButton, theme::ButtonKind::textNeutral);
  connect(cancelButton, &QPushButton::clicked, this, &TagEmojiPickerSheet::cancel);
  header_->addWidget(cancelButton);
  auto* done = new QPushButton(QStringLiteral("完成"), this);
  done->setObjectName("tagSheetDone");
  theme::setButtonKind(done, theme::ButtonKind::doneCapsule);
  connect(done, &QPushButton::clicked, this, [this] { (void)finish(); });
  header_->addWidget(done);
  column->addLayout(header_);
  column->addWidget(paint::hairline(this));

  tabs_ = new QTabBar(this);
  tabs_->setObjectName("tagSheetTabs");
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);

  // Pages are added further down in the same order as the tabs, so one index serves both. With a
  // single tab, index 0 is the tag page.
  if (tabCount_ == 2) tabs_->addTab(QStringLiteral("表情"));
  tabs_->addTab(QStringLiteral("标签"));
  column->addWidget(tabs_);

  pages_ = new QStackedWidget(this);
  // Makes one scrolling page and hands its column back through `into`, which is how `emojiColumn_`
  // and `tagColumn_` get their values.
  auto page = [this](QVBoxLayout*& into, const char* name) {
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(true);
    QPalette white = holder->palette();
    white.setColor(QPalette::Window, Qt::white);
    holder->setPalette(white);
    into = new QVBoxLayout(holder);
    into->setContentsMargins(0, 8, 0, 8);
    scroll->setWidget(holder);
    pages_->addWidget(scroll);
  };
  emojiColumn_ = nullptr;
  if (tabCount_ == 2) page(emojiColumn_, "emojiTab");
  page(tagColumn_, "tagTab");
  column->addWidget(pages_, 1);
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
  // An initial tab that doesn't exist falls back to the first: index 1 for a teammate, who has one
  // tab, becomes 0.
  setCurrentTab(options_.initialTab < tabCount_ ? options_.initialTab : 0);

  // Made without a parent; `buildTagTab` puts it into the row of chosen tags, where it stays while
  // the chips around it are remade.
  input_ = new QLineEdit;
  input_->setObjectName("tag_input_capsule");
  input_->setPlaceholderText(QStringLiteral("添加标签"));
  theme::setCapsuleField(input_);
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Runs before the rendering, so emptied text has already cleared the old matches. For other
    // text the earlier matches stay on view until the new reply replaces them.
    onTagTextChanged(text);
    renderTagTab();
  });
  connect(input_, &QLineEdit::returnPressed, this, [this] { (void)confirmTag(std::nullopt); });

  if (options_.allTags) {
    watchAll_ = options_.allTags->watch();
    connect(options_.allTags, &StateNode::changed, this, [this] {
      // The cached list and lowered names come from the old value; without dropping them first,
      // the rendering would show them again.
      listsChanged();
      renderTagTab();
    });
  }
  if (options_.recentTags) {
    watchRecent_ = options_.recentTags->watch();
    // Recent tags matter for the full list too, because it leaves them out.
    connect(options_.recentTags, &StateNode::changed, this, [this] {
      listsChanged();
      renderTagTab();
    });
  }
  render();
  if (tabCount_ == 2 && options_.timers) {
    // After the first frame, as the sheet is up by then.
    firstFrame_ = options_.timers->start(0, [this] { loadRecentEmojis(); });
  } else if (tabCount_ == 2) {
    loadRecentEmojis();
  }
}

TagEmojiPickerSheet::~TagEmojiPickerSheet() {
  searchTimer_.reset();
  firstFrame_.reset();
  // The input lives in the rebuilt row; make sure it goes with the sheet.
  if (input_ && !input_->parent()) delete input_;
}

int TagEmojiPickerSheet::currentTab() const { return tabs_->currentIndex(); }
void TagEmojiPickerSheet::setCurrentTab(int index) {
  // The tab bar sends no `currentChanged` when the index stays the same, so the page is set
  // directly as well.
  tabs_->setCurrentIndex(index);
  pages_->setCurrentIndex(index);
}

// Without a sheet around it the widget counts as shown. A sheet hidden under the edit page does
// not, so search replies that arrive then are dropped; `saveTag` and `deleteTag` test `closing_`
// instead.
bool TagEmojiPickerSheet::shown() const {
  if (closing_) return false;
  const Sheet* sheet = Sheet::of(this);
  return !sheet || sheet->isVisible();
}

namespace {
const std::vector<Tag>& valueOf(const AsyncProvider<std::vector<Tag>>* provider) {
  // A static empty list lets the function return a reference when there is no provider or no value
  // yet.
  static const std::vector<Tag> kNone;
  if (!provider) return kNone;
  const auto& value = provider->peek().value;
  return value ? *value : kNone;
}
}  // namespace

const std::vector<Tag>& TagEmojiPickerSheet::allTags() const { return valueOf(options_.allTags); }

const std::vector<Tag>& TagEmojiPickerSheet::recentTags() const { return valueOf(options_.recentTags); }

// Tags created here are appended only until the provider lists them; from then on the provider's
// copy is the one used.
std::vector<Tag> TagEmojiPickerSheet::mergedTags() const {
  std::vector<Tag> merged = allTags();
  for (const Tag& t : createdTags_) {
    if (!holdsUuid(merged, t.uuid())) merged.push_back(t);
  }
  return merged;
}

// Colours follow the number of known tags: 12 listed and 1 created here make 13, and 13 % 10 picks
// entry 3, "#7B1FA2".
std::string TagEmojiPickerSheet::newTagColor() const {
  // The merged list's length without making it.
  const std::vector<Tag>& all = allTags();
  std::vector<Tag> added;
  for (const Tag& t : createdTags_) {
    // The same two conditions as in `mergedTags`, which tests against a list that already includes
    // the earlier additions. A change to one needs a change to the other.
    if (!holdsUuid(all, t.uuid()) && !holdsUuid(added, t.uuid())) added.push_back(t);
  }
  return tagPalette()[(all.size() + added.size()) % 10];
}

// Compared as sets of uuids and emojis, so order and repeats don't count: removing a tag and
// adding it again is no change, and neither is renaming a chosen one.
bool TagEmojiPickerSheet::hasChanges() const {
  std::set<std::string> before, after;
  for (const Tag& t : options_.initialTags) before.insert(t.uuid());
  for (const Tag& t : selectedTags_) after.insert(t.uuid());
  const std::set<std::string> emojisBefore(options_.initialEmojis.begin(), options_.initialEmojis.end());
  const std::set<std::string> emojisAfter(selectedEmojis_.begin(), selectedEmojis_.end());
  return before != after || emojisBefore != emojisAfter;
}

bool TagEmojiPickerSheet::hasExactTagMatch(const QString& text) const {
  const QString wanted = text.trimmed().toLower();
  if (wanted.isEmpty()) return false;
  // Lowering thousands of names at each keystroke would be slow, so the set is kept until
  // `listsChanged` drops it.
  if (!allLowered_) {
    allLowered_.emplace();
    for (const Tag& t : allTags()) allLowered_->insert(lowered(t.name()));
  }
  return allLowered_->contains(wanted);
}

// Removal goes by uuid, so any copy of the tag will do. Additions go to the end, which is also
// their place in the chosen row.
void TagEmojiPickerSheet::toggleTag(const Tag& tag) {
  if (holdsUuid(selectedTags_, tag.uuid())) {
    std::erase_if(selectedTags_, [&](const Tag& t) { return t.uuid() == tag.uuid(); });
  } else {
    selectedTags_.push_back(tag);
  }
  renderTagTab();
}

void TagEmojiPickerSheet::toggleEmoji(const std::string& emoji) {
  auto it = std::find(selectedEmojis_.begin(), selectedEmojis_.end(), emoji);
  if (it != selectedEmojis_.end()) {
    selectedEmojis_.erase(it);
  } else {
    selectedEmojis_.push_back(emoji);
  }
  renderEmojiTab();
}

void TagEmojiPickerSheet::showMessage(const QString& text, std::int64_t ms) {
  showAppSnackBar(this, text, {std::nullopt, ms, 0});
}

// Each edit drops the waiting search first, even when the text is now empty. Otherwise the search
// starts 200 ms after the last edit, or right away when there are no timers.
void TagEmojiPickerSheet::onTagTextChanged(const QString& text) {
  searchTimer_.reset();
  const std::string query = text.trimmed().toStdString();
  if (query.empty()) {
    tagMatches_.clear();
    return;
  }
  if (!options_.timers) {
    doTagSearch(query);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  searchTimer_ = options_.timers->start(200, [this, alive, query] {
    if (alive.expired()) return;
    searchTimer_.reset();
    doTagSearch(query);
  });
}

void TagEmojiPickerSheet::doTagSearch(const std::string& query) {
  if (!options_.api.search) return;
  std::weak_ptr<bool> alive = alive_;
  options_.api.search(TraceContext::create(), query).then([this, alive, query](const Result<std::vector<TagMatch>>& r) {
    // Logged before the checks because it uses nothing of the sheet, which may be gone.
    if (!r) freshLogger().warn("[TagSheet] searchTags failed query=" + query + " error=" + r.error().text());
    if (alive.expired() || !shown()) return;
    // Replies may come out of order. One for "ab" that arrives when the field already reads "abc"
    // is dropped here.
    if (input_->text().trimmed().toStdString() != query) return;
    // A failed search clears the matches instead of leaving those of an earlier query.
    tagMatches_ = r ? *r : std::vector<TagMatch>{};
    renderTagTab();
  });
}

void TagEmojiPickerSheet::clearTagInput() {
  searchTimer_.reset();
  {
    // With signals on, `clear` would run the text handler and render in the middle of the change.
    // So the handler's work, dropping the timer and the matches, is done by hand, and the caller
    // renders afterwards.
    QSignalBlocker quiet(input_);
    input_->clear();
  }
  tagMatches_.clear();
}

// Doesn't look for repeats: both calls in `confirmTag` come after a `holdsUuid` test.
void TagEmojiPickerSheet::addChosen(const Tag& tag) {
  selectedTags_.push_back(tag);
  clearTagInput();
  renderTagTab();
}

// True means nothing stands in the way of closing: the tag was added, was there already, or the
// field was empty. False means the typed name could not be turned into a tag, and `finish` then
// keeps the sheet open.
Future<bool> TagEmojiPickerSheet::confirmTag(std::optional<Tag> tag) {
  if (tag) {
    if (holdsUuid(selectedTags_, tag->uuid())) {
      showMessage(QStringLiteral("标签已存在"), 1000);
    } else {
      addChosen(*tag);
    }
    return Future<bool>::done(true);
  }
  QString name = input_->text().trimmed();
  if (name.isEmpty()) return Future<bool>::done(true);
  name = cutTagName(name);
  const QString wanted = name.toLower();
  const TraceContext ctx = TraceContext::create();
  bool known = false;
  Future<Tag> resolved;
  const std::vector<Tag> merged = mergedTags();
  // The typed name is looked up from the cheapest source to the dearest: the tags at hand, then
  // the search matches, whose full tag is fetched by name, and last a new tag. Names compare
  // without case, so typing "work" takes an existing "Work" instead of creating a second tag.
  auto hit = std::find_if(merged.begin(), merged.end(), [&](const Tag& t) { return lowered(t.name()) == wanted; });
  auto match = std::find_if(tagMatches_.begin(), tagMatches_.end(),
                            [&](const TagMatch& m) { return lowered(m.name) == wanted; });
  if (hit != merged.end()) {
    // Set only for a tag already at hand. A fetched or created one isn't in the provider's list
    // yet, so the reply asks for that list to be refreshed.
    known = true;
    resolved = Future<Tag>::done(*hit);
  } else if (match != tagMatches_.end() && options_.api.getByName) {
    resolved = options_.api.getByName(ctx, match->name);
  } else if (options_.api.create) {
    resolved = options_.api.create(ctx, name.toStdString(), newTagColor());
  } else {
    return Future<bool>::done(false);
  }
  std::weak_ptr<bool> alive = alive_;
  Promise<bool> answer;
  // Each path through the reply resolves `answer`, since `finish` may be waiting on it. The first
  // test covers a sheet that closed during the request.
  resolved.then([this, alive, answer, known](const Result<Tag>& r) {
    if (alive.expired() || !shown()) {
      answer.resolve(false);
      return;
    }
    if (!r) {
      showMessage(QStringLiteral("标签添加失败: ") + QString::fromStdString(userText(r.error())), 4000);
      answer.resolve(false);
      return;
    }
    if (holdsUuid(selectedTags_, r->uuid())) {
      showMessage(QStringLiteral("标签已存在"), 1000);
      answer.resolve(true);
      return;
    }
    // Recorded before `addChosen` renders, so the full list shows the new tag without waiting for
    // the provider. A tag that is already listed does no harm here: `mergedTags` skips it.
    createdTags_.push_back(*r);
    listsChanged();
    if (!known && options_.invalidateTags) options_.invalidateTags();
    addChosen(*r);
    answer.resolve(true);
  });
  return answer.future();
}

// A match isn't a full tag, so the provider's list is searched for one of that name. Failing that,
// the name goes into the field and takes the typed path, where the same match leads to
// `getByName`.
Future<bool> TagEmojiPickerSheet::confirmMatch(const TagMatch& match) {
  const QString wanted = lowered(match.name);
  for (const Tag& t : allTags()) {
    if (lowered(t.name()) == wanted) return confirmTag(t);
  }
  {
    // Signals stay off so that filling the field doesn't schedule another search.
    QSignalBlocker quiet(input_);
    input_->setText(QString::fromStdString(match.name));
  }
  return confirmTag(std::nullopt);
}

// Text left in the field counts as a tag still to be added: typing "home" and pressing the done
// button adds it, then closes. If that fails, the sheet stays open with its message and nothing is
// confirmed.
Future<Unit> TagEmojiPickerSheet::finish() {
  std::weak_ptr<bool> alive = alive_;
  // Used right away or after the pending tag has resolved, so it checks again that the sheet is
  // still there. Without changes `onConfirm` isn't called.
  auto close = [this, alive] {
    if (alive.expired() || !shown()) return;
    if (hasChanges() && options_.onConfirm) options_.onConfirm(selectedTags_, selectedEmojis_);
    // Set before closing, so replies that arrive from here on find `shown` false.
    closing_ = true;
    if (Sheet* sheet = Sheet::of(this)) sheet->close();
  };
  if (input_->text().trimmed().isEmpty()) {
    close();
    return Future<Unit>::done(Unit{});
  }
  Promise<Unit> done;
  confirmTag(std::nullopt).then([close, done](const Result<bool>& ok) {
    if (ok && *ok) close();
    done.resolve(Unit{});
  });
  return done.future();
}

void TagEmojiPickerSheet::cancel() {
  // No `onConfirm`, so the choices are dropped; tags created or edited meanwhile remain.
  closing_ = true;
  if (Sheet* sheet = Sheet::of(this)) sheet->close();
}

// Answers with the message to show, or with nothing on success. The checks run from local to
// remote, so a bad name never reaches the api.
Future<std::optional<std::string>> TagEmojiPickerSheet::saveTag(const Tag& tag, const std::string& color,
                                                                const std::string& rawName) {
  using Answer = Future<std::optional<std::string>>;
  const QString name = QString::fromStdString(rawName).trimmed();
  if (name.isEmpty()) return Answer::done(std::optional<std::string>("请输入标签名"));
  // Counts code points, so an emoji stored as a surrogate pair is one here but two in
  // `cutTagName`. An unchanged name skips the limit, which lets a tag whose name is already longer
  // still get a new colour.
  if (name.toStdString() != tag.name() && name.toUcs4().size() > 30) {
    return Answer::done(std::optional<std::string>("名字最多 30 个字符"));
  }
  // Searches the merged list so that tags created in this sheet take part as well.
  if (auto owner = findTagNameOwner(name.toStdString(), mergedTags(), tag.uuid())) {
    return Answer::done(std::optional<std::string>("标签「" + owner->name() + "」已存在"));
  }
  if (!options_.api.update) return Answer::done(std::optional<std::string>("保存失败，请重试"));
  std::weak_ptr<bool> alive = alive_;
  Promise<std::optional<std::string>> answer;
  const std::string uuid = tag.uuid();
  options_.api.update(TraceContext::create(), uuid, color, name.toStdString())
      .then([this, alive, answer, uuid](const Result<Tag>& r) {
        if (!r) {
          // The error is told apart by its text, so this depends on the words "not found"
          // appearing in it.
          const bool notFound = r.error().text().find("not found") != std::string::npos;
          freshLogger().warn("[TagEdit] save failed uuid=" + uuid + " notFound=" + (notFound ? "true" : "false") +
                             " err=" + r.error().text());
          answer.resolve(std::string(notFound ? "标签已不存在，请返回后重试" : "保存失败，请重试"));
          return;
        }
        // The edit page lies above the sheet, which is hidden meanwhile but still open.
        if (!alive.expired() && !closing_) {
          // Both lists hold copies of the tag, and each must take the new one, or the old name and
          // colour would come back on the next rendering.
          for (auto* list : {&selectedTags_, &createdTags_}) {
            for (Tag& t : *list) {
              if (t.uuid() == uuid) t = *r;
            }
          }
          listsChanged();
          render();
        }
        // Resolved even when the sheet is gone, because the edit page waits for this answer.
        answer.resolve(std::nullopt);
      });
  return answer.future();
}

Future<std::optional<std::string>> TagEmojiPickerSheet::deleteTag(const Tag& tag) {
  using Answer = Future<std::optional<std::string>>;
  if (!options_.api.remove) return Answer::done(std::optional<std::string>("删除失败，请重试"));
  std::weak_ptr<bool> alive = alive_;
  Promise<std::optional<std::string>> answer;
  const std::string uuid = tag.uuid();
  const std::int64_t id = tag.id();
  options_.api.remove(TraceContext::create(), id).then([this, alive, answer, uuid, id](const Result<Unit>& r) {
    if (!r) {
      freshLogger().warn("[TagEdit] delete failed uuid=" + uuid + " id=" + std::to_string(id) +
                         " err=" + r.error().text());
      answer.resolve(std::string("删除失败，请重试"));
      return;
    }
    // The tag leaves both local lists at once, but the provider's list still holds it;
    // `invalidateTags` asks for a fresh one.
    if (!alive.expired() && !closing_) {
      auto same = [&](const Tag& t) { return t.uuid() == uuid; };
      std::erase_if(selectedTags_, same);
      std::erase_if(createdTags_, same);
      listsChanged();
      if (options_.invalidateTags) options_.invalidateTags();
      render();
    }
    answer.resolve(std::nullopt);
  });
  return answer.future();
}

// Builds the request for the edit page and opens it by the first way available: the caller's own
// function, then the navigator. With neither, the returned future is already done.
Future<Unit> TagEmojiPickerSheet::openTagEdit(const Tag& tag) {
  std::weak_ptr<bool> alive = alive_;
  TagEditRequest request;
  request.tag = tag;
  using Answer = Future<std::optional<std::string>>;
  // The page can outlive the sheet, so saving and removing check `alive_` and answer with a
  // failure text once the sheet is gone.
  request.save = [this, alive, tag](const std::string& name, const std::string& color) {
    if (alive.expired()) return Answer::done(std::optional<std::string>("保存失败，请重试"));
    return saveTag(tag, color, name);
  };
  request.remove = [this, alive, tag] {
    if (alive.expired()) return Answer::done(std::optional<std::string>("删除失败，请重试"));
    return deleteTag(tag);
  };
  // Captured now: the tasks tab is reached even when the sheet has closed meanwhile.
  auto viewTasks = options_.viewTagTasks;
  // Guarded, since the navigator may be gone by the time the tasks are asked for; the callback
  // then receives null.
  QPointer<Navigator> nav(Navigator::of(this));
  request.viewTasks = [viewTasks, tag, nav](const std::string& label) {
    if (viewTasks) viewTasks(nav.data(), tag, label);
  };
  // Copied so that the two loaders work without the sheet.
  auto api = options_.api;
  request.loadTeammates = [api] {
    if (!api.listTeammates) return Future<std::vector<Teammate>>::done(std::vector<Teammate>{});
    return api.listTeammates(TraceContext::create());
  };
  request.loadMemberUuids = [api](const std::string& uuid) {
    if (!api.memberUuids) return Future<std::vector<std::string>>::done(std::vector<std::string>{});
    return api.memberUuids(TraceContext::create(), uuid);
  };
  Future<Unit> closed;
  if (options_.openTagEdit) {
    closed = options_.openTagEdit(this, std::move(request));
  } else if (Navigator* navigator = Navigator::of(this)) {
    // With a builder the route makes the page from a copy of the request; without one the request
    // itself becomes the route's content.
    Route route = tagEditPageBuilder
                      ? trackedRoute(NavPages::tagEdit, [build = tagEditPageBuilder, request] { return build(request); })
                      : trackedRoute(NavPages::tagEdit, std::move(request));
    Promise<Unit> popped;
    navigator->push(std::move(route)).then([popped](const Result<std::any>&) { popped.resolve(Unit{}); });
    closed = popped.future();
  } else {
    closed = Future<Unit>::done(Unit{});
  }
  Promise<Unit> done;
  closed.then([this, alive, done](const Result<Unit>&) {
    // Done however the page was left, because `saveTag` updates only the sheet's own copies and
    // leaves the provider's list as it was.
    if (!alive.expired() && !closing_ && options_.invalidateTags) options_.invalidateTags();
    done.resolve(Unit{});
  });
  return done.future();
}

// The row is built from the emojis the sheet opened with, not from the current choice, so tapping
// tiles doesn't reorder it. A failed request still shows the initial ones, within the limit that
// stood before.
void TagEmojiPickerSheet::loadRecentEmojis() {
  const std::vector<std::string> initial = options_.initialEmojis;
  if (!options_.api.listRecentEmojis) {
    recentEmojis_ = buildRecentEmojis({}, initial, recentLimit_);
    renderEmojiTab();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  options_.api.listRecentEmojis(TraceContext::create())
      .then([this, alive, initial](const Result<std::vector<std::string>>& r) {
        if (!r) freshLogger().info("[TAG] _loadRecentEmojis failed, using fallback: " + r.error().text());
        if (alive.expired() || !shown()) return;
        if (r) {
          // The row has as many places as the answer, within bounds: an answer of 5 gives 8,
          // leaving room for the initial emojis beside them.
          recentLimit_ = recentEmojiLimit(r->size());
          recentEmojis_ = buildRecentEmojis(*r, initial, recentLimit_);
        } else {
          recentEmojis_ = buildRecentEmojis({}, initial, recentLimit_);
        }
        renderEmojiTab();
      });
}

// --- views

void TagEmojiPickerSheet::render() {
  renderEmojiTab();
  renderTagTab();
}

QWidget* TagEmojiPickerSheet::chip(const TagChipSpec& spec, QWidget* parent) {
  QWidget* c = options_.tagChip(spec);
  c->setParent(parent);
  return c;
}

// Gives the width of a chip in the full list without keeping the chip, as the list needs widths
// for tags it has made no chip for.
int TagEmojiPickerSheet::listChipWidth(const Tag& t, bool chosen) {
  const QString text = QString::fromStdString(t.name()) + QStringLiteral(" · ") + QString::number(t.taskCount());
  const TagChipSpec spec{QString::fromStdString(t.name()), QString::fromStdString(t.color()), t.taskCount(), chosen,
                         nullptr, nullptr};
  if (options_.tagChipWidth) return options_.tagChipWidth(spec);
  // Name, count and chosen state make the key, for example "home · 3" followed by a line break and
  // 1. Tags that agree in these share one measurement, whatever their colours.
  const QString key = text + (chosen ? QStringLiteral("\n1") : QStringLiteral("\n0"));
  if (auto it = chipWidths_.constFind(key); it != chipWidths_.constEnd()) return *it;
  // Another chip says its own width.
  std::unique_ptr<QWidget> probe(options_.tagChip(spec));
  // A widget that was never sized reports a default width that says nothing about the chip.
  // `WA_Resized` tells whether a size was set; if not, the size hint is used.
  const int width =
      probe->width() > 0 && probe->testAttribute(Qt::WA_Resized) ? probe->width() : probe->sizeHint().width();
  chipWidths_.insert(key, width);
  return width;
}

// Wraps a chip so that a tap toggles the tag and a hold of two seconds opens its edit page.
QWidget* TagEmojiPickerSheet::held(const Tag& tag, QWidget* chipWidget) {
  LongPressCountdownOptions hold;
  hold.durationMs = 2000;
  hold.onTap = [this, tag] { toggleTag(tag); };
  hold.onComplete = [this, tag] { (void)openTagEdit(tag); };
  hold.onCountdownChanged = [this](bool running, CountdownController& c) {
    // The old ring goes first, so the header never holds two, and a countdown that stops leaves
    // none. Index 1 is the place right after the title.
    delete ring_;
    ring_ = nullptr;
    if (running) {
      ring_ = LongPressCountdown::buildRing(c, true, 20, 2, this);
      header_->insertWidget(1, ring_);
    }
  };
  // No countdown can run without timers; the bare chip is returned and its own `onTap` does the
  // toggling.
  if (!options_.timers) return chipWidget;
  auto* wrapped = new LongPressCountdown(chipWidget, *options_.timers, hold);
  wrapped->setObjectName(QStringLiteral("tag_longpress_%1").arg(QString::fromStdString(tag.uuid())));
  return wrapped;
}

QWidget* TagEmojiPickerSheet::listChip(const Tag& t, bool chosen, QWidget* parent) {
  TagChipSpec spec{QString::fromStdString(t.name()), QString::fromStdString(t.color()), t.taskCount(), chosen,
                   [this, t] { toggleTag(t); }, nullptr};
  QWidget* c = chip(spec, nullptr);
  c->setObjectName(QStringLiteral("tag_chip_%1").arg(QString::fromStdString(t.uuid())));
  // The wrapper, or the bare chip when there are no timers, is what goes into the row, so the
  // parent is set on that.
  QWidget* w = held(t, c);
  w->setParent(parent);
  return w;
}

namespace {
// Takes every widget but `keep` out of a row of chips and deletes it later.
void clearChips(FlowLayout* flow, QWidget* keep = nullptr) {
  // `takeAt` hands over the item, so it is deleted here, also for `keep`, whose widget survives
  // and must be added to the row again.
  while (QLayoutItem* item = flow->takeAt(0)) {
    if (QWidget* w = item->widget(); w && w != keep) {
      w->hide();
      // Deleted later because the chip may be the very one whose tap is still being handled;
      // hiding it first takes it off the screen at once.
      w->deleteLater();
    }
    delete item;
  }
}

// A chip's look in one text: what a row compares to know whether to remake its chips.
QString chipSignature(const std::string& uuid, const std::string& name, const std::string& color, std::int64_t count,
                      bool chosen) {
  // The separators keep fields apart: without them "ab" and "c" would read the same as "a" and
  // "bc". The literals are split in two because a hex escape takes in each hex digit that follows,
  // so "\x1f1" would be one character.
  return QString::fromStdString(uuid + '\x1f' + name + '\x1f' + color + '\x1f' + std::to_string(count) +
                                (chosen ? "\x1f" "1\x1e" : "\x1f" "0\x1e"));
}
}  // namespace

// Runs once, on the first rendering; afterwards `renderTagTab` only fills and hides parts. That
// way the input keeps its text and focus while the rows around it change.
void TagEmojiPickerSheet::buildTagTab() {
  // In its scroll area from the start, so the lists below know their view.
  tagContent_ = new QWidget(tagColumn_->parentWidget());
  auto* column = new QVBoxLayout(tagContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  tagsError_ = plainLabel(QString(), tagContent_);
  tagsError_->setObjectName("tagsError");
  static_cast<QLabel*>(tagsError_)->setAlignment(Qt::AlignCenter);
  column->addWidget(tagsError_, 1);
  auto* spinner = new QLabel(QStringLiteral("…"), tagContent_);
  spinner->setObjectName("tagsLoading");
  spinner->setAlignment(Qt::AlignCenter);
  tagsLoading_ = spinner;
  column->addWidget(spinner, 1);

  tagBody_ = new QWidget(tagContent_);
  auto* body = new QVBoxLayout(tagBody_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(8);
  auto* chosen = new QWidget(tagBody_);
  chosen->setObjectName("tag_chosen_row");
  chosenFlow_ = new FlowLayout(8, 8, chosen);
  // From here on the row owns the input, and it is destroyed with the sheet's widgets.
  input_->setParent(chosen);
  chosenFlow_->addWidget(input_);
  body->addWidget(chosen);

  TipBannerOptions tip;
  tip.tips = QStringList{QStringLiteral("按住标签 2 秒查看详情")};
  tip.snoozeKey = "tip_banner_snooze_until_tag_picker";
  tip.read = options_.readSetting;
  tip.write = options_.writeSetting;
  tip.timers = options_.timers;
  tip.startIndex = 0;
  body->addWidget(new TipBanner(tip, tagBody_));
  body->addWidget(paint::hairline(tagBody_));

  matchTitle_ = paint::sectionTitle(QStringLiteral("匹配标签"), tagBody_);
  body->addWidget(matchTitle_);
  matchRow_ = new QWidget(tagBody_);
  matchFlow_ = new FlowLayout(8, 8, matchRow_);
  body->addWidget(matchRow_);
  create_ = new CreateCapsule(tagBody_);
  create_->setObjectName("tag_create_capsule");
  connect(create_, &QPushButton::clicked, this, [this] { (void)confirmTag(std::nullopt); });
  body->addWidget(create_, 0, Qt::AlignLeft);

  listsBox_ = new QWidget(tagBody_);
  auto* lists = new QVBoxLayout(listsBox_);
  lists->setContentsMargins(0, 0, 0, 0);
  lists->setSpacing(8);
  recentTitle_ = paint::sectionTitle(QStringLiteral("最近使用"), listsBox_);
  lists->addWidget(recentTitle_);
  recentRow_ = new QWidget(listsBox_);
  recentRow_->setObjectName("tag_recent_row");
  recentFlow_ = new FlowLayout(8, 8, recentRow_);
  lists->addWidget(recentRow_);
  lists->addWidget(paint::sectionTitle(QStringLiteral("所有标签"), listsBox_));
  // Thousands of tags: only the chips in view are made.
  allRow_ = new VirtualFlow({28, 8, 8, 0}, listsBox_);
  allRow_->setObjectName("tag_all_row");
  lists->addWidget(allRow_);
  body->addWidget(listsBox_);
  column->addWidget(tagBody_);
  column->addStretch();
  tagColumn_->addWidget(tagContent_);
}

// To be called after any change to the provider lists or `createdTags_` and before rendering.
// Dropping `listed_` also leads to a new generation number, which makes `showLists` set the items
// again.
void TagEmojiPickerSheet::listsChanged() {
  listed_.reset();
  allLowered_.reset();
}

void TagEmojiPickerSheet::renderTagTab() {
  if (!tagContent_) buildTagTab();
  const AsyncValue<std::vector<Tag>>* state = options_.allTags ? &options_.allTags->peek() : nullptr;
  // A value wins over an error, so tags already loaded stay on view when a refresh fails. Without
  // a provider the loading mark shows.
  const bool loaded = state && state->hasValue();
  const bool failed = state && !loaded && state->hasError();
  if (failed) static_cast<QLabel*>(tagsError_)->setText(QStringLiteral("加载失败: ") + QString::fromStdString(userText(*state->error)));
  tagsError_->setVisible(failed);
  tagsLoading_->setVisible(!loaded && !failed);
  tagBody_->setVisible(loaded);
  if (!loaded) return;
  showChosen();
  const QString trimmed = input_->text().trimmed();
  showMatches(trimmed);
  // While something is typed the two lists are hidden and not updated; they catch up once the
  // field is empty again.
  listsBox_->setVisible(trimmed.isEmpty());
  if (trimmed.isEmpty()) showLists();
}

void TagEmojiPickerSheet::showChosen() {
  QString shown;
  // The count is passed as 0 since these chips don't show it; a changed count alone then remakes
  // nothing. Name and colour are in, so a saved edit does show.
  for (const Tag& t : selectedTags_) shown += chipSignature(t.uuid(), t.name(), t.color(), 0, true);
  // Leaving equal rows alone also keeps a chip alive while it is being held.
  if (shown == chosenShown_) return;
  chosenShown_ = shown;
  clearChips(chosenFlow_, input_);
  for (const Tag& t : selectedTags_) {
    // The tap and the close mark do the same thing: toggling a chosen tag removes it. The closures
    // copy the tag because `selectedTags_` changes under them.
    TagChipSpec spec{QString::fromStdString(t.name()), QString::fromStdString(t.color()), std::nullopt, true,
                     [this, t] { toggleTag(t); }, [this, t] { toggleTag(t); }};
    QWidget* c = chip(spec, nullptr);
    c->setObjectName(QStringLiteral("tag_chosen_%1").arg(QString::fromStdString(t.uuid())));
    QWidget* w = held(t, c);
    chosenFlow_->addWidget(w);
    w->show();
  }
  // Added again after the chips so the input is always last in the row.
  chosenFlow_->addWidget(input_);
}

void TagEmojiPickerSheet::showMatches(const QString& trimmed) {
  const bool any = !trimmed.isEmpty() && !tagMatches_.empty();
  // At most five matches are shown, however many the search gave.
  const std::size_t shownCount = any ? std::min<std::size_t>(tagMatches_.size(), 5) : 0;
  QString shown;
  for (std::size_t i = 0; i < shownCount; ++i) {
    const TagMatch& m = tagMatches_[i];
    // The position stands where the other rows put a uuid, so the same matches in another order
    // count as a change.
    shown += chipSignature(std::to_string(i), m.name, m.color, m.taskCount, true);
  }
  if (shown != matchesShown_) {
    matchesShown_ = shown;
    clearChips(matchFlow_);
    for (std::size_t i = 0; i < shownCount; ++i) {
      // Copied, because confirming a match clears `tagMatches_` while the chip's callback is still
      // using its match.
      const TagMatch m = tagMatches_[i];
      TagChipSpec spec{QString::fromStdString(m.name), QString::fromStdString(m.color), m.taskCount, true,
                       [this, m] { (void)confirmMatch(m); }, nullptr};
      QWidget* c = chip(spec, matchRow_);
      c->setObjectName(QStringLiteral("tag_match_%1").arg(i));
      matchFlow_->addWidget(c);
      c->show();
    }
  }
  matchTitle_->setVisible(any);
  matchRow_->setVisible(any);
  // Creating is offered only when no listed tag has this name: with "Work" in the list, typing
  // "work" offers nothing, while "wor" does.
  const bool offer = !trimmed.isEmpty() && !hasExactTagMatch(trimmed);
  if (offer) create_->setName(trimmed);
  create_->setVisible(offer);
}

void TagEmojiPickerSheet::showLists() {
  const std::vector<Tag>& recent = recentTags();
  std::set<std::int64_t> recentIds;
  QString shown;
  for (const Tag& t : recent) {
    recentIds.insert(t.id());
    // The chosen state is part of the signature, so toggling a tag remakes the recent row when
    // that tag is in it.
    shown += chipSignature(t.uuid(), t.name(), t.color(), t.taskCount(), holdsUuid(selectedTags_, t.uuid()));
  }
  if (shown != recentShown_) {
    recentShown_ = shown;
    clearChips(recentFlow_);
    for (const Tag& t : recent) {
      QWidget* w = listChip(t, holdsUuid(selectedTags_, t.uuid()), recentRow_);
      recentFlow_->addWidget(w);
      w->show();
    }
  }
  recentTitle_->setVisible(!recent.empty());
  recentRow_->setVisible(!recent.empty());

  // Merging and sorting thousands of tags is done once per change of the sources; toggles and
  // repeated renderings reuse the result.
  if (!listed_) {
    auto listed = std::make_shared<Listed>();
    for (const Tag& t : mergedTags()) {
      // Recent tags already stand in the row above, so they are left out here.
      if (!recentIds.count(t.id())) listed->tags.push_back(t);
    }
    stableSortByName(listed->tags);
    // Two widths for each tag, one unchosen and one chosen; -1 means not measured yet, and the
    // first request fills it in.
    for (auto& widths : listed->widths) widths.assign(listed->tags.size(), -1);
    listed->generation = ++listGeneration_;
    listed_ = std::move(listed);
  }
  // The list stands as long as its sources do; only the chosen tags change its chips' looks.
  QString state = QString::number(listed_->generation);
  std::unordered_set<std::string> chosen;
  for (const Tag& t : selectedTags_) {
    chosen.insert(t.uuid());
    state += QChar(u'\x1f') + QString::fromStdString(t.uuid());
  }
  // The generation and the chosen uuids together decide whether the items are set again; a
  // rendering that changes neither stops here.
  if (state == allShown_) return;
  allShown_ = state;
  // The shared pointer keeps this list alive for the callbacks after `listsChanged` has dropped
  // the member.
  std::shared_ptr<Listed> listed = listed_;
  auto isChosen = [this](const Tag& t) { return holdsUuid(selectedTags_, t.uuid()); };
  allRow_->setItems(
      static_cast<int>(listed->tags.size()),
      [this, listed, &chosen](int i) {
        const auto at = static_cast<std::size_t>(i);
        const Tag& t = listed->tags[at];
        const bool on = chosen.count(t.uuid()) > 0;
        int& width = listed->widths[on ? 1 : 0][at];
        if (width < 0) width = listChipWidth(t, on);
        return width;
      },
      [this, listed, isChosen](int i) {
        const Tag& t = listed->tags[static_cast<std::size_t>(i)];
        return listChip(t, isChosen(t), allRow_);
      },
      [listed, isChosen](int i) {
        const Tag& t = listed->tags[static_cast<std::size_t>(i)];
        // Names the chip by generation, chosen mark and uuid, as in "3*" and the uuid for a chosen
        // tag of the third list. Toggling the tag or renewing the list gives another text.
        return QString::number(listed->generation) + (isChosen(t) ? u'*' : u' ') + QString::fromStdString(t.uuid());
      });
}

void TagEmojiPickerSheet::renderEmojiTab() {
  if (!emojiColumn_) return;
  if (emojiContent_) {
    // The rebuild usually comes from a tap on a tile inside this content, so deleting it right
    // here would destroy the tile in the middle of its own event.
    emojiContent_->hide();
    emojiContent_->deleteLater();
  }
  emojiContent_ = new QWidget;
  auto* column = new QVBoxLayout(emojiContent_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Marks tiles in the recent row and the grid alike, so an emoji that appears in both is outlined
  // in both.
  auto picked = [this](const std::string& e) {
    return std::find(selectedEmojis_.begin(), selectedEmojis_.end(), e) != selectedEmojis_.end();
  };
  auto tile = [this](const std::string& e, EmojiTile::Kind kind, bool on, int size, QWidget* parent,
                     const QString& name) {
    auto* t = new EmojiTile(e, kind, on, size, [this, e] { toggleEmoji(e); });
    t->setParent(parent);
    t->setObjectName(name);
    return t;
  };
  // With nothing chosen, the row and the line under it are left out altogether; the recent row
  // does the same below.
  if (!selectedEmojis_.empty()) {
    auto* row = new QWidget(emojiContent_);
    row->setObjectName("emoji_chosen_row");
    auto* f = new FlowLayout(12, 12, row);
    for (std::size_t i = 0; i < selectedEmojis_.size(); ++i) {
      f->addWidget(tile(selectedEmojis_[i], EmojiTile::Kind::chosen, true, 44, row,
                        QStringLiteral("emoji_chosen_%1").arg(i)));
    }
    column->addWidget(row);
    column->addWidget(paint::hairline(emojiContent_));
  }
  if (!recentEmojis_.empty()) {
    column->addWidget(paint::sectionTitle(QStringLiteral("最近使用"), emojiContent_));
    auto* row = new QWidget(emojiContent_);
    row->setObjectName("emoji_recent_row");
    auto* f = new FlowLayout(8, 8, row);
    for (std::size_t i = 0; i < recentEmojis_.size(); ++i) {
      f->addWidget(tile(recentEmojis_[i], EmojiTile::Kind::recent, picked(recentEmojis_[i]), 44, row,
                        QStringLiteral("emoji_recent_%1").arg(i)));
    }
    column->addWidget(row);
  }
  column->addWidget(paint::sectionTitle(QStringLiteral("所有表情"), emojiContent_));
  auto* grid = new QWidget(emojiContent_);
  grid->setObjectName("emoji_grid");
  auto* g = new QGridLayout(grid);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(4);
  const auto& all = gridEmojis();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto* t = tile(all[i], EmojiTile::Kind::grid, picked(all[i]), 40, grid, QStringLiteral("emoji_grid_%1").arg(i));
    // The tile fixed its own size when it was made. The limits are opened again so that the
    // columns can stretch with the sheet, then the height alone is fixed at 40.
    t->setMinimumSize(28, 36);
    t->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    t->setFixedHeight(40);
    // Eight to a row: index 10 goes to row 1, column 2.
    g->addWidget(t, static_cast<int>(i / 8), static_cast<int>(i % 8));
  }
  column->addWidget(grid);
  column->addStretch();
  emojiColumn_->addWidget(emojiContent_);
}

}  // namespace vostrel::app
