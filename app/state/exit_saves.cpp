/*
 * Keeps one save callback per owner object and runs them all on request. An owner's entry goes
 * when it is removed or destroyed, and keepAll answers once each callback has.
 */
#include "app/state/exit_saves.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vostrel::app {

ExitSaves& ExitSaves::instance() {
  static ExitSaves saves;
  return saves;
}

ExitSaves::~ExitSaves() {
  // Otherwise an owner outliving this registry would call into a destroyed object.
  for (Entry& e : entries_) QObject::disconnect(e.destroyed);
}

void ExitSaves::add(QObject* owner, Keep keep) {
  remove(owner);
  QMetaObject::Connection destroyed = QObject::connect(owner, &QObject::destroyed, [this, owner] { remove(owner); });
  entries_.push_back({owner, std::move(keep), destroyed});
}

void ExitSaves::remove(QObject* owner) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [owner](const Entry& e) { return e.owner == owner; });
  if (it == entries_.end()) return;
  QObject::disconnect(it->destroyed);
  entries_.erase(it);
}

Future<Unit> ExitSaves::keepAll() {
  // A keep may close its editor and so remove itself: run over a copy.
  std::vector<Keep> keeps;
  keeps.reserve(entries_.size());
  for (const Entry& e : entries_) keeps.push_back(e.keep);
  if (keeps.empty()) return Future<Unit>::done(Unit{});
  Promise<Unit> all;
  // Set to the full number before a callback runs, so one that finishes at once cannot resolve the
  // whole early.
  auto remaining = std::make_shared<std::size_t>(keeps.size());
  for (Keep& keep : keeps) {
    Future<Unit> kept = keep ? keep() : Future<Unit>::done(Unit{});
    // A failed save counts as finished too, so it does not hold up the rest.
    kept.then([remaining, all](const Result<Unit>&) {
      if (--*remaining == 0) all.resolve(Unit{});
    });
  }
  return all.future();
}

}  // namespace vostrel::app
