/*
 * Shows counts of open tasks as clickable cards, either one card for a tag or mention or a pair
 * for a teammate. Both kinds start from the same filter and narrow it by uuid. The shared base
 * times the request and passes the outcome to loaded() or loadFailed(); after a success the
 * loading section calls content(), which draws the stored counts. The last function hands
 * factories for these sections, and for the workload section, to the edit screens' seams.
 */
#include "app/screens/dashboard/task_stat_sections.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/core_bridge/trace_context.h"
#include "app/screens/dashboard/owner_workload_section.h"
#include "app/screens/task_edit/section_seams.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

namespace {

// A rounded card of one count: the label above or beside the number; a click is its tap.
class CountCard final : public QFrame {
 public:
  CountCard(const QString& label, std::int64_t count, theme::BoxRole role, bool beside, std::function<void()> onTap,
           QWidget* parent)
      : QFrame(parent), onTap_(std::move(onTap)), green_(role == theme::BoxRole::success) {
    setCursor(Qt::PointingHandCursor);
    QBoxLayout* lay = beside ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    lay->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
    QLabel* text = plainLabel(label, this);
    text->setObjectName("stat-card-label");
    text->setWordWrap(true);
    // Caps the wrapped label at two lines plus 2 px of slack: a line spacing of 17 gives 36. A
    // longer label is cut off there instead of stretching the card.
    text->setMaximumHeight(QFontMetrics(theme::font(12)).lineSpacing() * 2 + 2);
    text->setFont(theme::font(12));
    auto* number = new QLabel(QString::number(count), this);
    number->setObjectName("stat-card-count");
    number->setFont(theme::font(24, 700));
    const theme::TextRole tone = green_ ? theme::TextRole::success : theme::TextRole::onPrimaryContainer;
    theme::setTextRole(text, tone);
    theme::setTextRole(number, tone);
    lay->addWidget(text, 1);
    lay->addWidget(number, 0, beside ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(green_ ? theme::kSuccessContainer : theme::kPrimaryContainer));
    p.drawRoundedRect(QRectF(rect()), theme::kRadiusControl, theme::kRadiusControl);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must fall inside the card, so pressing and then dragging off it cancels the tap.
    // An empty callback makes the click do nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool green_;
};

}  // namespace

TaskFilter statsCountFilter() {
  TaskFilter f;
  f.period = "all";
  f.star = false;
  f.hasTag = false;
  f.hasEmoji = false;
  f.showTodo = true;
  f.showInProgress = true;
  f.showDone = false;
  f.showDiscard = false;
  f.showParentTasks = false;
  f.showChildTasks = true;
  f.includeAllDescendants = true;
  return f;
}

// Builds just the header, with the island beside the title and the stretch keeping both at the
// left. The body first appears when the section is shown and load() calls rebuild().
CountSectionBase::CountSectionBase(CoreService& core, Timers& timers, const char* objectName, QWidget* parent)
    : LoadingSection(timers, objectName, QStringLiteral("stat"), parent), core_(core), log_(freshLogger()) {
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("任务统计"), this);
  title->setFont(theme::font(13, 600));
  header->addWidget(title);
  header->addWidget(newIsland());
  header->addStretch();
  column()->addLayout(header);
}

// The clock is read before fetchCounts() starts, so a request begun at 1000 and answered at 1250
// reports elapsedMs=250. Members are touched just inside the function given to answer(), since the
// section may be gone when the future settles; a dropped answer is therefore neither stored nor
// logged.
void CountSectionBase::fetch(Answer answer) {
  const std::int64_t began = timers_.nowMs();
  fetchCounts().then([this, answer, began](const Result<std::vector<std::int64_t>>& r) {
    answer([&] {
      const std::int64_t elapsed = timers_.nowMs() - began;
      if (!r) {
        loadFailed(r.error().text(), elapsed);
        return false;
      }
      // Stores the counts before the base rebuilds the body, so content() reads the new values.
      loaded(*r, elapsed);
      return true;
    });
  });
}

TaskStatCardSection::TaskStatCardSection(CoreService& core, Timers& timers, QString title, TaskCountParams params,
                                         std::string logTag, std::function<void()> onTap, QWidget* parent)
    : CountSectionBase(core, timers, "task-stat-card-section", parent),
      title_(std::move(title)),
      params_(std::move(params)),
      logTag_(std::move(logTag)),
      onTap_(std::move(onTap)) {}

// An absent or empty uuid adds no condition: with neither set, the count covers the whole base
// filter, and with both set, both go into it. The callback holds the promise and not the section,
// so it can still settle after the section is deleted.
Future<std::vector<std::int64_t>> TaskStatCardSection::fetchCounts() {
  TaskFilter f = statsCountFilter();
  if (params_.mentionUUID && !params_.mentionUUID->empty()) f.mentionUUID = params_.mentionUUID;
  if (params_.tagUUID && !params_.tagUUID->empty()) f.tagUUID = params_.tagUUID;
  Promise<std::vector<std::int64_t>> out;
  TaskFacade(core_).countMatchingTasks(TraceContext::create(), f).then([out](const Result<std::int64_t>& r) {
    if (r) {
      // Wrapped as a one-element list, because the base passes lists and loaded() reads index 0.
      out.resolve({*r});
    } else {
      out.reject(r.error());
    }
  });
  return out.future();
}

void TaskStatCardSection::loaded(const std::vector<std::int64_t>& counts, std::int64_t elapsedMs) {
  count_ = counts.at(0);
  log_.info(fmt::format("{} loaded {} count={} elapsedMs={}", logTag_, params_.logText(), count_, elapsedMs));
}

void TaskStatCardSection::loadFailed(const std::string& error, std::int64_t elapsedMs) {
  log_.error(fmt::format("{} load failed {} error={} elapsedMs={}", logTag_, params_.logText(), error, elapsedMs));
}

void TaskStatCardSection::tap() {
  log_.info(fmt::format("{} tap {} count={}", logTag_, params_.logText(), count_));
  if (onTap_) onTap_();
}

// The card is made anew after a successful load and keeps the number it was built with. Its click
// goes through tap(), which logs before calling onTap_.
QWidget* TaskStatCardSection::content(QWidget* parent) {
  auto* card = new CountCard(title_, count_, theme::BoxRole::info, true, [this] { tap(); }, parent);
  card->setObjectName("task-stat-card");
  return card;
}

TeammateTaskStatsSection::TeammateTaskStatsSection(CoreService& core, Timers& timers, std::string uuid, QString name,
                                                   std::function<void()> onAssigned,
                                                   std::function<void()> onMentioned, QWidget* parent)
    : CountSectionBase(core, timers, "teammate-task-stats-section", parent),
      uuid_(std::move(uuid)),
      name_(std::move(name)),
      onAssigned_(std::move(onAssigned)),
      onMentioned_(std::move(onMentioned)) {}

// The two answers may come in either order and meet in the shared state, which the callbacks keep
// alive. If assigned = 7 comes first, nothing happens until mentions = 3 arrives, and then {7, 3}
// is resolved. If one fails, the future is rejected at once and `done` makes the other answer
// return early, so the promise settles once.
Future<std::vector<std::int64_t>> TeammateTaskStatsSection::fetchCounts() {
  // Both counts at once, each with its own trace; either failing fails the section.
  struct Both {
    // Optionals tell a count of 0 from an answer that has not come yet; a plain zero would leave
    // the two alike.
    std::optional<std::int64_t> assigned, mentions;
    bool done = false;
    Promise<std::vector<std::int64_t>> out;
  };
  auto both = std::make_shared<Both>();
  auto settle = [both](const Result<std::int64_t>& r, bool assigned) {
    if (both->done) return;
    if (!r) {
      both->done = true;
      both->out.reject(r.error());
      return;
    }
    (assigned ? both->assigned : both->mentions) = *r;
    if (both->assigned && both->mentions) {
      both->done = true;
      // The order is fixed as assigned, then mentions, whichever came first; loaded() relies on it
      // for indexes 0 and 1.
      both->out.resolve({*both->assigned, *both->mentions});
    }
  };
  TaskFilter byAssignee = statsCountFilter();
  byAssignee.assigneeUUID = uuid_;
  TaskFilter byMention = statsCountFilter();
  byMention.mentionUUID = uuid_;
  TaskFacade tasks(core_);
  tasks.countMatchingTasks(TraceContext::create(), byAssignee).then([settle](const Result<std::int64_t>& r) {
    settle(r, true);
  });
  tasks.countMatchingTasks(TraceContext::create(), byMention).then([settle](const Result<std::int64_t>& r) {
    settle(r, false);
  });
  return both->out.future();
}

void TeammateTaskStatsSection::loaded(const std::vector<std::int64_t>& counts, std::int64_t elapsedMs) {
  assigned_ = counts.at(0);
  mentions_ = counts.at(1);
  log_.info(fmt::format("[TASK-STATS] loaded uuid={} assigneeCount={} mentionCount={} elapsedMs={}", uuid_, assigned_,
                        mentions_, elapsedMs));
}

void TeammateTaskStatsSection::loadFailed(const std::string& error, std::int64_t elapsedMs) {
  log_.error(fmt::format("[TASK-STATS] load failed uuid={} error={} elapsedMs={}", uuid_, error, elapsedMs));
}

void TeammateTaskStatsSection::tapAssigned() {
  log_.info(fmt::format("[TASK-STATS] tap assignee uuid={} count={}", uuid_, assigned_));
  if (onAssigned_) onAssigned_();
}

void TeammateTaskStatsSection::tapMentions() {
  log_.info(fmt::format("[TASK-STATS] tap mention uuid={} count={}", uuid_, mentions_));
  if (onMentioned_) onMentioned_();
}

// Equal stretch gives both cards the same width. They are children of the row, which the base
// deletes with the body on the next rebuild, so no pointer to them is kept.
QWidget* TeammateTaskStatsSection::content(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(12);
  auto* assigned = new CountCard(QStringLiteral("👤 指派给") + name_, assigned_, theme::BoxRole::success, false,
                                [this] { tapAssigned(); }, row);
  assigned->setObjectName("teammate-stat-assigned");
  auto* mentions = new CountCard(QStringLiteral("💬 @") + name_ + QStringLiteral(" 提及"), mentions_,
                                theme::BoxRole::info, false, [this] { tapMentions(); }, row);
  mentions->setObjectName("teammate-stat-mentions");
  lay->addWidget(assigned, 1);
  lay->addWidget(mentions, 1);
  return row;
}

// The factories stay in the seams' single instance and hold plain pointers, so core and timers
// must outlive any later use of them. Run this before an edit screen asks for a section. The
// widgets are created without a parent, so the caller must place or delete them. Calling it again
// replaces the three factories.
void installEditStatSections(CoreService& core, Timers& timers) {
  CoreService* c = &core;
  Timers* t = &timers;
  EditSectionSeams& seams = EditSectionSeams::instance();
  seams.ownerWorkload = [c, t](const std::string& uuid) -> QWidget* { return new OwnerWorkloadSection(*c, *t, uuid); };
  seams.teammateTaskStats = [c, t](const std::string& uuid, const std::string& name, std::function<void()> onAssigned,
                                   std::function<void()> onMentioned) -> QWidget* {
    return new TeammateTaskStatsSection(*c, *t, uuid, QString::fromStdString(name), std::move(onAssigned),
                                        std::move(onMentioned));
  };
  seams.tagStatCard = [c, t](const QString& title, const std::string& tagUuid, std::function<void()> onTap) -> QWidget* {
    TaskCountParams p;
    // Just the tag is set, so fetchCounts() adds no mention condition for this card.
    p.tagUUID = tagUuid;
    return new TaskStatCardSection(*c, *t, title, std::move(p), "[TAG-STAT]", std::move(onTap));
  };
}

}  // namespace vostrel::app
