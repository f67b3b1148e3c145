/*
 * Delivers the message-box entries queued in a preference, one after another, and writes back
 * those that failed. A flush parses the queue into shared state, and each write's callback starts
 * the next step. The preference is changed only after the last entry has been tried, so until then
 * the old queue stays in place.
 */
#include "app/services/pending_msg_box.h"

#include <memory>

namespace vostrel::app {
namespace {
struct FlushRun {
  engine::PreferencesPlugin& prefs;
  PendingMsgBox::WriteFn write;
  json entries;
  json kept = json::array();
  size_t next = 0;
  int delivered = 0;
  Promise<int> done;
};

// A missing or non-text value becomes an empty text, and the entry is still delivered.
std::string field(const json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With nothing left the key is removed instead of storing an empty list, so the next flush returns
// 0 before parsing.
void finish(const std::shared_ptr<FlushRun>& run) {
  if (run->kept.empty()) {
    run->prefs.remove(PendingMsgBox::kPrefKey);
  } else {
    run->prefs.setString(PendingMsgBox::kPrefKey, run->kept.dump());
  }
  if (run->delivered > 0) freshLogger().info("[MsgBox] pending delivered count=" + std::to_string(run->delivered));
  run->done.resolve(run->delivered);
}

void step(const std::shared_ptr<FlushRun>& run) {
  if (run->next >= run->entries.size()) {
    finish(run);
    return;
  }
  const json entry = run->entries[run->next++];
  // An element that is no object is dropped: neither counted nor kept. For [A, 5, B] with B
  // failing, the result is 1 and the preference becomes [B].
  if (!entry.is_object()) {
    step(run);
    return;
  }
  run->write(field(entry, "kind"), field(entry, "title"), field(entry, "body"), field(entry, "owner_uuid"))
      .then([run, entry](const Result<Unit>& r) {
        if (r) {
          ++run->delivered;
        } else {
          freshLogger().warn("[MsgBox] pending delivery failed: " + r.error().text());
          run->kept.push_back(entry);
        }
        step(run);
      });
}
}  // namespace

PendingMsgBox::WriteFn PendingMsgBox::defaultWrite(CoreService& core) {
  return [&core](const std::string& kind, const std::string& title, const std::string& body,
                 const std::string& owner) {
    // The core takes its texts in another order than WriteFn: body, kind, owner, title. All four
    // are strings, so a mix-up would still compile.
    return core.addMsgBox(TraceContext::create(), body, kind, owner, title).map([](const std::string&) {
      return ok();
    });
  };
}

Future<int> PendingMsgBox::flush(engine::PreferencesPlugin& prefs, CoreService& core) {
  return flush(prefs, defaultWrite(core));
}

Future<int> PendingMsgBox::flush(engine::PreferencesPlugin& prefs, WriteFn write) {
  auto stored = prefs.getString(kPrefKey);
  if (!stored) return Future<int>::done(0);
  // Exceptions are off, so bad text gives a discarded value for the check below.
  json entries = json::parse(*stored, nullptr, false);
  if (entries.is_discarded() || !entries.is_array()) {
    // Left as it is: an unreadable queue is not thrown away.
    return Future<int>::done(fail(CoreError::parse("pending message box preference is not a JSON list")));
  }
  auto run = std::shared_ptr<FlushRun>(new FlushRun{prefs, std::move(write), std::move(entries)});
  Future<int> out = run->done.future();
  step(run);
  return out;
}

}  // namespace vostrel::app
