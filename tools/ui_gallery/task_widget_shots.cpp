// The task list's views: cards in their states, badges, the filter sheet and chips, the ribbon,
// the parent-child card, the review card mid-drag and pick outlines. They only draw here.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/services/op_log.h"
#include "app/ui/theme.h"
#include "app/widgets/filter_sheet.h"
#include "app/widgets/filter_tag_chip.h"
#include "app/widgets/parent_child_card.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/swipe_action_card.h"
#include "app/widgets/task_card.h"
#include "app/widgets/task_row_parts.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

namespace {
using app::Task;

Task galleryTask(nlohmann::json extra) {
  nlohmann::json j{{"id", 1},          {"uuid", "g-1"},           {"title", "整理季度复盘材料"},
                   {"status", 1},      {"display_id", 12},        {"created_at", 1741327509000},
                   {"updated_at", 1741327509000}, {"start_date", 1740790800000}, {"due_date", 1741341600000},
                   {"points", 2},      {"assignee_name", "王小明"}};
  j.update(extra);
  return Task::fromJson(j);
}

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

QWidget* card(app::TaskCardInputs in, QWidget* parent) {
  auto* c = new app::TaskCard(std::move(in), nullptr, parent);
  c->setMinimumHeight(c->heightForWidth(448));
  return c;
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
    app::TaskCardInputs selected = plain;
    selected.index = 2;
    selected.isSelectionMode = selected.isSelected = true;
    col->addWidget(card(selected, w.get()));
    app::TaskCardInputs locked = plain;
    locked.index = 3;
    locked.isSelectionMode = locked.isSelected = locked.isSelectionLocked = true;
    col->addWidget(card(locked, w.get()));
    int i = 4;
    for (double p : {0.1, 0.5, 1.0}) {
      app::TaskCardInputs prog;
      prog.index = i++;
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
    w->layout()->addWidget(new app::ActiveFilterTags({app::FilterState{}, {}, {}, 3}, w.get()));
    w->adjustSize();
    return w;
  }, {"12", "3"}});
  shots.push_back({"ribbon-progress", [] {
    auto w = page(420);
    static app::QtTimers timers;
    int n = 0;
    for (double p : {0.0, 0.375, 1.0}) {
      app::ParentFilterChipInputs in;
      in.displayId = 7 + n;
      in.title = n == 2 ? QStringLiteral("一个名字特别长的父任务需要被截短显示") : QStringLiteral("季度复盘");
      in.progress = p;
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
    auto action = [](const char* t) {
      app::ChatAction a;
      a.type = "create_task";
      a.paramsText = nlohmann::json{{"title", t}}.dump();
      return a;
    };
    auto* c = new app::ParentChildCard({{action("筹备发布会"), action("确定场地"), action("邀请嘉宾"), action("准备材料")}}, w.get());
    c->toggleChild(1);
    w->layout()->addWidget(c);
    auto* d = new app::ParentChildCard({{action("已处理的提案"), action("子任务")}, true}, w.get());
    w->layout()->addWidget(d);
    w->adjustSize();
    return w;
  }});
  return shots;
}

}  // namespace vostrel::gallery
