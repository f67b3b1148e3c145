/*
 * Builds clipboard strings in two forms: line-based text for tasks and ranked statistics, and
 * compact JSON for exported rows. The JSON builders copy the incoming row, add their own keys and
 * attach a context object made by one shared function, so log and statistics copies describe their
 * source alike. Ordered JSON keeps the keys in insertion order.
 */
#include "app/services/copy_texts.h"

#include <QString>

#include <stdexcept>

#include "app/support/json_dates.h"
#include "app/support/concat.h"

namespace vostrel::app {

namespace {

// Only positive ids are printed: 12 gives "#12", while 0 gives "#-".
std::string label(std::int64_t displayId) {
  return displayId > 0 ? concat("#", std::to_string(displayId)) : std::string("#-");
}

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

}  // namespace

std::string buildTaskCopyText(const std::vector<AncestorInfo>& ancestors,
                              const std::optional<std::vector<DependencyItem>>& dependencies, const Task& task,
                              const MentionToPlainText& toPlain) {
  std::string out;
  auto line = [&out](const std::string& l) { out += l + "\n"; };
  line(task.title() + " (" + task.displayIdLabel() + ")");
  line("uuid: " + task.uuid());
  line("---");
  if (!ancestors.empty()) {
    std::string path;
    // The list starts with the nearest ancestor, so walking it backwards puts the outermost one on
    // the left: B (#2) followed by A (#1) becomes "A (#1) > B (#2)".
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
      if (!path.empty()) path += " > ";
      path += it->title + " (" + label(it->displayId) + ")";
    }
    line("路径: " + path);
  }
  line(std::string("状态: ") + taskStatusLabel(task.status()));
  if (task.startDate()) line(concat("开始: ", formatDate(*task.startDate())));
  if (task.dueDate()) line(concat("截止: ", formatDate(*task.dueDate())));
  line(concat("工作量: ", formatFixed(task.points(), 1), " 人天"));
  if (!task.tags().empty()) {
    std::string names;
    for (const auto& t : task.tags()) names += (names.empty() ? "" : ", ") + t.name();
    line("标签: " + names);
  }
  // Dependencies that were not loaded get a notice, so the reader does not take silence for having
  // none; a loaded but empty list prints nothing.
  if (!dependencies) {
    line("---");
    line("依赖: 未加载，本次未能带上");
  } else if (!dependencies->empty()) {
    line("---");
    line("依赖:");
    auto item = [&](const DependencyItem& d) {
      line(concat("    - #", std::to_string(d.displayId), " ", taskStatusLabel(d.status), " ", d.title, " (",
                  d.taskUuid, ")"));
    };
    // A first pass decides whether the heading is needed, so a group without entries leaves no
    // bare heading.
    bool any = false;
    for (const auto& d : *dependencies) any = any || d.direction == "up";
    if (any) {
      line("  前置:");
      for (const auto& d : *dependencies) {
        if (d.direction == "up") item(d);
      }
    }
    any = false;
    // Any direction other than "up" counts here, so each dependency lands in exactly one of the
    // two groups.
    for (const auto& d : *dependencies) any = any || d.direction != "up";
    if (any) {
      line("  后置:");
      for (const auto& d : *dependencies) {
        if (d.direction != "up") item(d);
      }
    }
  }
  // Trimming comes first, so a missing or blank description adds neither separator nor text.
  // Without a converter the stored form is copied as it is.
  const std::string description = trimmed(task.description().value_or(""));
  if (!description.empty()) {
    line("---");
    line(toPlain ? toPlain(description) : description);
  }
  return out;
}

const char* statsRangeKey(StatsRange r) {
  switch (r) {
    case StatsRange::today: return "today";
    case StatsRange::days7: return "days7";
    case StatsRange::days30: return "days30";
    case StatsRange::months3: return "months3";
  }
  // The switch has no default, which lets compilers warn about an unhandled enumerator; this line
  // serves only values outside the enum.
  return "today";
}

const char* statsRangeLabel(StatsRange r) {
  switch (r) {
    case StatsRange::today: return "今天";
    case StatsRange::days7: return "近7天";
    case StatsRange::days30: return "近30天";
    case StatsRange::months3: return "近3个月";
  }
  return "今天";
}

nlohmann::ordered_json buildCopyContext(std::int64_t copiedAt, StatsRange range, const std::string& screen,
                                        const std::string& screenRoute, const std::string& tab,
                                        const CopyWindow& window) {
  nlohmann::ordered_json c;
  c["screen"] = screen;
  c["screen_route"] = screenRoute;
  c["tab"] = tab;
  c["range_key"] = statsRangeKey(range);
  c["range_label"] = statsRangeLabel(range);
  c["since"] = window.first;
  c["until"] = window.second;
  c["copied_at"] = copiedAt;
  return c;
}

std::string buildEntryCopyJson(std::int64_t copiedAt, StatsRange range, const std::string& payload,
                               const std::string& screen, const std::string& screenRoute, const CopyWindow& window) {
  nlohmann::ordered_json row = nlohmann::ordered_json::parse(payload);
  // Text such as [1] is valid JSON but cannot take the string key "context" added later, so it is
  // refused here.
  if (!row.is_object()) throw std::invalid_argument("导出载荷不是 JSON 对象");
  return buildCopyJson(copiedAt, range, row, screen, screenRoute, window);
}

std::string buildCopyJson(std::int64_t copiedAt, StatsRange range, const nlohmann::ordered_json& row,
                          const std::string& screen, const std::string& screenRoute, const CopyWindow& window) {
  nlohmann::ordered_json out = row;
  // Replaces a "context" the row already has, in its existing position; otherwise the key goes
  // last. The caller's row is unchanged because out is a copy.
  out["context"] = buildCopyContext(copiedAt, range, screen, screenRoute, "明细", window);
  return out.dump();
}

std::string buildStatCopyJson(std::int64_t copiedAt, StatsRange range, std::int64_t rank, const std::string& rankBy,
                              const nlohmann::ordered_json& row, const std::string& screen,
                              const std::string& screenRoute, const CopyWindow& window) {
  nlohmann::ordered_json out = row;
  // String keys need an object or null, so a row of another JSON type throws here.
  out["rank"] = rank;
  out["rank_by"] = rankBy;
  out["context"] = buildCopyContext(copiedAt, range, screen, screenRoute, "统计", window);
  return out.dump();
}

std::string renderStatCopyText(std::int64_t count, std::int64_t rank, const std::string& sortLabel,
                               const std::string& name, const CopyWindow& window) {
  // The window's end is exclusive, so one millisecond is taken off to show the last moment inside
  // it: an end of 5000 is formatted as 4999.
  return name + "\n" + formatFullDateTime(dateTimeOf(window.first)) + " ~ " +
         formatFullDateTime(dateTimeOf(window.second - 1)) + "\n" + "次数: " + std::to_string(count) + " · 榜单第 " +
         std::to_string(rank) + " 名（按" + sortLabel + "）";
}

}  // namespace vostrel::app
