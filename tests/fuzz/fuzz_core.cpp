#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_support.h"

extern "C" {
char* CoreInit(char* dbPath, char* tzOffsetMinutes, void* reserved, int64_t port);
char* CoreClose(void);
char* RPCCall(char* envelope);
void FreeString(char* text);
}

namespace vostrel::fuzz {

namespace {

bool started = false;

std::string take(char* reply) {
  if (!reply) {
    std::fprintf(stderr, "fuzz core: a call answered nothing\n");
    std::abort();
  }
  std::string text(reply);
  FreeString(reply);
  return text;
}

void startCore() {
  namespace fs = std::filesystem;
  // Methods that take paths and the core's own files stay inside the folder.
  const fs::path home = fs::path(TempDir()) / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  // Test builds send the cloud's and the object store's calls to a closed loopback port
  // (elsewhere the fuzzer's network namespace has loopback only).
  ::setenv("VOSTREL_CLOUD_TEST_BASE", "http://127.0.0.1:1", 0);
  ::setenv("VOSTREL_COS_TEST_BASE", "http://127.0.0.1:1", 0);
  std::string db = (home / "vostrel.db").string();
  std::string offset = "480";
  auto init = [&] {
    const std::string reply = take(CoreInit(db.data(), offset.data(), nullptr, 0));
    if (reply.find("\"error\"") != std::string::npos) {
      std::fprintf(stderr, "fuzz core: CoreInit failed: %s\n", reply.c_str());
      std::abort();
    }
  };
  init();
  // The mail server is read from the settings at start: a second start sends mail to loopback too.
  std::string setting = R"({"module":"System","method":"SetSetting","params":{"key":"smtp.host","value":"127.0.0.1"}})";
  (void)take(RPCCall(setting.data()));
  (void)take(CoreClose());
  init();
  started = true;
}

}  // namespace

std::string CallCore(std::string envelope) {
  if (!started) startCore();
  const std::string reply = take(RPCCall(envelope.data()));
  const auto answer = nlohmann::json::parse(reply, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    std::fprintf(stderr, "fuzz core: reply is no JSON object: %.300s\n", reply.c_str());
    std::abort();
  }
  const auto code = answer.find("code");
  const auto error = answer.find("error");
  const bool internal = code != answer.end() && code->is_string() && code->get<std::string>() == "INTERNAL_ERROR";
  const bool panic = error != answer.end() && error->is_string() && error->get<std::string>().rfind("panic: ", 0) == 0;
  if (internal || panic) {
    std::fprintf(stderr, "fuzz core: the call faulted: %.300s\n", reply.c_str());
    std::abort();
  }
  return reply;
}

void CloseCore() {
  if (!started) return;
  (void)take(CoreClose());
  started = false;
}

}  // namespace vostrel::fuzz
