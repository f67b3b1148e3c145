/*
 * Keeps the stamps that record when each field of a task last changed, stored as a JSON object in
 * field_hlc beside the row's own stamp, and supplies the clock that issues new ones. Stored text
 * is decoded into a map, its stamps are compared with the row's, and the merged map and row stamp
 * go back in one UPDATE. The clock is shown stored stamps before it is asked for a new one, so
 * that order must be kept. TaskRepo shares one clock, guarded by clockMu_ and built on first use
 * unless one was set before.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/gofmt.h"
#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/repository/sqlite/db/settings.h"
#include "core/repository/sqlite/task/task_repo.h"
#include "core/repository/sqlite/task/task_stamps.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

// The object as Go's decoder would take it into map[string]string: an
// object whose values are texts (null reads as "").
base::Result<FieldStamps> decodeStampObject(std::string_view text) {
  // Empty text is an error at this level. parseFieldHLC turns it into an empty map before calling,
  // while maxFieldStamp passes it on, so its callers check for it or ignore the error.
  if (text.empty()) return base::Fail(base::Error("unexpected end of JSON input"));
  nlohmann::json j = base::ReadJsonOrDiscarded<nlohmann::json>(text);
  if (j.is_discarded()) return base::Fail(base::Error("invalid JSON text"));
  FieldStamps out;
  // A bare JSON null is an object without stamps, not an error.
  if (j.is_null()) return out;
  if (!j.is_object())
    return base::Fail(base::Error(base::Sprintf("json: cannot unmarshal %s into Go value of type map[string]string",
                                                std::string(j.type_name()))));
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Kept as an empty text, which the readers of the map skip as "no stamp".
    if (it->is_null()) {
      out[it.key()] = "";
    } else if (it->is_string()) {
      out[it.key()] = it->get<std::string>();
    } else {
      return base::Fail(base::Error(
          base::Sprintf("json: cannot unmarshal %s into Go value of type string", std::string(it->type_name()))));
    }
  }
  return out;
}

std::string keysText(std::span<const std::string_view> keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += " ";
    out += keys[i];
  }
  return out + "]";
}

// The larger of two stamps.
const domain::HLC& later(const base::Ctx& ctx, const domain::HLC& a, const domain::HLC& b) {
  // A tie gives a. The result refers to one of the arguments, so it has to be copied before a
  // temporary argument goes away, as the callers do by assigning it at once.
  return a.Compare(ctx, b) >= 0 ? a : b;
}

}  // namespace

// Gives every key of kFieldHLCKeys the same stamp. The short path and the encoder must produce the
// same text, so a change to the stored format has to be made in both.
std::string BuildFieldHLC(const base::Ctx&, const domain::HLC& stamp) {
  const std::string text = stamp.String();
  // A stamp of printable ASCII without quotes or backslashes is written as the
  // encoder writes it, without building the object: the keys in the map's order.
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) {
    // Sorted and freed of repeats once, then kept for the life of the process. This matches the
    // map on the other path, which orders its keys and ignores a second emplace.
    static const std::vector<std::string_view>& keys = *new std::vector<std::string_view>([] {
      std::vector<std::string_view> k(kFieldHLCKeys.begin(), kFieldHLCKeys.end());
      std::sort(k.begin(), k.end());
      k.erase(std::unique(k.begin(), k.end()), k.end());
      return k;
    }());
    std::string out;
    // For each key, 24 allows six characters of quotes, colon and comma plus a name of 18; a
    // longer name only costs another allocation. The 2 is for the braces.
    out.reserve(keys.size() * (text.size() + 24) + 2);
    out += '{';
    for (std::string_view k : keys) {
      if (out.size() > 1) out += ',';
      out += '"';
      out += k;
      out += "\":\"";
      out += text;
      out += '"';
    }
    out += '}';
    return out;
  }
  FieldStamps m;
  for (std::string_view k : kFieldHLCKeys) m.emplace(std::string(k), text);
  return encodeFieldHLC(m);
}

std::string encodeFieldHLC(const FieldStamps& stamps) {
  // std::map keeps the keys in ascending byte order, as stored.
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : stamps) j[k] = v;
  // dump throws on text that is not valid UTF-8; the result is then an object without stamps.
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

base::Result<FieldStamps> parseFieldHLC(const base::Ctx&, std::string_view text) {
  if (text.empty()) return FieldStamps{};
  auto m = decodeStampObject(text);
  if (!m) return base::Fail(base::Errorf("parse field_hlc %q: %w", text, m.error()));
  return m;
}

// found is false when no field has a stamp, and the stamp must not be used then. One value that
// cannot be parsed fails the whole read.
base::Result<MaxFieldStamp> maxFieldStamp(const base::Ctx& ctx, std::string_view fieldHLC) {
  auto m = decodeStampObject(fieldHLC);
  if (!m) return base::Fail(base::Errorf("parse field_hlc %q: %w", fieldHLC, m.error()));
  MaxFieldStamp out;
  for (const auto& [key, value] : *m) {
    if (value.empty()) continue;
    auto h = domain::ParseHLC(ctx, value);
    if (!h) return base::Fail(base::Errorf("parse field_hlc[%s] %q: %w", key, value, h.error()));
    // The first stamp is taken without comparing, so the default value in out never competes with
    // a real one.
    if (!out.found || h->Compare(ctx, out.stamp) > 0) out.stamp = *h;
    out.found = true;
  }
  return out;
}

// Both the row stamp and the highest field stamp are observed before Now is called, as a field may
// carry a later stamp than its row. A row with MS 0 counts as not stamped.
base::Result<domain::HLC> nextParentStatsStamp(const base::Ctx& ctx, domain::Clock& clock, const domain::HLC& row,
                                               std::string_view fieldHLC) {
  if (row.MS != 0) clock.Observe(ctx, row);
  if (!fieldHLC.empty()) {
    auto m = maxFieldStamp(ctx, fieldHLC);
    if (!m) return base::Fail(m.error());
    if (m->found) clock.Observe(ctx, m->stamp);
  }
  return clock.Now(ctx);
}

// The lock is not held while buildClock reads the database. Two threads may therefore both build a
// clock; the second check under the lock keeps the first one stored and drops the other, so
// everyone gets the same instance. A failed build stores nothing, and the next call tries again.
base::Result<std::shared_ptr<domain::Clock>> TaskRepo::clockOf(const base::Ctx& ctx) {
  {
    std::lock_guard lk(clockMu_);
    if (clock_) return clock_;
  }
  auto candidate = buildClock(ctx);
  if (!candidate) return base::Fail(candidate.error());
  std::lock_guard lk(clockMu_);
  if (!clock_) clock_ = std::move(*candidate);
  return clock_;
}

// Replaces the clock for later calls; whoever already holds the old one keeps it alive through its
// shared_ptr.
void TaskRepo::SetClock(const base::Ctx&, std::shared_ptr<domain::Clock> clock) {
  std::lock_guard lk(clockMu_);
  clock_ = std::move(clock);
}

// Looks the clock up on every call, so a later SetClock is noticed. The source holds a bare this
// and must not outlive the repo.
ClockSource TaskRepo::clockSource() {
  return [this](const base::Ctx& ctx) { return clockOf(ctx); };
}

base::Result<std::shared_ptr<domain::Clock>> TaskRepo::buildClock(const base::Ctx& ctx) {
  const std::string tables[] = {"tasks", "task_dependencies", "task_comments"};
  auto seed = readClockSeed(ctx, *db_, tables);
  if (!seed) {
    tclog::WithContext(ctx).Error("task_repo read hlc seed failed", "error", seed.error());
    return base::Fail(base::Errorf("read hlc seed: %w", seed.error()));
  }
  auto node = ensureSyncNodeID(ctx, *db_);
  if (!node) {
    tclog::WithContext(ctx).Error("task_repo ensure sync node id failed", "error", node.error());
    return base::Fail(node.error());
  }
  // The clock outlives the call that builds it, so its time source takes a context that the end of
  // this call cannot cancel.
  const base::Ctx timeCtx = ctx.withoutCancel();
  return domain::NewClock(seed->ms, seed->counter, *node, [timeCtx] { return domain::NowStorage(timeCtx); });
}

// Folds the row and field stamps of all the tasks into one highest stamp and shows the clock just
// that. Uuids without a row are passed over.
base::Status TaskRepo::observeTaskStamps(const base::Ctx& ctx, domain::Clock& clock,
                                         const std::vector<std::string>& uuids) {
  if (uuids.empty()) return {};
  auto rows =
      db_->queryChunked(ctx, "SELECT hlc_ms, hlc_counter, hlc_node, field_hlc FROM tasks WHERE uuid IN ?", In(uuids));
  if (!rows) {
    tclog::WithContext(ctx).Error("task_repo read stored stamps failed", "count", uuids.size(), "error", rows.error());
    return base::Fail(rows.error());
  }
  domain::HLC highest;
  for (const OwnedRow& r : *rows) {
    domain::HLC row{r.int64(0), static_cast<int32_t>(r.int64(1)), r.text(2)};
    highest = later(ctx, highest, row);
    // A field_hlc that cannot be read raises nothing here; stamping reports it.
    if (auto m = maxFieldStamp(ctx, r.text(3)); m && m->found) highest = later(ctx, highest, m->stamp);
  }
  if (highest.MS != 0) clock.Observe(ctx, highest);
  return {};
}

// Writes one effective stamp to the listed fields, and leaves a field alone if its stored stamp is
// later. The read and the UPDATE must share tx, because the whole field_hlc object is replaced.
// clock may be null; the given stamp is then used as it is. With no keys the row is not touched,
// not even its sync_state.
base::Status stampFieldsWithClockTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                   std::span<const std::string_view> keys, const domain::HLC& stamp,
                                   std::string_view changeID, domain::Clock* clock) {
  if (keys.empty()) return {};
  auto row = tx.queryRow(ctx, "SELECT COALESCE(field_hlc, ''), hlc_ms, hlc_counter, hlc_node FROM tasks WHERE uuid = ?",
                         {uuid});
  if (!row) return base::Fail(base::Errorf("read field_hlc %s: %w", uuid, row.error()));
  const std::string text = row->text(0);
  auto stamps = parseFieldHLC(ctx, text);
  if (!stamps) return base::Fail(stamps.error());
  const domain::HLC storedRow{row->int64(1), static_cast<int32_t>(row->int64(2)), row->text(3)};

  // What the row holds already: its row stamp and every field stamp.
  domain::HLC stored = storedRow;
  for (const auto& [k, v] : *stamps) {
    if (v.empty()) continue;
    if (auto h = domain::ParseHLC(ctx, v)) stored = later(ctx, stored, *h);
  }
  domain::HLC effective = stamp;
  // If the row holds 2000 ms and the given stamp says 1500 ms, the clock observes the stored stamp
  // and its next reading is used when it is the later one. An equal stored stamp also leads here,
  // since a new change has to rank above it.
  if (clock && stored.MS != 0 && stored.Compare(ctx, effective) >= 0) {
    clock->Observe(ctx, stored);
    effective = later(ctx, effective, clock->Now(ctx));
  }
  for (std::string_view k : keys) {
    auto it = stamps->find(k);
    if (it != stamps->end() && !it->second.empty()) {
      auto h = domain::ParseHLC(ctx, it->second);
      // A stamp the clock could not pass (far ahead) stays where it is.
      if (h && h->Compare(ctx, effective) > 0) continue;
    }
    (*stamps)[std::string(k)] = effective.String();
  }
  // The row stamp never moves back, even when the effective stamp is older than the stored one.
  const domain::HLC rowStamp = later(ctx, effective, storedRow);
  auto r = tx.exec(ctx,
                   "UPDATE tasks SET field_hlc = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                   "sync_change_id = ? WHERE uuid = ?",
                   {encodeFieldHLC(*stamps), rowStamp.MS, rowStamp.Counter, rowStamp.Node, changeID, uuid});
  if (!r) {
    tclog::WithContext(ctx).Error("task_repo stamp fields failed", "uuid", uuid, "keys", keysText(keys), "error",
                                  r.error());
    return base::Fail(base::Errorf("stamp field %s: %w", uuid, r.error()));
  }
  return {};
}

// Uses the clock only if there is one already and does not build it. The shared_ptr copied under
// the lock keeps the clock alive through the write, even if SetClock replaces it meanwhile.
base::Status TaskRepo::stampFieldsTx(const base::Ctx& ctx, Executor& tx, std::string_view uuid,
                                     std::span<const std::string_view> keys, const domain::HLC& stamp,
                                     std::string_view changeID) {
  std::shared_ptr<domain::Clock> clock;
  {
    std::lock_guard lk(clockMu_);
    clock = clock_;
  }
  return stampFieldsWithClockTx(ctx, tx, uuid, keys, stamp, changeID, clock.get());
}

}  // namespace vostrel::sqlite
