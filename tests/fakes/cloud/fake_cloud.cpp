/*
 * Answers POST /api/rpc with a queued reply or with the answer of the stateful server, and records
 * each request before deciding. script() queues replies per method; handle() takes the head of the
 * queue, runs the method's hook, checks for a cut-off, and turns to state_ when nothing scripted
 * applies. envelope() then makes the text to send, whole or cut in the middle. Requests and test
 * calls share the queues, hooks and log under mu_, which is released while a hook, a `before`
 * callback or a delay runs.
 */
#include "tests/fakes/cloud/fake_cloud.h"

#include <algorithm>

namespace vostrel::fakes {

Reply Reply::Ok(Json data) {
  Reply r;
  r.data = std::move(data);
  return r;
}

Reply Reply::Code(int64_t code, std::string msg, std::optional<Json> data) {
  Reply r;
  r.code = code;
  r.msg = std::move(msg);
  r.data = std::move(data);
  return r;
}

Reply Reply::RpcError(int64_t code, std::string message) {
  Reply r;
  r.noResult = true;
  r.rpcError = {code, std::move(message)};
  return r;
}

Reply Reply::Raw(int status, std::string body) {
  Reply r;
  r.httpStatus = status;
  r.raw = std::move(body);
  return r;
}

Reply Reply::Stateful() {
  Reply r;
  r.stateful = true;
  return r;
}

Reply Reply::Dropped() {
  Reply r;
  r.dropMidBody = true;
  return r;
}

FakeCloud::FakeCloud() : srv_(std::make_unique<LoopbackServer>()), state_(std::make_unique<CloudState>()) {
  srv_->http().Post("/api/rpc", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
}

FakeCloud::FakeCloud(const std::string& certFile, const std::string& keyFile)
    : srv_(std::make_unique<LoopbackServer>(certFile, keyFile)), state_(std::make_unique<CloudState>()) {
  srv_->http().Post("/api/rpc", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
}

// srv_ is declared first and so destroyed last; stopping it here keeps a request still being
// answered from reaching the queues, the mutex or state_ after they are gone.
FakeCloud::~FakeCloud() { stop(); }

bool FakeCloud::start() { return srv_->start(); }
void FakeCloud::stop() { srv_->stop(); }

void FakeCloud::script(const std::string& method, Reply reply) {
  std::lock_guard lock(mu_);
  queues_[method].push_back(std::move(reply));
}

size_t FakeCloud::unscript(const std::string& method) {
  std::lock_guard lock(mu_);
  auto it = queues_.find(method);
  if (it == queues_.end()) return 0;
  const size_t left = it->second.size();
  queues_.erase(it);
  return left;
}

std::vector<RecordedCall> FakeCloud::calls(const std::string& method) const {
  std::lock_guard lock(mu_);
  if (method.empty()) return calls_;
  std::vector<RecordedCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [&](const RecordedCall& c) { return c.method == method; });
  return out;
}

void FakeCloud::onRequest(const std::string& method, std::function<void(const RecordedCall&)> hook) {
  std::lock_guard lock(mu_);
  hooks_[method] = std::move(hook);
}

void FakeCloud::setUnreachable(std::function<bool(const RecordedCall&)> which) {
  std::lock_guard lock(mu_);
  unreachable_ = std::move(which);
}

void FakeCloud::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

std::string FakeCloud::envelope(const Reply& reply) const {
  // A raw body skips the envelope entirely. Otherwise result and error are independent, so a reply
  // with rpcError but without noResult carries both.
  if (reply.raw) return *reply.raw;
  Json env = Json::object();
  env["jsonrpc"] = "2.0";
  env["id"] = "1";
  if (!reply.noResult) {
    Json result = {{"code", reply.code}, {"msg", reply.msg}};
    if (reply.data) result["data"] = *reply.data;
    env["result"] = std::move(result);
  }
  if (reply.rpcError) env["error"] = {{"code", reply.rpcError->first}, {"message", reply.rpcError->second}};
  return env.dump();
}

void FakeCloud::handle(const httplib::Request& q, httplib::Response& r) {
  RecordedCall call;
  call.body = q.body;
  call.hasAuthorization = q.has_header("Authorization");
  call.authorization = q.get_header_value("Authorization");
  call.traceId = q.get_header_value("X-Trace-Id");
  call.contentType = q.get_header_value("Content-Type");
  // With exceptions off, a body that is not JSON parses to a discarded value; the call is still
  // recorded, with an empty method.
  Json req = Json::parse(q.body, nullptr, false);
  if (req.is_object()) {
    if (auto m = req.find("method"); m != req.end() && m->is_string()) call.method = *m;
    if (auto p = req.find("params"); p != req.end()) call.params = *p;
  }

  std::optional<Reply> scripted;
  std::function<void(const RecordedCall&)> hook;
  {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    auto it = queues_.find(call.method);
    // `when` runs with mu_ held, so it must not call the fake. A head that refuses the request
    // also holds back the replies queued behind it.
    if (it != queues_.end() && !it->second.empty() && (!it->second.front().when || it->second.front().when(call))) {
      scripted = std::move(it->second.front());
      it->second.pop_front();
    }
    if (auto h = hooks_.find(call.method); h != hooks_.end()) hook = h->second;
  }
  // Run from a copy and without the lock, so the hook may call script(), calls() or
  // setUnreachable() without a deadlock.
  if (hook) hook(call);

  Reply reply;
  bool cutOff = false;
  {
    std::lock_guard lock(mu_);
    cutOff = unreachable_ && unreachable_(call);
    // A dropped request leaves its scripted reply for the next one.
    if (cutOff && scripted) queues_[call.method].push_front(std::move(*scripted));
  }
  if (cutOff) {
    reply = Reply::Dropped();
  } else if (scripted && !scripted->stateful) {
    reply = std::move(*scripted);
  } else {
    std::string token;
    if (call.authorization.starts_with("Bearer ")) token = call.authorization.substr(7);
    auto answer = state_->handle(call.method, call.params, token, call.hasAuthorization);
    if (!answer) reply = Reply::RpcError(-32601, "method not found: " + call.method);
    else reply = Reply::Code(answer->code, answer->msg, answer->data);
    // Of a stateful script only the callback and the delay carry over; the code, message and data
    // come from state_.
    if (scripted) {
      reply.before = std::move(scripted->before);
      reply.delay = scripted->delay;
    }
  }
  if (reply.before) reply.before(call);
  if (reply.delay.count() > 0) srv_->pause(reply.delay);

  std::string body = envelope(reply);
  // JSON allows trailing spaces, so the padded body still parses: 300 bytes with padTo 1000 gain
  // 700 spaces, while a longer body is left alone.
  if (body.size() < reply.padTo) body.append(reply.padTo - body.size(), ' ');
  r.status = reply.httpStatus;
  for (const auto& [k, v] : reply.headers) r.set_header(k, v);
  if (reply.stallMidBody || reply.dropMidBody) {
    const size_t half = body.size() / 2;
    const bool stall = reply.stallMidBody;
    // The full length is announced but only the first half is written; the next call, at a
    // non-zero offset, returns false and ends the connection early. The body is captured by value
    // because the provider runs after handle() has returned.
    r.set_content_provider(body.size(), "application/json",
                           [this, body, half, stall](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset == 0) return sink.write(body.data(), half);
                             if (stall) srv_->pause(std::chrono::minutes(5));
                             return false;
                           });
    return;
  }
  r.set_content(body, "application/json");
}

}  // namespace vostrel::fakes
