// The task list's views: cards in their states, badges, the filter sheet and chips, the ribbon,
// the parent-child card, the review card mid-drag and pick outlines. They only draw here.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/services/op_log.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/filter_sheet.h"
#include "app/widgets/filter_tag_chip.h"
#include "app/widgets/parent_child_card.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/swipe_action_card.h"
#include "app/widgets/task_card.h"
#include "app/widgets/capsule_field.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/overdue_card_face.h"
#include "app/widgets/share_image.h"
#include "app/widgets/swipeable_task_item.h"
#include "app/widgets/task_candidate_row.h"
#include "app/widgets/task_list_views.h"
#include "app/widgets/task_row_parts.h"
#include "tests/app/support/fake_clipboard.h"
#include "tests/app/support/manual_timers.h"
#include "tests/app/task_widgets/fakes.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

namespace {
using app::Task;

// Keys in `extra` replace the base values whole; arrays are not merged. {"title": "里程碑"} changes
// the title and keeps display id 12 and the due date. `extra` must be a JSON object, or update()
// throws.
Task galleryTask(nlohmann::json extra) {
  nlohmann::json j{{"id", 1},          {"uuid", "g-1"},           {"title", "整理季度复盘材料"},
                   {"status", 1},      {"display_id", 12},        {"created_at", 1741327509000},
                   {"updated_at", 1741327509000}, {"start_date", 1740790800000}, {"due_date", 1741341600000},
                   {"points", 2},      {"assignee_name", "王小明"}};
  j.update(extra);
  return Task::fromJson(j);
}

// `n` may be 0 to 7, the length of both tables, which must grow together. Ids count from 1 and
// uuids from 0, so the first tag is id 1 with uuid "t0".
nlohmann::json tags(int n) {
  static const char* names[] = {"工作", "复盘", "财务", "紧急", "设计", "周报", "客户"};
  static const char* colors[] = {"#1976D2", "#388E3C", "#F57C00", "#C62828", "#7B1FA2", "#00838F", "#4E342E"};
  nlohmann::json out = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    out.push_back({{"id", i + 1}, {"uuid", "t" + std::to_string(i)}, {"name", names[i]}, {"color", colors[i]},
                   {"created_at", 1}, {"updated_at", 1}});
  }
  return out;
}

// The content is 32 px narrower than the page because of the two 16 px margins: 480 leaves 448,
// 420 leaves 388 and 375 leaves 343, the card widths used below. The height of 100 is only a
// start; callers add their widgets and then call adjustSize(). Callers also cast the layout to
// QVBoxLayout, so its type must not change.
std::unique_ptr<QWidget> page(int width) {
  auto w = std::make_unique<QWidget>();
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(app::theme::kBackground));
  w->setPalette(pal);
  w->resize(width, 100);
  auto* col = new QVBoxLayout(w.get());
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  return w;
}

// Timers that never fire: spinners and animations hold their first frame.
app::Timers& stillTimers() {
  // One clock for all the shots, static because widgets keep using it after the function that
  // built them has returned.
  static testing::ManualTimers timers;
  return timers;
}

// Done once the posts of `turns` frames are delivered (the face's cut takes two).
app::Future<app::Unit> afterFrames(int turns) {
  app::Promise<app::Unit> done;
  // The function holds a shared pointer to itself so that each turn can post the next. That is a
  // ring which would never be freed, so the last turn clears the function.
  auto step = std::make_shared<std::function<void(int)>>();
  *step = [done, step](int left) mutable {
    // Zero turns resolve at once, before the future is even returned.
    if (left == 0) {
      done.resolve(app::Unit{});
      *step = nullptr;
      return;
    }
    // A zero timer fires only after control is back in the event loop, so each turn is one pass
    // through it. With 2, the first callback posts another and the second resolves.
    QTimer::singleShot(0, [step, left] {
      if (*step) (*step)(left - 1);
    });
  };
  (*step)(turns);
  return done.future();
}

// One "create_task" action of the assistant's proposal.
app::ChatAction action(const char* title) {
  app::ChatAction a;
  a.type = "create_task";
  // The parameters travel as JSON text, and dump() takes care of quotes and other special
  // characters in the title.
  a.paramsText = nlohmann::json{{"title", title}}.dump();
  return a;
}

QLabel* caption(const QString& text, QWidget* parent) {
  QLabel* l = app::plainLabel(text, parent);
  l->setFont(app::theme::font(12));
  return l;
}

// Too long for the 480 px face, and made of a heading, paragraphs, a code block and a table, so
// the cut has to deal with mixed blocks.
const char* kLongDescription =
    "## 复盘要点\n\n本季度的目标完成情况需要逐项核对，重点关注延期的两个项目以及预算的使用情况。"
    "请在周五之前把数据表整理好，并附上各项目负责人的说明。\n\n"
    "```\nselect project, spent, budget\nfrom finance\nwhere quarter = 'Q1';\n```\n\n"
    "这一段写的是各项目的延期原因：供应商的交付推迟了两周，测试环境的搭建也比预期花了更多时间，"
    "因此上线日期顺延到了下个月。\n\n"
    "| 项目 | 进度 |\n|---|---|\n| 官网改版 | 80% |\n| 数据看板 | 45% |\n\n"
    "最后一段文字应当被截掉，因为卡片放不下这么多内容，读者点“更多”可以看到全文。";

// The diagram stands between two paragraphs, so the picture involves text on both sides of it.
const char* kDiagramDescription =
    "先看流程图：\n\n```mermaid\ngraph TD\n  A[收集数据] --> B[整理表格]\n  B --> C[负责人说明]\n"
    "  C --> D[汇总复盘]\n  D --> E[发给团队]\n```\n\n图后面的文字。";

app::OverdueCardFaceInputs faceInputs(const char* description) {
  app::OverdueCardFaceInputs in;
  in.task = galleryTask({{"title", "整理季度复盘材料并发给团队"},
                         {"description", description},
                         {"tags", tags(2)},
                         {"emojis", {"📊", "🔥", "🎯", "✅"}},
                         {"ancestors", {{{"display_id", 8}, {"title", "年度计划"}}}}});
  // Reading the date needs a due date in the task, which galleryTask() supplies. The overdue days
  // are a fixed 4, not counted from today, so the picture does not change with the calendar.
  in.date = *in.task.dueDate();
  in.overdueDays = 4;
  in.showOverdueDays = true;
  return in;
}

std::unique_ptr<QWidget> facePage(app::OverdueCardFaceInputs in) {
  auto w = page(375);
  auto* face = new app::OverdueCardFace(std::move(in), nullptr, app::markdownDescriptionPreview, w.get());
  // 343 is what a 375 px page leaves between its margins.
  face->setFixedSize(343, 480);
  w->layout()->addWidget(face);
  w->adjustSize();
  return w;
}

QWidget* card(app::TaskCardInputs in, QWidget* parent) {
  auto* c = new app::TaskCard(std::move(in), nullptr, parent);
  // The height is worked out for 448 px, the inner width of a 480 px page. On a page of another
  // width the card would get the wrong height; the pick outlines use 388 for their 420 px page.
  c->setMinimumHeight(c->heightForWidth(448));
  return c;
}

void addReviewShots(std::vector<Shot>& shots) {
  // Shared by the shots that show the same task with its overdue days and a description that does
  // not fit. The shots that differ list their own texts.
  const QStringList faceTexts{"整理季度复盘材料并发给团队", "截止 3-5　逾期 4 天", "年度计划", "+1", "更多"};
  // Six turns leave room beyond the two that the cut takes.
  auto ready = [](QWidget*) { return afterFrames(6); };
  shots.push_back({"overdue-face-cut", [] { return facePage(faceInputs(kLongDescription)); }, faceTexts, ready});
  shots.push_back({"overdue-face-diagram", [] { return facePage(faceInputs(kDiagramDescription)); }, faceTexts, ready});
  shots.push_back({"overdue-face-countdown", [] {
    // Static because the inputs carry only its address and the page outlives this lambda. The
    // still timers never fire, so the value stays at the 0.15 set on the next line; setting it on
    // every build gives a repeated build the same start.
    static app::CountdownController low(stillTimers(), 30000);
    low.setValue(0.15);
    auto in = faceInputs("一段较短的描述，完整显示。");
    in.countdown = &low;
    in.onShare = [] {};
    // Without the overdue days the date line is just "截止 3-5", and the short description needs no
    // "更多"; the expected texts differ from the shared list for these two reasons.
    in.showOverdueDays = false;
    return facePage(std::move(in));
  }, {"整理季度复盘材料并发给团队", "截止 3-5", "年度计划", "+1"}, ready});
  shots.push_back({"overdue-face-unbounded", [] {
    // Laid out at its natural height: the whole description, no cut and no "更多".
    auto w = page(375);
    auto* face = new app::OverdueCardFace(faceInputs(kLongDescription), nullptr, app::markdownDescriptionPreview, w.get());
    // Only the width is fixed here. A fixed height, as in facePage(), would defeat the unbounded
    // layout.
    face->setFixedWidth(343);
    face->setHeightUnbounded(true);
    w->layout()->addWidget(face);
    w->adjustSize();
    return w;
  }, {"整理季度复盘材料并发给团队", "截止 3-5　逾期 4 天", "年度计划", "+1"}, [](QWidget* w) {
    return afterFrames(6).andThen([w](const app::Unit&) {
      // The page was first sized before the face had its final content, so it is fitted again
      // after six turns. Two more turns let the new size reach the children before the capture.
      w->adjustSize();
      return afterFrames(2);
    });
  }});
  shots.push_back({"overdue-face-share-image", [] {
    // The views are built from this context, so both are static and the context is declared first.
    // It has no facades set, as this shot only draws.
    static app::TaskViewsContext context;
    static const app::TaskListViews views = app::TaskListViews::standard(context, app::lineEditCapsuleField);
    app::CardShareImageSpec spec;
    const auto in = faceInputs(kLongDescription);
    spec.task = in.task;
    spec.date = *in.date;
    spec.overdueDays = 4;
    // The view comes back as a raw pointer and is owned from here on.
    std::unique_ptr<QWidget> w(app::cardShareImageView(spec, views.shareParts));
    // The width follows from the spec's card width; the height is a placeholder until
    // adjustSize().
    w->resize(app::cardShareImageWidth(spec.cardWidth), 100);
    w->adjustSize();
    return w;
  }, faceTexts, ready});

  // Qt's y axis points down, so the first offset pulls the card left and slightly down and the
  // second right and slightly up. The two shots differ in nothing else.
  for (const auto& [name, offset] : {std::pair{"review-card-overlay", QPointF(-70, 8)},
                                     std::pair{"review-card-rail", QPointF(60, -12)}}) {
    shots.push_back({name, [offset] {
      // The loop uses one lambda type, so both shots share this one controller. It is static
      // because the card refers to it after the lambda has returned.
      static app::SwipeActionCardController controller;
      auto w = page(375);
      w->setMinimumHeight(560);
      auto* face = new app::OverdueCardFace(faceInputs(kLongDescription), nullptr, app::markdownDescriptionPreview);
      auto* card = new app::SwipeActionCard(face, controller, stillTimers(), {}, w.get());
      card->setObjectName("galleryReviewCard");
      card->setFixedSize(343, 480);
      w->layout()->addWidget(card);
      w->adjustSize();
      return w;
    }, {}, [offset](QWidget* w) {
      // The card grabs its face once the face is shown and cut.
      return afterFrames(6).andThen([w, offset](const app::Unit&) {
        auto* card = w->findChild<app::SwipeActionCard*>("galleryReviewCard");
        card->panStart();
        // The clock stands still, so the 16 ms are added by hand to place the move after the start
        // of the pan. No end of the pan follows, which leaves the card in mid-drag for the
        // capture.
        card->panUpdate(offset, stillTimers().nowMs() + 16);
        return afterFrames(1);
      });
    }});
  }
}

// The card in a holder of its own size, as in the review's stack, dragged down and left: it
// paints past its rest rectangle and past the holder.
void addMovedCardShot(std::vector<Shot>& shots) {
  shots.push_back({"review-card-moved", [] {
    static app::SwipeActionCardController controller;
    auto w = page(420);
    // Room for the drag: the holder ends at 16 + 480 = 496, which leaves 104 px below it for a
    // pull of 90.
    w->setFixedHeight(600);
    auto* holder = new QWidget(w.get());
    holder->setFixedSize(343, 480);
    auto* face = new app::OverdueCardFace(faceInputs(kLongDescription), nullptr, app::markdownDescriptionPreview);
    auto* card = new app::SwipeActionCard(face, controller, stillTimers(), {}, holder);
    card->setObjectName("galleryReviewCard");
    // The holder has no layout, so the card is placed by hand and no layout pulls it back while it
    // is dragged.
    card->setGeometry(0, 0, 343, 480);
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    // The top alignment and the stretch below keep the spare height of the page under the holder.
    col->addWidget(holder, 0, Qt::AlignHCenter | Qt::AlignTop);
    col->addStretch();
    return w;
  }, {}, [](QWidget* w) {
    return afterFrames(6).andThen([w](const app::Unit&) {
      auto* card = w->findChild<app::SwipeActionCard*>("galleryReviewCard");
      card->panStart();
      card->panUpdate(QPointF(-30, 90), stillTimers().nowMs() + 16);
      return afterFrames(1);
    });
  }});
}

void addRowShots(std::vector<Shot>& shots) {
  shots.push_back({"display-badges", [] {
    // The badges get the addresses of these fakes and outlive the lambda, so the fakes are static.
    static testing::FakeNumberWatch numbers;
    static testing::FakeSync syncOn;
    static testing::FakeSync syncOff;
    syncOff.on = false;
    // Matches the uuid of the last row below. Both that row and "b-4" lack a number, but only this
    // one is waiting, so it shows the spinner and the other "#-".
    numbers.waiting.insert("b-wait");
    auto w = page(360);
    struct Row {
      const char* label;
      app::DisplayIdBadgeInputs in;
      const app::SyncClient* sync;
    };
    const Row rows[] = {
        {"同步开启", {"b-1", 12, false, true}, &syncOn},
        {"离线编号", {"b-2", 13, true, true}, &syncOn},
        {"同步关闭", {"b-3", 14, false, true}, &syncOff},
        {"尚无编号", {"b-4", std::nullopt, false, false}, &syncOn},
        {"等待云端编号", {"b-wait", std::nullopt, false, true}, &syncOn},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // The empty third column takes the spare width, which keeps the captions next to their badges.
    grid->setColumnStretch(2, 1);
    int row = 0;
    for (const Row& r : rows) {
      grid->addWidget(new app::DisplayIdBadge(r.in, &numbers, r.sync, &stillTimers(), {}, w.get()), row, 0,
                      Qt::AlignLeft | Qt::AlignVCenter);
      // The row number goes up only here, after the badge has used it, so a badge and its caption
      // share a row.
      grid->addWidget(caption(r.label, w.get()), row++, 1);
    }
    static_cast<QVBoxLayout*>(w->layout())->addLayout(grid);
    w->adjustSize();
    return w;
  }, {"#12", "#13", "#14", "#-", QString::fromUtf8(app::kBadgeSpinnerFrames[0])}});

  shots.push_back({"candidate-rows", [] {
    auto w = page(420);
    w->layout()->setSpacing(0);
    // Three cases: a plain starred task, a title too long for the row, and an empty title, which
    // replaces the base title and is drawn as "（无标题）".
    const nlohmann::json rows[] = {
        {{"title", "整理季度复盘材料"}, {"display_id", 12}, {"star", true}},
        {{"title", "一个标题很长很长的任务，需要在候选行里被截断显示才能放下"}, {"display_id", 125}},
        {{"title", ""}, {"display_id", 7}, {"status", 2}},
    };
    for (const auto& r : rows) w->layout()->addWidget(new app::TaskCandidateRow(galleryTask(r), {}, {}, nullptr, w.get()));
    w->adjustSize();
    return w;
  }, {"整理季度复盘材料", "（无标题）"}});

  shots.push_back({"capsule-field-states", [] {
    auto w = page(420);
    struct State {
      const char* label;
      QString text;
      // An offset into the text, counted in QChars. In "NOT 草稿 AND 发布" the word AND covers 7 to 9,
      // so a cursor at 9 stands inside it, before the D, and breaks that capsule.
      int breakAt;  // -1: none
    };
    const State states[] = {
        {"空", QString(), -1},
        {"运算符", QStringLiteral("周报 AND 复盘 OR 预算"), -1},
        {"字段", QStringLiteral("TAG: 工作 OWNER: 王小明"), -1},
        {"否定与关闭的胶囊", QStringLiteral("NOT 草稿 AND 发布"), 9},
    };
    for (const State& st : states) {
      w->layout()->addWidget(caption(st.label, w.get()));
      app::CapsuleField* f = app::editorCapsuleField(QStringLiteral("搜索任务"), false, w.get());
      // The empty state never gets a value, so its hint shows. The text must be set before the
      // break, whose offset refers to it.
      if (!st.text.isEmpty()) f->setValue(st.text, int(st.text.size()));
      if (st.breakAt >= 0) f->breakCapsuleAtCursor(st.breakAt);
      w->layout()->addWidget(f);
    }
    w->adjustSize();
    return w;
  }, {"搜索任务", "周报 AND 复盘 OR 预算", "TAG: 工作 OWNER: 王小明", "NOT 草稿 AND 发布"}});

  shots.push_back({"swipe-row-mid-drag", [] {
    auto w = page(480);
    int n = 0;
    // How far each row is pulled, as a part of its width: one capsule of each status.
    for (const auto& [status, dx] : {std::pair{app::TaskStatus::todo, 0.16}, std::pair{app::TaskStatus::todo, 0.25},
                                     std::pair{app::TaskStatus::inProgress, 0.45}}) {
      app::TaskCardInputs in;
      in.task = galleryTask({{"title", "向右拖动改变状态"}, {"display_id", 50 + n++}});
      auto* c = new app::TaskCard(std::move(in), nullptr);
      c->setMinimumHeight(c->heightForWidth(448));
      app::SwipeableTaskItem::Inputs si;
      si.status = status;
      auto* item = new app::SwipeableTaskItem(c, stillTimers(), si, w.get());
      // The pull is stored on the widget because the step that drags the rows runs later and finds
      // them only through the page.
      item->setProperty("galleryDrag", dx);
      w->layout()->addWidget(item);
    }
    w->adjustSize();
    return w;
  }, {"向右拖动改变状态"}, [](QWidget* w) {
    // Dragged once shown, from the left quarter where a status drag starts.
    for (auto* item : w->findChildren<app::SwipeableTaskItem*>()) {
      // Rows are 448 px wide on this page: the drag starts at 67.2, inside the left quarter that
      // ends at 112, and the pulls are about 72, 112 and 202 px. The drag is never ended, so the
      // rows stay pulled out.
      item->dragStart(item->width() * 0.15);
      item->dragUpdate(item->width() * item->property("galleryDrag").toDouble());
    }
    return afterFrames(1);
  }});

  shots.push_back({"pick-outlines", [] {
    static testing::FakeClipboard clipboard;
    static app::Observable<bool> picking{true};
    // The constexpr controls below hold this page's address, and a constant expression may only
    // point at an object with static storage.
    static constexpr app::NavPage kPage{"page-Dp4nQ1yRwU5oS8tM", "任务", "/tasks"};
    static constexpr app::PickControl kControls[] = {{"btn-T0uV1wX2yZ3aB4cD", "分享任务", &kPage},
                                                      {"ctl--fk9cIsJjmqJmkbb", "路径中的任务卡", &kPage}};
    auto w = page(420);
    // Pick mode is already on, and its scope is installed on the page before the targets are
    // created inside it.
    app::PickModeScope::install(w.get(), picking);
    w->layout()->addWidget(new app::PickTarget(kControls[0], new QPushButton(QStringLiteral("分享任务")), {}, clipboard, w.get()));
    app::TaskCardInputs in;
    in.task = galleryTask({{"title", "路径中的任务卡"}});
    auto* c = new app::TaskCard(std::move(in), nullptr);
    // 388 is the inner width of the 420 px page.
    c->setMinimumHeight(c->heightForWidth(388));
    w->layout()->addWidget(new app::PickTarget(kControls[1], c, {}, clipboard, w.get()));
    w->adjustSize();
    return w;
  }, {"路径中的任务卡"}});
}
}  // namespace

std::vector<Shot> taskWidgetShots() {
  std::vector<Shot> shots;
  shots.push_back({"task-card-states", [] {
    auto w = page(480);
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    app::TaskCardInputs plain;
    plain.task = galleryTask({{"tags", tags(2)}, {"emojis", {"📊"}}, {"comment_count", 3}, {"dependency_up_count", 1}});
    col->addWidget(card(plain, w.get()));
    // Starts as a copy of the plain card, so the pictures differ only in the index and the
    // selection flags. The locked card below is made the same way.
    app::TaskCardInputs selected = plain;
    selected.index = 2;
    selected.isSelectionMode = selected.isSelected = true;
    col->addWidget(card(selected, w.get()));
    app::TaskCardInputs locked = plain;
    locked.index = 3;
    locked.isSelectionMode = locked.isSelected = locked.isSelectionLocked = true;
    col->addWidget(card(locked, w.get()));
    int i = 4;
    for (double p : {0.1, 0.2, 0.5, 1.0}) {
      app::TaskCardInputs prog;
      prog.index = i++;
      // `i` has already moved on in the line above, so the card with index 4 gets display id 35,
      // and the four cards run from 35 to 38.
      prog.task = galleryTask({{"title", "带子任务的父任务"}, {"children_count", 4}, {"progress", p}, {"display_id", 30 + i}});
      col->addWidget(card(prog, w.get()));
    }
    app::TaskCardInputs bar;
    bar.index = i++;
    bar.task = galleryTask({{"title", "时间轴条"}, {"display_id", 41}, {"match_reasons", {"title"}}});
    bar.ganttBar = app::GanttBar{"bar", 0.2, 0.5};
    col->addWidget(card(bar, w.get()));
    app::TaskCardInputs diamond;
    diamond.index = i++;
    diamond.task = galleryTask({{"title", "里程碑"}, {"display_id", 42}, {"date_lock", 1}});
    diamond.ganttBar = app::GanttBar{"diamond", 0.6, 0};
    col->addWidget(card(diamond, w.get()));
    app::TaskCardInputs expired;
    expired.index = i++;
    // Seven tags use up the whole table in tags(), and two ancestors give the card a path of more
    // than one step.
    expired.task = galleryTask({{"title", "已过期且七个标签"}, {"display_id", 43}, {"is_date_expired", true},
                                {"tags", tags(7)}, {"ancestors", {{{"display_id", 1}, {"title", "Inbox"}}, {{"display_id", 8}, {"title", "年度计划"}}}}});
    col->addWidget(card(expired, w.get()));
    w->adjustSize();
    return w;
  }, {"整理季度复盘材料", "带子任务的父任务", "时间轴条", "里程碑", "已过期且七个标签"}});

  shots.push_back({"filter-sheet-default", [] {
    auto w = page(420);
    w->layout()->addWidget(new app::FilterSheet(app::FilterState{}, w.get()));
    w->adjustSize();
    return w;
  }});
  shots.push_back({"filter-sheet-cleared", [] {
    auto w = page(420);
    auto* s = new app::FilterSheet(app::FilterState{}, w.get());
    // Starts from the same default state as the shot before, so the two pictures show what
    // clearing changes. It is done before the page is sized, as the sheet's height may depend on
    // it.
    s->clearAll();
    w->layout()->addWidget(s);
    w->adjustSize();
    return w;
  }});
  shots.push_back({"filter-tags", [] {
    auto w = page(480);
    app::FilterState f;
    f.star = true;
    f.tagUUID = "t1";
    f.tagLabel = "工作";
    f.assigneeUUID = "m1";
    f.assigneeLabel = "王小明";
    w->layout()->addWidget(new app::ActiveFilterTags({f, {}, {}, 12}, w.get()));
    // An empty filter with a count of 3, to set beside the row above with three filters and a
    // count of 12.
    w->layout()->addWidget(new app::ActiveFilterTags({app::FilterState{}, {}, {}, 3}, w.get()));
    w->adjustSize();
    return w;
  }, {"12", "3"}});
  shots.push_back({"ribbon-progress", [] {
    auto w = page(420);
    // Static because the chips refer to the timers after this lambda has returned.
    static app::QtTimers timers;
    int n = 0;
    for (double p : {0.0, 0.375, 1.0}) {
      app::ParentFilterChipInputs in;
      in.displayId = 7 + n;
      in.title = n == 2 ? QStringLiteral("一个名字特别长的父任务需要被截短显示") : QStringLiteral("季度复盘");
      in.progress = p;
      // The three chips are idle at 0, loading at 0.375 and complete at 1.0 with a title too long
      // to fit; their display ids are 7, 8 and 9.
      in.isLoading = n == 1;
      ++n;
      auto* r = new app::ParentFilterChip(in, timers, w.get());
      r->setMinimumHeight(40);
      w->layout()->addWidget(r);
    }
    w->adjustSize();
    return w;
  }});
  shots.push_back({"parent-child-mixed", [] {
    auto w = page(420);
    auto* c = new app::ParentChildCard({{action("筹备发布会"), action("确定场地"), action("邀请嘉宾"), action("准备材料")}}, w.get());
    c->toggleChild(1);
    w->layout()->addWidget(c);
    auto* d = new app::ParentChildCard({{action("已处理的提案"), action("子任务")}, true}, w.get());
    w->layout()->addWidget(d);
    w->adjustSize();
    return w;
  }});
  shots.push_back({"parent-child-submitting", [] {
    // Confirmed, with the answer never coming: the boxes and buttons are disabled, 确定 spins.
    static app::Promise<app::Unit> never;
    auto w = page(420);
    app::ParentChildCard::Inputs in{{action("筹备发布会"), action("确定场地"), action("邀请嘉宾")}};
    // The promise is static, so it is still there, unsettled, when the picture is taken. The
    // callback has to be set before the inputs are moved into the card and confirm() is called.
    in.onConfirm = [](const app::ParentChildResult&) { return never.future(); };
    auto* c = new app::ParentChildCard(std::move(in), w.get());
    w->layout()->addWidget(c);
    (void)c->confirm();
    w->adjustSize();
    return w;
  }});
  // The helpers append to the same list, so their order here is the order of the shots after the
  // ones above.
  addReviewShots(shots);
  addMovedCardShot(shots);
  addRowShots(shots);
  return shots;
}

}  // namespace vostrel::gallery
