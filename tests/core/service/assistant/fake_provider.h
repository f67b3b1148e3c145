// An OpenAI-style provider in the test's own process: tells the scenes apart
// by the request's shape, answers from scripted queues, injects faults and
// records every request. The loopback server of the HTTP tests serves the
// same handler.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/assistant/ai_service.h"

namespace vostrel::service::testing {

class FakeProvider final : public ProviderTransport {
 public:
  struct Recorded {
    ProviderRequest request;
    model::Json body;   // null for a GET
    std::string scene;  // "chat", "classify", "tag", "polish", "branch", "report", "balance", "wordlist", "sig"
  };
  // One scripted answer: a reply, or a transport error (kind ErrDeadlineExceeded when `timeout`).
  struct Answer {
    int status = 200;
    std::string body;
    std::string error;
    bool timeout = false;
  };

  base::Result<ProviderReply> Send(const base::Ctx& ctx, const ProviderRequest& req) override;

  // Replies per scene, first in first out; an empty queue answers a default.
  void push(const std::string& scene, Answer a);
  // A completion whose first choice holds `content` (and `reasoning`).
  static Answer Completion(std::string content, std::string reasoning = "", int promptTokens = 11,
                           int completionTokens = 7);
  void reply(const std::string& scene, std::string content) { push(scene, Completion(std::move(content))); }

  [[nodiscard]] std::vector<Recorded> requests() const;
  [[nodiscard]] std::vector<Recorded> requests(const std::string& scene) const;

  // The scene a request belongs to.
  [[nodiscard]] static std::string SceneOf(const ProviderRequest& req, const model::Json& body);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Answer>> queues_;
  std::vector<Recorded> log_;
};

}  // namespace vostrel::service::testing
