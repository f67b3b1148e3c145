/*
 * Reads the JSON values of a task's syncable fields into typed fields, and decides field by field
 * which of two copies of a task wins. MergeFields compares the local and remote stamps of a key
 * and returns the kept values, their stamps and the keys whose value differs from the local one.
 * That key list is what the apply functions take: one writes the task record, the other the sort
 * order and parent of the tree row, while tagUUIDsFromMerged reads the tags. No state is kept
 * between calls, so the order of steps is the caller's to keep.
 */
#include "core/sync/field_codec.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/hlc.h"
#include "core/repository/tag_uuids.h"

namespace vostrel::sync {

namespace {

// The type name an error about a value shows.
std::string typeName(const model::Json& v) {
  switch (v.type()) {
    case model::Json::value_t::null: return "<nil>";
    case model::Json::value_t::string: return "string";
    case model::Json::value_t::boolean: return "bool";
    case model::Json::value_t::number_integer: return "int64";
    case model::Json::value_t::number_unsigned: return "uint64";
    case model::Json::value_t::number_float: return "float64";
    case model::Json::value_t::array: return "[]interface {}";
    case model::Json::value_t::object: return "map[string]interface {}";
    // Reached by the types without a case above, such as binary and discarded values.
    default: return "unknown";
  }
}

base::Error notNumber(const model::Json& v) {
  return base::Error(base::Sprintf("sync value: 期望数字，得到 %s", typeName(v)));
}

}  // namespace

std::vector<std::string> syncFieldList() {
  return {syncFieldNames.begin(), syncFieldNames.end()};
}

base::Result<std::string> asString(const model::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return base::Fail(base::Sprintf("sync value: 期望字符串，得到 %s", typeName(v)));
}

base::Result<int64_t> asInt64(const model::Json& v) {
  if (v.is_null()) return int64_t{0};
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  // 2.9 gives 2 and -2.9 gives -2, so a peer that writes whole numbers as floats is still
  // understood.
  if (v.is_number_float()) return static_cast<int64_t>(std::trunc(v.get<double>()));
  return base::Fail(notNumber(v));
}

base::Result<double> asFloat64(const model::Json& v) {
  if (v.is_null()) return 0.0;
  // Integers pass as well, so 3 reads as 3.0; a text fails even when it spells a number.
  if (v.is_number()) return v.get<double>();
  return base::Fail(notNumber(v));
}

base::Result<model::Time> asTime(const base::Ctx& ctx, const model::Json& v) {
  if (v.is_null()) return model::Time();
  // Going through asInt64 drops the fraction of a float before the unit is chosen, and makes a
  // text or a boolean fail.
  auto n = asInt64(v);
  if (!n) return base::Fail(n.error());
  if (*n == 0) return model::Time();
  return domain::TimeOf(ctx, *n);
}

base::Error fieldErr(std::string_view key, const base::Error& err) {
  return base::Errorf("%s: %w", key, err);
}

base::Status ApplySyncValues(const base::Ctx& ctx, domain::Task* task, const SyncValues& values,
                             const std::vector<std::string>& keys) {
  if (task == nullptr) return base::Fail("ApplySyncValues: task 为 nil");
  // A values map that is not an object counts as nothing to apply: success, with the task
  // untouched.
  if (!values.is_object()) return {};
  for (const auto& key : keys) {
    auto it = values.find(key);
    // A listed key without a value leaves its field as it is. That differs from a null, which
    // zeroes numbers and dates and clears the assignee.
    if (it == values.end()) continue;
    const model::Json& v = *it;
    auto fail = [&](const base::Error& e) { return base::Fail(fieldErr(key, e)); };
    // Converts first and calls the setter only on success, so a value of the wrong type leaves its
    // own field unchanged. The time helper below works the same way.
    auto integer = [&](auto set) -> base::Status {
      auto n = asInt64(v);
      if (!n) return fail(n.error());
      set(*n);
      return {};
    };
    auto time = [&](auto set) -> base::Status {
      auto t = asTime(ctx, v);
      if (!t) return fail(t.error());
      set(*t);
      return {};
    };
    base::Status st;
    // The two texts have no null form: a null here is an error, unlike for the assignee below.
    if (key == "title" || key == "description") {
      auto s = asString(v);
      if (!s) return fail(s.error());
      (key == "title" ? task->Title : task->Description) = *s;
    } else if (key == "status") {
      st = integer([&](int64_t n) { task->Status = static_cast<domain::Status>(n); });
    } else if (key == "priority") {
      st = integer([&](int64_t n) { task->Priority = n; });
    } else if (key == "date_lock") {
      st = integer([&](int64_t n) { task->DateLock = static_cast<domain::DateLock>(n); });
    } else if (key == "created_at_ms") {
      st = integer([&](int64_t n) { task->CreatedAt = n; });
    } else if (key == "updated_at_ms") {
      st = integer([&](int64_t n) { task->UpdatedAt = n; });
    } else if (key == "progress") {
      auto f = asFloat64(v);
      if (!f) return fail(f.error());
      task->Progress = *f;
    } else if (key == "star") {
      st = integer([&](int64_t n) { task->Star = n != 0; });
    } else if (key == "points_centi") {
      // Two fields hold one value and must be set together: 250 gives PointsCenti 250 and Points
      // 2.5.
      st = integer([&](int64_t n) {
        task->PointsCenti = n;
        task->Points = static_cast<double>(n) / 100.0;
      });
    } else if (key == "start_date_ms") {
      st = time([&](const model::Time& t) { task->StartDate = t; });
    } else if (key == "due_date_ms") {
      st = time([&](const model::Time& t) { task->DueDate = t; });
    } else if (key == "completed_at_ms") {
      st = time([&](const model::Time& t) { task->CompletedAt = domain::NullUnixTime::Of(t); });
    } else if (key == "deleted_at_ms") {
      st = time([&](const model::Time& t) { task->DeletedAt = model::NullUnixTime::Of(t); });
    } else if (key == "assignee_uuid") {
      if (v.is_null()) {
        task->AssigneeUUID.clear();
      } else {
        auto s = asString(v);
        if (!s) return fail(s.error());
        task->AssigneeUUID = *s;
      }
    } else if (key == "parent_uuid" || key == "sort_order" || key == "tag_uuids") {
      // the tree row's and the tag set's, not the task record's
    } else {
      // Reached only when the unknown key also has a value in the map, since keys without one were
      // skipped above.
      return base::Fail(base::Sprintf("ApplySyncValues: 未知字段 %s", key));
    }
    // Carries the outcome of the integer and time helpers; the other branches return their errors
    // themselves.
    if (!st) return st;
  }
  return {};
}

base::Status ApplySyncTreeValues(domain::TaskTreeInfo* tree, const SyncValues& values,
                                 const std::vector<std::string>& keys) {
  if (tree == nullptr) return base::Fail("ApplySyncTreeValues: tree 为 nil");
  if (!values.is_object()) return {};
  // Keys of the task record are passed over without an error, so the same list can go to this
  // function and to ApplySyncValues.
  for (const auto& key : keys) {
    auto it = values.find(key);
    if (it == values.end()) continue;
    if (key == "sort_order") {
      auto n = asInt64(*it);
      if (!n) return base::Fail(fieldErr(key, n.error()));
      tree->SortOrder = *n;
    } else if (key == "parent_uuid") {
      if (it->is_null()) {
        tree->ParentTaskUUID.reset();
        continue;
      }
      auto s = asString(*it);
      if (!s) return base::Fail(fieldErr(key, s.error()));
      // An empty text and a null both mean a task without a parent, so the tree row holds a single
      // form of "none".
      if (s->empty())
        tree->ParentTaskUUID.reset();
      else
        tree->ParentTaskUUID = *s;
    }
  }
  return {};
}

std::vector<std::string> normalizeTagUUIDs(const std::vector<std::string>& uuids) {
  return repository::normalizeTagUUIDs(uuids);
}

std::optional<std::vector<std::string>> tagUUIDsFromMerged(const SyncValues& values) {
  if (!values.is_object()) return std::nullopt;
  auto it = values.find("tag_uuids");
  if (it == values.end() || !it->is_array()) return std::nullopt;
  // Entries that are not texts are dropped rather than failing the list: ["b", 3, "a", "b"] ends
  // as a, b. An empty list gives an empty result, not none.
  std::vector<std::string> texts;
  for (const auto& e : *it)
    if (e.is_string()) texts.push_back(e.get<std::string>());
  return normalizeTagUUIDs(texts);
}

int compareStamps(const base::Ctx& ctx, std::string_view a, bool aPresent, std::string_view b, bool bPresent) {
  if (!aPresent && !bPresent) return 0;
  if (!aPresent) return -1;
  if (!bPresent) return 1;
  auto ha = domain::ParseHLC(ctx, a);
  auto hb = domain::ParseHLC(ctx, b);
  // Both stamps must parse for the clock comparison. If one does not, both are compared as texts,
  // where "10" sorts before "9".
  if (ha && hb) {
    const int c = ha->Compare(ctx, *hb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool sameValue(const model::Json& a, const model::Json& b) {
  // Null equals only null, so a date going from null to 0 counts as a change although both read as
  // the zero time.
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.is_number() || b.is_number()) return a.is_number() && b.is_number() && a.get<double>() == b.get<double>();
  return a == b;
}

MergedFields MergeFields(const base::Ctx& ctx, const SyncValues& local, const SyncStamps& localStamps,
                         const SyncValues& remote, const SyncStamps& remoteStamps, bool remoteWinsTies) {
  MergedFields out;
  // The union of both sides, each key once; the set's order is also what puts `changed` in byte
  // order.
  std::set<std::string> keys;
  if (local.is_object())
    for (auto it = local.begin(); it != local.end(); ++it) keys.insert(it.key());
  if (remote.is_object())
    for (auto it = remote.begin(); it != remote.end(); ++it) keys.insert(it.key());

  for (const auto& key : keys) {
    const bool inLocal = local.is_object() && local.contains(key);
    const bool inRemote = remote.is_object() && remote.contains(key);
    auto ls = localStamps.find(key);
    auto rs = remoteStamps.find(key);
    const bool lp = ls != localStamps.end();
    const bool rp = rs != remoteStamps.end();
    bool takeRemote;
    // A key missing on one side says nothing about the field, so the other side's value is kept
    // whatever the stamps are. A peer that does not send a field therefore cannot erase it.
    if (!inRemote) {
      takeRemote = false;
    } else if (!inLocal) {
      takeRemote = true;
    } else {
      const int c = compareStamps(ctx, lp ? ls->second : "", lp, rp ? rs->second : "", rp);
      // With local "100.0.a" and remote "200.0.b" c is -1 and the remote value is taken. Equal
      // stamps, or none on either side, give 0 and leave the choice to the flag.
      takeRemote = c < 0 || (c == 0 && remoteWinsTies);
    }
    const model::Json& value = takeRemote ? remote.at(key) : local.at(key);
    out.values[key] = value;
    // The stamp goes with the value it stamped: a remote stamp never lands
    // on a local value, or the next merge would take the local value for
    // the remote one.
    if (takeRemote ? rp : lp) out.stamps[key] = takeRemote ? rs->second : ls->second;
    // A value kept from the local side equals itself and is not listed. A winning remote value
    // that equals the local one is not listed either, though its stamp is still taken over.
    if (!inLocal || !sameValue(value, local.at(key))) out.changed.push_back(key);
  }
  return out;
}

}  // namespace vostrel::sync
