// An OpenAI-style provider: tells the scenes apart by the request's shape,
// answers from scripted queues, injects faults and records every request.
// Used in the test's own process as a transport, or served on loopback by
// FakeProviderServer for callers that speak HTTP (the core library, the app).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/assistant/ai_service.h"
#include "tests/fakes/loopback.h"

namespace vostrel::service::testing {

class FakeProvider final : public ProviderTransport {
 public:
  struct Recorded {
    ProviderRequest request;
    model::Json body;   // null for a GET
    std::string scene;  // "chat", "classify", "tag", "polish", "branch", "report", "balance", "wordlist", "sig"
  };
  // One scripted answer: a reply, or a transport error (kind ErrDeadlineExceeded when `timeout`),
  // given after `delay`.
  struct Answer {
    int status = 200;
    std::string body;
    std::string error;
    bool timeout = false;
    std::chrono::milliseconds delay{0};
  };

  base::Result<ProviderReply> Send(const base::Ctx& ctx, const ProviderRequest& req) override;

  // Replies per scene, first in first out; an empty queue answers a default.
  void push(const std::string& scene, Answer a);
  // A completion whose first choice holds `content` (and `reasoning`).
  static Answer Completion(std::string content, std::string reasoning = "", int promptTokens = 11,
                           int completionTokens = 7);
  void reply(const std::string& scene, std::string content) { push(scene, Completion(std::move(content))); }
  // Drops the answers a test scripted and did not use.
  void clear(const std::string& scene) {
    std::lock_guard lk(mu_);
    queues_.erase(scene);
  }

  [[nodiscard]] std::vector<Recorded> requests() const;
  // The most requests that were ever being answered at one time.
  [[nodiscard]] int maxInFlight() const { return maxInFlight_.load(); }
  [[nodiscard]] std::vector<Recorded> requests(const std::string& scene) const;

  // Told of each scripted delay before it is waited out (a scripted clock moves by it).
  std::function<void(std::chrono::milliseconds)> onDelay;

  // The scene a request belongs to.
  [[nodiscard]] static std::string SceneOf(const ProviderRequest& req, const model::Json& body);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Answer>> queues_;
  std::vector<Recorded> log_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

// The same provider on 127.0.0.1: every GET and POST goes to provider().
// A scripted timeout stalls the answer until the caller gives up (or stop());
// a scripted transport error answers 502.
class FakeProviderServer {
 public:
  FakeProviderServer();
  [[nodiscard]] bool start() { return srv_.start(); }
  void stop() { srv_.stop(); }
  // The base to configure, e.g. "http://127.0.0.1:<port>/v1".
  [[nodiscard]] std::string url(std::string_view path = "") const { return srv_.url(path); }
  [[nodiscard]] FakeProvider& provider() { return provider_; }

 private:
  FakeProvider provider_;
  fakes::LoopbackServer srv_;
};

}  // namespace vostrel::service::testing
