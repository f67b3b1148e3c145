// teammate list / create / remark.
#include "cli/app.h"
#include "cli/commands.h"
#include "cli/table.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

nlohmann::json teammateToMap(const domain::Teammate& t) {
  nlohmann::json m = {{"uuid", t.UUID},
                      {"nickname", t.Nickname},
                      {"email", t.Email},
                      {"phone", t.Phone},
                      {"remark", t.Remark},
                      {"task_count", t.TaskCount},
                      {"workload_points", t.WorkloadPoints}};
  // The account_id key is absent from the JSON when a member has no account, so a consumer must
  // test for the key and not for null.
  if (t.AccountID) m["account_id"] = *t.AccountID;
  return m;
}

// The roster's copy (with its counts), or none.
std::optional<domain::Teammate> refreshTeammate(App& app, const std::string& uuid) {
  // A failed listing is treated like a missing row. Both callers fall back through value_or to the
  // row their write returned, so a write that went through is still reported as a success when
  // this second read fails.
  auto roster = app.s.teammates->ListTeammates(app.ctx);
  if (!roster) return std::nullopt;
  for (const auto& t : *roster)
    if (t.UUID == uuid) return t;
  return std::nullopt;
}

// A uuid match wins over a nickname match. For " Ann " the uuid lookup receives "Ann"; if no row
// has that uuid, the roster is scanned for nicknames that trim and lower to "ann", so "ANN"
// matches.
base::Result<domain::Teammate> resolveTeammateRef(App& app, std::string_view ref) {
  const std::string r = TrimSpace(ref);
  if (r.empty()) return base::Fail("成员引用不能为空");
  auto byUUID = app.s.teammateRepo->GetTeammateByUUID(app.ctx, r);
  if (byUUID) return *byUUID;
  // Not-found alone leads on to the nickname scan. Another repository error ends the lookup here,
  // otherwise a storage failure would be reported as an unknown member.
  if (!byUUID.error().is(repository::ErrNotFound)) return base::Fail(byUUID.error());
  auto roster = app.s.teammates->ListTeammates(app.ctx);
  if (!roster) return base::Fail(roster.error());
  std::vector<domain::Teammate> hits;
  const std::string want = Lower(r);
  for (const auto& t : *roster)
    if (Lower(TrimSpace(t.Nickname)) == want) hits.push_back(t);
  if (hits.empty()) return base::Fail(base::Sprintf("找不到成员 %q（`vostrelcli teammate list` 可查看现有成员）", r));
  // Nothing is picked among namesakes, because the caller is about to write to the result.
  if (hits.size() > 1) {
    std::string uuids;
    for (const auto& t : hits) uuids += (uuids.empty() ? "" : ", ") + t.UUID;
    return base::Fail(
        base::Sprintf("昵称 %q 有 %d 名同名成员，请改用 uuid：%s", r, static_cast<int64_t>(hits.size()), uuids));
  }
  return hits[0];
}

base::Status teammateList(App& app) {
  auto roster = app.s.teammates->ListTeammates(app.ctx);
  if (!roster) {
    tclog::WithContext(app.ctx).Error("teammate list failed", "error", roster.error());
    return base::Fail(roster.error());
  }
  if (app.json()) {
    // Built as an array explicitly: a default-constructed json is null, and an empty roster would
    // then print null instead of [].
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& t : *roster) arr.push_back(teammateToMap(t));
    return app.outputJSON(arr);
  }
  TextTable table;
  table.row({"UUID", "NICKNAME", "EMAIL", "ACCOUNT_ID", "TASKS"});
  for (const auto& t : *roster)
    table.row({t.UUID, t.Nickname, t.Email, t.AccountID.value_or(""), std::to_string(t.TaskCount)});
  table.print(app.out());
  app.out() << base::Sprintf("\n%d teammates\n", static_cast<int64_t>(roster->size()));
  return {};
}

base::Status teammateCreate(App& app) {
  const std::string nickname = TrimSpace(app.inv.str("nickname"));
  if (nickname.empty()) return base::Fail("--nickname 不能为空");
  const std::string accountID = TrimSpace(app.inv.str("account-id"));
  bool existed = false;
  if (!accountID.empty()) {
    // Asked before the create call, because afterwards the row exists either way and the returned
    // member does not say whether it is new. The answer only changes the wording of the text
    // reply; the JSON reply does not carry it.
    auto found = app.s.teammateRepo->GetTeammateByAccountID(app.ctx, accountID);
    if (found)
      existed = true;
    else if (!found.error().is(repository::ErrNotFound))
      return base::Fail(found.error());
  }
  auto created = app.s.teammates->CreateTeammate(app.ctx, nickname, TrimSpace(app.inv.str("email")), accountID);
  if (!created) {
    tclog::WithContext(app.ctx).Error("teammate create failed", "nickname", nickname, "error", created.error());
    return base::Fail(created.error());
  }
  domain::Teammate t = refreshTeammate(app, created->UUID).value_or(*created);
  if (app.json()) return app.outputJSON(teammateToMap(t));
  if (existed)
    app.out() << base::Sprintf("account_id %q 已有成员 %q（%s），未新建\n", accountID, t.Nickname, t.UUID);
  else
    app.out() << base::Sprintf("已新建成员 %q（%s）\n", t.Nickname, t.UUID);
  return {};
}

base::Status teammateRemark(App& app) {
  // Reading args[0] relies on the ExactArgs(1) rule declared for this command below, which
  // CheckArgs enforces.
  auto target = resolveTeammateRef(app, app.inv.args[0]);
  if (!target) return base::Fail(target.error());
  // The remark is passed on as typed, without the trimming that create applies to nickname and
  // email.
  auto updated = app.s.teammates->UpdateTeammateRemark(app.ctx, target->UUID, app.inv.str("remark"));
  if (!updated) {
    tclog::WithContext(app.ctx).Error("teammate remark failed", "uuid", target->UUID, "error", updated.error());
    return base::Fail(updated.error());
  }
  domain::Teammate t = refreshTeammate(app, updated->UUID).value_or(*updated);
  if (app.json()) return app.outputJSON(teammateToMap(t));
  app.out() << base::Sprintf("已更新 %q（%s）的备注\n", t.Nickname, t.UUID);
  return {};
}

}  // namespace

void AddTeammateCommands(Command& root, App& app) {
  // add returns a reference to the heap-allocated child, so group stays usable while its own
  // children are attached.
  Command& group = root.add(MakeCommand("teammate", "管理协作成员花名册（经 sync 同步到其它设备）"));

  auto list = MakeCommand("list", "列出成员花名册");
  BindAction(*list, app, teammateList);
  group.add(std::move(list));

  auto create = MakeCommand("create", "新建成员（--nickname 必填）",
                            "新建一名协作成员。\n\n"
                            "account_id 给了就按它去重：服务端/仓储层是 get-or-create，同 account_id\n"
                            "已存在时返回已有那行，不会建出第二个。\n\n"
                            "只写本地库，推送交给 sync。");
  create->args = NoArgs();
  // These names must match the strings the action passes to inv.str: an unknown name reads as
  // empty text there and raises no error.
  create->flags = {{"nickname", FlagType::String, "", "成员昵称（必填）"},
                   {"email", FlagType::String, "", "邮箱"},
                   {"account-id", FlagType::String, "", "账号 ID（给了就按其去重）"}};
  BindAction(*create, app, teammateCreate);
  group.add(std::move(create));

  auto remark = MakeCommand("remark <uuid|昵称>", "写成员备注（只动备注，不碰昵称/邮箱/电话）",
                            "写成员备注。引用先按 uuid 精确匹配，再按昵称（trim + 大小写不敏感）匹配；\n"
                            "昵称撞车时列出候选 uuid 让你改用 uuid。");
  remark->args = ExactArgs(1);
  remark->flags = {{"remark", FlagType::String, "", "备注内容（空串即清空）"}};
  // Binding comes before the move, since the local pointer is empty afterwards.
  BindAction(*remark, app, teammateRemark);
  group.add(std::move(remark));
}

}  // namespace vostrel::cli
