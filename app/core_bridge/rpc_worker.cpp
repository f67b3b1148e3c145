#include "app/core_bridge/rpc_worker.h"

#include <exception>

namespace vostrel::app {

void LaneOrder::queued() {
  std::lock_guard lock(mu_);
  ++waiting_;
}

void LaneOrder::served(std::int64_t id) {
  {
    std::lock_guard lock(mu_);
    if (id > served_) served_ = id;
    if (waiting_ > 0) --waiting_;
  }
  cv_.notify_all();
}

void LaneOrder::hold() {
  std::lock_guard lock(mu_);
  ++held_;
}

void LaneOrder::release() {
  {
    std::lock_guard lock(mu_);
    if (held_ > 0) --held_;
  }
  cv_.notify_all();
}

bool LaneOrder::waitServed(std::int64_t id) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stopped_ || (served_ >= id && waiting_ == 0 && held_ == 0); });
  return !stopped_;
}

void LaneOrder::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

RpcWorker::RpcWorker(RPCCallFn rpcCall, FreeStringFn freeString, Clock clock, Post post,
                     std::shared_ptr<LaneOrder> order, bool marks)
    : shared_(std::make_shared<Shared>()) {
  shared_->rpcCall = rpcCall;
  shared_->freeString = freeString;
  shared_->clock = std::move(clock);
  shared_->post = std::move(post);
  shared_->order = std::move(order);
  shared_->marks = marks;
}

RpcWorker::~RpcWorker() {
  bool busy = false;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
    busy = shared_->busy;
  }
  shared_->cv.notify_all();
  if (shared_->order) shared_->order->stop();
  if (!thread_.joinable()) return;
  if (busy) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void RpcWorker::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([shared = shared_] { run(shared); });
}

void RpcWorker::send(Request request) {
  if (shared_->marks && shared_->order) shared_->order->queued();
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back(std::move(request));
  }
  shared_->cv.notify_one();
}

void RpcWorker::run(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  for (;;) {
    Request request;
    {
      std::unique_lock lock(s.mu);
      s.cv.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
      if (s.stopping) return;
      request = std::move(s.queue.front());
      s.queue.pop_front();
      s.busy = true;
    }
    if (!s.marks && s.order && !s.order->waitServed(request.after)) return;
    Reply reply = serve(s, request);
    if (s.marks && s.order) s.order->served(request.id);
    // A long request's text is let go now, not when the next request comes.
    request = Request{};
    {
      std::lock_guard lock(s.mu);
      s.busy = false;
      // A call that ended after the worker was let go has nobody to tell.
      if (s.stopping) return;
    }
    s.post(std::move(reply));
  }
}

RpcWorker::Reply RpcWorker::serve(Shared& s, Request& request) {
  Reply reply{request.id, std::nullopt, std::nullopt};
  try {
    if (request.action != "rpcCall") {
      reply.error = "Unknown action: " + request.action;
      return reply;
    }
    // The caller has already been told that this call timed out; running it now would let a
    // "failed" write happen anyway and be repeated by a retry.
    if (s.clock() >= request.deadlineMs) {
      reply.error = kSkippedError;
      return reply;
    }
    // A service whose core library was never loaded still answers, rather than calling nothing.
    if (!s.rpcCall) {
      reply.error = kNoCoreError;
      return reply;
    }
    if (request.prepare) {
      request.payload = request.prepare();
      // Past the deadline while it was written: the caller has been told it timed out.
      if (s.clock() >= request.deadlineMs) {
        reply.error = kSkippedError;
        return reply;
      }
    }
    // The request's own text, ended by its terminating zero: a copy of a long one would cost
    // as much as writing it.
    char* out = s.rpcCall(request.payload.data());
    if (!out) {
      reply.error = "RPCCall returned no reply";
      return reply;
    }
    reply.result = std::string(out);
    s.freeString(out);
  } catch (const std::exception& e) {
    reply.result.reset();
    reply.error = e.what();
  }
  return reply;
}

}  // namespace vostrel::app
