/*
 * Stands in for an AI provider: Send names the scene of a request, records it, and answers from
 * that scene's queue or with a built-in default. Tests push answers first and read the recorded
 * requests afterwards. The server class puts the same Send behind HTTP, so both routes share
 * scripting and recording. One mutex guards queues and log, while the in-flight counters are
 * atomic.
 */
#include "tests/fakes/ai/fake_provider.h"

namespace vostrel::service::testing {

std::string FakeProvider::SceneOf(const ProviderRequest& req, const model::Json& body) {
  if (req.Method == "GET") {
    if (req.URL.ends_with("/user/balance")) return "balance";
    if (req.URL.ends_with("/wordlist.json")) return "wordlist";
    if (req.URL.ends_with("/wordlist.json.sig")) return "sig";
    return "get";
  }
  // Checked before the token limit, so a request with response_format is a chat whatever its
  // max_tokens. A missing limit counts as 0 and gives "other".
  if (body.contains("response_format")) return "chat";
  switch (body.value("max_tokens", 0)) {
    case 300: return "classify";
    case 200: return "tag";
    case 2000: return "polish";
    case 500: return "branch";
    case 600: return "report";
    default: return "other";
  }
}

FakeProvider::Answer FakeProvider::Completion(std::string content, std::string reasoning, int promptTokens,
                                              int completionTokens) {
  model::Json msg = {{"role", "assistant"}, {"content", std::move(content)}};
  if (!reasoning.empty()) msg["reasoning_content"] = std::move(reasoning);
  model::Json body = {{"id", "cmpl-1"},
                      {"choices", {{{"index", 0}, {"message", msg}}}},
                      {"usage", {{"prompt_tokens", promptTokens}, {"completion_tokens", completionTokens}}}};
  return {200, body.dump(), "", false};
}

base::Result<ProviderReply> FakeProvider::Send(const base::Ctx& ctx, const ProviderRequest& req) {
  const int now = ++inFlight_;
  // Raises the recorded peak without a lock. A failed exchange reloads seen: with now at 3 and
  // another thread storing 4, the loop ends and 4 stays.
  for (int seen = maxInFlight_.load(); now > seen && !maxInFlight_.compare_exchange_weak(seen, now);) {
  }
  // Lowers the count on every way out of Send, error returns included.
  struct Leave {
    std::atomic<int>& n;
    ~Leave() { --n; }
  } leave{inFlight_};
  Recorded r{req, nullptr, ""};
  // Exceptions are off, so a malformed body yields a discarded value instead of throwing.
  if (!req.Body.empty()) r.body = model::Json::parse(req.Body, nullptr, false);
  r.scene = SceneOf(req, r.body);
  Answer a;
  bool scripted = false;
  {
    // The lock ends with this block, before any delay, so slow answers can overlap and the peak
    // can rise above one.
    std::lock_guard lk(mu_);
    log_.push_back(r);
    auto& q = queues_[r.scene];
    if (!q.empty()) {
      a = std::move(q.front());
      q.pop_front();
      scripted = true;
    }
  }
  // An empty queue is not an error for chat, classify and balance; other scenes get a 404.
  if (!scripted) {
    if (r.scene == "chat") a = Completion(R"({"message":"好的","actions":[],"done":true})");
    else if (r.scene == "classify") a = Completion("other");
    else if (r.scene == "balance")
      a = {200, R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"10.00"}]})", "", false};
    else a = {404, "not scripted", "", false};
  }
  if (a.delay.count() > 0) {
    if (onDelay) onDelay(a.delay);
    ctx.waitFor(a.delay);
  }
  if (a.timeout) {
    // Without a deadline the timeout error comes back at once.
    if (ctx.deadline()) ctx.waitFor(std::chrono::seconds(5));
    return base::Fail(base::ErrDeadlineExceeded("context deadline exceeded (Client.Timeout exceeded)"));
  }
  if (!a.error.empty()) return base::Fail(base::Error(a.error));
  return ProviderReply{a.status, std::move(a.body)};
}

void FakeProvider::push(const std::string& scene, Answer a) {
  std::lock_guard lk(mu_);
  queues_[scene].push_back(std::move(a));
}

std::vector<FakeProvider::Recorded> FakeProvider::requests() const {
  std::lock_guard lk(mu_);
  return log_;
}

std::vector<FakeProvider::Recorded> FakeProvider::requests(const std::string& scene) const {
  std::lock_guard lk(mu_);
  std::vector<Recorded> out;
  for (const auto& r : log_)
    if (r.scene == scene) out.push_back(r);
  return out;
}

FakeProviderServer::FakeProviderServer() {
  auto serve = [this](const httplib::Request& q, httplib::Response& r) {
    ProviderRequest req{q.method, srv_.url(q.path), {}, q.body};
    // Just these two headers are passed on, so others do not show up in the recorded requests.
    for (const char* h : {"Content-Type", "Authorization"})
      if (q.has_header(h)) req.Headers.emplace_back(h, q.get_header_value(h));
    auto a = provider_.Send(base::Ctx::Background(), req);
    if (!a) {
      if (a.error().is(base::ErrDeadlineExceeded)) srv_.pause(std::chrono::seconds(10));
      r.status = 502;
      r.set_content(a.error().message(), "text/plain");
      return;
    }
    r.status = a->Status;
    r.set_content(a->Body, "application/json");
  };
  srv_.http().Get(".*", serve);
  srv_.http().Post(".*", serve);
}

}  // namespace vostrel::service::testing
