/*
 * Wraps the fake core's C string interface in JSON and std::string for the interface's tests, and
 * pumps Qt's event loop until a condition holds.
 */
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/app/support/fake_core.h"

namespace vostrel::testing {

// Runs the event loop until `done` holds, for at most `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  // Events keep being processed while waiting, so queued callbacks can make the condition true; a
  // timeout gives false.
  return QTest::qWaitFor(done, timeoutMs);
}

inline nlohmann::json fakeCoreJournal() {
  // The caller owns the returned text: it is parsed into an independent JSON value first and then
  // released with std::free.
  char* text = FakeCore_Journal();
  nlohmann::json j = nlohmann::json::parse(text);
  std::free(text);
  return j;
}

inline nlohmann::json fakeCoreLogLines() {
  char* text = FakeCore_LogLines();
  nlohmann::json j = nlohmann::json::parse(text);
  std::free(text);
  return j;
}

inline void fakeCoreScript(const nlohmann::json& script) {
  FakeCore_Script(script.dump().c_str());
}

inline int fakeCoreCount(const std::string& what) {
  return FakeCore_Count(what.c_str());
}

}  // namespace vostrel::testing
