#pragma once

#include <string>

// The interface's self-tests, compiled into test builds only: each drives the real widgets of the
// running program as a user would, prints one result line and, on failure, ends the program with
// exit code 2.
namespace vostrel::app::selftest {

// Starts the self-test named `name` on the event loop. An unknown name fails at once.
void start(const std::string& name);

}  // namespace vostrel::app::selftest
