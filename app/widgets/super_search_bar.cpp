/*
 * Turns what is typed in a capsule field into suggestion panels below it and reports the query to
 * the host. A keystroke waits in a debounce timer, while submitting or picking a suggestion runs
 * at once; both end in handleQuery, which picks the kind of suggestion, updates the lists and show
 * flags, and has render rebuild the panels from them. Service answers arrive later, so they check
 * that the bar still exists, and suggestion answers also that their query is still current. Host
 * callbacks may destroy the bar, so code after them continues only when told that it is still
 * there.
 */
#include "app/widgets/super_search_bar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/state/teammate_match.h"
#include "app/support/name_sort.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/tag_chip_look.h"
#include "app/ui/theme.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_views_context.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {
const BoundLogger& barLog() {
  // One request id for every line of the bar in a run.
  static const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  return log;
}
std::string q(const QString& s) { return s.toStdString(); }

// Calls one of the host's callbacks through a copy: the host may rebuild the bar while it runs,
// replacing the very function that runs, or remove the bar. False when the bar is gone after.
template <class F, class... Args>
bool callHost(const std::shared_ptr<bool>& alive, const F& callback, Args&&... args) {
  // Taken before the call because the parameter refers to a member of the bar, which may no longer
  // exist when the callback returns. It expires with the bar as long as nobody else keeps a shared
  // copy, which is why the rest of the code captures weak ones.
  const std::weak_ptr<bool> still = alive;
  if (callback) {
    const F copy = callback;
    copy(std::forward<Args>(args)...);
  }
  return !still.expired();
}

// A suggestion chip: the one tag chip, its text in its colour on a tint of it with an edge.
class SuggestionChip final : public QPushButton {
 public:
  // The button's text goes through buttonText, while shown_ keeps the unchanged string that is
  // measured and painted.
  SuggestionChip(const QString& text, QRgb color, QWidget* parent)
      : QPushButton(buttonText(text), parent), shown_(text), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFont(ui::tagChipFont(ui::TagChipSize::regular));
    setFocusPolicy(Qt::NoFocus);  // the field keeps its focus
  }
  QSize sizeHint() const override {
    return ui::tagChipSize(QFontMetricsF(font()).horizontalAdvance(shown_), ui::TagChipSize::regular);
  }
  QRgb color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ui::paintTagChip(p, QRectF(rect()), shown_, ui::tintedTagChip(color_), ui::TagChipSize::regular);
  }

 private:
  QString shown_;
  QRgb color_;
};
}  // namespace

// The order here is the order in which matching chips appear.
const std::vector<KeywordCandidate>& keywordCandidates() {
  static const std::vector<KeywordCandidate> table{{"AND", "逻辑与", CapsuleType::and_},
                                                   {"OR", "逻辑或", CapsuleType::or_},
                                                   {"NOT", "逻辑非", CapsuleType::not_},
                                                   {"TAG:", "按标签筛选", CapsuleType::tagField},
                                                   {"OWNER:", "按负责人筛选", CapsuleType::ownerField}};
  return table;
}

// Matches the part of the word left of the cursor, ignoring case: in "foo ta" with the cursor at 6
// the word is "ta" and TAG: is offered; "o" offers both OR and OWNER:. Nothing is offered right
// after a space, for a cursor outside the text, or while an input method is still composing.
std::vector<KeywordCandidate> matchKeywordCandidates(const QString& text, int cursor, bool composing) {
  std::vector<KeywordCandidate> out;
  if (cursor < 0 || cursor > text.size() || composing) return out;
  int start = cursor;
  while (start > 0 && !text[start - 1].isSpace()) --start;
  const QString word = text.mid(start, cursor - start).toLower();
  if (word.isEmpty()) return out;
  for (const auto& k : keywordCandidates()) {
    if (QString::fromLatin1(k.keyword).toLower().startsWith(word)) out.push_back(k);
  }
  return out;
}

// Needs six hex digits once a "#" is removed: "#4CAF50" becomes opaque 0xFF4CAF50, while "#FFF" or
// an empty text falls back to the fixed blue.
QRgb parseTagColor(const QString& text) {
  QString t = text;
  if (const int hash = t.indexOf('#'); hash >= 0) t.remove(hash, 1);
  bool ok = false;
  const uint v = t.toUInt(&ok, 16);
  if (t.size() != 6 || !ok) return 0xFF1976D2;
  return 0xFF000000u | v;
}

// Members with a last use come first, latest first, and the rest follow by name. With 4 used and 9
// never used, the result is the 4 and then the first 6 names.
std::vector<Teammate> recentOwners(std::vector<Teammate> members) {
  std::vector<Teammate> used, never;
  // The split also makes the dereferences in the first comparison valid: used holds no member
  // without a time.
  for (auto& m : members) (m.lastUsedAt() ? used : never).push_back(std::move(m));
  std::stable_sort(used.begin(), used.end(), [](const Teammate& a, const Teammate& b) {
    if (*a.lastUsedAt() != *b.lastUsedAt()) return *a.lastUsedAt() > *b.lastUsedAt();
    return compareByName(a, b) < 0;
  });
  std::stable_sort(never.begin(), never.end(), [](const Teammate& a, const Teammate& b) { return compareByName(a, b) < 0; });
  used.insert(used.end(), never.begin(), never.end());
  if (used.size() > 10) used.resize(10);
  return used;
}

std::vector<Task> mostRecentlyUpdated(const std::vector<Task>& tasks, std::size_t limit) {
  // Ranks pointers and copies only the winners: the list may hold every task.
  std::vector<const Task*> order;
  order.reserve(tasks.size());
  for (const Task& t : tasks) order.push_back(&t);
  // A limit above the list's length would put the middle iterator past the end, so 3 tasks with a
  // limit of 10 give 3.
  const std::size_t n = std::min(limit, order.size());
  std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(n), order.end(), [](const Task* a, const Task* b) {
    if (a->updatedAt() != b->updatedAt()) return a->updatedAt() > b->updatedAt();
    // Equal times keep the order of the list, as the pointers all go into one vector. partial_sort
    // is not stable and would not keep it by itself.
    return a < b;
  });
  std::vector<Task> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(*order[i]);
  return out;
}

// The panel layout has to exist before loadHistory and render, since both end in rebuilding it.
// The callbacks capture this, so they are taken back in the destructor.
SuperSearchBar::SuperSearchBar(SuperSearchBarInputs inputs, const TaskViewsContext& context, CapsuleFieldFactory field,
                               QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), context_(context) {
  setObjectName("superSearchBar");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(theme::kSpaceXS);
  field_ = field(inputs_.hintText, inputs_.autofocus, this);
  column->addWidget(field_);
  panels_ = new QWidget(this);
  panelLayout_ = new QVBoxLayout(panels_);
  panelLayout_->setContentsMargins(0, 0, 0, 0);
  panelLayout_->setSpacing(theme::kSpaceXS);
  column->addWidget(panels_);
  field_->onChanged = [this](const QString& t) { inputChanged(t); };
  field_->onSubmitted = [this](const QString& t) { submitted(t); };
  field_->onCleared = [this] { clearInput(); };
  field_->onFocusChanged = [this](bool f) { focusChanged(f); };
  if (inputs_.query && !inputs_.query->isEmpty()) field_->setValue(*inputs_.query, int(inputs_.query->size()));
  loadHistory();
  render();
}

// Child widgets are deleted by the QWidget base, after this body has run and the members are gone.
// A callback left in place would then reach into a destroyed bar.
SuperSearchBar::~SuperSearchBar() {
  *alive_ = false;
  // The field outlives this part of the bar and still reports its focus leaving.
  field_->onChanged = nullptr;
  field_->onSubmitted = nullptr;
  field_->onCleared = nullptr;
  field_->onFocusChanged = nullptr;
}

// Compares with the previous inputs, not with the field, to see what the host changed: a query the
// host leaves as it was does not overwrite newer typing.
void SuperSearchBar::setInputs(SuperSearchBarInputs inputs) {
  const auto old = inputs_.query;
  const auto oldTasks = inputs_.localTasks;
  inputs_ = std::move(inputs);
  // When the host echoes the typed text back, the query is new but equals the field's text, so the
  // field is left alone and the cursor stays put. Otherwise the text is replaced and the cursor
  // goes to its end; an absent query clears the field.
  if (inputs_.query != old) {
    if (!inputs_.query) field_->clear();
    else if (*inputs_.query != field_->text()) field_->setValue(*inputs_.query, int(inputs_.query->size()));
  }
  // The lists are compared by identity, not content, so a changed list has to come as a new
  // object. The copy held in oldTasks keeps the old one alive during the comparison.
  if (inputs_.localTasks != oldTasks) localTasksChanged();
  render();
}

void SuperSearchBar::setLocalTasks(std::shared_ptr<const std::vector<Task>> tasks) {
  if (tasks == inputs_.localTasks) return;
  inputs_.localTasks = std::move(tasks);
  localTasksChanged();
}

void SuperSearchBar::localTasksChanged() {
  // A task deleted (or changed) since the text was typed: the suggestions follow the new list at
  // once instead of waiting for the next keystroke.
  if (!results_.empty() && inputs_.localTasks) {
    std::unordered_map<std::string, std::size_t> shown;
    for (std::size_t i = 0; i < results_.size(); ++i) shown.emplace(results_[i].uuid(), i);
    // One slot for each shown result keeps the order of the results whatever the order of the new
    // list. With A, B, C shown and a new list of C, A, the slots become A, empty, C, and B drops
    // out.
    std::vector<std::optional<Task>> fresh(results_.size());
    for (const Task& t : *inputs_.localTasks) {
      if (auto it = shown.find(t.uuid()); it != shown.end()) fresh[it->second] = t;
    }
    results_.clear();
    for (auto& t : fresh) {
      if (t) results_.push_back(std::move(*t));
    }
    showResults_ = !results_.empty();
  }
  if (inputs_.showRecentTasks && !recent_.empty() && field_->fieldHasFocus() && field_->text().isEmpty()) loadRecentTasks();
}

void SuperSearchBar::inputChanged(const QString& text) {
  std::weak_ptr<bool> alive = alive_;
  // Each change replaces the held timer, so a burst of typing is meant to end in one query with
  // the last text.
  debounce_ = context_.timers->start(kDebounceMs, [this, alive, text] {
    if (alive.expired()) return;
    debounce_.reset();
    (void)handleQuery(text);
  });
}

// Submitting does not wait for the debounce and drops a pending one, so the same text is not
// handled twice. A blank text is still handled as a query but not saved.
void SuperSearchBar::submitted(const QString& text) {
  debounce_.reset();
  const QString trimmed = text.trimmed();
  // False means the host removed the bar during the query, so no member may be touched from here
  // on.
  if (!handleQuery(trimmed)) return;
  if (!trimmed.isEmpty()) saveHistory(q(trimmed));
}

// Returns whether the bar still exists, and callers must stop on false. Display ids go first, then
// a tag token, an owner token and last the keywords; each branch empties the lists of the others,
// so at most one of these four kinds is up.
bool SuperSearchBar::handleQuery(const QString& text) {
  const QString trimmed = text.trimmed();
  bool isInteger = false;
  (void)trimmed.toLongLong(&isInteger);
  // Both "#12" and "12" look up the prefix "12", and "#" alone lists the 10 tasks updated last.
  // "12 foo" is no integer and goes on to the tokens, as does a bare number too large for 64 bits.
  if (inputs_.enableDisplayIdLookup && !trimmed.isEmpty() && (trimmed.startsWith('#') || isInteger)) {
    const QString rest = trimmed.startsWith('#') ? trimmed.mid(1) : trimmed;
    static const std::vector<Task> kNone;
    // The lookup runs over the tasks the host has already handed over, so it needs no request;
    // without a list it finds nothing.
    const std::vector<Task>& local = inputs_.localTasks ? *inputs_.localTasks : kNone;
    results_ = rest.isEmpty() ? mostRecentlyUpdated(local, 10) : findByDisplayIdPrefix(local, rest, 10);
    showResults_ = !results_.empty();
    tags_.clear();
    owners_.clear();
    keywords_.clear();
    showTags_ = showOwners_ = showKeywords_ = false;
  } else {
    results_.clear();
    showResults_ = false;
    if (auto tag = field_->locateFieldToken(CapsuleType::tagField)) {
      owners_.clear();
      keywords_.clear();
      showOwners_ = showKeywords_ = false;
      loadTagSuggestions(tag->query);
      // Unless the answer is there at once, tags_ still holds the previous one, so the old chips
      // stay up until the new answer replaces them. The owner branch works the same way.
      showTags_ = !tags_.empty();
    } else {
      tags_.clear();
      showTags_ = false;
      if (auto owner = field_->locateFieldToken(CapsuleType::ownerField)) {
        keywords_.clear();
        showKeywords_ = false;
        loadOwnerSuggestions(owner->query);
        showOwners_ = !owners_.empty();
      } else {
        owners_.clear();
        showOwners_ = false;
        // Reads the field's untrimmed text, because the cursor counts positions in that text and
        // would be off after trimming leading spaces.
        keywords_ = matchKeywordCandidates(field_->text(), field_->cursor(), field_->composing());
        showKeywords_ = !keywords_.empty();
        if (trimmed.isEmpty()) showHistory_ = !history_.empty();
      }
    }
  }
  render();
  // Comes last, after render, because the host may destroy the bar in this call.
  return callHost(alive_, inputs_.onQueryChanged, trimmed);
}

// The answer is matched to the token as it stands on arrival: if "ur" was asked and the field now
// says "urg", the answer for "ur" is dropped. Without a people service the list stays as it is.
void SuperSearchBar::loadTagSuggestions(const QString& query) {
  if (!context_.people) return;
  barLog().debug("[SearchBar] tagSuggest request query=" + q(query));
  std::weak_ptr<bool> alive = alive_;
  context_.people->searchTags(TraceContext::create(), q(query)).then([this, alive, query](const Result<std::vector<TagMatch>>& r) {
    if (alive.expired()) return;
    auto token = field_->locateFieldToken(CapsuleType::tagField);
    const bool current = token && token->query == query;
    if (!r) {
      barLog().error("[SearchBar] searchTags failed query=" + q(query) + " error=" + r.error().text());
      // A failure clears the chips only if its query is still the current one; a late failure must
      // not wipe the result of a newer query.
      if (current) {
        tags_.clear();
        showTags_ = false;
        render();
      }
      return;
    }
    if (!current) {
      barLog().debug("[SearchBar] tagSuggest dropped stale query=" + q(query) +
                     " current=" + (token ? q(token->query) : std::string("-")));
      return;
    }
    barLog().debug("[SearchBar] tagSuggest applied query=" + q(query) + " count=" + std::to_string(r->size()));
    tags_ = *r;
    showTags_ = !tags_.empty();
    render();
  });
}

// The first call starts the fetch and stores its promise; later calls, such as one for each
// further letter, attach to the same future instead of asking the service again.
Future<std::vector<Teammate>> SuperSearchBar::members() {
  if (!membersFetch_) {
    Promise<std::vector<Teammate>> out;
    if (!context_.people) {
      out.resolve({});
    } else {
      context_.people->listTeammates(TraceContext::create()).then([out](const Result<std::vector<Teammate>>& r) {
        if (!r) {
          barLog().error("[SearchBar] listTeammates failed error=" + r.error().text());
          // A failed fetch, like an absent service, ends as an empty list, so those who wait see
          // no members rather than an error. The handler does not capture the bar and so needs no
          // check that it still exists.
          out.resolve({});
          return;
        }
        out.resolve(*r);
      });
    }
    membersFetch_.emplace(out.future());
  }
  return membersFetch_->future();
}

void SuperSearchBar::loadOwnerSuggestions(const QString& query) {
  barLog().debug("[SearchBar] ownerSuggest request query=" + q(query));
  std::weak_ptr<bool> alive = alive_;
  members().then([this, alive, query](const Result<std::vector<Teammate>>& r) {
    if (alive.expired()) return;
    auto token = field_->locateFieldToken(CapsuleType::ownerField);
    if (!token || token->query != query) {
      barLog().debug("[SearchBar] ownerSuggest dropped stale query=" + q(query));
      return;
    }
    const std::vector<Teammate> all = r ? *r : std::vector<Teammate>{};
    // A blank query offers the ten from recentOwners; any other is ranked against all members.
    // Filtering happens here, on the shared list, so each query differs just in this step.
    owners_ = query.trimmed().isEmpty() ? recentOwners(all) : rankTeammateMatches(q(query), all);
    barLog().debug("[SearchBar] ownerSuggest applied query=" + q(query) + " count=" + std::to_string(owners_.size()));
    showOwners_ = !owners_.empty();
    render();
  });
}

// There is no query to compare, so a running number tells the answers apart: if focus starts
// request 1 and clearing starts request 2, the answer to 1 is ignored even when it comes last.
void SuperSearchBar::loadRecentTasks() {
  if (!context_.tasks) return;
  const int seq = ++recentSeq_;
  std::weak_ptr<bool> alive = alive_;
  context_.tasks->listRecentTasks(TraceContext::create()).then([this, alive, seq](const Result<std::vector<Task>>& r) {
    if (alive.expired() || seq != recentSeq_) return;
    if (!r) {
      barLog().error("[SearchBar] listRecentTasks failed error=" + r.error().text());
      recent_.clear();
    } else {
      recent_ = *r;
      if (recent_.size() > 10) recent_.resize(10);
    }
    render();
  });
}

void SuperSearchBar::loadHistory() {
  if (!context_.history) return;
  std::weak_ptr<bool> alive = alive_;
  context_.history->getSearchHistory().then([this, alive](const Result<std::vector<std::string>>& r) {
    if (alive.expired() || !r) return;
    history_ = *r;
    // The answer may come after the user has moved on, so focus and emptiness are checked now and
    // not when the request was made.
    showHistory_ = field_->fieldHasFocus() && field_->text().isEmpty() && !history_.empty();
    render();
  });
}

// The service answers with the whole list after the change, which replaces the local copy. The
// panel closes, as a search has just been made.
void SuperSearchBar::saveHistory(const std::string& query) {
  if (!context_.history) return;
  std::weak_ptr<bool> alive = alive_;
  context_.history->saveSearchHistory(query).then([this, alive](const Result<std::vector<std::string>>& r) {
    if (alive.expired() || !r) return;
    history_ = *r;
    showHistory_ = false;
    render();
  });
}

void SuperSearchBar::deleteHistory(const std::string& query) {
  if (!context_.history) return;
  std::weak_ptr<bool> alive = alive_;
  context_.history->deleteSearchHistory(query).then([this, alive](const Result<std::vector<std::string>>& r) {
    if (alive.expired() || !r) return;
    history_ = *r;
    // Deleting never opens the panel; it stays as it was and closes with the last entry.
    showHistory_ = showHistory_ && !history_.empty();
    // Ten entries fit in the short form, so going from 11 to 10 ends the expanded state and the
    // title loses its count.
    if (history_.size() <= 10) historyExpanded_ = false;
    render();
  });
}

// The local list is emptied only once the service has confirmed; after a failure the entries stay
// on screen.
void SuperSearchBar::clearHistory() {
  if (!context_.history) return;
  std::weak_ptr<bool> alive = alive_;
  context_.history->clearSearchHistory().then([this, alive](const Result<Unit>& r) {
    if (alive.expired() || !r) return;
    history_.clear();
    showHistory_ = historyExpanded_ = false;
    render();
  });
}

void SuperSearchBar::expandHistory() {
  historyExpanded_ = true;
  render();
}

void SuperSearchBar::toggleRecentCollapsed() {
  recentCollapsed_ = !recentCollapsed_;
  barLog().debug(std::string("[SearchBar] recent overlay collapsed=") + (recentCollapsed_ ? "true" : "false"));
  render();
}

// History opens only for an empty field that gains focus, unfolded each time; gaining focus with
// text present closes it just as losing focus does. The deferred redraw has the bar as its context
// object, so Qt drops it if the bar is destroyed first.
void SuperSearchBar::focusChanged(bool focused) {
  barLog().debug(std::string("[SearchBar] focus changed hasFocus=") + (focused ? "true" : "false") +
                 " len=" + std::to_string(field_->text().size()) + " cursor=" + std::to_string(field_->cursor()) +
                 " capsules=" + std::to_string(field_->capsuleCount()) + " text=" + q(field_->text()));
  if (focused && field_->text().isEmpty()) {
    if (inputs_.showRecentTasks) loadRecentTasks();
    showHistory_ = !history_.empty();
    historyCollapsed_ = false;
  } else {
    showHistory_ = false;
  }
  // Focus also leaves while the window closes, when no widget may be made: redraw after it.
  QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
}

void SuperSearchBar::clearInput() {
  field_->clear();
  // Comes after the field is cleared, so a timer started by that change is dropped too and the
  // empty query below runs once.
  debounce_.reset();
  results_.clear();
  tags_.clear();
  owners_.clear();
  keywords_.clear();
  showResults_ = showTags_ = showOwners_ = showKeywords_ = false;
  // The host hears of the empty query first and of the clearing second. Either call may remove the
  // bar, and the short circuit then skips whatever follows, including the focus change.
  if (!handleQuery(QString()) || !callHost(alive_, inputs_.onCleared)) return;
  field_->takeFocus();
  if (inputs_.showRecentTasks) loadRecentTasks();
}

// Replaces the whole word around the cursor, though the match used just its left part. In "foo ta
// bar" with the cursor at 6, start is 4 and end 6; the text becomes "foo TAG:  bar" with the
// cursor at 9, right after the inserted space.
void SuperSearchBar::selectKeyword(const KeywordCandidate& k) {
  const QString text = field_->text();
  // The clamp keeps both scans inside the text whatever position the field reports.
  const int cursor = std::clamp(field_->cursor(), 0, int(text.size()));
  int start = cursor;
  while (start > 0 && !text[start - 1].isSpace()) --start;
  int end = cursor;
  while (end < text.size() && !text[end].isSpace()) ++end;
  const QString insert = QString::fromLatin1(k.keyword) + " ";
  const QString next = text.left(start) + insert + text.mid(end);
  field_->setValue(next, int(start + insert.size()));
  // After setValue, so a debounce it may have started does not repeat the query that runs on the
  // next line.
  debounce_.reset();
  (void)handleQuery(next);
}

// The chip may be clicked after the cursor has left the tag token; then there is nothing to
// replace, and the pick is logged and ignored. Otherwise the name takes the token's place and the
// resulting text is handled as a query.
void SuperSearchBar::selectTag(const TagMatch& tag) {
  const QString before = field_->text();
  auto token = field_->locateFieldToken(CapsuleType::tagField);
  if (!token || !field_->replaceFieldTokenWith(CapsuleType::tagField, QString::fromStdString(tag.name))) {
    barLog().debug("[SearchBar] tag pick skipped reason=noTagToken cursor=" + std::to_string(field_->cursor()) +
                   " text=" + q(before));
    return;
  }
  barLog().debug("[SearchBar] tag picked tag=" + tag.name + " before=" + q(before) + " after=" + q(field_->text()) +
                 " cursor=" + std::to_string(field_->cursor()));
  debounce_.reset();
  if (!handleQuery(field_->text())) return;
  field_->dropFocus();
}

// Works as selectTag does, but puts the member's display id into the owner token.
void SuperSearchBar::selectOwner(const Teammate& t) {
  const QString before = field_->text();
  auto token = field_->locateFieldToken(CapsuleType::ownerField);
  if (!token || !field_->replaceFieldTokenWith(CapsuleType::ownerField, QString::fromStdString(t.displayId()))) {
    barLog().debug("[SearchBar] owner pick skipped reason=noOwnerToken cursor=" + std::to_string(field_->cursor()) +
                   " text=" + q(before));
    return;
  }
  barLog().debug("[SearchBar] owner picked owner=" + t.displayId() + " before=" + q(before) + " after=" +
                 q(field_->text()));
  debounce_.reset();
  if (!handleQuery(field_->text())) return;
  field_->dropFocus();
}

// Task 42 puts "#42" into the field, which handleQuery then treats as a display id lookup if the
// host has that enabled.
void SuperSearchBar::selectTask(const Task& task) {
  const QString text = QStringLiteral("#%1").arg(task.displayId().value_or(0));
  field_->setValue(text, int(text.size()));
  debounce_.reset();
  // The host is told of the task before the query runs. If it removes the bar there, handleQuery
  // must not be entered, which the order of the two conditions ensures.
  if (!callHost(alive_, inputs_.onTaskSelected, task) || !handleQuery(text)) return;
  field_->dropFocus();
}

void SuperSearchBar::selectHistory(const std::string& query) {
  barLog().debug("[SearchBar] history tapped query=" + query + " text=" + q(field_->text()) +
                 " cursor=" + std::to_string(field_->cursor()) + " capsules=" + std::to_string(field_->capsuleCount()));
  const QString text = QString::fromStdString(query);
  field_->setValue(text, int(text.size()));
  barLog().debug("[SearchBar] history text set done text=" + q(field_->text()));
  debounce_.reset();
  // Cleared before handleQuery, whose render would otherwise draw the history once more.
  showHistory_ = false;
  if (!handleQuery(text)) return;
  field_->dropFocus();
  saveHistory(query);
}

namespace {
// The white of every panel under the field.
QWidget* surfacePanel(const QString& name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  // A plain child widget does not fill its background by itself, so the surface palette would have
  // no effect without this.
  panel->setAutoFillBackground(true);
  panel->setPalette(theme::surfacePalette(panel->palette()));
  return panel;
}
}  // namespace

QWidget* SuperSearchBar::chipPanel(const QString& name) {
  QWidget* panel = surfacePanel(name, panels_);
  new FlowLayout(theme::kSpaceS, theme::kSpaceS, panel);
  panel->layout()->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  panel->setMaximumHeight(200);
  return panel;
}

// Builds all panels anew from the lists and flags, so a change of state shows only after a call to
// this. The order of the blocks is the order on screen: results, tags, owners, keywords, recent
// tasks, history, spinner, create button.
void SuperSearchBar::render() {
  while (QLayoutItem* item = panelLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      // Often called from a click on one of these very widgets, which must survive until its
      // handler returns; deletion therefore waits for the event loop. Hiding and detaching take
      // the old panel off the screen at once.
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it does not delete the widget it held.
    delete item;
  }
  // The row callbacks run long after render has returned, so list must point to a member, results_
  // or recent_, and never to a local.
  auto taskList = [this](const QString& name, std::vector<Task>* list) {
    QWidget* panel = surfacePanel(name, panels_);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (size_t i = 0; i < list->size(); ++i) {
      if (i) col->addWidget(paint::hairline(panel));
      const Task task = (*list)[i];
      col->addWidget(new TaskCandidateRow(
          task, [this, task] { selectTask(task); },
          [this, list](const Task& changed) {
            // Looks the task up by uuid at the time of the change, because the list may have been
            // replaced or reordered since the row was built. If the task is no longer in it,
            // nothing is replaced.
            for (auto& t : *list) {
              if (t.uuid() == changed.uuid()) t = changed;
            }
            render();
          },
          &context_, panel));
    }
    return panel;
  };
  if (showResults_ && !results_.empty()) panelLayout_->addWidget(taskList("searchResults", &results_));
  if (showTags_ && !tags_.empty()) {
    QWidget* panel = chipPanel("tagSuggestions");
    for (const auto& t : tags_) {
      auto* chip = new SuggestionChip(QString::fromStdString(t.name) + QStringLiteral(" · ") + QString::number(t.taskCount),
                                      parseTagColor(QString::fromStdString(t.color)), panel);
      // The handler holds its own copy of the tag, since tags_ is cleared or replaced while it
      // runs.
      connect(chip, &QPushButton::clicked, this, [this, t] { selectTag(t); });
      panel->layout()->addWidget(chip);
    }
    panelLayout_->addWidget(panel);
  }
  if (showOwners_ && !owners_.empty()) {
    QWidget* panel = chipPanel("ownerSuggestions");
    for (const auto& m : owners_) {
      auto* chip = new SuggestionChip(QString::fromStdString(m.displayId()) + QStringLiteral(" · ") +
                                          QString::number(m.taskCount()),
                                      parseTagColor(QString::fromStdString(m.colorHex())), panel);
      connect(chip, &QPushButton::clicked, this, [this, m] { selectOwner(m); });
      panel->layout()->addWidget(chip);
    }
    panelLayout_->addWidget(panel);
  }
  if (showKeywords_ && !keywords_.empty()) {
    QWidget* panel = chipPanel("keywordSuggestions");
    for (const auto& k : keywords_) {
      auto* chip = new SuggestionChip(QString::fromLatin1(k.keyword) + QStringLiteral(" · ") + QString::fromUtf8(k.label),
                                      capsuleTextColorOf(k.type).rgba(), panel);
      chip->setObjectName(QStringLiteral("keyword-") + k.keyword);
      connect(chip, &QPushButton::clicked, this, [this, k] { selectKeyword(k); });
      panel->layout()->addWidget(chip);
    }
    panelLayout_->addWidget(panel);
  }
  // This panel has no show flag: focus and text are read from the field at each render, which is
  // why a focus change has to trigger one. A text of just spaces counts as empty.
  if (inputs_.showRecentTasks && field_->fieldHasFocus() && field_->text().trimmed().isEmpty() && !recent_.empty()) {
    QWidget* panel = surfacePanel("recentTasks", panels_);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(paint::sectionTitle(QStringLiteral("最近修改"), panel), 1);
    auto* toggle = new QPushButton(recentCollapsed_ ? QStringLiteral("展开") : QStringLiteral("收起"), panel);
    toggle->setObjectName("recentToggle");
    theme::setButtonKind(toggle, theme::ButtonKind::text);
    connect(toggle, &QPushButton::clicked, this, [this] { toggleRecentCollapsed(); });
    head->addWidget(toggle);
    col->addLayout(head);
    if (!recentCollapsed_) {
      auto* scroll = new QScrollArea(panel);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setMaximumHeight(280);
      scroll->viewport()->setAutoFillBackground(false);
      // The list is made as a child of panels_, and setWidget then moves it into the scroll area,
      // which owns it from there on.
      scroll->setWidget(taskList("recentList", &recent_));
      col->addWidget(scroll);
    }
    panelLayout_->addWidget(panel);
  }
  if (showHistory_ && !history_.empty()) {
    auto* panel = new QWidget(panels_);
    panel->setObjectName("searchHistory");
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    const QString title = historyExpanded_ ? QStringLiteral("最近搜索 (%1条)").arg(history_.size()) : QStringLiteral("最近搜索");
    head->addWidget(paint::sectionTitle(title, panel), 1);
    auto* fold = new QPushButton(historyCollapsed_ ? QStringLiteral("展开") : QStringLiteral("收起"), panel);
    fold->setObjectName("historyFold");
    theme::setButtonKind(fold, theme::ButtonKind::text);
    connect(fold, &QPushButton::clicked, this, [this] {
      historyCollapsed_ = !historyCollapsed_;
      render();
    });
    auto* clear = new QPushButton(QStringLiteral("清除全部"), panel);
    clear->setObjectName("historyClear");
    theme::setButtonKind(clear, theme::ButtonKind::text);
    connect(clear, &QPushButton::clicked, this, [this] { clearHistory(); });
    head->addWidget(fold);
    head->addWidget(clear);
    col->addLayout(head);
    if (!historyCollapsed_) {
      auto* pills = new QWidget(panel);
      new FlowLayout(theme::kSpaceS, theme::kSpaceS, pills);
      pills->layout()->setContentsMargins(0, 0, 0, 0);
      // Short form up to 10 pills, expanded up to 32. With 14 entries, 10 are shown and the button
      // below offers the other 4.
      const size_t shown = std::min(history_.size(), historyExpanded_ ? size_t(32) : size_t(10));
      for (size_t i = 0; i < shown; ++i) {
        // A copy for the two handlers, because the answer to a deletion replaces history_ and
        // would leave a reference dangling.
        const std::string entry = history_[i];
        auto* pill = new QWidget(pills);
        pill->setObjectName("historyPill");
        auto* row = new QHBoxLayout(pill);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto* text = new QPushButton(buttonText(QString::fromStdString(entry)), pill);
        text->setObjectName("historyEntry");
        theme::setChip(text);
        text->setMaximumWidth(200);
        // Shortens just the label, to 180 pixels inside the 200 allowed; a tap still searches for
        // the full entry.
        text->setText(buttonText(text->fontMetrics().elidedText(QString::fromStdString(entry), Qt::ElideRight, 180)));
        connect(text, &QPushButton::clicked, this, [this, entry] { selectHistory(entry); });
        auto* del = new icons::IconButton(icons::Icon::close, 18, QColor::fromRgba(theme::kNeutral), pill);
        del->setObjectName("historyDelete");
        connect(del, &QAbstractButton::clicked, this, [this, entry] { deleteHistory(entry); });
        row->addWidget(text);
        row->addWidget(del);
        pills->layout()->addWidget(pill);
      }
      col->addWidget(pills);
      if (!historyExpanded_ && history_.size() > 10) {
        auto* more = new QPushButton(QStringLiteral("更多 (%1条)...").arg(history_.size() - 10), panel);
        more->setObjectName("historyMore");
        theme::setButtonKind(more, theme::ButtonKind::text);
        connect(more, &QPushButton::clicked, this, [this] { expandHistory(); });
        col->addWidget(more, 0, Qt::AlignLeft);
      }
    }
    panelLayout_->addWidget(panel);
  }
  // Follows the host's flag alone, whatever the field holds or whether it has focus.
  if (inputs_.isLoading) {
    auto* busy = new QWidget(panels_);
    busy->setObjectName("searchBusy");
    auto* row = new QHBoxLayout(busy);
    row->setContentsMargins(0, theme::kSpaceS, 0, theme::kSpaceS);
    row->addWidget(new BusySpinner(18, busy), 0, Qt::AlignCenter);
    panelLayout_->addWidget(busy);
  }
  const QString trimmed = field_->text().trimmed();
  // Without a callback the button would do nothing, so it is left out, as it is for blank text.
  if (inputs_.showCreateButton && !trimmed.isEmpty() && inputs_.onCreateTask) {
    auto* create = new QPushButton(buttonText(QStringLiteral("创建任务\"%1\"").arg(trimmed)), panels_);
    create->setObjectName("searchCreate");
    create->setIcon(icons::icon(icons::Icon::plus, QColor::fromRgba(theme::kOnPrimary)));
    theme::setButtonKind(create, theme::ButtonKind::filled);
    // Reads the callback from the inputs at the time of the click, so it is the host's latest. The
    // result can be ignored, as nothing after it touches the bar.
    connect(create, &QPushButton::clicked, this, [this] { (void)callHost(alive_, inputs_.onCreateTask); });
    panelLayout_->addWidget(create, 0, Qt::AlignHCenter);
  }
  // Shown now rather than when the layout's own deferred show comes round: until then a visible
  // bar would draw with no panels at all, at the field's height.
  for (int i = 0; i < panelLayout_->count(); ++i) {
    if (QWidget* w = panelLayout_->itemAt(i)->widget()) w->show();
  }
}

}  // namespace vostrel::app
