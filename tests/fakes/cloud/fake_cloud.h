// A fake of the cloud server on loopback: POST /api/rpc only, every request
// recorded. Two modes that mix: scripted replies queued per method win; a
// method with an empty queue is answered by the stateful server (accounts,
// tokens, tasks and the rest of the sync data), or with -32601 when that
// does not know it.
//
//   fakes::FakeCloud cloud;
//   cloud.script("Server.BuildInfo", fakes::Reply::Ok({{"git_commit", "abc"}}));
//   cloud.script("Task.Push", fakes::Reply::Code(2, "slow down", {{"retry_after_s", 7}}));
//   ASSERT_TRUE(cloud.start());
//   cloud::SetTestEndpoint(cloud.url());
//   ... cloud.calls("Task.Push")[0].params ...
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/cloud/fake_cloud_state.h"
#include "tests/fakes/loopback.h"

namespace vostrel::fakes {

using Json = nlohmann::json;

struct RecordedCall {
  std::string method;
  Json params;
  std::string body;            // the request as sent
  std::string authorization;   // the header's value, "" when absent
  bool hasAuthorization = false;
  std::string traceId;         // X-Trace-Id
  std::string contentType;
};

// One scripted answer.
struct Reply {
  int httpStatus = 200;
  // Sent as it stands instead of an envelope.
  std::optional<std::string> raw;
  // The envelope: a result {code, msg, data} unless `noResult`, and an error
  // {code, message} when `rpcError` is set.
  int64_t code = 0;
  std::string msg;
  std::optional<Json> data;
  bool noResult = false;
  std::optional<std::pair<int64_t, std::string>> rpcError;
  std::vector<std::pair<std::string, std::string>> headers;
  // Spaces appended after the envelope until the body has this many bytes.
  size_t padTo = 0;
  // Wait before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Send half the body, then hang until the server stops.
  bool stallMidBody = false;
  // Send half the body, then close the connection.
  bool dropMidBody = false;
  // Runs before the answer is made (with the request as recorded).
  std::function<void(const RecordedCall&)> before;
  // When set, the reply waits at the head of its queue for a request this
  // accepts; the requests before it go to the stateful server.
  std::function<bool(const RecordedCall&)> when;
  // Answered by the stateful server as if nothing were queued, so a script
  // can let calls through before the one it breaks.
  bool stateful = false;

  static Reply Ok(Json data = nullptr);
  static Reply Code(int64_t code, std::string msg, std::optional<Json> data = std::nullopt);
  static Reply RpcError(int64_t code, std::string message);
  static Reply Raw(int status, std::string body);
  static Reply Stateful();
  // Half the body, then the connection closes: the client finds the server unreachable.
  static Reply Dropped();
};

class FakeCloud {
 public:
  FakeCloud();
  // HTTPS with the given certificate (tests/fakes/test_pki.h).
  FakeCloud(const std::string& certFile, const std::string& keyFile);
  ~FakeCloud();

  [[nodiscard]] bool start();
  void stop();
  // "http://127.0.0.1:<port>" (no path).
  [[nodiscard]] std::string url() const { return srv_->url(); }

  void script(const std::string& method, Reply reply);
  // Drops the replies still queued for `method`; returns how many were left.
  size_t unscript(const std::string& method);
  // Runs for every request of `method` before it is answered, scripted or
  // not (a test edits its own rows while the request is on the way).
  void onRequest(const std::string& method, std::function<void(const RecordedCall&)> hook);
  // While set, every request it accepts is dropped half-way (recorded, never
  // answered by the state): the client finds the server unreachable. Checked
  // after the request's hook, so a hook can cut the server off from its own
  // request on. An empty function ends it; it must not call the fake.
  void setUnreachable(std::function<bool(const RecordedCall&)> which);
  // Every request so far, or those of one method.
  [[nodiscard]] std::vector<RecordedCall> calls(const std::string& method = "") const;
  [[nodiscard]] size_t count(const std::string& method = "") const { return calls(method).size(); }
  void clearCalls();

  // The stateful server behind the scripts.
  [[nodiscard]] CloudState& state() { return *state_; }

 private:
  void handle(const httplib::Request& q, httplib::Response& r);
  [[nodiscard]] std::string envelope(const Reply& reply) const;

  std::unique_ptr<LoopbackServer> srv_;
  std::unique_ptr<CloudState> state_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Reply>> queues_;
  std::map<std::string, std::function<void(const RecordedCall&)>> hooks_;
  std::function<bool(const RecordedCall&)> unreachable_;
  std::vector<RecordedCall> calls_;
};

}  // namespace vostrel::fakes
