// The search bar's panels over the stage's core: keyword, tag, owner and number suggestions and
// the search history, each once its answers arrived.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/core_bridge/ffi_activity.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/ui/theme.h"
#include "app/widgets/super_search_bar.h"
#include "app/widgets/task_views_context.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

namespace {

// The context holds raw pointers to the members declared beside it, so this object must stay in
// place and outlive every bar built on the context. A copy would still point at the first object's
// facades.
struct BarContext {
  explicit BarContext(StartedStage& stage)
      : tasks(stage.core()), people(stage.core()), history(stage.core()), activity(stage.timers()) {
    context.tasks = &tasks;
    context.people = &people;
    context.history = &history;
    context.activity = &activity;
    context.timers = &stage.timers();
  }
  app::TaskFacade tasks;
  app::TagFacade people;
  app::HistoryFacade history;
  app::FfiActivity activity;
  app::TaskViewsContext context;
};

// Built on the first call from the stage given then; later calls get the same object whatever
// stage they pass. All bars therefore share one history facade, which lets the history shot save
// its queries before its page exists.
BarContext& barContext(StartedStage& stage) {
  static BarContext c(stage);
  return c;
}

// Done when `settled` holds, looked at every 20 ms; an error after 10 s. The field lets go of the
// focus its shown window gave it and takes no more: the capture's window would give and take it
// again, and each change redraws the panels.
app::Future<app::Unit> until(std::function<bool()> settled, QWidget* window) {
  // The bar is looked up by object name. A window without it skips this part and is only polled.
  if (auto* bar = window->findChild<app::SuperSearchBar*>("galleryBar")) {
    for (auto* w : bar->field()->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    bar->field()->dropFocus();
  }
  app::Promise<app::Unit> done;
  // The timer has no parent, so it lives on after this function returns and its callback has to
  // delete it.
  auto* poll = new QTimer;
  auto started = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, done, settled, started]() mutable {
    if (settled()) {
      // The panel is checked before the count, so a last-moment success still resolves. Looks 1 to
      // 499 that fail return and wait; the 500th, at 500 × 20 ms = 10 s, rejects.
      done.resolve(app::Unit{});
    } else if (++*started < 500) {
      return;
    } else {
      done.reject(app::CoreError::plain("the search bar's panel never showed"));
    }
    // Both outcomes end here, and stopping the timer keeps the promise from being settled twice.
    // The timer is still emitting its signal, so it is deleted later, from the event loop.
    poll->stop();
    poll->deleteLater();
  });
  poll->start(20);
  return done.future();
}

// The number also shapes the uuid and the update time: 12 gives "l-12", updated 12 ms after its
// creation. Distinct numbers thus give distinct tasks with a fixed order by update time.
app::Task localTask(int number, const char* title) {
  return app::Task::fromJson({{"id", number}, {"uuid", "l-" + std::to_string(number)}, {"title", title},
                              {"display_id", number}, {"created_at", 1741327509000},
                              {"updated_at", 1741327509000 + number}});
}

// The editor's field, always reported focused: the capture's window moves the real focus about,
// and the recent tasks show only beside a focused field.
class HeldFocusField final : public app::CapsuleField {
 public:
  explicit HeldFocusField(const QString& hint, QWidget* parent)
      : CapsuleField(parent), inner_(app::editorCapsuleField(hint, false, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(inner_);
    // The outer callback is read at the time of the call, so a handler set on this wrapper after
    // construction is still reached, and an unset one is skipped.
    inner_->onChanged = [this](const QString& t) { if (onChanged) onChanged(t); };
    inner_->onSubmitted = [this](const QString& t) { if (onSubmitted) onSubmitted(t); };
    inner_->onCleared = [this] { if (onCleared) onCleared(); };
  }
  QString text() const override { return inner_->text(); }
  int cursor() const override { return inner_->cursor(); }
  bool composing() const override { return inner_->composing(); }
  int capsuleCount() const override { return inner_->capsuleCount(); }
  void setValue(const QString& text, int cursor) override { inner_->setValue(text, cursor); }
  void clear() override { inner_->clear(); }
  void breakCapsuleAtCursor(int offset) override { inner_->breakCapsuleAtCursor(offset); }
  std::optional<app::TagToken> locateFieldToken(app::CapsuleType type) const override {
    return inner_->locateFieldToken(type);
  }
  bool replaceFieldTokenWith(app::CapsuleType type, const QString& text) override {
    return inner_->replaceFieldTokenWith(type, text);
  }
  void takeFocus() override {}
  // Dropping focus does reach the inner field, so until() can take the real focus away while
  // fieldHasFocus() goes on answering true.
  void dropFocus() override { inner_->dropFocus(); }
  bool fieldHasFocus() const override { return true; }

 private:
  app::CapsuleField* inner_;
};

// A null `typed` submits an empty query, as the history and recent shots need. The test is for
// null, not empty: an empty but non-null string would go through inputChanged.
std::unique_ptr<QWidget> barPage(StartedStage& stage, app::SuperSearchBarInputs in, const QString& typed,
                                 app::CapsuleFieldFactory field = app::editorCapsuleField) {
  auto w = std::make_unique<QWidget>();
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(app::theme::kBackground));
  w->setPalette(pal);
  w->resize(420, 520);
  auto* col = new QVBoxLayout(w.get());
  col->setContentsMargins(16, 16, 16, 16);
  auto* bar = new app::SuperSearchBar(std::move(in), barContext(stage).context, std::move(field), w.get());
  bar->setObjectName("galleryBar");
  col->addWidget(bar);
  col->addStretch();
  if (!typed.isNull()) {
    // The cursor goes behind the last character, counted in QChars: "TAG: 开" puts it at 6.
    bar->field()->setValue(typed, int(typed.size()));
    bar->inputChanged(typed);
  } else {
    bar->submitted(QString());
  }
  return w;
}

app::SuperSearchBar* barOf(QWidget* w) { return w->findChild<app::SuperSearchBar*>("galleryBar"); }

}  // namespace

// The page builders keep the stage's address, so the stage must outlive the returned shots.
std::vector<Shot> taskViewShots(StartedStage& stage) {
  StartedStage* s = &stage;
  std::vector<Shot> shots;
  shots.push_back({"search-bar-keyword", [s] { return barPage(*s, {}, QStringLiteral("o")); }, {"OR", "OWNER:"},
                   [](QWidget* w) { return until([w] { return barOf(w)->showKeywords(); }, w); }});
  shots.push_back({"search-bar-tag", [s] { return barPage(*s, {}, QStringLiteral("TAG: 开")); }, {"TAG:"},
                   [](QWidget* w) { return until([w] { return barOf(w)->showTags(); }, w); }});
  shots.push_back({"search-bar-owner", [s] { return barPage(*s, {}, QStringLiteral("OWNER: ")); }, {"OWNER:"},
                   [](QWidget* w) { return until([w] { return barOf(w)->showOwners(); }, w); }});
  shots.push_back({"search-bar-number", [s] {
    app::SuperSearchBarInputs in;
    in.enableDisplayIdLookup = true;
    // The typed "#12" has three numbers that begin with 12 (12, 120 and 125) and one that does not
    // (3).
    in.localTasks = std::make_shared<const std::vector<app::Task>>(std::vector<app::Task>{
        localTask(12, "整理季度复盘材料"), localTask(120, "预算审批"), localTask(125, "客户回访"), localTask(3, "周报")});
    return barPage(*s, std::move(in), QStringLiteral("#12"));
  }, {"#12"}, [](QWidget* w) { return until([w] { return barOf(w)->showResults(); }, w); }});
  shots.push_back({"search-bar-history", [s] {
    auto& history = barContext(*s).history;
    for (const char* q : {"周报", "TAG: 工作", "预算 AND 审批", "OWNER: 王小明", "复盘"}) {
      // Each save is finished before the next starts, so the queries are stored in this order and
      // all of them before the page is built. The wait runs the event loop instead of blocking it.
      auto saved = history.saveSearchHistory(q);
      while (!saved.ready()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return barPage(*s, {}, QString());
  }, {}, [](QWidget* w) {
    return until([w] {
      auto* bar = barOf(w);
      // The page submitted its empty query when it was built, perhaps before the history had
      // arrived. Once entries are there and the panel is still closed, the query is submitted
      // again to open it.
      if (!bar->history().empty() && !bar->showHistory()) bar->submitted(QString());
      return bar->showHistory();
    }, w);
  }});
  shots.push_back({"search-bar-recent", [s] {
    app::SuperSearchBarInputs in;
    in.showRecentTasks = true;
    in.hintText = QStringLiteral("搜索任务");
    return barPage(*s, std::move(in), QString(), [](const QString& hint, bool, QWidget* parent) -> app::CapsuleField* {
      return new HeldFocusField(hint, parent);
    });
  }, {}, [](QWidget* w) {
    // The bar is told of the focus by hand, since the held field ignores takeFocus(). This comes
    // before the wait for the recent tasks.
    barOf(w)->focusChanged(true);
    return until([w] { return !barOf(w)->recentTasks().empty(); }, w);
  }});
  return shots;
}

}  // namespace vostrel::gallery
