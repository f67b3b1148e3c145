// tag list / rm / suggest.
#include <optional>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "cli/tag_ops.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

// Lists, removes and suggests tags, and registers these three actions under a tag command. Each
// action gets its rows from tagops, turns a failed call into a failed Status, and answers in JSON
// or plain text depending on app.json(). tagRemove finds its target in the same listing that
// tagList prints, so a name has to match there before a delete is tried. AddTagCommands sets the
// argument rules that the actions lean on.
base::Status tagList(App& app) {
  auto tags = tagops::ListTags(app);
  if (!tags) {
    tclog::WithContext(app.ctx).Error("tag list failed", "error", tags.error());
    return base::Fail(tags.error());
  }
  if (app.json()) return app.outputJSON(TagsToMaps(*tags));
  TextTable t;
  t.row({"UUID", "NAME", "COLOR", "COUNT"});
  for (const auto& tag : *tags) t.row({tag.UUID, tag.Name, tag.Color, std::to_string(tag.TaskCount)});
  t.print(app.out());
  app.out() << base::Sprintf("\n%d tags\n", static_cast<int64_t>(tags->size()));
  return {};
}

base::Status tagRemove(App& app) {
  // Indexing without a check relies on the ExactArgs(1) set on the rm command; loosening that rule
  // would let this read past the end.
  const std::string& name = app.inv.args[0];
  auto tags = tagops::ListTags(app);
  if (!tags) return base::Fail(tags.error());
  auto tag = FindTagByNameFold(*tags, name);
  if (!tag) return base::Fail(base::Sprintf("标签 %q 不存在（`vostrelcli tag list` 可查看现有标签）", name));
  // The delete goes by the ID of the matched entry. The messages afterwards take name and uuid
  // from the copy read beforehand, so they need no second lookup once the delete has run.
  if (auto st = tagops::DeleteTag(app, tag->ID); !st) {
    tclog::WithContext(app.ctx).Error("tag rm failed", "uuid", tag->UUID, "id", tag->ID, "error", st.error());
    return st;
  }
  if (app.json()) return app.outputJSON({{"deleted", true}, {"name", tag->Name}, {"tag_uuid", tag->UUID}});
  app.out() << base::Sprintf("已删除标签 %q（%s），并从所有任务上移除\n", tag->Name, tag->UUID);
  return {};
}

base::Status tagSuggest(App& app) {
  const std::string query = app.inv.args.empty() ? "" : app.inv.args[0];
  const int64_t limit = app.inv.integer("limit");
  // A limit of 0, which is also the flag's default, becomes nullopt and leaves the count to
  // SearchTags. Other numbers are handed over unchanged: 5 stays 5.
  auto matches = tagops::SearchTags(app, query, limit == 0 ? std::nullopt : std::optional<int64_t>(limit));
  if (!matches) {
    tclog::WithContext(app.ctx).Error("tag suggest failed", "query", query, "error", matches.error());
    return base::Fail(matches.error());
  }
  if (app.json()) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& m : *matches)
      arr.push_back({{"uuid", m.UUID}, {"name", m.Name}, {"color", m.Color}, {"task_count", m.TaskCount}});
    return app.outputJSON(arr);
  }
  TextTable t;
  t.row({"NAME", "COUNT", "COLOR", "UUID"});
  for (const auto& m : *matches) t.row({m.Name, std::to_string(m.TaskCount), m.Color, m.UUID});
  t.print(app.out());
  app.out() << base::Sprintf("\n%d tags\n", static_cast<int64_t>(matches->size()));
  return {};
}

}  // namespace

void AddTagCommands(Command& root, App& app) {
  Command& tag = root.add(MakeCommand("tag", "Manage tags"));

  auto list = MakeCommand("list", "List all tags");
  BindAction(*list, app, tagList);
  tag.add(std::move(list));

  auto rm = MakeCommand("rm <name>", "删除标签定义（从所有任务移除，同步到其它设备）");
  rm->aliases = {"delete"};
  rm->args = ExactArgs(1);
  BindAction(*rm, app, tagRemove);
  tag.add(std::move(rm));

  auto suggest = MakeCommand("suggest [prefix]", "按前缀推荐标签（与 App 标签候选同一套匹配）",
                             "按前缀推荐标签，用于在写搜索条件前查准标签名。\n\n"
                             "匹配与 App 的标签候选**同一套**（TaskService.SearchTags）：先按命中层级\n"
                             "（原文全等 → 原文前缀 → 简拼全等 → 全拼前缀 → 原文子串 → 简拼前缀），\n"
                             "层内按最近使用时间倒序，再按名称。\n\n"
                             "前缀可以省略：不给时返回最近使用过的标签。\n\n"
                             "--limit 不给时与 App 同口径（设置项 recent_tag_count，默认 16，钳在 8..32）；\n"
                             "给了就按 1..50 覆盖。\n\n"
                             "输出字段：name / uuid / task_count / color —— uuid 可直接用于其它命令。");
  suggest->args = MaxArgs(1);
  // The default "0" has to stay the value that tagSuggest turns into nullopt, or leaving the flag
  // out would count as an explicit limit.
  suggest->flags = {{"limit", FlagType::Int, "0",
                     "最多返回几个候选（1-50）；0 或未给＝与 App 候选同口径（recent_tag_count，默认 16）"}};
  BindAction(*suggest, app, tagSuggest);
  tag.add(std::move(suggest));
}

}  // namespace vostrel::cli
