/*
 * Loads the settings rows' values from the store, holds them for display, and writes each edit
 * back through the same store or through the poll and carousel configs. `start()` fires the loads
 * without waiting for one another; a load that finishes sets its own loaded flag and emits
 * `changed`. Asynchronous callbacks hold a `QPointer`, so they can outlive this object, and
 * `shown_` keeps late results from touching the displayed values after `close()`. Saves update the
 * displayed value once the write succeeds, except the two sliders, which show a pending value at
 * once and queue their writes. A requested focus target opens its picker only after the first
 * frame and both review loads.
 */
#include "app/screens/profile/settings_state.h"

#include <QPointer>

#include <charconv>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/ffi_activity.h"
#include "app/state/cockpit_providers.h"
#include "app/state/settings_store.h"
#include "app/sync/poller.h"

namespace vostrel::app {

namespace {
// Slider positions 0 to 2 index this array, so the literal bounds in the loop and clamps below
// must change with its size.
constexpr std::array<int, 3> kCarouselOptions{10, 30, 60};
}  // namespace

// Maps seconds to a slider index after snapping them to an option: a snapped 60 gives 2. The
// middle position is the fallback if the snapped value is not in the array.
int carouselSliderPosition(int seconds) {
  const int snapped = CardCarouselConfig::snapToOption(seconds);
  for (int i = 0; i < 3; ++i) {
    if (kCarouselOptions[i] == snapped) return i;
  }
  return 1;
}

// Only the three preset counts have words; another stored number, such as 12, is shown as its
// digits.
QString recentTagCountLabel(int count) {
  switch (count) {
    case 8: return QStringLiteral("少");
    case 16: return QStringLiteral("适中");
    case 32: return QStringLiteral("多");
    default: return QString::number(count);
  }
}

QString carouselIntervalLabel(int seconds) {
  return seconds == 60 ? QStringLiteral("1 分钟") : QString::number(seconds) + QStringLiteral(" 秒");
}

// Rounds to a whole second, then to the nearest multiple of five, and clamps to 5..60. For 12.4:
// 12, plus 2 is 14, 14 / 5 * 5 gives 10. For 13: 15 / 5 * 5 gives 15. An input of 2 comes to 0 and
// is lifted to 5.
int snapPollSeconds(double x) {
  const auto rounded = static_cast<std::int64_t>(std::llround(x));
  // Integer division toward zero, as the stored period is snapped.
  return std::clamp<int>(static_cast<int>((rounded + 2) / 5 * 5), 5, 60);
}

// Accepts the text only if the whole of it, after trimming, is one integer that fits an int. " 12
// " gives 12, while "12px", blank text and an overflowing number give the fallback, as does a
// missing value.
int parseIntSetting(const std::optional<std::string>& text, int fallback) {
  if (!text) return fallback;
  const std::string t = QString::fromStdString(*text).trimmed().toStdString();
  int n = 0;
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, n);
  // `from_chars` stops quietly at the first character it can't use, so `p == end` is what rejects
  // trailing text.
  return ec == std::errc() && p == end && !t.empty() ? n : fallback;
}

// A panel that was never stored counts as on. Stored text must be exactly "true", so "1" or "TRUE"
// reads as off.
bool panelSwitchOn(const std::optional<std::string>& text) {
  return !text || *text == "true";
}

// The three observed nodes are optional. Their own changes are passed on as `changed`, so a value
// altered elsewhere also refreshes the rows. `deps_.settings` has no such null check here or in
// the loads and must be set.
SettingsState::SettingsState(Deps deps, std::optional<SettingsFocusTarget> focus, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), focus_(focus) {
  if (deps_.syncEnabled) connect(deps_.syncEnabled, &StateNode::changed, this, &SettingsState::changed);
  if (deps_.poll) connect(&deps_.poll->seconds(), &StateNode::changed, this, &SettingsState::changed);
  if (deps_.carousel) connect(deps_.carousel, &StateNode::changed, this, &SettingsState::changed);
}

SettingsState::~SettingsState() { shown_ = false; }

// Stops later results from reaching the displayed values or the snack bar. Saves already under way
// are not cancelled, and their success still runs the invalidate callbacks.
void SettingsState::close() { shown_ = false; }

bool SettingsState::syncOn() const { return deps_.syncEnabled && deps_.syncEnabled->value(); }

void SettingsState::start() {
  loadMaxLevel();
  loadCockpitSettings();
  loadReviewParent();
  loadReviewTagQuery();
  loadRecentTagCount();
  loadSyncInterval();
  loadCarouselInterval();
}

// Runs `action` through the shared activity indicator when there is one, and otherwise directly;
// the caller gets the action's future in both cases. The template body lives in this .cpp, so its
// uses belong here too.
template <class T>
Future<T> SettingsState::statusOp(const char* successText, std::function<Future<T>()> action) {
  // Failures are the screen's to report, so the shared indicator only shows successes.
  if (!deps_.activity) return action();
  return runStatusOp<T>(*deps_.activity, std::string(successText), action, false);
}

// The log line is written even after `close()`, but the user-facing message appears only while the
// screen is shown.
void SettingsState::failed(const std::string& line, const TraceContext& ctx) {
  AppLogger::fromContext(ctx).error(line);
  if (shown_ && deps_.snack) deps_.snack(QString::fromUtf8(kSettingsSaveFailed), true);
}

void SettingsState::loadMaxLevel() {
  QPointer<SettingsState> self(this);
  deps_.settings->get(kMaxTaskDepthKey).then([self](const Result<std::optional<std::string>>& r) {
    if (!self || !self->shown_) return;
    // A failed read keeps the value already held, while a missing or malformed one becomes 4. The
    // loaded flag is set in both cases, so the row doesn't stay in its loading state.
    if (r) self->maxLevel_ = parseIntSetting(*r, 4);
    self->maxLevelLoaded_ = true;
    emit self->changed();
  });
}

// Reads the five panel switches in parallel and publishes them together, so `changed` fires once
// instead of five times. One failed read discards the whole batch and keeps the current `panels_`.
void SettingsState::loadCockpitSettings() {
  struct Gather {
    int left = 5;
    bool failed = false;
    std::array<bool, 5> on{true, true, true, true, true};
  };
  auto gather = std::make_shared<Gather>();
  QPointer<SettingsState> self(this);
  for (int i = 0; i < 5; ++i) {
    const std::string key = std::string("cockpit_") + kCockpitPanels[i].shortName;
    deps_.settings->get(key).then([self, gather, i](const Result<std::optional<std::string>>& r) {
      if (r) {
        gather->on[i] = panelSwitchOn(*r);
      } else {
        gather->failed = true;
      }
      // The decrement comes first in the condition so that every reply is counted, even when this
      // object is gone or closed. The counter is a plain int, so the replies must not run
      // concurrently.
      if (--gather->left > 0 || !self || !self->shown_) return;
      if (!gather->failed) self->panels_ = gather->on;
      self->panelsLoaded_ = true;
      emit self->changed();
    });
  }
}

// Two steps: read the stored uuid, then look up its task. `parentLoaded_` is set only at the end
// of the second, so the row and the focus picker never see a uuid whose lookup is still pending.
void SettingsState::loadReviewParent() {
  QPointer<SettingsState> self(this);
  auto getTask = deps_.getTask;
  deps_.settings->get(kReviewParentKey).then([self, getTask](const Result<std::optional<std::string>>& r) {
    if (!self || !self->shown_) return;
    // Empty text means no parent, because `clearReviewParent` stores "" instead of removing the
    // key. A failed read is treated the same way.
    std::optional<std::string> uuid = r && *r && !(*r)->empty() ? **r : std::optional<std::string>();
    auto finish = [self, uuid](std::optional<Task> task) {
      // Checked again because the screen may have closed during the task lookup.
      if (!self || !self->shown_) return;
      self->parentUuid_ = uuid;
      self->parentTask_ = std::move(task);
      self->parentLoaded_ = true;
      emit self->changed();
      self->maybeOpenFocus();
    };
    if (!uuid || !getTask) {
      finish(std::nullopt);
      return;
    }
    getTask(TraceContext::create(), *uuid).then([finish](const Result<std::optional<Task>>& t) {
      // A failed or empty lookup keeps the uuid without a task, which `reviewParentText` shows as
      // "已选择".
      finish(t ? *t : std::nullopt);
    });
  });
}

void SettingsState::loadReviewTagQuery() {
  QPointer<SettingsState> self(this);
  deps_.settings->get(kReviewTagQueryKey).then([self](const Result<std::optional<std::string>>& r) {
    if (!self || !self->shown_) return;
    self->tagQuery_ = r && *r && !(*r)->empty() ? **r : std::optional<std::string>();
    self->tagQueryLoaded_ = true;
    emit self->changed();
    self->maybeOpenFocus();
  });
}

void SettingsState::loadRecentTagCount() {
  QPointer<SettingsState> self(this);
  deps_.settings->get(kRecentTagCountKey).then([self](const Result<std::optional<std::string>>& r) {
    if (!self || !self->shown_) return;
    if (r) self->recentTagCount_ = parseIntSetting(*r, 16);
    self->recentTagCountLoaded_ = true;
    emit self->changed();
  });
}

// Without a poll config the loaded flag stays false. The result itself is ignored because
// `pollShown` reads the value from the config's own node.
void SettingsState::loadSyncInterval() {
  QPointer<SettingsState> self(this);
  if (!deps_.poll) return;
  deps_.poll->load().then([self](const Result<int>&) {
    if (!self || !self->shown_) return;
    self->pollLoaded_ = true;
    emit self->changed();
  });
}

void SettingsState::loadCarouselInterval() {
  QPointer<SettingsState> self(this);
  if (!deps_.carousel) return;
  deps_.carousel->load(*deps_.settings).then([self](const Result<int>&) {
    if (!self || !self->shown_) return;
    self->carouselLoaded_ = true;
    emit self->changed();
  });
}

void SettingsState::firstFrameShown() {
  framed_ = true;
  maybeOpenFocus();
}

// Called from the first frame and from both review loads, in whatever order they come; the last
// one to arrive passes the guard. Both loads are awaited for either target, since the pickers
// start from the loaded parent or query.
void SettingsState::maybeOpenFocus() {
  if (!focus_ || focusDone_ || !framed_ || !shown_ || !parentLoaded_ || !tagQueryLoaded_) return;
  // Set before the signal and the picker, so a call made from within either can't open a second
  // one.
  focusDone_ = true;
  emit focusOpened(*focus_);
  (void)(*focus_ == SettingsFocusTarget::reviewParent ? pickReviewParent() : pickReviewTagQuery());
}

QString SettingsState::reviewParentText() const {
  if (!parentLoaded_) return QStringLiteral("…");
  if (!parentUuid_) return QStringLiteral("未选择");
  const std::string title = parentTask_ ? parentTask_->title() : std::string();
  return title.empty() ? QStringLiteral("已选择") : QString::fromStdString(title);
}

QString SettingsState::reviewTagQueryText() const {
  if (!tagQueryLoaded_) return QStringLiteral("…");
  return tagQuery_ ? QString::fromStdString(*tagQuery_) : QStringLiteral("未设置");
}

// A pending slider value wins over the stored one, so the thumb stays where it was put while the
// save runs.
int SettingsState::pollShown() const {
  if (pollPending_) return *pollPending_;
  return deps_.poll ? deps_.poll->seconds().value() : 5;
}

int SettingsState::carouselShown() const {
  if (carouselPending_) return *carouselPending_;
  return deps_.carousel ? deps_.carousel->value() : CardCarouselConfig::kDefault;
}

// `maxLevel_` changes only after the store accepts the value; on failure the old level stays and
// the user gets a message.
void SettingsState::setMaxLevel(int level) {
  const TraceContext ctx = TraceContext::create();
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  statusOp<Unit>("已保存", [store, level] { return store->set(kMaxTaskDepthKey, std::to_string(level)); })
      .then([self, level, ctx](const Result<Unit>& r) {
        if (!self) return;
        if (!r) {
          self->failed(fmt::format("[3887] _setMaxLevel FAILED value={} error={}", level, r.error().text()), ctx);
          return;
        }
        if (!self->shown_) return;
        self->maxLevel_ = level;
        emit self->changed();
      });
}

Future<std::optional<MaxLevelInfo>> SettingsState::loadMaxLevelInfo() {
  if (!deps_.getMaxLevelInfo) return Future<std::optional<MaxLevelInfo>>::done(std::nullopt);
  return deps_.getMaxLevelInfo(TraceContext::create());
}

// A failed lookup, a missing task or a closed screen ends this silently, with no message or log
// line.
void SettingsState::openLeaf(const std::string& uuid) {
  if (!deps_.getTask) return;
  QPointer<SettingsState> self(this);
  deps_.getTask(TraceContext::create(), uuid).then([self](const Result<std::optional<Task>>& t) {
    if (self && self->shown_ && t && *t && self->deps_.openTask) self->deps_.openTask(**t);
  });
}

void SettingsState::clearCaches() {
  if (deps_.clearCaches) deps_.clearCaches();
}

void SettingsState::setRecentTagCount(int count) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = AppLogger::fromContext(ctx);
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  statusOp<Unit>("已保存", [store, count, log] {
    log.info(fmt::format("[DEBUG-2973] _setRecentTagCount saving key={} value={}", kRecentTagCountKey, count));
    return store->set(kRecentTagCountKey, std::to_string(count));
  }).then([self, count, ctx, log](const Result<Unit>& r) {
    if (!self) return;
    if (!r) {
      self->failed("[DEBUG-2973] _setRecentTagCount FAILED error=" + r.error().text(), ctx);
      return;
    }
    log.info("[DEBUG-2973] _setRecentTagCount save complete, updating local state");
    if (self->shown_) {
      self->recentTagCount_ = count;
      emit self->changed();
    }
    // Outside the `shown_` check because the stored count has changed even if the screen has
    // closed, and other users of the recent tags need to reload.
    if (self->deps_.invalidateRecentTags) self->deps_.invalidateRecentTags();
    log.info("[DEBUG-2973] _setRecentTagCount invalidated recentTagsProvider");
  });
}

void SettingsState::setCockpitSetting(const std::string& shortName, bool on) {
  int index = -1;
  for (int i = 0; i < 5; ++i) {
    if (shortName == kCockpitPanels[i].shortName) index = i;
  }
  // An unknown name writes nothing, so no stray "cockpit_" key is created.
  if (index < 0) return;
  const TraceContext ctx = TraceContext::create();
  const std::string key = "cockpit_" + shortName;
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  statusOp<Unit>("已保存", [store, key, on] { return store->set(key, on ? "true" : "false"); })
      .then([self, index, on, shortName, ctx](const Result<Unit>& r) {
        if (!self) return;
        if (!r) {
          self->failed("[3887] _setCockpitSetting FAILED key=" + shortName + " error=" + r.error().text(), ctx);
          // The switch moved under the finger; it goes back to what is stored.
          emit self->changed();
          return;
        }
        if (!self->shown_) return;
        self->panels_[index] = on;
        emit self->changed();
      });
}

// The returned future resolves on every path, including cancel and failed save, and never carries
// the error; `failed` reports that instead. A caller can therefore wait for the end of the flow
// but not learn its outcome.
Future<Unit> SettingsState::pickReviewParent() {
  if (!deps_.pickParent) return Future<Unit>::done(ok());
  ++pickersOpened_;
  Promise<Unit> done;
  QPointer<SettingsState> self(this);
  deps_.pickParent(parentTask_, parentUuid_.has_value()).then([self, done](const Result<ParentPick>& pick) {
    if (!self || !self->shown_ || !pick) {
      done.resolve(Unit{});
      return;
    }
    if (pick->cleared) {
      self->clearReviewParent().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      return;
    }
    if (!pick->task) {
      done.resolve(Unit{});
      return;
    }
    // Copied because the save's callback runs after `pick` is gone.
    const Task task = *pick->task;
    const TraceContext ctx = TraceContext::create();
    SettingsStore* store = self->deps_.settings;
    self->statusOp<Unit>("已保存", [store, uuid = task.uuid()] { return store->set(kReviewParentKey, uuid); })
        .then([self, task, ctx, done](const Result<Unit>& r) {
          if (self && !r) {
            self->failed("[4368] _pickReviewParent FAILED uuid=" + task.uuid() + " error=" + r.error().text(), ctx);
          } else if (self) {
            if (self->shown_) {
              self->parentUuid_ = task.uuid();
              self->parentTask_ = task;
              emit self->changed();
            }
            if (self->deps_.invalidateReviewParent) self->deps_.invalidateReviewParent();
          }
          done.resolve(Unit{});
        });
  });
  return done.future();
}

// `map` handles the successful write and `recover` turns an error into a logged, successful
// result, so `pickReviewParent` can resolve its promise without checking.
Future<Unit> SettingsState::clearReviewParent() {
  const TraceContext ctx = TraceContext::create();
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  return statusOp<Unit>("已清除", [store] { return store->set(kReviewParentKey, ""); })
      .map([self, ctx](const Unit&) -> Result<Unit> {
        if (!self) return ok();
        if (self->shown_) {
          self->parentUuid_.reset();
          self->parentTask_.reset();
          emit self->changed();
        }
        if (self->deps_.invalidateReviewParent) self->deps_.invalidateReviewParent();
        return ok();
      })
      .recover([self, ctx](const CoreError& e) -> Result<Unit> {
        if (self) self->failed("[4368] _clearReviewParent FAILED error=" + e.text(), ctx);
        return ok();
      });
}

Future<Unit> SettingsState::pickReviewTagQuery() {
  if (!deps_.pickQuery) return Future<Unit>::done(ok());
  ++pickersOpened_;
  Promise<Unit> done;
  QPointer<SettingsState> self(this);
  deps_.pickQuery(tagQuery_, tagQuery_.has_value()).then([self, done](const Result<QueryPick>& pick) {
    if (!self || !self->shown_ || !pick) {
      done.resolve(Unit{});
      return;
    }
    if (pick->cleared) {
      self->clearReviewTagQuery().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      return;
    }
    const std::string query = QString::fromStdString(pick->query.value_or("")).trimmed().toStdString();
    // The sheet offers no save for a blank text; a blank one that came back anyway writes nothing.
    if (query.empty()) {
      done.resolve(Unit{});
      return;
    }
    const TraceContext ctx = TraceContext::create();
    SettingsStore* store = self->deps_.settings;
    self->statusOp<Unit>("已保存", [store, query] { return saveReviewTagQuery(*store, query); })
        .then([self, query, ctx, done](const Result<Unit>& r) {
          if (self && !r) {
            // The log gets the query's length in UTF-16 units, not its text.
            self->failed(fmt::format("[4421] _pickReviewTagQuery FAILED len={} error={}",
                                     QString::fromStdString(query).size(), r.error().text()),
                         ctx);
          } else if (self) {
            if (self->shown_) {
              self->tagQuery_ = query;
              emit self->changed();
            }
            if (self->deps_.invalidateReviewTagQuery) self->deps_.invalidateReviewTagQuery();
          }
          done.resolve(Unit{});
        });
  });
  return done.future();
}

Future<Unit> SettingsState::clearReviewTagQuery() {
  const TraceContext ctx = TraceContext::create();
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  return statusOp<Unit>("已清除", [store] { return saveReviewTagQuery(*store, ""); })
      .map([self](const Unit&) -> Result<Unit> {
        if (!self) return ok();
        if (self->shown_) {
          self->tagQuery_.reset();
          emit self->changed();
        }
        if (self->deps_.invalidateReviewTagQuery) self->deps_.invalidateReviewTagQuery();
        return ok();
      })
      .recover([self, ctx](const CoreError& e) -> Result<Unit> {
        if (self) self->failed("[4421] _clearReviewTagQuery FAILED error=" + e.text(), ctx);
        return ok();
      });
}

// Only previews the value during a drag; nothing is written until `setSyncInterval` gets the
// release.
void SettingsState::dragSyncInterval(double x) {
  if (!pollEnabled()) return;
  pollPending_ = snapPollSeconds(x);
  emit changed();
}

// `pollPending_` is what the slider shows, `pollLatest_` the last released value. They differ when
// a new drag starts before the save ends, and `persistSyncInterval` compares both.
void SettingsState::setSyncInterval(double x) {
  if (!pollEnabled()) return;
  const int p = snapPollSeconds(x);
  pollPending_ = p;
  pollLatest_ = p;
  emit changed();
  persistSyncInterval(p);
}

void SettingsState::persistSyncInterval(int p) {
  SyncPollConfig* poll = deps_.poll;
  QPointer<SettingsState> self(this);
  // Queued behind the earlier releases; a failed one does not stop the next.
  pollChain_.run<Unit>([self, poll, p]() -> Future<Unit> {
    // The released value is still written when this object is gone, only without the indicator.
    // `poll` is a raw pointer, so the config must outlive the queued saves.
    if (!self) return poll->set(p);
    return self->statusOp<Unit>("已保存", [poll, p] { return poll->set(p); });
  }).then([self, p](const Result<Unit>& r) {
    if (!self) return;
    // After releases at 20 and then 45, the reply for 20 finds 45 here and leaves the display
    // alone; if it failed, it is only logged.
    const bool latest = self->pollLatest_ == p;
    if (!r) {
      const TraceContext ctx = TraceContext::create();
      AppLogger::fromContext(ctx).error(fmt::format("[4332] _setSyncInterval FAILED seconds={} error={}", p,
                                                    r.error().text()));
      if (self->shown_ && latest) {
        self->pollPending_.reset();
        emit self->changed();
        if (self->deps_.snack) self->deps_.snack(QString::fromUtf8(kSettingsSaveFailed), true);
      }
      return;
    }
    // Dropping the pending value hands the display back to the config's node. If the user has
    // already dragged on to 50 after releasing at 45, the pending 50 doesn't match and stays.
    if (self->shown_ && (!self->pollPending_ || *self->pollPending_ == p) && latest) {
      self->pollPending_.reset();
      emit self->changed();
    }
  });
}

void SettingsState::dragCarouselInterval(int position) {
  if (!carouselLoaded_) return;
  // Takes a slider position, not seconds: 1 gives 30, and the clamp turns 5 into position 2, which
  // is 60.
  carouselPending_ = kCarouselOptions[std::clamp(position, 0, 2)];
  emit changed();
}

void SettingsState::setCarouselInterval(int position) {
  if (!carouselLoaded_) return;
  const int v = kCarouselOptions[std::clamp(position, 0, 2)];
  carouselPending_ = v;
  carouselLatest_ = v;
  emit changed();
  persistCarouselInterval(v);
}

// Queues writes as `persistSyncInterval` does, so quick releases reach the store in order and the
// last one wins.
void SettingsState::persistCarouselInterval(int v) {
  CardCarouselConfig* carousel = deps_.carousel;
  SettingsStore* store = deps_.settings;
  QPointer<SettingsState> self(this);
  carouselChain_.run<Unit>([self, carousel, store, v]() -> Future<Unit> {
    if (!self) return carousel->set(*store, v);
    return self->statusOp<Unit>("已保存", [carousel, store, v] { return carousel->set(*store, v); });
  }).then([self, v](const Result<Unit>& r) {
    if (!self) return;
    // True only if this save is for the last released value and no newer drag is showing. Success
    // and failure both then drop the pending value; an outdated failure is logged without a
    // message.
    const bool mayDrop =
        self->shown_ && (!self->carouselPending_ || *self->carouselPending_ == v) && self->carouselLatest_ == v;
    if (!r) {
      AppLogger::fromContext(TraceContext::create())
          .error(fmt::format("[4] _persistCarouselInterval FAILED value={} error={}", v, r.error().text()));
    }
    if (!mayDrop) return;
    self->carouselPending_.reset();
    emit self->changed();
    if (!r && self->deps_.snack) self->deps_.snack(QString::fromUtf8(kSettingsSaveFailed), true);
  });
}

}  // namespace vostrel::app
