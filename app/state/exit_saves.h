#pragma once

#include <QMetaObject>
#include <QObject>

#include <cstddef>
#include <functional>
#include <vector>

#include "app/support/future.h"

namespace vostrel::app {

// What open editors hold and the core does not have yet, kept when the program ends: each editor
// says how to keep its text (saved, or as the draft it offers when it opens again), and every
// way out runs them all before the core closes.
class ExitSaves final {
 public:
  using Keep = std::function<Future<Unit>()>;

  static ExitSaves& instance();

  ExitSaves() = default;
  ~ExitSaves();
  ExitSaves(const ExitSaves&) = delete;
  ExitSaves& operator=(const ExitSaves&) = delete;

  // Held until `owner` is destroyed or removed; one keep per owner, a second replaces the first.
  void add(QObject* owner, Keep keep);
  void remove(QObject* owner);
  // Runs every keep in the order they were added, so the editor opened last writes last; settles
  // once all of them have, a failed one as well.
  Future<Unit> keepAll();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    QObject* owner;
    Keep keep;
    QMetaObject::Connection destroyed;
  };
  std::vector<Entry> entries_;
};

}  // namespace vostrel::app
